// A field's definition changed in place: values fitted to the new definition, the
// field's own entries, the form's fonts and a push button's caption and action, on
// small documents compared as the written form of their objects.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/forms/button_action.hpp"
#include "osmirapdf/ops/forms/field_definition.hpp"
#include "osmirapdf/ops/forms/form_fonts.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using model::FieldKind;
using syntax::ObjectId;
using testing::object_text;

Document definition_document(const std::map<std::uint32_t, std::string>& objects) {
  return testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, objects);
}

// A form or resource dictionary held directly in the catalog can be compared through this text,
// while one in its own object needs object_text.
std::string root_text(const Document& document) {
  auto root = cos::catalog(document.store().reader());
  return root ? syntax::object_to_bytes(syntax::Object(**root)) : "none";
}

template <class F>
std::expected<void, OpError> committed_edit(Document& document, F work) {
  // The commit follows even a refused edit, so no transaction is left open on the document, which
  // some tests edit a second time.
  EXPECT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  auto done = work(document.store());
  EXPECT_TRUE(commit(document));
  return done;
}

// The flags are the raw /Ff bits. The rows below use 1u << 21 for a multi-select list box and 1u
// << 18 for an editable combo box.
model::FieldRecord kind_field(FieldKind kind, std::uint32_t flags = 0) {
  model::FieldRecord field;
  field.kind = kind;
  field.flags = flags;
  return field;
}

model::WidgetRecord widget_on(std::optional<std::string> on_state) {
  model::WidgetRecord widget;
  widget.on_state = std::move(on_state);
  return widget;
}

// The stored object's written form, or the refusal's reason word.
std::string fitted_text(const std::expected<FittedValue, OpError>& fitted) {
  // The error's message is the bare reason, such as max-len, kind or option. For a fitted value
  // the option indices follow the text in the order they are held, so [(y) (x)] #1 #0 shows that
  // values and indices keep in step.
  if (!fitted) return "refused " + fitted.error().message();
  std::string text = fitted->value ? syntax::object_to_bytes(*fitted->value) : "none";
  for (const std::size_t index : fitted->indices) text += " #" + std::to_string(index);
  return text;
}

TEST(FitFieldValueTest, FitsEachKindOfValueOrNamesWhatDoesNotFit) {
  // The export value and the state name differ on purpose. The first option exports "Yes" and the
  // first widget's on state is "0", so setting "Yes" must store /0. The second widget has no on
  // state at all.
  model::FieldRecord check_box = kind_field(FieldKind::CheckBox);
  check_box.widgets = {widget_on("0"), widget_on(std::nullopt)};
  check_box.options = {{"Yes", "Yes"}};
  model::FieldRecord radio = kind_field(FieldKind::RadioButton);
  radio.widgets = {widget_on("a"), widget_on("b")};
  // "x" is listed twice, so choosing it must give index 0, the first match.
  const std::vector<OptionPair> options = {{"x", "Ex"}, {"y", "y"}, {"x", "again"}};
  // Ten accented letters are twenty bytes in UTF-8. A limit of 10 has to accept them, and the
  // stored string then holds one byte, E9, for each letter.
  const std::string ten_accented = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";
  struct Row {
    std::string name;
    model::FieldRecord field;
    std::optional<std::uint32_t> max_len;
    model::FieldValue value;
    std::string fitted;
  };
  // The multi-select flag decides the stored shape as well as the count: one choice is still
  // written as an array, [(x)]. An empty choice clears a list box but is refused on a combo box.
  // The editable combo box takes "z" although it is no option, and so has no index to report.
  // Clearing is accepted even for a signature.
  const Row rows[] = {
      {"text at the limit", kind_field(FieldKind::Text), 10, model::TextValue{"abcdefghij"}, "(abcdefghij)"},
      {"text over the limit", kind_field(FieldKind::Text), 10, model::TextValue{"abcdefghijk"}, "refused max-len"},
      {"limit counts characters", kind_field(FieldKind::Text), 10, model::TextValue{ten_accented}, "(\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9)"},
      {"text on a list box", kind_field(FieldKind::ListBox), std::nullopt, model::TextValue{"a"}, "refused kind"},
      {"no state is Off", radio, std::nullopt, model::ButtonValue{}, "/Off"},
      {"button on a text field", kind_field(FieldKind::Text), std::nullopt, model::ButtonValue{}, "refused kind"},
      {"an on state", radio, std::nullopt, model::ButtonValue{"b"}, "/b"},
      {"an export names its widget's state", check_box, std::nullopt, model::ButtonValue{"Yes"}, "/0"},
      {"an unknown state", check_box, std::nullopt, model::ButtonValue{"No"}, "refused state"},
      {"no choice on a combo box", kind_field(FieldKind::ComboBox), std::nullopt, model::ChoiceValue{}, "refused count"},
      {"no choice on a list box", kind_field(FieldKind::ListBox), std::nullopt, model::ChoiceValue{}, "none"},
      {"two on a single list box", kind_field(FieldKind::ListBox), std::nullopt, model::ChoiceValue{{"x", "y"}},
       "refused count"},
      {"two on a multi-select list box in given order", kind_field(FieldKind::ListBox, 1u << 21), std::nullopt,
       model::ChoiceValue{{"y", "x"}}, "[(y) (x)] #1 #0"},
      {"one on a multi-select list box is an array", kind_field(FieldKind::ListBox, 1u << 21), std::nullopt,
       model::ChoiceValue{{"x"}}, "[(x)] #0"},
      {"not an option of a list box", kind_field(FieldKind::ListBox), std::nullopt, model::ChoiceValue{{"z"}},
       "refused option"},
      {"not an option of a combo box", kind_field(FieldKind::ComboBox), std::nullopt, model::ChoiceValue{{"z"}},
       "refused option"},
      {"typed into an editable combo box", kind_field(FieldKind::ComboBox, 1u << 18), std::nullopt,
       model::ChoiceValue{{"z"}}, "(z)"},
      {"clear fits a signature", kind_field(FieldKind::Signature), std::nullopt, model::ClearValue{}, "none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The same x and y options go to every row. The check box's "Yes" is not among them, so its
    // export value has to come from the field record itself.
    const auto fitted = fit_field_value(row.field, options, row.max_len, row.value);
    EXPECT_EQ(fitted_text(fitted), row.fitted);
    // All refusals share one code, and only the message tells them apart.
    if (!fitted) { EXPECT_EQ(fitted.error().code(), "field-value-invalid"); }
  }
}

TEST(FieldDefinitionTextTest, OptionsStringsAndDefaultAppearances) {
  // A pair whose two texts are equal is written as one string, and a pair that differs as an inner
  // array of export value and label.
  EXPECT_EQ(syntax::object_to_bytes(syntax::Object(opt_array(std::vector<OptionPair>{{"a", "a"}, {"b", "Bee"}}))),
            "[(a) [(b) (Bee)]]");
  // An option without a label takes its export value as the label, giving a pair that would be
  // written as a single string.
  const std::vector<FieldOption> spec = {{"a", std::nullopt}, {"b", "Bee"}};
  EXPECT_EQ(option_pairs_from_spec(spec), (std::vector<OptionPair>{{"a", "a"}, {"b", "Bee"}}));

  struct Row {
    // When set, the symbol font wins over the family in the style: the last row asks for Courier
    // and gets /ZaDb.
    bool symbol;
    FieldTextStyle style;
    std::string written;
  };
  // A missing family falls back to /Helv and a missing colour to black, 0 g. The colour type picks
  // the operator: g for gray, rg for RGB, k for CMYK. PDF numbers have no exponent form, so 1e-7
  // must be written out as 0.0000001. Negative zero keeps its sign.
  const Row rows[] = {
      {false, {FieldFontFamily::Helvetica, 12, std::nullopt, TextAlign::Left}, "/Helv 12 Tf 0 g"},
      {false, {FieldFontFamily::Courier, 0, content::colour::Rgb{1, 0, 0}, TextAlign::Left}, "/Cour 0 Tf 1 0 0 rg"},
      {false, {std::nullopt, 9.5, content::colour::Rgb{0.5, 0, 0.25}, TextAlign::Left}, "/Helv 9.5 Tf 0.5 0 0.25 rg"},
      {false, {FieldFontFamily::Times, -0.0, content::colour::Gray{0.25}, TextAlign::Left}, "/TiRo -0 Tf 0.25 g"},
      {false, {std::nullopt, 1e-7, content::colour::Cmyk{0, 0, 0, 1}, TextAlign::Left}, "/Helv 0.0000001 Tf 0 0 0 1 k"},
      {true, {FieldFontFamily::Courier, 0, std::nullopt, TextAlign::Left}, "/ZaDb 0 Tf 0 g"},
  };
  for (const Row& row : rows) EXPECT_EQ(default_appearance(row.symbol, row.style), row.written);
}

TEST(ButtonActionTest, ActionDictionariesAndSubmitAddresses) {
  using button_action::ResetForm;
  using button_action::SubmitForm;
  const std::string url = "https://example.org/send";
  struct Row {
    ButtonAction action;
    std::string written;
  };
  // The /Flags value is a sum. HTML contributes 4 and turning the list into an exclusion adds 1,
  // giving 5; PDF alone gives 256 and XFDF alone 32. The exclusion bit is set only when fields are
  // listed, so XFDF with an empty list stays at 32 and a reset with an empty list has neither
  // /Fields nor /Flags. A sum of zero leaves the key out.
  const Row rows[] = {
      {SubmitForm{url, SubmitFormat::Pdf, {}, true},
       "<< /S /SubmitForm /F << /Type /Filespec /FS /URL /F (https://example.org/send) >> /Flags 256 >>"},
      {SubmitForm{url, SubmitFormat::Fdf, {"a", "b"}, true},
       "<< /S /SubmitForm /F << /Type /Filespec /FS /URL /F (https://example.org/send) >> /Fields [(a) (b)] >>"},
      {SubmitForm{url, SubmitFormat::Fdf, {"a", "b"}, false},
       "<< /S /SubmitForm /F << /Type /Filespec /FS /URL /F (https://example.org/send) >> /Fields [(a) (b)] /Flags 1 >>"},
      {SubmitForm{url, SubmitFormat::Html, {"a"}, false},
       "<< /S /SubmitForm /F << /Type /Filespec /FS /URL /F (https://example.org/send) >> /Fields [(a)] /Flags 5 >>"},
      {SubmitForm{url, SubmitFormat::Xfdf, {}, false},
       "<< /S /SubmitForm /F << /Type /Filespec /FS /URL /F (https://example.org/send) >> /Flags 32 >>"},
      {ResetForm{{}, false}, "<< /S /ResetForm >>"},
      {ResetForm{{"a"}, false}, "<< /S /ResetForm /Fields [(a)] /Flags 1 >>"},
  };
  for (const Row& row : rows) EXPECT_EQ(syntax::object_to_bytes(syntax::Object(button_action_dict(row.action))), row.written);

  // The scheme is compared without regard to case, and a bare host with no path is enough.
  for (const std::string_view address : {"HTTPS://EXAMPLE.ORG/A", "http://a"}) {
    EXPECT_TRUE(check_submit_url(SubmitForm{std::string(address), SubmitFormat::Fdf, {}, true})) << address;
  }
  // These fail for different reasons: another scheme, an empty host, a space in the address, or
  // nothing at all. All of them get the same message.
  for (const std::string_view address : {"mailto:a@example.org", "http:///x", "https://", "ftp://x", "http://a b", ""}) {
    const auto refused = check_submit_url(SubmitForm{std::string(address), SubmitFormat::Fdf, {}, true});
    // This has to stop the test, since reading error() from a result that holds a value is
    // undefined.
    ASSERT_FALSE(refused) << address;
    EXPECT_EQ(refused.error().message(), "a submit button's address must be an absolute http or https URL");
  }
  // A reset action has no address, so the check lets it through.
  EXPECT_TRUE(check_submit_url(ResetForm{}));
}

TEST(EnsureFormFontsTest, AddsOnlyTheMissingStandardFonts) {
  // Without a form: a direct one with the two fonts every form needs beside the one asked for.
  Document bare = definition_document({{1, "<< /Type /Catalog >>"}});
  // The requested font is created first, then the two others, so after the catalog in object 1
  // they take numbers 2, 3 and 4.
  ASSERT_TRUE(committed_edit(bare, [](cos::ObjectStore& store) { return ensure_form_fonts(store, "Cour"); }));
  const std::string root = root_text(bare);
  EXPECT_EQ(root, "<< /Type /Catalog /AcroForm << /DA (/Helv 0 Tf 0 g) /Fields [] /DR << /Font << /Cour 2 0 R "
                  "/Helv 3 0 R /ZaDb 4 0 R >> >> >> >>");
  EXPECT_EQ(object_text(bare, 2), "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  // ZapfDingbats gets no /Encoding, unlike the text fonts: it uses its own built-in encoding, and
  // WinAnsiEncoding would not fit its symbols.
  EXPECT_EQ(object_text(bare, 4), "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");

  // A name already there is kept, whatever it is.
  Document present = definition_document({{1, "<< /Type /Catalog /AcroForm << /DR << /Font << /Helv 9 0 R >> >> >> >>"}});
  // The existing /Helv points at the absent object 9 and is still left alone. The unchanged count
  // also shows that /ZaDb is not added to a form that already exists.
  const auto before = present.store().state().slot_count();
  ASSERT_TRUE(committed_edit(present, [](cos::ObjectStore& store) { return ensure_form_fonts(store, "Helv"); }));
  EXPECT_EQ(present.store().state().slot_count(), before);

  // Resources of their own are changed where they live.
  Document indirect = definition_document({{1, "<< /Type /Catalog /AcroForm << /DR 2 0 R >> >>"}, {2, "<< /Font << >> >>"}});
  // The catalog keeps its reference to object 2 and the new font goes into that object's /Font
  // dictionary. Object 3 is the next free number.
  ASSERT_TRUE(committed_edit(indirect, [](cos::ObjectStore& store) { return ensure_form_fonts(store, "TiRo"); }));
  EXPECT_EQ(root_text(indirect), "<< /Type /Catalog /AcroForm << /DR 2 0 R >> >>");
  EXPECT_EQ(object_text(indirect, 2), "<< /Font << /TiRo 3 0 R >> >>");
}

TEST(FieldAttributesTest, WritesTheFieldsOwnEntriesInOnePass) {
  struct Case {
    std::string name;
    std::string field;
    FieldKind kind;
    FieldAttributeChanges changes;
    std::string after;
  };
  FieldAttributeChanges right;
  // Right alignment becomes /Q 2. The same style is also tried on a push button, whose /Q 1 must
  // stay while its /DA is still written.
  right.text_style = FieldTextStyle{FieldFontFamily::Courier, 14, content::colour::Rgb{1, 0, 0}, TextAlign::Right};
  FieldAttributeChanges indices;
  indices.flags = 0;
  // Deliberately out of order with a repeat: the written /I is sorted but keeps the duplicate, [1
  // 4 4].
  indices.indices = std::vector<std::size_t>{4, 1, 4};
  FieldAttributeChanges no_match;
  // Options are replaced without any indices being given, so an old /I would refer to positions in
  // a list that is gone. It has to be removed.
  no_match.options = std::vector<OptionPair>{{"a", "a"}};
  FieldAttributeChanges cleared;
  // A cleared patch removes its entry, a set one writes it, and an untouched one leaves the stored
  // entry as it is. Here /TU and /DV go and /MaxLen 3 arrives, all in one call.
  cleared.tooltip = syntax::Patch<std::string>::clear();
  cleared.max_len = syntax::Patch<std::uint32_t>::set(3);
  cleared.default_value = syntax::Patch<syntax::Object>::clear();
  const std::vector<Case> cases = {
      {"a style appends DA then Q", "<< /FT /Tx /T (a) >>", FieldKind::Text, right,
       "<< /FT /Tx /T (a) /DA (/Cour 14 Tf 1 0 0 rg) /Q 2 >>"},
      {"a push button keeps its Q", "<< /FT /Btn /Q 1 >>", FieldKind::PushButton, right,
       "<< /FT /Btn /Q 1 /DA (/Cour 14 Tf 1 0 0 rg) >>"},
      {"indices ascending", "<< /FT /Ch /Ff 0 >>", FieldKind::ListBox, indices, "<< /FT /Ch /Ff 0 /I [1 4 4] >>"},
      {"a list box whose value matches no option loses I", "<< /FT /Ch /I [0] >>", FieldKind::ListBox, no_match,
       "<< /FT /Ch /Opt [(a)] >>"},
      {"removed and set", "<< /TU (t) /DV (x) >>", FieldKind::Text, cleared, "<< /MaxLen 3 >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = definition_document({{1, "<< /Type /Catalog >>"}, {2, c.field}});
    ASSERT_TRUE(committed_edit(document, [&](cos::ObjectStore& store) {
      return write_field_attributes(store, ObjectId{2, 0}, c.kind, c.changes);
    }));
    EXPECT_EQ(object_text(document, 2), c.after);
  }

  // Entries that come out as stored, and a field that is not there, write nothing.
  FieldAttributeChanges same;
  same.tooltip = syntax::Patch<std::string>::set("t");
  Document document = definition_document({{1, "<< /Type /Catalog >>"}, {2, "<< /TU (t) >>"}, {3, "[]"}});
  const auto before = document.store().state().slot_count();
  // The return type is spelled out because the braces in the final return give the compiler
  // nothing to deduce it from.
  ASSERT_TRUE(committed_edit(document, [&](cos::ObjectStore& store) -> std::expected<void, OpError> {
    // Object 2 already has the tooltip "t", object 3 is an array and object 9 doesn't exist. Each
    // call must succeed without writing.
    for (const std::uint32_t n : {2u, 3u, 9u}) OSMIRA_TRY_VOID(write_field_attributes(store, ObjectId{n, 0}, FieldKind::Text, same));
    return {};
  }));
  EXPECT_EQ(document.store().state().slot_count(), before);
}

// Object 4's parent is 3 and 3's parent is 2. From 4, /MaxLen is found two levels up, whatever 4
// holds itself, and /DV one level up. From 3, its own /DV doesn't count, and 2 has nothing above
// it.
TEST(FieldAttributesTest, InheritedEntriesAreSeenAboveTheFieldOnly) {
  Document document = definition_document({{1, "<< /Type /Catalog >>"},
                                    {2, "<< /Kids [3 0 R] /MaxLen 4 >>"},
                                    {3, "<< /Parent 2 0 R /Kids [4 0 R] /DV (x) >>"},
                                    {4, "<< /Parent 3 0 R /MaxLen 2 >>"}});
  const cos::Reader& reader = document.store().reader();
  EXPECT_EQ(inherited_entry_above(reader, {4, 0}, "MaxLen"), true);
  EXPECT_EQ(inherited_entry_above(reader, {4, 0}, "DV"), true);
  EXPECT_EQ(inherited_entry_above(reader, {3, 0}, "DV"), false);
  EXPECT_EQ(inherited_entry_above(reader, {2, 0}, "MaxLen"), false);
}

TEST(ButtonCaptionTest, CaptionsAndActionsGoWhereEachWidgetKeepsThem) {
  // The three widgets cover the places a caption can live: 2 keeps its /MK in object 5, 3 has no
  // /MK, and 4 holds one directly beside an action.
  Document document = definition_document({{1, "<< /Type /Catalog >>"},
                                    {2, "<< /Subtype /Widget /MK 5 0 R >>"},
                                    {3, "<< /Subtype /Widget >>"},
                                    {4, "<< /Subtype /Widget /MK << /CA (Old) /BG [1] >> /A << /S /ResetForm >> >>"},
                                    {5, "<< /CA (Shared) >>"}});
  UpdateFieldDef change;
  // Only the caption is set. The action patch stays untouched, which is why widget 4 must still
  // have its /A afterwards.
  change.caption = syntax::Patch<std::string>::set("Send");
  const std::vector<ObjectId> widgets = {{2, 0}, {3, 0}, {4, 0}};
  ASSERT_TRUE(committed_edit(document, [&](cos::ObjectStore& store) {
    return write_button_caption_and_action(store, change, widgets);
  }));
  // The widget's reference to object 5 stays and the caption changes inside object 5, so anything
  // else that shares that dictionary shows the new caption too.
  EXPECT_EQ(object_text(document, 2), "<< /Subtype /Widget /MK 5 0 R >>");
  EXPECT_EQ(object_text(document, 5), "<< /CA (Send) >>");
  // With no /MK to edit, a direct one is created in the widget.
  EXPECT_EQ(object_text(document, 3), "<< /Subtype /Widget /MK << /CA (Send) >> >>");
  EXPECT_EQ(object_text(document, 4), "<< /Subtype /Widget /MK << /CA (Send) /BG [1] >> /A << /S /ResetForm >> >>");

  UpdateFieldDef removal;
  removal.caption = syntax::Patch<std::string>::clear();
  removal.action = syntax::Patch<ButtonAction>::clear();
  Document bare = definition_document({{1, "<< /Type /Catalog >>"}, {2, "<< /Subtype /Widget >>"}});
  // This widget has neither caption nor action, so clearing both must write nothing and must not
  // leave an empty /MK behind.
  const auto before = bare.store().state().slot_count();
  ASSERT_TRUE(committed_edit(bare, [&](cos::ObjectStore& store) {
    return write_button_caption_and_action(store, removal, std::vector<ObjectId>{{2, 0}});
  }));
  EXPECT_EQ(bare.store().state().slot_count(), before);
  // This runs on the document already edited above, so the caption removed is the new "Send".
  // Widget 4 loses /CA and /A, while its /MK stays because /BG is still in it.
  ASSERT_TRUE(committed_edit(document, [&](cos::ObjectStore& store) {
    return write_button_caption_and_action(store, removal, widgets);
  }));
  EXPECT_EQ(object_text(document, 4), "<< /Subtype /Widget /MK << /BG [1] >> >>");
}

}  // namespace
}  // namespace osmirapdf::ops
