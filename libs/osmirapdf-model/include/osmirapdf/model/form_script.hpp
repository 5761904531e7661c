#pragma once

// Form field scripts understood without running them. The engine never executes
// JavaScript; a script is understood only when it is one call of a known form
// function with literal arguments, and everything else is "not recognised". Script
// text comes from documents, so every function here accepts any bytes, works in time
// linear in the text and never recurses.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace osmirapdf::model {

// The form field triggers that carry scripts, in the order every loop over them uses.
enum class ScriptTrigger : std::uint8_t {
  Keystroke,
  Format,
  Validate,
  Calculate,
};

// The key of the trigger in a field's additional-actions dictionary: "K", "F", "V", "C".
std::string_view script_trigger_key(ScriptTrigger trigger);

namespace script_token {

struct Identifier {
  std::string text;
  friend bool operator==(const Identifier&, const Identifier&) = default;
};

// Always finite; a sign is a Punctuation token of its own.
struct Number {
  double value = 0;
  friend bool operator==(const Number&, const Number&) = default;
};

// The text after escapes, as UTF-8.
struct String {
  std::string text;
  friend bool operator==(const String&, const String&) = default;
};

// One of ( ) [ ] , ; + -
struct Punctuation {
  char character = 0;
  friend bool operator==(const Punctuation&, const Punctuation&) = default;
};

}  // namespace script_token

using ScriptToken = std::variant<script_token::Identifier, script_token::Number,
                                 script_token::String, script_token::Punctuation>;

// The tokens of a script text (UTF-8; an ill-formed sequence inside a string reads as
// U+FFFD, anywhere else it fails), or none when any part of the text is not a token.
std::optional<std::vector<ScriptToken>> tokenize_script(std::string_view text);

struct NumberFormat {
  std::string currency;
  bool currency_first = false;
  std::uint8_t negative_style = 0;   // 0 to 3
  std::uint8_t separator_style = 0;  // 0 to 4
  std::uint8_t decimals = 0;         // 0 to 20
  friend bool operator==(const NumberFormat&, const NumberFormat&) = default;
};

struct PercentFormat {
  bool percent_first = false;
  std::uint8_t separator_style = 0;  // 0 to 4
  std::uint8_t decimals = 0;         // 0 to 20
  friend bool operator==(const PercentFormat&, const PercentFormat&) = default;
};

// A format text of 1 to 128 characters.
struct DateFormat {
  std::string format;
  friend bool operator==(const DateFormat&, const DateFormat&) = default;
};

// A format text of 1 to 128 characters.
struct TimeFormat {
  std::string format;
  friend bool operator==(const TimeFormat&, const TimeFormat&) = default;
};

struct SpecialFormat {
  std::uint8_t kind = 0;  // 0 to 3
  friend bool operator==(const SpecialFormat&, const SpecialFormat&) = default;
};

struct RangeValidate {
  bool check_greater = false;
  double greater = 0;
  bool check_less = false;
  double less = 0;
  friend bool operator==(const RangeValidate&, const RangeValidate&) = default;
};

// The script's own names, in this order: "SUM", "AVG", "PRD", "MIN", "MAX".
enum class CalculateOperation : std::uint8_t {
  Sum,
  Average,
  Product,
  Minimum,
  Maximum,
};

struct SimpleCalculate {
  std::vector<std::string> field_names;
  CalculateOperation operation = CalculateOperation::Sum;
  friend bool operator==(const SimpleCalculate&, const SimpleCalculate&) = default;
};

using FormScript = std::variant<NumberFormat, PercentFormat, DateFormat, TimeFormat,
                                SpecialFormat, RangeValidate, SimpleCalculate>;

// The record of a script that is exactly one call of a known form function whose role
// is the trigger it was found under; none for anything else.
std::optional<FormScript> recognise_script(std::string_view text, ScriptTrigger trigger);

// The Unicode scalar value of 2 or 4 hexadecimal digits (either case); none for any
// other count, a character that is not a digit, or a surrogate.
std::optional<char32_t> hex_escape(std::string_view digits);

// The texts of string tokens separated by commas, read from `position` up to and
// including the closing ")" or "]" given; `position` is left after the closer. None
// when anything other than strings and commas comes first (zero strings is a list).
std::optional<std::vector<std::string>> string_list(std::span<const ScriptToken> tokens,
                                                    std::size_t& position, char closer);

// The text when it has 1 to 128 characters.
std::optional<std::string> format_text(std::string_view text);

// The text as a script string literal in double quotes that tokenize_script reads
// back to the same text: tab, line feed, carriage return, the quote and the
// backslash by their letters; other control characters and the invisible format
// characters (soft hyphen, zero-width and direction marks, the BOM) as \x or \u
// escapes, so that what a script does is plain to whoever reads it.
std::string script_string_literal(std::string_view text);

// A format pattern as a script argument: none when it is empty or longer than 128
// characters, the most the recogniser reads back.
std::optional<std::string> script_string_argument(std::string_view text);

// One side of a range check as its two script arguments: "false, 0" for no bound,
// "true, " and the shortest decimal digits for a finite one, none otherwise.
std::optional<std::string> range_bound_argument(std::optional<double> bound);

// Field names written as one text: split at every ",", one leading space dropped from
// each piece, empty pieces kept.
std::vector<std::string> split_field_names(std::string_view names);

}  // namespace osmirapdf::model
