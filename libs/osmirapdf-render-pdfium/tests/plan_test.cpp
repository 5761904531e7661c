/*
 * Exercises plan_render, which turns a request, a page size and limits into the pixel area to draw
 * or a refusal. No document or backend is needed, as the plan is plain arithmetic. The scale is
 * checked first, then the page's area, its size in pixels, the tile and finally the limits, and
 * the tests rely on that order.
 */
#include "osmirapdf/render/plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace osmirapdf::render {
namespace {

// Builds a request from the fields that matter to planning; without a tile the plan covers the
// whole page.
RenderRequest request(float scale, std::uint8_t rotation = 0,
                      std::optional<TileRect> tile = std::nullopt) {
  RenderRequest r;
  r.scale = scale;
  r.rotation = rotation;
  r.tile = tile;
  return r;
}

TEST(RenderPlanTest, PageSizesRoundDownAndTurnWithTheRequest) {
  const PageSize letter{612, 792, 0};
  EXPECT_EQ(plan_render(request(2), letter, {}).value(), (RenderPlan{0, 0, 1224, 1584, 1224, 1584}));
  EXPECT_EQ(plan_render(request(2, 1), letter, {}).value(),
            (RenderPlan{0, 0, 1584, 1224, 1584, 1224}));
  // 595.28 × 1.5 = 892.92 becomes 892 and 841.89 × 1.5 = 1262.835 becomes 1262.
  EXPECT_EQ(plan_render(request(1.5f), PageSize{595.28f, 841.89f, 0}, {}).value(),
            (RenderPlan{0, 0, 892, 1262, 892, 1262}));
  EXPECT_EQ(plan_render(request(1), PageSize{595.28f, 841.89f, 0}, {})->page_width, 595u);
  // 612 × 0.001 = 0.612 would round down to nothing, so a side is never less than one pixel.
  EXPECT_EQ(plan_render(request(0.001f), letter, {})->page_width, 1u);
  // Turned, the 792 × 612 page is 1224 pixels wide at scale 2. The tile ends at 999 + 225 = 1224,
  // exactly on the edge, which is allowed.
  EXPECT_EQ(plan_render(request(2, 1, TileRect{999, 0, 225, 10}), PageSize{792, 612, 0}, {})->x,
            999u);
}

// Some cases break two rules at once to pin the order. A NaN scale on a page without area reports
// the scale, and a tile of zero width starting at 5000, past the 1224 pixels of the page, reports
// as empty. The tile from 1000 to 1225 is one pixel too wide; at a scale of 4,000,000 the page
// would be 2,448,000,000 pixels wide, more than a signed 32-bit int holds.
TEST(RenderPlanTest, RefusalsComeInTheOrderOfTheChecks) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const PageSize letter{612, 792, 0};
  struct Case {
    RenderRequest request;
    PageSize page;
    std::string message;
  };
  const std::vector<Case> cases = {
      {request(0), letter, "scale must be finite and positive"},
      {request(-1), letter, "scale must be finite and positive"},
      {request(inf), letter, "scale must be finite and positive"},
      {request(nan), PageSize{0, 0, 0}, "scale must be finite and positive"},
      {request(1), PageSize{0, 792, 0}, "the page has no drawable area"},
      {request(1), PageSize{612, -1, 0}, "the page has no drawable area"},
      {request(1), PageSize{inf, 792, 0}, "the page has no drawable area"},
      {request(1), PageSize{612, nan, 0}, "the page has no drawable area"},
      {request(4'000'000), letter, "the page is too large to address at this scale"},
      {request(std::numeric_limits<float>::max()), letter,
       "the page is too large to address at this scale"},
      {request(2, 0, TileRect{5000, 0, 0, 10}), letter, "the tile is empty"},
      {request(2, 0, TileRect{0, 0, 10, 0}), letter, "the tile is empty"},
      {request(2, 0, TileRect{1000, 0, 225, 10}), letter, "the tile extends past the page"},
      {request(2, 0, TileRect{0, 0xFFFFFFFFu, 1, 0xFFFFFFFFu}), letter,
       "the tile extends past the page"},
  };
  for (const Case& c : cases) {
    auto plan = plan_render(c.request, c.page, {});
    ASSERT_FALSE(plan.has_value()) << c.message;
    EXPECT_EQ(plan.error(), RendererError::invalid(c.message));
  }
}

TEST(RenderPlanTest, LimitsReachedAreAcceptedAndPassedAreRefused) {
  // Larger than the side limit of 16,384 itself, which shows that the limits apply to the tile
  // drawn and not to the whole page.
  const PageSize big{20'000, 20'000, 0};
  const auto tile = [&](std::uint32_t w, std::uint32_t h) {
    return plan_render(request(1, 0, TileRect{0, 0, w, h}), big, {});
  };
  // Meets both limits exactly: 16,384 per side, and 16,384 × 1,024 = 16,777,216 pixels.
  EXPECT_TRUE(tile(16'384, 1'024).has_value());
  EXPECT_EQ(tile(16'385, 1).error(),
            RendererError(RendererError::TooLarge{16'385, 1, 16'384, "pixels per side"}));
  EXPECT_EQ(tile(1, 16'385).error(),
            RendererError(RendererError::TooLarge{1, 16'385, 16'384, "pixels per side"}));
  EXPECT_TRUE(tile(4'096, 4'096).has_value());
  // Each side is well within its limit, but 4,097 × 4,096 = 16,781,312 pixels is too many.
  EXPECT_EQ(tile(4'097, 4'096).error(),
            RendererError(RendererError::TooLarge{4'097, 4'096, 16'777'216, "pixels"}));

  RenderLimits tight;
  // A limit of 0 refuses everything; it does not stand for unlimited.
  tight.max_render_side = 0;
  EXPECT_EQ(plan_render(request(1), PageSize{1, 1, 0}, tight).error().kind(),
            RendererError::Kind::TooLarge);
  tight = RenderLimits{};
  tight.max_render_pixels = 100;
  // 10 × 10 reaches the limit of 100 pixels, 11 × 10 = 110 passes it.
  EXPECT_TRUE(plan_render(request(1), PageSize{10, 10, 0}, tight).has_value());
  EXPECT_EQ(plan_render(request(1), PageSize{11, 10, 0}, tight).error().kind(),
            RendererError::Kind::TooLarge);
}

}  // namespace
}  // namespace osmirapdf::render
