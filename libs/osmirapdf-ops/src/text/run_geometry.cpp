/*
 * Measures runs of glyphs and decides whether a run can be edited in place. The writing direction
 * comes from the first glyph that moves the pen, and both the run's extent and the checks for
 * turned or backward text are taken along it. The functions keep no state and return pointers into
 * data the caller owns, so the glyphs and the font map must outlive what is returned.
 */
#include "osmirapdf/ops/text/run_geometry.hpp"

#include <cmath>

#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/font_decoder.hpp"

namespace osmirapdf::ops {

namespace {

// An advance no longer than this counts as none, which also keeps the division by its length from
// blowing up.
constexpr double kTinyAdvance = 2.220446049250313e-16;
// The sine of about one degree, the largest turn a glyph may have against its run.
constexpr double kTurnLimit = 0.0175;

double advance_length(model::Point p) { return std::hypot(p.x, p.y); }

// Glyphs that don't move the pen have no direction to give, so they are passed over; null means
// the run has no other kind.
const TextGlyph* first_moving(std::span<const TextGlyph* const> glyphs) {
  for (const TextGlyph* glyph : glyphs) {
    if (advance_length(glyph->advance) > kTinyAdvance) return glyph;
  }
  return nullptr;
}

// Spans the Hebrew and Arabic blocks with what lies between them, and the presentation forms of
// both scripts.
bool right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC);
}

}  // namespace

DecodedFont decoded_font(text::FontReusePlan plan) {
  DecodedFont font;
  // The class is read before the plan is moved away. A reusable font leaves the reason empty, and
  // run_editability takes any reason as a refusal.
  if (plan.font_class != text::FontReuseClass::Reusable) font.reason = static_cast<std::uint8_t>(plan.font_class);
  font.plan = std::move(plan);
  return font;
}

const DecodedFont* find_decoded_font(const DecodedFonts& fonts, std::uint32_t number, std::uint16_t generation) {
  const auto it = fonts.find({number, generation});
  return it == fonts.end() ? nullptr : &it->second;
}

model::Point writing_direction(std::span<const TextGlyph* const> glyphs) {
  const TextGlyph* moving = first_moving(glyphs);
  // Without a moving glyph, the direction is taken to be along the x axis.
  if (moving == nullptr) return {1, 0};
  const double l = advance_length(moving->advance);
  return {moving->advance.x / l, moving->advance.y / l};
}

// Measures from the first origin to the end of the last advance, projected on the writing
// direction. Origins at x 10 and 40 with a last advance of 5 give 35. The result has a sign, and
// an empty run gives 0.
double run_extent(std::span<const TextGlyph* const> glyphs) {
  if (glyphs.empty()) return 0;
  const TextGlyph& first = *glyphs.front();
  const TextGlyph& last = *glyphs.back();
  const model::Point span{last.origin.x + last.advance.x - first.origin.x,
                          last.origin.y + last.advance.y - first.origin.y};
  if (first_moving(glyphs) == nullptr) return span.x;
  const model::Point u = writing_direction(glyphs);
  return span.x * u.x + span.y * u.y;
}

std::string run_text(std::span<const TextGlyph* const> glyphs) {
  std::string out;
  const TextGlyph* previous = nullptr;
  for (const TextGlyph* glyph : glyphs) {
    if (previous != nullptr && (out.empty() || out.back() != ' ') && !glyph->text.starts_with(' ')) {
      const double gap = std::hypot(glyph->origin.x - (previous->origin.x + previous->advance.x),
                                    glyph->origin.y - (previous->origin.y + previous->advance.y));
      // A gap wider than a fifth of the glyph's size reads as a space: at size 10, 3 units add one
      // and 1.5 don't. The gap is a plain distance, so a jump backwards or to another line counts
      // too. The test above avoids a second space where the text already has one.
      if (gap > 0.2 * glyph->size) out.push_back(' ');
    }
    out += glyph->text;
    previous = glyph;
  }
  return out;
}

std::vector<content::GlyphEntry> run_glyph_entries(std::span<const TextGlyph> glyphs,
                                                   std::span<const std::uint64_t> indexes, const DecodedFont& font) {
  std::vector<content::GlyphEntry> entries;
  entries.reserve(indexes.size());
  for (const std::uint64_t index : indexes) {
    // Indexes out of range are skipped, so the result can be shorter than the list of indexes.
    if (index >= glyphs.size()) continue;
    const TextGlyph& glyph = glyphs[index];
    content::GlyphEntry entry;
    entry.width = font.plan.decoder ? text::glyph_advance(*font.plan.decoder, glyph.code, glyph.code_length) : 0;
    entry.code = glyph.code;
    entry.code_length = glyph.code_length;
    entry.word_space = glyph.code_length == 1 && glyph.code == 32 ? 1 : 0;
    entries.push_back(entry);
  }
  return entries;
}

// The checks run in a fixed order and the first reason found is returned: the font, replaced text,
// right-to-left text, then turned or backward glyphs. An empty result means no reason was found,
// and also comes back for a font that isn't in the map.
std::optional<std::uint8_t> run_editability(const DecodedFonts& fonts, std::span<const TextGlyph> glyphs,
                                            std::span<const std::uint64_t> indexes, FontObjectKey font_key) {
  const DecodedFont* font = find_decoded_font(fonts, font_key.first, font_key.second);
  if (font == nullptr) return std::nullopt;
  std::vector<const TextGlyph*> run;
  for (const std::uint64_t index : indexes) {
    if (index < glyphs.size()) run.push_back(&glyphs[index]);
  }
  if (font->reason) return font->reason;
  for (const TextGlyph* glyph : run) {
    if (glyph->replacement) return kReplacedText;
  }
  for (const TextGlyph* glyph : run) {
    for (const char32_t c : syntax::utf8_to_code_points(glyph->text)) {
      if (right_to_left(c)) return kRightToLeftText;
    }
  }
  // Also catches an empty run, which has no front glyph to read below.
  if (first_moving(run) == nullptr) return std::nullopt;
  const model::Point u = writing_direction(run);
  const model::Point o = run.front()->origin;
  std::optional<double> previous;
  for (const TextGlyph* glyph : run) {
    const double a = advance_length(glyph->advance);
    // The cross product with the unit direction, divided by the advance's length, is the sine of
    // the angle between them. Glyphs without an advance have no angle and are let through.
    if (a > kTinyAdvance && std::abs(glyph->advance.x * u.y - glyph->advance.y * u.x) / a > kTurnLimit) return kTurnedText;
    const double position = (glyph->origin.x - o.x) * u.x + (glyph->origin.y - o.y) * u.y;
    // Small steps back are allowed for kerning and accents: at size 12 a glyph may start up to 3
    // units before the one in front of it.
    if (previous && position < *previous - 0.25 * glyph->size) return kBackwardText;
    previous = position;
  }
  return std::nullopt;
}

}  // namespace osmirapdf::ops
