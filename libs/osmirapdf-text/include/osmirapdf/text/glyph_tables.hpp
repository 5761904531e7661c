#pragma once

// The constant glyph data of simple fonts: the three glyph-name sets of the standard
// fonts, the standard glyph list and the ZapfDingbats glyph list, and the reverse
// tables from Unicode values to names of a set. Everything is compiled in; the spans
// stay valid for the life of the program.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace osmirapdf::text {

// A glyph name and its Unicode text (UTF-8).
struct GlyphListEntry {
  std::string_view name;
  std::string_view text;
};

// A Unicode value and the index of its name in one glyph-name set.
struct ReverseEntry {
  char32_t code_point;
  std::uint16_t index;
};

// Sorted by byte order: the 315 names of the Latin standard fonts, the 190 of Symbol,
// the 202 of ZapfDingbats.
std::span<const std::string_view> standard_latin_names();
std::span<const std::string_view> symbol_names();
std::span<const std::string_view> zapf_dingbats_names();

// Sorted by name: the 4,281 pairs of the standard glyph list, the 201 of the
// ZapfDingbats list, and the 271 names of TeX's math, symbol and text fonts that the
// standard list lacks (cmsy's angbracketleft, cmmi's epsilon1, msbm's Finv).
std::span<const GlyphListEntry> standard_glyph_list();
std::span<const GlyphListEntry> zapf_dingbats_glyph_list();
std::span<const GlyphListEntry> tex_glyph_list();

// Sorted by value. Latin: 321 pairs (six names stand twice); Symbol: 192 pairs over
// the names its encoding codes; ZapfDingbats: 202 pairs.
std::span<const ReverseEntry> standard_latin_reverse();
std::span<const ReverseEntry> symbol_reverse();
std::span<const ReverseEntry> zapf_dingbats_reverse();

// Binary search of a sorted list by the name's bytes (a shorter name first when one
// is a prefix of the other).
std::optional<std::string_view> glyph_list_lookup(std::span<const GlyphListEntry> list,
                                                  std::string_view name);

// The index stored with a value in a reverse table.
std::optional<std::uint16_t> reverse_lookup(std::span<const ReverseEntry> table,
                                            char32_t code_point);

}  // namespace osmirapdf::text
