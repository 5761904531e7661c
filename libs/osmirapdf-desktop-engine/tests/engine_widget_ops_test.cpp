// Widgets moved, added and removed through the real engine program over pipes, on a
// reportlab form, two LaTeX forms, a pikepdf radio group and a tagged weasyprint
// document: each save is an update that qpdf checks clean, pikepdf and qpdf read the
// entries back, pdftoppm and mutool show the widgets where they now are, and undo and
// redo bring back each state. A refused change leaves the document as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/form_checks.hpp"

namespace osmirapdf::engine::widget_ops_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using osmirapdf::testing::run_command;
using testing::log_of;

// These forms come with the TeX Live documentation. The object numbers written into the LaTeX
// test, 83, 31 and 35, belong to the forms as installed, so a rebuilt form may need other numbers
// there.
const fs::path kForms = "/usr/share/doc/texlive-doc/latex/pdfmanagement-testphase";

// One object's dictionary as JSON, read from the saved file by a Python script, so a check does
// not lean on what the engine remembers. Number 0 gives the form dictionary, where /Fields and /CO
// are. A value that is an indirect reference comes as ["ref", n] and is not followed.
Json entries(const fs::path& file, int number) {
  return Json::parse(testing::form_check("create_field_check.py", {"entries", file.string(), std::to_string(number)}));
}

Json ref(int number) { return Json::array({"ref", number}); }

std::vector<std::string> rect_args(const std::vector<double>& rect) {
  std::vector<std::string> args;
  for (const double v : rect) args.push_back(std::to_string(v));
  return args;
}

// Builds the operation by joining text, and nothing is escaped: rect must already be a JSON value,
// and extra must start with its own comma. The brace after rect closes the widget, so extra lands
// in args, beside field and widget. Field 12 is written as f12.0.
std::string add_op(int field, const std::string& page, std::string_view rect, std::string_view extra = "") {
  return R"({"op":"addWidget","args":{"field":"f)" + std::to_string(field) + R"(.0","widget":{"page":")" + page +
         R"(","rect":)" + std::string(rect) + "}" + std::string(extra) + "}}";
}

class EngineWidgetOpsTest : public testing::EngineFormSession {
 protected:
  // How much dark the script finds inside the box; the tests compare two such numbers and do not
  // judge one alone. Pages count from 1 here, as in painted(), while page_id() counts from 0.
  int dark(const fs::path& file, int page, const std::vector<double>& rect) {
    std::vector<std::string> args = {"dark", file.string(), std::to_string(page)};
    for (const std::string& v : rect_args(rect)) args.push_back(v);
    return std::stoi(testing::form_check("widget_ops_check.py", args));
  }
  // Undone, the document is the one opened; redone, the one saved.
  void expect_undo_and_redo(protocol::DocId doc, const fs::path& before, const fs::path& source,
                            const fs::path& saved) {
    // One undo must lead back to the opened document, so the caller must have exactly one applied
    // change standing. The redo afterwards leaves that change in place, and the caller can go on
    // from the saved state.
    undo(doc);
    const fs::path undone = write_out(doc, "undone-" + saved.filename().string());
    EXPECT_EQ(testing::form_check("field_tree_check.py", {"same", before.string(), undone.string()}), "same");
    redo(doc);
    const fs::path redone = write_update(doc, source, "redone-" + saved.filename().string());
    EXPECT_EQ(testing::form_check("field_tree_check.py", {"same", saved.string(), redone.string()}), "same");
  }
};

// A form field with one widget may keep both in one object. A second widget forces them apart: a
// new object takes the field's type, name, value and default appearance, the old object stays as a
// widget under it, and what pointed at the field must now point at the new object.
TEST_F(EngineWidgetOpsTest, AFieldThatIsItsOwnWidgetIsSplitForASecondOne) {
  const fs::path form = dir.path() / "reportlab.pdf";
  const auto made = testing::numbers_in(testing::form_check("widget_ops_check.py", {"reportlab", form.string()}));
  ASSERT_EQ(made.size(), 2u);
  const int name = made[0];
  const int clear = made[1];
  open(1, form);
  const std::string p2 = page_id(1, 1);
  const fs::path before = write_out(1, "before.pdf");
  const records::EditReport added = apply(1, {add_op(name, p2, "[20,200,220,230]")});
  ASSERT_EQ(added.created_annotations.size(), 1u);
  const int widget = testing::object_number(added.created_annotations.front());
  const fs::path saved = write_update(1, form, "split.pdf");

  // The old object keeps its number as a widget, which is why its annotation id still works for
  // the move further down.
  const Json old_widget = entries(saved, name);
  ASSERT_TRUE(old_widget["/Parent"].is_array()) << old_widget.dump();
  const int field = old_widget["/Parent"][1];
  const Json parent = entries(saved, field);
  EXPECT_EQ(parent["/FT"], "/Tx");
  EXPECT_EQ(parent["/T"], "name");
  EXPECT_EQ(parent["/V"], "Ada");
  EXPECT_TRUE(parent.contains("/DA"));
  EXPECT_EQ(parent["/Kids"], Json::array({ref(name), ref(widget)}));
  EXPECT_FALSE(parent.contains("/Rect"));
  EXPECT_TRUE(old_widget.contains("/Rect"));
  EXPECT_TRUE(old_widget.contains("/AP"));
  EXPECT_FALSE(old_widget.contains("/FT"));
  const Json acroform = entries(saved, 0);
  // The new parent takes the old field's place in the order, ahead of clear. The calculation order
  // and the action's field list must follow too, or they would go on naming a widget instead of
  // the field.
  EXPECT_EQ(acroform["/Fields"], Json::array({ref(field), ref(clear)}));
  EXPECT_EQ(acroform["/CO"], Json::array({ref(field)}));
  EXPECT_EQ(entries(saved, clear)["/A"]["/Fields"], Json::array({ref(field)}));
  EXPECT_EQ(entries(saved, widget)["/Parent"], ref(field));
  // The value shows in the new widget on page 2, and page 1 is drawn as before.
  for (const int count : painted(before, saved, 2, {20, 200, 220, 230})) EXPECT_GT(count, 0);
  for (const int count : painted(before, saved, 1, {0, 0, 400, 300})) EXPECT_EQ(count, 0);
  expect_undo_and_redo(1, before, form, saved);

  // Moved to corners given the wrong way round: written in order, as reals, and
  // drawn only at the new place.
  const fs::path split = saved;
  // The redo above left the split in place, so the move acts on the old widget alone. This
  // rectangle is given by named corners, where other operations here pass an array of four
  // numbers; x0 300 and x1 100 must come out as 100 and 300.
  apply(1, {R"({"op":"moveWidget","args":{"widget":"a)" + std::to_string(name) +
            R"(.0","rect":{"x0":300,"y0":60,"x1":100,"y1":20}}})"});
  const fs::path moved = write_update(1, form, "moved.pdf");
  EXPECT_EQ(entries(moved, name)["/Rect"], Json::array({100.0, 20.0, 300.0, 60.0}));
  const std::string bytes = osmirapdf::testing::read_file(moved);
  // An update appends to the file, so the last copy of the object is the current one; a search
  // from the front could find the one from before the move.
  const std::string tail = bytes.substr(bytes.rfind(std::to_string(name) + " 0 obj"));
  EXPECT_NE(tail.find("/Rect [100 20 300 60]"), std::string::npos) << tail.substr(0, 300);
  for (const int count : painted(split, moved, 1, {100, 20, 300, 60})) EXPECT_GT(count, 0);
  // The old place must change as well, as the widget has left it. Its sibling on page 2 belongs to
  // the same field but does not move.
  for (const int count : painted(split, moved, 1, {20, 240, 220, 270})) EXPECT_GT(count, 0);
  for (const int count : painted(split, moved, 2, {0, 0, 400, 300})) EXPECT_EQ(count, 0);
}

TEST_F(EngineWidgetOpsTest, LatexRadioButtonsAndPushButtonsTakeWhatTheirGroupHas) {
  const fs::path radio = kForms / "l3pdffield-radiobutton.pdf";
  open(1, radio);
  const std::string p1 = page_id(1, 0);
  const fs::path before = write_out(1, "radio-before.pdf");
  const std::vector<double> box = {430, 300, 450, 320};
  const records::EditReport added =
      apply(1, {R"({"op":"addWidget","args":{"field":"f83.0","widget":{"page":")" + p1 +
                R"(","rect":[430,300,450,320],"export":"Maybe"}}})"});
  ASSERT_EQ(added.created_annotations.size(), 1u);
  const int widget = testing::object_number(added.created_annotations.front());
  const fs::path saved = write_update(1, radio, "radio.pdf");
  const Json made = entries(saved, widget);
  // The state is named by the button's place in /Opt. With seven entries there after the change,
  // the new one has index 6, so its state is /6 and opt[6] is its export value.
  EXPECT_TRUE(made["/AP"]["/N"].contains("/6")) << made.dump();
  EXPECT_TRUE(made["/AP"]["/N"].contains("/Off")) << made.dump();
  EXPECT_EQ(made["/AS"], "/Off");
  const Json group = entries(saved, 83);
  Json opt = group["/Opt"];
  // The array may be kept in an object of its own; entries() then gives a reference, which has to
  // be followed once. /Kids is handled the same way below.
  if (opt.size() == 2 && opt[0] == "ref") opt = entries(saved, opt[1]);
  ASSERT_EQ(opt.size(), 7u) << opt.dump();
  EXPECT_EQ(opt[6], "Maybe");
  Json kids = group["/Kids"];
  if (kids.size() == 2 && kids[0] == "ref") kids = entries(saved, kids[1]);
  EXPECT_EQ(kids.back(), ref(widget)) << kids.dump();
  // A baseline while the button is off. Choosing it should add a mark, so the later number has to
  // be larger, whatever the box holds already.
  const int unselected = dark(saved, 1, box);
  apply(1, {R"({"op":"setFieldValue","args":{"field":"f83.0","value":{"type":"button","value":"6"}}})"});
  const fs::path chosen = write_update(1, radio, "radio-chosen.pdf");
  EXPECT_GT(dark(chosen, 1, box), unselected);
  // Takes back the choice, so that the added button is the one change left and the single undo in
  // the helper reaches the state of before.
  undo(1);
  expect_undo_and_redo(1, before, radio, saved);

  const fs::path action = kForms / "l3pdffield-action.pdf";
  open(2, action);
  const std::string a1 = page_id(2, 0);
  // The operation gives no caption or action, so the new widget has to take both from the widget
  // the field already has, object 35.
  const records::EditReport button = apply(2, {add_op(31, a1, "[100,100,200,120]")});
  ASSERT_EQ(button.created_annotations.size(), 1u);
  const fs::path pressed = write_update(2, action, "action.pdf");
  const Json copied = entries(pressed, testing::object_number(button.created_annotations.front()));
  EXPECT_EQ(copied["/MK"]["/CA"], "Reset All") << copied.dump();
  // The first widget's action as it is written, a reference staying one.
  EXPECT_EQ(copied["/A"], entries(pressed, 35)["/A"]) << copied.dump();
  EXPECT_EQ(copied["/Parent"], ref(31));
}

// Removing the middle button moves the last one from state 2 to state 1. This has to happen
// together in its appearances, its current state, the group's value and the list of exports, since
// these refer to each other by that number.
TEST_F(EngineWidgetOpsTest, ARemovedRadioButtonTakesItsStateAndExportWithIt) {
  const fs::path form = dir.path() / "states.pdf";
  const auto made = testing::numbers_in(testing::form_check("widget_ops_check.py", {"states", form.string()}));
  ASSERT_EQ(made.size(), 4u);
  open(1, form);
  const fs::path before = write_out(1, "before.pdf");
  apply(1, {R"({"op":"removeWidget","args":{"widget":"a)" + std::to_string(made[2]) + R"(.0"}})"});
  const fs::path saved = write_update(1, form, "removed.pdf");
  const Json third = entries(saved, made[3]);
  EXPECT_EQ(third["/AS"], "/1");
  EXPECT_TRUE(third["/AP"]["/N"].contains("/1") && !third["/AP"]["/N"].contains("/2")) << third.dump();
  EXPECT_TRUE(third["/AP"]["/D"].contains("/1") && !third["/AP"]["/D"].contains("/2")) << third.dump();
  const Json group = entries(saved, made[0]);
  EXPECT_EQ(group["/Opt"], Json::array({"x", "z"}));
  EXPECT_EQ(group["/Kids"], Json::array({ref(made[1]), ref(made[3])}));
  // The two buttons left are listed as two fields, both with the value /1 that the renumbered
  // button now answers to.
  const Json listed = Json::parse(run_command({"qpdf", "--json=2", "--json-key=acroform", saved.string()}).output);
  for (const Json& field : listed["acroform"]["fields"]) EXPECT_EQ(field["value"], "/1");
  EXPECT_EQ(listed["acroform"]["fields"].size(), 2u);
  expect_undo_and_redo(1, before, form, saved);
}

TEST_F(EngineWidgetOpsTest, TaggedWidgetsJoinAndLeaveTheStructureTree) {
  const fs::path html = dir.path() / "page.html";
  osmirapdf::testing::write_file(html, "<html lang=en><head><title>Form</title></head><body><h1>Form</h1>"
                                       "<p>Fill it in.</p></body></html>");
  const fs::path tagged = dir.path() / "tagged.pdf";
  const auto made = run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), tagged.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const fs::path form = dir.path() / "tagged-form.pdf";
  testing::form_check("field_tree_check.py", {"tag", tagged.string(), form.string()});
  const Json tree = Json::parse(testing::form_check("field_tree_check.py", {"tree", form.string()}));
  const int field = tree["nodes"]["tagged"]["object"];
  // The widgets found in the structure tree before the change, the starting point for both rounds:
  // one is there, the field tagged by the script.
  const Json first = Json::parse(testing::form_check("create_field_check.py", {"tagged", form.string()}));
  ASSERT_EQ(first["0"].size(), 1u);
  // Both rounds start from the same file, under a document number each. Tagging is the default,
  // and the second round turns it off with an extra argument.
  for (const bool tag : {true, false}) {
    SCOPED_TRACE(tag);
    const protocol::DocId doc = tag ? 1 : 2;
    open(doc, form);
    const std::string p1 = page_id(doc, 0);
    const records::EditReport added =
        apply(doc, {add_op(field, p1, "[20,60,140,80]", tag ? "" : R"(,"tagged":false)")});
    ASSERT_EQ(added.created_annotations.size(), 1u);
    const int widget = testing::object_number(added.created_annotations.front());
    const fs::path saved = write_update(doc, form, tag ? "added.pdf" : "untagged.pdf");
    EXPECT_EQ(run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, saved.string()}).output, "ok\n");
    Json expected = first;
    if (tag) expected["0"].push_back(widget);
    EXPECT_EQ(Json::parse(testing::form_check("create_field_check.py", {"tagged", saved.string()})), expected);
    // An untagged widget did not enter the tree, so there is nothing to take out again.
    if (!tag) continue;
    apply(doc, {R"({"op":"removeWidget","args":{"widget":"a)" + std::to_string(widget) + R"(.0"}})"});
    const fs::path removed = write_update(doc, form, "removed.pdf");
    EXPECT_EQ(run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, removed.string()}).output,
              "ok\n");
    EXPECT_EQ(Json::parse(testing::form_check("create_field_check.py", {"tagged", removed.string()})), first);
  }
}

TEST_F(EngineWidgetOpsTest, RefusalsOnTheWireWriteNothing) {
  const fs::path form = dir.path() / "states.pdf";
  const auto made = testing::numbers_in(testing::form_check("widget_ops_check.py", {"states", form.string()}));
  ASSERT_EQ(made.size(), 4u);
  const fs::path text = dir.path() / "reportlab.pdf";
  const auto fields = testing::numbers_in(testing::form_check("widget_ops_check.py", {"reportlab", text.string()}));
  open(1, form);
  open(2, text);
  const std::string p1 = page_id(1, 0);
  const std::string t1 = page_id(2, 0);
  const fs::path before = write_out(1, "before.pdf");
  const fs::path text_before = write_out(2, "text-before.pdf");
  const int group = made[0];
  const std::string w1 = "a" + std::to_string(made[1]) + ".0";
  // Document number, operation and expected code. Bad values give invalid-op: a rectangle of no
  // width, a rotation of 45 or 360, a negative border width, an export value on a text field. So
  // does removing the one widget a text field has. An id that names no widget, such as the group
  // itself or an id with a path behind it, gives unknown-annotation.
  const std::vector<std::tuple<protocol::DocId, std::string, std::string>> rows = {
      {1, add_op(group, p1, "[20,20,20,40]"), "invalid-op"},
      {1, R"({"op":"addWidget","args":{"field":"f)" + std::to_string(group) + R"(.0","widget":{"page":")" + p1 +
              R"(","rect":[20,20,40,40],"rotation":45}}})",
       "invalid-op"},
      {1, R"({"op":"addWidget","args":{"field":"f)" + std::to_string(group) + R"(.0","widget":{"page":")" + p1 +
              R"(","rect":[20,20,40,40],"rotation":360}}})",
       "invalid-op"},
      {1, R"({"op":"addWidget","args":{"field":"f)" + std::to_string(group) + R"(.0","widget":{"page":")" + p1 +
              R"(","rect":[20,20,40,40],"border":{"width":-1}}}})",
       "invalid-op"},
      {1, R"({"op":"addWidget","args":{"field":"f)" + std::to_string(group) + R"(.0","widget":{"page":")" + p1 +
              R"(","rect":[20,20,40,40],"border":{"style":{"type":"cloudy","intensity":1}}}}})",
       "invalid-op"},
      {2, R"({"op":"addWidget","args":{"field":"f)" + std::to_string(fields[0]) + R"(.0","widget":{"page":")" + t1 +
              R"(","rect":[20,20,40,40],"export":"x"}}})",
       "invalid-op"},
      {1, R"({"op":"moveWidget","args":{"widget":")" + w1 + R"(","rect":[20,20,20,40]}})", "invalid-op"},
      {2, R"({"op":"removeWidget","args":{"widget":"a)" + std::to_string(fields[0]) + R"(.0"}})", "invalid-op"},
      {1, R"({"op":"removeWidget","args":{"widget":"a)" + std::to_string(group) + R"(.0"}})", "unknown-annotation"},
      {1, R"({"op":"removeWidget","args":{"widget":"a)" + std::to_string(made[1]) + R"(.0/AP"}})",
       "unknown-annotation"},
  };
  for (const auto& [doc, op, code] : rows) {
    SCOPED_TRACE(op);
    EXPECT_EQ(refusal(doc, log_of({op})), code);
  }
  // Compared after the whole table, so a trace left by one refusal shows up here even when others
  // followed it.
  EXPECT_EQ(testing::form_check("field_tree_check.py", {"same", before.string(), write_out(1, "after.pdf").string()}),
            "same");
  EXPECT_EQ(testing::form_check("field_tree_check.py",
                         {"same", text_before.string(), write_out(2, "text-after.pdf").string()}),
            "same");
}

}  // namespace
}  // namespace osmirapdf::engine::widget_ops_test
