#pragma once

// The 14 standard fonts of PDF, usable without a font program: their metrics as
// constant records, the search of a font name among them, and a text-layout font
// record built from the metrics alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf::text {

// 0 Courier ... 13 ZapfDingbats, in the order of kStandardFonts.
using StandardFontIndex = std::uint8_t;
inline constexpr std::size_t kStandardFontCount = 14;
inline constexpr StandardFontIndex kSymbolFont = 12;
inline constexpr StandardFontIndex kZapfDingbatsFont = 13;

// One font as Adobe's metrics files give it. Widths are 1/1000 text-space units, one
// per name of the glyph-name set, in the set's order.
struct StandardFont {
  std::string_view name;
  std::string_view family;
  std::string_view weight;
  std::span<const std::string_view> glyph_names;
  std::span<const std::uint16_t> widths;
  std::array<std::int16_t, 4> bbox;  // left, bottom, right, top
  float italic_angle;
  std::int16_t std_hw;
  std::int16_t std_vw;
  std::optional<std::int16_t> cap_height;
  std::optional<std::int16_t> x_height;
  std::optional<std::int16_t> ascender;
  std::optional<std::int16_t> descender;
  bool fixed_pitch;
};

// The record of an index below kStandardFontCount (the caller guarantees it).
const StandardFont& standard_font_entry(StandardFontIndex index);

// The index whose name equals the bytes exactly (case matters).
std::optional<StandardFontIndex> find_standard_font(std::string_view name);

// The standard font a /BaseFont name stands for: a subset tag is dropped, and common
// aliases (Arial, TimesNewRoman, CourierNew, with their style suffixes) are mapped.
std::optional<StandardFontIndex> resolve_standard_font(std::string_view base_font);

// Glyph numbers: n (from 1) is the n-th name of the font's glyph-name set; 0 is none.
std::optional<std::uint16_t> standard_glyph_id(StandardFontIndex index, std::string_view name);
std::optional<std::string_view> standard_glyph_name(StandardFontIndex index, std::uint16_t glyph);
std::optional<std::uint16_t> standard_glyph_width(StandardFontIndex index, std::uint16_t glyph);

// PDF font descriptor flags.
inline constexpr std::uint32_t kFontFlagFixedPitch = 1;
inline constexpr std::uint32_t kFontFlagSerif = 2;
inline constexpr std::uint32_t kFontFlagSymbolic = 4;
inline constexpr std::uint32_t kFontFlagNonsymbolic = 32;
inline constexpr std::uint32_t kFontFlagItalic = 64;

// A text-layout font without a font program, from a standard font's metrics. Widths
// stay empty: they are read from the record by glyph number when needed.
struct StandardLayoutFont {
  std::string family_name;
  std::string postscript_name;
  std::uint16_t weight_class = 400;
  float italic_angle = 0;
  std::uint32_t flags = 0;
  std::uint16_t units_per_em = 1000;
  std::uint16_t glyph_count = 0;
  std::array<double, 4> bbox{};
  std::optional<double> cap_height;
  std::optional<double> x_height;
  double ascent = 0;
  double descent = 0;
  std::vector<double> widths;
  StandardFontIndex standard_index = 0;
};

// The layout record of an index below kStandardFontCount.
StandardLayoutFont standard_font_fallback(StandardFontIndex index);

}  // namespace osmirapdf::text
