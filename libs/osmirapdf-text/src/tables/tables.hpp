#pragma once

// The constant tables written by tools/generate_tables.py (generated_tables.cpp).
// Name sets and glyph lists are sorted by the names' bytes; reverse tables by value.

#include <array>
#include <cstdint>
#include <string_view>

#include "osmirapdf/text/glyph_tables.hpp"
#include "osmirapdf/text/standard_fonts.hpp"

namespace osmirapdf::text::tables {

inline constexpr std::uint16_t kNoGlyph = 0xFFFF;

extern const std::array<std::string_view, 315> kStandardLatinNames;
extern const std::array<std::string_view, 190> kSymbolNames;
extern const std::array<std::string_view, 202> kZapfDingbatsNames;

extern const std::array<GlyphListEntry, 4281> kStandardGlyphList;
extern const std::array<GlyphListEntry, 201> kZapfDingbatsGlyphList;
extern const std::array<GlyphListEntry, 271> kTexGlyphList;

extern const std::array<ReverseEntry, 321> kStandardLatinReverse;
extern const std::array<ReverseEntry, 192> kSymbolReverse;
extern const std::array<ReverseEntry, 202> kZapfDingbatsReverse;

extern const std::array<std::uint16_t, 256> kStandardEncoding;
extern const std::array<std::uint16_t, 256> kWinAnsiEncoding;
extern const std::array<std::uint16_t, 256> kMacRomanEncoding;
extern const std::array<std::uint16_t, 256> kSymbolEncoding;
extern const std::array<std::uint16_t, 256> kZapfDingbatsEncoding;

// The Unicode value of each PDFDocEncoding code; 0 for a code without one.
extern const std::array<char32_t, 256> kPdfDocEncoding;

extern const std::array<StandardFont, kStandardFontCount> kStandardFonts;

}  // namespace osmirapdf::text::tables
