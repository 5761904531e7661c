/*
 * Runs small hand-written PDF content streams through the paint inspector and checks what it
 * reports: areas covered by opaque paint, thin rules, boxes, ink and image rectangles. The content
 * goes into a one-page PDF; inspect() extracts its text with a PageInkInspector attached, so
 * glyphs and paints are numbered in the same run, and gathers the results in Inspected. Content
 * placed on top of a page skips text extraction and feeds a PaintInspector directly. The last two
 * tests call the geometry helpers without any PDF. Expected rectangles are in the view, where y
 * grows downwards.
 */
#include "osmirapdf/text/painted_areas.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/model/page_geometry.hpp"
#include "support/page_text.hpp"

namespace osmirapdf::text {
namespace {

using page_testing::kHelveticaFont;
using page_testing::stream_text;

// The page is 200 × 200, so a content point (x, y) lands at (x, 200 − y) in the view.
struct Inspected {
  PageText text;
  PaintedAreas areas;
  std::vector<model::Rect> ink;
  // Cut to the view, while ink may reach past it: the oversized image in the ink test gives {-100,
  // 0, 200, 300} in ink and {0, 0, 200, 200} here.
  std::vector<model::Rect> image_rects;
  std::uint64_t images = 0;
  // Counts painted paths even when white paint leaves no ink; a path ended with n is not counted.
  std::uint64_t paths = 0;
};

// The strings in extra become PDF objects numbered from 5 in their order, which is why the default
// resources refer to 5 0 R. Putting an entry in front of others shifts the numbers that the
// resources must use.
struct InspectOptions {
  std::string resources = "<< /Font << /F1 5 0 R >> >>";
  std::vector<std::string> extra = {kHelveticaFont};
  std::string page_entries;
  // Switches on rules, boxes and outlined rectangles together; covering areas are reported either
  // way.
  bool rules = false;
};

InspectOptions with_rules() {
  InspectOptions options;
  options.rules = true;
  return options;
}

InspectOptions with_resources(std::string resources, std::vector<std::string> extra) {
  InspectOptions options;
  options.resources = std::move(resources);
  options.extra = std::move(extra);
  return options;
}

// A page inspected as the analysis does it: the ink inspector riding along with the
// page's text extraction.
Inspected inspect(const std::string& content, const InspectOptions& options = {}) {
  auto page = page_testing::open_page(
      page_testing::one_page_pdf(content, options.resources, options.extra, options.page_entries));
  // gtest's fatal assertions need a void function, so a failure here returns an empty result and
  // the caller's own size checks have to notice it.
  if (!page) return {};
  auto geometry = model::page_geometry(model::page_at(*page->tree, 0));
  EXPECT_TRUE(geometry.has_value());
  if (!geometry) return {};
  PageInkInspector ink(*geometry);
  // Both flags have to be set before extract(), because the paint is judged while the extraction
  // runs.
  ink.paint.collect_rules = options.rules;
  ink.paint.collect_outlined_rects = options.rules;
  auto text = page->extract(&ink);
  EXPECT_TRUE(text.has_value());
  Inspected inspected;
  if (text) inspected.text = std::move(*text);
  // The rectangles and counts are read before the last step, which moves ink.paint out of the
  // inspector.
  inspected.ink = ink.ink_rects();
  inspected.image_rects = ink.image_rects();
  inspected.images = ink.images_painted();
  inspected.paths = ink.paths_painted();
  inspected.areas = finish_paint_inspection(std::move(ink.paint));
  return inspected;
}

// The graphics_count stored in the glyph's context, which is comparable with paint_index: an area
// whose index is lower was painted before the glyph, one with an equal or higher index after it.
std::uint32_t glyph_index(const PageText& text, std::size_t i) {
  return text.glyphs.context(text.glyphs[i]).graphics_count;
}

// The same square and letter in both orders. Content y 90 to 120 becomes view y 80 to 110. With
// the letter first, the fill's index is not below the glyph's count; with the fill first, it is,
// so a caller can tell hidden text from text drawn on top.
TEST(PaintedAreasTest, CoveringAreasAreNumberedWithTheGlyphs) {
  const Inspected after = inspect("BT /F1 10 Tf 20 100 Td (A) Tj ET 0 g 10 90 30 30 re f");
  ASSERT_EQ(after.areas.covering.size(), 1u);
  EXPECT_EQ(after.areas.covering[0].rect, (model::Rect{10, 80, 40, 110}));
  ASSERT_EQ(after.text.glyphs.size(), 1u);
  EXPECT_GE(after.areas.covering[0].paint_index, glyph_index(after.text, 0));

  const Inspected before = inspect("0 g 10 90 30 30 re f BT /F1 10 Tf 20 100 Td (A) Tj ET");
  ASSERT_EQ(before.areas.covering.size(), 1u);
  EXPECT_LT(before.areas.covering[0].paint_index, glyph_index(before.text, 0));
}

TEST(PaintedAreasTest, OnlyOpaquePaintOutsideHiddenContentCovers) {
  const std::string states =
      "<< /Font << /F1 5 0 R >> /ExtGState << /Half << /ca 0.5 >>"
      " /Mask << /SMask << /S /Luminosity /G 6 0 R >> >> /Mul << /BM /Multiply >>"
      " /Scr << /BM /Screen >> >> /Properties << /L 7 0 R >>"
      " /Pattern << /P 8 0 R >> /XObject << /Grp 9 0 R /Hid 10 0 R >> >>";
  // The order fixes the object numbers used in the resources: 5 is the font, 6 the soft mask's
  // form, 7 the optional content group, 8 the pattern, 9 the transparency group and 10 the form
  // tied to group 7.
  const InspectOptions options = with_resources(
      states,
      {kHelveticaFont, stream_text("0 0 1 1 re f", "/Type /XObject /Subtype /Form /BBox [0 0 1 1]"),
       "<< /Type /OCG /Name (L) >>",
       stream_text("0 0 1 1 re f", "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1]"
                                   " /XStep 1 /YStep 1 /Resources << >>"),
       stream_text("0 g 10 10 50 50 re f",
                   "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency >>"),
       stream_text("0 g 10 10 50 50 re f",
                   "/Type /XObject /Subtype /Form /BBox [0 0 200 200] /OC 7 0 R")});
  struct Case {
    const char* name;
    const char* content;
    std::size_t covering;
  };
  // Colour doesn't matter under normal blending, so white covers as black does. Multiply covers
  // when the paint is nearly black (0.05) but not at 0.5, since the backdrop then shows through.
  // Shapes count when they are upright rectangles, whether made by re or by lines, and a missing
  // closing line is added by the fill. The nested frame has a hole under f*, so neither of its
  // rectangles covers, while two separate rectangles in one path give two areas.
  const Case cases[] = {
      {"black", "0 g 10 10 50 50 re f", 1},
      {"white counts too", "1 g 10 10 50 50 re f", 1},
      {"fill and stroke", "0 g 10 10 50 50 re B", 1},
      {"stroke only", "0 G 10 10 50 50 re S", 0},
      {"alpha 0.5", "/Half gs 0 g 10 10 50 50 re f", 0},
      {"soft mask", "/Mask gs 0 g 10 10 50 50 re f", 0},
      {"optional content", "/OC /L BDC 0 g 10 10 50 50 re f EMC", 0},
      {"after optional content", "/OC /L BDC EMC 0 g 10 10 50 50 re f", 1},
      {"other marked content", "/Span << >> BDC 0 g 10 10 50 50 re f EMC", 1},
      {"multiply black", "/Mul gs 0.05 g 10 10 50 50 re f", 1},
      {"multiply grey", "/Mul gs 0.5 g 10 10 50 50 re f", 0},
      {"screen", "/Scr gs 0 g 10 10 50 50 re f", 0},
      {"pattern", "/Pattern cs /P scn 10 10 50 50 re f", 0},
      {"opaque group", "/Grp Do", 1},
      {"group under multiply", "/Mul gs /Grp Do", 0},
      {"form with OC", "/Hid Do", 0},
      {"frame of nested rectangles", "0 g 10 10 100 100 re 20 20 80 80 re f*", 0},
      {"two apart", "0 g 10 10 20 20 re 50 50 20 20 re f", 2},
      {"drawn rectangle", "0 g 10 10 m 60 10 l 60 60 l 10 60 l h f", 1},
      {"open rectangle closes by the fill", "0 g 10 10 m 60 10 l 60 60 l 10 60 l f", 1},
      {"triangle", "0 g 10 10 m 60 10 l 60 60 l h f", 0},
      {"curve", "0 g 10 10 m 60 10 l 60 60 60 60 10 60 c h f", 0},
      {"rotated rectangle", "q 0.866 0.5 -0.5 0.866 100 0 cm 0 g 0 0 50 50 re f Q", 0},
      {"off the page", "0 g 300 300 50 50 re f", 0},
      {"clipped away", "0 0 5 5 re W n 0 g 10 10 50 50 re f", 0},
  };
  for (const Case& c : cases) {
    const Inspected inspected = inspect(c.content, options);
    EXPECT_EQ(inspected.areas.covering.size(), c.covering) << c.name;
  }
}

// The clip spans 20 to 50 both ways and the fill spans 0 to 500 by 0 to 40. Their overlap is x 20
// to 50 and y 20 to 40, which is y 160 to 180 in the view.
TEST(PaintedAreasTest, ClipAndPageLimitTheArea) {
  const Inspected inspected = inspect("20 20 30 30 re W n 0 g 0 0 500 40 re f");
  ASSERT_EQ(inspected.areas.covering.size(), 1u);
  EXPECT_EQ(inspected.areas.covering[0].rect, (model::Rect{20, 160, 50, 180}));
}

// If n left its square in the path, the next fill would paint both. The expected single area,
// single box and index 0 show that the discarded path neither leaks into the next one nor uses up
// a paint number.
TEST(PaintedAreasTest, EndPathPaintsNothingAndEmptiesThePath) {
  const Inspected inspected =
      inspect("0 g 0 0 m 100 0 l 100 100 l 0 100 l h n 20 20 30 30 re f", with_rules());
  ASSERT_EQ(inspected.areas.covering.size(), 1u);
  EXPECT_EQ(inspected.areas.covering[0].rect, (model::Rect{20, 150, 50, 180}));
  EXPECT_EQ(inspected.areas.covering[0].paint_index, 0u);
  EXPECT_TRUE(inspected.areas.horizontal_rules.empty());
  EXPECT_EQ(inspected.areas.boxes.size(), 1u);
  EXPECT_EQ(inspected.paths, 1u);
}

TEST(PaintedAreasTest, RulesAndBoxesWhenCollected) {
  const Inspected strokes =
      inspect("0 G 10 100 m 150 100 l S 30 10 m 30 90 l S 10 10 40 20 re S", with_rules());
  // The two lines, then the rectangle's four edges.
  ASSERT_EQ(strokes.areas.horizontal_rules.size(), 3u);
  // A Rule is its position across, then its start and end along the line. Content y 100 is also
  // view y 100, and the rectangle from y 10 to 30 gives edges at 190 and 170, the upper one listed
  // first.
  EXPECT_EQ(strokes.areas.horizontal_rules[0], (Rule{100, 10, 150}));
  EXPECT_EQ(strokes.areas.horizontal_rules[1], (Rule{170, 10, 50}));
  EXPECT_EQ(strokes.areas.horizontal_rules[2], (Rule{190, 10, 50}));
  ASSERT_EQ(strokes.areas.vertical_rules.size(), 3u);
  // The separate line at x 30 comes ahead of the rectangle's edge at x 10, so the list is not
  // sorted by position.
  EXPECT_EQ(strokes.areas.vertical_rules[0], (Rule{30, 110, 190}));
  ASSERT_EQ(strokes.areas.outlined_rects.size(), 1u);
  EXPECT_EQ(strokes.areas.outlined_rects[0], (model::Rect{10, 170, 50, 190}));

  // A thin fill becomes a rule along its middle: y 100 to 101 is 99 to 100 in the view, hence
  // 99.5, and x 30 to 31.5 gives 30.75. The last shape is drawn with lines and is treated like a
  // re. The 40 by 20 fill is too thick for a rule and stays a box.
  const Inspected fills = inspect("0 g 10 100 140 1 re f 30 10 1.5 80 re f 10 10 40 20 re f "
                                  "60 60 m 90 60 l 90 61 l 60 61 l h f",
                                  with_rules());
  ASSERT_EQ(fills.areas.horizontal_rules.size(), 2u);
  EXPECT_EQ(fills.areas.horizontal_rules[0], (Rule{99.5, 10, 150}));
  EXPECT_EQ(fills.areas.horizontal_rules[1], (Rule{139.5, 60, 90}));
  ASSERT_EQ(fills.areas.vertical_rules.size(), 1u);
  EXPECT_EQ(fills.areas.vertical_rules[0], (Rule{30.75, 110, 190}));
  ASSERT_EQ(fills.areas.boxes.size(), 1u);
  EXPECT_EQ(fills.areas.boxes[0], (model::Rect{10, 170, 50, 190}));

  const Inspected off = inspect("0 G 10 100 m 150 100 l S 0 g 10 10 40 20 re f");
  EXPECT_TRUE(off.areas.horizontal_rules.empty());
  EXPECT_TRUE(off.areas.boxes.empty());
}

// A one-pixel, 8-bit grey image, with the extra entries added to its dictionary. The data is built
// by count because a "\0" literal passed as a C string would end up empty.
std::string image_xobject(const std::string& entries = "") {
  return stream_text(std::string(1, '\0'), "/Type /XObject /Subtype /Image /Width 1 /Height 1"
                                           " /ColorSpace /DeviceGray /BitsPerComponent 8 " +
                                               entries);
}

TEST(PaintedAreasTest, OpaqueUprightImagesCoverUnlessTheyFillThePage) {
  // Object 5 serves both as the plain image and as the soft mask of object 6.
  const InspectOptions options =
      with_resources("<< /XObject << /Im 5 0 R /Masked 6 0 R /Stencil 7 0 R >> >>",
                     {image_xobject(), image_xobject("/SMask 5 0 R"), image_xobject("/ImageMask true")});
  struct Case {
    const char* name;
    const char* content;
    std::size_t covering;
  };
  // The limit is a share of the page, summed over images: 200 × 100 plus 200 × 80 is 36000 of
  // 40000, exactly 90 percent, and neither image covers; with 79 instead of 80 it is 35800 and
  // both do. A quarter turn keeps the image upright, 30 degrees doesn't. In the inline data the
  // space after \x80 also ends the escape, which would otherwise swallow the E of EI as a hex
  // digit.
  const Case cases[] = {
      {"small", "q 50 0 0 40 10 10 cm /Im Do Q", 1},
      {"turned a quarter", "q 0 50 -40 0 100 10 cm /Im Do Q", 1},
      {"soft mask", "q 50 0 0 40 10 10 cm /Masked Do Q", 0},
      {"stencil", "q 50 0 0 40 10 10 cm /Stencil Do Q", 0},
      {"inline stencil", "q 50 0 0 40 10 10 cm BI /W 1 /H 1 /IM true /BPC 1 ID \x80 EI Q", 0},
      {"inline", "q 50 0 0 40 10 10 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q", 1},
      {"rotated 30 degrees", "q 43.3 25 -25 43.3 100 10 cm /Im Do Q", 0},
      {"full page", "q 200 0 0 200 0 0 cm /Im Do Q", 0},
      {"ninety percent in two", "q 200 0 0 100 0 0 cm /Im Do Q q 200 0 0 80 0 100 cm /Im Do Q", 0},
      {"under ninety percent in two",
       "q 200 0 0 100 0 0 cm /Im Do Q q 200 0 0 79 0 100 cm /Im Do Q", 2},
  };
  for (const Case& c : cases) {
    const Inspected inspected = inspect(c.content, options);
    EXPECT_EQ(inspected.areas.covering.size(), c.covering) << c.name;
  }
  // Paths and images share one numbering: the fill takes index 0 and the image 1.
  const Inspected small = inspect("0 g 0 0 1 1 re f q 50 0 0 40 10 10 cm /Im Do Q", options);
  ASSERT_EQ(small.areas.covering.size(), 2u);
  EXPECT_EQ(small.areas.covering[1], (CoveringArea{{10, 150, 60, 190}, 1}));
  EXPECT_EQ(small.images, 1u);
  ASSERT_EQ(small.image_rects.size(), 1u);
  EXPECT_EQ(small.image_rects[0], (model::Rect{10, 150, 60, 190}));
}

// A stroke's ink is its line grown by half the line width on every side, ends included: width 4
// turns x 100 to 150 into 98 to 152. The matrix scales the width too, so width 1 under a scale of
// 2 grows the line by 1. Images leave ink whatever their pixels are.
TEST(PaintedAreasTest, InkOfFillsStrokesImagesAndShadings) {
  const InspectOptions options = with_resources(
      "<< /XObject << /Im 5 0 R >> /Shading << /Sh 6 0 R >> >>",
      {image_xobject(), "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0]"
                        " /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>"});
  const Inspected inspected = inspect(
      "0 g 10 10 20 20 re f 1 g 50 50 20 20 re f 0 G 4 w 100 100 m 150 100 l S "
      "1 G 100 20 m 150 20 l S q 2 0 0 2 0 0 cm 0 G 1 w 10 80 m 20 80 l S Q "
      "q 50 0 0 40 120 150 cm /Im Do Q q 300 0 0 300 -100 -100 cm /Im Do Q "
      "q 0 0 30 30 re W n /Sh sh Q /Sh sh",
      options);
  const std::vector<model::Rect> expected{
      {10, 170, 30, 190},   // the black fill; the white one leaves no ink
      {98, 98, 152, 102},   // a 4 wide stroke, and none for the white one
      {19, 39, 41, 41},     // a 1 wide stroke drawn twice as large
      {120, 10, 170, 50},   // the image's square
      {-100, 0, 200, 300},
      {0, 170, 30, 200},    // the shading in its clip
      {0, 0, 200, 200},     // a shading without a clip: the whole view
  };
  EXPECT_EQ(inspected.ink, expected);
  EXPECT_EQ(inspected.images, 2u);
  // Two fills and three strokes, white ones included; the clipping path and the shadings don't
  // count.
  EXPECT_EQ(inspected.paths, 5u);
  const std::vector<model::Rect> images{{120, 10, 170, 50}, {0, 0, 200, 200}};
  EXPECT_EQ(inspected.image_rects, images);
}

TEST(PaintedAreasTest, ABusyPathStillGivesItsRulesButCoversNothing) {
  // One path of many small rectangles: judging every pair would take hours.
  const auto fills = [](std::size_t count) {
    std::string content = "0 g\n";
    for (std::size_t i = 0; i < count; ++i) {
      content += std::to_string(i % 190) + " " + std::to_string((i / 190) % 190) + " 0.5 0.5 re\n";
    }
    return content + "f";
  };
  // The limit itself is still allowed: each of the rectangles covers. Well above it the whole path
  // covers nothing, yet its boxes are collected in full.
  const Inspected at_limit = inspect(fills(kMaxCoveringCandidates), with_rules());
  EXPECT_EQ(at_limit.areas.covering.size(), kMaxCoveringCandidates);
  const Inspected busy = inspect(fills(200'000), with_rules());
  EXPECT_TRUE(busy.areas.covering.empty());
  EXPECT_EQ(busy.areas.boxes.size(), 200'000u);
}

TEST(PaintedAreasTest, PlacedContentPaintsAfterThePage) {
  auto page = page_testing::open_page(page_testing::one_page_pdf("", "<< >>"));
  ASSERT_TRUE(page);
  const model::ViewTransform view = *model::page_geometry(model::page_at(*page->tree, 0));
  // An appearance of 20 × 20 placed at (100, 100), seen through the annotation's
  // rectangle in the view.
  PaintInspector inspector =
      new_paint_inspector(view, model::Matrix{1, 0, 0, 1, 100, 100}, model::Rect{100, 70, 120, 100});
  ASSERT_TRUE(run_paint_inspection(inspector, page->document->reader(),
                                   "0 g 0 0 20 20 re f 0 0 5 5 re f", nullptr)
                  .has_value());
  const PaintedAreas areas = finish_paint_inspection(std::move(inspector));
  ASSERT_EQ(areas.covering.size(), 2u);
  // Placed content gets kLastPaintIndex instead of a running number, so both fills share it and
  // their order shows in the list alone.
  EXPECT_EQ(areas.covering[0], (CoveringArea{{100, 80, 120, 100}, kLastPaintIndex}));
  EXPECT_EQ(areas.covering[1], (CoveringArea{{100, 95, 105, 100}, kLastPaintIndex}));

  // The fill ends at 200 and the limiting rectangle starts at 300, so nothing is left to report.
  PaintInspector outside = new_paint_inspector(view, {}, model::Rect{300, 300, 400, 400});
  ASSERT_TRUE(run_paint_inspection(outside, page->document->reader(), "0 g 0 0 200 200 re f", nullptr)
                  .has_value());
  EXPECT_TRUE(finish_paint_inspection(std::move(outside)).covering.empty());
}

// With a quarter turn, view x comes from content y and view y from content x, both doubled by the
// user unit: y 20 to 60 becomes x 40 to 120, and x 10 to 40 becomes y 20 to 80.
TEST(PaintedAreasTest, RotatedAndScaledPagesMapIntoTheView) {
  InspectOptions options;
  options.page_entries = "/Rotate 90 /UserUnit 2";
  const Inspected inspected = inspect("0 g 10 20 30 40 re f", options);
  ASSERT_EQ(inspected.areas.covering.size(), 1u);
  EXPECT_EQ(inspected.areas.covering[0].rect, (model::Rect{40, 20, 120, 80}));
}

TEST(PaintedAreasTest, BoxPieces) {
  // A rule has to be thin as well as long: 10 by 2 qualifies, 2 by 2 has no long side and 10 by 3
  // is too thick.
  EXPECT_EQ(classify_box({0, 0, 10, 2}).kind, ClassifiedBox::Kind::HorizontalRule);
  EXPECT_EQ(classify_box({0, 0, 2, 10}).kind, ClassifiedBox::Kind::VerticalRule);
  EXPECT_EQ(classify_box({0, 0, 2, 2}).kind, ClassifiedBox::Kind::Box);
  EXPECT_EQ(classify_box({0, 0, 10, 3}).kind, ClassifiedBox::Kind::Box);
  EXPECT_EQ(classify_box({0, 5, 10, 7}).rule, (Rule{6, 0, 10}));

  EXPECT_DOUBLE_EQ(middle(2, 4), 3);
  // The plain sum would overflow a double here, and in the next line the difference would, so
  // neither (a + b) / 2 nor a + (b - a) / 2 passes both.
  EXPECT_DOUBLE_EQ(middle(1.7e308, 1.7e308), 1.7e308);
  EXPECT_DOUBLE_EQ(middle(-1.7e308, 1.7e308), 0);

  EXPECT_TRUE(is_opaque_paint(1, false, 0, std::nullopt));
  EXPECT_FALSE(is_opaque_paint(0.99, false, 0, std::nullopt));
  // NaN fails every ordered comparison, so opacity has to be something the value proves, not the
  // absence of a low value.
  EXPECT_FALSE(is_opaque_paint(std::nan(""), false, 0, std::nullopt));
  EXPECT_FALSE(is_opaque_paint(1, true, 0, std::nullopt));
  EXPECT_FALSE(is_opaque_paint(1, false, 1, std::nullopt));
  // This mode needs a known colour close to black in all channels: 0.1 passes, while 0.2 in a
  // single channel fails.
  EXPECT_TRUE(is_opaque_paint(1, false, 4, content::ClampedRgb{0.1, 0, 0.1}));
  EXPECT_FALSE(is_opaque_paint(1, false, 4, content::ClampedRgb{0.2, 0, 0}));

  const auto dict = [](const char* key, syntax::Object value) {
    syntax::Dictionary d;
    syntax::dict_set_object(d, key, std::move(value));
    return d;
  };
  // ImageMask and SMaskInData are judged by value, the latter as an integer or a real. Mask and OC
  // count by being present, even with a default-constructed object.
  EXPECT_TRUE(image_may_be_transparent(dict("ImageMask", syntax::Object(true))));
  EXPECT_FALSE(image_may_be_transparent(dict("ImageMask", syntax::Object(false))));
  EXPECT_TRUE(image_may_be_transparent(dict("Mask", syntax::Object())));
  EXPECT_TRUE(image_may_be_transparent(dict("OC", syntax::Object())));
  EXPECT_TRUE(image_may_be_transparent(dict("SMaskInData", syntax::Object(std::int64_t{1}))));
  EXPECT_FALSE(image_may_be_transparent(dict("SMaskInData", syntax::Object(0.0))));
}

TEST(PaintedAreasTest, SubpathsAsBoxes) {
  // Subpaths 4 and 5 have no start point here, and they yield no box.
  const std::map<std::uint64_t, model::Point> starts{{1, {0, 0}}, {2, {0, 0}}, {3, {0, 0}}};
  const std::vector<PathSegmentLine> segments{
      // 1: a closed square.
      {{0, 0}, {10, 0}, 1}, {{10, 0}, {10, 10}, 1}, {{10, 10}, {0, 10}, 1}, {{0, 10}, {0, 0}, 1},
      // 2: an L, whose end is far from its start.
      {{0, 0}, {10, 0}, 2}, {{10, 0}, {10, 10}, 2},
      // 3: a step, with a point off the corners.
      {{0, 0}, {10, 0}, 3}, {{10, 0}, {10, 5}, 3}, {{10, 5}, {5, 5}, 3}, {{5, 5}, {5, 10}, 3},
      {{5, 10}, {0, 10}, 3},
      // 4: a slanted line; 5: a curved subpath.
      {{0, 0}, {10, 10}, 4}, {{0, 0}, {10, 0}, 5}};
  // Results follow the subpath numbers. The step in 3 spans the same bounds as the square in 1, so
  // the bounds alone don't make a rectangle: its points (10, 5) and (5, 5) lie off the corners.
  // The L would need a slanted line to close.
  const std::vector<SubpathBox> boxes = subpath_rectangles(segments, starts, {5});
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_TRUE(boxes[0].rectangle);
  EXPECT_EQ(boxes[0].box, (model::Rect{0, 0, 10, 10}));
  EXPECT_FALSE(boxes[1].rectangle);
  EXPECT_FALSE(boxes[2].rectangle);
  EXPECT_EQ(boxes[2].box, (model::Rect{0, 0, 10, 10}));
}

}  // namespace
}  // namespace osmirapdf::text
