// Deleting and renaming form fields through the real engine program over pipes, on
// a LaTeX form whose button resets one field and on forms pikepdf makes: each save is
// an update that qpdf checks clean, pikepdf and qpdf read the field tree back, the
// warnings name every use left behind, and undo brings the file back object for
// object.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/edit_session.hpp"
#include "support/protection_tools.hpp"

namespace osmirapdf::engine::field_tree_test {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::run_command;
using testing::secret_text;

// Needed by the first test alone, which skips itself when the file is missing. The object numbers
// in that test belong to this file.
const fs::path kActionForm = "/usr/share/doc/texlive-doc/latex/pdfmanagement-testphase/l3pdffield-action.pdf";

// Runs the field tree script unless another is named, as the comparison of painted pages does. A
// failing script is recorded as a failure, yet its output is still returned. Closing newlines are
// cut; for empty output npos + 1 wraps to 0 and gives an empty string.
std::string field_tool(const std::vector<std::string>& args, const char* script = OSMIRA_FIELD_TREE_CHECK) {
  std::vector<std::string> argv = {osmirapdf::testing::python3(), script};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto ran = run_command(argv);
  EXPECT_EQ(ran.exit_code, 0) << ran.output;
  return ran.output.substr(0, ran.output.find_last_not_of('\n') + 1);
}

Json field_tree(const fs::path& file) { return Json::parse(field_tool({"tree", file.string()}), nullptr, false); }
// Follows the keys down from the numbered object and returns the value as printed text, so
// comparisons include the spacing: 46, /A, /Fields gives "[ (B) ]".
std::string value_of(const fs::path& file, int object, const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"value", file.string(), std::to_string(object)};
  args.insert(args.end(), keys.begin(), keys.end());
  return field_tool(args);
}

// qpdf's own reading: every terminal field's full name.
std::vector<std::string> qpdf_names(const fs::path& file) {
  const auto listed = run_command({"qpdf", "--json=2", "--json-key=acroform", file.string()});
  std::vector<std::string> names;
  const Json json = Json::parse(listed.output, nullptr, false);
  if (!json.is_object()) return names;
  for (const Json& field : json["acroform"]["fields"]) names.push_back(field["fullname"]);
  return names;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::ranges::find(names, name) != names.end();
}

// The engine's id for an object of generation 0: 18 becomes "f18.0". Warnings name the holder of a
// leftover name in the same form, so expected pairs are built with this too.
std::string field_id(int object) { return "f" + std::to_string(object) + ".0"; }

std::string delete_log(int object) {
  return R"({"v":1,"ops":[{"op":"deleteField","args":{"field":")" + field_id(object) + R"("}}]})";
}
// The name goes through the JSON writer, which adds the quotes and escapes it. A name with a tab
// thus reaches the engine's name check as a well-formed log; pasted in raw it would make the log
// itself invalid JSON.
std::string rename_log(int object, const std::string& name) {
  return R"({"v":1,"ops":[{"op":"renameField","args":{"field":")" + field_id(object) + R"(","name":)" +
         Json(name).dump() + "}}]}";
}

// The (name, holder) pairs of the one field-name warning, or none.
std::vector<std::pair<std::string, std::string>> names_still_used(const records::EditReport& report) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& text : report.warnings) {
    const Json warning = Json::parse(text);
    if (warning["code"] != "field-name-still-used") continue;
    EXPECT_EQ(warning["message"],
              "a deleted or renamed form field's name, or a split field's object, is still used: a button's or a "
              "signed field's lock list names it, or a calculation reads it; or a list names a group the renamed "
              "field left");
    for (const Json& used : warning["data"]["names"]) pairs.emplace_back(used["name"], used["holder"]);
  }
  return pairs;
}

class EngineFieldTreeTest : public testing::EngineEditSession {
 protected:
  // Hands the report back because the warnings about leftover names come with the apply itself,
  // not with the save.
  records::EditReport apply(protocol::DocId doc, const std::string& log) {
    records::EditReport done = report(doc, edit::Apply{secret_text(log)});
    EXPECT_TRUE(done.changed);
    return done;
  }
  // Undone, the document is the one opened again, object for object; redone, it is
  // the edited one.
  void expect_undo_and_redo(protocol::DocId doc, const fs::path& original, const fs::path& edited) {
    EXPECT_EQ(report(doc, edit::Undo{}).reversal, records::Reversal::Applied);
    const fs::path undone = write_out(doc, "undone-" + edited.filename().string(), true);
    const fs::path rewritten = write_out_original(original);
    // The undone file has been through the engine's writer, so it is compared with the original
    // written the same way and not with the original's own bytes.
    EXPECT_EQ(field_tool({"same", rewritten.string(), undone.string()}), "same");
    EXPECT_EQ(report(doc, edit::Redo{}).reversal, records::Reversal::Applied);
    const fs::path redone = write_out(doc, "redone-" + edited.filename().string(), true);
    // A whole rewrite that may break signatures drops their values; the rest of the
    // tree is the edited one.
    const auto without_signature_value = [](Json tree) {
      for (auto& [name, node] : tree["nodes"].items()) {
        if (node.value("FT", "") == "/Sig") node.erase("V");
      }
      return tree;
    };
    EXPECT_EQ(without_signature_value(field_tree(redone)), without_signature_value(field_tree(edited)));
  }
  // The original as the engine writes it whole, for a comparison in like terms.
  fs::path write_out_original(const fs::path& original) {
    const protocol::DocId doc = spare++;
    open(doc, original);
    const fs::path path = write_out(doc, "rewritten-" + std::to_string(doc) + original.filename().string(), true);
    engine.send(protocol::request::Close{doc});
    return path;
  }
  // Starts well above the ids 1 to 4 that the tests open themselves, so the helper's documents
  // never collide with theirs.
  protocol::DocId spare = 100;
};

TEST_F(EngineFieldTreeTest, DeletingTheResetFieldOfTheLatexFormKeepsTheListThatNamesIt) {
  if (!fs::exists(kActionForm)) GTEST_SKIP() << "the LaTeX form examples are missing";
  // B is object 18 with its widget 21; the button "all" resets [(B)] from widget 46.
  open(1, kActionForm);
  const auto done = apply(1, delete_log(18));
  EXPECT_EQ(names_still_used(done), (std::vector<std::pair<std::string, std::string>>{{"B", "f46.0"}}));
  const fs::path deleted = write_update(1, kActionForm, "deleted.pdf");
  const Json tree = field_tree(deleted);
  EXPECT_FALSE(tree["nodes"].contains("B")) << tree.dump();
  EXPECT_EQ(tree["fields"].size(), 2u) << tree.dump();
  // Removing the field from the tree is not enough: its widget 21 must also leave the page's
  // annotation list, or the page would keep a box that belongs to no field.
  for (const Json& annotation : tree["annots"][0]) EXPECT_NE(annotation, 21) << tree.dump();
  EXPECT_FALSE(has(qpdf_names(deleted), "B"));
  // Deletion leaves the name in the button's list, and the warning checked above is what tells the
  // user so. Renaming, further down, rewrites the list instead.
  EXPECT_EQ(value_of(deleted, 46, {"/A", "/Fields"}), "[ (B) ]");
  expect_undo_and_redo(1, kActionForm, deleted);

  // Checked, the box is painted; deleted, it is not, and nothing else on the page changed.
  open(3, kActionForm);
  apply(3, R"({"v":1,"ops":[{"op":"setFieldValue","args":{"field":"f18.0","value":{"type":"button","value":"Yes"}}}]})");
  const fs::path checked = write_update(3, kActionForm, "checked.pdf");
  // This document has two steps, so it is not passed to expect_undo_and_redo, whose one undo would
  // stop at the checked box.
  apply(3, delete_log(18));
  const fs::path unchecked = write_update(3, kActionForm, "checked-deleted.pdf");
  // (pdftoppm paints this box in neither state.)
  const std::string verdicts = field_tool(
      {"changed", checked.string(), unchecked.string(), "354.842", "451.7", "366.797", "463.655"}, OSMIRA_FORM_FILL_CHECK);
  // The tool answers with two verdicts, and the second must be "inside", a difference confined to
  // the box's rectangle. The first may also be "none", as one renderer paints nothing here. A
  // difference elsewhere on the page fits neither answer.
  EXPECT_TRUE(verdicts == "none inside" || verdicts == "inside inside") << verdicts;

  open(2, kActionForm);
  const auto renamed_report = apply(2, rename_log(18, "x.B2"));
  // No warning this time, because the one list that named B is updated to the new name.
  EXPECT_TRUE(names_still_used(renamed_report).empty());
  const fs::path renamed = write_update(2, kActionForm, "renamed.pdf");
  EXPECT_EQ(value_of(renamed, 46, {"/A", "/Fields"}), "[ (x.B2) ]");
  const Json renamed_tree = field_tree(renamed);
  EXPECT_TRUE(renamed_tree["nodes"].contains("x")) << renamed_tree.dump();
  // The field keeps its object 18 and moves under a group x made for it; a new object would break
  // references to the old number.
  EXPECT_EQ(renamed_tree["nodes"]["x.B2"]["object"], 18) << renamed_tree.dump();
  EXPECT_TRUE(has(qpdf_names(renamed), "x.B2"));
  expect_undo_and_redo(2, kActionForm, renamed);
}

TEST_F(EngineFieldTreeTest, TreesPikepdfMakesLoseEmptiedGroupsAndReportWhatStillNamesTheField) {
  // Runs once with a signature field that is unsigned and once with it signed. The signed one's
  // lock may not change, so the two runs differ in what gets rewritten and what gets reported.
  for (const std::string locked : {"", "locked"}) {
    const fs::path form = dir.path() / ("tree" + locked + ".pdf");
    field_tool({"make", form.string(), locked});
    const Json tree = field_tree(form);
    const int c = tree["nodes"]["a.b.c"]["object"];
    const int total = tree["nodes"]["total"]["object"];
    const int reset = tree["nodes"]["reset"]["object"];
    const int sig = tree["nodes"]["sig"]["object"];
    // The lock is found by number before the edit, so the same object can be read again in the
    // saved files.
    const int lock = std::stoi(field_tool({"ref", form.string(), std::to_string(sig), "/Lock"}));

    // Deleting the only field below a.b takes a.b and a with it.
    const protocol::DocId first = locked.empty() ? 1 : 3;
    const protocol::DocId second = first + 1;
    open(first, form);
    const auto done = apply(first, delete_log(c));
    // The order matters: the signed lock comes before the calculation. The reset button is not
    // expected here, since its list names the group a.b and not the deleted field, although that
    // name stays in the file as well.
    std::vector<std::pair<std::string, std::string>> expected;
    if (!locked.empty()) expected.emplace_back("a.b.c", field_id(sig));
    expected.emplace_back("a.b.c", field_id(total));
    EXPECT_EQ(names_still_used(done), expected) << locked;
    const fs::path deleted = write_update(first, form, "deleted" + locked + ".pdf", true);
    const Json after = field_tree(deleted);
    EXPECT_FALSE(after["nodes"].contains("a")) << after.dump();
    EXPECT_FALSE(after["nodes"].contains("a.b")) << after.dump();
    EXPECT_EQ(value_of(deleted, reset, {"/A", "/Fields"}), "[ (a.b) ]");
    // A signed field's lock keeps the name; an unsigned one's loses it.
    EXPECT_EQ(value_of(deleted, lock, {"/Fields"}), locked.empty() ? "[ (total) ]" : "[ (a.b.c) (total) ]");
    expect_undo_and_redo(first, form, deleted);

    // a.b.c to a.x.c: the list naming the group a.b is reported, a.b goes.
    open(second, form);
    const auto moved = apply(second, rename_log(c, "a.x.c"));
    expected.clear();
    if (!locked.empty()) expected.emplace_back("a.b.c", field_id(sig));
    expected.emplace_back("a.b.c", field_id(total));
    expected.emplace_back("a.b", field_id(reset));
    EXPECT_EQ(names_still_used(moved), expected) << locked;
    const fs::path across = write_update(second, form, "across" + locked + ".pdf", true);
    const Json across_tree = field_tree(across);
    EXPECT_TRUE(across_tree["nodes"].contains("a.x.c")) << across_tree.dump();
    EXPECT_FALSE(across_tree["nodes"].contains("a.b")) << across_tree.dump();
    // The button reached the field through its group a.b. After the move that name no longer
    // covers it, so a.x.c is added in front to keep it among the fields reset, and a.b stays and
    // is reported.
    EXPECT_EQ(value_of(across, reset, {"/A", "/Fields"}), "[ (a.x.c) (a.b) ]");
    // The unsigned lock follows the rename, a.b.c to a.x.c; the signed one keeps the old name,
    // which is why the signature field is expected as a holder in that run.
    EXPECT_EQ(value_of(across, lock, {"/Fields"}), locked.empty() ? "[ (a.x.c) (total) ]" : "[ (a.b.c) (total) ]");
    expect_undo_and_redo(second, form, across);
  }
}

TEST_F(EngineFieldTreeTest, AFieldMovedToTheTopKeepsWhatItInheritedAndLeavesTheCalculationOrder) {
  const fs::path form = dir.path() / "tree.pdf";
  field_tool({"make", form.string()});
  const Json tree = field_tree(form);
  const int c = tree["nodes"]["a.b.c"]["object"];
  open(1, form);
  apply(1, rename_log(c, "c"));
  const fs::path top = write_update(1, form, "top.pdf");
  const Json moved = field_tree(top);
  const Json& field = moved["nodes"]["c"];
  EXPECT_EQ(field["object"], c) << moved.dump();
  EXPECT_EQ(field["parent"], nullptr);
  // These values came from the groups above the field. At the top level there is nothing left to
  // inherit from, so they must now stand on the field itself, or its flags, font and text would be
  // lost with the groups.
  EXPECT_EQ(field["Ff"], "4096");
  EXPECT_EQ(field["DA"], "(/Helv 9 Tf 0 g)");
  EXPECT_EQ(field["V"], "(inherited)");
  EXPECT_FALSE(moved["nodes"].contains("a")) << moved.dump();
  EXPECT_TRUE(has(qpdf_names(top), "c"));

  // The total leaves /CO, direct and held in an object of its own.
  for (const std::string co : {"", "co-object"}) {
    const fs::path ordered = dir.path() / ("ordered" + co + ".pdf");
    field_tool({"make", ordered.string(), co});
    const protocol::DocId doc = co.empty() ? 2 : 3;
    open(doc, ordered);
    apply(doc, delete_log(field_tree(ordered)["nodes"]["total"]["object"]));
    const fs::path gone = write_update(doc, ordered, "gone" + co + ".pdf");
    const Json left = field_tree(gone);
    // Either outcome will do: the calculation order removed altogether, or an empty array left in
    // place.
    EXPECT_TRUE(left["co"].is_null() || left["co"].empty()) << left.dump();
    EXPECT_FALSE(has(qpdf_names(gone), "total"));
  }
}

TEST_F(EngineFieldTreeTest, ATaggedWidgetLeavesTheStructureTreeWithItsField) {
  const fs::path html = dir.path() / "page.html";
  // The page has no form of its own; the "tag" step below adds the tagged field to the file made
  // from it.
  osmirapdf::testing::write_file(html, "<html lang=en><head><title>Form</title></head><body><h1>Form</h1><p>Fill it in.</p></body></html>");
  const fs::path tagged = dir.path() / "tagged.pdf";
  const auto made = run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), tagged.string()});
  // Without a working weasyprint the test fails here; it does not skip as the LaTeX one does.
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const fs::path form = dir.path() / "tagged-form.pdf";
  field_tool({"tag", tagged.string(), form.string()});
  const int field = field_tree(form)["nodes"]["tagged"]["object"];
  open(1, form);
  apply(1, delete_log(field));
  const fs::path deleted = write_update(1, form, "untagged-form.pdf");
  EXPECT_FALSE(field_tree(deleted)["nodes"].contains("tagged"));
  // The field tree says nothing about tagging, so a separate script checks the structure's parent
  // tree for what the deleted widget may have left behind.
  const auto checked = run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, deleted.string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  EXPECT_EQ(checked.output, "ok\n");
}

TEST_F(EngineFieldTreeTest, RefusalsOnTheWireWriteNothing) {
  const fs::path form = dir.path() / "tree.pdf";
  field_tool({"make", form.string()});
  const Json tree = field_tree(form);
  const int c = tree["nodes"]["a.b.c"]["object"];
  const int twin = tree["nodes"]["twin"]["object"];
  // The form dictionary's own object, used to address a field by its place in /Fields, as in
  // "f7.0/Fields/0" for object 7; the engine answers that kind of id with unknown-field.
  const int form_object = std::stoi(field_tool({"ref", form.string(), "root", "/AcroForm"}));
  open(1, form);
  const fs::path before = write_out(1, "before.pdf");
  // "a.b" is refused as taken although it is a group, since groups and fields share one set of
  // names. "total.c" is invalid because total is a field itself and cannot serve as a group.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {rename_log(c, ""), "field-name-invalid"},
      {rename_log(c, "a..c"), "field-name-invalid"},
      {rename_log(c, "a\tc"), "field-name-invalid"},
      {rename_log(c, "total"), "field-name-taken"},
      {rename_log(c, "a.b"), "field-name-taken"},
      {rename_log(c, "total.c"), "field-name-invalid"},
      {rename_log(twin, "twin2"), "invalid-op"},
      {rename_log(c, "m.c"), "invalid-op"},
      {R"({"v":1,"ops":[{"op":"renameField","args":{"field":"f)" + std::to_string(form_object) +
           R"(.0/Fields/0","name":"x"}}]})",
       "unknown-field"},
      {R"({"v":1,"ops":[{"op":"deleteField","args":{"field":"f)" + std::to_string(form_object) + R"(.0/Fields/0"}}]})",
       "unknown-field"},
  };
  for (const auto& [log, code] : rows) EXPECT_EQ(refusal(1, log), code) << log;
  // All rows ran against one open document, so this single comparison with the copy written before
  // them shows that none left a trace. Both copies come from the same writer, which keeps them
  // comparable.
  EXPECT_EQ(field_tool({"same", before.string(), write_out(1, "after.pdf").string()}), "same");
}

}  // namespace
}  // namespace osmirapdf::engine::field_tree_test
