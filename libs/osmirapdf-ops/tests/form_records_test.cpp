// The arguments of filling, hiding, the two orders and flattening, read on both paths
// (an operation in object form and one in array form): equal records, or the same
// refusal, except where a row gives the paths' stated difference.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/tree_source.hpp"
#include "osmirapdf/ops/forms/records.hpp"
#include "osmirapdf/ops/log.hpp"
#include "paths.hpp"
#include "records.hpp"

namespace osmirapdf::ops {
namespace {

using testing::expect_both_paths;
using testing::read_args;

// The same ID is written `f7.0` in the arguments: a letter for the kind, the object number, then
// the generation.
ElementId field_id(std::uint32_t number) { return ElementId::of_object(IdKind::Field, {number, 0}); }
// Widgets go by annotation IDs, written with an `a`. A field ID in their place is refused even if
// its number would fit.
ElementId widget_id(std::uint32_t number) { return ElementId::of_object(IdKind::Annot, {number, 0}); }

// 64 characters are accepted as a blob ID where the short `ab` is refused. Reading looks only at
// the form of the ID, so no such blob has to exist.
const std::string kFontBlob(64, 'a');

// setFieldValue has a reader written by hand that takes the object form alone, so its arguments as
// an array are refused even when they are complete.
TEST(FormRecordsTest, FillingAndHidingReadByHand) {
  const std::string keys = "expected one of `field`, `value`, `fonts`, `calculated`";
  const std::string not_object = "invalid type: sequence, expected the arguments of setFieldValue";
  const std::string variants = "expected one of `text`, `button`, `choice`, `clear`";
  struct Row {
    std::string args;
    // Empty means that the arguments are read without a refusal.
    std::string refusal;
  };
  // The rows fix which fault is reported when there are several. Unknown keys come first, the
  // alphabetically first of them (`alpha` before `zeta`), and they come before missing ones:
  // `{"alpha":1}` has no `field` either. `fonts` and `calculated` may be left out, but a null
  // there is refused rather than taken as absent. For a button the rule is reversed: `value` has
  // to be written, and null is one of its values.
  const std::vector<Row> rows = {
      {R"({"field":"f7.0","value":{"type":"text","value":"x"},"fonts":[],"calculated":true})", ""},
      {R"({"zeta":1,"alpha":2})", "unknown field `alpha`, " + keys},
      {R"({"alpha":1})", "unknown field `alpha`, " + keys},
      {R"({"value":{"type":"clear"}})", "missing field `field`"},
      {R"({"field":5,"value":{"type":"clear"}})", "invalid type: number, expected a field ID"},
      {R"({"field":"p3.0","value":{"type":"clear"}})", "expected a Field ID, found a Page ID"},
      // A missing value is found before a bad `calculated`; a bad `calculated` before
      // a bad content of the value.
      {R"({"field":"f7.0","calculated":"yes"})", "missing field `value`"},
      {R"({"field":"f7.0","value":{"type":"text","value":1},"calculated":"yes"})",
       "invalid type: string, expected a boolean"},
      {R"({"field":"f7.0","value":{"type":"clear"},"calculated":null})", "invalid type: null, expected a boolean"},
      {R"({"field":"f7.0","value":{"type":"clear"},"fonts":null})", "invalid type: null, expected a sequence"},
      {R"({"field":"f7.0","value":{"type":"clear"},"fonts":["ab"]})", "a font must be a blob ID"},
      {R"({"field":"f7.0","value":{"type":"clear"},"fonts":[1]})", "invalid type: number, expected a blob ID"},
      {R"({"field":"f7.0","value":{"type":"clear"},"fonts":[")" + kFontBlob + R"("]})", ""},
      {"[]", not_object},
      {R"(["f7.0",{"type":"clear"}])", not_object},
      {R"({"field":"f7.0","value":{"type":"clear","value":null}})", "unknown field `value`: a clear value has none"},
      {R"({"field":"f7.0","value":{"type":"button"}})", "missing field `value`"},
      {R"({"field":"f7.0","value":{"type":"button","value":null}})", ""},
      {R"({"field":"f7.0","value":{"type":"choice","value":[]}})", ""},
      {R"({"field":"f7.0","value":{"type":"choice","value":["a",1]}})", "invalid type: number, expected a string"},
      {R"({"field":"f7.0","value":{"type":"choice","value":"a"}})", "invalid type: string, expected a sequence"},
      {R"({"field":"f7.0","value":{"type":"Text","value":"x"}})", "unknown variant `Text`, " + variants},
      {R"({"field":"f7.0","value":{"type":3}})", "invalid type: number, expected a string"},
      {R"({"field":"f7.0","value":{"value":"x"}})", "missing field `type`"},
      {R"({"field":"f7.0","value":["text","x"]})", "invalid type: sequence, expected a field value"},
      {R"({"field":"f7.0","value":{"type":"text","value":"x","x":1}})",
       "unknown field `x`, expected one of `type`, `value`"},
  };
  // The refusal is given twice, once for each path, because this reader words its messages alike
  // on both.
  for (const Row& row : rows) expect_both_paths("setFieldValue", {{row.args, row.refusal, row.refusal}});

  // A key written twice counts with its later value.
  const auto read = read_args<OpKind::SetFieldValue>(
      R"({"field":"f7.0","value":{"type":"text","value":"a"},"value":{"type":"button","value":"On"}})");
  EXPECT_EQ(read.field, field_id(7));
  EXPECT_EQ(read.value, FieldValue(model::ButtonValue{"On"}));

  // The same order holds here: `{"hidden":true,"shown":false}` lacks `field`, yet the unknown
  // `shown` is what gets reported. A number does not pass for a boolean, not even 1.
  expect_both_paths("setFieldHidden",
                    {{R"({"field":"f7.0","hidden":true})", "", ""},
                     {R"({"field":"f7.0","hidden":1})", "invalid type: number, expected a boolean",
                      "invalid type: number, expected a boolean"},
                     {R"({"field":"f7.0"})", "missing field `hidden`", "missing field `hidden`"},
                     {R"({"hidden":true,"shown":false})", "unknown field `shown`, expected one of `field`, `hidden`",
                      "unknown field `shown`, expected one of `field`, `hidden`"},
                     {"[]", "invalid type: sequence, expected the arguments of setFieldHidden",
                      "invalid type: sequence, expected the arguments of setFieldHidden"}});
  EXPECT_EQ(read_args<OpKind::SetFieldHidden>(R"({"field":"f7.0","hidden":true})"),
            (SetFieldHiddenArgs{field_id(7), true}));
}

// The hand reader of setFieldValue beside the layer's reader of a field value inside
// the field records: the rows where they differ, and the rows where they agree.
TEST(FormRecordsTest, TheTwoFieldValueReadersDifferWhereTheyShould) {
  struct Row {
    std::string value;
    std::string by_hand;  // empty: reads as `read`
    std::string generic;
    // Set if at least one of the readers accepts the row, and empty only where both refuse it.
    std::optional<FieldValue> read;
  };
  // The layer's reader names its own type when an array has the wrong length, so its messages
  // cannot match those written by hand.
  const std::string generic_kind = "adjacently tagged enum FieldValue";
  // The layer's reader is the more lenient one in three ways. It takes a value as an array of type
  // and content, it reads a button without `value` as one with null, and it lets `clear` carry a
  // null. Where both refuse, the wording may still differ: in `[4,"x"]` the hand reader stops at
  // the array, while the other takes 4 as a variant index and finds it outside 0 to 3.
  const std::vector<Row> rows = {
      {R"({"type":"text","value":"x"})", "", "", model::TextValue{"x"}},
      {R"(["text","x"])", "invalid type: sequence, expected a field value", "", model::TextValue{"x"}},
      {R"({"type":"button"})", "missing field `value`", "", model::ButtonValue{}},
      {R"({"type":"button","value":null})", "", "", model::ButtonValue{}},
      {R"({"type":"clear","value":null})", "unknown field `value`: a clear value has none", "", model::ClearValue{}},
      {R"({"type":"clear"})", "", "", model::ClearValue{}},
      {R"({"type":"clear","value":1})", "unknown field `value`: a clear value has none",
       "invalid type: integer `1`, expected unit variant FieldValue::Clear", std::nullopt},
      {R"({"type":"text"})", "missing field `value`", "missing field `value`", std::nullopt},
      {R"(["clear"])", "invalid type: sequence, expected a field value", "invalid length 1, expected " + generic_kind,
       std::nullopt},
      {"[]", "invalid type: sequence, expected a field value", "invalid length 0, expected " + generic_kind,
       std::nullopt},
      {R"({"type":"Text","value":"x"})", "unknown variant `Text`, expected one of `text`, `button`, `choice`, `clear`",
       "unknown variant `Text`, expected one of `text`, `button`, `choice`, `clear`", std::nullopt},
      {R"({"type":"text","value":"x","extra":1})", "unknown field `extra`, expected one of `type`, `value`",
       R"(invalid value: string "extra", expected "type" or "value")", std::nullopt},
      {R"({"type":1,"value":"x"})", "invalid type: number, expected a string",
       "invalid type: integer `1`, expected string or map", std::nullopt},
      {R"([4,"x"])", "invalid type: sequence, expected a field value",
       "invalid value: integer `4`, expected variant index 0 <= i < 4", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    auto parsed = json::parse(row.value);
    ASSERT_TRUE(parsed);
    auto by_hand = read_field_value(*parsed);
    // Success is turned into the empty string, so one comparison catches a wrong message, an
    // unexpected refusal and an unexpected success.
    EXPECT_EQ(by_hand ? "" : by_hand.error(), row.by_hand);
    // The value is compared only if there is one. A reader that refuses a row it should accept has
    // already failed on the message.
    if (by_hand && row.read) { EXPECT_EQ(*by_hand, *row.read); }
    // Both readers work from the same parsed tree, so a difference between them cannot come from
    // the parsing.
    json::BufferedSource source(*parsed);
    FieldValue generic;
    auto read = json::Form<FieldValue>::read(source, generic);
    EXPECT_EQ(read ? "" : read.error().message, row.generic);
    if (read && row.read) { EXPECT_EQ(generic, *row.read); }
  }
}

// The intent is written either as a plain string or as a map with the variant as its single key
// and null as its content. Capitals count in both: `Print` is unknown.
TEST(FormRecordsTest, FlatteningReadsByHandAndItsIntentIsNoPlainName) {
  const std::string keys = "expected one of `fields`, `intent`";
  const std::string variants = "expected `view` or `print`";
  struct Row {
    std::string args;
    std::string refusal;
  };
  // With both keys missing, `fields` is the one reported. Among the unknown keys `x` and `b` it is
  // `b`, by alphabet and not by place. An empty field list is accepted at this stage, since
  // reading checks form alone.
  const std::vector<Row> rows = {
      {R"({"fields":["f7.0"],"intent":"print"})", ""},
      {R"({"fields":[],"intent":{"print":null}})", ""},
      {R"({"fields":[],"intent":"Print"})", "unknown variant `Print`, " + variants},
      {R"({"fields":[],"intent":{"Print":null}})", "unknown variant `Print`, " + variants},
      // The intent's own rule: an empty map is no unit here.
      {R"({"fields":[],"intent":{"print":{}}})", "invalid type: map, expected unit"},
      {R"({"fields":[],"intent":{"print":null,"view":null}})", "invalid value: map, expected map with a single key"},
      {R"({"fields":[],"intent":5})", "invalid type: integer `5`, expected string or map"},
      {"{}", "missing field `fields`"},
      {R"({"fields":[]})", "missing field `intent`"},
      {R"({"fields":{},"intent":"view"})", "invalid type: map, expected an array of field IDs"},
      {R"({"fields":[1],"intent":"view"})", "invalid type: number, expected a field ID"},
      {R"({"fields":["p3.0"],"intent":"view"})", "expected a Field ID, found a Page ID"},
      {"[]", "invalid type: sequence, expected the arguments of flattenForm"},
      {R"({"fields":[],"intent":"view","x":1,"b":2})", "unknown field `b`, " + keys},
  };
  for (const Row& row : rows) expect_both_paths("flattenForm", {{row.args, row.refusal, row.refusal}});
  // `intent` is written twice and before `fields`: the later `print` wins, and the order of the
  // keys has no effect on the record.
  EXPECT_EQ(read_args<OpKind::FlattenForm>(R"({"intent":"view","fields":["f7.0"],"intent":"print"})"),
            (FlattenFormArgs{{field_id(7)}, FlattenIntent::Print}));

  // Elsewhere the intent is a named value of the layer, and there an empty map is unit.
  for (const auto& [text, intent] : {std::pair{R"("view")", FlattenIntent::View},
                                     std::pair{R"({"print":{}})", FlattenIntent::Print}}) {
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed);
    json::BufferedSource source(*parsed);
    // The start value differs from Print, so the second row passes only if the reader really
    // stores its result.
    FlattenIntent read = FlattenIntent::View;
    ASSERT_TRUE(json::Form<FlattenIntent>::read(source, read)) << text;
    EXPECT_EQ(read, intent);
  }
}

// Both orders are read by the layer's general record reader, not by hand. That is why their
// arguments may also come as an array, with the members in order, and why a wrong length is
// reported with the name of the struct.
TEST(FormRecordsTest, TabAndCalculationOrders) {
  const std::string variants = "unknown variant `Rows`, expected one of `rows`, `columns`, `structure`, `custom`";
  // The order carries its `type` beside its other members. In array form the type comes first and
  // the rest is counted: `["rows",1]` leaves one element where `rows` takes none. The variants
  // differ in strictness: `structure` passes over a `widgets` it has no use for, while `custom`
  // needs `widgets`, though the list may be empty, and refuses any other key.
  expect_both_paths(
      "setTabOrder",
      {
          {R"({"page":"p1.0","order":{"type":"rows"}})", "", ""},
          {R"(["p1.0",{"type":"columns"}])", "", ""},
          {R"({"page":"p1.0","order":{"type":"structure","widgets":["a9.0"]}})", "", ""},
          {R"({"page":"p1.0","order":["rows",1]})", "invalid length 1, expected 0 elements in sequence",
           "invalid length 1, expected 0 elements in sequence"},
          {R"({"page":"p1.0","order":{"type":"custom"}})", "missing field `widgets`", "missing field `widgets`"},
          {R"({"page":"p1.0","order":{"type":"custom","widgets":[]}})", "", ""},
          {R"({"page":"p1.0","order":["custom",["a9.0"]]})", "", ""},
          {R"({"page":"p1.0","order":{"type":"custom","widgets":["f7.0"]}})", "expected a Annot ID, found a Field ID",
           "expected a Annot ID, found a Field ID"},
          // Every element's kind is looked at before any identifier is parsed.
          {R"({"page":"p1.0","order":{"type":"custom","widgets":["x",1]}})",
           "invalid type: integer `1`, expected a string", "invalid type: integer `1`, expected a string"},
          {R"({"page":"p1.0","order":{"type":"custom","widgets":[],"x":1}})", "unknown field `x`, expected `widgets`",
           "unknown field `x`, expected `widgets`"},
          {R"({"page":"p1.0","order":{}})", "missing field `type`", "missing field `type`"},
          {R"({"page":"p1.0","order":{"type":"Rows"}})", variants, variants},
          {R"({"page":"p1.0","order":5})", "invalid type: integer `5`, expected internally tagged enum TabOrderSpec",
           "invalid type: integer `5`, expected internally tagged enum TabOrderSpec"},
          {R"({"order":{"type":"rows"}})", "missing field `page`", "missing field `page`"},
          {R"({"page":"f7.0","order":{"type":"rows"}})", "expected a Page ID, found a Field ID",
           "expected a Page ID, found a Field ID"},
          {R"(["p1.0"])", "invalid length 1, expected struct SetTabOrder with 2 elements",
           "invalid length 1, expected struct SetTabOrder with 2 elements"},
      });
  // The widgets stay as given, 9 before 8. The order is the whole content of this argument, so
  // sorting the list or dropping entries would change its meaning.
  EXPECT_EQ(read_args<OpKind::SetTabOrder>(R"({"page":"p1.0","order":{"type":"custom","widgets":["a9.0","a8.0"]}})")
                .order,
            TabOrderSpec(tab_order::Custom{{widget_id(9), widget_id(8)}}));

  // In array form the outer brackets are the record and the inner ones its only member, so
  // `[["f7.0","f6.0"]]` is one list of two fields.
  expect_both_paths("setCalculationOrder",
                    {
                        {R"({"fields":[]})", "", ""},
                        {R"([["f7.0","f6.0"]])", "", ""},
                        {R"({"fields":"f7.0"})", R"(invalid type: string "f7.0", expected a sequence)",
                         R"(invalid type: string "f7.0", expected a sequence)"},
                        {R"({"fields":["a9.0"]})", "expected a Field ID, found a Annot ID",
                         "expected a Field ID, found a Annot ID"},
                        {"{}", "missing field `fields`", "missing field `fields`"},
                    });
  // Here too the sequence is kept: field 7 is listed before field 6 and has to stay there.
  EXPECT_EQ(read_args<OpKind::SetCalculationOrder>(R"({"fields":["f7.0","f6.0"]})").fields,
            (std::vector<ElementId>{field_id(7), field_id(6)}));

  // The list readers where no record holds the list.
  auto parsed = json::parse(R"(["a9.0",1])");
  ASSERT_TRUE(parsed);
  // The wording is the one setTabOrder gives for the same fault, so a list read by itself and one
  // inside a record report alike.
  EXPECT_EQ(read_annot_id_list(*parsed).error(), "invalid type: integer `1`, expected a string");
  parsed = json::parse(R"(["f7.0"])");
  // The field list reader is given a field ID, as the annotation list reader above was given an
  // `a` one: each expects its own kind.
  EXPECT_EQ(read_field_id_list(*parsed), std::vector<ElementId>{field_id(7)});
}

}  // namespace
}  // namespace osmirapdf::ops
