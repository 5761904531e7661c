// Page appearances: the recolouring formulas, pixel coverage of quads, and what a
// recoloured page keeps as drawn.

#include "osmirapdf/render/appearance.hpp"
#include "osmirapdf/testing/sources.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <vector>

#include "support/documents.hpp"

namespace osmirapdf::render {
namespace {

using Pixels = std::vector<std::uint8_t>;

// White and black pin the two ends of each recolouring, and grey 128 pins the middle: for Dark,
// 230 − 196 × 128 / 255 is about 131.6, expected as 132. The alpha of 7 must come through
// unchanged.
TEST(PageAppearanceTest, RecolouringFollowsTheIntegerFormulas) {
  struct Case {
    PageAppearance appearance;
    Rgba in;
    Rgba out;
  };
  // The alpha of 9 differs from the expected 255, so the test fails if a contrast colour's own
  // alpha replaces that of the pixel.
  const HighContrast yellow_on_black{{255, 255, 0, 9}, {0, 0, 0, 9}};
  const std::vector<Case> cases = {
      {Sepia{}, {255, 255, 255, 255}, {244, 236, 216, 255}},
      {Sepia{}, {0, 0, 0, 7}, {59, 47, 32, 7}},
      {Dark{}, {255, 255, 255, 255}, {34, 33, 31, 255}},
      {Dark{}, {0, 0, 0, 255}, {230, 225, 216, 255}},
      {Dark{}, {128, 128, 128, 255}, {132, 129, 123, 255}},
      {Dark{}, {255, 0, 0, 255}, {255, 90, 83, 255}},  // the offset from grey kept, clamped
      {yellow_on_black, {0, 0, 0, 255}, {255, 255, 0, 255}},
      {yellow_on_black, {255, 255, 255, 255}, {0, 0, 0, 255}},
      {Original{}, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(recolour(c.appearance, c.in), c.out);
}

TEST(PageAppearanceTest, APixelIsCoveredWhenItsCentreIsInsideTheQuad) {
  // Pixels 1 and 2 have their centres at 1.5 and 2.5, inside the square from 1 to 3; pixel 3 has
  // its centre at 3.5, outside.
  const Quad square{{{1, 1}, {3, 1}, {3, 3}, {1, 3}}};
  EXPECT_EQ(pixel_box(square, 10, 10), (PixelBox{1, 1, 2, 2}));
  EXPECT_TRUE(covers(square, 1, 1));
  EXPECT_TRUE(covers(square, 2, 2));
  EXPECT_FALSE(covers(square, 3, 2));
  const Quad diamond{{{5, 0}, {10, 5}, {5, 10}, {0, 5}}};
  EXPECT_TRUE(covers(diamond, 4, 4));
  // Pixel 0, 0 lies in the diamond's bounding box, but its centre at 0.5, 0.5 is outside the
  // slanted edge, so the box alone does not decide coverage.
  EXPECT_FALSE(covers(diamond, 0, 0));
  // Clipped to the buffer, and empty for corners that are not finite.
  const Quad huge{{{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}}};
  // The box's last two numbers are the last column and row, not a size: a 4 × 3 buffer gives 3 and
  // 2.
  EXPECT_EQ(pixel_box(huge, 4, 3), (PixelBox{0, 0, 3, 2}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(pixel_box(Quad{{{nan, 0}, {1, 0}, {1, 1}, {0, 1}}}, 4, 4).empty());
  // A finite quad wholly outside the buffer also gives an empty box, rather than one clamped to
  // the edge.
  EXPECT_TRUE(pixel_box(Quad{{{20, 20}, {30, 20}, {30, 30}, {20, 30}}}, 4, 4).empty());
}

TEST(PageAppearanceTest, KeptRegionsAndTheReferenceWin) {
  // Four pixels in a row: recoloured, an opaque image, a translucent one showing the
  // fill value, and one that differs from the reference.
  Pixels buffer = {255, 255, 255, 255, 10, 20, 30, 255, 255, 255, 255, 255, 0, 0, 0, 255};
  // Only the last pixel differs from the buffer, and its alpha of 9 shows that all four bytes are
  // taken from the reference.
  const Pixels reference = {255, 255, 255, 255, 10, 20, 30, 255, 255, 255, 255, 255, 9, 9, 9, 9};
  AppearanceRegions regions;
  regions.opaque_images.push_back(Quad{{{1, 0}, {2, 0}, {2, 1}, {1, 1}}});
  regions.translucent_images.push_back(Quad{{{2, 0}, {3, 0}, {3, 1}, {2, 1}}});
  apply_page_appearance(Sepia{}, buffer, 4, regions, reference, 0xFFFFFFFFu);
  // The second pixel stays because the opaque quad covers it. The third is covered by the
  // translucent quad but still holds the fill value, so it is recoloured like paper.
  EXPECT_EQ(buffer, (Pixels{244, 236, 216, 255, 10, 20, 30, 255, 244, 236, 216, 255, 9, 9, 9, 9}));
}

// Takes points measured from the bottom left of a page 792 points high and flips them to rows
// counted from the top: at scale 1, y = 50 is row 742. Nothing checks the bounds, so the point
// must lie inside the page; y = 0 would already give row 792, one past the last.
Rgba pixel_at(const Pixels& pixels, std::uint32_t width, double x_points, double y_points,
              double scale) {
  const auto x = static_cast<std::size_t>(x_points * scale);
  const auto y = static_cast<std::size_t>((792 - y_points) * scale);
  const std::size_t at = (y * width + x) * 4;
  return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

TEST(PageAppearanceTest, ImagesAndAnnotationsKeepTheirColoursOnARecolouredPage) {
  const RenderBackend* backend = testing::pdfium_backend();
  ASSERT_NE(backend, nullptr);
  auto document = backend->open(osmirapdf::testing::memory_source(testing::feature_document()), {});
  ASSERT_TRUE(document.has_value()) << document.error().message();
  // The plan comes first because it gives the buffer size, at four bytes per pixel. A request that
  // cannot be planned makes value() throw.
  const auto draw = [&](const RenderRequest& request) {
    const RenderPlan plan = (*document)->plan(request).value();
    Pixels pixels(std::size_t{plan.width} * plan.height * 4, 0);
    const std::atomic<bool> cancel{false};
    EXPECT_TRUE((*document)->render(request, pixels, cancel).has_value());
    return std::pair{plan, pixels};
  };
  // One request is changed step by step through the test, so each draw inherits the settings that
  // were not reset.
  RenderRequest request;
  request.scale = 1;
  request.background = Rgba{255, 255, 255, 255};
  request.annotations = true;
  const auto [plan, original] = draw(request);
  request.appearance = Sepia{};
  const auto [same, sepia] = draw(request);
  const double s = 1;
  const std::uint32_t w = plan.width;
  // The page: white paper and the black bar.
  EXPECT_EQ(pixel_at(sepia, w, 50, 50, s), (Rgba{244, 236, 216, 255}));
  EXPECT_EQ(pixel_at(sepia, w, 150, 625, s), (Rgba{59, 47, 32, 255}));
  // The opaque image, the translucent one, the image in the form, the annotation.
  for (const auto& [x, y] : {std::pair{125.0, 125.0}, std::pair{275.0, 125.0},
                             std::pair{425.0, 125.0}, std::pair{350.0, 350.0}}) {
    // Compared with the uncoloured drawing, so the test needs no fixed colours for the images.
    EXPECT_EQ(pixel_at(sepia, w, x, y, s), pixel_at(original, w, x, y, s)) << x << ", " << y;
  }
  // Pins the annotation's blue itself; the comparison above would also hold if both drawings had
  // left the annotation out.
  EXPECT_EQ(pixel_at(sepia, w, 350, 350, s), (Rgba{0, 0, 255, 255}));

  // A hidden annotation leaves the recoloured page beneath it.
  request.appearance = Dark{};
  request.hidden_annotations = {0};
  const auto [hidden_plan, hidden] = draw(request);
  EXPECT_EQ(pixel_at(hidden, w, 350, 350, s), (Rgba{34, 33, 31, 255}));
  // Drawn again on the same document, to show that hiding an annotation lasts for one render only.
  request.hidden_annotations.clear();
  EXPECT_EQ(pixel_at(draw(request).second, w, 350, 350, s), (Rgba{0, 0, 255, 255}));

  // Grey pages stay grey.
  request.appearance = Original{};
  request.grayscale = true;
  const auto [grey_plan, grey] = draw(request);
  // Alpha is left out of the comparison. The first pixel with unequal channels ends the test and
  // is reported by its pixel index, hence the division by 4.
  for (std::size_t i = 0; i < grey.size(); i += 4) {
    ASSERT_TRUE(grey[i] == grey[i + 1] && grey[i + 1] == grey[i + 2]) << i / 4;
  }
}

}  // namespace
}  // namespace osmirapdf::render
