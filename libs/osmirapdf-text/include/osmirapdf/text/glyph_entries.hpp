#pragma once

// A shown code as the content edits' glyph tables hold it, measured through the
// font's decoder: text analyses that cut glyphs out of a text object build their
// tables with it, whatever kind of font shows them.

#include <cstdint>

#include "osmirapdf/content/edit/glyph_runs.hpp"
#include "osmirapdf/text/font_decoder.hpp"

namespace osmirapdf::text {

// Word spacing applies to a one-byte code 32 only, in simple and composite fonts alike.
inline content::GlyphEntry measured_glyph(const FontDecoder& decoder, std::uint32_t code, std::uint8_t length) {
  const bool word_space = length == 1 && code == 32;
  return content::GlyphEntry{glyph_advance(decoder, code, length), code, length,
                             static_cast<std::uint8_t>(word_space ? 1 : 0), 0};
}

}  // namespace osmirapdf::text
