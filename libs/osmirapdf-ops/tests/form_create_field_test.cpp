// New fields of every kind made through their operation: the dictionaries written in
// the order readers see them, the field tree and pages that take them, the values
// they start with, and every refusal made before anything is written.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/forms/create_field.hpp"
#include "osmirapdf/ops/forms/new_field.hpp"
#include "osmirapdf/ops/forms/widget_dict.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using testing::object_text;

// Two pages; a group "grp" that sets /Ff, /Q and /V above a text field with its own
// widget; a group "lim" that sets /MaxLen.
std::map<std::uint32_t, std::string> creation_objects() {
  // Object 5 is a group that holds inheritable entries but no widget, while object 7 is field and
  // widget in one, so a name may go below the first and not below the second. Its /Ff 4097 is 4096
  // + 1, multi-line and read-only. Page 4 already has an /Annots array and page 6 has none, which
  // gives the tests both the append and the create case. Expected strings further down repeat
  // these numbers and key orders, so a change here has to be carried into them.
  return {{1, "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>"},
          {2, "<< /Fields [5 0 R 8 0 R] /DA (/Helv 0 Tf 0 g) >>"},
          {3, "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>"},
          {4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] /Annots [7 0 R] >>"},
          {5, "<< /T (grp) /Ff 4097 /Q 1 /V (x) /Kids [7 0 R] >>"},
          {6, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] >>"},
          {7, "<< /FT /Tx /T (old) /Parent 5 0 R /Type /Annot /Subtype /Widget /Rect [0 0 50 20] /P 4 0 R >>"},
          {8, "<< /T (lim) /MaxLen 5 /Kids [] >>"}};
}

// Takes the objects as a parameter so that a test can start from creation_objects(), replace one
// entry and keep the rest, as the /SigFlags cases do with object 2.
Document creation_form(std::map<std::uint32_t, std::string> objects = creation_objects()) {
  return testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 9, objects);
}

// Generation 0 is assumed, and nothing checks that the object is a page. One refusal row relies on
// that and passes 5, the group's number, as a page.
ElementId page_id(std::uint32_t number) { return ElementId::of_object(model::IdKind::Page, {number, 0}); }

// The default rectangle is 100 wide and 20 high, and appears in expected dictionaries as /Rect [10
// 10 110 30]. Everything not set here keeps the default of WidgetSpec, so a test that edits one
// member tests that member alone.
WidgetSpec widget_on(std::uint32_t page, WireRect rect = {10, 10, 110, 30}) {
  WidgetSpec widget;
  widget.page = page_id(page);
  widget.rect = rect;
  return widget;
}

// The result holds either the change record or an error text, and comes with wrote_before_refusal,
// which the refusal test reads. Passing false for with_builder runs the operation with no
// appearance builder, which is how the tests separate fields that need drawing from those that
// don't.
testing::CheckedRun create(Document& document, const CreateField& args, bool with_builder = true) {
  return testing::run_drawing_checked(document, args, with_builder);
}

// Sets the three members that each test needs; value, default value, tooltip, flags and text style
// stay at their defaults until a test assigns them.
CreateField field_of(std::string name, FieldSpec kind, std::vector<WidgetSpec> widgets) {
  CreateField args;
  args.name = std::move(name);
  args.kind = std::move(kind);
  args.widgets = std::move(widgets);
  return args;
}

// The object's text up to its appearance, whose stream numbers the store picks.
std::string before_appearance(const Document& document, syntax::ObjectId id) {
  // Without an /AP entry find returns npos, and substr(0, npos) then gives the whole text, closing
  // brackets included.
  const std::string text = object_text(document, id.number);
  return text.substr(0, text.find(" /AP"));
}

// Returns what follows the /AP value up to the end of the object, so the object's own closing >>
// is part of the result. An object without an appearance comes back whole.
std::string after_appearance(const Document& document, syntax::ObjectId id) {
  const std::string text = object_text(document, id.number);
  const auto ap = text.find(" /AP << /N ");
  if (ap == std::string::npos) return text;
  // Skip the /AP value: a reference, or a dictionary of two references.
  auto end = text.find(" R", ap);
  // The searched text " /AP << /N " is 11 characters long, so ap + 11 is where the /N value
  // starts. If that is a dictionary, end is put on the second > of its closing pair: in "<< /Yes 9
  // 0 R /Off 10 0 R >> >>" the next search for >> then misses the inner pair and finds the one
  // that closes /AP. Without the + 1 it would find the inner pair again and leave the outer one in
  // the result.
  if (text.compare(ap + 11, 2, "<<") == 0) end = text.find(">>", ap + 11) + 1;
  end = text.find(">>", end) + 2;
  return text.substr(end);
}

// Dereferences an optional unchecked, so the id must name a whole object; the ids taken from a
// change record here do.
syntax::ObjectId object_of(const ElementId& id) { return *id.whole_object(); }

// The limits sit on both sides of each rule: 64 characters pass and 65 fail, and "off" passes
// where "Off" fails, because that exact spelling is the name of the unselected state. The bytes c3
// a9 are one accented letter in UTF-8, refused as not ASCII.
TEST(WidgetChecksTest, StateNamesAndRectangles) {
  for (const auto& [text, usable] : std::vector<std::pair<std::string, bool>>{
           {"Yes", true}, {"on-1", true}, {"a_b", true}, {"off", true}, {std::string(64, 'a'), true},
           {"Off", false}, {"", false}, {"a b", false}, {"a.b", false}, {"\xc3\xa9", false},
           {std::string(65, 'a'), false}}) {
    EXPECT_EQ(is_state_name(text), usable) << text;
  }
  // NaN needs a row of its own because every ordered comparison with it is false: a check written
  // as "refuse if x1 <= x0" would let it through.
  const double nan = std::nan("");
  // In order: a valid square, no width, no height, x0 greater than x1, a NaN corner and an
  // infinite one. Rectangles must have x0 < x1 and y0 < y1; the corners are not swapped into
  // order.
  for (const auto& [rect, usable] : std::vector<std::pair<WireRect, bool>>{{{0, 0, 1, 1}, true},
                                                                            {{0, 0, 0, 1}, false},
                                                                            {{0, 1, 1, 1}, false},
                                                                            {{20, 10, 10, 30}, false},
                                                                            {{0, 0, nan, 1}, false},
                                                                            {{0, 0, INFINITY, 1}, false}}) {
    EXPECT_EQ(rect_is_valid(rect), usable) << rect.x0 << " " << rect.x1;
  }
}

TEST(WidgetChecksTest, WidgetSpecsInRange) {
  // allow_point is handed to widget_spec_in_range as its second argument, and usable is the answer
  // expected from it.
  struct Row {
    std::string name;
    WidgetSpec spec;
    bool allow_point;
    bool usable;
  };
  // Starts from a widget that is in range and applies one edit, so a refused row can be blamed on
  // that edit.
  const auto spec = [](auto edit) {
    WidgetSpec w = widget_on(4);
    edit(w);
    return w;
  };
  // allow_point admits a rectangle shrunk to a point but not one with reversed corners, as the
  // third row shows with the flag on. Turns are taken as written and not reduced: 270 passes while
  // 360 is refused, although it is a multiple of 90 and would equal 0. A width of -0.0 passes
  // because it compares equal to zero, and a dashed border may leave its pattern empty.
  const std::vector<Row> rows{
      {"a point for a widget", spec([](auto& w) { w.rect = {10, 10, 10, 10}; }), false, false},
      {"a point for a signature", spec([](auto& w) { w.rect = {10, 10, 10, 10}; }), true, true},
      {"corners the wrong way", spec([](auto& w) { w.rect = {20, 10, 10, 30}; }), true, false},
      {"a turn of 45", spec([](auto& w) { w.rotation = 45; }), false, false},
      {"a turn of 360", spec([](auto& w) { w.rotation = 360; }), false, false},
      {"a turn of 270", spec([](auto& w) { w.rotation = 270; }), false, true},
      {"a width of -0", spec([](auto& w) { w.border = Border{-0.0, build::border::Solid{}}; }), false, true},
      {"a negative width", spec([](auto& w) { w.border = Border{-1, build::border::Solid{}}; }), false, false},
      {"a cloudy border", spec([](auto& w) { w.border = Border{1, build::border::Cloudy{1}}; }), false, false},
      {"an empty dash", spec([](auto& w) { w.border = Border{1, build::border::Dashed{}}; }), false, true},
  };
  for (const Row& row : rows) EXPECT_EQ(widget_spec_in_range(row.spec, row.allow_point), row.usable) << row.name;
}

// Whole dictionaries are compared as bytes, so key order counts as much as the values. The page is
// passed as an object id and written as /P; the page named inside the WidgetSpec is not what these
// calls depend on.
TEST(WidgetDictTest, EachKindGetsItsLook) {
  const auto text_of = [](const syntax::Dictionary& dict) { return syntax::object_to_bytes(syntax::Object(dict)); };
  const syntax::ObjectId page{4, 0};
  WidgetSpec plain = widget_on(4);
  // A text widget with no border or background given gets neither /MK nor /BS. /F 4 is the print
  // flag.
  EXPECT_EQ(text_of(build_widget_dict(model::FieldKind::Text, plain, std::nullopt, std::nullopt, page, std::nullopt)),
            "<< /Type /Annot /Subtype /Widget /Rect [10 10 110 30] /P 4 0 R /F 4 >>");
  // A push button brings a look of its own where the spec gives none: a black border one unit wide
  // and a light grey background.
  EXPECT_EQ(text_of(build_widget_dict(model::FieldKind::PushButton, plain, std::nullopt, std::nullopt, page, std::nullopt)),
            "<< /Type /Annot /Subtype /Widget /Rect [10 10 110 30] /P 4 0 R /F 4 /MK << /BC [0] /BG [0.75] >> "
            "/BS << /Type /Border /W 1 /S /S >> >>");
  // /F 132 is 128 + 4, locked and printed. The signature gets a border colour but no /BS.
  EXPECT_EQ(text_of(build_widget_dict(model::FieldKind::Signature, plain, std::nullopt, std::nullopt, page, std::nullopt)),
            "<< /Type /Annot /Subtype /Widget /Rect [10 10 110 30] /P 4 0 R /F 132 /MK << /BC [0] >> >>");
  // With print off the flags are written as /F 0 and not left out. The turn goes into /MK as /R,
  // before the /CA mark; "4" is the tick in ZapfDingbats. No state is passed to the call, so /AS
  // falls back to /Off.
  WidgetSpec unprinted = plain;
  unprinted.print = false;
  unprinted.rotation = 90;
  EXPECT_EQ(text_of(build_widget_dict(model::FieldKind::CheckBox, unprinted, std::nullopt, std::nullopt, page, std::nullopt)),
            "<< /Type /Annot /Subtype /Widget /Rect [10 10 110 30] /P 4 0 R /F 0 /MK << /R 90 /CA (4) >> /AS /Off >>");
  WidgetSpec dashed = plain;
  dashed.border = Border{1.5, build::border::Dashed{{3, 1}}};
  dashed.background = content::colour::Rgb{1, 0, 0};
  // The state "a" passed here becomes /AS /a. The border supplies width, style and dash pattern to
  // /BS, but no /BC colour appears in /MK, and the mark "l" is the ZapfDingbats disc.
  EXPECT_EQ(text_of(build_widget_dict(model::FieldKind::RadioButton, dashed, std::nullopt, std::string("a"), page,
                                      std::nullopt)),
            "<< /Type /Annot /Subtype /Widget /Rect [10 10 110 30] /P 4 0 R /F 4 /MK << /BG [1 0 0] /CA (l) >> "
            "/BS << /Type /Border /W 1.5 /S /D /D [3 1] >> /AS /a >>");
  // PDF numbers have no exponent form, so 1e16 must be written out digit by digit. The trailing
  // space in "/W 2 " and "/W 0 " rules out a longer number such as 2.0 that would otherwise match,
  // and the last row shows that a zero width is written and not dropped.
  for (const auto& [width, written] : std::vector<std::pair<double, std::string>>{
           {2, "/W 2 "}, {1e16, "/W 10000000000000000"}, {0, "/W 0 "}}) {
    WidgetSpec wide = plain;
    wide.border = Border{width, build::border::Solid{}};
    const std::string dict =
        text_of(build_widget_dict(model::FieldKind::Text, wide, std::nullopt, std::nullopt, page, std::nullopt));
    EXPECT_NE(dict.find(written), std::string::npos) << dict;
  }
}

TEST(CreateFieldTest, ATextFieldUnderGroupsIsOneDictionaryThatInheritsNothing) {
  Document document = creation_form();
  // Of the three parts of the name, grp exists as object 5, sub has to be made as a group, and
  // name becomes the field itself.
  CreateField args = field_of("grp.sub.name", field_spec::Text{}, {widget_on(6)});
  args.tooltip = "Your name";
  const auto made = create(document, args);
  ASSERT_TRUE(made.result) << made.result.error();
  const OpChangeRecord& record = *made.result;
  // The group grp also changes, as it gains a kid, yet the record lists just the page as touched.
  // Likewise created holds the field alone and not the new group sub.
  EXPECT_EQ(record.touched, std::vector<ElementId>{page_id(6)});
  ASSERT_EQ(record.created.size(), 1u);
  const syntax::ObjectId field = object_of(record.created.front());
  // With one widget, field and widget are the same object, so the created annotation is the
  // field's own id.
  ASSERT_EQ(record.created_annotations, widget_element_ids(std::vector{field}));

  // The new group sits under grp and holds the field.
  const std::string group = object_text(document, 5);
  // The space after "7 0 R" is what makes this a test: it shows that another reference follows the
  // old kid, where an unchanged array would read "7 0 R]".
  EXPECT_NE(group.find("/Kids [7 0 R "), std::string::npos) << group;
  const std::string text = object_text(document, field.number);
  const auto parent_at = text.find("/Parent ");
  ASSERT_NE(parent_at, std::string::npos);
  // 8 is the length of "/Parent ". stoul stops at the first character that is no digit, so of "12
  // 0 R" it reads 12.
  const std::uint32_t sub = static_cast<std::uint32_t>(std::stoul(text.substr(parent_at + 8)));
  EXPECT_EQ(object_text(document, sub),
            "<< /T (sub) /Kids [" + std::to_string(field.number) + " 0 R] /Parent 5 0 R >>");
  // Flags 0, quadding 0 and an empty value, so that grp's read-only, centred "x"
  // does not become the new field's.
  EXPECT_EQ(before_appearance(document, field),
            "<< /FT /Tx /T (name) /Parent " + std::to_string(sub) +
                " 0 R /Ff 0 /TU (Your name) /DA (/Helv 0 Tf 0 g) /Q 0 /V () /Type /Annot /Subtype /Widget "
                "/Rect [10 10 110 30] /P 6 0 R /F 4");
  // Page 6 had no /Annots, so the array is made new with the one widget.
  EXPECT_EQ(object_text(document, 6),
            "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] /Annots [" + std::to_string(field.number) +
                " 0 R] >>");

  // At the top level a plain field writes neither /Ff nor /Q.
  const auto top = create(document, field_of("top", field_spec::Text{}, {widget_on(4)}));
  ASSERT_TRUE(top.result) << top.result.error();
  EXPECT_EQ(before_appearance(document, object_of(top.result->created.front())),
            "<< /FT /Tx /T (top) /DA (/Helv 0 Tf 0 g) /Type /Annot /Subtype /Widget /Rect [10 10 110 30] "
            "/P 4 0 R /F 4");
}

TEST(CreateFieldTest, CheckBoxesAndRadioGroupsNameTheirStates) {
  // exports and states run parallel, one entry for each widget, and the loops below index both
  // with the same number; a row whose lists differ in length would read past the end of one. An
  // empty value means that nothing is selected.
  struct Row {
    std::string name;
    FieldSpec kind;
    std::vector<std::optional<std::string>> exports;
    std::optional<std::string> value;
    std::vector<std::string> states;
    std::string opt;  // the field's /Opt as written, or empty
  };
  const std::vector<Row> rows{
      {"a check box exporting a name", field_spec::CheckBox{}, {"Agree", std::nullopt}, "Agree", {"Agree", "Agree"}, ""},
      {"a check box without export", field_spec::CheckBox{}, {std::nullopt}, "Yes", {"Yes"}, ""},
      {"a check box exporting a phrase", field_spec::CheckBox{}, {"I agree", std::nullopt}, "I agree", {"0", "0"},
       "/Opt [(I agree) (I agree)]"},
      {"a check box exporting Off", field_spec::CheckBox{}, {"Off"}, std::nullopt, {"0"}, "/Opt [(Off)]"},
      {"radio buttons with and without exports", field_spec::RadioGroup{}, {"a", std::nullopt, "c"}, "c",
       {"a", "1", "c"}, ""},
      {"radio buttons exporting phrases", field_spec::RadioGroup{}, {"a b", "c"}, "c", {"0", "1"},
       "/Opt [(a b) (c)]"},
      {"radio buttons exporting one phrase twice", field_spec::RadioGroup{}, {"a b", "a b"}, std::nullopt, {"0", "1"},
       "/Opt [(a b) (a b)]"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = creation_form();
    std::vector<WidgetSpec> widgets;
    for (std::size_t i = 0; i < row.exports.size(); ++i) {
      // Even positions go to page 4 and odd ones to page 6, and each rectangle sits 30 above the
      // last so that none overlap: position 1 gets [10 40 30 60].
      widgets.push_back(widget_on(i % 2 == 0 ? 4 : 6, WireRect{10, 10.0 + 30 * i, 30, 30.0 + 30 * i}));
      widgets.back().export_value = row.exports[i];
    }
    CreateField args = field_of("box", row.kind, widgets);
    if (row.value) args.value = model::ButtonValue{row.value};
    const auto made = create(document, args);
    ASSERT_TRUE(made.result) << made.result.error();
    const syntax::ObjectId field = object_of(made.result->created.front());
    const std::string text = object_text(document, field.number);
    EXPECT_EQ(text.find("/Opt") != std::string::npos, !row.opt.empty()) << text;
    if (!row.opt.empty()) { EXPECT_NE(text.find(row.opt), std::string::npos) << text; }
    std::optional<std::string> chosen;
    // Finds the state expected in /V: the value may match a widget's state or its export, and the
    // first match wins. For the exports "a b" and "c" the value "c" matches at position 1 and
    // gives "1", so /V /1 is expected. A widget without an export can match through its state
    // alone.
    for (std::size_t j = 0; row.value && !chosen && j < row.states.size(); ++j) {
      if (row.states[j] == *row.value || row.exports[j] == *row.value) chosen = row.states[j];
    }
    if (chosen) { EXPECT_NE(text.find("/V /" + *chosen), std::string::npos) << text; }
    const auto& annotations = made.result->created_annotations;
    ASSERT_EQ(annotations.size(), row.exports.size());
    // A check box with a single widget is merged with it into one object; a radio group keeps its
    // buttons as separate kids whatever their number.
    const bool shared = row.exports.size() == 1 && std::holds_alternative<field_spec::CheckBox>(row.kind);
    EXPECT_EQ(shared, annotations.front().whole_object() == field);
    for (std::size_t i = 0; i < annotations.size(); ++i) {
      const std::string widget = object_text(document, object_of(annotations[i]).number);
      // The on state comes first in /N and /Off after it. The space after the name stops state "1"
      // from matching a longer one such as "10".
      EXPECT_NE(widget.find("/AP << /N << /" + row.states[i] + " "), std::string::npos) << widget;
      EXPECT_NE(widget.find(" /Off "), std::string::npos) << widget;
      // On where the value chose this widget's state.
      const bool on = chosen == row.states[i];
      // When nothing is chosen, the empty optional equals no state and each widget must show /Off.
      // For a check box with two widgets the shared state turns both on together.
      EXPECT_NE(widget.find(on ? "/AS /" + row.states[i] : "/AS /Off"), std::string::npos) << widget;
      // Separate widgets point back to the field; a merged one is the field, and would have no
      // parent at the top level.
      if (!shared) { EXPECT_NE(widget.find("/Parent " + std::to_string(field.number) + " 0 R"), std::string::npos); }
    }
    if (std::holds_alternative<field_spec::RadioGroup>(row.kind)) {
      // 49152 is 32768 + 16384, the radio bit and NoToggleToOff, so by default a click can't clear
      // a group once a button is chosen.
      EXPECT_NE(text.find("/Ff 49152"), std::string::npos) << text;
      EXPECT_NE(text.find("/DA (/ZaDb 0 Tf 0 g)"), std::string::npos) << text;
    }
  }

  // A radio group of one button is still a field with kids; equal states are refused.
  Document one = creation_form();
  const auto single = create(one, field_of("r", field_spec::RadioGroup{}, {widget_on(4)}));
  ASSERT_TRUE(single.result) << single.result.error();
  EXPECT_NE(single.result->created_annotations.front().whole_object(), object_of(single.result->created.front()));
  std::vector<WidgetSpec> clash{widget_on(4), widget_on(4, {40, 10, 60, 30})};
  // The second button has no export and takes its position, 1, as its state, which collides with
  // the "1" given to the first.
  clash[0].export_value = "1";
  EXPECT_EQ(create(one, field_of("clash", field_spec::RadioGroup{}, clash)).result.error(),
            "invalid-op: a radio group's buttons need export values that differ");
  clash[0].export_value = "x";
  CreateField by_export = field_of("exported", field_spec::RadioGroup{}, {widget_on(4), widget_on(4, {40, 10, 60, 30})});
  by_export.widgets[0].export_value = "a b";
  by_export.widgets[1].export_value = "c d";
  // The value is given as the exported phrase, but /V must hold a state name: "c d" belongs to the
  // second button, so /1 is stored.
  by_export.value = model::ButtonValue{"c d"};
  const auto exported = create(one, by_export);
  ASSERT_TRUE(exported.result) << exported.result.error();
  EXPECT_NE(object_text(one, object_of(exported.result->created.front()).number).find("/V /1"), std::string::npos);
}

TEST(CreateFieldTest, ChoicesButtonsAndSignatures) {
  Document document = creation_form();
  // "b" has no label of its own and is written as a plain string in /Opt, where the others are
  // pairs of export and label.
  const std::vector<FieldOption> options{{"a", "Apple"}, {"b", std::nullopt}, {"c", "Cherry"}};
  CreateField list = field_of("list", field_spec::ListBox{options, true}, {widget_on(4, {10, 100, 110, 160})});
  // The choices are given out of option order on purpose. /V keeps the order c, a, while /I lists
  // their positions in ascending order, 0 and 2. The true in the ListBox makes it multi-select,
  // which is the 2097152 in /Ff and lets /V and /DV be arrays.
  list.value = model::ChoiceValue{{"c", "a"}};
  list.default_value = model::ChoiceValue{{"b"}};
  const auto listed = create(document, list);
  ASSERT_TRUE(listed.result) << listed.result.error();
  EXPECT_EQ(before_appearance(document, object_of(listed.result->created.front())),
            "<< /FT /Ch /T (list) /Ff 2097152 /DA (/Helv 0 Tf 0 g) /Opt [[(a) (Apple)] (b) [(c) (Cherry)]] "
            "/V [(c) (a)] /DV [(b)] /I [0 2] /Type /Annot /Subtype /Widget /Rect [10 100 110 160] /P 4 0 R /F 4");

  CreateField combo = field_of("combo", field_spec::ComboBox{options, false}, {widget_on(4, {120, 100, 220, 120})});
  // A combo holds one choice, so /V is a plain string and no /I is written. /Ff 131072 is the
  // combo bit alone, since the list is not editable.
  combo.value = model::ChoiceValue{{"b"}};
  combo.appearance = FieldTextStyle{FieldFontFamily::Times, 12, content::colour::Rgb{0, 0, 1}, TextAlign::Right};
  const auto combined = create(document, combo);
  ASSERT_TRUE(combined.result) << combined.result.error();
  EXPECT_EQ(before_appearance(document, object_of(combined.result->created.front())),
            "<< /FT /Ch /T (combo) /Ff 131072 /DA (/TiRo 12 Tf 0 0 1 rg) /Q 2 /Opt [[(a) (Apple)] (b) [(c) (Cherry)]] "
            "/V (b) /Type /Annot /Subtype /Widget /Rect [120 100 220 120] /P 4 0 R /F 4");
  // The /DA names a font the form did not mention before, so the form dictionary has to gain it,
  // or the name would lead nowhere.
  EXPECT_NE(object_text(document, 2).find("/TiRo"), std::string::npos);

  // Making the button lists the reset's field by name, and "list" was created earlier in this
  // test.
  CreateField button = field_of("go", field_spec::PushButton{"Reset", button_action::ResetForm{{"list"}, true}},
                                {widget_on(6)});
  const auto pressed = create(document, button);
  ASSERT_TRUE(pressed.result) << pressed.result.error();
  const syntax::ObjectId go = object_of(pressed.result->created.front());
  EXPECT_EQ(before_appearance(document, go),
            "<< /FT /Btn /T (go) /Ff 65536 /DA (/Helv 0 Tf 0 g) /Type /Annot /Subtype /Widget /Rect [10 10 110 30] "
            "/P 6 0 R /F 4 /MK << /BC [0] /BG [0.75] /CA (Reset) >> /BS << /Type /Border /W 1 /S /S >>");
  // The action is the one entry behind the appearance; the last >> closes the field itself.
  EXPECT_EQ(after_appearance(document, go), " /A << /S /ResetForm /Fields [(list)] >> >>");

  // An invisible signature needs no builder, gets no appearance and marks the form.
  CreateField signature = field_of("sig", field_spec::Signature{}, {widget_on(4, {0, 0, 0, 0})});
  const auto signed_up = create(document, signature, false);
  ASSERT_TRUE(signed_up.result) << signed_up.result.error();
  EXPECT_EQ(object_text(document, object_of(signed_up.result->created.front()).number),
            "<< /FT /Sig /T (sig) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 4 0 R /F 132 /MK << /BC [0] >> >>");
  EXPECT_NE(object_text(document, 2).find("/SigFlags 1"), std::string::npos) << object_text(document, 2);
  // The signature bit is added to what is there: 2 becomes 2 | 1 = 3, which keeps the append-only
  // bit, and 3 stays 3. A value that is no number counts as 0 and is replaced by 1.
  for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{
           {"/SigFlags 2", "/SigFlags 3"}, {"/SigFlags 3", "/SigFlags 3"}, {"/SigFlags /No", "/SigFlags 1"}}) {
    auto objects = creation_objects();
    objects[2] = "<< /Fields [5 0 R 8 0 R] " + before + " >>";
    Document flagged = creation_form(objects);
    ASSERT_TRUE(create(flagged, signature, false).result);
    EXPECT_NE(object_text(flagged, 2).find(after), std::string::npos) << object_text(flagged, 2);
  }

  // A visible text field cannot be drawn without the builder.
  EXPECT_EQ(create(document, field_of("t", field_spec::Text{}, {widget_on(4)}), false).result.error(),
            "appearance-unavailable: no appearance builder");
}

TEST(CreateFieldTest, RefusalsComeBeforeAnyWrite) {
  struct Row {
    std::string name;
    CreateField args;
    std::string error;
  };
  std::vector<Row> rows;
  // Makes a field on page 4 named "f" and applies one edit to it, so each row is a small step from
  // a field that would be accepted, and the expected error can be traced to that step.
  const auto row = [&](std::string name, FieldSpec kind, auto edit, std::string error) {
    CreateField args = field_of("f", std::move(kind), {widget_on(4)});
    edit(args);
    rows.push_back({std::move(name), std::move(args), std::move(error)});
  };
  const auto nothing = [](CreateField&) {};
  const std::string range = "invalid-op: a widget's rectangle, border or turn, or the text size, is out of range";
  row("no widget", field_spec::Text{}, [](auto& a) { a.widgets.clear(); }, "invalid-op: a field needs a widget");
  row("a point", field_spec::Text{}, [](auto& a) { a.widgets[0].rect = {5, 5, 5, 5}; }, range);
  row("a turn of 45", field_spec::Text{}, [](auto& a) { a.widgets[0].rotation = 45; }, range);
  row("a cloudy border", field_spec::Text{}, [](auto& a) { a.widgets[0].border = Border{1, build::border::Cloudy{1}}; },
      range);
  row("a negative size", field_spec::Text{}, [](auto& a) { a.appearance.size = -1; }, range);
  // Needed next to the negative size because a NaN is not less than zero and would pass a plain
  // sign check.
  row("a NaN size", field_spec::Text{}, [](auto& a) { a.appearance.size = std::nan(""); }, range);
  row("two signature widgets", field_spec::Signature{}, [](auto& a) { a.widgets.push_back(widget_on(6)); },
      "invalid-op: a signature field has one widget");
  row("a signature's flags", field_spec::Signature{}, [](auto& a) { a.flags = 1; },
      "invalid-op: a signature field takes no flags here");
  row("a lock on all naming fields", field_spec::Signature{LockSpec{model::LockAction::All, {"a"}, std::nullopt}, std::nullopt},
      nothing, "invalid-op: a lock on every field names no fields");
  row("a seed's mdp", field_spec::Signature{std::nullopt, model::SeedValue{.mdp = 4}}, nothing,
      "invalid-op: a seed value's mdp is 0 to 3");
  row("an export on a second check box", field_spec::CheckBox{},
      [](auto& a) {
        a.widgets.push_back(widget_on(6));
        a.widgets[1].export_value = "x";
      },
      "invalid-op: a check box's widgets share one export value: give it to the first");
  // The first member of Text is the maximum length and the second asks for a comb. A comb divides
  // the width by that length, so it can't do without one.
  row("a comb without length", field_spec::Text{std::nullopt, true}, nothing,
      "invalid-op: a comb field needs a maximum length");
  // 0x8000 is 32768, the radio bit that the operation itself sets for radio groups.
  row("a radio bit", field_spec::Text{}, [](auto& a) { a.flags = 0x8000; },
      "invalid-op: the kind sets its own flags (radio, push button, combo, edit, multi-select, comb): leave them out");
  row("multi-line on a check box", field_spec::CheckBox{}, [](auto& a) { a.flags = 0x1000; },
      "invalid-op: multi-line, password, file select and do-not-scroll are flags of text fields");
  row("toggle off twice", field_spec::RadioGroup{true}, [](auto& a) { a.flags = 0x4000; },
      "invalid-op: toggle_off contradicts the NoToggleToOff flag: use one of them");
  row("no toggle on a text", field_spec::Text{}, [](auto& a) { a.flags = 0x4000; },
      "invalid-op: NoToggleToOff is a flag of radio groups");
  // The length of 6 gets this row past the check for a comb without length, so that the multi-line
  // bit is what is refused.
  row("a multi-line comb", field_spec::Text{6, true}, [](auto& a) { a.flags = 0x1000; },
      "invalid-op: a comb field can't be multi-line, a password or a file select");
  row("a font not sent", field_spec::Text{}, [](auto& a) { a.fonts.push_back(BlobId{}); },
      "unknown-blob: no blob of this edit is the font");
  row("a mail submit", field_spec::PushButton{"Go", button_action::SubmitForm{.url = "mailto:a@b.c"}}, nothing,
      "invalid-op: a submit button's address must be an absolute http or https URL");
  row("an empty name", field_spec::Text{}, [](auto& a) { a.name = ""; }, "field-name-invalid: the name is empty");
  row("two periods", field_spec::Text{}, [](auto& a) { a.name = "a..b"; },
      "field-name-invalid: a partial name between periods is empty");
  row("a tab", field_spec::Text{}, [](auto& a) { a.name = "a\tb"; },
      "field-name-invalid: the name holds a control character");
  // grp.old is object 7, a field merged with its widget. A child there would turn a field that
  // takes input into a group.
  row("below a field", field_spec::Text{}, [](auto& a) { a.name = "grp.old.x"; },
      "field-name-invalid: the name is below a field that has widgets");
  row("a taken name", field_spec::Text{}, [](auto& a) { a.name = "grp.old"; }, "field-name-taken: grp.old");
  // Under grp the inherited /Ff, /Q and /V are masked by writing 0, 0 and an empty string. A field
  // with no length limit is not masked that way against /MaxLen 5, and is refused instead.
  row("a group's MaxLen", field_spec::Text{}, [](auto& a) { a.name = "lim.x"; },
      "invalid-op: a field above this one sets /MaxLen, which the new field would inherit: give it a max_len of its own");
  row("a page that is none", field_spec::Text{}, [](auto& a) { a.widgets[0].page = page_id(5); },
      "unknown-page: no page of the document is");
  row("a text value on a check box", field_spec::CheckBox{}, [](auto& a) { a.value = model::TextValue{"x"}; },
      "field-value-invalid: kind");
  row("a value too long", field_spec::Text{4, false}, [](auto& a) { a.value = model::TextValue{"abcde"}; },
      "field-value-invalid: max-len");
  // The check box has no export, so its one state is Yes and "No" matches neither a state nor an
  // export.
  row("a state no widget has", field_spec::CheckBox{}, [](auto& a) { a.value = model::ButtonValue{"No"}; },
      "field-value-invalid: state");
  row("two values for one choice", field_spec::ListBox{{{"a", std::nullopt}, {"b", std::nullopt}}, false},
      [](auto& a) { a.value = model::ChoiceValue{{"a", "b"}}; }, "field-value-invalid: count");
  // An empty choice is refused for a combo but accepted for a list box, as the cases after the
  // loop show. It is given as the default value here, so /DV goes through the same check as /V.
  row("no value for a combo", field_spec::ComboBox{{{"a", std::nullopt}}, false},
      [](auto& a) { a.default_value = model::ChoiceValue{}; }, "field-value-invalid: count");
  row("a value that is no option", field_spec::ComboBox{{{"a", std::nullopt}}, false},
      [](auto& a) { a.value = model::ChoiceValue{{"z"}}; }, "field-value-invalid: option");
  // Even a button value that selects nothing is refused, since a push button keeps no value at
  // all.
  row("a push button's value", field_spec::PushButton{"Go", std::nullopt},
      [](auto& a) { a.value = model::ButtonValue{std::nullopt}; }, "field-value-invalid: kind");
  // The bytes are three Cyrillic letters in UTF-8. The value is valid as text, so the refusal
  // comes from the fonts needed to draw it.
  row("a glyph the standard fonts lack", field_spec::Text{},
      [](auto& a) { a.value = model::TextValue{"\xd0\x9f\xd1\x80\xd0\xb8"}; },
      "annotation-glyph-missing: the field's text has a character the standard fonts lack");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh document for each row, so that no row depends on what an earlier one did.
    Document document = creation_form();
    const auto refused = create(document, r.args);
    ASSERT_FALSE(refused.result);
    // Compares as many characters as the row gives, so an expected error may be just the start of
    // the full message.
    EXPECT_EQ(refused.result.error().substr(0, r.error.size()), r.error);
    EXPECT_FALSE(refused.wrote_before_refusal);
  }

  // What a value may be: four two-byte characters fit a limit of 4; an editable
  // combo takes any text; a list box with no choice stores none.
  Document document = creation_form();
  // Eight bytes but four characters: the limit counts characters, or this value would be refused.
  CreateField four = field_of("four", field_spec::Text{4, false}, {widget_on(4)});
  four.value = model::TextValue{"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"};
  EXPECT_TRUE(create(document, four).result);
  // 393216 is 131072 + 262144, combo and editable. The value "free" is not among the options,
  // which a combo that isn't editable refuses.
  CreateField edit = field_of("edit", field_spec::ComboBox{{{"a", std::nullopt}}, true}, {widget_on(4)});
  edit.value = model::ChoiceValue{{"free"}};
  const auto edited = create(document, edit);
  ASSERT_TRUE(edited.result) << edited.result.error();
  EXPECT_NE(object_text(document, object_of(edited.result->created.front()).number).find("/Ff 393216 "),
            std::string::npos);
  // An empty choice and a ClearValue lead to the same outcome, an absent entry, and neither is an
  // error for a list box.
  CreateField empty = field_of("empty", field_spec::ListBox{{{"a", std::nullopt}}, false}, {widget_on(4)});
  empty.value = model::ChoiceValue{};
  empty.default_value = model::ClearValue{};
  const auto emptied = create(document, empty);
  ASSERT_TRUE(emptied.result) << emptied.result.error();
  const std::string text = object_text(document, object_of(emptied.result->created.front()).number);
  EXPECT_EQ(text.find("/V "), std::string::npos) << text;
  EXPECT_EQ(text.find("/DV "), std::string::npos) << text;
  // With its own length a field below the /MaxLen group is made.
  CreateField limited = field_of("lim.x", field_spec::Text{3, false}, {widget_on(4)});
  const auto under = create(document, limited);
  ASSERT_TRUE(under.result) << under.result.error();
  EXPECT_NE(object_text(document, object_of(under.result->created.front()).number).find("/MaxLen 3"),
            std::string::npos);
}

// A field of several widgets lists them as kids and each page gets only its own.
TEST(CreateFieldTest, WidgetsOnSeveralPagesJoinTheirPages) {
  Document document = creation_form();
  // Two widgets share page 6, which shows that the page is listed as touched once and receives
  // both of them in the order given.
  CreateField args = field_of("many", field_spec::Text{}, {widget_on(4), widget_on(6), widget_on(6, {10, 50, 110, 70})});
  args.value = model::TextValue{"hello"};
  const auto made = create(document, args);
  ASSERT_TRUE(made.result) << made.result.error();
  const OpChangeRecord& record = *made.result;
  EXPECT_EQ(record.touched, (std::vector<ElementId>{page_id(4), page_id(6)}));
  const syntax::ObjectId field = object_of(record.created.front());
  const auto& widgets = record.created_annotations;
  ASSERT_EQ(widgets.size(), 3u);
  const auto ref = [](const ElementId& id) { return std::to_string(id.whole_object()->number) + " 0 R"; };
  // With several widgets the field has no annotation entries of its own: it keeps type, name, text
  // style and value, and the widgets are reached through /Kids.
  EXPECT_EQ(object_text(document, field.number),
            "<< /FT /Tx /T (many) /DA (/Helv 0 Tf 0 g) /V (hello) /Kids [" + ref(widgets[0]) + " " + ref(widgets[1]) +
                " " + ref(widgets[2]) + "] >>");
  // The new widget goes behind the existing annotation 7, which must stay on the page.
  EXPECT_NE(object_text(document, 4).find("/Annots [7 0 R " + ref(widgets[0]) + "]"), std::string::npos);
  EXPECT_NE(object_text(document, 6).find("/Annots [" + ref(widgets[1]) + " " + ref(widgets[2]) + "]"),
            std::string::npos);
  EXPECT_NE(object_text(document, 2).find("/Fields [5 0 R 8 0 R " + std::to_string(field.number) + " 0 R]"),
            std::string::npos);
  // Looks at the last widget, since a loop that drew the first one alone would pass a check made
  // there.
  EXPECT_NE(object_text(document, widgets[2].whole_object()->number).find(" /AP << /N "), std::string::npos);
}

}  // namespace
}  // namespace osmirapdf::ops
