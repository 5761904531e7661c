// One log of the page, outline, destination, attachment and conformance operations
// sent to the real engine program over pipes twice, each time to its own copy of a
// manual: once with every operation in object form, once in array form. The two
// copies must report the same edit and answer alike afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
namespace query = protocol::query;
using Json = nlohmann::json;

// One operation in both forms: its name, its arguments as an object and as an array.
struct BothForms {
  std::string name;
  // Both forms are JSON text that goes into the log as it stands, so strings in them must already
  // be quoted and escaped.
  std::string object;
  // Arguments by position. A null, or in places a plain value, fills the place of one that the
  // object form leaves out; those at the end are simply dropped.
  std::string array;
};

// Puts the chosen form of each operation into one log, with commas only between them. In array
// form an operation is ["deleteField",["a9.0"]], in object form
// {"op":"deleteField","args":{"field":"a9.0"}}, so the outer shape changes along with the
// arguments.
std::string log_of(const std::vector<BothForms>& ops, bool array_form) {
  std::string log = R"({"v":1,"ops":[)";
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (i > 0) log += ",";
    log += array_form ? R"([")" + ops[i].name + R"(",)" + ops[i].array + "]"
                      : R"({"op":")" + ops[i].name + R"(","args":)" + ops[i].object + "}";
  }
  return log + "]}";
}

// Gives a string its quotes and escapes, so that an ID or a name read from the document can be
// joined straight into an operation.
std::string as_json(const Json& text) { return text.dump(); }

class EngineArrayFormTest : public testing::EngineEditSession {
 protected:
  // What a user sees of the document after the edit.
  std::vector<Json> answers(protocol::DocId doc) {
    // The tests use these by position: 0 is the outline, 1 the named destinations, 2 the
    // destination "osmira-set" and 3 the attachments.
    return {query_json(doc, query::Outline{}), query_json(doc, query::NamedDestinations{}),
            query_json(doc, query::NamedDestination{"osmira-set"}), query_json(doc, query::Attachments{})};
  }
};

// Two documents are opened from one file and must start out equal, so any difference after the
// edit comes from the form of the log alone.
TEST_F(EngineArrayFormTest, ALogInArrayFormEditsAsItsObjectFormDoes) {
  const fs::path file = osmirapdf::testing::corpus_file("auto-multiple-choice.en.pdf");
  open(1, file);
  open(2, file);
  const std::string blob = add_blob(1, "notes sent with the edit\n");
  // Each document is sent its own blob. The two IDs have to be the same, because one operation
  // text is used for both documents.
  ASSERT_EQ(add_blob(2, "notes sent with the edit\n"), blob);

  const Json outline = query_json(1, query::Outline{});
  const Json names = query_json(1, query::NamedDestinations{});
  // The operations below use the first three outline items, the first child of the second item and
  // the first named destination, so a file without them must stop the test here.
  ASSERT_GE(outline.size(), 3u);
  ASSERT_GE(outline[1]["children"].size(), 2u);
  ASSERT_FALSE(names.empty());
  // With nothing to undo, the report just gives the pages as they are; their rotations are needed
  // later to check the turn.
  const std::vector<records::EditedPage> original = report(1, edit::Undo{}).pages;
  std::vector<std::string> pages;
  for (const auto& page : original) pages.push_back(as_json(page.id));
  ASSERT_GT(pages.size(), 4u);
  const std::string top0 = as_json(outline[0]["id"]);
  const std::string top1 = as_json(outline[1]["id"]);
  const std::string top2 = as_json(outline[2]["id"]);
  const std::string child0 = as_json(outline[1]["children"][0]["id"]);
  const std::string name = as_json(names[0]["name"]);
  const std::string file_blob = as_json(blob);

  // The operations run in order, and some depend on it: an item is added after child0 before
  // child0 is deleted, with its children promoted. Nested values have an array form too, so
  // {"kind":"fitH","top":500} becomes ["fitH",500]. In updateOutlineItem the two nulls keep places
  // for arguments not given, so that false lands on "open".
  const std::vector<BothForms> ops = {
      {"rotatePage", R"({"page":)" + pages[1] + R"(,"rotate":90})", "[" + pages[1] + ",90]"},
      {"addOutlineItem", R"({"at":"first","title":"Osmira added","target":{"uri":"https://example.org/x"}})",
       R"([null,"first","Osmira added",{"uri":"https://example.org/x"}])"},
      {"addOutlineItem",
       R"({"parent":)" + top1 + R"(,"at":{"after":)" + child0 + R"(},"title":"Osmira page","target":)" +
           R"({"destination":{"page":)" + pages[3] + R"(,"view":{"kind":"fitH","top":500}}},)" +
           R"("style":{"color":"#336699","bold":true}})",
       "[" + top1 + R"(,{"after":)" + child0 + R"(},"Osmira page",{"destination":[)" + pages[3] +
           R"(,["fitH",500]]},["#336699",true]])"},
      {"updateOutlineItem", R"({"item":)" + top2 + R"(,"title":"Osmira renamed","open":false})",
       "[" + top2 + R"(,"Osmira renamed",null,null,false])"},
      {"moveOutlineItem", R"({"item":)" + top0 + R"(,"at":"last"})", "[" + top0 + R"(,null,"last"])"},
      {"deleteOutlineItem", R"({"item":)" + child0 + R"(,"children":"promote"})", "[" + child0 + R"(,"promote"])"},
      {"setNamedDestination",
       R"({"name":"osmira-set","destination":{"page":)" + pages[2] + R"(,"view":{"kind":"xyz","left":72,"top":600}}})",
       R"(["osmira-set",[)" + pages[2] + R"(,["xyz",72,600]]])"},
      {"renameNamedDestination", R"({"from":)" + name + R"(,"to":"osmira-renamed"})", "[" + name + R"(,"osmira-renamed"])"},
      {"attachFile",
       R"({"name":"notes.txt","file":)" + file_blob + R"(,"mime":"text/plain","description":"the notes",)" +
           R"("modified":"D:20240301120000Z","attachTo":{"page":)" + pages[0] + R"(},"relationship":"supplement"})",
       R"(["notes.txt",)" + file_blob + R"(,"text/plain","the notes",null,"D:20240301120000Z",{"page":)" +
           pages[0] + R"(},"supplement"])"},
  };

  const std::vector<Json> before = answers(1);
  // Without an equal start, equal answers after the edit would prove nothing.
  ASSERT_EQ(answers(2), before);
  const records::EditReport by_object = report(1, edit::Apply{testing::secret_text(log_of(ops, false))});
  const records::EditReport by_array = report(2, edit::Apply{testing::secret_text(log_of(ops, true))});
  EXPECT_TRUE(by_object.changed);
  // The log has two addOutlineItem operations; moving, renaming or deleting items must not count
  // as creating them.
  EXPECT_EQ(by_object.created_outline_items.size(), 2u);
  ASSERT_GT(by_object.pages.size(), 1u);
  // The operation turns the page by 90 from where it was, and the sum wraps, so a page at 270
  // would end at 0.
  EXPECT_EQ(by_object.pages[1].size.rotate, (original[1].size.rotate + 90) % 360);
  EXPECT_EQ(by_array, by_object);

  const std::vector<Json> after = answers(1);
  // Guards against both forms doing nothing, in which case the two documents would agree as well.
  EXPECT_NE(after, before);
  EXPECT_EQ(answers(2), after);
  // The destination was set to pages[2], and the answer counts pages from 0. The -1 stands for an
  // answer without a page, so that case fails the check and does not throw.
  EXPECT_EQ(after[2].value("page", -1), 2) << after[2].dump();
  // The file was attached to a page, not to the document, and must still be listed.
  ASSERT_EQ(after[3].size(), 1u) << after[3].dump();
  EXPECT_EQ(after[3][0]["name"], "notes.txt");

  // Both written whole pass qpdf's check.
  write_out(1, "object-form.pdf");
  write_out(2, "array-form.pdf");
}

// The form records refuse the same arguments in either form with the same text, and
// the document stays as it was; the hand-read arguments refuse an array outright.
TEST_F(EngineArrayFormTest, FormRecordsRefuseAlikeInBothForms) {
  const fs::path file = osmirapdf::testing::corpus_file("auto-multiple-choice.en.pdf");
  open(1, file);
  const std::vector<Json> before = answers(1);
  // The two forms of an entry need not be wrong in the same place. For setFieldHidden the object
  // sends 1 where true or false is wanted, while the array looks complete and is refused for being
  // an array. The rotation 65536 is one more than an unsigned 16-bit number can hold.
  const std::vector<BothForms> refused = {
      {"setFieldValue", R"({"field":"p3.0","value":{"type":"clear"}})", R"(["f7.0",{"type":"clear"}])"},
      {"setFieldHidden", R"({"field":"f7.0","hidden":1})", R"(["f7.0",true])"},
      {"flattenForm", R"({"fields":[],"intent":{"print":{}}})", R"([[],"print"])"},
      {"setTabOrder", R"({"page":"p1.0","order":{"type":"custom"}})", R"(["p1.0",["custom"]])"},
      {"setCalculationOrder", R"({"fields":"f7.0"})", R"(["f7.0"])"},
      {"createField", R"({"name":"a","kind":{"type":"radioGroup","caption":"x"},"widgets":[]})",
       R"(["a",["radioGroup",false],[],null,null])"},
      {"deleteField", R"({"field":"a9.0"})", R"(["a9.0"])"},
      {"updateFieldDef", R"({"field":"f7.0","action":{"type":"submitForm","url":"x","format":"PDF"}})",
       R"(["f7.0",null,null,null,null,null,null,null,["submitForm","x","PDF"]])"},
      {"renameField", R"({"field":"f7.0","name":null})", R"(["f7.0",null])"},
      {"moveWidget", R"({"widget":"f7.0","rect":[0,0,1,1]})", R"(["f7.0",[0,0,1,1]])"},
      {"addWidget", R"({"field":"f7.0","widget":{"page":"p1.0","rect":[0,0,1,1],"rotation":65536}})",
       R"(["f7.0",["p1.0",[0,0,1,1],null,null,null,null,65536]])"},
      {"removeWidget", R"({"widgets":["a9.0"]})", R"(["a9.0","a8.0"])"},
      {"sign", R"({"target":{"kind":"field","field":"f7.0"},"params":{"claimedTime":"D:2024","lock":{"action":"Include"}}})",
       R"([["field","f7.0"],[null,"cadesDetached","sha256",null,null,null,"D:2024",null,null,["Include"]]])"},
  };
  // Each operation goes in a log of its own; in a shared log the first refusal would hide the
  // others.
  for (const BothForms& op : refused) {
    SCOPED_TRACE(op.name + " " + op.object);
    const std::string by_object = refusal(1, log_of({op}, false));
    const std::string by_array = refusal(1, log_of({op}, true));
    // Names the code outright, since two forms that were both accepted, or both refused for
    // another reason, would also be equal.
    EXPECT_EQ(by_object, "invalid-op-log");
    EXPECT_EQ(by_array, by_object);
    // Checked after each operation, so a change to the outline, the destinations or the
    // attachments is pinned on the operation that made it.
    EXPECT_EQ(answers(1), before);
  }
}

// An annotation of every kind, and a redaction mark, read alike from either form:
// the same outcome for each (added and undone, or a redaction mark refused as an
// annotation), and the same refusal for arguments that do not read.
TEST_F(EngineArrayFormTest, AnnotationRecordsReadAlikeInBothForms) {
  const fs::path file = osmirapdf::testing::corpus_file("auto-multiple-choice.en.pdf");
  open(1, file);
  const std::vector<Json> before = answers(1);
  const std::string page = as_json(report(1, edit::Undo{}).pages.at(0).id);
  // Needed by the file attachment entry, whose two forms both name this blob.
  const std::string blob = add_blob(1, "attached\n");
  const std::string blob_id = as_json(blob);
  // Wraps a spec in an addAnnot on the first page: under "page" and "spec" in object form, as the
  // first and second argument in array form.
  const auto annot = [&](std::string_view object_spec, std::string_view array_spec) {
    return BothForms{"addAnnot", R"({"page":)" + page + R"(,"spec":)" + std::string(object_spec) + "}",
                     "[" + page + "," + std::string(array_spec) + "]"};
  };
  // In array form the type comes first and its values follow in order. The stamp's 0 and the file
  // attachment's "paperclip" fill places that the object form leaves out, because a later argument
  // has to follow them.
  const std::vector<BothForms> read = {
      annot(R"({"type":"textMarkup","kind":"highlight","quads":[[[0,0],[9,0],[0,9],[9,9]]]})",
            R"(["textMarkup","highlight",[[[0,0],[9,0],[0,9],[9,9]]]])"),
      annot(R"({"type":"note","at":{"x":72,"y":720}})", R"(["note",[72,720]])"),
      annot(R"({"type":"caret","rect":[0,0,10,10]})", R"(["caret",[0,0,10,10]])"),
      annot(R"({"type":"ink","strokes":[{"points":[[0,0],[1,1]]}]})", R"(["ink",[[[[0,0],[1,1]]]]])"),
      annot(R"({"type":"shape","kind":"circle","rect":[0,0,10,10]})", R"(["shape","circle",[0,0,10,10]])"),
      annot(R"({"type":"line","from":[0,0],"to":[10,0]})", R"(["line",[0,0],[10,0]])"),
      annot(R"({"type":"poly","kind":"polygon","vertices":[[0,0],[5,5],[9,0]]})",
            R"(["poly","polygon",[[0,0],[5,5],[9,0]]])"),
      annot(R"({"type":"freeText","rect":[0,0,100,50],"text":[[{"text":"Hi"}]]})",
            R"(["freeText",[0,0,100,50],[[["Hi"]]]])"),
      annot(R"({"type":"stamp","rect":[0,0,100,40],"stamp":{"standard":"draft"}})",
            R"(["stamp",[0,0,100,40],0,{"standard":"draft"}])"),
      annot(R"({"type":"fileAttachment","at":[1,2],"file":{"file":)" + blob_id + R"(,"name":"a.txt"}})",
            R"(["fileAttachment",[1,2],"paperclip",[)" + blob_id + R"(,"a.txt"]])"),
      annot(R"({"type":"redact","area":{"type":"area","rect":[0,0,5,5]}})", R"(["redact",["area",[0,0,5,5]]])"),
      {"markRedaction", R"({"page":)" + page + R"(,"area":{"type":"area","rect":[0,0,5,5]}})",
       "[" + page + R"(,["area",[0,0,5,5]]])"},
  };
  for (const BothForms& op : read) {
    SCOPED_TRACE(op.name + " " + op.object);
    const std::string by_object = refusal(1, log_of({op}, false));
    // An operation that went through is undone at once, so the other form is tried on the same
    // document state and nothing is left for the final comparison.
    if (by_object == "not refused") report(1, edit::Undo{});
    // A refusal for another reason is fine here, as with the redaction mark sent as an annotation;
    // this code would mean that the arguments could not be read.
    EXPECT_NE(by_object, "invalid-op-log");
    const std::string by_array = refusal(1, log_of({op}, true));
    if (by_array == "not refused") report(1, edit::Undo{});
    EXPECT_EQ(by_array, by_object);
  }
  // Each of these is wrong in the same way in both forms: a point with one coordinate, a stamp
  // given as a bare word, and a fill given as the word "red".
  const std::vector<BothForms> refused = {
      annot(R"({"type":"note","at":[1]})", R"(["note",[1]])"),
      annot(R"({"type":"stamp","rect":[0,0,1,1],"stamp":"standard"})", R"(["stamp",[0,0,1,1],0,"standard"])"),
      {"markRedaction", R"({"page":)" + page + R"(,"area":{"type":"area","rect":[0,0,5,5]},"look":{"fill":"red"}})",
       "[" + page + R"(,["area",[0,0,5,5]],["red"]])"},
  };
  for (const BothForms& op : refused) {
    SCOPED_TRACE(op.name + " " + op.object);
    EXPECT_EQ(refusal(1, log_of({op}, false)), "invalid-op-log");
    EXPECT_EQ(refusal(1, log_of({op}, true)), "invalid-op-log");
  }
  // Covers the whole test: the undone operations and the refused ones must leave these answers as
  // they were at the start.
  EXPECT_EQ(answers(1), before);
}

// A copy that forbids filling forms refuses the signing of an existing field, which
// fills it, whichever form the log gives the signing in; making a new signature field
// is an edit, which the copy forbids as well.
TEST_F(EngineArrayFormTest, ASigningThatFillsIsCheckedInBothForms) {
  const fs::path locked = dir.path() / "no-filling.pdf";
  // "u" is the user password and "o" the owner password. The limits set by --modify=none bind
  // whoever opens the file with the user password.
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(
      osmirapdf::testing::run_command({"qpdf", "--encrypt", "u", "o", "256", "--modify=none", "--",
                                       osmirapdf::testing::corpus_file("README.pdf").string(), locked.string()})));
  open(1, locked);
  // Unlocks with the user password on purpose: the owner password would lift the limits and the
  // signing would not be forbidden.
  const auto unlocked = ask(protocol::request::Unlock{next_req++, 1, testing::secret_text("u")});
  ASSERT_TRUE(std::holds_alternative<protocol::event::Unlocked>(unlocked));
  // The array form mixes both styles: the target is an array while the parameters stay an object.
  const BothForms sign = {"sign", R"({"target":{"kind":"field","field":"f7.0"},"params":{"claimedTime":"D:2024"}})",
                          R"([["field","f7.0"],{"claimedTime":"D:2024"}])"};
  // This code, and not "invalid-op-log", shows that the signing was read in both forms and then
  // stopped by the document's permissions.
  EXPECT_EQ(refusal(1, log_of({sign}, false)), "edit-forbidden");
  EXPECT_EQ(refusal(1, log_of({sign}, true)), "edit-forbidden");
}

}  // namespace
}  // namespace osmirapdf::engine
