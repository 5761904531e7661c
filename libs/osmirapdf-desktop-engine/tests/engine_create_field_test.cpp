// New form fields made through the real engine program over pipes, on an X.Org
// manual that has no form and on a tagged weasyprint document: each save is an update
// that qpdf checks clean; qpdf, pikepdf and the saved bytes show the fields and their
// entries in order; pdftoppm and mutool draw every visible widget; the structure tree
// takes one Form element per widget; undo and redo bring back each state, and a
// refusal leaves nothing to undo.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/form_checks.hpp"

namespace osmirapdf::engine::create_field_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using osmirapdf::testing::run_command;
using testing::log_of;

// Runs create_field_check.py through the shared form helper and returns what it prints. The first
// argument picks the report the tests read: "keys" for an object's keys in saved order, "entries"
// for a dictionary as JSON, "tagged" for the Form elements.
std::string create_tool(const std::vector<std::string>& args) { return testing::form_check("create_field_check.py", args); }

// qpdf's reading of the form, one entry per full name (a field of several widgets
// is listed once per widget, alike).
Json qpdf_fields(const fs::path& file) {
  const auto listed = run_command({"qpdf", "--json=2", "--json-key=acroform", file.string()});
  // Exceptions are off, so output that is no JSON becomes a discarded value, which is not an
  // object, and the caller gets an empty result. Its contains check then fails with a message
  // instead of an exception ending the test.
  const Json json = Json::parse(listed.output, nullptr, false);
  Json fields = Json::object();
  if (!json.is_object()) return fields;
  // Storing by full name folds repeats together: "agree" has a widget on each of two pages and is
  // listed twice, but ends as one key.
  for (const Json& field : json["acroform"]["fields"]) fields[field["fullname"].get<std::string>()] = field;
  return fields;
}

// Returns qpdf's text unparsed, so comparing two files also notices a changed order or object
// reference, not just changed values.
std::string acroform_json(const fs::path& file) {
  return run_command({"qpdf", "--json=2", "--json-key=acroform", file.string()}).output;
}

// The args are pasted in as they are, so they must be a whole JSON object with its own braces.
std::string create_op(std::string_view args) { return R"({"op":"createField","args":)" + std::string(args) + "}"; }

// The rectangle is already JSON text, and extra must begin with its own comma, as in
// ,"export":"a", because it lands right before the closing brace. Nothing is escaped here.
std::string widget(const std::string& page, std::string_view rect, std::string_view extra = "") {
  return R"({"page":")" + page + R"(","rect":)" + std::string(rect) + std::string(extra) + "}";
}

// The session it builds on supplies the engine process, the temporary folder and the calls that
// open, edit, undo and save. This fixture adds the step that makes widget text readable to a text
// extractor.
class EngineCreateFieldTest : public testing::EngineFormSession {
 protected:
  // Merges the annotations' appearances into the page content, so that pdftotext reports what the
  // widgets draw as ordinary page text. The "flat-" prefix keeps qpdf's output apart from its
  // input.
  fs::path flattened(const fs::path& file) {
    const fs::path flat = dir.path() / ("flat-" + file.filename().string());
    const auto done = run_command({"qpdf", "--flatten-annotations=all", file.string(), flat.string()});
    EXPECT_LE(done.exit_code, 3) << done.output;
    return flat;
  }
};

// One log of every kind on an X.Org manual without a form.
std::vector<std::string> every_kind(const std::string& p1, const std::string& p2) {
  // The order is relied on: created annotations are reported in it, so the text field's widget is
  // at index 0, code at 1, agree at 2 and 3, pick at 4 to 6, fruit at 7, colours at 8, the push
  // button at 9 and the signature at 10. Putting an operation in the middle shifts the indexes the
  // test reads.
  return {
      create_op(R"({"name":"person.name","kind":{"type":"text"},"widgets":[)" + widget(p1, "[72,700,272,720]") +
                R"(],"tooltip":"Your name","appearance":{"size":12}})"),
      create_op(R"({"name":"code","kind":{"type":"text","maxLen":6,"comb":true},"widgets":[)" +
                widget(p1, "[72,660,192,680]", R"(,"border":{"width":1},"borderColor":[0])") +
                R"(],"value":{"type":"text","value":"123456"}})"),
      create_op(R"({"name":"agree","kind":{"type":"checkBox"},"widgets":[)" +
                widget(p1, "[72,620,92,640]", R"(,"export":"Agree")") + "," + widget(p2, "[72,620,92,640]") +
                R"(],"value":{"type":"button","value":"Agree"}})"),
      create_op(R"({"name":"pick","kind":{"type":"radioGroup"},"widgets":[)" +
                widget(p1, "[72,580,92,600]", R"(,"export":"a")") + "," +
                widget(p1, "[102,580,122,600]", R"(,"export":"b")") + "," +
                widget(p1, "[132,580,152,600]", R"(,"export":"c")") + R"(],"value":{"type":"button","value":"b"}})"),
      create_op(R"({"name":"fruit","kind":{"type":"comboBox","options":[{"export":"a","display":"Apple"},)"
                R"({"export":"b","display":"Banana"}]},"widgets":[)" +
                widget(p1, "[72,540,272,560]") + R"(],"value":{"type":"choice","value":["b"]}})"),
      create_op(R"({"name":"colours","kind":{"type":"listBox","options":[{"export":"red"},{"export":"green"},)"
                R"({"export":"blue"}],"multiSelect":true},"widgets":[)" +
                widget(p1, "[72,440,272,520]") + R"(],"value":{"type":"choice","value":["blue","red"]}})"),
      create_op(R"({"name":"again","kind":{"type":"pushButton","caption":"Reset","action":{"type":"resetForm",)"
                R"("fields":["person.name"]}},"widgets":[)" +
                widget(p1, "[72,400,172,425]") + "]}"),
      create_op(R"({"name":"sig","kind":{"type":"signature"},"widgets":[)" + widget(p1, "[0,0,0,0]") + "]}"),
  };
}

// Session 1 is a trial run that shows which id the text field gets. Session 2 then runs the longer
// log, and its saves are the ones held against the tools.
TEST_F(EngineCreateFieldTest, EveryKindOnAFileWithoutAForm) {
  const fs::path original = osmirapdf::testing::corpus_file("XKB-Config.pdf");
  ASSERT_FALSE(original.empty());
  const fs::path source = dir.path() / "xkb.pdf";
  fs::copy_file(original, source);
  // With no form at the start, whatever the tools find later must come from the engine.
  ASSERT_EQ(run_command({"pdfinfo", source.string()}).output.find("AcroForm"), std::string::npos);
  open(1, source);
  const std::string p1 = page_id(1, 0);
  const std::string p2 = page_id(1, 1);

  // A document opened afresh numbers its new objects alike, so a log on a second
  // session can name the new text field in the log that makes it.
  std::vector<std::string> ops = every_kind(p1, p2);
  const records::EditReport first = apply(1, ops);
  ASSERT_FALSE(first.created_annotations.empty());
  // The field has a single widget, so both are one object and their ids differ in the first letter
  // alone. Swapping that letter for "f" turns the annotation's id into the field's.
  const std::string name_field = "f" + first.created_annotations.front().substr(1);
  open(2, source);
  // Written before the edit, this copy is the baseline twice: for what the widgets paint, and for
  // the state undo must bring back.
  const fs::path before = write_out(2, "before.pdf");
  ops.push_back(R"({"op":"setFieldValue","args":{"field":")" + name_field +
                R"(","value":{"type":"text","value":"Ada Lovelace"}}})");
  const records::EditReport made = apply(2, ops);
  // Equal ids confirm that both sessions numbered alike. Otherwise the last operation would have
  // named some other object.
  EXPECT_EQ(made.created_annotations, first.created_annotations);
  // The eight fields have 1 + 1 + 2 + 3 + 1 + 1 + 1 + 1 = 11 widgets; setting a value adds none.
  EXPECT_EQ(made.created_annotations.size(), 11u);
  const fs::path saved = write_update(2, source, "made.pdf");

  EXPECT_NE(run_command({"pdfinfo", saved.string()}).output.find("AcroForm"), std::string::npos);
  const Json fields = qpdf_fields(saved);
  // What qpdf should report for one field. A null value means that the value is not compared, as
  // for the push button and the unsigned signature field.
  struct Expected {
    std::string name;
    std::string type;
    int flags;
    Json value;
  };
  // The flags are the /Ff bits that follow from the kind: 0x1000000 is comb, 0xC000 is radio plus
  // no toggle to off, 0x20000 combo, 0x200000 multiple selection and 0x10000 push button. In
  // qpdf's JSON, "u:" marks a string and a slash a name. The list box keeps the operation's order,
  // blue before red, though its options start with red.
  const std::vector<Expected> expected = {
      {"person.name", "/Tx", 0, "u:Ada Lovelace"}, {"code", "/Tx", 0x1000000, "u:123456"},
      {"agree", "/Btn", 0, "/Agree"},               {"pick", "/Btn", 0xC000, "/b"},
      {"fruit", "/Ch", 0x20000, "u:b"},             {"colours", "/Ch", 0x200000, Json::array({"u:blue", "u:red"})},
      {"again", "/Btn", 0x10000, nullptr},        {"sig", "/Sig", 0, nullptr},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    // This has to stop the test, because indexing a const JSON object with a key it lacks is
    // undefined behaviour.
    ASSERT_TRUE(fields.contains(e.name)) << fields.dump();
    EXPECT_EQ(fields[e.name]["fieldtype"], e.type);
    EXPECT_EQ(fields[e.name]["fieldflags"], e.flags);
    if (!e.value.is_null()) { EXPECT_EQ(fields[e.name]["value"], e.value) << fields[e.name].dump(); }
  }

  // The saved bytes give the field's keys first where field and widget are one.
  const int name_object = testing::object_number(name_field);
  // /Parent is there because the dot in "person.name" makes "person" a field of its own above this
  // one. The fields below, whose names have no dot, show no such key.
  EXPECT_EQ(create_tool({"keys", saved.string(), std::to_string(name_object)}),
            "/FT /T /Parent /Ff /TU /DA /Type /Subtype /Rect /P /F /AP /V");
  const int button_object = testing::object_number(made.created_annotations[9]);
  EXPECT_EQ(create_tool({"keys", saved.string(), std::to_string(button_object)}),
            "/FT /T /Ff /DA /Type /Subtype /Rect /P /F /MK /BS /AP /A");
  // The signature's rectangle is empty, so it has no appearance, and neither /AP nor /DA is
  // expected.
  const int signature = testing::object_number(made.created_annotations[10]);
  EXPECT_EQ(create_tool({"keys", saved.string(), std::to_string(signature)}), "/FT /T /Type /Subtype /Rect /P /F /MK");
  // Asking for object 0 gives the form dictionary itself. Its /SigFlags of 1 says that the form
  // holds a signature field, and its /DR must offer the symbol font that the button marks use.
  const Json form = Json::parse(create_tool({"entries", saved.string(), "0"}));
  EXPECT_EQ(form["/SigFlags"], 1);
  EXPECT_TRUE(form["/DR"]["/Font"].contains("/ZaDb")) << form.dump();

  // Every visible widget is drawn in its rectangle by both renderers; of the radio
  // buttons only the chosen one shows, and the check box is on on both pages.
  const std::vector<std::pair<int, std::vector<double>>> shown = {
      {1, {72, 700, 272, 720}}, {1, {72, 660, 192, 680}}, {1, {72, 620, 92, 640}}, {2, {72, 620, 92, 640}},
      {1, {102, 580, 122, 600}}, {1, {72, 540, 272, 560}}, {1, {72, 440, 272, 520}}, {1, {72, 400, 172, 425}}};
  for (const auto& [page, rect] : shown) {
    // The saved file is compared with the baseline inside the rectangle, with one count per
    // renderer, so a widget that just one of them draws still fails.
    for (const int count : painted(before, saved, page, rect)) EXPECT_GT(count, 0) << rect[0] << " " << rect[1];
  }
  // These are the left edges of buttons "a" and "c". Both are off and were given no border or
  // background, so they must leave the page unchanged.
  for (const double x : {72.0, 132.0}) {
    for (const int count : painted(before, saved, 1, {x, 580, x + 20, 600})) EXPECT_EQ(count, 0) << x;
  }
  const std::string text = run_command({"pdftotext", "-f", "1", "-l", "1", flattened(saved).string(), "-"}).output;
  // "Banana" is the display text, while the stored value is "b". "green" is not selected, which
  // shows that the list box draws its other options too.
  for (const std::string_view shown_text : {"Ada Lovelace", "Banana", "Reset", "green"}) {
    EXPECT_NE(text.find(shown_text), std::string::npos) << shown_text;
  }

  // One undo takes the whole log back; redo brings it all again.
  undo(2);
  // Written with the same call as the baseline, so a difference can come just from the undo and
  // not from the way of saving.
  const fs::path undone = write_out(2, "undone.pdf");
  EXPECT_EQ(acroform_json(undone), acroform_json(before));
  EXPECT_EQ(testing::form_check("field_tree_check.py", {"same", before.string(), undone.string()}), "same");
  redo(2);
  const fs::path redone = write_update(2, source, "redone.pdf");
  EXPECT_EQ(acroform_json(redone), acroform_json(saved));
}

// Both rounds start from the same tagged file but open it as separate documents, so nothing tagged
// in the first can show up in the second.
TEST_F(EngineCreateFieldTest, ATaggedDocumentGetsAFormElementPerWidget) {
  const fs::path html = dir.path() / "page.html";
  osmirapdf::testing::write_file(html, "<html lang=en><head><title>Form</title></head><body><h1>Form</h1>"
                                       "<p>Fill it in.</p></body></html>");
  const fs::path tagged = dir.path() / "tagged.pdf";
  const auto made = run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), tagged.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  for (const bool tag : {true, false}) {
    SCOPED_TRACE(tag);
    const protocol::DocId doc = tag ? 1 : 2;
    open(doc, tagged);
    const std::string p1 = page_id(doc, 0);
    // Leaving the flag out stands for true: the first round sends none and still expects the Form
    // elements.
    const std::string flag = tag ? "" : R"(,"tagged":false)";
    const records::EditReport done = apply(
        doc, {create_op(R"({"name":"who","kind":{"type":"text"},"widgets":[)" + widget(p1, "[72,600,272,620]") + "]" +
                        flag + "}"),
              create_op(R"({"name":"ok","kind":{"type":"checkBox"},"widgets":[)" + widget(p1, "[72,560,92,580]") +
                        "]" + flag + "}")});
    const fs::path saved = write_update(doc, tagged, tag ? "tagged-form.pdf" : "untagged-form.pdf");
    // The parent tree must hold together in both rounds, also where the new widgets are kept out
    // of the structure.
    const auto checked = run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, saved.string()});
    EXPECT_EQ(checked.output, "ok\n");
    const Json elements = Json::parse(create_tool({"tagged", saved.string()}));
    if (tag) {
      ASSERT_EQ(done.created_annotations.size(), 2u);
      // With widget objects 20 and 21, the expected report is {"0":[20,21]}, in the order they
      // were made.
      EXPECT_EQ(elements, Json::parse(R"({"0":[)" + std::to_string(testing::object_number(done.created_annotations[0])) + "," +
                                      std::to_string(testing::object_number(done.created_annotations[1])) + "]}"));
    } else {
      EXPECT_TRUE(elements.empty()) << elements.dump();
    }
  }
}

// The rows run one after another in the same session, so a refused log that left something behind
// would show in the comparison at the end.
TEST_F(EngineCreateFieldTest, RefusalsOnTheWireWriteNothing) {
  const fs::path original = osmirapdf::testing::corpus_file("XKB-Config.pdf");
  ASSERT_FALSE(original.empty());
  const fs::path source = dir.path() / "xkb.pdf";
  fs::copy_file(original, source);
  open(1, source);
  const std::string p1 = page_id(1, 0);
  const std::string box = widget(p1, "[72,700,272,720]");
  // Builds a log with one operation. The name goes into the JSON unescaped, which is how the row
  // written "a\\tb" in C++ reaches the engine as a name with a tab in it.
  const auto text_field = [&](std::string_view name, std::string_view extra = "",
                              std::string_view kind = R"({"type":"text"})") {
    return log_of({create_op(R"({"name":")" + std::string(name) + R"(","kind":)" + std::string(kind) +
                             R"(,"widgets":[)" + box + "]" + std::string(extra) + "}")});
  };
  // These two fields are there for the rows to clash with. "taken" is a field with its own widget,
  // so a second "taken" is a duplicate, and "taken.below" would need it to be a parent.
  ASSERT_TRUE(apply(1, {create_op(R"({"name":"taken","kind":{"type":"text","maxLen":4},"widgets":[)" + box + "]}"),
                        create_op(R"({"name":"lim","kind":{"type":"text"},"widgets":[)" + box + "]}")})
                  .changed);
  const fs::path before = write_out(1, "before.pdf");
  // It has the length and characters of a blob id, but no such blob was handed over, so the
  // refusal is unknown-blob and not invalid-op.
  const std::string blob(64, 'a');
  // Each row breaks one rule. The flag 32768 is the radio bit on a text field, 4096 the multiline
  // bit on a check box; "abcde" has 5 characters where maxLen is 4, and "z" is not among the
  // options. An empty rectangle is refused for a text field, though a signature may have one.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {log_of({create_op(R"({"name":"x","kind":{"type":"text"},"widgets":[]})")}), "invalid-op"},
      {log_of({create_op(R"({"name":"x","kind":{"type":"text"},"widgets":[)" + widget(p1, "[5,5,5,5]") + "]}")}),
       "invalid-op"},
      {log_of({create_op(R"({"name":"x","kind":{"type":"text"},"widgets":[)" +
                         widget(p1, "[72,700,272,720]", R"(,"rotation":45)") + "]}")}),
       "invalid-op"},
      {text_field("x", R"(,"appearance":{"size":-1})"), "invalid-op"},
      {text_field("x", "", R"({"type":"text","comb":true})"), "invalid-op"},
      {text_field("x", R"(,"flags":32768)"), "invalid-op"},
      {text_field("x", R"(,"flags":4096)", R"({"type":"checkBox"})"), "invalid-op"},
      {text_field("x", R"(,"flags":1)", R"({"type":"signature"})"), "invalid-op"},
      {text_field("x", R"(,"fonts":[")" + blob + R"("])"), "unknown-blob"},
      {text_field("x", "", R"({"type":"pushButton","caption":"Go","action":{"type":"submitForm","url":"ftp://a.b/c"}})"),
       "invalid-op"},
      {text_field(""), "field-name-invalid"},
      {text_field("a..b"), "field-name-invalid"},
      {text_field("a\\tb"), "field-name-invalid"},
      {text_field("taken"), "field-name-taken"},
      {text_field("taken.below"), "field-name-invalid"},
      {log_of({create_op(R"({"name":"x","kind":{"type":"text"},"widgets":[)" + widget("p999.0", "[72,700,272,720]") +
                         "]}")}),
       "unknown-page"},
      {text_field("x", R"(,"value":{"type":"button","value":"On"})"), "field-value-invalid"},
      {text_field("x", R"(,"value":{"type":"text","value":"abcde"})", R"({"type":"text","maxLen":4})"),
       "field-value-invalid"},
      {text_field("x", R"(,"value":{"type":"button","value":"No"})", R"({"type":"checkBox"})"), "field-value-invalid"},
      {text_field("x", R"(,"value":{"type":"choice","value":["z"]})", R"({"type":"comboBox","options":[{"export":"a"}]})"),
       "field-value-invalid"},
  };
  for (const auto& [log, code] : rows) {
    SCOPED_TRACE(log);
    EXPECT_EQ(refusal(1, log), code);
  }
  const fs::path after = write_out(1, "after.pdf");
  EXPECT_EQ(testing::form_check("field_tree_check.py", {"same", before.string(), after.string()}), "same");
}

}  // namespace
}  // namespace osmirapdf::engine::create_field_test
