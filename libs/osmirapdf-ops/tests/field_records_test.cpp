// The arguments of making, redefining, renaming and deleting fields and of the widget
// operations, read on both paths (an operation in object form and one in array
// form), and how each is classed for the fold and the signature checks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "osmirapdf/ops/change/category.hpp"
#include "osmirapdf/ops/dispatch/reads.hpp"
#include "osmirapdf/ops/forms/field_records.hpp"
#include "osmirapdf/ops/log.hpp"
#include "paths.hpp"
#include "records.hpp"

namespace osmirapdf::ops {
namespace {

using testing::expect_both_paths;
using testing::read_args;

// These three build the ids that the JSON below spells with a letter and two numbers: "f7.0" reads
// as field_number(7), "a9.0" as annot_number(9) and "p1.0" as page_number(1). The second number is
// 0 in each.
ElementId field_number(std::uint32_t number) { return ElementId::of_object(IdKind::Field, {number, 0}); }
ElementId annot_number(std::uint32_t number) { return ElementId::of_object(IdKind::Annot, {number, 0}); }
ElementId page_number(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }

// Both paths alike, or where `value` is given, each its own.
struct FieldRow {
  std::string args;
  // The text expected when the operation is in object form. An empty string means that the
  // arguments are accepted.
  std::string refusal;
  // The text expected when the operation is in array form. The default copies `refusal`, which
  // works because members are initialised in the order of their declaration, so this one must stay
  // below it.
  std::string value = refusal;
};
void expect_field_rows(std::string_view op, const std::vector<FieldRow>& rows) {
  // Each row is passed on as a list of one, with both expectations spelled out, so a row written
  // with two strings checks the same text on both paths.
  for (const FieldRow& row : rows) expect_both_paths(op, {{row.args, row.refusal, row.value}});
}

// `keys` is pasted in straight after the rectangle, so it must be empty or begin with a comma. The
// closing braces end first the widget and then the arguments.
std::string widget_with(std::string_view keys) {
  return R"({"field":"f7.0","widget":{"page":"p1.0","rect":[0,0,10,10])" + std::string(keys) + "}}";
}

// The tables settle only whether arguments are accepted and with which words they are refused. The
// read_args comparisons after them settle which values come out, so a new key needs an entry in
// both.
TEST(FieldRecordsTest, WidgetsBordersAndRenaming) {
  // One text covers a wrong count and a wrong range: [0,1] has two numbers, and [2] has one that
  // is above 1.
  const std::string colour = "a colour is one, three or four numbers from 0 to 1";
  // In array form a widget may stop after its page and rectangle, but one element is too few and
  // nine are too many. Null is accepted for border, borderColor, background and export, and
  // refused for rotation and print. A solid style in object form lets an extra `pattern` pass,
  // while in array form an extra element is refused. A dashed style refuses keys that it does not
  // know.
  expect_field_rows(
      "addWidget",
      {
          {widget_with(""), ""},
          {R"(["f7.0",["p1.0",[0,0,10,10]]])", ""},
          {R"(["f7.0",["p1.0",[0,0,10,10],"On",{},[1],[0,0,1],90,false],true])", ""},
          {R"(["f7.0",["p1.0"]])", "invalid length 1, expected struct WidgetSpec with 8 elements"},
          {R"(["f7.0",["p1.0",[0,0,1,1],null,null,null,null,0,true,1]])",
           "invalid length 9, expected 8 elements in sequence", "invalid length 9, expected fewer elements in array"},
          {widget_with(R"(,"rotation":90)"), ""},
          {widget_with(R"(,"rotation":65536)"), "invalid value: integer `65536`, expected u16"},
          {widget_with(R"(,"rotation":-90)"), "invalid value: integer `-90`, expected u16"},
          {widget_with(R"(,"rotation":90.5)"), "invalid type: floating point `90.5`, expected u16"},
          {widget_with(R"(,"rotation":null)"), "invalid type: null, expected u16"},
          {widget_with(R"(,"print":null)"), "invalid type: null, expected a boolean"},
          {widget_with(R"(,"border":null,"borderColor":null,"background":null,"export":null)"), ""},
          {widget_with(R"(,"border":{"width":null})"), "invalid type: null, expected f64"},
          {widget_with(R"(,"border":{"style":null})"), "invalid type: null, expected internally tagged enum BorderStyle"},
          {widget_with(R"(,"border":{"style":{"type":"solid","pattern":[1]}})"), ""},
          {widget_with(R"(,"border":{"style":{"type":"dashed"}})"), "missing field `pattern`"},
          {widget_with(R"(,"border":{"style":{"type":"dashed","pattern":[],"phase":1}})"),
           "unknown field `phase`, expected `pattern`"},
          {widget_with(R"(,"border":{"style":{"type":"dotted"}})"),
           "unknown variant `dotted`, expected one of `solid`, `dashed`, `cloudy`"},
          {widget_with(R"(,"border":{"style":{"pattern":[1]}})"), "missing field `type`"},
          {widget_with(R"(,"border":{"style":["dashed",[3,1]]})"), ""},
          {widget_with(R"(,"border":{"style":["solid",1]})"), "invalid length 1, expected 0 elements in sequence"},
          {widget_with(R"(,"border":{"style":["cloudy"]})"),
           "invalid length 0, expected struct variant BorderStyle::Cloudy with 1 element"},
          {widget_with(R"(,"border":{"style":[true]})"), "invalid type: boolean `true`, expected variant identifier"},
          {widget_with(R"(,"borderColor":[0,1])"), colour},
          {widget_with(R"(,"background":[2])"), colour},
          {widget_with(R"(,"background":"red")"), R"(invalid type: string "red", expected a sequence)"},
          {widget_with(R"(,"export":1)"), "invalid type: integer `1`, expected a string"},
          {R"({"field":"f7.0","widget":{"page":"p1.0","rect":[0,0,1,1]},"tagged":null})", ""},
          {R"({"field":"f7.0","widget":{"page":"p1.0","rect":[0,0,1,1]},"tagged":"yes"})",
           R"(invalid type: string "yes", expected a boolean)"},
          {R"({"field":"f7.0","widget":{"page":"p1.0"}})", "missing field `rect`"},
          {R"({"field":"f7.0"})", "missing field `widget`"},
          {R"({"field":"a9.0","widget":{"page":"p1.0","rect":[0,0,1,1]}})", "expected a Field ID, found a Annot ID"},
      });

  // The style's tag is an index only where the buffered path reached the border.
  expect_field_rows("addWidget", {
                                     {widget_with(R"(,"border":{"style":{"type":2,"intensity":1}})"), "",
                                      "invalid type: integer `2`, expected variant identifier"},
                                     {widget_with(R"(,"border":{"style":{"type":3}})"),
                                      "invalid value: integer `3`, expected variant index 0 <= i < 3",
                                      "invalid type: integer `3`, expected variant identifier"},
                                 });

  // Only the page and the rectangle are set, so comparing with this value also pins what every
  // omitted key turns into.
  const WidgetSpec plain{.page = page_number(1), .rect = {0, 0, 10, 10}};
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas inside the initialiser would otherwise split it into several macro arguments.
  EXPECT_EQ(read_args<OpKind::AddWidget>(widget_with("")), (AddWidget{field_number(7), plain, std::nullopt}));
  EXPECT_EQ(read_args<OpKind::AddWidget>(R"(["f7.0",["p1.0",[0,0,10,10]]])").widget, plain);
  // Print is on by default, which makes the false at the end of the full widget below a real test
  // that the element was read.
  EXPECT_TRUE(plain.print);
  // The corners are given in reverse here, and the expected rectangle has them sorted: [10,10,0,0]
  // becomes {0, 0, 10, 10}.
  const WidgetSpec full =
      read_args<OpKind::AddWidget>(R"(["f7.0",["p1.0",[10,10,0,0],"On",{},[1],[0,0,1],90,false],true])").widget;
  // The count of numbers picks the colour type: [1] gives Gray and [0,0,1] gives Rgb. The empty
  // border object gives a default Border, not an absent one.
  EXPECT_EQ(full, (WidgetSpec{page_number(1), {0, 0, 10, 10}, "On", Border{}, content::colour::Gray{1},
                              content::colour::Rgb{0, 0, 1}, 90, false}));
  // No width is given, so the border is expected to have width 1 beside the dash pattern.
  EXPECT_EQ(read_args<OpKind::AddWidget>(widget_with(R"(,"border":{"style":["dashed",[3,1]]})")).widget.border,
            (Border{1, build::border::Dashed{{3, 1}}}));
  // The stray `pattern` leaves no mark on the value: the style is plain Solid, and the width that
  // follows it is still read as 2.
  EXPECT_EQ(read_args<OpKind::AddWidget>(widget_with(R"(,"border":{"style":{"type":"solid","pattern":[1]},"width":2})"))
                .widget.border,
            (Border{2, build::border::Solid{}}));

  // A rectangle may also be an object with named corners, and corners in reverse order are no
  // reason to refuse it.
  expect_field_rows("moveWidget", {
                                      {R"({"widget":"a9.0","rect":{"x0":10,"y0":50,"x1":0,"y1":20}})", ""},
                                      {R"({"widget":"f7.0","rect":[0,0,1,1]})", "expected a Annot ID, found a Field ID"},
                                      {R"(["a9.0"])", "invalid length 1, expected struct MoveWidget with 2 elements"},
                                  });
  // Each axis is sorted by itself: x has 10 and 0 and becomes 0 to 10, y has 50 and 20 and becomes
  // 20 to 50.
  EXPECT_EQ(read_args<OpKind::MoveWidget>(R"(["a9.0",[10,50,0,20]])"), (MoveWidget{annot_number(9), {0, 20, 10, 50}}));

  expect_field_rows("removeWidget", {
                                        {R"({"widget":"a9.0"})", ""},
                                        {R"({"widgets":["a9.0"]})", "unknown field `widgets`, expected `widget`"},
                                        {"[]", "invalid length 0, expected struct RemoveWidget with 1 element"},
                                    });
  // An empty name passes at this stage, since only the shape of the arguments is tested. In the
  // last row `field` is missing as well, yet the unknown key `nam` is what gets reported.
  expect_field_rows("renameField", {
                                       {R"({"field":"f7.0","name":""})", ""},
                                       {R"(["f7.0","a.b","c"])", "invalid length 3, expected 2 elements in sequence",
                                        "invalid length 3, expected fewer elements in array"},
                                       {R"({"field":"f7.0","name":null})", "invalid type: null, expected a string"},
                                       {R"({"name":"x","nam":"y"})", "unknown field `nam`, expected `field` or `name`"},
                                   });
  // The dot stays in the name as written; reading does not split it into parts.
  EXPECT_EQ(read_args<OpKind::RenameField>(R"(["f7.0","a.b"])"), (RenameField{field_number(7), "a.b"}));
}

// `kind` is pasted in as raw JSON, so a row can pass an object, an array or a quoted string.
// `more` must be empty or begin with a comma. An empty widget list is already written, so the row
// that adds "widgets":null repeats that key and expects the refusal to be about the null.
std::string field_of(std::string_view kind, std::string_view more = "") {
  return R"({"name":"a","kind":)" + std::string(kind) + R"(,"widgets":[])" + std::string(more) + "}";
}

TEST(FieldRecordsTest, FieldsMadeAndDeleted) {
  // Sixty-four lowercase hex digits, the shape that the refusal for "abc" asks for.
  const std::string blob(64, 'a');
  // The order here is also the order of the elements in array form: the long array row below runs
  // from the name "a" through to the empty font list. A new key changes this text and the counts
  // of 10 and 11 in the rows.
  const std::string keys =
      "expected one of `name`, `kind`, `widgets`, `tooltip`, `flags`, `appearance`, `defaultValue`, `value`, "
      "`tagged`, `fonts`";
  // The order matters beyond the message, because a kind may be given by its index. Counting from
  // 0, index 4 is `listBox`, and 9 lies outside the seven.
  const std::string kinds = "expected one of `text`, `checkBox`, `radioGroup`, `comboBox`, `listBox`, `pushButton`, "
                            "`signature`";
  // The first three elements are required and the other seven may be left out. Null is accepted
  // for maxLen, tooltip, tagged, value and defaultValue, but refused for comb, flags, appearance,
  // its size, fonts and widgets. A checkBox, which has no keys of its own, lets an extra `caption`
  // pass, whereas radioGroup has `toggleOff` and refuses it. The flags value 4294967296 is the
  // first number too large for 32 bits.
  expect_field_rows(
      "createField",
      {
          {"{}", "missing field `name`"},
          {field_of(R"({"type":"text"})"), ""},
          {R"(["a",["text"],[]])", ""},
          {R"(["a",["text",5,true],[{"page":"p1.0","rect":[0,0,1,1]}],"tip",4,{},["text","x"],null,true,[]])", ""},
          {R"(["a",["text"],[],null,0,{},null,null,null,[],1])", "invalid length 11, expected 10 elements in sequence",
           "invalid length 11, expected fewer elements in array"},
          {R"(["a",["text"]])", "invalid length 2, expected struct CreateField with 10 elements"},
          {field_of(R"({"type":"text"})", R"(,"bogus":1)"), "unknown field `bogus`, " + keys},
          {field_of(R"({"type":"checkBox","caption":"x"})"), ""},
          {field_of(R"(["checkBox","x"])"), "invalid length 1, expected 0 elements in sequence"},
          {field_of(R"({"type":"radioGroup","caption":"x"})"), "unknown field `caption`, expected `toggleOff`"},
          {field_of(R"({"type":"Text"})"), "unknown variant `Text`, " + kinds},
          {field_of(R"({"caption":"x"})"), "missing field `type`"},
          {field_of(R"(["pushButton"])"), "invalid length 0, expected struct variant FieldSpec::PushButton with 2 elements"},
          {field_of(R"({"type":"pushButton","caption":"Go","action":null})"), ""},
          {field_of(R"({"type":"text","comb":null})"), "invalid type: null, expected a boolean"},
          {field_of(R"({"type":"text","maxLen":null})"), ""},
          {field_of(R"({"type":"comboBox"})"), "missing field `options`"},
          {field_of(R"({"type":"comboBox","options":[]})"), ""},
          {field_of(R"({"type":"comboBox","options":["A"]})"), R"(invalid type: string "A", expected struct FieldOption)"},
          {field_of(R"({"type":"comboBox","options":[{"display":"x"}]})"), "missing field `export`"},
          {field_of(R"({"type":"listBox","options":[],"editable":true})"),
           "unknown field `editable`, expected `options` or `multiSelect`"},
          {field_of(R"({"type":"signature","lock":{"action":"all"},"seed":{}})"), ""},
          {field_of(R"({"type":"signature","lock":{"action":"Include"}})"),
           "unknown lock action `Include`, expected one of all, include, exclude"},
          {field_of(R"("text")"), R"(invalid type: string "text", expected internally tagged enum FieldSpec)"},
          {field_of(R"({"type":"text"})", R"(,"flags":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
          {field_of(R"({"type":"text"})", R"(,"flags":null)"), "invalid type: null, expected u32"},
          {field_of(R"({"type":"text"})", R"(,"appearance":null)"), "invalid type: null, expected struct FieldTextStyle"},
          {field_of(R"({"type":"text"})", R"(,"appearance":{"size":null})"), "invalid type: null, expected f64"},
          {field_of(R"({"type":"text"})", R"(,"appearance":{"color":[1,0]})"),
           "a colour is one, three or four numbers from 0 to 1"},
          {field_of(R"({"type":"text"})", R"(,"appearance":{"family":"arial"})"),
           "unknown variant `arial`, expected one of `helvetica`, `times`, `courier`"},
          {field_of(R"({"type":"text"})", R"(,"appearance":{"align":"middle"})"),
           "unknown variant `middle`, expected one of `left`, `center`, `right`"},
          {field_of(R"({"type":"text"})", R"(,"fonts":["abc"])"), "not a blob id (64 lowercase hex digits)"},
          {field_of(R"({"type":"text"})", R"(,"fonts":[")" + blob + R"("])"), ""},
          {field_of(R"({"type":"text"})", R"(,"fonts":null)"), "invalid type: null, expected a sequence"},
          {field_of(R"({"type":"text"})", R"(,"widgets":null)"), "invalid type: null, expected a sequence"},
          {field_of(R"({"type":"text"})", R"(,"tooltip":null,"tagged":null,"value":null,"defaultValue":null)"), ""},
          {field_of(R"({"type":"text"})", R"(,"value":{"type":"text"})"), "missing field `value`"},
      });

  // The kind is reached by the buffered path only from an operation in object form:
  // there a variant may be named by its index; and a field value may be ["clear"]
  // only where the buffered path reached it.
  expect_field_rows(
      "createField",
      {
          {field_of(R"({"type":4,"options":[["A"]]})"), "",
           "invalid type: integer `4`, expected variant identifier"},
          {field_of(R"({"type":9})"), "invalid value: integer `9`, expected variant index 0 <= i < 7",
           "invalid type: integer `9`, expected variant identifier"},
          {field_of(R"({"type":"text"})", R"(,"value":["clear",null])"), ""},
          {field_of(R"({"type":"text"})", R"(,"value":["clear"])"),
           "invalid length 1, expected adjacently tagged enum FieldValue"},
          {field_of(R"({"type":"text"})", R"(,"value":[3,null])"), "",
           "invalid type: integer `3`, expected variant identifier"},
      });

  // The shortest array that is accepted. It serves as the baseline for the two comparisons that
  // follow it.
  const CreateField least = read_args<OpKind::CreateField>(R"(["a",["text"],[]])");
  EXPECT_EQ(least, (CreateField{.name = "a", .kind = field_spec::Text{}}));
  // An empty appearance object reads the same as no appearance at all, so the result does not show
  // whether the key was present.
  EXPECT_EQ(read_args<OpKind::CreateField>(field_of(R"({"type":"text"})", R"(,"appearance":{})")), least);
  // When a field is made, null means the same as leaving the key out. This differs from
  // updateFieldDef, where null for tooltip or defaultValue is a change of its own.
  EXPECT_EQ(read_args<OpKind::CreateField>(
                field_of(R"({"type":"text"})", R"(,"tooltip":null,"tagged":null,"value":null,"defaultValue":null)")),
            least);
  // An option in array form may hold its export value alone. The display text is then absent, not
  // a copy of "A", and multiple selection is off.
  const auto list = read_args<OpKind::CreateField>(R"(["a",["listBox",[["A"]]],[]])");
  EXPECT_EQ(list.kind, FieldSpec(field_spec::ListBox{{{"A", std::nullopt}}, false}));
  // The alignment is written as an object with a null, {"center":null}, which must give the same
  // value as the plain string "center". Four numbers make the colour Cmyk.
  const auto styled = read_args<OpKind::CreateField>(
      field_of(R"({"type":"pushButton","caption":"Go","action":{"type":"resetForm"}})",
               R"(,"appearance":{"family":"times","size":9,"color":[0,0,0,1],"align":{"center":null}})"));
  // The expected kind is wrapped in FieldSpec, so that the general type is compared and a wrong
  // alternative fails as well as wrong contents.
  EXPECT_EQ(styled.kind, FieldSpec(field_spec::PushButton{"Go", button_action::ResetForm{}}));
  EXPECT_EQ(styled.appearance,
            (FieldTextStyle{FieldFontFamily::Times, 9, content::colour::Cmyk{0, 0, 0, 1}, TextAlign::Center}));

  // The kind of an id is part of the check: "a9.0" is well formed but names an annotation, so it
  // is refused before any document is consulted.
  expect_field_rows("deleteField",
                    {
                        {R"({"field":"f7.0"})", ""},
                        {"{}", "missing field `field`"},
                        {"[]", "invalid length 0, expected struct DeleteField with 1 element"},
                        {R"(["f7.0","f6.0"])", "invalid length 2, expected 1 element in sequence",
                         "invalid length 2, expected fewer elements in array"},
                        {R"({"field":"a9.0"})", "expected a Field ID, found a Annot ID"},
                        {R"({"field":7})", "invalid type: integer `7`, expected a string"},
                    });
}

// A patched property has three states: a key left out keeps it, null clears it and a value sets
// it. Flags, textStyle and options cannot be cleared, so for them null is the same as leaving the
// key out.
TEST(FieldRecordsTest, DefinitionChangesKeepClearAndSet) {
  // Only the field is required, and the array form holds at most 11 elements. The reader does not
  // know what kind of field f7.0 is, so a text style, options, a lock or a seed is accepted for it
  // without question.
  expect_field_rows(
      "updateFieldDef",
      {
          {R"({"field":"f7.0"})", ""},
          {R"(["f7.0"])", ""},
          {R"({"field":"f7.0","action":{"type":"submitForm"}})", "missing field `url`"},
          {R"({"field":"f7.0","action":{"type":"submitForm","url":"x"}})", ""},
          {R"({"field":"f7.0","action":{"type":"submitForm","url":"x","format":"PDF"}})",
           "unknown variant `PDF`, expected one of `fdf`, `xfdf`, `html`, `pdf`"},
          {R"({"field":"f7.0","action":["submitForm"]})",
           "invalid length 0, expected struct variant ButtonAction::SubmitForm with 4 elements"},
          {R"({"field":"f7.0","action":{"type":"resetForm","include":null}})", "invalid type: null, expected a boolean"},
          {R"({"field":"f7.0","action":{"type":"reset"}})", "unknown variant `reset`, expected `resetForm` or `submitForm`"},
          {R"({"field":"f7.0","textStyle":{},"options":[]})", ""},
          {R"({"field":"f7.0","maxLen":-1})", "invalid value: integer `-1`, expected u32"},
          {R"({"field":"f7.0","lock":{"action":"all"},"seed":{"mdp":2}})", ""},
          {R"({"field":"f7.0","caption":5})", "invalid type: integer `5`, expected a string"},
          {R"(["f7.0",null,null,null,null,null,null,null,null,null,null,null])",
           "invalid length 12, expected 11 elements in sequence", "invalid length 12, expected fewer elements in array"},
      });

  const UpdateFieldDef nothing = read_args<OpKind::UpdateFieldDef>(R"(["f7.0"])");
  EXPECT_EQ(nothing, UpdateFieldDef{.field = field_number(7)});
  // These must be keep and not clear: if a missing element were read as null, an update naming
  // only the field would remove its properties.
  EXPECT_TRUE(nothing.tooltip.is_keep() && nothing.max_len.is_keep() && nothing.lock.is_keep());
  // Null clears where a property can be removed, and changes nothing elsewhere.
  const UpdateFieldDef cleared =
      read_args<OpKind::UpdateFieldDef>(R"({"field":"f7.0","tooltip":null,"maxLen":null,"defaultValue":null})");
  EXPECT_TRUE(cleared.tooltip.is_clear() && cleared.max_len.is_clear() && cleared.default_value.is_clear());
  // Clearing three properties must not touch one that was not mentioned.
  EXPECT_TRUE(cleared.caption.is_keep());
  EXPECT_EQ(read_args<OpKind::UpdateFieldDef>(R"({"field":"f7.0","flags":null,"textStyle":null,"options":null})"),
            nothing);
  // Ten nulls follow the field, but only seven properties are cleared. The three not listed here,
  // flags, textStyle and options, stay as they are in an update that changes nothing.
  EXPECT_EQ(read_args<OpKind::UpdateFieldDef>(R"(["f7.0",null,null,null,null,null,null,null,null,null,null])"),
            (UpdateFieldDef{.field = field_number(7),
                            .tooltip = syntax::Patch<std::string>::clear(),
                            .max_len = syntax::Patch<std::uint32_t>::clear(),
                            .default_value = syntax::Patch<FieldValue>::clear(),
                            .caption = syntax::Patch<std::string>::clear(),
                            .action = syntax::Patch<ButtonAction>::clear(),
                            .lock = syntax::Patch<LockSpec>::clear(),
                            .seed = syntax::Patch<SeedValue>::clear()}));
  // An empty list and an empty style are values to be set, whereas null for the same keys meant no
  // change above.
  const UpdateFieldDef set = read_args<OpKind::UpdateFieldDef>(
      R"({"field":"f7.0","options":[],"textStyle":{},"action":{"type":"submitForm","url":"x"}})");
  EXPECT_EQ(set.options, std::vector<FieldOption>{});
  EXPECT_EQ(set.text_style, FieldTextStyle{});
  // Only the url is required, so the other members of SubmitForm are expected to hold their
  // defaults.
  EXPECT_EQ(set.action, syntax::Patch<ButtonAction>::set(button_action::SubmitForm{.url = "x"}));
  // An explicit false must come through as the second member, with the first left empty.
  EXPECT_EQ(read_args<OpKind::UpdateFieldDef>(R"({"field":"f7.0","action":{"type":"resetForm","include":false}})")
                .action.value(),
            ButtonAction(button_action::ResetForm{{}, false}));
}

// The invisible-signature test and the targets of each form operation.
TEST(FieldRecordsTest, CategoriesAndTargetsFollowTheRecords) {
  // NaN is not equal even to itself, so a rectangle with NaN in both x corners cannot pass for one
  // of zero width.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Makes a signature field with one widget for each rectangle, all on page 1. An empty list gives
  // a field without widgets, which is a case of its own below.
  const auto signature_field = [](std::string name, std::vector<WireRect> rects) {
    CreateField made{.name = std::move(name), .kind = field_spec::Signature{}};
    for (const WireRect& rect : rects) made.widgets.push_back({.page = page_number(1), .rect = rect});
    return made;
  };
  struct CategoryRow {
    std::string what;
    CreateField made;
    ChangeCategory category;
  };
  // An operation counts as signing only when four things hold: the kind is a signature, the name
  // has no dot, there is exactly one widget, and that widget has neither width nor height. The
  // first row meets them all and each later row breaks one. {0, 0, 1, 0} shows that zero height
  // alone is not enough.
  const std::vector<CategoryRow> rows = {
      {"a plain name and one point widget", signature_field("ab", {{5, 5, 5, 5}}), ChangeCategory::sign},
      {"a dotted name", signature_field("a.b", {{5, 5, 5, 5}}), ChangeCategory::structure},
      {"a widget of some size", signature_field("ab", {{0, 0, 1, 0}}), ChangeCategory::structure},
      {"a corner that is not a number", signature_field("ab", {{nan, 5, nan, 5}}), ChangeCategory::structure},
      {"two point widgets", signature_field("ab", {{5, 5, 5, 5}, {5, 5, 5, 5}}), ChangeCategory::structure},
      {"no widget", signature_field("ab", {}), ChangeCategory::structure},
      {"a text field", CreateField{.name = "ab", .kind = field_spec::Text{}, .widgets = {{.rect = {5, 5, 5, 5}}}},
       ChangeCategory::structure},
  };
  for (const CategoryRow& row : rows) {
    // Adds the row's description to any failure below, since the loop reports the same source line
    // for every row.
    SCOPED_TRACE(row.what);
    const OpPtr op = make_op(row.made);
    EXPECT_EQ(op_category(*op), row.category);
    // A field being made has no id yet, so its target is found by name. The target also carries
    // the category, which must agree with the one for the whole operation.
    EXPECT_EQ(op_targets(*op), (std::vector<OpTarget>{{.names = {row.made.name}, .category = row.category}}));
    // An invisible signature field signs rather than changes the form.
    EXPECT_EQ(changes_form_structure(*op), row.category == ChangeCategory::structure);
  }

  const ElementId field = field_number(7);
  const ElementId widget = annot_number(9);
  // Operations on existing objects point to them by id. A rename needs both the field's id and the
  // new name. The vector copies its elements out of the braced list, so OpPtr has to be copyable.
  const std::vector<std::pair<OpPtr, OpTarget>> targets = {
      {make_op(DeleteField{field}), {.field = field}},
      {make_op(UpdateFieldDef{.field = field}), {.field = field}},
      {make_op(AddWidget{.field = field}), {.field = field}},
      {make_op(RenameField{field, "new"}), {.names = {"new"}, .field = field}},
      {make_op(MoveWidget{widget, {}}), {.widget = widget}},
      {make_op(RemoveWidget{widget}), {.widget = widget}},
  };
  for (const auto& [op, target] : targets) {
    SCOPED_TRACE(op->name());
    // The operations here are mostly empty apart from their ids, so their category cannot hang on
    // the remaining arguments.
    EXPECT_EQ(op_category(*op), ChangeCategory::structure);
    EXPECT_EQ(op_targets(*op), std::vector<OpTarget>{target});
  }

  // A signing: an existing field signs and names no target; a new field is tested
  // as a new signature field is.
  const SignParams params;
  EXPECT_EQ(op_category(*make_op(Sign{sign_target::Field{field}, params})), ChangeCategory::sign);
  EXPECT_TRUE(op_targets(*make_op(Sign{sign_target::Field{field}, params})).empty());
  // Both corners are (3, 3), so the widget has no size, and "Sig" has no dot: the same conditions
  // as in the first row of the table above.
  const OpPtr invisible = make_op(Sign{sign_target::NewField{page_number(1), {3, 3, 3, 3}, "Sig"}, params});
  EXPECT_EQ(op_category(*invisible), ChangeCategory::sign);
  EXPECT_EQ(op_targets(*invisible), (std::vector<OpTarget>{{.names = {"Sig"}, .category = ChangeCategory::sign}}));
  // The same name with a widget 9 wide and 3 high. Only the size differs, and that turns the
  // signing into a change of structure.
  const OpPtr visible = make_op(Sign{sign_target::NewField{page_number(1), {0, 0, 9, 3}, "Sig"}, params});
  EXPECT_EQ(op_category(*visible), ChangeCategory::structure);
  EXPECT_EQ(op_targets(*visible), (std::vector<OpTarget>{{.names = {"Sig"}, .category = ChangeCategory::structure}}));
  // Other kinds keep the category of their row and name no target.
  const OpPtr rename_page_less = make_op(SetCalculationOrder{});
  // An operation can change the structure and still name no target, so an empty target list must
  // not be taken to mean that the form is left alone.
  EXPECT_EQ(op_category(*rename_page_less), ChangeCategory::structure);
  EXPECT_TRUE(op_targets(*rename_page_less).empty());
}

}  // namespace
}  // namespace osmirapdf::ops
