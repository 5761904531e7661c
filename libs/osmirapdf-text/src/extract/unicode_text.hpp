#pragma once

// The character tests of text extraction over UTF-8 glyph texts, through ICU.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <unicode/utf8.h>

namespace osmirapdf::text {

// Calls f(code point) for each character of well-formed or ill-formed UTF-8; stops
// early when f returns true and gives whether it did.
template <class F>
bool any_code_point(std::string_view text, F&& f) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    if (f(static_cast<char32_t>(c))) return true;
  }
  return false;
}

char32_t first_code_point(std::string_view text);
char32_t last_code_point(std::string_view text);

bool is_white_space(char32_t c);
// Right-to-left scripts: U+0590-U+08FF, U+FB1D-U+FDFF, U+FE70-U+FEFC.
bool is_rtl_character(char32_t c);
// Alphabetic, or general category Nd, Nl or No.
bool is_letter_or_digit(char32_t c);
// General category Mn or Me.
bool is_combining_mark(char32_t c);
// A character that is not white space, a nonspacing or enclosing mark or a format
// character: one whose glyph takes room.
bool takes_room(char32_t c);
std::uint8_t combining_class(char32_t c);

}  // namespace osmirapdf::text
