/*
 * Answers character questions for UTF-8 glyph texts: the first and last code points are decoded
 * from the bytes, and the other tests take one code point and ask ICU's property tables, except
 * the right-to-left one, which compares fixed ranges.
 */
#include "extract/unicode_text.hpp"

#include <unicode/uchar.h>

namespace osmirapdf::text {

char32_t first_code_point(std::string_view text) {
  char32_t first = 0;
  any_code_point(text, [&](char32_t c) {
    first = c;
    // Returning true ends the walk after one character; an empty text never gets here, so the
    // result stays 0.
    return true;
  });
  return first;
}

char32_t last_code_point(std::string_view text) {
  if (text.empty()) return 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  auto i = static_cast<std::int32_t>(text.size());
  UChar32 c = 0;
  // Decodes backwards from the end, so a long text costs one step; an ill-formed tail leaves c
  // negative.
  U8_PREV(bytes, 0, i, c);
  return c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c);
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool is_rtl_character(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFC);
}

bool is_letter_or_digit(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_combining_mark(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool takes_room(char32_t c) {
  return !is_white_space(c) && !is_combining_mark(c) &&
         u_charType(static_cast<UChar32>(c)) != U_FORMAT_CHAR;
}

std::uint8_t combining_class(char32_t c) { return u_getCombiningClass(static_cast<UChar32>(c)); }

}  // namespace osmirapdf::text
