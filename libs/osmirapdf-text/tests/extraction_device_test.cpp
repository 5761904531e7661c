/*
 * Runs small content streams through text extraction and checks the glyph records that come out.
 * Most tests hand a stream, a resource dictionary and extra PDF objects to page_text; those
 * objects are numbered from 5, which is why the resources name the font as 5 0 R. Each glyph
 * carries its own position and advance, while size, colour, marked content and paint counts are
 * read from its context. One test drives ExtractionDevice by hand to look at its counters and
 * stored error, then compares that with what extract() reports.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/model/page_contents.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/text/extraction_device.hpp"
#include "support/page_text.hpp"

namespace osmirapdf::text {
namespace {

using page_testing::kHelvetica;
using page_testing::kHelveticaFont;
using page_testing::page_text;
using page_testing::stream_text;

TEST(ExtractionDeviceTest, DisplacementFollowsWidthsSpacingAndTjNumbers) {
  // Helvetica: A and B are 667 wide; the page is 200 high, so view y = 200 - y.
  const PageText text =
      page_text("BT /F1 10 Tf 20 100 Td [(A) -500 (B)] TJ ET", kHelvetica, {kHelveticaFont});
  ASSERT_EQ(text.glyphs.size(), 2u);
  const GlyphRecord& a = text.glyphs[0];
  const GlyphRecord& b = text.glyphs[1];
  EXPECT_DOUBLE_EQ(a.origin.x, 20);
  EXPECT_DOUBLE_EQ(a.origin.y, 100);
  // Widths are thousandths of the font size: 667 / 1000 × 10 = 6.67.
  EXPECT_DOUBLE_EQ(a.advance.x, 6.67);
  // TJ subtracts its numbers in thousandths of the size, so -500 moves B right by 500 / 1000 × 10
  // = 5 after A's advance.
  EXPECT_DOUBLE_EQ(b.origin.x, 20 + 6.67 + 5);
  EXPECT_EQ(text.glyphs.text(a), "A");
  EXPECT_DOUBLE_EQ(a.w0, 667);
  EXPECT_FALSE(a.estimated);
  // The quad runs from the descent to the ascent, upwards in the page and so
  // upwards (smaller y) in the view.
  EXPECT_DOUBLE_EQ(a.quad[0].x, 20);
  EXPECT_GT(a.quad[0].y, 100);
  EXPECT_DOUBLE_EQ(a.quad[1].x, 26.67);
  EXPECT_LT(a.quad[2].y, 100);
  EXPECT_DOUBLE_EQ(text.glyphs.context(a).size, 10);
  EXPECT_EQ(*text.glyphs.context(a).font_name, "Helvetica");
  EXPECT_EQ(text.glyphs.context(a).font_object, (FontObject{5, 0}));

  // Tc and Tw, scaled by Th; Tw only for the byte 32.
  const PageText spaced = page_text("BT /F1 10 Tf 2 Tc 3 Tw 50 Tz ( A) Tj ET", kHelvetica,
                                    {kHelveticaFont});
  ASSERT_EQ(spaced.glyphs.size(), 2u);
  // The space is 278 wide: 2.78 + Tc 2 + Tw 3 = 7.78, and Tz 50 halves the whole sum, spacings
  // included, to 3.89.
  EXPECT_DOUBLE_EQ(spaced.glyphs[0].advance.x, (2.78 + 2 + 3) * 0.5);
  EXPECT_DOUBLE_EQ(spaced.glyphs[1].advance.x, (6.67 + 2) * 0.5);
}

TEST(ExtractionDeviceTest, WordSpacingSkipsTwoByteCodes) {
  const std::string resources = "<< /Font << /F1 5 0 R >> >>";
  // The string holds two codes of two bytes, each 0x0020. Word spacing belongs to the one-byte
  // code 32 alone, so the advance stays at DW 500, or 5 at size 10, and not 5 + 7 = 12.
  const PageText text = page_text(
      "BT /F1 10 Tf 7 Tw <00200020> Tj ET", resources,
      {"<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /DW 500"
       " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>"});
  ASSERT_EQ(text.glyphs.size(), 2u);
  EXPECT_DOUBLE_EQ(text.glyphs[0].advance.x, 5);
  EXPECT_EQ(text.glyphs[0].code_length, 2);
}

TEST(ExtractionDeviceTest, ColourFollowsRenderMode) {
  const auto colour_of = [](const std::string& setup) {
    const PageText text = page_text("BT /F1 10 Tf " + setup + " (A) Tj ET", kHelvetica,
                                    {kHelveticaFont});
    // The count is checked here because the fallback below is also nullopt: without it, a case
    // that expects no colour would pass on a page that yielded no glyph.
    EXPECT_EQ(text.glyphs.size(), 1u);
    return text.glyphs.empty() ? std::nullopt : text.glyphs.context(text.glyphs[0]).colour;
  };
  EXPECT_EQ(colour_of("1 0 0 rg 0 0 1 RG"), (Rgb{1, 0, 0}));
  // Mode 1 strokes the outline, so the RG colour counts and the fill colour does not.
  EXPECT_EQ(colour_of("1 Tr 1 0 0 rg 0 0 1 RG"), (Rgb{0, 0, 1}));
  // Red (luma 0.299) against black: the darker one.
  EXPECT_EQ(colour_of("2 Tr 1 0 0 rg 0 G"), (Rgb{0, 0, 0}));
  // Mode 6 fills, strokes and clips. The later rg replaces the grey fill, and red's luma 0.299 is
  // darker than the stroke's 0.5.
  EXPECT_EQ(colour_of("6 Tr 0.5 g 0.5 G 1 0 0 rg"), (Rgb{1, 0, 0}));
  EXPECT_EQ(colour_of("2 Tr 0.3 g 0.3 G"), (Rgb{0.3, 0.3, 0.3}));
  // A pattern has no single colour. The fill makes the answer unknown even though the stroke is
  // plain black.
  EXPECT_EQ(colour_of("2 Tr /Pattern cs 0 G"), std::nullopt);
  EXPECT_EQ(colour_of("3 Tr"), std::nullopt);

  // Mode 7 only adds to the clip. The glyph is still recorded, marked invisible, so its text is
  // not lost.
  const PageText hidden = page_text("BT /F1 10 Tf 7 Tr (A) Tj ET", kHelvetica, {kHelveticaFont});
  ASSERT_EQ(hidden.glyphs.size(), 1u);
  EXPECT_TRUE(hidden.glyphs.context(hidden.glyphs[0]).invisible);
  EXPECT_EQ(hidden.glyphs.context(hidden.glyphs[0]).colour, std::nullopt);

  // With Multiply the colour on the page depends on what lies beneath, so the fill colour is not
  // reported.
  const PageText blended = page_text("/G1 gs BT /F1 10 Tf (A) Tj ET",
                                     "<< /Font << /F1 5 0 R >> /ExtGState << /G1 << /BM /Multiply >> >> >>",
                                     {kHelveticaFont});
  ASSERT_EQ(blended.glyphs.size(), 1u);
  EXPECT_EQ(blended.glyphs.context(blended.glyphs[0]).colour, std::nullopt);
}

TEST(ExtractionDeviceTest, MarkedContentGivesActualTextMcidAndArtifact) {
  // A sits in two nested sequences and takes the text from the outer one and the MCID from the
  // inner one. B's own sequence has an MCID, but the enclosing Artifact still marks it. Two EMCs
  // too many follow before C.
  const PageText text = page_text(
      "/Span << /ActualText (outer) >> BDC /P << /MCID 4 >> BDC BT /F1 10 Tf (A) Tj ET EMC EMC "
      "/Artifact BMC /Span << /MCID 9 >> BDC BT /F1 10 Tf (B) Tj ET EMC EMC "
      "EMC EMC BT /F1 10 Tf (C) Tj ET",
      kHelvetica, {kHelveticaFont});
  ASSERT_EQ(text.glyphs.size(), 3u);
  const GlyphContext& a = text.glyphs.context(text.glyphs[0]);
  EXPECT_EQ(a.mcid, 4);
  // An index into actual_texts, not the text itself.
  EXPECT_EQ(a.actual_text, 0u);
  EXPECT_FALSE(a.artifact);
  ASSERT_EQ(text.actual_texts, std::vector<std::string>{"outer"});
  const GlyphContext& b = text.glyphs.context(text.glyphs[1]);
  EXPECT_TRUE(b.artifact);
  EXPECT_EQ(b.mcid, 9);
  EXPECT_EQ(b.actual_text, std::nullopt);
  // Unbalanced EMCs never pop below empty.
  const GlyphContext& c = text.glyphs.context(text.glyphs[2]);
  EXPECT_FALSE(c.artifact);
  EXPECT_EQ(c.mcid, std::nullopt);
}

TEST(ExtractionDeviceTest, CountsPaintedGraphicsAndTextShows) {
  const PageText text = page_text(
      "0 0 1 1 re f 0 0 1 1 re S 0 0 1 1 re B 0 0 1 1 re n BT /F1 10 Tf (A) Tj (B) Tj ET",
      kHelvetica, {kHelveticaFont});
  ASSERT_EQ(text.glyphs.size(), 2u);
  // f, S and B count once each, B too although it fills and strokes, and n paints nothing.
  EXPECT_EQ(text.glyphs.context(text.glyphs[0]).graphics_count, 3u);
  // The number of text shows before the glyph's own, so the first Tj has 0 and the second 1.
  EXPECT_EQ(text.glyphs.context(text.glyphs[0]).text_show_count, 0u);
  EXPECT_EQ(text.glyphs.context(text.glyphs[1]).text_show_count, 1u);
}

TEST(ExtractionDeviceTest, EstimatesOnlyGlyphsThatTakeRoom) {
  // A font without widths: x is estimated, a lone combining mark and a space are not.
  const PageText text = page_text(
      "BT /F1 10 Tf (xa ) Tj ET", kHelvetica,
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Unknown /ToUnicode 6 0 R >>",
       stream_text(page_testing::to_unicode_cmap({{"78", "0078"}, {"61", "0301"}, {"20", "0020"}}))});
  ASSERT_EQ(text.glyphs.size(), 3u);
  EXPECT_TRUE(text.glyphs[0].estimated);
  EXPECT_FALSE(text.glyphs[1].estimated);
  EXPECT_FALSE(text.glyphs[2].estimated);
}

TEST(ExtractionDeviceTest, UnmappedGlyphsAreReplacedAndWarnedAbout) {
  const std::string cmap = stream_text(page_testing::to_unicode_cmap({{"41", "0041"}}));
  auto page = page_testing::open_page(page_testing::one_page_pdf(
      "BT /F1 10 Tf (ABB) Tj (B) Tj ET", kHelvetica,
      {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1]"
       " /CharProcs << >> /Encoding << /Differences [] >> /FirstChar 0 /LastChar 0 /Widths [0]"
       " /ToUnicode 6 0 R >>",
       cmap}));
  auto text = page->extract();
  ASSERT_TRUE(text.has_value()) << text.error().message();
  // Each unmapped glyph shown counts, two in the first Tj and one in the second, but the warning
  // for font object 5 is given once.
  EXPECT_EQ(text->unmapped_glyphs, 3u);
  // The UTF-8 bytes of U+FFFD, the replacement character.
  EXPECT_EQ(text->glyphs.text(text->glyphs[1]), "\xEF\xBF\xBD");
  std::vector<std::optional<std::uint32_t>> named;
  for (const cos::Warning& warning : page->document->reader().warnings.warnings())
    if (warning.code() == cos::WarningCode::UnmappedGlyph) named.push_back(warning.object());
  EXPECT_EQ(named, (std::vector<std::optional<std::uint32_t>>{5}));
}

// A font whose descriptor is a reference cycle fails to load at every use.
TEST(ExtractionDeviceTest, FailedFontLoadsOncePerWalk) {
  std::string content = "BT /F1 10 Tf";
  for (int i = 0; i < 500; ++i) content += " (A) Tj";
  content += " ET";
  auto page = page_testing::open_page(page_testing::one_page_pdf(
      content, kHelvetica,
      {"<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FontDescriptor 6 0 R >>",
       "7 0 R", "6 0 R"}));
  const auto geometry = model::page_geometry(model::page_at(*page->tree, 0));
  ASSERT_TRUE(geometry);
  ExtractionDevice device(*geometry, page->document->reader(), page->fonts, nullptr);
  auto bytes = model::page_content_bytes(page->document->reader(), page->tree->pages[0].dict);
  ASSERT_TRUE(bytes);
  auto walked = content::walk_content(content::WalkContext(page->document->reader(), device),
                                      *bytes, model::inherited_resources(model::page_at(*page->tree, 0)).value_or(nullptr), {});
  // A font that fails to load does not stop the walk. The device keeps the first error, and the
  // caller has to ask for it.
  ASSERT_TRUE(walked);
  // The failure is remembered; otherwise each of the 500 shows would try the load again.
  EXPECT_EQ(device.font_loads(), 1u);
  ASSERT_TRUE(device.first_error());
  EXPECT_TRUE(device.glyphs().empty());
  // Shows are counted even when they yield no glyph, so the count can run ahead of the records.
  EXPECT_EQ(device.text_show_count(), 500u);

  // The same page through the public call: the error the device stored becomes the result, and no
  // partial text is returned.
  auto text = page->extract();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().kind(), cos::ReadError::Kind::ReferenceCycle);
}

TEST(ExtractionDeviceTest, GlyphsCountTowardsTheOperationLimit) {
  cos::OpenOptions options;
  // The stream has just four operators, so only its 200 glyphs can take it over 100.
  options.limits.max_content_operations = 100;
  auto page = page_testing::open_page(
      page_testing::one_page_pdf("BT /F1 10 Tf (" + std::string(200, 'A') + ") Tj ET", kHelvetica,
                                 {kHelveticaFont}),
      options);
  auto text = page->extract();
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().code(), "limit-exceeded");
}

TEST(ExtractionDeviceTest, VerticalFontsShiftByThePositionVector) {
  const PageText text = page_text(
      "BT /F1 10 Tf 100 100 Td <00010001> Tj ET", "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type0 /BaseFont /V /Encoding /Identity-V /DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /V /DW 1000"
       " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>"});
  ASSERT_EQ(text.glyphs.size(), 2u);
  const GlyphRecord& first = text.glyphs[0];
  EXPECT_TRUE(text.glyphs.context(first).vertical);
  // Position vector (500, 880) by default: the origin moves left 5 and down 8.8.
  EXPECT_DOUBLE_EQ(first.origin.x, 95);
  EXPECT_DOUBLE_EQ(first.origin.y, 100 + 8.8);
  // DW2's -1000 moves down a full size.
  EXPECT_DOUBLE_EQ(first.advance.y, 10);
  // Each glyph starts where the last one ended, straight below it in the view: 108.8, then 118.8.
  EXPECT_DOUBLE_EQ(text.glyphs[1].origin.y, first.origin.y + 10);
}

}  // namespace
}  // namespace osmirapdf::text
