// Widgets of existing fields moved, added and removed through their operations: the
// rectangles written, a merged field split in two with everything that named it
// following, new buttons' states and export values, a push button's copied look,
// the states and value of a button group after a widget goes, and every refusal
// made before anything is written.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/forms/widget_ops.hpp"
#include "osmirapdf/ops/forms/widget_workers.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace widget_ops_test {

using testing::object_text;
using testing::stream_object;

// One button of the radio group, object 10, on page 4: a square of 20 units whose lower edge is y.
// The on state is named by a number, in the normal and the pressed look alike, and all the buttons
// share streams 60 and 61. The last argument is the state being shown, so a chosen button must be
// given its own state's name there.
std::string radio_widget(std::uint32_t state, int y, std::string_view shown = "Off") {
  const std::string name = std::to_string(state);
  return "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [10 " + std::to_string(y) + " 30 " +
         std::to_string(y + 20) + "] /P 4 0 R /F 4 /AP << /N << /" + name + " 60 0 R /Off 61 0 R >> /D << /" + name +
         " 60 0 R /Off 61 0 R >> >> /AS /" + std::string(shown) + " >>";
}

// A text field that is its own widget, with triggers of both kinds and a reset
// button naming it by reference; a radio group of three with an /Opt of three; a
// check box that is on; a push button whose widget has a caption and an action.
std::map<std::uint32_t, std::string> widget_objects() {
  // The flags 49152 are 32768 for a radio group plus 16384 for one that can't be switched off by a
  // click, and 65536 marks a push button. The group's /V is /2, which agrees with widget 13
  // showing 2. Tests replace entries in this map, so the exact texts they expect depend on the
  // order of the keys here.
  return {{1, "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>"},
          {2, "<< /Fields [5 0 R 10 0 R 20 0 R 30 0 R 50 0 R] /CO [5 0 R] /DA (/Helv 0 Tf 0 g) >>"},
          {3, "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>"},
          {4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 11 0 R 12 0 R 13 0 R 21 0 R 31 0 R] >>"},
          {5, "<< /FT /Tx /T (name) /V (hi) /DA (/Helv 0 Tf 0 g) /AA << /K 40 0 R /E 41 0 R >> /Type /Annot "
              "/Subtype /Widget /Rect [10 200 110 220] /P 4 0 R /F 4 >>"},
          {6, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] /Annots [50 0 R] >>"},
          {10, "<< /FT /Btn /Ff 49152 /T (r) /V /2 /Opt [(x) (y) (z)] /Kids [11 0 R 12 0 R 13 0 R] >>"},
          {11, radio_widget(0, 10)},
          {12, radio_widget(1, 40)},
          {13, radio_widget(2, 70, "2")},
          {20, "<< /FT /Btn /T (c) /V /Yes /Kids [21 0 R] >>"},
          {21, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [50 10 70 30] /P 4 0 R /F 4 "
               "/AP << /N << /Yes 60 0 R /Off 61 0 R >> >> /AS /Yes >>"},
          {30, "<< /FT /Btn /Ff 65536 /T (go) /Kids [31 0 R] >>"},
          {31, "<< /Type /Annot /Subtype /Widget /Parent 30 0 R /Rect [100 10 160 30] /P 4 0 R /F 4 "
               "/MK << /CA (Send) >> /A << /S /ResetForm >> >>"},
          {40, "<< /S /JavaScript /JS (1;) >>"},
          {41, "<< /S /JavaScript /JS (2;) >>"},
          {50, "<< /FT /Btn /Ff 65536 /T (rst) /Type /Annot /Subtype /Widget /Rect [0 0 20 20] /P 6 0 R "
               "/A << /S /ResetForm /Fields [5 0 R] >> >>"},
          {60, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 g")},
          {61, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "")}};
}

Document widget_form(std::map<std::uint32_t, std::string> objects = widget_objects()) {
  return testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 62, objects);
}

// These ids name whole objects of generation 0. Nothing checks that the object is of that kind,
// which lets a test pass a field's number as a widget and expect the refusal.
ElementId annot(std::uint32_t number) { return ElementId::of_object(model::IdKind::Annot, {number, 0}); }
ElementId field_id(std::uint32_t number) { return ElementId::of_object(model::IdKind::Field, {number, 0}); }
ElementId page_id(std::uint32_t number) { return ElementId::of_object(model::IdKind::Page, {number, 0}); }

template <class Args>
testing::CheckedRun run_widget_op(Document& document, const Args& args) {
  return testing::run_drawing_checked(document, args);
}

// The new widget goes to page 6 by default, while the fields other than the reset button have
// theirs on page 4, so a record that forgets either page shows up.
AddWidget adding(std::uint32_t field, WireRect rect = {10, 100, 60, 120}, std::uint32_t page = 6) {
  AddWidget args;
  args.field = field_id(field);
  args.widget.page = page_id(page);
  args.widget.rect = rect;
  return args;
}

// The text is cut before the appearance, whose stream gets its number as it is written. Without an
// /AP the search finds nothing and the whole text is returned.
std::string before_appearance(const Document& document, std::uint32_t number) {
  const std::string text = object_text(document, number);
  return text.substr(0, text.find(" /AP"));
}

std::string ref(std::uint32_t number) { return std::to_string(number) + " 0 R"; }
// The id must name a whole object, since the result is read without a check.
std::uint32_t number_of(const ElementId& id) { return id.whole_object()->number; }

TEST(MoveWidgetTest, TheRectangleIsWrittenAsGivenAndDrawnAgain) {
  Document document = widget_form();
  const auto moved = run_widget_op(document, MoveWidget{annot(5), {20, 20, 120, 45.5}});
  ASSERT_TRUE(moved.result) << moved.result.error();
  // The page that shows the widget counts as touched, although its own dictionary doesn't change.
  EXPECT_EQ(moved.result->touched, std::vector<ElementId>{page_id(4)});
  const std::string text = object_text(document, 5);
  EXPECT_NE(text.find("/Rect [20 20 120 45.5]"), std::string::npos) << text;
  // The widget had no appearance before, so an /AP here shows that the move drew one.
  EXPECT_NE(text.find("/AP << /N "), std::string::npos) << text;

  // A rectangle with no width and one with no height. The same document serves both, and the move
  // after them, because a refusal leaves it unwritten.
  for (const auto& [rect, error] : std::vector<std::pair<WireRect, std::string>>{
           {{10, 10, 10, 40}, "invalid-op: a widget's rectangle is out of range"},
           {{10, 10, 40, 10}, "invalid-op: a widget's rectangle is out of range"}}) {
    const auto refused = run_widget_op(document, MoveWidget{annot(11), rect});
    EXPECT_EQ(refused.result.error(), error);
    EXPECT_FALSE(refused.wrote_before_refusal);
  }
  // Object 10 is the radio group itself: a field with kids and no widget of its own.
  EXPECT_EQ(run_widget_op(document, MoveWidget{annot(10), {0, 0, 5, 5}}).result.error(),
            "unknown-annotation: no field of the document has this widget");
}

TEST(AddWidgetTest, AFieldThatIsItsOwnWidgetIsSplitFirst) {
  Document document = widget_form();
  const auto added = run_widget_op(document, adding(5));
  ASSERT_TRUE(added.result) << added.result.error();
  const OpChangeRecord& record = *added.result;
  // The split creates a field object, listed as created, while the new widget is listed among the
  // annotations. Object 5 is in neither list, because it goes on as the first widget.
  ASSERT_EQ(record.created.size(), 1u);
  ASSERT_EQ(record.created_annotations.size(), 1u);
  const std::uint32_t field = number_of(record.created.front());
  const std::uint32_t widget = number_of(record.created_annotations.front());
  // Page 4 shows the old widget, which was rewritten by the split, and page 6 gets the new one.
  EXPECT_EQ(record.touched, (std::vector<ElementId>{page_id(4), page_id(6)}));
  ASSERT_EQ(record.targets.size(), 1u);
  EXPECT_EQ(record.targets.front().names, std::vector<std::string>{"name"});
  // The target keeps the id the caller gave, though the field now lives in a new object.
  EXPECT_EQ(record.targets.front().field, field_id(5));

  // The field's keys move to the new object, and the old widget comes first among the kids. The
  // triggers divide by kind: /K belongs to the field and goes with it, /E belongs to the widget
  // and stays.
  EXPECT_EQ(object_text(document, field), "<< /FT /Tx /T (name) /V (hi) /DA (/Helv 0 Tf 0 g) /AA << /K 40 0 R >> /Kids [" +
                                              ref(5) + " " + ref(widget) + "] >>");
  // The widget keeps number 5, so page 4's /Annots stays right without a change. Its /Parent is
  // new, and the field's type, name, value and /DA are gone from it.
  EXPECT_EQ(object_text(document, 5),
            "<< /Type /Annot /Subtype /Widget /Rect [10 200 110 220] /P 4 0 R /F 4 /AA << /E 41 0 R >> /Parent " +
                ref(field) + " >>");
  EXPECT_EQ(before_appearance(document, widget),
            "<< /Type /Annot /Subtype /Widget /Rect [10 100 60 120] /P 6 0 R /F 4");
  EXPECT_NE(object_text(document, widget).find("/Parent " + ref(field)), std::string::npos);
  const std::string form = object_text(document, 2);
  // The new field takes the old one's place in the list, so the order of the fields stays. The
  // calculation order and the reset button's list must follow as well, or they would name a widget
  // where a field is meant.
  EXPECT_NE(form.find("/Fields [" + ref(field) + " 10 0 R"), std::string::npos) << form;
  EXPECT_NE(form.find("/CO [" + ref(field) + "]"), std::string::npos) << form;
  EXPECT_NE(object_text(document, 50).find("/Fields [" + ref(field) + "]"), std::string::npos);
  // The new widget is appended, which leaves the order of those already on the page alone.
  EXPECT_EQ(object_text(document, 6), "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] /Annots [50 0 R " +
                                          ref(widget) + "] >>");
}

TEST(AddWidgetTest, ButtonsTakeTheirStatesAndExportValues) {
  struct Row {
    std::string name;
    std::uint32_t field;
    std::optional<std::string> export_value;
    std::string state;   // the new widget's /AP /N key
    std::string shown;   // its /AS
    std::string opt;     // the field's /Opt afterwards, or empty to skip
  };
  // With an /Opt the states are positions in it: 0, 1 and 2 are taken, so a fourth button gets 3
  // and its export value goes into /Opt as the fourth entry. Without an export value the state's
  // own name is entered, which keeps /Opt at one value per button. The check box's new widget
  // takes the state Yes of its first one, and shows it because the field's value is Yes.
  const std::vector<Row> rows{
      {"a radio group with a value per button", 10, "w", "3", "Off", "/Opt [(x) (y) (z) (w)]"},
      {"a radio group without an export", 10, std::nullopt, "3", "Off", "/Opt [(x) (y) (z) (3)]"},
      {"a check box that is on", 20, std::nullopt, "Yes", "Yes", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = widget_form();
    AddWidget args = adding(row.field, {40, 40, 60, 60});
    args.widget.export_value = row.export_value;
    const auto added = run_widget_op(document, args);
    ASSERT_TRUE(added.result) << added.result.error();
    // These fields have their widgets as kids already, so there is nothing to split and no new
    // field.
    EXPECT_TRUE(added.result->created.empty());
    const std::string widget = object_text(document, number_of(added.result->created_annotations.front()));
    EXPECT_NE(widget.find("/AP << /N << /" + row.state + " "), std::string::npos) << widget;
    EXPECT_NE(widget.find("/AS /" + row.shown), std::string::npos) << widget;
    EXPECT_NE(widget.find("/Parent " + ref(row.field)), std::string::npos) << widget;
    if (!row.opt.empty()) { EXPECT_NE(object_text(document, row.field).find(row.opt), std::string::npos); }
  }

  // Named states without /Opt: a plain export names the state itself.
  auto objects = widget_objects();
  // Without /Opt a state's name is itself the export value.
  objects[10] = "<< /FT /Btn /Ff 49152 /T (r) /Kids [11 0 R 12 0 R 13 0 R] >>";
  Document named = widget_form(objects);
  AddWidget plain = adding(10);
  plain.widget.export_value = "choice-2";
  const auto taken = run_widget_op(named, plain);
  ASSERT_TRUE(taken.result) << taken.result.error();
  EXPECT_NE(object_text(named, number_of(taken.result->created_annotations.front())).find("/N << /choice-2 "),
            std::string::npos);
  // The state says it all, so the operation must not start an /Opt that the group didn't have.
  EXPECT_EQ(object_text(named, 10).find("/Opt"), std::string::npos);

  // A push button copies its first widget's caption and action, and gets its look.
  Document buttons = widget_form();
  const auto pressed = run_widget_op(buttons, adding(30));
  ASSERT_TRUE(pressed.result) << pressed.result.error();
  const std::string button = object_text(buttons, number_of(pressed.result->created_annotations.front()));
  // The first widget has a caption but no colours or border, so those in the new one were added
  // when it was built; the caption is what was copied.
  EXPECT_NE(button.find("/MK << /BC [0] /BG [0.75] /CA (Send) >> /BS << /Type /Border /W 1 /S /S >>"),
            std::string::npos)
      << button;
  // The action comes along too, so both buttons do the same when pressed.
  EXPECT_NE(button.find("/Parent 30 0 R /A << /S /ResetForm >> >>"), std::string::npos) << button;
}

TEST(AddWidgetTest, RefusalsComeBeforeAnyWrite) {
  // The groups differ in one point each: no /Opt, so that states are export values; an /Opt with
  // two values for three buttons; and states 0, 1 and 3.
  auto named = widget_objects();
  named[10] = "<< /FT /Btn /Ff 49152 /T (r) /Kids [11 0 R 12 0 R 13 0 R] >>";
  auto short_opt = widget_objects();
  short_opt[10] = "<< /FT /Btn /Ff 49152 /T (r) /Opt [(x) (y)] /Kids [11 0 R 12 0 R 13 0 R] >>";
  auto three = widget_objects();
  three[10] = "<< /FT /Btn /Ff 49152 /T (r) /Kids [11 0 R 12 0 R 13 0 R] >>";
  // A group of three gives its next button the state 3 when no export value is named, and here a
  // button has that state already.
  three[13] = radio_widget(3, 70);
  auto signature = widget_objects();
  // Object 30 becomes a signature field but keeps its one widget, so the refusal is due to the
  // type of the field.
  signature[30] = "<< /FT /Sig /T (go) /Kids [31 0 R] >>";
  struct Row {
    std::string name;
    std::map<std::uint32_t, std::string> objects;
    AddWidget args;
    std::string error;
  };
  // The arguments come in by value, so each row edits a copy of its own.
  const auto with = [](AddWidget args, auto edit) {
    edit(args);
    return args;
  };
  // One message covers the rectangle, the border and the turn, so the row's name is what tells
  // which of them was wrong.
  const std::string range = "invalid-op: a widget's rectangle, border or turn is out of range";
  const std::vector<Row> rows{
      {"a zero-width rectangle", widget_objects(), adding(5, {10, 10, 10, 30}), range},
      {"a turn of 45", widget_objects(), with(adding(5), [](auto& a) { a.widget.rotation = 45; }), range},
      {"a turn of 360", widget_objects(), with(adding(5), [](auto& a) { a.widget.rotation = 360; }), range},
      {"a cloudy border", widget_objects(),
       with(adding(5), [](auto& a) { a.widget.border = Border{1, build::border::Cloudy{1}}; }), range},
      {"a negative border", widget_objects(),
       with(adding(5), [](auto& a) { a.widget.border = Border{-1, build::border::Solid{}}; }), range},
      {"an export on a check box", widget_objects(), with(adding(20), [](auto& a) { a.widget.export_value = "x"; }),
       "invalid-op: a check box's widgets share one export value: leave it out"},
      {"an export on a text field", widget_objects(), with(adding(5), [](auto& a) { a.widget.export_value = "x"; }),
       "invalid-op: only buttons have export values"},
      {"an /Opt short of a value per button", short_opt, adding(10),
       "invalid-op: the group's /Opt doesn't list a value per button"},
      {"a phrase where states are exports", named, with(adding(10), [](auto& a) { a.widget.export_value = "a b"; }),
       "invalid-op: this group names its states for the export values: give a plain one"},
      {"Off where states are exports", named, with(adding(10), [](auto& a) { a.widget.export_value = "Off"; }),
       "invalid-op: this group names its states for the export values: give a plain one"},
      {"a state in use", three, adding(10), "invalid-op: a radio group's buttons need export values that differ"},
      {"a signature", signature, adding(30), "field-is-signature: a signature field has one widget"},
      {"no such field", widget_objects(), adding(40), "unknown-field: no field of the document has this id"},
      {"no such page", widget_objects(), adding(5, {10, 100, 60, 120}, 7), "unknown-page: no page of the document is"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = widget_form(row.objects);
    const auto refused = run_widget_op(document, row.args);
    ASSERT_FALSE(refused.result);
    // The comparison covers the length of the expected text and ignores what follows, because the
    // message for an unknown page goes on after the part given in its row.
    EXPECT_EQ(refused.result.error().substr(0, row.error.size()), row.error);
    // A correct error isn't enough: a refusal that came after a first write would leave the
    // document half changed.
    EXPECT_FALSE(refused.wrote_before_refusal);
  }
}

TEST(RemoveWidgetTest, ButtonGroupsKeepTheirStatesInStep) {
  // The second of three goes: the third's state 2 becomes 1 wherever it is named.
  Document document = widget_form();
  const auto removed = run_widget_op(document, RemoveWidget{annot(12)});
  ASSERT_TRUE(removed.result) << removed.result.error();
  EXPECT_TRUE(removed.result->removes_data);
  EXPECT_EQ(removed.result->touched, std::vector<ElementId>{page_id(4)});
  // The value moves with the renumbering: the chosen button had state 2, now has state 1, and /V
  // says so. /Opt loses its second entry, so position 1 is (z), the same export value the chosen
  // button had before.
  EXPECT_EQ(object_text(document, 10), "<< /FT /Btn /Ff 49152 /T (r) /V /1 /Opt [(x) (z)] /Kids [11 0 R 13 0 R] >>");
  // The renamed state comes after /Off in both looks, and /AS follows it. If one of the three kept
  // the name 2, the button would show a state it doesn't have.
  EXPECT_EQ(object_text(document, 13),
            "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [10 70 30 90] /P 4 0 R /F 4 /AP << /N << /Off "
            "61 0 R /1 60 0 R >> /D << /Off 61 0 R /1 60 0 R >> >> /AS /1 >>");
  // The widget's object is gone as well as the references to it in /Kids and in the page's
  // /Annots.
  EXPECT_EQ(object_text(document, 12), "none");
  EXPECT_EQ(object_text(document, 4).find("12 0 R"), std::string::npos);

  // The chosen button goes and no other shares its state: the group is off.
  auto objects = widget_objects();
  // Widget 12 holds the state that both the value and the default value name, and there is no /Opt
  // to keep in step.
  objects[10] = "<< /FT /Btn /Ff 49152 /T (r) /V /1 /DV /1 /Kids [11 0 R 12 0 R 13 0 R] >>";
  Document chosen = widget_form(objects);
  ASSERT_TRUE(run_widget_op(chosen, RemoveWidget{annot(12)}).result);
  // The default value is put to Off together with the value, or a reset would choose a state that
  // no button has.
  EXPECT_EQ(object_text(chosen, 10), "<< /FT /Btn /Ff 49152 /T (r) /V /Off /DV /Off /Kids [11 0 R 13 0 R] >>");
  // A state another button shares keeps the value.
  objects[13] = radio_widget(1, 70);
  Document shared = widget_form(objects);
  ASSERT_TRUE(run_widget_op(shared, RemoveWidget{annot(12)}).result);
  EXPECT_EQ(object_text(shared, 10), "<< /FT /Btn /Ff 49152 /T (r) /V /1 /DV /1 /Kids [11 0 R 13 0 R] >>");

  // The only widget is refused both as a kid of its field, object 21, and as a field that is its
  // own widget, object 5. Object 10 is a field with kids and so isn't found as a widget.
  for (const auto& [widget, error] : std::vector<std::pair<ElementId, std::string>>{
           {annot(21), "invalid-op: the field's only widget: delete the field instead"},
           {annot(5), "invalid-op: the field's only widget: delete the field instead"},
           {annot(10), "unknown-annotation: no field of the document has this widget"}}) {
    Document refusing = widget_form();
    const auto refused = run_widget_op(refusing, RemoveWidget{widget});
    EXPECT_EQ(refused.result.error(), error);
    EXPECT_FALSE(refused.wrote_before_refusal);
  }
}

TEST(WidgetWorkersTest, ReferencesAndOptionsChangeWhereTheirArraysLive) {
  syntax::Array items{syntax::Object(syntax::ObjectId{3, 0}), syntax::Object(syntax::ObjectId{5, 0}),
                      syntax::Object(syntax::ObjectId{3, 0}), syntax::Object(syntax::ObjectId{3, 1})};
  // A reference matches by number and generation together: both copies of 3 0 change, while 3 1 is
  // another object and stays.
  swap_references_in_array({3, 0}, {9, 0}, items);
  EXPECT_EQ(items, (syntax::Array{syntax::Object(syntax::ObjectId{9, 0}), syntax::Object(syntax::ObjectId{5, 0}),
                                  syntax::Object(syntax::ObjectId{9, 0}), syntax::Object(syntax::ObjectId{3, 1})}));

  // An /Opt and a /Kids held in objects of their own change there.
  auto objects = widget_objects();
  objects[10] = "<< /FT /Btn /Ff 49152 /T (r) /Opt 70 0 R /Kids [11 0 R 12 0 R 13 0 R] >>";
  // The array is an object of its own, to which the field refers.
  objects[70] = "[(x) (y) (z)]";
  Document held = widget_form(objects);
  ASSERT_TRUE(run_widget_op(held, RemoveWidget{annot(11)}).result);
  // The first button goes, and the first entry with it, in the object that holds the array. The
  // field's reference to object 70 stays as it was.
  EXPECT_EQ(object_text(held, 70), "[(y) (z)]");
  EXPECT_EQ(object_text(held, 10), "<< /FT /Btn /Ff 49152 /T (r) /Opt 70 0 R /Kids [12 0 R 13 0 R] >>");
  // This button wasn't the chosen one, and renaming its state must not switch it on.
  EXPECT_NE(object_text(held, 12).find("/AS /Off"), std::string::npos);
  // The second button had state 1 and is now the first of the group, so its state is 0, the place
  // of (y) in the shortened array.
  EXPECT_NE(object_text(held, 12).find("/N << /Off 61 0 R /0 60 0 R >>"), std::string::npos) << object_text(held, 12);
}

}  // namespace widget_ops_test
}  // namespace osmirapdf::ops
