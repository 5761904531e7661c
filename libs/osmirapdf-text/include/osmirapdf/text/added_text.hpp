#pragma once

// Character codes for added text: the slots of a font set get their fonts here, and
// each piece of new text becomes the codes and advance it is written with, while the
// slot records which glyph and text every code stands for. Text in a font the page
// already uses is coded through that font's reuse plan.

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "osmirapdf/font_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/text/font_reuse.hpp"
#include "osmirapdf/text/font_set.hpp"

namespace osmirapdf::text {

struct GlyphItem {
  char32_t character = 0;
  // A glyph number (from 1) of a standard font, else a glyph id of the program.
  std::uint16_t glyph = 0;
  // 1/1000 text-space units for a standard font, font units for a program.
  float advance = 0;
  friend bool operator==(const GlyphItem&, const GlyphItem&) = default;
};

struct EncodedText {
  syntax::Bytes codes;  // one byte per glyph, or two bytes big-endian per CID
  double advance = 0;   // 1/1000 of the font size
};

struct PageFontCode {
  std::uint32_t code = 0;
  std::uint8_t length = 1;
  double width = 0;  // thousandths of text space
  bool space = false;  // the single byte 32, where word spacing applies
  friend bool operator==(const PageFontCode&, const PageFontCode&) = default;
};

// A slot for the font, appended to the set; font-not-embeddable when the font's
// permissions forbid embedding it.
[[nodiscard]] std::expected<FontRef, FontError> add_font(FontSet& set, FontHandle handle);

[[nodiscard]] std::expected<EncodedText, FontError> encode_text(FontSet& set, std::uint64_t slot,
                                                                std::uint32_t set_id,
                                                                std::string_view text);

[[nodiscard]] std::expected<std::vector<GlyphItem>, FontError> map_text_to_glyphs(
    const FontHandle& handle, std::string_view text);

// The next CID of the slot's counter, past the invisible code points when the slot
// avoids them.
std::uint16_t next_cid(ProgramSlot& slot);

// The codes of the text in the page's font, longest matches first; the first
// character the font cannot show when there is one.
[[nodiscard]] std::expected<std::vector<PageFontCode>, char32_t> encode_in_page_font(
    const FontReusePlan& plan, std::string_view text);

}  // namespace osmirapdf::text
