#include "osmirapdf/ops/forms/value_checks.hpp"

#include <cmath>
#include <string_view>

#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {

std::string js_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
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
    if (c != '.') digits += c;
  }
  const int exponent = std::stoi(std::string(rest.substr(e + 1)));
  const int n = exponent + 1;  // digits before the point
  const int k = static_cast<int>(digits.size());
  if (k <= n && n <= 21) {
    text += digits;
    text.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    text += digits.substr(0, static_cast<std::size_t>(n));
    text += '.';
    text += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    text += "0.";
    text.append(static_cast<std::size_t>(-n), '0');
    text += digits;
  } else {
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
