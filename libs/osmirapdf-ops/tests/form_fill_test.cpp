// Filling and hiding fields and the calculated fields that follow, through logs
// applied to small forms, compared as the written form of their objects; the files
// other producers make are filled through the engine over pipes.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/change/edit_state.hpp"
#include "osmirapdf/ops/forms/field_values.hpp"
#include "osmirapdf/ops/forms/recalculate.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using model::FieldKind;
using records::ElementId;
using records::IdKind;
using syntax::ObjectId;
using testing::object_text;

// A one-page form: the AcroForm (3) lists the fields, the page (4) every widget.
Document open_fill_form(const std::map<std::uint32_t, std::string>& fields, const std::vector<std::uint32_t>& listed,
                   const std::vector<std::uint32_t>& annots, const std::string& form_extra = "") {
  // For {10, 12} this gives "10 0 R 12 0 R "; the space at the end does no harm inside a PDF
  // array.
  auto refs = [](const std::vector<std::uint32_t>& numbers) {
    std::string text;
    for (const std::uint32_t number : numbers) text += std::to_string(number) + " 0 R ";
    return text;
  };
  // Numbers 1 to 4 and 40 are taken by this frame. Form 40 is empty and serves as the appearance
  // of each check box and radio state, so the states differ in name and not in looks.
  std::map<std::uint32_t, std::string> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>"},
      {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
      {3, "<< /Fields [" + refs(listed) + "] /DA (/Helv 0 Tf 0 g) " + form_extra + " >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [" + refs(annots) + "] >>"},
      {40, testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "")},
  };
  // Inserting into a map does not replace what is there, so a field numbered 1 to 4 or 40 would be
  // dropped without a word. Callers number their fields from 10 up and keep clear of 40.
  objects.insert(fields.begin(), fields.end());
  DocumentServices services = testing::ops_services();
  // A fill that changes a value also draws it, so the session needs the appearance builder.
  services.appearance = build::appearance_builder();
  ::osmirapdf::testing::PdfFixture pdf;
  std::uint32_t size = 2;
  for (const auto& [number, body] : objects) {
    pdf.object(number, body);
    size = std::max(size, number + 1);
  }
  pdf.table("/Size " + std::to_string(size) + " /Root 1 0 R");
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), services);
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// A parent of 0 means that there is none, which is free to use because object 0 is never an
// ordinary object in a PDF. All widgets share one /Rect, as these tests compare entries and not
// pictures.
std::string fill_widget(const std::string& entries, std::uint32_t parent = 0) {
  return "<< /Type /Annot /Subtype /Widget /P 4 0 R /Rect [10 10 110 30] " +
         (parent != 0 ? "/Parent " + std::to_string(parent) + " 0 R " : std::string()) + entries + " >>";
}

// The key beside Off is the widget's on state, the name that /AS takes when the button is switched
// on.
std::string on_off_states(std::string_view on) { return "/AP << /N << /" + std::string(on) + " 40 0 R /Off 40 0 R >> >>"; }

// The kinds of field a filler meets, each a field merged with its widget unless it
// has several.
Document open_fill_kinds() {
  // The flags choose the kind: 65536 is a push button, 32768 a radio group, 131072 a combo box and
  // 2097152 a list that takes several choices. Radio widgets 16 and 17 share the state A while 18
  // has the state 1, and /Opt gives one export value for each widget in order, so Green belongs to
  // 18. The form lists field 15, the page its three widgets.
  return open_fill_form(
      {{10, fill_widget("/FT /Tx /T (name) /MaxLen 4 /V (old) /RV (<p>old</p>) /F 4")},
       {12, fill_widget("/FT /Btn /Ff 65536 /T (push)")},
       {13, fill_widget("/FT /Sig /T (sig)")},
       {14, fill_widget("/FT /Btn /T (box) /AS /Off " + on_off_states("Yes"))},
       {15, "<< /FT /Btn /Ff 32768 /T (radio) /Opt [(Red) (Blue) (Green)] /Kids [16 0 R 17 0 R 18 0 R] >>"},
       {16, fill_widget("/AS /Off " + on_off_states("A"), 15)},
       {17, fill_widget("/AS /Off " + on_off_states("A"), 15)},
       {18, fill_widget("/AS /Off " + on_off_states("1"), 15)},
       {20, fill_widget("/FT /Ch /Ff 131072 /T (combo) /Opt [[(x) (Ex)] (y)]")},
       {21, fill_widget("/FT /Ch /Ff 2097152 /T (list) /Opt [(A) (B) (C)] /V (B) /I [1]")},
       {22, fill_widget("/FT /Ch /T (single) /Opt [(A) (B)]")},
       {23, fill_widget("/FT /Tx /T (amount) /AA << /K << /S /JavaScript /JS (AFNumber_Keystroke(2, 2, 0, 0, \"\", true);) >> "
                   ">>")},
       {24, fill_widget("/FT /Tx /T (score) /AA << /V << /S /JavaScript /JS (AFRange_Validate(true, 0, true, 100);) >> >>")},
       {25, fill_widget("/FT /Btn /T (bare) /AS /Off")}},
      {10, 12, 13, 14, 15, 20, 21, 22, 23, 24, 25}, {10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 23, 24, 25});
}

// The value is put in as raw JSON, so callers write the whole object with its quotes. Whatever is
// passed as extra must begin with a comma, as it lands right after the value inside the same
// object.
std::string fill_op(std::string_view field, std::string_view value, std::string_view extra = "") {
  return R"(["setFieldValue",{"field":")" + std::string(field) + R"(","value":)" + std::string(value) +
         std::string(extra) + "}]";
}

// Several ops in one log are applied by a single apply_ops call; the tests use this to see that
// one op finds what the op before it changed.
std::string fill_log(const std::vector<std::string>& ops) {
  std::string text = R"({"v":1,"ops":[)";
  for (std::size_t i = 0; i < ops.size(); ++i) text += (i == 0 ? "" : ",") + ops[i];
  return text + "]}";
}

// The code and message of the refusal, or empty on success.
std::string apply_fill(Document& document, const std::vector<std::string>& ops) {
  // The log needs a name of its own: the view passed on holds just a pointer and a length, so the
  // string has to outlive the call.
  const std::string log = fill_log(ops);
  auto applied = apply_ops(document, syntax::BytesView(log.data(), log.size()));
  return applied ? std::string() : std::string(applied.error().code()) + " " + applied.error().message();
}

// Three answers are kept apart: "none" when the object is missing or is no dictionary, "-" when
// the dictionary lacks the key, and otherwise the value as it would be written, so a text reads
// "(x)" and a name "/x".
std::string entry_text(const Document& document, std::uint32_t number, std::string_view key) {
  auto value = document.store().get_object(ObjectId{number, 0});
  if (!value || !*value || (**value)->as_dictionary() == nullptr) return "none";
  const syntax::Object* found = syntax::dict_get(*(**value)->as_dictionary(), key);
  return found != nullptr ? syntax::object_to_bytes(*found) : "-";
}

TEST(SetFieldValueTest, RefusalsWriteNothing) {
  struct Case {
    std::string name;
    std::string op;
    std::string error;
  };
  // Several rows are valid but for one point. Both texts given to the combo box are among its
  // options, so the count is what is refused. The text for field 10 has five characters where
  // /MaxLen is 4, and 100.5 is just above the range's 100. A button is switched off with null, so
  // "Off" is refused as a state although the widget has an appearance by that name.
  const std::vector<Case> cases = {
      {"a push button", fill_op("f12.0", R"({"type":"text","value":"x"})"), "field-value-invalid kind"},
      {"a signature", fill_op("f13.0", R"({"type":"clear"})"), "field-is-signature"},
      {"no such field", fill_op("f99.0", R"({"type":"clear"})"), "unknown-field"},
      {"Off by name", fill_op("f14.0", R"({"type":"button","value":"Off"})"), "field-value-invalid state"},
      {"a state no widget has", fill_op("f15.0", R"({"type":"button","value":"Purple"})"), "field-value-invalid state"},
      {"two texts for a single list", fill_op("f22.0", R"({"type":"choice","value":["A","B"]})"),
       "field-value-invalid count"},
      {"two texts for a combo box", fill_op("f20.0", R"({"type":"choice","value":["x","y"]})"),
       "field-value-invalid count"},
      {"an unknown option", fill_op("f21.0", R"({"type":"choice","value":["Z"]})"), "field-value-invalid option"},
      {"a text for a combo box", fill_op("f20.0", R"({"type":"text","value":"x"})"), "field-value-invalid kind"},
      {"a choice for a text", fill_op("f10.0", R"({"type":"choice","value":["x"]})"), "field-value-invalid kind"},
      {"five characters for four", fill_op("f10.0", R"({"type":"text","value":"ÄÖÜßé"})"),
       "field-value-invalid max-len"},
      {"out of range", fill_op("f24.0", R"({"type":"text","value":"100.5"})"), "field-value-invalid range"},
      {"not a number", fill_op("f23.0", R"({"type":"text","value":"abc"})"), "field-value-invalid format"},
      {"a font not sent", fill_op("f10.0", R"({"type":"text","value":"ok"})", R"(,"fonts":[")" + std::string(64, 'a') + R"("])"), "unknown-blob"},
      {"hiding a signature", R"(["setFieldHidden",{"field":"f13.0","hidden":true}])", "field-is-signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh document, so that the slot count below speaks of this op alone.
    Document document = open_fill_kinds();
    const std::string error = apply_fill(document, {c.op});
    // The message may go on after the detail, so the start is compared; rows that give the code
    // alone accept any message.
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    EXPECT_EQ(document.store().state().slot_count(), 0U);
  }
}

TEST(SetFieldValueTest, WritesWhatEachKindStores) {
  struct Case {
    std::string name;
    std::string op;
    // An entry of "-" expects the key to be gone, not to be empty: a clear removes /V and /RV from
    // the text field, and an empty choice removes /V and /I from the list.
    std::vector<std::tuple<std::uint32_t, std::string, std::string>> entries;  // object, key, written form
  };
  // The text ÄÖÜß takes eight bytes in UTF-8 but counts as four characters, so it fits /MaxLen 4,
  // and it is stored with one byte for each. Choosing C and A keeps that order in /V, while /I is
  // sorted to [0 2]. Green is the third export value, so it selects widget 18 and the stored name
  // is its state, /1. The radio value A turns on 16 but not 17, as the group does not act in
  // unison. 1234,50 is stored as 1234.5.
  const std::vector<Case> cases = {
      {"a text of four two-byte characters",
       fill_op("f10.0", R"({"type":"text","value":"ÄÖÜß"})"),
       {{10, "V", "(\xC4\xD6\xDC\xDF)"}, {10, "RV", "-"}}},
      {"a clear on a text", fill_op("f10.0", R"({"type":"clear"})"), {{10, "V", "-"}, {10, "RV", "-"}}},
      {"a check box on", fill_op("f14.0", R"({"type":"button","value":"Yes"})"), {{14, "V", "/Yes"}, {14, "AS", "/Yes"}}},
      {"a check box off", fill_op("f14.0", R"({"type":"button","value":null})"), {{14, "V", "/Off"}, {14, "AS", "/Off"}}},
      {"a box without states takes any", fill_op("f25.0", R"({"type":"button","value":"On"})"),
       {{25, "V", "/On"}, {25, "AS", "/On"}}},
      {"radio A outside unison",
       fill_op("f15.0", R"({"type":"button","value":"A"})"),
       {{15, "V", "/A"}, {16, "AS", "/A"}, {17, "AS", "/Off"}, {18, "AS", "/Off"}}},
      {"radio by an option's export value",
       fill_op("f15.0", R"({"type":"button","value":"Green"})"),
       {{15, "V", "/1"}, {16, "AS", "/Off"}, {18, "AS", "/1"}}},
      {"a multi-select list given C and A",
       fill_op("f21.0", R"({"type":"choice","value":["C","A"]})"),
       {{21, "V", "[(C) (A)]"}, {21, "I", "[0 2]"}}},
      {"an empty choice", fill_op("f21.0", R"({"type":"choice","value":[]})"), {{21, "V", "-"}, {21, "I", "-"}}},
      {"a combo box by export value", fill_op("f20.0", R"({"type":"choice","value":["x"]})"), {{20, "V", "(x)"}}},
      {"a comma decimal under the keystroke", fill_op("f23.0", R"({"type":"text","value":"1234,50"})"),
       {{23, "V", "(1234.5)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open_fill_kinds();
    ASSERT_EQ(apply_fill(document, {c.op}), "");
    for (const auto& [number, key, written] : c.entries) EXPECT_EQ(entry_text(document, number, key), written) << key;
  }
}

TEST(SetFieldValueTest, ANewValueIsDrawnAndTheSameValueDrawsNothing) {
  Document document = open_fill_kinds();
  ASSERT_EQ(apply_fill(document, {fill_op("f10.0", R"({"type":"text","value":"Ada"})")}), "");
  // Field 10 starts without an /AP, so having one now means that the value was drawn. Check box 14
  // was not named and keeps its states as they were.
  EXPECT_NE(entry_text(document, 10, "AP"), "-");
  EXPECT_EQ(entry_text(document, 14, "AP"), "<< /N << /Yes 40 0 R /Off 40 0 R >> >>");

  // The value it has: only the rich text goes, nothing is drawn.
  Document same = open_fill_kinds();
  // The value is already "old", but the op is not skipped altogether: /RV has to go, since /V is
  // now set as plain text.
  ASSERT_EQ(apply_fill(same, {fill_op("f10.0", R"({"type":"text","value":"old"})")}), "");
  EXPECT_EQ(entry_text(same, 10, "RV"), "-");
  EXPECT_EQ(entry_text(same, 10, "AP"), "-");

  // A box whose widget has no states is drawn with the state it was given.
  Document bare = open_fill_kinds();
  ASSERT_EQ(apply_fill(bare, {fill_op("f25.0", R"({"type":"button","value":"On"})")}), "");
  // The new appearance is filed under the given name, On, so that it matches the /AS written by
  // the same fill.
  EXPECT_TRUE(entry_text(bare, 25, "AP").starts_with("<< /N << /On ")) << entry_text(bare, 25, "AP");
}

TEST(SetFieldHiddenTest, FlipsOnlyTheHiddenBit) {
  Document document = open_fill_kinds();
  const auto hide = [&](std::string_view field, bool hidden) {
    return apply_fill(document, {R"(["setFieldHidden",{"field":")" + std::string(field) + R"(","hidden":)" +
                            (hidden ? "true" : "false") + "}]"});
  };
  ASSERT_EQ(hide("f10.0", true), "");
  // Hidden is the bit with value 2, so 4 becomes 6 and then 4 again; the Print bit is carried
  // through both changes.
  EXPECT_EQ(entry_text(document, 10, "F"), "6");
  ASSERT_EQ(hide("f10.0", false), "");
  EXPECT_EQ(entry_text(document, 10, "F"), "4");
  const auto slots = document.store().state().slot_count();
  ASSERT_EQ(hide("f14.0", false), "");
  // Field 14 has no /F, which already means that it is not hidden. Showing it must neither add /F
  // 0 nor take a slot in the store.
  EXPECT_EQ(entry_text(document, 14, "F"), "-");
  EXPECT_EQ(document.store().state().slot_count(), slots);

  // Each widget page once, whether or not a flag changed.
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  auto applied = make_op<OpKind::SetFieldHidden>(SetFieldHiddenArgs{ElementId::of_object(IdKind::Field, {15, 0}), true})
                     ->apply(document);
  ASSERT_TRUE(applied);
  const auto* record = static_cast<const OpChangeRecord*>(applied->get());
  // Widgets 16, 17 and 18 are all on page 4, so the page is named once and not three times.
  EXPECT_EQ(record->touched, std::vector<ElementId>{ElementId::of_object(IdKind::Page, {4, 0})});
  ASSERT_TRUE(commit(document));
  // The flag belongs to the widgets, so hiding field 15 writes /F on its three kids. They had none
  // before, which makes the result 2.
  for (const std::uint32_t kid : {16U, 17U, 18U}) EXPECT_EQ(entry_text(document, kid, "F"), "2");
  const auto& since = document.edit_state<EditState>().since_base;
  EXPECT_TRUE(since.hidden_fields.contains(ElementId::of_object(IdKind::Field, {15, 0})));
}

// a and b add up into total; c multiplies a and b; the signature may lock total.
Document open_fill_sums(const std::string& a, const std::string& b, const std::string& order,
                   const std::string& signature = "") {
  // The calculations are Acrobat's form scripts and find their operands by field name, not by
  // object. That is why renaming or deleting a field changes a total.
  const std::string sum = "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate(\"SUM\", new Array (\"a\", \"b\"));) >> >>";
  const std::string product =
      "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate(\"PRD\", new Array (\"a\", \"b\"));) >> >>";
  std::map<std::uint32_t, std::string> fields = {
      {30, fill_widget("/FT /Tx /T (a) " + a)},
      {31, fill_widget("/FT /Tx /T (b) " + b)},
      {32, fill_widget("/FT /Tx /T (total) /V (0) " + sum)},
      {33, fill_widget("/FT /Tx /T (product) " + product)},
  };
  std::vector<std::uint32_t> listed = {30, 31, 32, 33};
  // Without a signature text there is no signature field at all. With one, field 34 has a /V
  // pointing at 35 and so counts as signed, which is what brings its /Lock into play.
  if (!signature.empty()) {
    fields.emplace(34, fill_widget("/FT /Sig /T (signed) /V 35 0 R " + signature));
    fields.emplace(35, "<< /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >>");
    listed.push_back(34);
  }
  // Each field is merged with its widget, so one list does for the form and for the page. The
  // order is put in as raw text, so "null" gives a /CO that holds nothing.
  return open_fill_form(fields, listed, listed, "/CO " + order);
}

TEST(RecalculateFieldsTest, CalculatedFieldsFollowInTheSameStep) {
  struct Case {
    std::string name;
    std::vector<std::string> ops;
    std::string order;
    std::string total;
    std::string product;
  };
  // 1,5 and 2.25 add up to 3.75 and multiply to 3.375. "12 apples" counts as 12 and "x" as 0, so
  // the product is 0. 0.1 + 0.2 is not exactly 0.3 in a double, so the result is rounded before it
  // is written. 1e200 times 1e200 overflows: product keeps no value, yet total, which comes after
  // it in the order, is still calculated. In the cycle row b has no value and is left out of the
  // product, which gives 2 and not 0.
  const std::vector<Case> cases = {
      {"comma and point", {fill_op("f30.0", R"({"type":"text","value":"1,5"})"), fill_op("f31.0", R"({"type":"text","value":"2.25"})")},
       "[32 0 R 33 0 R]", "(3.75)", "(3.375)"},
      {"words count as what they begin with", {fill_op("f30.0", R"({"type":"text","value":"12 apples"})"), fill_op("f31.0", R"({"type":"text","value":"x"})")},
       "[32 0 R 33 0 R]", "(12)", "(0)"},
      {"a tenth and two", {fill_op("f30.0", R"({"type":"text","value":"0.1"})"), fill_op("f31.0", R"({"type":"text","value":"0.2"})")},
       "[32 0 R]", "(0.3)", "-"},
      {"a product past the largest number stays", {fill_op("f30.0", R"({"type":"text","value":"1e200"})"), fill_op("f31.0", R"({"type":"text","value":"1e200"})")},
       "[33 0 R 32 0 R]", "(2e+200)", "-"},
      {"non-fields, repeats and a cycle in the order", {fill_op("f30.0", R"({"type":"text","value":"2"})")},
       "[7 0 R 32 0 R (x) 32 0 R 30 0 R 33 0 R 32 0 R]", "(2)", "(2)"},
      {"no order, no recalculation", {fill_op("f30.0", R"({"type":"text","value":"2"})")}, "null", "(0)", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Total starts with /V (0) and product without a /V, so "(0)" and "-" in the table can also
    // mean that nothing was calculated.
    Document document = open_fill_sums("", "", c.order);
    ASSERT_EQ(apply_fill(document, c.ops), "");
    EXPECT_EQ(entry_text(document, 32, "V"), c.total);
    EXPECT_EQ(entry_text(document, 33, "V"), c.product);
  }

  // An order of 10,000 entries, nearly all naming nothing or total again, calculates
  // total once.
  std::string long_order = "[";
  // Even places name total, 5,000 times over, and odd places name 101, 103 and so on up to 10099,
  // none of which exists.
  for (int i = 0; i < 10'000; ++i) long_order += i % 2 == 0 ? "32 0 R " : std::to_string(100 + i) + " 0 R ";
  Document long_listed = open_fill_sums("", "", long_order + "]");
  ASSERT_EQ(apply_fill(long_listed, {fill_op("f30.0", R"({"type":"text","value":"9"})")}), "");
  EXPECT_EQ(entry_text(long_listed, 32, "V"), "(9)");

  // One undo takes back the fills and what they calculated.
  Document document = open_fill_sums("/V (1)", "", "[32 0 R]");
  ASSERT_EQ(apply_fill(document, {fill_op("f31.0", R"({"type":"text","value":"4"})")}), "");
  EXPECT_EQ(entry_text(document, 32, "V"), "(5)");
  const auto& since = document.edit_state<EditState>().since_base;
  // A calculated field is entered among the fields with new values just like one that was filled
  // by hand.
  EXPECT_TRUE(since.fields_with_values.contains(ElementId::of_object(IdKind::Field, {32, 0})));
  // The undo takes total back to the 0 it had in the file and removes the /V that b did not have
  // before.
  ASSERT_TRUE(undo(document));
  EXPECT_EQ(entry_text(document, 32, "V"), "(0)");
  EXPECT_EQ(entry_text(document, 31, "V"), "-");
}

// The field a fill names, and the fields a calculation sums, are looked for in the form
// as it is now: a field renamed, deleted or created between two fills, in one log or
// in two, is seen.
TEST(RecalculateFieldsTest, FieldsRenamedDeletedOrCreatedBetweenFillsAreSeen) {
  const auto text = [](std::string_view value) { return R"({"type":"text","value":")" + std::string(value) + R"("})"; };
  Document document = open_fill_sums("", "", "[32 0 R]");
  // The id f31.0 follows the object and still works after the rename, but the script asks for the
  // name "b". Once 31 is called c, filling it with 5 no longer counts, and total is a alone, which
  // is 1.
  ASSERT_EQ(apply_fill(document, {fill_op("f30.0", text("1")), fill_op("f31.0", text("2")),
                                  R"(["renameField",{"field":"f31.0","name":"c"}])", fill_op("f31.0", text("5"))}),
            "");
  EXPECT_EQ(entry_text(document, 31, "V"), "(5)");
  EXPECT_EQ(entry_text(document, 32, "V"), "(1)") << "c is no operand";

  ASSERT_EQ(apply_fill(document, {R"(["deleteField",{"field":"f30.0"}])"}), "");
  // The first 13 characters are the length of "unknown-field", so the rest of the message is left
  // open.
  EXPECT_EQ(apply_fill(document, {fill_op("f30.0", text("3"))}).substr(0, 13), "unknown-field");

  // A field added by a plain edit of the store, joining the form's /Fields.
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  cos::ObjectStore& store = document.store();
  // The new field takes the name b, which has been free since the rename, so the script for total
  // finds it by that name.
  const auto created = store.add_object(::osmirapdf::testing::parse(fill_widget("/FT /Tx /T (b)")));
  ASSERT_TRUE(created);
  auto form_dict = store.get_object(ObjectId{3, 0});
  ASSERT_TRUE(form_dict && *form_dict);
  // The dictionary and its array are copied, changed and put back whole, so the change goes
  // through the store's own write inside this step, where undo and redo can follow it.
  syntax::Dictionary acroform = *(**form_dict)->as_dictionary();
  syntax::Array fields = *syntax::dict_get(acroform, "Fields")->as_array();
  fields.push_back(syntax::Object(*created));
  syntax::dict_set_object(acroform, "Fields", syntax::Object(std::move(fields)));
  ASSERT_TRUE(store.put_object(ObjectId{3, 0}, syntax::Object(std::move(acroform))));
  ASSERT_TRUE(commit(document));
  const std::string id = "f" + std::to_string(created->number) + ".0";
  // With a deleted and 31 renamed, the new b is the one operand left, so total is 7.
  ASSERT_EQ(apply_fill(document, {fill_op(id, text("7"))}), "");
  EXPECT_EQ(entry_text(document, 32, "V"), "(7)") << "the new b and no a";
  ASSERT_TRUE(undo(document));
  // Total goes back to 1, the value from the first log: deleting a did not recalculate it, as the
  // calculation follows a fill.
  EXPECT_EQ(entry_text(document, 32, "V"), "(1)");
  ASSERT_TRUE(redo(document));
  EXPECT_EQ(entry_text(document, 32, "V"), "(7)");
}

TEST(RecalculateFieldsTest, ASignaturesLockWithholdsWhatItCovers) {
  struct Case {
    std::string lock;
    bool withheld;
  };
  // Include locks the fields it names and Exclude all but those, so excluding a locks total. Names
  // must match in full: "tot" does not cover total.
  const std::vector<Case> cases = {
      {"/Lock << /Action /All >>", true},
      {"/Lock << /Action /Include /Fields [(total)] >>", true},
      {"/Lock << /Action /Include /Fields [(tot)] >>", false},
      {"/Lock << /Action /Exclude /Fields [(total)] >>", false},
      {"/Lock << /Action /Exclude /Fields [(a)] >>", true},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock);
    // Total is in the order twice, but a withheld calculation is recorded once, which the count of
    // 1 below depends on. The last row passes no lock text, so that form has no signature.
    Document document = open_fill_sums("", "", "[32 0 R 32 0 R]", c.lock);
    // The lock does not refuse the fills themselves: with /All it covers a and b as well, and both
    // still succeed. What is held back is the calculation that would follow, so total stays at 0
    // instead of 7 + 1 = 8.
    ASSERT_EQ(apply_fill(document, {fill_op("f30.0", R"({"type":"text","value":"7"})"), fill_op("f31.0", R"({"type":"text","value":"1"})")}), "");
    EXPECT_EQ(entry_text(document, 32, "V"), c.withheld ? "(0)" : "(8)");
    const auto& since = document.edit_state<EditState>().since_base;
    EXPECT_EQ(since.withheld_calculations.size(), c.withheld ? 1U : 0U);
  }
}

TEST(FieldValueHelpersTest, WidgetStatesOptionsAndComparisons) {
  // A widget without an on state stands for one that has no appearance states to choose from.
  const auto widget_with = [](std::uint32_t number, std::optional<std::string> on) {
    return model::WidgetRecord{.id = ElementId::of_object(IdKind::Annot, {number, 0}), .on_state = std::move(on)};
  };
  model::FieldRecord radio{.kind = FieldKind::RadioButton,
                           .widgets = {widget_with(1, "A"), widget_with(2, "A"), widget_with(3, "B")}};
  const auto states_of = [](const model::FieldRecord& field, std::optional<std::string> state) {
    std::vector<std::string> names;
    for (const WidgetStateChange& change : widget_states_for_value(field, state)) names.push_back(change.state);
    return names;
  };
  using Names = std::vector<std::string>;
  // There is one answer for each widget, in their order. Widgets 1 and 2 both have the state A,
  // but outside unison just the first is turned on.
  EXPECT_EQ(states_of(radio, "A"), (Names{"A", "Off", "Off"}));
  // This bit is the radio group's unison flag, under which widgets with the same state go on and
  // off together.
  radio.flags = 1U << 25;
  EXPECT_EQ(states_of(radio, "A"), (Names{"A", "A", "Off"}));
  EXPECT_EQ(states_of(radio, std::nullopt), (Names{"Off", "Off", "Off"}));
  const model::FieldRecord bare_box{.kind = FieldKind::CheckBox, .widgets = {widget_with(1, {}), widget_with(2, {})}};
  // With no on state of its own, a check box widget takes whatever name is given.
  EXPECT_EQ(states_of(bare_box, "Any"), (Names{"Any", "Any"}));
  EXPECT_TRUE(states_of({.kind = FieldKind::Text, .widgets = {widget_with(1, {})}}, "A").empty());

  const model::FieldRecord list{.kind = FieldKind::ListBox, .options = {{"a", "a"}, {"b", "b"}, {"a", "a"}}};
  const std::vector<std::string> chosen = {"a"};
  // The option a is there twice, and both places are returned.
  EXPECT_EQ(matching_option_indices(list, chosen, 0, 9), (std::vector<std::uint32_t>{0, 2}));
  const std::vector<std::uint64_t> huge = {3, ~0ULL};
  // The largest unsigned number does not fit a PDF integer held in 64 signed bits. It is cut to
  // the highest value that does, where a plain conversion would have turned it into -1.
  EXPECT_EQ(syntax::object_to_bytes(syntax::Object(index_array(huge))), "[3 9223372036854775807]");

  EXPECT_TRUE(same_field_value(model::FieldValue(model::ClearValue{}), model::ClearValue{}));
  // Having no value is not the same as a clear, and the same text given as a text and as a choice
  // differs by its kind.
  EXPECT_FALSE(same_field_value(std::nullopt, model::ClearValue{}));
  EXPECT_FALSE(same_field_value(model::FieldValue(model::TextValue{"x"}), model::ChoiceValue{{"x"}}));

  const std::vector<ElementId> ids = {ElementId::of_object(IdKind::Annot, {5, 0}, {records::PathStep::name("K")}),
                                      ElementId::of_trailer(IdKind::Annot),
                                      ElementId::of_object(IdKind::Annot, {6, 0})};
  // The field's own object comes first. The id that goes through /K lies inside object 5, and the
  // trailer's id has no object number, so both are passed over and 6 remains.
  EXPECT_EQ(direct_object_ids(ElementId::of_object(IdKind::Field, {4, 0}), ids),
            (std::vector<ObjectId>{{4, 0}, {6, 0}}));
}

TEST(RecalculateFieldsTest, CalculationsGiveNoTextForWhatIsNotFinite) {
  using model::CalculateOperation;
  const std::vector<double> huge = {1e200, 1e200};
  EXPECT_FALSE(calculate(CalculateOperation::Product, huge));
  const std::vector<double> opposite = {1e308, 1e308, -1e308};
  // The exact sum would be 1e308, which fits, but the first two terms already pass the largest
  // double at about 1.8e308. Adding the negative term does not bring the sum back from infinity.
  EXPECT_FALSE(calculate(CalculateOperation::Sum, opposite));
  // With no operands the average is 0 and not a division by zero, and the minimum is 0 as well.
  EXPECT_EQ(calculate(CalculateOperation::Average, {}), 0.0);
  EXPECT_EQ(calculate(CalculateOperation::Minimum, {}), 0.0);
  const std::vector<double> mixed = {2, -3.0000004, 5};
  // The result is rounded, so -3.0000004 comes back as -3.
  EXPECT_EQ(calculate(CalculateOperation::Minimum, mixed), -3.0);
  EXPECT_EQ(calculate(CalculateOperation::Maximum, mixed), 5.0);
}

}  // namespace
}  // namespace osmirapdf::ops
