// A field's behaviours as the log gives them, and the helper-call scripts written
// from them, which the engine's own script reader must read back to the same
// behaviour.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "osmirapdf/model/form_script.hpp"
#include "osmirapdf/ops/forms/behaviour.hpp"
#include "paths.hpp"
#include "records.hpp"

namespace osmirapdf::ops {
namespace {

using model::ScriptTrigger;
using testing::expect_both_paths;
using testing::read_args;

// One argument text and the refusal expected from each of the two reading paths, where an empty
// string means the text is accepted. Because `value` defaults to `refusal`, a row gives a third
// string only where the paths differ, as with five elements in the array form. The default reads
// the member declared before it, so `value` has to stay after `refusal`.
struct BehaviourRow {
  std::string args;
  std::string refusal;
  std::string value = refusal;
};
// Each row goes to the checker as a list of its own, so the two expected texts travel with the one
// argument string they belong to.
void expect_behaviour_rows(const std::vector<BehaviourRow>& rows) {
  for (const BehaviourRow& row : rows) expect_both_paths("setFieldBehaviour", {{row.args, row.refusal, row.value}});
}

// The format is pasted in as raw JSON, not quoted, so a caller can pass an object, an array or a
// bare `3` and reach the reader's refusal for each shape.
std::string with_format(std::string_view format) { return R"({"field":"f7.0","format":)" + std::string(format) + "}"; }

// The texts are compared whole, so the order of names inside an "expected one of" list is part of
// what is checked, and so is the count of elements in a length message.
TEST(FieldBehaviourRecordsTest, ReadTheirShapesAndRefuseWithTheirTexts) {
  // The list follows the order of the separator numbers in the scripts: `commaDot` is 0, `dot` 1,
  // `dotComma` 2, `comma` 3 and `apostropheDot` 4.
  const std::string separators =
      "unknown variant `Dot`, expected one of `commaDot`, `dot`, `dotComma`, `comma`, `apostropheDot`";
  // The `zeta` and `alpha` rows fix which fault is told first. With `zeta` and a decimals of 300
  // the decimals are refused, though `zeta` is written first; with `alpha` the unknown name is
  // refused ahead of the missing decimals. Both fit keys being taken in alphabetical order. A
  // least value above the greatest passes here, since the reader judges shape only and the
  // executor refuses it later.
  expect_behaviour_rows({
      {R"({"field":"f7.0"})", ""},
      {R"(["f7.0"])", ""},
      {R"([])", "invalid length 0, expected struct SetFieldBehaviour with 4 elements"},
      {R"(["f7.0",null,null,null,null])", "invalid length 5, expected 4 elements in sequence",
       "invalid length 5, expected fewer elements in array"},
      {R"({"field":"p1.0"})", "expected a Field ID, found a Page ID"},
      {with_format(R"({"type":"number"})"), "missing field `decimals`"},
      {with_format(R"({"type":"number","decimals":256})"), "invalid value: integer `256`, expected u8"},
      {with_format(R"({"type":"number","decimals":-1})"), "invalid value: integer `-1`, expected u8"},
      {with_format(R"({"type":"number","decimals":2.5})"), "invalid type: floating point `2.5`, expected u8"},
      {with_format(R"({"type":"percent","decimals":1,"negative":"red"})"),
       "unknown field `negative`, expected one of `decimals`, `separator`, `prepend`"},
      {with_format(R"({"type":"number","decimals":1,"separator":{"dot":null}})"), ""},
      {with_format(R"({"type":"number","decimals":1,"separator":"Dot"})"), separators},
      {with_format(R"({"type":"number","decimals":1,"separator":1})"),
       "invalid type: integer `1`, expected string or map"},
      {with_format(R"({"type":"number","decimals":1,"separator":{"dot":null,"comma":null}})"),
       "invalid value: map, expected map with a single key"},
      // A variant index is for the buffered path only.
      {with_format(R"({"type":2,"pattern":"yyyy"})"), "", "invalid type: integer `2`, expected variant identifier"},
      {with_format(R"({"type":5,"pattern":"yyyy"})"), "invalid value: integer `5`, expected variant index 0 <= i < 5",
       "invalid type: integer `5`, expected variant identifier"},
      {with_format(R"({"type":null})"), "invalid type: null, expected variant identifier"},
      {with_format(R"(["time","HH:MM"])"), ""},
      {with_format(R"(["percent"])"), "invalid length 0, expected struct variant FormatSpec::Percent with 3 elements"},
      {with_format(R"({"pattern":"yyyy"})"), "missing field `type`"},
      {with_format(R"({"type":"date","type":"time","pattern":"HH:MM"})"), ""},
      {with_format("3"), "invalid type: integer `3`, expected internally tagged enum FormatSpec"},
      {with_format(R"({"type":"number","zeta":1,"decimals":300})"), "invalid value: integer `300`, expected u8"},
      {with_format(R"({"type":"number","alpha":1})"),
       "unknown field `alpha`, expected one of `decimals`, `separator`, `negative`, `currency`, `prepend`"},
      {with_format(R"({"type":"number","decimals":1,"prepend":null})"), "invalid type: null, expected a boolean"},
      {with_format(R"({"type":"special","kind":"Zip"})"),
       "unknown variant `Zip`, expected one of `zip`, `zipPlus4`, `phone`, `ssn`"},
      {R"({"field":"f7.0","validate":{"min":6,"max":5}})", ""},
      {R"({"field":"f7.0","validate":{"min":"1"}})", R"(invalid type: string "1", expected f64)"},
      {R"({"field":"f7.0","calculate":{"function":"sum"}})", "missing field `fields`"},
      {R"({"field":"f7.0","calculate":{}})", "missing field `function`"},
      {R"({"field":"f7.0","calculate":{"function":"avg","fields":[]}})",
       "unknown variant `avg`, expected one of `sum`, `average`, `product`, `minimum`, `maximum`"},
      {R"({"field":"f7.0","calculate":["sum"]})", "invalid length 1, expected struct CalculateSpec with 2 elements"},
      {R"({"field":"f7.0","calculate":{"function":"sum","fields":[1]}})",
       "invalid type: integer `1`, expected a string"},
  });
}

// A patch has three states that must not run together: an absent key keeps what the field has,
// null clears it, and a value sets it. The executor acts on that difference, so reading null as
// absent would turn a clear into a silent no-op.
TEST(FieldBehaviourRecordsTest, KeepAbsentNullAndValueApart) {
  const ElementId field = ElementId::of_object(IdKind::Field, {7, 0});
  // In the array form the trailing elements may be left out, and they then count as keep, exactly
  // like missing keys in the object form.
  EXPECT_EQ(read_args<OpKind::SetFieldBehaviour>(R"(["f7.0"])"), SetFieldBehaviour{.field = field});
  const auto cleared = read_args<OpKind::SetFieldBehaviour>(R"({"field":"f7.0","format":null})");
  EXPECT_TRUE(cleared.format.is_clear());
  EXPECT_TRUE(cleared.validate.is_keep() && cleared.calculate.is_keep());

  // Inside a format, null is not a clear. A null currency gives the same spec as a currency left
  // out, so the whole record equals one built from its decimals alone.
  const auto number = read_args<OpKind::SetFieldBehaviour>(
      with_format(R"({"type":"number","decimals":2,"currency":null})"));
  EXPECT_EQ(number.format.value(), FormatSpec(format_spec::Number{.decimals = 2}));
  // The array form of a tagged value puts the tag first and the fields after it by position, so
  // this is a percent format with 0 decimals, which equals the default one.
  const auto percent = read_args<OpKind::SetFieldBehaviour>(with_format(R"(["percent",0])"));
  EXPECT_EQ(percent.format.value(), FormatSpec(format_spec::Percent{}));
  // The key `type` is given twice and the later one counts, so the result is a time and not a
  // date.
  const auto date = read_args<OpKind::SetFieldBehaviour>(with_format(R"({"type":"date","type":"time","pattern":"HH:MM"})"));
  EXPECT_EQ(date.format.value(), FormatSpec(format_spec::Time{"HH:MM"}));

  // By position, null clears the format, `{"min":null}` sets a validation that has no bounds, and
  // the last array sets the calculation. A validation without bounds is still a value and must not
  // read as a clear. The repeated name `a` is kept twice, since a sum may count a field more than
  // once.
  const auto range = read_args<OpKind::SetFieldBehaviour>(R"(["f7.0",null,{"min":null},["sum",["a","a"]]])");
  EXPECT_TRUE(range.format.is_clear());
  EXPECT_EQ(range.validate.value(), ValidateSpec{});
  EXPECT_EQ(range.calculate.value(), (CalculateSpec{CalculateFunction::Sum, {"a", "a"}}));
}

// Every behaviour with the scripts it writes and the record its format or only
// script reads back as.
struct ScriptRow {
  // A format, a validation or a calculation; the alternative held decides which triggers get a
  // script.
  BehaviourSpec behaviour;
  // Left empty, as in the 1e300 row, it means that the text is not compared and only the reading
  // back is checked.
  std::vector<std::string> scripts;  // in the builder's order
  // One record serves both scripts of a format, so the Format and the Keystroke script have to
  // read back alike, apart from the percent case treated in the loop.
  model::FormScript read_back;
};

// Each behaviour is built into scripts, compared with the literal text, and passed through the
// script reader again. The literal text catches a change in the output that the reader would still
// accept, and the reading back catches text that looks right but is no longer recognised.
TEST(BehaviourScriptsTest, ReadBackAsTheBehaviourWritten) {
  using namespace format_spec;
  const std::string currency = "\"\\\n\xC2\xAD\xE2\x80\x8B\xE2\x82\xAC";
  // The script arguments and the record members run in different orders. `AFNumber_Format(20, 4,
  // 3, 0, ...)` gives decimals, separator, negative style, while the record lists currency,
  // prepend, negative 3, separator 4, decimals 20. Four time patterns have numbers, 0 to 3; `h:mm
  // tt` differs from `h:MM tt` only in case, and must go out as a pattern through the `Ex`
  // helpers. The percent helper gets its third argument only when the sign is prepended.
  std::vector<ScriptRow> rows = {
      {Number{.decimals = 2, .separator = SeparatorStyle::CommaDot, .negative = NegativeStyle::Parentheses,
              .currency = "$", .prepend = true},
       {R"(AFNumber_Format(2, 0, 2, 0, "$", true);)", R"(AFNumber_Keystroke(2, 0, 2, 0, "$", true);)"},
       model::NumberFormat{"$", true, 2, 0, 2}},
      {Number{.decimals = 2},
       {R"(AFNumber_Format(2, 0, 0, 0, "", false);)", R"(AFNumber_Keystroke(2, 0, 0, 0, "", false);)"},
       model::NumberFormat{"", false, 0, 0, 2}},
      {Number{.decimals = 20, .separator = SeparatorStyle::ApostropheDot, .negative = NegativeStyle::RedParentheses,
              .currency = currency},
       {R"(AFNumber_Format(20, 4, 3, 0, "\"\\\n\xad\u200b)" "\xE2\x82\xAC" R"(", false);)",
        R"(AFNumber_Keystroke(20, 4, 3, 0, "\"\\\n\xad\u200b)" "\xE2\x82\xAC" R"(", false);)"},
       model::NumberFormat{currency, false, 3, 4, 20}},
      {Number{.decimals = 0, .separator = SeparatorStyle::Dot, .negative = NegativeStyle::Red, .currency = "EUR"},
       {R"(AFNumber_Format(0, 1, 1, 0, "EUR", false);)", R"(AFNumber_Keystroke(0, 1, 1, 0, "EUR", false);)"},
       model::NumberFormat{"EUR", false, 1, 1, 0}},
      {Number{.decimals = 3, .separator = SeparatorStyle::DotComma, .negative = NegativeStyle::Minus},
       {R"(AFNumber_Format(3, 2, 0, 0, "", false);)", R"(AFNumber_Keystroke(3, 2, 0, 0, "", false);)"},
       model::NumberFormat{"", false, 0, 2, 3}},
      {Percent{.decimals = 1, .separator = SeparatorStyle::Comma},
       {"AFPercent_Format(1, 3);", "AFPercent_Keystroke(1, 3);"}, model::PercentFormat{false, 3, 1}},
      {Percent{.decimals = 2, .prepend = true}, {"AFPercent_Format(2, 0, true);", "AFPercent_Keystroke(2, 0);"},
       model::PercentFormat{true, 0, 2}},
      {Date{"dd/mm/yyyy"}, {R"(AFDate_FormatEx("dd/mm/yyyy");)", R"(AFDate_KeystrokeEx("dd/mm/yyyy");)"},
       model::DateFormat{"dd/mm/yyyy"}},
      {Date{"m/d"}, {R"(AFDate_FormatEx("m/d");)", R"(AFDate_KeystrokeEx("m/d");)"}, model::DateFormat{"m/d"}},
      {Time{"HH:MM"}, {"AFTime_Format(0);", "AFTime_Keystroke(0);"}, model::TimeFormat{"HH:MM"}},
      {Time{"h:MM tt"}, {"AFTime_Format(1);", "AFTime_Keystroke(1);"}, model::TimeFormat{"h:MM tt"}},
      {Time{"HH:MM:ss"}, {"AFTime_Format(2);", "AFTime_Keystroke(2);"}, model::TimeFormat{"HH:MM:ss"}},
      {Time{"h:MM:ss tt"}, {"AFTime_Format(3);", "AFTime_Keystroke(3);"}, model::TimeFormat{"h:MM:ss tt"}},
      {Time{"h:mm tt"}, {R"(AFTime_FormatEx("h:mm tt");)", R"(AFTime_KeystrokeEx("h:mm tt");)"},
       model::TimeFormat{"h:mm tt"}},
      {Special{SpecialKind::Zip}, {"AFSpecial_Format(0);", "AFSpecial_Keystroke(0);"}, model::SpecialFormat{0}},
      {Special{SpecialKind::ZipPlus4}, {"AFSpecial_Format(1);", "AFSpecial_Keystroke(1);"}, model::SpecialFormat{1}},
      {Special{SpecialKind::Phone}, {"AFSpecial_Format(2);", "AFSpecial_Keystroke(2);"}, model::SpecialFormat{2}},
      {Special{SpecialKind::Ssn}, {"AFSpecial_Format(3);", "AFSpecial_Keystroke(3);"}, model::SpecialFormat{3}},
      {ValidateSpec{.min = 1}, {"AFRange_Validate(true, 1, false, 0);"}, model::RangeValidate{true, 1, false, 0}},
      {ValidateSpec{.max = 10}, {"AFRange_Validate(false, 0, true, 10);"}, model::RangeValidate{false, 0, true, 10}},
      {ValidateSpec{}, {"AFRange_Validate(false, 0, false, 0);"}, model::RangeValidate{}},
      {ValidateSpec{.min = -2.5, .max = 0.1}, {"AFRange_Validate(true, -2.5, true, 0.1);"},
       model::RangeValidate{true, -2.5, true, 0.1}},
      {ValidateSpec{.min = 1e21},
       {"AFRange_Validate(true, 1" + std::string(21, '0') + ", false, 0);"}, model::RangeValidate{true, 1e21, false, 0}},
      {ValidateSpec{.max = 1e300}, {}, model::RangeValidate{false, 0, true, 1e300}},
      {CalculateSpec{CalculateFunction::Sum, {"a", "b.c"}}, {R"(AFSimple_Calculate("SUM", new Array ("a", "b.c"));)"},
       model::SimpleCalculate{{"a", "b.c"}, model::CalculateOperation::Sum}},
      {CalculateSpec{CalculateFunction::Average, {"x"}}, {R"(AFSimple_Calculate("AVG", new Array ("x"));)"},
       model::SimpleCalculate{{"x"}, model::CalculateOperation::Average}},
      {CalculateSpec{CalculateFunction::Product, {"price", "qty"}},
       {R"(AFSimple_Calculate("PRD", new Array ("price", "qty"));)"},
       model::SimpleCalculate{{"price", "qty"}, model::CalculateOperation::Product}},
      {CalculateSpec{CalculateFunction::Minimum, {"a,b", "q\"t"}},
       {R"(AFSimple_Calculate("MIN", new Array ("a,b", "q\"t"));)"},
       model::SimpleCalculate{{"a,b", "q\"t"}, model::CalculateOperation::Minimum}},
      {CalculateSpec{CalculateFunction::Maximum, {"a", "a"}}, {R"(AFSimple_Calculate("MAX", new Array ("a", "a"));)"},
       model::SimpleCalculate{{"a", "a"}, model::CalculateOperation::Maximum}},
  };
  // Keystroke stands before Format here, yet the expected scripts have Format first. The result
  // follows the builder's own order and not the order of this list.
  const std::vector<ScriptTrigger> all = {ScriptTrigger::Keystroke, ScriptTrigger::Format, ScriptTrigger::Validate,
                                          ScriptTrigger::Calculate};
  for (const ScriptRow& row : rows) {
    // All four triggers are offered for every behaviour, so the sizes below also show that a
    // validation or a calculation gives one script and a format two.
    const auto built = build_behaviour_scripts(row.behaviour, all);
    ASSERT_TRUE(built) << built.error().message();
    if (!row.scripts.empty()) {
      // This has to be an ASSERT: the loop indexes `row.scripts` by the position in the built
      // list, and would run past its end if more scripts were built than expected.
      ASSERT_EQ(built->size(), row.scripts.size());
    }
    for (std::size_t i = 0; i < built->size(); ++i) {
      // Each item carries the trigger it was built for, and that trigger is what the reader gets
      // below, so a script filed under the wrong slot is caught too.
      const ScriptItem& item = (*built)[i];
      if (!row.scripts.empty()) {
        EXPECT_EQ(item.script, row.scripts[i]);
      }
      // Large bounds must be written out in digits. 1e21 becomes a 1 followed by 21 zeros, and
      // 1e300, whose row gives no literal text, is held to the same rule by this line.
      EXPECT_EQ(item.script.find("e+"), std::string::npos) << "no exponent: " << item.script;
      const auto read = model::recognise_script(item.script, item.slot);
      // Nothing may be read from an empty result, so a script that isn't recognised ends the test
      // here, before the dereference below.
      ASSERT_TRUE(read) << item.script;
      // A keystroke script carries no percent position, and is read for its kind.
      if (item.slot == ScriptTrigger::Keystroke && std::holds_alternative<model::PercentFormat>(row.read_back)) {
        // `AFPercent_Keystroke(2, 0)` says nothing of where the sign goes, so for the row with
        // `prepend` set a comparison of whole records would fail. Asking for the percent record
        // also checks the kind, as `std::get` throws for another one.
        EXPECT_EQ(std::get<model::PercentFormat>(*read).decimals, std::get<model::PercentFormat>(row.read_back).decimals);
      } else {
        EXPECT_EQ(*read, row.read_back) << item.script;
      }
    }
  }
}

// The caller's triggers act as a filter on what a behaviour can write. Those asked for are built,
// and a trigger the behaviour has no script for is passed over without an error.
TEST(BehaviourScriptsTest, KeepOnlyTheSlotsWantedInOrder) {
  const std::vector<ScriptTrigger> format_slots = {ScriptTrigger::Format, ScriptTrigger::Keystroke};
  const auto both = build_behaviour_scripts(format_spec::Special{}, format_slots);
  ASSERT_TRUE(both);
  // `at` throws if the builder returned fewer than two items, so a missing script fails the test
  // and isn't read out of bounds.
  EXPECT_EQ(both->at(0).slot, ScriptTrigger::Format);
  EXPECT_EQ(both->at(1).slot, ScriptTrigger::Keystroke);
  const std::vector<ScriptTrigger> keystroke = {ScriptTrigger::Keystroke};
  const auto one = build_behaviour_scripts(format_spec::Special{}, keystroke);
  ASSERT_TRUE(one);
  // The default special format writes 0, the number of the zip kind. Only the keystroke script is
  // present, as the Format trigger wasn't asked for.
  EXPECT_EQ(*one, (std::vector<ScriptItem>{{ScriptTrigger::Keystroke, "AFSpecial_Keystroke(0);"}}));
  const std::vector<ScriptTrigger> validate = {ScriptTrigger::Validate};
  // A format has nothing to write for Validate, and the answer is a successful empty list. A
  // caller must not take an empty list for a refusal.
  EXPECT_TRUE(build_behaviour_scripts(format_spec::Special{}, validate)->empty());
}

// The builder's limits are tested from both sides where a limit has two sides: the last value that
// is written and the first that is refused. Anything that gets through has to be readable again,
// so these limits can't be loosened in the builder alone.
TEST(BehaviourScriptsTest, RefuseWhatWouldNotReadBack) {
  using namespace format_spec;
  // 128 letters of two bytes each, 256 bytes in all. As a date pattern this is accepted, and with
  // one more `a` it is refused, which shows that the limit of 128 counts characters and not bytes.
  std::string accents;
  for (int i = 0; i < 128; ++i) accents += "\xC3\xA9";
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<ScriptTrigger> all = {ScriptTrigger::Keystroke, ScriptTrigger::Format, ScriptTrigger::Validate,
                                          ScriptTrigger::Calculate};
  // `writes` is whether scripts come back at all; their text is the concern of the test before.
  struct Row {
    BehaviourSpec behaviour;
    bool writes;
  };
  // Equal bounds are a range of one value and are written. The calculation call adds 42 characters
  // around a single plain name, so the names of 32700 and 32745 letters make scripts of 32742 and
  // 32787 characters, and the longest script allowed lies between the two.
  const std::vector<Row> rows = {
      {Number{.decimals = 20}, true},
      {Number{.decimals = 21}, false},
      {Percent{.decimals = 21}, false},
      {Date{accents}, true},
      {Date{accents + "a"}, false},
      {Date{""}, false},
      {Time{""}, false},
      {Time{accents + "a"}, false},
      {ValidateSpec{.min = 5, .max = 5}, true},
      {ValidateSpec{.min = -inf}, false},
      {ValidateSpec{.max = std::numeric_limits<double>::quiet_NaN()}, false},
      {CalculateSpec{CalculateFunction::Sum, {}}, false},
      {CalculateSpec{CalculateFunction::Sum, {std::string(32700, 'a')}}, true},
      {CalculateSpec{CalculateFunction::Sum, {std::string(32745, 'a')}}, false},
      // A long currency is quoted whole, and then the script is too long.
      {Number{.decimals = 0, .currency = std::string(40000, 'c')}, false},
  };
  // On a failure the message shows which alternative of the behaviour the row held, not the row's
  // position in the list.
  for (const Row& row : rows) {
    const auto built = build_behaviour_scripts(row.behaviour, all);
    EXPECT_EQ(built.has_value(), row.writes) << row.behaviour.index();
    if (!built) {
      EXPECT_EQ(built.error().code(), "invalid-op");
      // All these refusals share one text, so it also answers for a calculation without fields and
      // for a script that has grown too long.
      EXPECT_EQ(built.error().message(),
                "the behaviour can't be written as a helper call that reads back: at most 20 decimals, a pattern of "
                "1 to 128 characters, finite bounds");
    }
  }
}

// The three name checks compare bytes without folding case, and treat the dot as the border
// between the parts of a fully qualified name.
TEST(BehaviourScriptsTest, CalculationNamesAreCheckedByteForByte) {
  using Names = std::vector<std::string>;
  // Spaces and letters outside ASCII are allowed in a name; only the form of the parts and control
  // characters are judged.
  EXPECT_FALSE(invalid_calculation_name(Names{"a", "a.b", "price total", "\xC3\xA9"}));
  // An empty part is refused wherever it stands: the whole name, before the first dot, after the
  // last, or between two. The last three hold control characters, a tab, 0x7F and U+0085, the last
  // of which takes two bytes in UTF-8. The good name in front of each shows that the search goes
  // past the first entry.
  for (const char* bad : {"", ".a", "a.", "a..b", "a\tb", "a\x7F", "a\xC2\x85"}) {
    EXPECT_TRUE(invalid_calculation_name(Names{"a", bad})) << bad;
  }

  // A name counts as an ancestor when it equals the field's name or a leading run of whole parts
  // of it. `a` is above `a.b`, but `a.bc` only shares letters with it, and `a.b.c` lies below,
  // which is allowed here.
  EXPECT_TRUE(reads_own_or_ancestor(Names{"a"}, "a.b"));
  EXPECT_TRUE(reads_own_or_ancestor(Names{"x", "a.b"}, "a.b"));
  EXPECT_FALSE(reads_own_or_ancestor(Names{"a.bc"}, "a.b"));
  EXPECT_FALSE(reads_own_or_ancestor(Names{"a.b.c"}, "a.b"));
  EXPECT_FALSE(reads_own_or_ancestor(Names{"A"}, "a.b"));

  // The form lists only `a.bc` and `total`, with no record for the parent `a`, so the next check
  // shows that a parent is known through the names below it.
  std::vector<model::FieldRecord> form(2);
  form[0].name = "a.bc";
  form[1].name = "total";
  // `a` is accepted because `a.bc` continues it at a dot. `a.b` is also the start of `a.bc`, but
  // it ends in the middle of a part, so it is unknown.
  EXPECT_FALSE(reads_unknown_field(Names{"a.bc", "a", "total"}, form));
  EXPECT_TRUE(reads_unknown_field(Names{"a.b"}, form));
  EXPECT_TRUE(reads_unknown_field(Names{"Total"}, form));
  EXPECT_TRUE(reads_unknown_field(Names{"a.bc.d"}, form));
  // With no fields in the form any name is unknown, while an empty list of names has nothing that
  // could be unknown.
  EXPECT_TRUE(reads_unknown_field(Names{"x"}, {}));
  EXPECT_FALSE(reads_unknown_field(Names{}, {}));
}

}  // namespace
}  // namespace osmirapdf::ops

// The executor, on a form whose fields stand for the cases: a field with a widget of
// its own whose format is custom JavaScript, a field under a parent that validates,
// a check box, a list box and a field whose keystroke is custom.
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using testing::object_text;

// Builds an XMP metadata stream around the given properties. They are pasted inside the opening
// tag of the description, which is closed straight after, so they have to be written as attributes
// such as `pdfaid:part="2"` and not as elements.
std::string behaviour_packet(const std::string& properties) {
  const std::string packet =
      R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
      R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" )"
      R"(xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" )" +
      properties + R"(/></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";
  return testing::stream_object("/Type /Metadata /Subtype /XML", packet);
}

// The tests address these objects by number. 5 is `price`, with its widget in 10; 6 is the parent
// `a`, and 7 below it is `a.b`; 8 is the check box, 9 the list box, 12 `total` and 13 a signature.
// 11 is left free and serves as the unknown field. The script on 6 has the form the engine writes
// itself, while those on 10 and 12 are custom.
std::map<std::uint32_t, std::string> behaviour_objects() {
  return {
      {1, "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>"},
      {2, "<< /Fields [5 0 R 6 0 R 8 0 R 9 0 R 12 0 R 13 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 20 0 R >> >> >>"},
      {3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
      {4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] /Annots [10 0 R 7 0 R 8 0 R 9 0 R 12 0 R 13 0 R] >>"},
      {5, "<< /FT /Tx /T (price) /Kids [10 0 R] >>"},
      {10, "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [10 10 110 30] /P 4 0 R "
           "/AA << /F << /S /JavaScript /JS (event.value = 1;) >> >> >>"},
      {6, "<< /T (a) /Kids [7 0 R] /AA << /V << /S /JavaScript /JS (AFRange_Validate\\(true, 0, false, 0\\);) >> >> >>"},
      {7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Parent 6 0 R /Rect [10 40 110 60] /P 4 0 R "
          "/DA (/Helv 10 Tf 0 g) >>"},
      {8, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /Rect [10 70 30 90] /P 4 0 R >>"},
      {9, "<< /Type /Annot /Subtype /Widget /FT /Ch /T (list) /Opt [(x)] /Rect [10 100 110 150] /P 4 0 R >>"},
      {12, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /Rect [10 160 110 180] /P 4 0 R "
           "/AA << /K << /S /JavaScript /JS (custom\\(\\);) >> >> >>"},
      {13, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /Rect [0 0 0 0] /P 4 0 R >>"},
      {20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
  };
}

// The map is taken by value with the standard objects as its default, so a test can alter one or
// two entries and still get the rest of the form.
Document behaviour_form(std::map<std::uint32_t, std::string> objects = behaviour_objects()) {
  return testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, objects);
}

// All the objects of these forms have generation 0, so the number alone is enough to name a field.
ElementId behaviour_field(std::uint32_t number) { return ElementId::of_object(model::IdKind::Field, {number, 0}); }

// Runs the operation and gives back either its change record or the refusal as one string, the
// code and the message joined by a colon, which is the form the tables below compare with.
std::expected<OpChangeRecord, std::string> set_behaviour(Document& document, const SetFieldBehaviour& args) {
  return testing::run_drawing(document, args);
}

// The three patches are left at keep, so a test sets just the one it is about, and passing the
// result unchanged asks for nothing.
SetFieldBehaviour behaviour_for(std::uint32_t number) { return SetFieldBehaviour{.field = behaviour_field(number)}; }

// Follows one field through setting, repeating, clearing and calculating. The steps share a
// document and build on each other, so their order matters.
TEST(SetFieldBehaviourTest, WritesScriptsOnTheFieldAndTakesThemOffItsWidgets) {
  Document document = behaviour_form();
  SetFieldBehaviour price = behaviour_for(5);
  price.format = syntax::Patch<FormatSpec>::set(format_spec::Number{.decimals = 2, .currency = "$", .prepend = true});
  price.validate = syntax::Patch<ValidateSpec>::set(ValidateSpec{.min = 0});
  const auto record = set_behaviour(document, price);
  ASSERT_TRUE(record) << record.error();
  // The scripts go on the field object 5, where every widget of the field shares them. The
  // parentheses of the calls are escaped because the script is stored as a PDF literal string.
  EXPECT_EQ(object_text(document, 5),
            "<< /FT /Tx /T (price) /Kids [10 0 R] /AA << /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, "
            "\"$\", true\\);) >> /K << /S /JavaScript /JS (AFNumber_Keystroke\\(2, 0, 0, 0, \"$\", true\\);) >> /V << "
            "/S /JavaScript /JS (AFRange_Validate\\(true, 0, false, 0\\);) >> >> >>");
  // The widget's own Format script would compete with the one now on the field. It was the only
  // entry of the widget's `/AA`, so the whole dictionary goes.
  EXPECT_EQ(object_text(document, 10).find("/AA"), std::string::npos) << object_text(document, 10);
  // A warning pairs the field's full name with the trigger whose custom script was lost. Just `F`
  // is named, since no keystroke or validation script stood there before.
  EXPECT_EQ(record->warnings, (std::vector<TextPair>{{"price", "F"}}));
  // The page is reported through the widget that lies on it, although the scripts are written to
  // the field.
  EXPECT_EQ(record->touched, std::vector<ElementId>{ElementId::of_object(model::IdKind::Page, {4, 0})});

  // The same again writes nothing and replaces nothing.
  const auto slots = document.store().state().slot_count();
  const auto again = set_behaviour(document, price);
  ASSERT_TRUE(again);
  // The scripts now in place are the ones the engine wrote, so nothing custom is lost the second
  // time and no warning is due.
  EXPECT_TRUE(again->warnings.empty());
  EXPECT_EQ(document.store().state().slot_count(), slots);

  // Clearing the format leaves the validation; a calculation joins and leaves /CO.
  SetFieldBehaviour clear = behaviour_for(5);
  clear.format = syntax::Patch<FormatSpec>::clear();
  // Both names exist in the form and neither is `price` or above it, as a calculation has to
  // satisfy both rules to be accepted.
  clear.calculate = syntax::Patch<CalculateSpec>::set(CalculateSpec{CalculateFunction::Product, {"a.b", "total"}});
  ASSERT_TRUE(set_behaviour(document, clear));
  const std::string field = object_text(document, 5);
  // The search includes the `<<` because `/F` alone would also match `/FT`, and `/K` in the next
  // line would match `/Kids`; both of those keys stay on the field.
  EXPECT_EQ(field.find("/F <<"), std::string::npos) << field;
  EXPECT_EQ(field.find("/K <<"), std::string::npos) << field;
  EXPECT_NE(field.find("AFRange_Validate"), std::string::npos) << field;
  EXPECT_NE(field.find(R"(/C << /S /JavaScript /JS (AFSimple_Calculate\("PRD", new Array \("a.b", "total"\)\);) >>)"),
            std::string::npos)
      << field;
  // A calculating field has to be listed in the form's `/CO` array, so setting the calculation
  // changes the form object as well as the field.
  EXPECT_NE(object_text(document, 2).find("/CO [5 0 R]"), std::string::npos) << object_text(document, 2);
  ASSERT_TRUE(set_behaviour(document, behaviour_for(5)));  // nothing given, nothing done
  SetFieldBehaviour uncalculate = behaviour_for(5);
  uncalculate.calculate = syntax::Patch<CalculateSpec>::clear();
  ASSERT_TRUE(set_behaviour(document, uncalculate));
  // With its last field gone the key is removed altogether and not left as an empty array.
  EXPECT_EQ(object_text(document, 2).find("/CO"), std::string::npos) << object_text(document, 2);
}

// Telling custom scripts from the engine's own is what decides here: clear takes away just those
// it recognises, while set replaces either kind and warns about the custom one.
TEST(SetFieldBehaviourTest, ClearsOnlyWhatIsTheEnginesOwn) {
  // A custom keystroke survives clearing the format; setting a format replaces it
  // and says so.
  Document document = behaviour_form();
  SetFieldBehaviour clear = behaviour_for(12);
  clear.format = syntax::Patch<FormatSpec>::clear();
  const auto slots = document.store().state().slot_count();
  const auto cleared = set_behaviour(document, clear);
  ASSERT_TRUE(cleared) << cleared.error();
  // The custom script was left in place, so there is no loss to report, and the count below shows
  // that nothing was written.
  EXPECT_TRUE(cleared->warnings.empty());
  EXPECT_EQ(document.store().state().slot_count(), slots);

  SetFieldBehaviour set = behaviour_for(12);
  set.format = syntax::Patch<FormatSpec>::set(format_spec::Time{"HH:MM"});
  const auto replaced = set_behaviour(document, set);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->warnings, (std::vector<TextPair>{{"total", "K"}}));
  // The same clear that did nothing at first now works, because both the format and the keystroke
  // script are the engine's. They were the only entries, so `/AA` disappears with them.
  ASSERT_TRUE(set_behaviour(document, clear));
  EXPECT_EQ(object_text(document, 12).find("/AA"), std::string::npos) << object_text(document, 12);

  // A calculation may be cleared on a list box; one set may read a field below a
  // sibling's name.
  SetFieldBehaviour list = behaviour_for(9);
  // The field has no calculation to begin with, and clearing it is still accepted. For this field
  // type a clear of the validation is refused, as the table in the next test shows.
  list.calculate = syntax::Patch<CalculateSpec>::clear();
  EXPECT_TRUE(set_behaviour(document, list));
}

// Each row changes one thing that the executor must refuse, and checks the exact text and that the
// document stays as it was.
TEST(SetFieldBehaviourTest, RefusalsWriteNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    std::string name;
    std::uint32_t field;
    SetFieldBehaviour change;
    std::string error;
  };
  // Starts from a change that keeps everything and applies the edit to it, so a row differs from a
  // no-op by just the thing it names.
  const auto with = [](std::uint32_t number, auto edit) {
    SetFieldBehaviour change = behaviour_for(number);
    edit(change);
    return change;
  };
  const auto format = [](FormatSpec spec) { return syntax::Patch<FormatSpec>::set(std::move(spec)); };
  const auto calculate = [](std::vector<std::string> fields) {
    return syntax::Patch<CalculateSpec>::set(CalculateSpec{CalculateFunction::Sum, std::move(fields)});
  };
  // The text of the script builder's own refusal, with its code in front. Rows that expect it get
  // past the executor's earlier checks and fail when the scripts are built.
  const std::string unwritable =
      "invalid-op: the behaviour can't be written as a helper call that reads back: at most 20 decimals, a pattern "
      "of 1 to 128 characters, finite bounds";
  // Some rows fix the order of the checks. Field 11 is refused though its change asks for nothing,
  // so the id is looked up first. An infinite bound gets the text about the least and greatest
  // value, not the builder's, so bounds are checked before building. Field 7 can't clear its
  // validation because the script sits on its parent 6, and changing it there would affect all
  // fields below.
  const std::vector<Row> rows = {
      {"an unknown field", 11, behaviour_for(11), "unknown-field: no field of the document has this id"},
      {"a signature", 13, with(13, [](auto& c) { c.validate = syntax::Patch<ValidateSpec>::clear(); }),
       "field-is-signature: a signature field's scripts are its own"},
      {"a format on a check box", 8, with(8, [&](auto& c) { c.format = format(format_spec::Special{}); }),
       "invalid-op: only text fields and combo boxes have a format or validation"},
      {"a validation on a list box", 9, with(9, [](auto& c) { c.validate = syntax::Patch<ValidateSpec>::clear(); }),
       "invalid-op: only text fields and combo boxes have a format or validation"},
      {"a calculation on a check box", 8, with(8, [&](auto& c) { c.calculate = calculate({"price"}); }),
       "invalid-op: only text fields, combo boxes and list boxes are calculated"},
      {"min above max", 5,
       with(5, [](auto& c) { c.validate = syntax::Patch<ValidateSpec>::set(ValidateSpec{.min = 6, .max = 5}); }),
       "invalid-op: a validation's least value must be a number no greater than its greatest"},
      {"an infinite bound", 5,
       with(5, [&](auto& c) { c.validate = syntax::Patch<ValidateSpec>::set(ValidateSpec{.max = inf}); }),
       "invalid-op: a validation's least value must be a number no greater than its greatest"},
      {"no field to read", 5, with(5, [&](auto& c) { c.calculate = calculate({}); }),
       "invalid-op: a calculation reads at least one field"},
      {"an empty part", 5, with(5, [&](auto& c) { c.calculate = calculate({"a..b"}); }),
       "invalid-op: a calculation names its fields by fully qualified name"},
      {"its own field", 5, with(5, [&](auto& c) { c.calculate = calculate({"price"}); }),
       "invalid-op: a calculation can't read its own field, or a field above it"},
      {"a field above", 7, with(7, [&](auto& c) { c.calculate = calculate({"a"}); }),
       "invalid-op: a calculation can't read its own field, or a field above it"},
      {"a name the form lacks", 5, with(5, [&](auto& c) { c.calculate = calculate({"a.bc"}); }),
       "invalid-op: a calculation can only read fields the form has"},
      {"21 decimals", 5, with(5, [&](auto& c) { c.format = format(format_spec::Number{.decimals = 21}); }), unwritable},
      {"a 129-character pattern", 5,
       with(5, [&](auto& c) { c.format = format(format_spec::Date{std::string(129, 'd')}); }), unwritable},
      {"a validation only the parent holds", 7,
       with(7, [](auto& c) { c.validate = syntax::Patch<ValidateSpec>::clear(); }),
       "invalid-op: a field above this one holds the script, which the field would inherit: change it there"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row gets a fresh document, so a row that wrongly wrote something couldn't change the
    // outcome of the next.
    Document document = behaviour_form();
    const auto before = document.store().state().slot_count();
    const auto refused = set_behaviour(document, row.change);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), row.error);
    EXPECT_EQ(document.store().state().slot_count(), before);
  }
  // A field that reads a sibling under the same parent is fine.
  Document document = behaviour_form();
  // Field 7 is `a.b`. Neither name is its own or its parent's, and the form has both, so the same
  // edit that is refused with `a` goes through.
  EXPECT_TRUE(set_behaviour(document, with(7, [&](auto& c) { c.calculate = calculate({"price", "total"}); })));
}

// The metadata marks the document as PDF/A, where a field may not carry script actions. The
// executor therefore refuses to add one, but a change that only takes scripts away is let through.
TEST(SetFieldBehaviourTest, APdfaDocumentTakesNoNewScriptsButLetsThemGo) {
  auto objects = behaviour_objects();
  // The catalogue has to point to the metadata stream, or the packet in object 30 would not be
  // part of the document's description.
  objects[1] = "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R /Metadata 30 0 R >>";
  objects[30] = behaviour_packet(R"(pdfaid:part="2" pdfaid:conformance="B")");
  Document document = behaviour_form(objects);
  SetFieldBehaviour set = behaviour_for(5);
  set.format = syntax::Patch<FormatSpec>::set(format_spec::Special{});
  // This refusal has no text of its own, so its code appears on both sides of the colon.
  EXPECT_EQ(set_behaviour(document, set).error(), "pdfa-field-actions: pdfa-field-actions");
  SetFieldBehaviour clear = behaviour_for(5);
  clear.format = syntax::Patch<FormatSpec>::clear();
  EXPECT_TRUE(set_behaviour(document, clear));
}

// A format changes how a value is shown, so a field that has a value needs a new appearance along
// with its scripts.
TEST(SetFieldBehaviourTest, ANewFormatRedrawsAFieldWithAValue) {
  auto objects = behaviour_objects();
  // The standard field 7 with a value of 2469 added. It is field and widget in one object, so the
  // appearance is looked for in the same object as the scripts.
  objects[7] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Parent 6 0 R /V (2469) /Rect [10 40 110 60] /P 4 0 R "
               "/DA (/Helv 10 Tf 0 g) >>";
  Document document = behaviour_form(objects);
  SetFieldBehaviour set = behaviour_for(7);
  set.format = syntax::Patch<FormatSpec>::set(format_spec::Number{
      .decimals = 2, .separator = SeparatorStyle::CommaDot, .currency = "$", .prepend = true});
  ASSERT_TRUE(set_behaviour(document, set));
  const std::string widget = object_text(document, 7);
  // What it shows is held against the readers over the pipe; here, that it is drawn.
  EXPECT_NE(widget.find("/AP << /N "), std::string::npos) << widget;
  // A field without a value is not drawn.
  SetFieldBehaviour price = behaviour_for(5);
  // `price` has no value, so the same format brings it scripts but no appearance. Its widget is
  // the separate object 10, which is where an `/AP` would be found.
  price.format = set.format;
  ASSERT_TRUE(set_behaviour(document, price));
  EXPECT_EQ(object_text(document, 10).find("/AP"), std::string::npos);
}

}  // namespace
}  // namespace osmirapdf::ops

// The two orders: the form's calculation order and a page's tab order.
namespace osmirapdf::ops {
namespace {

// Without a path the id names the object itself. With one it names something reached inside that
// object, which the reordering below refuses as a widget.
ElementId order_annot(std::uint32_t number, std::vector<records::PathStep> path = {}) {
  return ElementId::of_object(model::IdKind::Annot, {number, 0}, std::move(path));
}

// A page holding a link (10), widgets A (11) and B (12) and a note (13).
std::map<std::uint32_t, std::string> tab_objects(const std::string& annots = "[10 0 R 11 0 R 13 0 R 12 0 R]") {
  return {{1, "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [11 0 R 12 0 R] >> >>"},
          {3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
          {4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Tabs /R /Annots " + annots + " >>"},
          {10, "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] >>"},
          {11, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (A) /Rect [0 10 50 20] /P 4 0 R >>"},
          {12, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (B) /Rect [0 30 50 40] /P 4 0 R >>"},
          {13, "<< /Type /Annot /Subtype /Text /Rect [0 50 5 55] >>"}};
}

const ElementId kTabPage = ElementId::of_object(model::IdKind::Page, {4, 0});

// Calls the function that computes the new array by itself, without running the operation, so
// success is judged by the array it returns and a refusal by its code.
TEST(ReorderPageWidgetsTest, GivesTheWidgetSlotsTheOrderAndLeavesTheRest) {
  struct Row {
    std::string annots;
    std::vector<ElementId> order;
    std::string result;  // the new Annots, or the refusal's code
  };
  // In the first row the widgets hold places 1 and 3, counted from 0. The order 12, 11 fills those
  // two, while the link and the note stay at 0 and 2. The second row lists 11 twice, and the order
  // still names each widget once: the three places become 12, 11, 12. A page without widgets takes
  // an empty order. The refused rows have a repeated widget, one left out, a link, an id with a
  // path and an id of the trailer.
  const std::vector<Row> rows = {
      {"[10 0 R 11 0 R 13 0 R 12 0 R]", {order_annot(12), order_annot(11)}, "[10 0 R 12 0 R 13 0 R 11 0 R]"},
      {"[11 0 R 11 0 R 12 0 R]", {order_annot(12), order_annot(11)}, "[12 0 R 11 0 R 12 0 R]"},
      {"[10 0 R 13 0 R]", {}, "[10 0 R 13 0 R]"},
      {"[10 0 R 11 0 R 12 0 R]", {order_annot(12), order_annot(11), order_annot(12)}, "tab-order-invalid"},
      {"[10 0 R 11 0 R 12 0 R]", {order_annot(12)}, "tab-order-invalid"},
      {"[10 0 R 11 0 R 12 0 R]", {order_annot(12), order_annot(10)}, "tab-order-invalid"},
      {"[10 0 R 11 0 R 12 0 R]", {order_annot(12), order_annot(11, {records::PathStep::name("A")})}, "tab-order-invalid"},
      {"[10 0 R 11 0 R 12 0 R]", {order_annot(12), ElementId::of_trailer(model::IdKind::Annot)}, "tab-order-invalid"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.annots);
    Document document = testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, tab_objects(row.annots));
    const auto result = reorder_page_widgets(document.store().reader(), kTabPage, {4, 0}, row.order);
    EXPECT_EQ(result ? syntax::object_to_bytes(syntax::Object(*result)) : std::string(result.error().code()),
              row.result);
  }
}

// Turns the outcome into a string that is empty on success and holds the refusal otherwise, so one
// comparison covers both. The operation kind can't be worked out from the arguments and is given
// at each call.
template <OpKind K>
std::string order_outcome(Document& document, Args<K> args) {
  const auto done = testing::run<K>(document, std::move(args));
  return done ? "" : done.error();
}

// What a custom order writes depends on the version. Before PDF 2.0 there is no `/Tabs` value for
// it, so the key is dropped and only the order of `/Annots` remains; in PDF 2.0 the value `/A`
// says that this order counts.
TEST(TabOrderTest, SetsTabsForEachOrderAndTheVersion) {
  Document document = testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, tab_objects());
  EXPECT_EQ(order_outcome<OpKind::SetTabOrder>(document, {kTabPage, tab_order::Columns{}}), "");
  EXPECT_NE(object_text(document, 4).find("/Tabs /C"), std::string::npos);
  // The catalogue has no structure tree, so there is no structure order to follow.
  EXPECT_EQ(order_outcome<OpKind::SetTabOrder>(document, {kTabPage, tab_order::Structure{}}),
            "tab-order-needs-structure: tab-order-needs-structure");
  EXPECT_EQ(order_outcome<OpKind::SetTabOrder>(document, {kTabPage, tab_order::Custom{{order_annot(12)}}}),
            "tab-order-invalid: tab-order-invalid");
  EXPECT_EQ(order_outcome<OpKind::SetTabOrder>(
                document, {kTabPage, tab_order::Custom{{order_annot(12), order_annot(11)}}}),
            "");
  // Compared whole to show that `/Tabs` is gone, after the earlier step had set it to `/C`, and
  // that only the widgets have changed places.
  EXPECT_EQ(object_text(document, 4),
            "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 12 0 R 13 0 R 11 0 R] >>");
  EXPECT_EQ(order_outcome<OpKind::SetTabOrder>(document, {ElementId::of_object(model::IdKind::Page, {9, 0}),
                                                          tab_order::Rows{}}),
            "unknown-page: no page of the document is p9.0");

  // Now the catalogue says version 2.0 and has a structure tree, the two things the first document
  // lacked.
  auto objects = tab_objects();
  objects[1] = "<< /Type /Catalog /Version /2.0 /Pages 3 0 R /StructTreeRoot 20 0 R >>";
  objects[20] = "<< /Type /StructTreeRoot >>";
  Document pdf2 = testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, objects);
  EXPECT_EQ(order_outcome<OpKind::SetTabOrder>(pdf2, {kTabPage, tab_order::Custom{{order_annot(11), order_annot(12)}}}),
            "");
  // The order asked for is the one the page already has, so `/Annots` reads as before and `/Tabs
  // /A` is what changes.
  EXPECT_NE(object_text(pdf2, 4).find("/Tabs /A /Annots [10 0 R 11 0 R 13 0 R 12 0 R]"), std::string::npos)
      << object_text(pdf2, 4);
  EXPECT_EQ(order_outcome<OpKind::SetTabOrder>(pdf2, {kTabPage, tab_order::Structure{}}), "");
  EXPECT_NE(object_text(pdf2, 4).find("/Tabs /S"), std::string::npos);
}

// For a document marked as PDF/UA the tab order has to follow the structure, so the other orders
// are refused even where their arguments are in order.
TEST(TabOrderTest, APdfuaDocumentTakesOnlyTheStructureOrder) {
  auto objects = tab_objects();
  // The structure tree is there, so the refusals below come from the PDF/UA mark and not from a
  // missing tree, though the code is the same in both cases.
  objects[1] = "<< /Type /Catalog /Pages 3 0 R /Metadata 30 0 R /StructTreeRoot 20 0 R >>";
  objects[20] = "<< /Type /StructTreeRoot >>";
  const std::string packet =
      R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">)"
      R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" )"
      R"(xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/" pdfuaid:part="1"/></rdf:RDF></x:xmpmeta>)"
      R"(<?xpacket end="w"?>)";
  objects[30] = testing::stream_object("/Type /Metadata /Subtype /XML", packet);
  Document document = testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, objects);
  const auto slots = document.store().state().slot_count();
  EXPECT_EQ(order_outcome<OpKind::SetTabOrder>(document, {kTabPage, tab_order::Rows{}}), "tab-order-needs-structure: tab-order-needs-structure");
  EXPECT_EQ(order_outcome<OpKind::SetTabOrder>(
                document, {kTabPage, tab_order::Custom{{order_annot(11), order_annot(12)}}}),
            "tab-order-needs-structure: tab-order-needs-structure");
  // Neither of the two refusals may leave a write behind; the count is compared before the
  // structure order is set, as that does change the page.
  EXPECT_EQ(document.store().state().slot_count(), slots);
  EXPECT_EQ(order_outcome<OpKind::SetTabOrder>(document, {kTabPage, tab_order::Structure{}}), "");
}

// Fields 5 and 6 calculate (6 through its parent 7), 8 does not.
std::map<std::uint32_t, std::string> calculation_objects(const std::string& co) {
  const std::string calc = "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", new Array \\(\"c\"\\)\\);) >> >>";
  return {{1, "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>"},
          {2, "<< /Fields [5 0 R 7 0 R 8 0 R] " + co + ">>"},
          {3, "<< /Type /Pages /Kids [] /Count 0 >>"},
          {5, "<< /FT /Tx /T (a) " + calc + " >>"},
          {7, "<< /T (g) /Kids [6 0 R] " + calc + " >>"},
          {6, "<< /FT /Tx /T (b) /Parent 7 0 R >>"},
          {8, "<< /FT /Tx /T (c) >>"}};
}

// The set of calculated fields is settled by the form, and the operation may only arrange it. A
// field whose calculation is inherited belongs to the set under its own id.
TEST(SetCalculationOrderTest, ListsExactlyTheCalculatedFields) {
  Document document = testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, calculation_objects(""));
  const auto id = [](std::uint32_t n) { return behaviour_field(n); };
  // Field 6 has no script of its own and is still listed, as its parent 7 gives it one. The parent
  // isn't listed in its place.
  EXPECT_EQ(order_outcome<OpKind::SetCalculationOrder>(document, {{id(6), id(5)}}), "");
  EXPECT_EQ(object_text(document, 2), "<< /Fields [5 0 R 7 0 R 8 0 R] /CO [6 0 R 5 0 R] >>");
  const auto slots = document.store().state().slot_count();
  // Asking for the order that is already there writes nothing, which the slot count below
  // confirms.
  EXPECT_EQ(order_outcome<OpKind::SetCalculationOrder>(document, {{id(6), id(5)}}), "");
  EXPECT_EQ(document.store().state().slot_count(), slots);

  const std::string exactly =
      "invalid-op: the calculation order must list exactly the fields that have a calculation, each once";
  // One list is too short and the next too long: the first leaves out 6, the second adds 8, which
  // has no calculation.
  EXPECT_EQ(order_outcome<OpKind::SetCalculationOrder>(document, {{id(5)}}), exactly);
  EXPECT_EQ(order_outcome<OpKind::SetCalculationOrder>(document, {{id(5), id(6), id(8)}}), exactly);
  // The repeated field gets a text of its own, although the list isn't an exact one either. The
  // unknown field 9 is likewise told ahead of the missing 6.
  EXPECT_EQ(order_outcome<OpKind::SetCalculationOrder>(document, {{id(5), id(6), id(5)}}),
            "invalid-op: a field is listed in the calculation order twice");
  EXPECT_EQ(order_outcome<OpKind::SetCalculationOrder>(document, {{id(5), id(9)}}),
            "unknown-field: no field of the document has this id");
  EXPECT_EQ(document.store().state().slot_count(), slots);

  // Without calculated fields an empty order removes /CO.
  auto objects = calculation_objects("/CO [8 0 R] ");
  // Taking the script from 5 and from the parent 7 leaves no calculated field, 6 included, so the
  // empty list is now the exact one. The old `/CO` with field 8 shows that a stale entry is
  // removed too.
  objects[5] = "<< /FT /Tx /T (a) >>";
  objects[7] = "<< /T (g) /Kids [6 0 R] >>";
  Document plain = testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, objects);
  EXPECT_EQ(order_outcome<OpKind::SetCalculationOrder>(plain, {{}}), "");
  EXPECT_EQ(object_text(plain, 2), "<< /Fields [5 0 R 7 0 R 8 0 R] >>");
}

}  // namespace
}  // namespace osmirapdf::ops
