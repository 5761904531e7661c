// Replies, review states and deleting annotations through the real engine program
// over pipes, on real documents: every result written out whole (qpdf --check
// passes) and read back by pikepdf, mutool, pdftoppm, pdfinfo and qpdf's JSON, and
// each page's annotations as they were read after an undo.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/edit_session.hpp"
#include "support/page_renders.hpp"

namespace osmirapdf::engine {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace engine_answers {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::run_command;
using osmirapdf::testing::write_file;
using testing::one_op_log;
using testing::rendered;
using testing::secret_text;

const fs::path kLatexDocs = "/usr/share/doc/texlive-doc/latex";

// pikepdf's reading: "pages", every page's annotations as [object number, subtype];
// "answers", for each object number given, its entries as text (IRT as the number it
// names) and "element", the S of the structure element its StructParent leads to and
// whether that element's K is an OBJR of it.
Json pikepdf_view(const fs::path& file, const std::vector<std::string>& numbers = {}) {
  // Parent tree lookup: entries() flattens the number tree, taking each node's Nums as key and
  // value pairs (Nums [0 A 1 B] gives {0: A, 1: B}) and merging in its Kids. An annotation written
  // directly in Annots has no object number and is listed as null. The objects asked for are
  // looked up with generation 0, and "element" is set only when the StructParent is found in the
  // tree.
  static const std::string script = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
def number(x): return x.objgen[0] if x.is_indirect else None
view = {"pages": [[[number(a), str(a.get("/Subtype"))] for a in p.obj.get("/Annots", [])] for p in pdf.pages],
        "answers": {}}
root = pdf.Root.get("/StructTreeRoot")
def entries(node):
    out = {}
    nums = node.get("/Nums", [])
    for i in range(0, len(nums) - 1, 2): out[int(nums[i])] = nums[i + 1]
    for kid in node.get("/Kids", []): out.update(entries(kid))
    return out
tree = entries(root.ParentTree) if root is not None and "/ParentTree" in root else {}
for n in sys.argv[2:]:
    a = pdf.get_object((int(n), 0))
    got = {k: str(a[k]) for k in ("/Subtype", "/StateModel", "/State", "/Contents", "/T", "/NM",
                                  "/CreationDate", "/M", "/RT", "/F") if k in a}
    got["/IRT"] = number(a.IRT) if "/IRT" in a else None
    got["bbox"] = [float(x) for x in a.AP.N.BBox] if "/AP" in a else None
    got["rect"] = [float(x) for x in a.Rect]
    if "/StructParent" in a and int(a.StructParent) in tree:
        e = tree[int(a.StructParent)]
        k = e.get("/K")
        got["element"] = [str(e.S), isinstance(k, pikepdf.Dictionary) and k.get("/Type") == "/OBJR"
                          and k.Obj.objgen == a.objgen]
    view["answers"][n] = got
print(json.dumps(view))
)py";
  // Python run with -c puts "-c" in sys.argv[0], so the file is sys.argv[1] and the object numbers
  // are everything from sys.argv[2] on.
  std::vector<std::string> command{osmirapdf::testing::python3(), "-c", script, file.string()};
  command.insert(command.end(), numbers.begin(), numbers.end());
  const auto made = run_command(command);
  EXPECT_EQ(made.exit_code, 0) << made.output;
  // A failed script marks the test as failed but does not stop it; the caller then gets an empty
  // object without "pages" or "answers".
  return made.exit_code == 0 ? Json::parse(made.output) : Json::object();
}

// "a12.0" as "12".
std::string number_of(const std::string& id) { return id.substr(1, id.find('.') - 1); }

// The first `count` annotations of the subtype, as "aN.0" with their page index.
std::vector<std::pair<std::string, std::size_t>> annotations_of(const Json& view, const std::string& subtype,
                                                                std::size_t count) {
  // Walks the pages in order and stops adding at `count`. Annotations with a null number are
  // passed over, since an ID such as "a12.0" cannot be made for them. The page index counts from
  // 0.
  std::vector<std::pair<std::string, std::size_t>> found;
  for (std::size_t page = 0; page < view["pages"].size(); ++page)
    for (const Json& annot : view["pages"][page])
      if (annot[1] == subtype && annot[0].is_number() && found.size() < count)
        found.emplace_back("a" + std::to_string(annot[0].get<int>()) + ".0", page);
  // May hold fewer than `count` entries, so callers check the size before they index into it.
  return found;
}

// Runs the checker script whose path the build passes in as a macro; a non-zero exit fails the
// test and shows the script's output.
void expect_parent_tree_checked(const fs::path& file) {
  const auto checked = run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, file.string()});
  EXPECT_EQ(checked.exit_code, 0) << file << ": " << checked.output;
}

// The objects of qpdf's JSON, keyed "obj:N G R".
Json qpdf_objects(const fs::path& file) {
  // In version 2 of qpdf's JSON the "qpdf" value is an array of two: a header about the file, then
  // the map of objects, hence index 1. Output that is not JSON makes the parse throw.
  const Json json = Json::parse(run_command({"qpdf", "--json=2", "--json-key=qpdf", file.string()}).output);
  return json["qpdf"][1];
}

// The file with a note on page `page` (from 1) that has a popup, both new indirect
// objects appended to the page's Annots; the note's and the popup's IDs as saved.
std::pair<std::string, std::string> with_note_and_popup(const fs::path& source, const fs::path& out,
                                                        std::size_t page) {
  // The note and the popup name each other, so Popup is set once both exist. Saving may renumber
  // objects, so the script opens the saved file again, finds the note by its contents and prints
  // both numbers from there, not those they had in memory.
  static const std::string script = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[int(sys.argv[3]) - 1].obj
note = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text,
    Rect=[100, 100, 120, 120], Contents=pikepdf.String("a note"), T=pikepdf.String("Ann"), F=4))
popup = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Popup,
    Rect=[120, 60, 300, 120], Parent=note))
note.Popup = popup
if "/Annots" not in page: page.Annots = pdf.make_indirect(pikepdf.Array())
page.Annots.append(note)
page.Annots.append(popup)
pdf.save(sys.argv[2])
saved = pikepdf.open(sys.argv[2])
for a in saved.pages[int(sys.argv[3]) - 1].obj.Annots:
    if a.get("/Contents") == "a note": print(a.objgen[0], a.Popup.objgen[0])
)py";
  const auto made = run_command({osmirapdf::testing::python3(), "-c", script, source.string(), out.string(),
                                 std::to_string(page)});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  // The script prints the two numbers with a space between. For "12 13" and a newline, the space
  // is at 2 and the newline at 5, so the note is the first 2 characters and the popup the 5 - 2 -
  // 1 = 2 characters from position 3. This gives "a12.0" and "a13.0".
  const std::size_t space = made.output.find(' ');
  // A pair of empty strings means failure; the tests assert on it before they use either ID.
  if (made.exit_code != 0 || space == std::string::npos) return {};
  return {"a" + made.output.substr(0, space) + ".0",
          "a" + made.output.substr(space + 1, made.output.find_first_of("\n", space) - space - 1) + ".0"};
}

class EngineAnswersTest : public testing::EngineEditSession {
 protected:
  // Gets the page list from the report of an undo while there is nothing to undo. Call it right
  // after opening the document: once a log has been applied, the same request would take that log
  // back.
  std::vector<std::string> page_ids(protocol::DocId doc) {
    std::vector<std::string> ids;
    for (const auto& page : report(doc, edit::Undo{}).pages) ids.push_back(page.id);
    return ids;
  }
  // `ops` is the inside of the ops array: operations separated by commas, without a trailing
  // comma, which would make the log invalid JSON.
  records::EditReport apply(protocol::DocId doc, const std::string& ops) {
    return report(doc, edit::Apply{secret_text(R"({"v":1,"ops":[)" + ops + "]}")});
  }
};

// The `name` is the word the operation takes, `model` and `text` are what the saved annotation
// must hold in StateModel and State. The text also begins the annotation's contents, as in
// "Accepted set by Bob".
struct State {
  std::string name;
  std::string model;
  std::string text;
};
// The order matters: the test below sends the states in this order and finds each result by its
// position here.
const State kStates[] = {
    {"none", "Review", "None"},           {"accepted", "Review", "Accepted"}, {"rejected", "Review", "Rejected"},
    {"cancelled", "Review", "Cancelled"}, {"completed", "Review", "Completed"}, {"marked", "Marked", "Marked"},
    {"unmarked", "Marked", "Unmarked"},
};

// All answers go into one log for each document, and the saved file is then compared with
// expectations built from the same targets and states. The engine's report supplies the new object
// numbers, and outside tools read the entries, so the engine is not checked by its own reading.
TEST_F(EngineAnswersTest, RepliesAndEveryReviewStateOnNotesAndCarets) {
  // Every page of the slides is drawn again; of the 266 pages of the code listing,
  // those answered.
  const struct {
    protocol::DocId doc;
    fs::path file;
    std::string subtype;
    // When false, only pages with a target are compared, which saves drawing a long document
    // twice.
    bool every_page;
  } documents[] = {
      {1, kLatexDocs / "hyperref/slides.pdf", "/Text", true},
      {2, kLatexDocs / "microtype/microtype-code.pdf", "/Caret", false},
  };
  for (const auto& d : documents) {
    SCOPED_TRACE(d.file.filename().string());
    // Read from the source file before the engine touches it; this is the state the undone copy
    // must match at the end.
    const Json before = pikepdf_view(d.file);
    const auto targets = annotations_of(before, d.subtype, 2);
    ASSERT_EQ(targets.size(), 2u) << before.dump();
    open(d.doc, d.file);
    // Has to come before the edit, as it sends an undo.
    const std::vector<std::string> ids = page_ids(d.doc);

    // A reply on each target, then every state on the first, each with its author.
    std::string ops;
    // Arguments go by position: target, contents, author, date, name. The date is sent without a
    // final apostrophe, and each operation leaves a comma behind it.
    for (const auto& [target, page] : targets)
      ops += R"(["addReply",[")" + target + R"(","Réponse ✓ to )" + target +
             R"(","Ann","D:20240229120000+01'00","reply-)" + target + R"("]],)";
    // All the states go on the first target, so that one annotation ends up with a reply and seven
    // states.
    for (const State& state : kStates)
      ops += R"(["setReviewState",[")" + targets[0].first + R"(",")" + state.name +
             R"(","Bob","D:20231231235959Z","state-)" + state.name + R"("]],)";
    // Drops the comma after the last operation.
    ops.pop_back();
    const records::EditReport edited = apply(d.doc, ops);
    // Two replies and seven states make nine. This must hold before going on, because the checks
    // below index by position.
    ASSERT_EQ(edited.created_annotations.size(), 2u + std::size(kStates));
    // The report names touched pages by their IDs, so each target's page index is turned into an
    // ID through the list read earlier.
    for (const auto& [target, page] : targets)
      EXPECT_NE(std::ranges::find(edited.touched, ids[page]), edited.touched.end()) << ids[page];

    const fs::path out = write_out(d.doc, "answered.pdf");
    std::vector<std::string> numbers;
    // The IDs come from the edit report but are looked up in the written file, so this relies on
    // the new annotations keeping their object numbers when written.
    for (const std::string& id : edited.created_annotations) numbers.push_back(number_of(id));
    const Json view = pikepdf_view(out, numbers);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const Json& answer = view["answers"][numbers[i]];
      SCOPED_TRACE(answer.dump());
      // Results come in the order sent: 0 and 1 are the replies to targets 0 and 1, and 2 to 8 are
      // the states, so that index 4 is kStates[2], "rejected".
      const bool reply = i < 2;
      const std::string target = reply ? targets[i].first : targets[0].first;
      EXPECT_EQ(answer["/Subtype"], "/Text");
      EXPECT_EQ(answer["/IRT"], std::stoi(number_of(target)));
      // 28 is 4 + 8 + 16, the PDF annotation flags Print, NoZoom and NoRotate.
      EXPECT_EQ(answer["/F"], "28");
      // The script gives null for an annotation without an appearance, so this check also needs
      // one to be there.
      EXPECT_EQ(answer["bbox"][0], 0);
      if (reply) {
        EXPECT_EQ(answer["/Contents"], "Réponse ✓ to " + target);
        EXPECT_EQ(answer["/T"], "Ann");
        EXPECT_EQ(answer["/NM"], "reply-" + target);
        // The date was sent as +01'00 and is stored with the closing apostrophe, so the engine
        // writes it in its own form and does not copy the text through.
        EXPECT_EQ(answer["/CreationDate"], "D:20240229120000+01'00'");
        EXPECT_EQ(answer["/RT"], "/R");
        EXPECT_FALSE(answer.contains("/State"));
      } else {
        const State& state = kStates[i - 2];
        EXPECT_EQ(answer["/StateModel"], state.model);
        EXPECT_EQ(answer["/State"], state.text);
        EXPECT_EQ(answer["/Contents"], state.text + " set by Bob");
        EXPECT_EQ(answer["/T"], "Bob");
        EXPECT_EQ(answer["/NM"], "state-" + state.name);
        EXPECT_EQ(answer["/CreationDate"], "D:20231231235959Z");
        // Only a reply carries a reply type; a state is told apart by its StateModel and State.
        EXPECT_FALSE(answer.contains("/RT"));
      }
      // Both dates come from the one in the operation, so the result does not depend on the clock.
      EXPECT_EQ(answer["/M"], answer["/CreationDate"]);
    }
    // mutool reads the same entries.
    const std::string shown = run_command({"mutool", "show", out.string(), numbers[4]}).output;
    // The object shown is numbers[4], the "rejected" state, so the expected words follow from
    // kStates[2].
    EXPECT_NE(shown.find("/IRT " + number_of(targets[0].first) + " 0 R"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/StateModel (Review)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/State (Rejected)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/Contents (Rejected set by Bob)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/CreationDate (D:20231231235959Z)"), std::string::npos) << shown;

    // Answers draw nothing.
    for (std::size_t page = 1; page <= ids.size(); ++page) {
      // Targets hold page indexes from 0 while the renderer counts from 1, hence the + 1.
      const bool answered = std::ranges::any_of(targets, [&](const auto& t) { return t.second + 1 == page; });
      if (answered || d.every_page) {
        EXPECT_EQ(rendered(out, page), rendered(d.file, page)) << page;
      }
    }

    // Undone, every page's annotations are those read.
    EXPECT_TRUE(report(d.doc, edit::Undo{}).reversal.has_value());
    // One undo takes back the whole log of nine operations. Since the view holds object numbers
    // and subtypes, the comparison also needs the old annotations to keep their numbers and their
    // order.
    EXPECT_EQ(pikepdf_view(write_out(d.doc, "undone.pdf"))["pages"], before["pages"]);

    // Refusals as they reach the wire.
    const auto link = annotations_of(before, "/Link", 1);
    ASSERT_EQ(link.size(), 1u);
    // A link is a real annotation but cannot be replied to, so the log reads well and the
    // operation itself is refused. The two cases after it fail earlier, while the log is read: a
    // page ID where an annotation is wanted, and "Accepted" with a capital where the operation's
    // word is "accepted".
    EXPECT_EQ(refusal(d.doc, one_op_log("addReply", R"({"parent":")" + link[0].first + R"(","contents":"x"})")),
              "invalid-op");
    EXPECT_EQ(refusal(d.doc, one_op_log("setReviewState", R"({"target":")" + ids[0] + R"(","state":"none"})")),
              "invalid-op-log");
    EXPECT_EQ(refusal(d.doc, one_op_log("setReviewState", R"({"target":")" + targets[0].first + R"(","state":"Accepted"})")),
              "invalid-op-log");
  }
}

// The note is added by pikepdf without a structure element, so before the edit the tree holds no
// Annot. That is what lets the test put the single Annot found afterwards down to the reply.
TEST_F(EngineAnswersTest, AReplyOnATaggedPageIsAnAnnotElement) {
  const fs::path html = dir.path() / "tagged.html";
  write_file(html, R"(<html lang="en"><head><title>Tagged</title></head><body>
<h1>Heading words here</h1><p>Alpha beta gamma.</p></body></html>)");
  const fs::path tagged = dir.path() / "tagged.pdf";
  const auto made = run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), tagged.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const fs::path noted = dir.path() / "noted.pdf";
  const auto [note, popup] = with_note_and_popup(tagged, noted, 1);
  // An empty ID means the script failed, and there would be no note to reply to.
  ASSERT_FALSE(note.empty());

  open(1, noted);
  const records::EditReport edited =
      apply(1, R"(["addReply",{"parent":")" + note + R"(","contents":"Agreed","author":"Ann"}])");
  ASSERT_EQ(edited.created_annotations.size(), 1u);
  const fs::path out = write_out(1, "replied.pdf");
  const std::string reply = number_of(edited.created_annotations[0]);
  // True in the second place means the element's K is an object reference that leads back to the
  // reply, so the link holds in both directions.
  EXPECT_EQ(pikepdf_view(out, {reply})["answers"][reply]["element"], Json::array({"/Annot", true}));
  const std::string structure = run_command({"pdfinfo", "-struct-text", out.string()}).output;
  EXPECT_NE(structure.find("Annot"), std::string::npos) << structure;
  // The first and the last match being the same place shows that the word occurs exactly once.
  EXPECT_EQ(structure.find("Annot"), structure.rfind("Annot")) << "one element, the reply's: " << structure;
  expect_parent_tree_checked(out);

  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const fs::path undone = write_out(1, "undone.pdf");
  // Compared with the file that was opened, not with the one from weasyprint, since the note was
  // already in it.
  EXPECT_EQ(run_command({"pdfinfo", "-struct-text", undone.string()}).output,
            run_command({"pdfinfo", "-struct-text", noted.string()}).output);
  expect_parent_tree_checked(undone);
}

// The note's popup is made by pikepdf, its two replies by the engine.
TEST_F(EngineAnswersTest, DeletingANoteTakesItsPopupAndRepliesAndUndoBringsThemBack) {
  const fs::path noted = dir.path() / "noted.pdf";
  const auto [note, popup] = with_note_and_popup(kLatexDocs / "hyperref/slides.pdf", noted, 2);
  ASSERT_FALSE(popup.empty());
  open(1, noted);
  const std::vector<std::string> ids = page_ids(1);
  // Both replies go in one log, which makes the log one step and the deletion below a second one.
  const records::EditReport replied = apply(1, R"(["addReply",[")" + note + R"(","one"]],["addReply",[")" + note +
                                                   R"(","two"]])");
  ASSERT_EQ(replied.created_annotations.size(), 2u);
  const std::vector<std::string> family{note, popup, replied.created_annotations[0], replied.created_annotations[1]};
  const auto key = [](const std::string& id) { return "obj:" + number_of(id) + " 0 R"; };
  // Kept for the end of the test: the objects after the undo are compared with these, contents and
  // all.
  const Json with_family = qpdf_objects(write_out(1, "replied.pdf"));
  for (const std::string& id : family) ASSERT_TRUE(with_family.contains(key(id))) << id;

  const records::EditReport deleted = apply(1, R"(["deleteAnnot",{"id":")" + note + R"("}])");
  EXPECT_TRUE(deleted.changed);
  // The note was put on page 2, whose ID is at index 1.
  EXPECT_NE(std::ranges::find(deleted.touched, ids[1]), deleted.touched.end());
  const fs::path out = write_out(1, "deleted.pdf");
  const Json without = qpdf_objects(out);
  // A rewrite may give a number that fell free to another object, never to an annotation.
  for (const std::string& id : family) {
    // A number that is gone gives an empty object, and a stream has no "value" entry; both then
    // read as an empty type and pass. Only a number that still holds an annotation fails.
    const Json object = without.contains(key(id)) ? without[key(id)] : Json::object();
    EXPECT_NE(object.value("value", Json::object()).value("/Type", ""), "/Annot") << id << ": " << object.dump();
  }
  // The expected lists come from the file before any reply was made, so taking out the note and
  // the popup is enough. If a reply were left behind in Annots, the comparison would fail.
  Json pages = pikepdf_view(noted)["pages"];
  Json& second = pages[1];
  for (const std::string& id : {note, popup})
    second.erase(std::ranges::find_if(second, [&](const Json& a) { return a[0] == std::stoi(number_of(id)); }) -
                 second.begin());
  EXPECT_EQ(pikepdf_view(out)["pages"], pages);
  // The ID of a deleted annotation still reads as an annotation ID, so the refusal is that it is
  // unknown; a page ID does not get that far.
  EXPECT_EQ(refusal(1, one_op_log("deleteAnnot", R"({"id":")" + note + R"("})")), "unknown-annotation");
  EXPECT_EQ(refusal(1, one_op_log("deleteAnnot", R"({"id":")" + ids[1] + R"("})")), "invalid-op-log");

  // This undoes the deletion alone. The replies belong to the log before it and so must be back
  // too, under their old object numbers.
  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const Json back = qpdf_objects(write_out(1, "undone.pdf"));
  for (const std::string& id : family) EXPECT_EQ(back[key(id)], with_family[key(id)]) << id;
}

}  // namespace engine_answers
}  // namespace
}  // namespace osmirapdf::engine
