/*
 * Checks how form scripts are read and written. tokenize_script splits a script into identifiers,
 * numbers, strings and punctuation; recognise_script then accepts a single known call, under the
 * trigger it belongs to, and turns its arguments into a typed record. Anything else gives no
 * result, so the long list of refusals matters as much as the accepted calls. In the other
 * direction, the writer helpers quote text and numbers, and their strings are fed back through the
 * tokenizer to show that they survive.
 */
#include "osmirapdf/model/form_script.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace osmirapdf::model {
namespace {

using Trigger = ScriptTrigger;

// The trigger is part of the case because a function is known under its own trigger only: a Format
// call is refused as a Keystroke.
struct Recognised {
  std::string script;
  Trigger trigger;
  FormScript expected;
};

// NumberFormat lists the arguments backwards, from currency to decimals: (0, 1, 3, 7.5, '', false)
// gives "", false, 3, 1, 0. The fourth argument has to be a number but is not kept, so 7.5 passes.
TEST(FormScriptTest, RecognisesKnownCallsWithTheirRecords) {
  // The separator style of a percentage is cut to a whole number and held within 0 to 4: 7 gives
  // 4, 2.9 gives 2 and -3 gives 0. The plain date and time calls take an index and store the
  // pattern it selects, while the Ex variants bring the pattern as text. A calculation takes its
  // names as one comma-separated string or as an array, and an empty array is a valid list without
  // names.
  const std::vector<Recognised> cases = {
      {"AFNumber_Format(2, 0, 0, 0, \"\xE2\x82\xAC\", true);", Trigger::Format,
       NumberFormat{"\xE2\x82\xAC", true, 0, 0, 2}},
      {"AFNumber_Keystroke(0, 1, 3, 7.5, '', false)", Trigger::Keystroke,
       NumberFormat{"", false, 3, 1, 0}},
      {"AFPercent_Format(2, 7)", Trigger::Format, PercentFormat{false, 4, 2}},
      {"AFPercent_Format(1, 2.9, true)", Trigger::Format, PercentFormat{true, 2, 1}},
      {"AFPercent_Format(0, -3, false)", Trigger::Format, PercentFormat{false, 0, 0}},
      {"AFPercent_Keystroke(20, 0.5)", Trigger::Keystroke, PercentFormat{false, 0, 20}},
      {"AFDate_Format(13)", Trigger::Format, DateFormat{"m/d/yy HH:MM"}},
      {"AFDate_Keystroke(0);", Trigger::Keystroke, DateFormat{"m/d"}},
      {"AFDate_FormatEx(\"yyyy-mm-dd\")", Trigger::Format, DateFormat{"yyyy-mm-dd"}},
      {"AFDate_KeystrokeEx('d')", Trigger::Keystroke, DateFormat{"d"}},
      {"AFTime_Format(3)", Trigger::Format, TimeFormat{"h:MM:ss tt"}},
      {"AFTime_Keystroke(0)", Trigger::Keystroke, TimeFormat{"HH:MM"}},
      {"AFTime_FormatEx('HH:MM')", Trigger::Format, TimeFormat{"HH:MM"}},
      {"AFTime_KeystrokeEx('h')", Trigger::Keystroke, TimeFormat{"h"}},
      {"AFSpecial_Format(3)", Trigger::Format, SpecialFormat{3}},
      {"AFSpecial_Keystroke(0.0e5)", Trigger::Keystroke, SpecialFormat{0}},
      {"AFRange_Validate(true, -5, false, 0)", Trigger::Validate,
       RangeValidate{true, -5, false, 0}},
      {"AFRange_Validate(false, +.5, true, 1.5E+2);", Trigger::Validate,
       RangeValidate{false, 0.5, true, 150}},
      {"AFSimple_Calculate(\"SUM\", \"a, b,c,\")", Trigger::Calculate,
       SimpleCalculate{{"a", "b", "c", ""}, CalculateOperation::Sum}},
      {"AFSimple_Calculate('PRD', new Array('x', \"y\"))", Trigger::Calculate,
       SimpleCalculate{{"x", "y"}, CalculateOperation::Product}},
      {"AFSimple_Calculate('PRD', ['x', \"y\"])", Trigger::Calculate,
       SimpleCalculate{{"x", "y"}, CalculateOperation::Product}},
      {"AFSimple_Calculate('MAX', [])", Trigger::Calculate,
       SimpleCalculate{{}, CalculateOperation::Maximum}},
      {"AFSimple_Calculate('AVG', new Array())", Trigger::Calculate,
       SimpleCalculate{{}, CalculateOperation::Average}},
      {"AFSimple_Calculate('MIN', '')", Trigger::Calculate,
       SimpleCalculate{{""}, CalculateOperation::Minimum}},
      // Any Unicode white space separates tokens: no-break space, line separator, tab.
      {"\xC2\xA0 AFSpecial_Format ( 1 )\t;\n\xE2\x80\xA8", Trigger::Format, SpecialFormat{1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto result = recognise_script(c.script, c.trigger);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected);
  }
}

TEST(FormScriptTest, LeavesEverythingElseUnrecognised) {
  // A valid call under Format, so each row that alters it or adds to it fails for that one reason.
  const std::string number = "AFNumber_Format(2, 0, 0, 0, '$', true)";
  // One character more than the 128 that a format text may have.
  const std::string long_format(129, 'd');
  // Separator styles are fitted into range, but the other numbers are not: decimals of 2.5 or 21,
  // an index of 14 or a negative style of 4 refuse the whole call. One closing semicolon is
  // allowed, a second is not. Names and operations are case-sensitive, and a flag must be true or
  // false, not 1 or 0.
  const std::vector<std::pair<std::string, Trigger>> cases = {
      // More than one call statement, comments, expressions.
      {number + "; AFDate_Format(1);", Trigger::Format},
      {number + "; // currency", Trigger::Format},
      {number + " /* currency */", Trigger::Format},
      {number + ";;", Trigger::Format},
      {"event.value = 1", Trigger::Format},
      {"AFDate_Format(1) AFDate_Format(1)", Trigger::Format},
      {"x.AFDate_Format(1)", Trigger::Format},
      {"AFDate_Format(1 + 2)", Trigger::Format},
      {"", Trigger::Format},
      // A function outside the table or under another trigger.
      {number, Trigger::Keystroke},
      {"AFDate_Keystroke(1)", Trigger::Format},
      {"AFRange_Validate(true, 1, true, 2)", Trigger::Calculate},
      {"AFSimple_Calculate('SUM', 'a')", Trigger::Validate},
      {"afnumber_format(2, 0, 0, 0, '$', true)", Trigger::Format},
      {"AFMergeChange(event)", Trigger::Keystroke},
      // Argument count, kind and range.
      {"AFNumber_Format(2, 0, 0, 0, '$')", Trigger::Format},
      {"AFNumber_Format(2, 0, 4, 0, '$', true)", Trigger::Format},
      {"AFNumber_Format(2, 0, 0, 0, 5, true)", Trigger::Format},
      {"AFNumber_Format(2, '0', 0, 0, '$', true)", Trigger::Format},
      {"AFPercent_Format(2.5, 0)", Trigger::Format},
      {"AFPercent_Format(21, 0)", Trigger::Format},
      {"AFPercent_Format(2, 0, 1)", Trigger::Format},
      {"AFPercent_Keystroke(2, 0, true)", Trigger::Keystroke},
      {"AFDate_Format(14)", Trigger::Format},
      {"AFDate_Format(-1)", Trigger::Format},
      {"AFDate_Format(1.5)", Trigger::Format},
      {"AFDate_Format()", Trigger::Format},
      {"AFDate_Format(1,)", Trigger::Format},
      {"AFDate_Format(- -1)", Trigger::Format},
      {"AFDate_Format(one)", Trigger::Format},
      {"AFDate_FormatEx('')", Trigger::Format},
      {"AFDate_FormatEx('" + long_format + "')", Trigger::Format},
      {"AFTime_Format(4)", Trigger::Format},
      {"AFSpecial_Format(4)", Trigger::Format},
      {"AFRange_Validate(1, 5, 0, 0)", Trigger::Validate},
      {"AFSimple_Calculate('sum', 'a')", Trigger::Calculate},
      {"AFSimple_Calculate('SUMS', 'a')", Trigger::Calculate},
      {"AFSimple_Calculate('SUM', ['a', 1])", Trigger::Calculate},
      {"AFSimple_Calculate('SUM', ['a',])", Trigger::Calculate},
      {"AFSimple_Calculate('SUM', new Array('a'])", Trigger::Calculate},
      {"AFSimple_Calculate('SUM', Array('a'))", Trigger::Calculate},
      {"AFSimple_Calculate('SUM', true)", Trigger::Calculate},
      // Text that is not a token.
      {"AFSpecial_Format(0x10)", Trigger::Format},
      {"AFSpecial_Format(1e)", Trigger::Format},
      {"AFSpecial_Format(1e+)", Trigger::Format},
      {"AFSpecial_Format(.)", Trigger::Format},
      {"AFSpecial_Format(1px)", Trigger::Format},
      {"AFRange_Validate(true, 1e400, false, 0)", Trigger::Validate},
      {"AFDate_FormatEx('\\uD800')", Trigger::Format},
      {"AFDate_FormatEx('\\x4')", Trigger::Format},
      {"AFDate_FormatEx('\\u12')", Trigger::Format},
      {"AFDate_FormatEx('a\nb')", Trigger::Format},
      {"AFDate_FormatEx('a\xE2\x80\xA9" "b')", Trigger::Format},
      {"AFDate_FormatEx('abc)", Trigger::Format},
      {"AFDate_FormatEx(\"abc')", Trigger::Format},
      {"AFDate_FormatEx('abc\\", Trigger::Format},
      {"AFDate_Format(1)\xFF", Trigger::Format},
      {"AFDate_Format\xC3\xA9(1)", Trigger::Format},
      {"AFDate_Format(1)\xEF\xBB\xBF", Trigger::Format},  // U+FEFF is not White_Space
  };
  for (const auto& [script, trigger] : cases) {
    SCOPED_TRACE(script);
    EXPECT_FALSE(recognise_script(script, trigger).has_value());
  }
}

TEST(FormScriptTest, TokenizesNumbersWithoutSigns) {
  using namespace script_token;
  // A sign is a token of its own, so -1.5e-3 arrives as '-' and 0.0015, and joining them is left
  // to the recogniser. A number too small for a double becomes 0, while one too large, such as
  // 1e400, is refused.
  const auto tokens = tokenize_script("f(-1.5e-3, +.5, 5., 1E2, 1e-400);");
  ASSERT_TRUE(tokens.has_value());
  const std::vector<ScriptToken> expected = {
      Identifier{"f"}, Punctuation{'('}, Punctuation{'-'}, Number{1.5e-3},
      Punctuation{','}, Punctuation{'+'}, Number{0.5},     Punctuation{','},
      Number{5},       Punctuation{','}, Number{100},      Punctuation{','},
      Number{0},       Punctuation{')'}, Punctuation{';'},
  };
  EXPECT_EQ(*tokens, expected);
}

TEST(FormScriptTest, DecodesStringEscapes) {
  // An unknown escape such as \q stands for the character itself, and a backslash before a line
  // break removes both. In ill-formed input, the cut-off sequence E2 82 becomes one replacement
  // character, not two, and the bracket or quote that follows a broken sequence is not swallowed
  // with it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"('\n\r\t\b\f\v')", "\n\r\t\b\f\v"},
      {R"('a\0b')", std::string("a\0b", 3)},
      {R"('\x41\x7a')", "Az"},
      {R"("caf\u00e9")", "caf\xC3\xA9"},
      {R"('\u20AC')", "\xE2\x82\xAC"},
      {R"('\q\'\"\\')", "q'\"\\"},
      {"'it\"s'", "it\"s"},
      {"\"it's\"", "it's"},
      {"'a\\\nb'", "ab"},                   // a continued line
      {"'\xC3(\xE2\x82'", "\xEF\xBF\xBD(\xEF\xBF\xBD"},  // ill-formed bytes read as U+FFFD
      {"'\\\xFF'", "\xEF\xBF\xBD"},
  };
  for (const auto& [script, text] : cases) {
    SCOPED_TRACE(script);
    const auto tokens = tokenize_script(script);
    ASSERT_TRUE(tokens.has_value());
    // One token means that the quotes and escapes inside did not end the string early.
    ASSERT_EQ(tokens->size(), 1u);
    EXPECT_EQ(std::get<script_token::String>(tokens->front()).text, text);
  }
}

TEST(FormScriptTest, HelpersKeepTheirEdges) {
  // Takes exactly two or four hex digits. A surrogate half such as dfff is no character and is
  // refused, while FFFF passes.
  EXPECT_EQ(hex_escape("e9"), U'\u00E9');
  EXPECT_EQ(hex_escape("FFFF"), U'\uFFFF');
  EXPECT_EQ(hex_escape("dfff"), std::nullopt);
  EXPECT_EQ(hex_escape("123"), std::nullopt);
  EXPECT_EQ(hex_escape("0g"), std::nullopt);

  // One space at the start of a name is dropped, not more: "  a" leaves " a", and the lone space
  // between two commas leaves an empty name. Empty text is one empty name, not an empty list.
  EXPECT_EQ(split_field_names(""), (std::vector<std::string>{""}));
  EXPECT_EQ(split_field_names("  a, ,b"), (std::vector<std::string>{" a", "", "b"}));
  EXPECT_EQ(split_field_names("a.b,,c"), (std::vector<std::string>{"a.b", "", "c"}));

  // Characters, not bytes: 128 two-byte characters fit, 129 do not.
  std::string accents;
  for (int i = 0; i < 128; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(format_text(accents), accents);
  EXPECT_EQ(format_text(accents + "a"), std::nullopt);
  // A format needs at least one character, so empty text is refused like text that is too long.
  EXPECT_EQ(format_text(""), std::nullopt);
}

// What the writer quotes reads back through the tokenizer as the same text.
TEST(FormScriptTest, WrittenArgumentsReadBack) {
  struct Row {
    std::string text;
    std::string literal;
  };
  const std::vector<Row> rows = {
      {"$", R"("$")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\nline\r", R"("tab\there\nline\r")"},
      {std::string("nul\0bell\x07", 9), R"("nul\x00bell\x07")"},
      {"\x7F\xC2\x80\xC2\x9F", R"("\x7f\x80\x9f")"},
      {"soft\xC2\xADhyphen", R"("soft\xadhyphen")"},
      {"zero\xE2\x80\x8Bwidth \xE2\x80\xA8\xE2\x80\xA9 \xEF\xBB\xBF", R"("zero\u200bwidth \u2028\u2029 \ufeff")"},
      {"\xE2\x81\xA0\xE2\x81\xA4\xE2\x81\xA5\xE2\x81\xA6\xE2\x81\xAF", "\"\\u2060\\u2064\xE2\x81\xA5\\u2066\\u206f\""},
      {"\xE2\x82\xAC and \xC3\xA9", "\"\xE2\x82\xAC and \xC3\xA9\""},
      {"", R"("")"},
  };
  for (const Row& row : rows) {
    const std::string literal = script_string_literal(row.text);
    EXPECT_EQ(literal, row.literal);
    // The literal must match the expected text and also decode to the original, so an escape that
    // the tokenizer does not know would fail here.
    const auto tokens = tokenize_script(literal);
    ASSERT_TRUE(tokens && tokens->size() == 1) << literal;
    EXPECT_EQ(std::get<script_token::String>(tokens->front()).text, row.text) << literal;
  }

  std::string accents;
  for (int i = 0; i < 128; ++i) accents += "\xC3\xA9";
  // The argument form keeps the limits of format_text, 1 to 128 characters counted before quoting,
  // so escapes do not use up the allowance.
  EXPECT_EQ(script_string_argument(accents), "\"" + accents + "\"");
  EXPECT_EQ(script_string_argument(accents + "a"), std::nullopt);
  EXPECT_EQ(script_string_argument(""), std::nullopt);
  EXPECT_EQ(script_string_argument("m\"d\tyy\xE2\x80\x8B"), R"("m\"d\tyy\u200b")");
  // The literal itself takes any length: currencies and field names have no cap.
  EXPECT_EQ(script_string_literal(accents + "a").size(), accents.size() + 3);

  // Writes two arguments of AFRange_Validate at once: whether the bound applies, and its value.
  // Without a bound the value is a 0 that fills the place.
  EXPECT_EQ(range_bound_argument(std::nullopt), "false, 0");
  EXPECT_EQ(range_bound_argument(10.0), "true, 10");
  EXPECT_EQ(range_bound_argument(-2.5), "true, -2.5");
  EXPECT_EQ(range_bound_argument(0.1), "true, 0.1");
  // The sign of a negative zero is kept.
  EXPECT_EQ(range_bound_argument(-0.0), "true, -0");
  // Large values are written out in full, a 1 and 21 zeros here, without an exponent.
  EXPECT_EQ(range_bound_argument(1e21), "true, 1" + std::string(21, '0'));
  // Infinity and NaN have no number literal, so no argument is produced.
  EXPECT_EQ(range_bound_argument(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(range_bound_argument(-std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(range_bound_argument(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

TEST(FormScriptTest, RecognisesLongFieldLists) {
  std::string script = "AFSimple_Calculate('SUM', [";
  // The first name goes without a comma, since a stray one in the brackets would have the whole
  // call refused.
  for (int i = 0; i < 20000; ++i) script += i == 0 ? "'f'" : ", 'f'";
  script += "]);";
  const auto result = recognise_script(script, ScriptTrigger::Calculate);
  ASSERT_TRUE(result.has_value());
  // A field list has no cap: all 20000 names come back, repeats included.
  EXPECT_EQ(std::get<SimpleCalculate>(*result).field_names.size(), 20000u);
}

}  // namespace
}  // namespace osmirapdf::model
