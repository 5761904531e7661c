/*
 * Maps a PDF base font name to an entry of the built-in font table and answers glyph questions
 * about that entry. resolve_standard_font tries the table's own names first and falls back to a
 * family alias plus a style, which it composes into a table name and looks up again. The glyph
 * functions share one numbering: glyph 0 has no entry, and glyph n sits at position n - 1 of the
 * names and widths. An id from standard_glyph_id can therefore go straight to the name and width
 * lookups for the same font index.
 */
#include "osmirapdf/text/standard_fonts.hpp"

#include <algorithm>
#include <array>

#include "osmirapdf/syntax/utf8.hpp"
#include "tables/tables.hpp"

namespace osmirapdf::text {
namespace {

enum class Family : std::uint8_t { Helvetica, Courier, Times };

// Matches the whole family name, case included: "ArialMT" gives Helvetica, while "arial" or
// "ArialNarrow" gives nothing.
std::optional<Family> alias_family(std::string_view family) {
  constexpr std::array<std::string_view, 3> kHelvetica = {"Arial", "ArialMT", "Helvetica"};
  constexpr std::array<std::string_view, 3> kCourier = {"Courier", "CourierNew",
                                                        "CourierNewPSMT"};
  constexpr std::array<std::string_view, 4> kTimes = {"Times", "TimesNewRoman",
                                                      "TimesNewRomanPS", "TimesNewRomanPSMT"};
  const auto in = [&](const auto& names) {
    return std::find(names.begin(), names.end(), family) != names.end();
  };
  if (in(kHelvetica)) return Family::Helvetica;
  if (in(kCourier)) return Family::Courier;
  if (in(kTimes)) return Family::Times;
  return std::nullopt;
}

// The result is looked up with find_standard_font, so each spelling has to match a table name
// exactly. Times differs from the other two families: it says Italic instead of Oblique, and its
// plain face carries the suffix "-Roman".
std::string_view composed_name(Family family, bool bold, bool italic) {
  switch (family) {
    case Family::Helvetica:
      return bold && italic ? "Helvetica-BoldOblique"
             : bold         ? "Helvetica-Bold"
             : italic       ? "Helvetica-Oblique"
                            : "Helvetica";
    case Family::Courier:
      return bold && italic ? "Courier-BoldOblique"
             : bold         ? "Courier-Bold"
             : italic       ? "Courier-Oblique"
                            : "Courier";
    case Family::Times:
      break;
  }
  return bold && italic ? "Times-BoldItalic"
         : bold         ? "Times-Bold"
         : italic       ? "Times-Italic"
                        : "Times-Roman";
}

}  // namespace

// The index is not checked, so it must be below the size of the table.
const StandardFont& standard_font_entry(StandardFontIndex index) {
  return tables::kStandardFonts[index];
}

std::optional<StandardFontIndex> find_standard_font(std::string_view name) {
  for (std::size_t i = 0; i < tables::kStandardFonts.size(); ++i) {
    if (tables::kStandardFonts[i].name == name) return static_cast<StandardFontIndex>(i);
  }
  return std::nullopt;
}

std::optional<StandardFontIndex> resolve_standard_font(std::string_view base_font) {
  if (!syntax::is_valid_utf8(base_font)) return std::nullopt;
  // A subset tag: six letters and a plus sign.
  if (base_font.find('+') == 6) base_font.remove_prefix(7);
  // This has to come before the split: a table name outside the alias families, apart from Symbol,
  // can only be found here.
  if (const auto exact = find_standard_font(base_font)) return exact;

  // "ABCDEF+Arial,BoldItalic" has lost its tag by now and splits into "Arial" and "BoldItalic",
  // which ends as "Helvetica-BoldOblique". Without a separator the whole name is the family and
  // the style is empty.
  const std::size_t split = base_font.find_first_of(",-");
  const std::string_view family = base_font.substr(0, split);
  const std::string_view style =
      split == std::string_view::npos ? std::string_view() : base_font.substr(split + 1);
  // A style after Symbol is ignored, so "Symbol,Bold" gives the plain font.
  if (family == "Symbol") return kSymbolFont;
  const auto known = alias_family(family);
  if (!known) return std::nullopt;
  const bool bold = style.find("Bold") != std::string_view::npos;
  const bool italic = style.find("Italic") != std::string_view::npos ||
                      style.find("Oblique") != std::string_view::npos;
  return find_standard_font(composed_name(*known, bold, italic));
}

std::optional<std::uint16_t> standard_glyph_id(StandardFontIndex index, std::string_view name) {
  const auto names = standard_font_entry(index).glyph_names;
  // The binary search relies on the names being sorted by bytes. The first name, at offset 0,
  // becomes glyph 1.
  const auto it = std::lower_bound(names.begin(), names.end(), name);
  if (it == names.end() || *it != name) return std::nullopt;
  return static_cast<std::uint16_t>(it - names.begin() + 1);
}

std::optional<std::string_view> standard_glyph_name(StandardFontIndex index,
                                                    std::uint16_t glyph) {
  const auto names = standard_font_entry(index).glyph_names;
  if (glyph == 0 || glyph > names.size()) return std::nullopt;
  return names[glyph - 1];
}

std::optional<std::uint16_t> standard_glyph_width(StandardFontIndex index, std::uint16_t glyph) {
  const auto widths = standard_font_entry(index).widths;
  if (glyph == 0 || glyph > widths.size()) return std::nullopt;
  return widths[glyph - 1];
}

StandardLayoutFont standard_font_fallback(StandardFontIndex index) {
  const StandardFont& font = standard_font_entry(index);
  StandardLayoutFont layout;
  layout.family_name = font.family;
  layout.postscript_name = font.name;
  layout.weight_class = font.weight == "Bold" ? 700 : 400;
  layout.italic_angle = font.italic_angle;
  if (font.fixed_pitch) layout.flags |= kFontFlagFixedPitch;
  if (font.family == "Times") layout.flags |= kFontFlagSerif;
  // The conditional binds more loosely than ||, so exactly one of the two flags is set.
  layout.flags |= index == kSymbolFont || index == kZapfDingbatsFont ? kFontFlagSymbolic
                                                                     : kFontFlagNonsymbolic;
  if (font.italic_angle != 0) layout.flags |= kFontFlagItalic;
  // The extra one counts glyph 0. The cap keeps a total of 65536 from wrapping to 0 in the cast.
  layout.glyph_count =
      static_cast<std::uint16_t>(std::min<std::size_t>(font.glyph_names.size() + 1, 65535));
  for (std::size_t i = 0; i < 4; ++i) layout.bbox[i] = font.bbox[i];
  if (font.cap_height) layout.cap_height = *font.cap_height;
  if (font.x_height) layout.x_height = *font.x_height;
  // A font without its own ascender or descender takes these limits from its bounding box.
  layout.ascent = font.ascender.value_or(font.bbox[3]);
  layout.descent = font.descender.value_or(font.bbox[1]);
  layout.standard_index = index;
  return layout;
}

}  // namespace osmirapdf::text
