/*
 * Checks the built-in table of the 14 standard PDF fonts: finding an index from a font name, the
 * metrics stored at that index, the glyph numbering and the layout record derived from them. A
 * name resolves to an index, and that index is the key for every other lookup. Indices run in
 * fours for Courier, Helvetica and Times (regular, bold, slanted, bold slanted), followed by
 * Symbol at 12 and ZapfDingbats at 13.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "osmirapdf/text/standard_fonts.hpp"

namespace osmirapdf::text {
namespace {

TEST(StandardFontsTest, BaseFontNamesResolveThroughTagsAndAliases) {
  // A subset tag is dropped when it has six letters before the plus, so the five-letter one leaves
  // an unknown name. Aliases add the style to the family's first index: Arial,BoldItalic is 4 + 3
  // = 7. Symbol ignores a style after a comma, but ZapfDingbats-Bold is not found. Matching is
  // case-sensitive.
  const std::pair<std::string_view, std::optional<StandardFontIndex>> cases[] = {
      {"Courier", 0},
      {"ABCDEF+Helvetica-Bold", 5},
      {"ABCDE+Helvetica", std::nullopt},
      {"Arial,BoldItalic", 7},
      {"TimesNewRomanPS-BoldItalicMT", 11},
      {"CourierNew,Italic", 2},
      {"Arial", 4},
      {"TimesNewRoman", 8},
      {"Times", 8},
      {"Helvetica-Narrow", 4},
      {"Symbol,Bold", 12},
      {"ZapfDingbats", 13},
      {"ZapfDingbats-Bold", std::nullopt},
      {"helvetica", std::nullopt},
      {"Arial\xFF", std::nullopt},
      {"", std::nullopt},
      {"Courier-Oblique", 2},
      {"CourierNewPSMT-BoldOblique", 3},
  };
  for (const auto& [name, index] : cases) EXPECT_EQ(resolve_standard_font(name), index) << name;
  // The plain lookup accepts the table's own names; aliases such as Arial need
  // resolve_standard_font.
  EXPECT_EQ(find_standard_font("Times-Roman"), 8);
  EXPECT_EQ(find_standard_font("Arial"), std::nullopt);
}

// The metrics table of the 14 fonts; widths are checked at a few known glyphs.
TEST(StandardFontsTest, RecordsHoldThePublishedMetrics) {
  struct Row {
    std::string_view name, family, weight;
    std::array<std::int16_t, 4> bbox;
    float angle;
    std::int16_t hw, vw;
    // Empty for Symbol and ZapfDingbats, which must report these values as absent, not as zero.
    std::optional<std::int16_t> cap, x, asc, desc;
    bool fixed;
  };
  const Row rows[] = {
      {"Courier", "Courier", "Medium", {-23, -250, 715, 805}, 0, 51, 51, 562, 426, 629, -157, true},
      {"Courier-Bold", "Courier", "Bold", {-113, -250, 749, 801}, 0, 84, 106, 562, 439, 629, -157, true},
      {"Courier-Oblique", "Courier", "Medium", {-27, -250, 849, 805}, -12, 51, 51, 562, 426, 629, -157, true},
      {"Courier-BoldOblique", "Courier", "Bold", {-57, -250, 869, 801}, -12, 84, 106, 562, 439, 629, -157, true},
      {"Helvetica", "Helvetica", "Medium", {-166, -225, 1000, 931}, 0, 76, 88, 718, 523, 718, -207, false},
      {"Helvetica-Bold", "Helvetica", "Bold", {-170, -228, 1003, 962}, 0, 118, 140, 718, 532, 718, -207, false},
      {"Helvetica-Oblique", "Helvetica", "Medium", {-170, -225, 1116, 931}, -12, 76, 88, 718, 523, 718, -207, false},
      {"Helvetica-BoldOblique", "Helvetica", "Bold", {-174, -228, 1114, 962}, -12, 118, 140, 718, 532, 718, -207, false},
      {"Times-Roman", "Times", "Roman", {-168, -218, 1000, 898}, 0, 28, 84, 662, 450, 683, -217, false},
      {"Times-Bold", "Times", "Bold", {-168, -218, 1000, 935}, 0, 44, 139, 676, 461, 683, -217, false},
      {"Times-Italic", "Times", "Medium", {-169, -217, 1010, 883}, -15.5, 32, 76, 653, 441, 683, -217, false},
      {"Times-BoldItalic", "Times", "Bold", {-200, -218, 996, 921}, -15, 42, 121, 669, 462, 683, -217, false},
      {"Symbol", "Symbol", "Medium", {-180, -293, 1090, 1010}, 0, 92, 85, {}, {}, {}, {}, false},
      {"ZapfDingbats", "ZapfDingbats", "Medium", {-1, -143, 981, 820}, 0, 28, 90, {}, {}, {}, {}, false},
  };
  // Rows are matched by position, so their order has to be the index order of the table.
  for (StandardFontIndex i = 0; i < kStandardFontCount; ++i) {
    const StandardFont& font = standard_font_entry(i);
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(font.name, row.name);
    EXPECT_EQ(font.family, row.family);
    EXPECT_EQ(font.weight, row.weight);
    EXPECT_EQ(font.bbox, row.bbox);
    // Exact comparison works because 0, -12, -15 and -15.5 are all exactly representable as
    // floats.
    EXPECT_EQ(font.italic_angle, row.angle);
    EXPECT_EQ(font.std_hw, row.hw);
    EXPECT_EQ(font.std_vw, row.vw);
    EXPECT_EQ(font.cap_height, row.cap);
    EXPECT_EQ(font.x_height, row.x);
    EXPECT_EQ(font.ascender, row.asc);
    EXPECT_EQ(font.descender, row.desc);
    EXPECT_EQ(font.fixed_pitch, row.fixed);
    // Widths and names are parallel lists, so a difference in length would pair glyphs with the
    // wrong widths.
    EXPECT_EQ(font.widths.size(), font.glyph_names.size());
  }
  const auto width_of = [](StandardFontIndex font, std::string_view name) {
    // An unknown name becomes glyph 0, which has no width, so a misspelt glyph fails the
    // comparison instead of matching another glyph's width.
    return standard_glyph_width(font, standard_glyph_id(font, name).value_or(0));
  };
  // The four Courier fonts are fixed pitch: every glyph is 600 wide.
  for (StandardFontIndex i = 0; i < 4; ++i) {
    for (const std::uint16_t width : standard_font_entry(i).widths) EXPECT_EQ(width, 600);
  }
  EXPECT_EQ(width_of(4, "A"), 667);
  EXPECT_EQ(width_of(4, "space"), 278);
  EXPECT_EQ(width_of(8, "A"), 722);
  EXPECT_EQ(width_of(8, "space"), 250);
  EXPECT_EQ(width_of(12, "Euro"), 750);
  EXPECT_EQ(width_of(13, "a1"), 974);
}

// Number 0 is kept free and has neither name nor width. Helvetica's 315 glyphs therefore run from
// 1 to 315, and 316 is already past the end; for Symbol the first number without a width is 191.
TEST(StandardFontsTest, GlyphNumbersCountFromOne) {
  EXPECT_EQ(standard_glyph_id(4, "A"), 1);
  EXPECT_EQ(standard_glyph_name(4, 1), "A");
  EXPECT_EQ(standard_glyph_name(4, 315), "zero");
  EXPECT_EQ(standard_glyph_name(4, 316), std::nullopt);
  EXPECT_EQ(standard_glyph_name(4, 0), std::nullopt);
  EXPECT_EQ(standard_glyph_width(4, 0), std::nullopt);
  EXPECT_EQ(standard_glyph_width(12, 191), std::nullopt);
  EXPECT_EQ(standard_glyph_id(12, "Alpha"), 1);
  EXPECT_EQ(standard_glyph_id(12, "apple").has_value(), true);
  EXPECT_EQ(standard_glyph_id(13, "a1"), 1);
  EXPECT_EQ(standard_glyph_id(13, "space"), 202);
  EXPECT_EQ(standard_glyph_id(4, "Alpha"), std::nullopt);
}

TEST(StandardFontsTest, LayoutRecordsComeFromTheMetrics) {
  const StandardLayoutFont times_italic = standard_font_fallback(10);
  EXPECT_EQ(times_italic.weight_class, 400);
  // PDF font descriptor flags: italic 64 + nonsymbolic 32 + serif 2 = 98. Likewise Courier has 32
  // + 1 for fixed pitch, Times-Bold 32 + 2, and Symbol 4 for symbolic.
  EXPECT_EQ(times_italic.flags, 98u);
  EXPECT_EQ(times_italic.family_name, "Times");
  EXPECT_EQ(times_italic.postscript_name, "Times-Italic");
  EXPECT_EQ(times_italic.italic_angle, -15.5f);
  // One more than the 315 named glyphs, because glyph 0 is counted too.
  EXPECT_EQ(times_italic.glyph_count, 316);
  EXPECT_EQ(times_italic.ascent, 683);
  EXPECT_EQ(times_italic.descent, -217);
  EXPECT_EQ(times_italic.cap_height, 653);
  EXPECT_EQ(times_italic.standard_index, 10);
  // The fallback record carries no widths of its own.
  EXPECT_TRUE(times_italic.widths.empty());

  EXPECT_EQ(standard_font_fallback(0).flags, 33u);
  const StandardLayoutFont symbol = standard_font_fallback(12);
  EXPECT_EQ(symbol.flags, 4u);
  // Symbol has no ascender or descender in the table, so the top and bottom of its bounding box,
  // 1010 and -293, stand in. The cap height has no such substitute and stays empty.
  EXPECT_EQ(symbol.ascent, 1010);
  EXPECT_EQ(symbol.descent, -293);
  EXPECT_EQ(symbol.cap_height, std::nullopt);
  EXPECT_EQ(symbol.glyph_count, 191);
  EXPECT_EQ(standard_font_fallback(9).weight_class, 700);
  EXPECT_EQ(standard_font_fallback(9).flags, 34u);
  EXPECT_EQ(standard_font_fallback(13).units_per_em, 1000);
}

}  // namespace
}  // namespace osmirapdf::text
