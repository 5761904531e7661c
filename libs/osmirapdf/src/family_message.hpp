#pragma once

// Small helpers shared by the error families' message texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::detail {

using syntax::Overloaded;

inline std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

// "U+0041", upper-case hexadecimal with at least four digits.
inline std::string code_point(char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string digits;
  auto v = static_cast<std::uint32_t>(c);
  do {
    digits.insert(digits.begin(), kHex[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  while (digits.size() < 4) digits.insert(digits.begin(), '0');
  return "U+" + digits;
}

// A message with an optional detail: "what" or "what: detail".
inline std::string with_detail(std::string_view what, std::string_view detail) {
  std::string out(what);
  if (!detail.empty()) {
    out += ": ";
    out += detail;
  }
  return out;
}

}  // namespace osmirapdf::detail
