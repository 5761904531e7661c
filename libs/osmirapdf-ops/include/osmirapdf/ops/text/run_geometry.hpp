#pragma once

// Measuring a run of glyphs before its text is rewritten, and deciding whether it can
// be: its length along its writing direction, its text with the spaces the page only
// shows as gaps, the codes and widths of the glyphs it keeps, and the reasons a run
// is refused. Everything here reads.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/content/edit/glyph_runs.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/text/extraction_device.hpp"
#include "osmirapdf/text/font_reuse.hpp"

namespace osmirapdf::ops {

// Why a run of text can't be rewritten, beside the content library's own refusals
// (8 to 10) and the font's (below 3).
inline constexpr std::uint8_t kTurnedText = 3;
inline constexpr std::uint8_t kBackwardText = 4;
inline constexpr std::uint8_t kReplacedText = 5;
inline constexpr std::uint8_t kRightToLeftText = 6;

// A page font as the text edits know it: the codes its shown texts map to, and the
// reason new text can't be written in it (a Type 3 font, a vertical one, one whose
// codes map to no text) when there is one.
struct DecodedFont {
  text::FontReusePlan plan;
  std::optional<std::uint8_t> reason;
};
using FontObjectKey = std::pair<std::uint32_t, std::uint16_t>;  // number, generation
using DecodedFonts = std::map<FontObjectKey, DecodedFont>;

DecodedFont decoded_font(text::FontReusePlan plan);

// One glyph of a page, positions in page space.
struct TextGlyph {
  std::optional<std::uint32_t> object;  // the content object that drew it
  std::uint32_t show = 0;               // the show operation, counted over the page
  std::optional<text::FontObject> font;  // none for a font given directly
  std::shared_ptr<const std::string> font_name;
  std::uint32_t code = 0;
  std::uint8_t code_length = 1;
  std::string_view text;  // borrowed from the context's glyph records
  model::Point origin;
  model::Point advance;
  // Upper-left, upper-right, lower-left, lower-right.
  std::array<model::Point, 4> quad{};
  double size = 0;
  std::optional<text::Rgb> colour;
  std::optional<std::int64_t> mcid;
  bool replacement = false;  // under marked content with an ActualText
};

const DecodedFont* find_decoded_font(const DecodedFonts& fonts, std::uint32_t number, std::uint16_t generation);

double run_extent(std::span<const TextGlyph* const> glyphs);
std::string run_text(std::span<const TextGlyph* const> glyphs);
// Indexes past the glyphs are skipped.
std::vector<content::GlyphEntry> run_glyph_entries(std::span<const TextGlyph> glyphs,
                                                   std::span<const std::uint64_t> indexes, const DecodedFont& font);
std::optional<std::uint8_t> run_editability(const DecodedFonts& fonts, std::span<const TextGlyph> glyphs,
                                            std::span<const std::uint64_t> indexes, FontObjectKey font);

// The unit vector of the first advance that has a length; (1, 0) without one.
model::Point writing_direction(std::span<const TextGlyph* const> glyphs);

}  // namespace osmirapdf::ops
