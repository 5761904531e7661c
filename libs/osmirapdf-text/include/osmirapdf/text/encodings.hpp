#pragma once

// Built-in encodings of simple fonts and glyph names as Unicode text. Codes and
// names never fail: an unknown one yields none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace osmirapdf::text {

// The six built-in encodings, by the one-byte value they are stored as; None (255)
// is no base encoding.
enum class BuiltinEncoding : std::uint8_t {
  StandardEncoding = 0,
  WinAnsiEncoding = 1,
  MacRomanEncoding = 2,
  PDFDocEncoding = 3,
  SymbolEncoding = 4,
  ZapfDingbatsEncoding = 5,
  None = 255,
};

// The glyph name an encoding gives a code.
std::optional<std::string_view> encoding_glyph_name(BuiltinEncoding kind, std::uint8_t code);

// The Latin glyph name of the character that PDFDocEncoding gives a code.
std::optional<std::string_view> pdfdoc_glyph_name(std::uint8_t code);

// The Unicode text (UTF-8, never empty) of a glyph name, by the standard glyph list,
// the ZapfDingbats list first when `dingbats` is set, and the uniXXXX and uXXXX[XX]
// forms; ligature names (f_f_i) give the text of each component.
std::optional<std::string> glyph_name_to_unicode(std::string_view name, bool dingbats);

// The text of a glyph name of TeX's math, symbol and text fonts that the standard
// glyph list lacks (angbracketleft, epsilon1), a suffix after a period dropped.
std::optional<std::string> tex_glyph_name_to_unicode(std::string_view name);

// The text of a glyph named after its code, as bitmap and picture fonts name theirs:
// "a" and the code in decimal (a65) or "x" and two hexadecimal digits (x41). The
// text is the code as a Latin-1 character, control codes included, as other readers
// give them; code 0 is no character (empty). None for any other name or a code past
// 255.
std::optional<std::string> numbered_glyph_text(std::string_view name);

// The value of a run of 0-9 and A-F (upper case only) that fits 32 bits.
std::optional<std::uint32_t> parse_upper_hex(std::string_view text);

}  // namespace osmirapdf::text
