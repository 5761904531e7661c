// Widget appearances planned from a field and its widget dictionaries, checked with
// the appearance builder before anything is written, and written as /AP /N with the
// fonts they use in the form's resources. Small forms written here; the files other
// producers make are in form_appearance_files_test.cpp.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/forms/appearance.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using model::FieldKind;
using syntax::ObjectId;
using testing::object_text;

// The builder is shared and lives until the process ends, while the fonts are a view: the caller's
// list has to stay alive as long as the returned tools are used.
AppearanceTools drawing_tools(std::span<const BlobId> fonts = {}) {
  static const auto builder = build::appearance_builder();
  return {builder.get(), fonts};
}

// A one-page form: the AcroForm (3) lists the field (5), the page (4) the widgets.
Document open_widget_form(const std::string& field, const std::map<std::uint32_t, std::string>& widgets,
                          const std::string& form_extra = "") {
  std::string annots;
  // Each object handed in is listed in /Annots, including helpers such as an empty dictionary 20
  // or a shared /MK 13.
  for (const auto& [number, body] : widgets) annots += std::to_string(number) + " 0 R ";
  // Numbers 1 to 5 are taken by the skeleton, so the objects a test adds start at 6.
  std::map<std::uint32_t, std::string> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>"},
      {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
      {3, "<< /Fields [5 0 R] /DA (/Helv 0 Tf 0 g) " + form_extra + " >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [" + annots + "] >>"},
      {5, field},
  };
  // insert does not replace an existing key, so an added object numbered 1 to 5 would be dropped
  // silently.
  objects.insert(widgets.begin(), widgets.end());
  return testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, objects);
}

// Returns a copy, so the record outlives the form it was read from. If the form does not hold
// exactly one field a failure is recorded, and with no field at all an empty record lets the test
// run on.
model::FieldRecord the_field(const Document& document) {
  auto form = model::read_acroform(document.store().reader());
  EXPECT_TRUE(form && form->fields.size() == 1);
  return form && !form->fields.empty() ? form->fields.front() : model::FieldRecord{};
}

// The parent is fixed as object 5, where open_widget_form puts the field.
std::string widget(const std::string& entries) {
  return "<< /Type /Annot /Subtype /Widget /Parent 5 0 R " + entries + " >>";
}

std::expected<std::optional<FieldAppearancePlan>, OpError> plan_for(
    const Document& document, const model::FieldValue& value,
    AppearancePurpose purpose = AppearancePurpose::ValueChange, const std::optional<WidgetFilter>& filter = {},
    const std::optional<model::FormScript>& format = {}) {
  // Planning works on a reader alone, so no transaction is opened for it. The result has three
  // outcomes the tests tell apart: an error, success with nothing to draw, and a plan.
  return plan_field_appearances(document.store().reader(), the_field(document), format, value, purpose, filter,
                                drawing_tools());
}

TEST(FieldAppearancePlanTest, ReadsEachWidgetsCharacteristicsAndBorder) {
  // Object 8 has no /Rect, and the one of 9 runs from 10 to 11 and back. Both drop out, so
  // widgets[0] to widgets[3] below are the objects 6, 7, 12 and 14.
  Document document = open_widget_form(
      "<< /FT /Tx /T (t) /DA (/F1 10 Tf 0 0 1 rg) /Kids [6 0 R 7 0 R 8 0 R 9 0 R 12 0 R 14 0 R] /TI 3 >>",
      {{6, widget("/Rect [10 10 110 30] /MK << /R -90 /BG [1 0 0 5] /BC [0.5] /CA (Hi) >> /BS << /W 200 >>")},
       {7, widget("/Rect [110 60 10 40] /MK 13 0 R /DA (/Cour 8 Tf) /BS << /S /D /D [0 0] >>")},
       {8, widget("/MK << /R 90 >>")},
       {9, widget("/Rect 10 0 R")},
       {10, "11 0 R"},
       {11, "10 0 R"},
       {12, widget("/Rect [0 0 50 50] /MK << /R 100 /BG [] /BC [0 0] >> /Border [0 0 3]")},
       {13, "<< /R 45.0 /BG [0 (x) 1 0.5] /BC [0 0 0 2] >>"},
       {14, widget("/Rect [0 0 10 10] /BS << /S /D /W 2 /D [1 2 3 4 5 6 7 8 9] >>")}},
      "/DR << /Font << /F1 << /BaseFont /Times-Roman >> >> >>");
  const auto plan = plan_for(document, model::TextValue{"abc"});
  ASSERT_TRUE(plan) << plan.error().message();
  ASSERT_TRUE(*plan);
  // The field's /DA wins over the form's /Helv. F1 says nothing about its font; the class comes
  // from the /BaseFont /Times-Roman that /DR gives for it.
  EXPECT_EQ((*plan)->style, (TextStyle{"F1", FontClass::Times, 10, content::colour::Rgb{0, 0, 1}}));
  EXPECT_EQ((*plan)->top_index, 3u);
  EXPECT_EQ((*plan)->text, "abc");
  EXPECT_FALSE((*plan)->two_state);
  ASSERT_EQ((*plan)->widgets.size(), 4u);  // no rectangle, or one that loops: left out

  const WidgetAppearancePlan& first = (*plan)->widgets[0];
  EXPECT_EQ(first.widget, (ObjectId{6, 0}));
  // A turn of -90 is brought into the range of a full circle: 360 - 90 = 270.
  EXPECT_EQ(first.rotation, 270);
  EXPECT_EQ(first.background, std::nullopt);  // a component above 1
  // The number of components picks the colour space: one is grey, three are RGB.
  EXPECT_EQ(first.border_colour, (std::optional<content::Colour>(content::colour::Gray{0.5})));
  EXPECT_EQ(first.caption, "Hi");
  // The glyph is the first character of the caption "Hi".
  EXPECT_EQ(first.glyph, U'H');
  // With the width refused, the border falls back to 1, and without an /S it is solid.
  EXPECT_EQ(first.border, (build::Border{1, build::border::Solid{}}));  // 200 is beyond any border
  EXPECT_EQ(first.style, std::nullopt);

  const WidgetAppearancePlan& second = (*plan)->widgets[1];
  // The corners came as [110 60 10 40] and are put in order, so that x1 <= x2 and y1 <= y2.
  EXPECT_EQ(second.rect, (model::Rect{10, 40, 110, 60}));
  EXPECT_EQ(second.rotation, 0);  // a real turn counts for nothing
  // The string in [0 (x) 1 0.5] is passed over, which leaves three numbers and so an RGB colour.
  EXPECT_EQ(second.background, (std::optional<content::Colour>(content::colour::Rgb{0, 1, 0.5})));
  // Four components would be a colour, but the 2 in [0 0 0 2] is above 1 and the whole colour is
  // dropped.
  EXPECT_EQ(second.border_colour, std::nullopt);
  // Cour is not in /DR, so here the class comes from the name itself. This /DA sets no colour, and
  // none is filled in.
  EXPECT_EQ(second.style, (TextStyle{"Cour", FontClass::Courier, 8, std::nullopt}));
  // A dash of zeros alone has no length to draw, so [0 0] becomes the default of 3. /BS gives no
  // /W, hence the width of 1.
  EXPECT_EQ(second.border, (build::Border{1, build::border::Dashed{{3}}}));

  const WidgetAppearancePlan& third = (*plan)->widgets[2];
  // A turn that is not a multiple of 90 is brought to a quarter turn: 100 becomes 90.
  EXPECT_EQ(third.rotation, 90);
  EXPECT_EQ(third.background, std::nullopt);
  // Neither an empty array nor one of two components matches a colour space, so this widget has no
  // background and no border colour.
  EXPECT_EQ(third.border_colour, std::nullopt);
  // Without a /BS the width is taken from the third number of /Border [0 0 3].
  EXPECT_EQ(third.border.width, 3);
  // A dash of more numbers than a reader takes is the default one.
  EXPECT_EQ((*plan)->widgets[3].border, (build::Border{2, build::border::Dashed{{3}}}));

  // Each widget's request takes its own style before the field's.
  const auto first_request = widget_request(**plan, first, true, {});
  // This widget has no /DA of its own, so font and size come from the field's /F1 10 Tf.
  EXPECT_EQ(first_request.font_family, build::StandardFont::Times);
  EXPECT_EQ(first_request.font_size, 10);
  EXPECT_EQ(first_request.rotation, 270);
  const auto second_request = widget_request(**plan, second, true, {});
  EXPECT_EQ(second_request.font_family, build::StandardFont::Courier);
  EXPECT_EQ(second_request.border_dash, (std::vector<double>{3}));
  // The style is taken as a whole: the widget's own /DA names no colour, and the field's blue is
  // not mixed in.
  EXPECT_EQ(second_request.text_colour, std::nullopt);
}

TEST(FieldAppearancePlanTest, WhatEachKindShows) {
  const std::string one_widget = "/Kids [6 0 R]";
  const std::map<std::uint32_t, std::string> plain = {{6, widget("/Rect [0 0 100 20]")}};
  const model::FormScript red_parentheses = model::NumberFormat{"$", true, 3, 0, 2};

  {  // A negative number under the red style asks for red whatever the /DA colour.
    Document document = open_widget_form("<< /FT /Tx /T (n) /DA (/Helv 9 Tf 0 g) " + one_widget + " >>", plain);
    // The format is handed in directly, so the form needs no script. It turns "-1234.5" into a
    // dollar sign, grouped digits, two decimals and parentheses in place of the minus.
    const auto plan = plan_for(document, model::TextValue{"-1234.5"}, AppearancePurpose::ValueChange, {},
                               red_parentheses);
    ASSERT_TRUE(plan && *plan);
    EXPECT_EQ((*plan)->text, "($1,234.50)");
    const auto request = widget_request(**plan, (*plan)->widgets[0], true, {});
    // The /DA asks for black with 0 g; the red of the format goes before it.
    EXPECT_EQ(request.text_colour, (std::optional<content::Colour>(content::colour::Rgb{1, 0, 0})));
  }
  {  // A combo box shows the display text of the option it matches, else the value.
    Document document =
        open_widget_form("<< /FT /Ch /Ff 131072 /T (c) /Opt [[(fr) (France)] (de)] " + one_widget + " >>", plain);
    // The option is a pair of export value and display text: "fr" matches the first, and "France"
    // is shown.
    EXPECT_EQ((*plan_for(document, model::TextValue{"fr"}))->text, "France");
    EXPECT_EQ((*plan_for(document, model::TextValue{"xx"}))->text, "xx");
  }
  {  // A list box selects every option a value text names.
    Document document = open_widget_form("<< /FT /Ch /Ff 2097152 /T (l) /Opt [(a) (b) (c)] " + one_widget + " >>", plain);
    const auto plan = plan_for(document, model::ChoiceValue{{"c", "a"}});
    ASSERT_TRUE(plan && *plan);
    // These are positions in /Opt in ascending order, not the order of the value: {"c", "a"} gives
    // 0 and 2.
    EXPECT_EQ((*plan)->selected, (std::vector<std::uint32_t>{0, 2}));
    const auto request = widget_request(**plan, (*plan)->widgets[0], true, {});
    EXPECT_EQ(request.content, build::WidgetContent::List);
    EXPECT_EQ(request.options, (std::vector<std::string>{"a", "b", "c"}));
  }
  {  // Comb cells only for a one-line field that is neither a password nor a file.
    // All four flags contain the comb bit 16777216. The last three add 4096 for several lines,
    // 8192 for a password and 1048576 for a file, and each of these switches the comb off.
    for (const auto& [flags, comb] : std::vector<std::pair<std::string, bool>>{
             {"16777216", true}, {"16781312", false}, {"16785408", false}, {"17825792", false}}) {
      SCOPED_TRACE(flags);
      Document document = open_widget_form("<< /FT /Tx /T (m) /MaxLen 6 /Ff " + flags + " " + one_widget + " >>", plain);
      const auto plan = plan_for(document, model::TextValue{"12"});
      ASSERT_TRUE(plan && *plan);
      const auto request = widget_request(**plan, (*plan)->widgets[0], true, {});
      EXPECT_EQ(request.comb, comb);
      // /MaxLen 6 is in every one of these fields, but the request carries it only where it sets
      // the number of cells, and 0 otherwise.
      EXPECT_EQ(request.max_len, comb ? 6u : 0u);
    }
  }
  {  // A push button shows its caption, centred, when its widgets are drawn again.
    Document document = open_widget_form("<< /FT /Btn /Ff 65536 /T (p) " + one_widget + " >>",
                                         {{6, widget("/Rect [0 0 100 20] /MK << /CA (Go) >>")}});
    // A push button holds no value, so a value change succeeds with an empty plan; the refresh
    // below draws the same widget.
    EXPECT_EQ(*plan_for(document, model::ClearValue{}), std::nullopt);
    const auto plan = plan_for(document, model::ClearValue{}, AppearancePurpose::Refresh);
    ASSERT_TRUE(plan && *plan);
    const auto request = widget_request(**plan, (*plan)->widgets[0], true, {});
    EXPECT_EQ(request.text, "Go");
    EXPECT_EQ(request.align, build::TextAlign::Center);
  }
  {  // A signature field is never drawn, even without a builder.
    Document document = open_widget_form("<< /FT /Sig /T (s) " + one_widget + " >>", plain);
    for (const auto purpose : {AppearancePurpose::ValueChange, AppearancePurpose::Refresh}) {
      // The empty tools would make any drawing fail, so success shows that the field's kind is
      // looked at before the builder is asked for.
      const auto plan = plan_field_appearances(document.store().reader(), the_field(document), std::nullopt,
                                               model::ClearValue{}, purpose, std::nullopt, AppearanceTools{});
      ASSERT_TRUE(plan);
      EXPECT_EQ(*plan, std::nullopt);
    }
  }
}

TEST(FieldAppearancePlanTest, ButtonsDrawnForAValueChangeAndForARefresh) {
  // Both states point to the same empty object: what counts here is that the widget has an /On
  // state, not what it looks like.
  const std::string drawn_states = "/AP << /N << /On 20 0 R /Off 20 0 R >> >>";
  // Widget 6 has no states and widget 7 has them, so the widget found in a plan tells which of the
  // two rules chose it.
  const std::map<std::uint32_t, std::string> widgets = {
      {6, widget("/Rect [0 0 20 20]")}, {7, widget("/Rect [30 0 50 20] " + drawn_states)}, {20, "<< >>"}};
  const std::string check_box = "<< /FT /Btn /T (c) /Kids [6 0 R 7 0 R] >>";
  const std::string radio = "<< /FT /Btn /Ff 32768 /T (r) /Kids [6 0 R 7 0 R] >>";
  struct Case {
    std::string name;
    std::string field;
    model::FieldValue value;
    AppearancePurpose purpose;
    // Narrows the plan to one widget and may name its on state. For a new radio widget without
    // states that name decides: with "2" it is planned, with none it is left out.
    std::optional<WidgetFilter> filter;
    std::vector<ObjectId> widgets;  // none: nothing to draw
    // The state name taken from the value. It is set only in the check box rows for a new value,
    // where a value without a name gives "Yes"; in the other rows it stays empty.
    std::optional<std::string> on_name;
  };
  const std::vector<Case> cases = {
      {"a check box's new value draws the widget without states", check_box, model::ButtonValue{}, AppearancePurpose::ValueChange,
       std::nullopt, {ObjectId{6, 0}}, "Yes"},
      {"under the value's state name", check_box, model::ButtonValue{"Ja"}, AppearancePurpose::ValueChange, std::nullopt,
       {ObjectId{6, 0}}, "Ja"},
      {"a refresh draws the widget with states", check_box, model::ButtonValue{}, AppearancePurpose::Refresh, std::nullopt,
       {ObjectId{7, 0}}, std::nullopt},
      {"a radio group keeps its appearances when its value changes", radio, model::ButtonValue{"On"},
       AppearancePurpose::ValueChange, std::nullopt, {}, std::nullopt},
      {"a radio group's refresh", radio, model::ButtonValue{"On"}, AppearancePurpose::Refresh, std::nullopt,
       {ObjectId{7, 0}}, std::nullopt},
      {"a new widget with its state", radio, model::ButtonValue{}, AppearancePurpose::Refresh,
       WidgetFilter{ObjectId{6, 0}, "2"}, {ObjectId{6, 0}}, std::nullopt},
      {"a new widget without one", radio, model::ButtonValue{}, AppearancePurpose::Refresh,
       WidgetFilter{ObjectId{6, 0}, std::nullopt}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open_widget_form(c.field, widgets);
    const auto plan = plan_for(document, c.value, c.purpose, c.filter);
    ASSERT_TRUE(plan) << plan.error().message();
    // Nothing to draw is a success with an empty plan, not an error, so it is checked after the
    // ASSERT on the plan itself.
    if (c.widgets.empty()) {
      EXPECT_EQ(*plan, std::nullopt);
      continue;
    }
    ASSERT_TRUE(*plan);
    std::vector<ObjectId> planned;
    for (const auto& w : (*plan)->widgets) planned.push_back(w.widget);
    // Compared as lists, so a widget too many fails the case just as a missing one does.
    EXPECT_EQ(planned, c.widgets);
    EXPECT_TRUE((*plan)->two_state);
    EXPECT_EQ((*plan)->on_name, c.on_name);
  }

  // Every check box widget with an on state: nothing to draw.
  Document drawn = open_widget_form(check_box, {{6, widget("/Rect [0 0 20 20] " + drawn_states)},
                                               {7, widget("/Rect [30 0 50 20] " + drawn_states)}, {20, "<< >>"}});
  // A new value needs no drawing here: each widget already has its states, and those are kept.
  EXPECT_EQ(*plan_for(drawn, model::ButtonValue{"On"}), std::nullopt);
}

TEST(FieldAppearanceWriteTest, WritesTheNormalAppearanceAndRegistersItsFonts) {
  // Widget 6 has no /DA and takes the form's /Helv, while widget 7 asks for /TiRo, so two fonts
  // have to be registered. The form's resources already hold OsmrFont1 and OsmrFont3 from before,
  // beside a Helv that is not the engine's.
  Document document = open_widget_form(
      "<< /FT /Tx /T (t) /Kids [6 0 R 7 0 R] >>",
      {{6, widget("/Rect [0 0 100 20] /AS /N /MK << /BC [0] >> /AP << /N 20 0 R /D 20 0 R >>")},
       {7, widget("/Rect [0 30 100 50] /DA (/TiRo 9 Tf)")}, {20, "<< >>"}},
      "/DR << /Font << /OsmrFont1 20 0 R /Helv 20 0 R /OsmrFont3 20 0 R >> >>");
  const auto plan = plan_for(document, model::TextValue{"Hello"});
  ASSERT_TRUE(plan && *plan);
  // Planning needs only a reader, but the write changes objects and so stands between begin and
  // commit; the texts below are read after the commit.
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  const auto written = write_field_appearances(document.store(), **plan, drawing_tools());
  ASSERT_TRUE(written) << written.error().message();
  ASSERT_TRUE(commit(document));

  // /AP holds only the new /N; everything else in the widget stays.
  const std::string first = object_text(document, 6);
  // One string checks both content and order: /AS and /MK stay in place, and the new /AP follows
  // them. The old /D must go, since it would show the former look while the widget is pressed.
  EXPECT_NE(first.find("/AS /N /MK << /BC [0] >> /AP << /N "), std::string::npos) << first;
  EXPECT_EQ(first.find("/D 20 0 R"), std::string::npos) << first;
  EXPECT_NE(object_text(document, 7).find("/DA (/TiRo 9 Tf) /AP << /N "), std::string::npos);

  // The two streams' fonts, Helvetica then Times, replace the engine's earlier ones.
  const std::string form = object_text(document, 3);
  // Helv stays untouched in front. The old OsmrFont1 and OsmrFont3 are taken out and the new fonts
  // added behind it, numbered from 1 again.
  const auto at = form.find("/Font << /Helv 20 0 R /OsmrFont1 ");
  ASSERT_NE(at, std::string::npos) << form;
  // Searched from the place of the match above, so that OsmrFont2 has to come after OsmrFont1.
  EXPECT_NE(form.find("/OsmrFont2 ", at), std::string::npos) << form;
  EXPECT_EQ(form.find("/OsmrFont3"), std::string::npos) << form;
}

TEST(FieldAppearanceWriteTest, ACheckBoxGetsBothStates) {
  Document document = open_widget_form("<< /FT /Btn /T (c) /Kids [6 0 R] >>", {{6, widget("/Rect [0 0 20 20]")}});
  const auto plan = plan_for(document, model::ButtonValue{});
  ASSERT_TRUE(plan && *plan);
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  ASSERT_TRUE(write_field_appearances(document.store(), **plan, drawing_tools()));
  ASSERT_TRUE(commit(document));
  const std::string written = object_text(document, 6);
  // The value names no state, so the on state is called Yes.
  EXPECT_NE(written.find("/AP << /N << /Yes "), std::string::npos) << written;
  EXPECT_NE(written.find(" /Off "), std::string::npos) << written;
  // The tick's font is the builder's own and never the form's.
  EXPECT_EQ(object_text(document, 3).find("OsmrFont"), std::string::npos);
}

TEST(FieldAppearanceCheckTest, ARefusalOfAnyWidgetWritesNothing) {
  // Only widget 8 carries a character the standard fonts lack, and only in its caption. Widgets 6
  // and 7 could be drawn, so the push button case shows that one widget is enough to refuse the
  // whole plan.
  const std::map<std::uint32_t, std::string> three = {{6, widget("/Rect [0 0 100 20]")},
                                                      {7, widget("/Rect [0 30 100 50]")},
                                                      {8, widget("/Rect [0 60 100 80] /MK << /CA <FEFF0416> >>")}};
  struct Case {
    std::string name;
    std::string field;
    model::FieldValue value;
    // drawing_tools keeps only a view of this list; the case itself stays alive through the call.
    std::vector<BlobId> fonts;
    std::string code;
    AppearancePurpose purpose = AppearancePurpose::ValueChange;
  };
  // The first two cases differ only in the font sent, and so does the reason given: without one
  // the glyph is missing, with one the error is appearance-needs-text. The list box is refused for
  // an option that is not even selected, as all its options are drawn.
  const std::vector<Case> cases = {
      {"a value the standard fonts lack", "<< /FT /Tx /T (t) /Kids [6 0 R 7 0 R 8 0 R] >>",
       model::TextValue{"Привет"}, {}, "annotation-glyph-missing"},
      {"the same with a font sent", "<< /FT /Tx /T (t) /Kids [6 0 R 7 0 R 8 0 R] >>", model::TextValue{"Привет"},
       {BlobId{}}, "appearance-needs-text"},
      {"an option the standard fonts lack", "<< /FT /Ch /Ff 2097152 /T (l) /Opt [(a) <FEFF0416>] /Kids [6 0 R 7 0 R 8 0 R] >>",
       model::ChoiceValue{{"a"}}, {}, "annotation-glyph-missing"},
      {"the third widget's caption", "<< /FT /Btn /Ff 65536 /T (p) /Kids [6 0 R 7 0 R 8 0 R] >>", model::ClearValue{},
       {}, "annotation-glyph-missing", AppearancePurpose::Refresh},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open_widget_form(c.field, three);
    // No transaction is opened in this test: the refusal comes from planning, before
    // write_field_appearances could be reached.
    const auto plan = plan_field_appearances(document.store().reader(), the_field(document), std::nullopt, c.value,
                                             c.purpose, std::nullopt, drawing_tools(c.fonts));
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().code(), c.code);
  }

  // Without a builder nothing can be drawn; with nothing to draw none is needed.
  Document document = open_widget_form("<< /FT /Tx /T (t) /Kids [6 0 R] >>", {{6, widget("/Rect [0 0 100 20]")}});
  // The value itself could be drawn; the only thing missing is the builder, and the code says so.
  const auto plan = plan_field_appearances(document.store().reader(), the_field(document), std::nullopt,
                                           model::TextValue{"a"}, AppearancePurpose::ValueChange, std::nullopt,
                                           AppearanceTools{});
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().code(), "appearance-unavailable");
}

TEST(FieldAppearanceRefreshTest, RedrawsTheCurrentValueOnly) {
  struct Case {
    std::string name;
    std::string field;
    // Says both whether an /AP is expected and whether a builder is lent.
    bool drawn;
  };
  // An empty /V () counts like a missing one. The button has a value but is not drawn, because a
  // refresh draws only widgets that already have states, and widget 6 has none.
  const std::vector<Case> cases = {
      {"a text", "<< /FT /Tx /T (t) /V (12) /Kids [6 0 R] >>", true},
      {"an empty text", "<< /FT /Tx /T (t) /V () /Kids [6 0 R] >>", false},
      {"no value", "<< /FT /Tx /T (t) /Kids [6 0 R] >>", false},
      {"a choice", "<< /FT /Ch /T (c) /Opt [(a)] /V [(a)] /Kids [6 0 R] >>", true},
      {"a button", "<< /FT /Btn /T (b) /V /Yes /Kids [6 0 R] >>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open_widget_form(c.field, {{6, widget("/Rect [0 0 100 20]")}});
    // The id is copied out before the transaction begins. The refresh takes no value and finds the
    // field and its current /V by this id.
    const auto field = the_field(document).id;
    ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
    // No builder is lent where nothing is drawn, so a draw would fail.
    const auto done = refresh_field_appearances(document.store(), field, c.drawn ? drawing_tools() : AppearanceTools{});
    ASSERT_TRUE(done) << done.error().message();
    ASSERT_TRUE(commit(document));
    // Checked in both directions: an /AP has to appear where a draw is expected and must not where
    // none is.
    EXPECT_EQ(object_text(document, 6).find("/AP") != std::string::npos, c.drawn);
  }
  Document document = open_widget_form("<< /FT /Tx /T (t) /V (1) /Kids [6 0 R] >>", {{6, widget("/Rect [0 0 100 20]")}});
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  // There is no object 40, and a field that cannot be found counts as nothing to do. Field 5 does
  // have a value, so drawing it instead would fail for want of a builder.
  EXPECT_TRUE(refresh_field_appearances(document.store(), model::ElementId::of_object(model::IdKind::Field, {40, 0}),
                                        AppearanceTools{}));
  ASSERT_TRUE(commit(document));
}

}  // namespace
}  // namespace osmirapdf::ops
