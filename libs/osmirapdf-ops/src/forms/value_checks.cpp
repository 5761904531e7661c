/*
 * Decides whether a typed value is acceptable under a field's keystroke and validation scripts,
 * and gives back the text to store or a refusal saying why. The script's type picks one check, and
 * apply_value_checks chains the two scripts so that the second sees the first's result. Number
 * text in a script's notation and mask matching are offered for use elsewhere too.
 */
#include "osmirapdf/ops/forms/value_checks.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "osmirapdf/ops/forms/value_format.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {

namespace {
// Named within, since the library's one unity batch shares an anonymous namespace.
namespace value_checks {

// An optional sign, digits, optionally the decimal mark and digits; one digit at least.
bool is_typed_number(std::string_view text, char mark) {
  // Stricter than parse_field_number, which stops at the first character it can't use: here the
  // whole text must be consumed. "5." and ".5" pass, "1e3", "1 000" and "." don't.
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  if (at < text.size() && text[at] == mark) {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  }
  return digits > 0 && at == text.size();
}

std::expected<std::string, ValueRefusal> number_check(std::uint8_t separator, std::string_view value) {
  // The two styles with a decimal comma; other indices, unknown ones included, expect a point.
  const bool comma_mark = separator == static_cast<std::uint8_t>(SeparatorStyle::DotComma) ||
                          separator == static_cast<std::uint8_t>(SeparatorStyle::Comma);
  const std::string_view trimmed = syntax::trim_unicode_white_space(value);
  // Blank input is accepted and returned with its spaces, so a field can be emptied.
  if (trimmed.empty()) return std::string(value);
  if (!is_typed_number(trimmed, comma_mark ? ',' : '.')) return std::unexpected(ValueRefusal{});
  // With a decimal comma the stored text is rewritten with a point: "1,50" becomes "1.5". With a
  // decimal point the text is kept exactly as typed.
  if (comma_mark)
    if (const auto number = parse_field_number(value)) return js_number_text(*number);
  return std::string(value);
}

// Without TAB, LF, VT, FF, CR, space, parentheses, hyphens and Unicode white space.
std::string stripped(std::string_view text) {
  std::string out;
  for (const char32_t c : syntax::utf8_to_code_points(text)) {
    if (c == U'(' || c == U')' || c == U'-' || syntax::is_unicode_white_space(c)) continue;
    syntax::append_utf8(out, c);
  }
  return out;
}

std::expected<std::string, ValueRefusal> special_check(std::uint8_t kind, std::string_view value) {
  if (value.empty()) return std::string(value);
  // One row per kind, with up to two accepted layouts; an empty string marks an unused second
  // place.
  static constexpr std::array<std::array<std::string_view, 2>, 4> kMasks{{
      {"99999", ""}, {"99999-9999", ""}, {"999-9999", "(999) 999-9999"}, {"999-99-9999", ""}}};
  const std::string plain = stripped(value);
  // An unknown kind is checked by the first row, though the refusal below still reports the kind
  // as given.
  for (const std::string_view mask : kMasks[kind <= 3 ? kind : 0]) {
    if (mask.empty()) continue;
    // The value may match the layout exactly, or match once punctuation is taken from both sides:
    // "555.123" fails, while "555 1234" is compared as "5551234" with "9999999".
    if (matches_mask(mask, value) || matches_mask(stripped(mask), plain)) return std::string(value);
  }
  ValueRefusal refusal;
  refusal.kind = ValueRefusal::Kind::NotSpecial;
  refusal.special = kind;
  return std::unexpected(std::move(refusal));
}

std::expected<std::string, ValueRefusal> date_check(const std::string& pattern, std::string_view value) {
  // Any reading parse_date_value finds is enough, and the text is kept as typed, not rewritten to
  // the pattern.
  if (value.empty() || parse_date_value(pattern, value)) return std::string(value);
  ValueRefusal refusal;
  refusal.kind = ValueRefusal::Kind::NotADateOrTime;
  refusal.pattern = pattern;
  return std::unexpected(std::move(refusal));
}

std::expected<std::string, ValueRefusal> range_check(const model::RangeValidate& range, std::string_view value) {
  const auto number = parse_field_number(value);
  // Both bounds are inclusive, and each counts only when its switch is on. Text that isn't a
  // number passes, as there is nothing to compare.
  if (number && ((range.check_greater && *number < range.greater) || (range.check_less && *number > range.less))) {
    ValueRefusal refusal;
    refusal.kind = ValueRefusal::Kind::OutOfRange;
    refusal.range = range;
    return std::unexpected(std::move(refusal));
  }
  return std::string(value);
}

}  // namespace value_checks
}  // namespace

// A missing script, or one of a type not handled here, accepts the value unchanged.
std::expected<std::string, ValueRefusal> check_field_value(const std::optional<model::FormScript>& check,
                                                           std::string_view value) {
  using namespace value_checks;
  if (!check) return std::string(value);
  if (const auto* number = std::get_if<model::NumberFormat>(&*check)) return number_check(number->separator_style, value);
  if (const auto* percent = std::get_if<model::PercentFormat>(&*check))
    return number_check(percent->separator_style, value);
  if (const auto* date = std::get_if<model::DateFormat>(&*check)) return date_check(date->format, value);
  if (const auto* time = std::get_if<model::TimeFormat>(&*check)) return date_check(time->format, value);
  if (const auto* special = std::get_if<model::SpecialFormat>(&*check)) return special_check(special->kind, value);
  if (const auto* range = std::get_if<model::RangeValidate>(&*check)) return range_check(*range, value);
  return std::string(value);
}

std::expected<std::string, ValueRefusal> apply_value_checks(const std::optional<model::FormScript>& keystroke,
                                                            const std::optional<model::FormScript>& validation,
                                                            std::string_view value) {
  auto accepted = check_field_value(keystroke, value);
  if (!accepted) return accepted;
  // Validation gets the accepted text, not the typed one: "1,5" under a comma style reaches a
  // range check as "1.5".
  return check_field_value(validation, *accepted);
}

// Writes a double as a script turns a number into a string, choosing plain or exponent layout by
// the position of the decimal point.
std::string js_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Catches negative zero as well, which is written without its sign.
  if (value == 0) return "0";
  // The shortest digits, always as mantissa and exponent: the shared writer's plain
  // layout keeps every digit of a whole number beyond 2^53, where a script writes
  // the shortest digits and pads them with zeros.
  std::string scientific;
  syntax::append_shortest(scientific, value, 1, 0);
  std::string_view rest = scientific;
  std::string text;
  if (rest.front() == '-') {
    text += '-';
    rest.remove_prefix(1);
  }
  const std::size_t e = rest.find('e');
  std::string digits;
  for (const char c : rest.substr(0, e)) {
    // Leaves the significant digits alone: 123.45 gives "12345" with exponent 2, so n is 3 and k
    // is 5.
    if (c != '.') digits += c;
  }
  const int exponent = std::stoi(std::string(rest.substr(e + 1)));
  const int n = exponent + 1;  // digits before the point
  const int k = static_cast<int>(digits.size());
  // A whole number, padded with zeros up to 21 digits: 1e20 has k = 1 and n = 21 and gets 20
  // zeros.
  if (k <= n && n <= 21) {
    text += digits;
    text.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    text += digits.substr(0, static_cast<std::size_t>(n));
    text += '.';
    text += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // Small fractions: 0.00125 has digits "125" and n = -2, so two zeros follow the point. The
    // smallest case is n = -5, as in 0.000001.
    text += "0.";
    text.append(static_cast<std::size_t>(-n), '0');
    text += digits;
  } else {
    // The remaining sizes take an exponent with an explicit sign: 1.5e21 gives "1.5e+21" and 1e-7
    // gives "1e-7".
    text += digits.front();
    if (k > 1) {
      text += '.';
      text += digits.substr(1);
    }
    text += n - 1 >= 0 ? "e+" : "e-";
    text += std::to_string(n - 1 >= 0 ? n - 1 : 1 - n);
  }
  return text;
}

// Compares code points, so an accented letter counts as one place, and the lengths must agree. X
// takes any character here, unlike in apply_mask, where it needs an ASCII letter or digit.
bool matches_mask(std::string_view mask, std::string_view text) {
  const std::u32string pattern = syntax::utf8_to_code_points(mask);
  const std::u32string characters = syntax::utf8_to_code_points(text);
  if (pattern.size() != characters.size()) return false;
  const auto digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  const auto letter = [](char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char32_t want = pattern[i];
    const char32_t got = characters[i];
    const bool fits = want == U'9'   ? digit(got)
                      : want == U'A' ? letter(got)
                      : want == U'O' ? letter(got) || digit(got)
                      : want == U'X' ? true
                                     : got == want;
    if (!fits) return false;
  }
  return true;
}

}  // namespace osmirapdf::ops
