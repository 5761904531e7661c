#pragma once

// The steps of font loading that the simple, composite and Type 3 halves share or
// hand to each other.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/text/cmap.hpp"
#include "osmirapdf/text/font_decoder.hpp"
#include "osmirapdf/text/font_encoding.hpp"
#include "osmirapdf/text/standard_fonts.hpp"

namespace osmirapdf::text {

struct VerticalExtent {
  double ascent = 800;
  double descent = -200;
};

// Ascent and descent from a font descriptor (null when there is none), then the
// standard font's metrics, then 800 and -200.
[[nodiscard]] std::expected<VerticalExtent, cos::ReadError> descriptor_extent(
    const syntax::Dictionary* descriptor, std::optional<StandardFontIndex> standard,
    FontLoadContext& context);

// The descriptor's embedded TrueType or OpenType program, decoded: FontFile2, else a
// FontFile3 of Subtype OpenType.
[[nodiscard]] std::expected<std::optional<syntax::Bytes>, cos::ReadError> embedded_program(
    const syntax::Dictionary& descriptor, FontLoadContext& context);

// Each glyph of the program's Unicode map with the first code point met for it;
// glyph 0, U+F000 to U+F0FF and values that are not scalar values are left out.
std::map<std::uint32_t, char32_t> program_glyph_unicode(syntax::BytesView program);

// The composite half of a Type0 font.
[[nodiscard]] std::expected<CompositeFontData, cos::ReadError> load_composite_font(
    const syntax::Dictionary& font, FontLoadContext& context);

// An embedded CMap stream merged with its parents; depth 0 is the font's own.
[[nodiscard]] std::expected<CMap, cos::ReadError> load_embedded_cmap(FontLoadContext& context,
                                                                     const syntax::Stream& stream,
                                                                     unsigned depth);

// A Type 3 font's ascent and descent from FontMatrix and FontBBox.
[[nodiscard]] std::expected<VerticalExtent, cos::ReadError> type3_extent(
    const syntax::Dictionary& font, FontLoadContext& context);

// One box per code from the glyph procedures; empty without CharProcs.
[[nodiscard]] std::expected<std::vector<GlyphBox>, cos::ReadError> type3_glyph_boxes(
    FontLoadContext& context, const syntax::Dictionary& font, const GlyphNameTable& glyph_names);

}  // namespace osmirapdf::text
