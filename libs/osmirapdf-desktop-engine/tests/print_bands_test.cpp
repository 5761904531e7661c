// Cutting pages into print bands and finding a document's renderer, over a renderer
// that plans as the real one does and draws nothing.

#include "osmirapdf/engine/jobs/print_bands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "osmirapdf/engine/jobs/renderer_lookup.hpp"
#include "osmirapdf/render/plan.hpp"
#include "support/event_log.hpp"

namespace osmirapdf::engine {
namespace {

namespace event = protocol::event;
using Kind = protocol::ErrorKind;

// Plans a one-page document through render::plan_render, with the page size and the limits chosen
// by each test. A band's request can so be put to the planner itself, to see whether it would be
// accepted.
class PlanningDocument final : public render::RenderDocument {
 public:
  PlanningDocument(render::PageSize size, render::RenderLimits limits)
      : size_(size), limits_(limits) {}
  std::uint32_t page_count() const override { return 1; }
  std::expected<render::PageSize, render::RendererError> page_size(
      std::uint32_t page) const override {
    // Page 0 is the one valid index. The error carries the asked page and the page count, the two
    // numbers that turn up again in "page 3 is not below the page count 1" below.
    if (page != 0) return std::unexpected(render::RendererError::PageOutOfRange{page, 1});
    return size_;
  }
  const render::RenderLimits& limits() const override { return limits_; }
  std::expected<render::RenderPlan, render::RendererError> plan(
      const render::RenderRequest& request) const override {
    // An out-of-range page must end here, since plan_render needs a real size to work on.
    auto size = page_size(request.page);
    if (!size) return std::unexpected(size.error());
    return render::plan_render(request, *size, limits_);
  }
  std::expected<render::RenderPlan, render::RendererError> render(
      const render::RenderRequest& request, std::span<std::uint8_t>,
      const std::atomic<bool>&) override {
    // The pixel buffer and the cancel flag are left untouched: the answer is the plan alone.
    return plan(request);
  }

 private:
  render::PageSize size_;
  render::RenderLimits limits_;
};

// Changes the pixel budget only; the other limits keep their defaults.
render::RenderLimits pixels_at_most(std::uint64_t pixels) {
  render::RenderLimits limits;
  limits.max_render_pixels = pixels;
  return limits;
}

TEST(PrintBandsTest, LetterPageAt144DpiIsOneBandOrTwoUnderAMillionPixels) {
  // 144 dpi is two pixels a point, so 612 × 792 points become 1224 × 1584 pixels.
  const PlanningDocument roomy({612, 792, 0}, {});
  auto whole = plan_print_band(roomy, 0, 144, 0);
  ASSERT_TRUE(whole.has_value()) << whole.error().message;
  EXPECT_EQ(whole->dpi, 144);
  EXPECT_EQ(whole->page_width, 1224u);
  EXPECT_EQ(whole->page_height, 1584u);
  EXPECT_EQ(whole->bands, 1u);
  EXPECT_EQ(whole->rows, 1584u);
  // The layout is what the limits allow for this width, 3426 rows, and does not depend on the page
  // being that tall. The plan above cuts it down to the 1584 rows there are.
  EXPECT_EQ(band_layout(1224, 1584, {}), (BandLayout{3426, 1}));
  EXPECT_TRUE(whole->request.printing);
  EXPECT_EQ(whole->request.tile, (render::TileRect{0, 0, 1224, 1584}));

  // 1,000,000 / 1224 leaves room for 816 whole rows. The second band starts at row 816 and takes
  // the remaining 1584 − 816 = 768.
  const PlanningDocument tight({612, 792, 0}, pixels_at_most(1'000'000));
  auto first = plan_print_band(tight, 0, 144, 0);
  auto second = plan_print_band(tight, 0, 144, 1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->bands, 2u);
  EXPECT_EQ(first->y, 0u);
  EXPECT_EQ(first->rows, 816u);
  EXPECT_EQ(second->y, 816u);
  EXPECT_EQ(second->rows, 768u);
  // Bands count from 0, so 2 is the first index past a page of two. The error kind is the same as
  // for a missing page; only the message tells them apart.
  auto third = plan_print_band(tight, 0, 144, 2);
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error().kind, Kind::PageOutOfRange);
  EXPECT_EQ(third.error().message, "the page has no such band");
}

TEST(PrintBandsTest, TallNarrowPageGetsBandsTheRendererCanDraw) {
  // 208 × 20,833 pixels: the pixel budget alone would allow 20,164 rows a band.
  const PlanningDocument narrow({100, 10'000, 0}, {});
  // 100 points at 150 dpi are 208.3 pixels and 10,000 points are 20,833.3; both are rounded down.
  // A band is also held to 16,384 rows, which leaves 4,449 for the second.
  auto first = plan_print_band(narrow, 0, 150, 0);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(first->page_width, 208u);
  EXPECT_EQ(first->page_height, 20'833u);
  EXPECT_EQ(first->bands, 2u);
  for (std::uint32_t band = 0; band < first->bands; ++band) {
    auto planned = plan_print_band(narrow, 0, 150, band);
    ASSERT_TRUE(planned.has_value());
    EXPECT_LE(planned->rows, 16'384u);
    // The row count alone does not prove a band can be drawn, so the finished request goes back
    // through the planner.
    EXPECT_TRUE(narrow.plan(planned->request).has_value()) << "band " << band;
  }
}

TEST(PrintBandsTest, ResolutionOutsideOneTo600IsRefused) {
  const PlanningDocument page({612, 792, 0}, {});
  // 0 and 601 lie just outside the range, and 65,535 is the largest value the type holds. 600
  // itself is still accepted, as checked after the loop.
  for (const std::uint16_t dpi : {0, 601, 65'535}) {
    auto planned = plan_print_band(page, 0, static_cast<std::uint16_t>(dpi), 0);
    ASSERT_FALSE(planned.has_value()) << dpi;
    EXPECT_EQ(planned.error().kind, Kind::Protocol);
    EXPECT_EQ(planned.error().message, "the print resolution is out of range");
  }
  EXPECT_TRUE(plan_print_band(page, 0, 600, 0).has_value());
  // The resolution is valid here, so the refusal comes from page_size and its text is passed on.
  auto missing = plan_print_band(page, 3, 72, 0);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, Kind::PageOutOfRange);
  EXPECT_EQ(missing.error().message, "page-index-out-of-range: page 3 is not below the page count 1");
}

TEST(PrintBandsTest, WidePageIsPrintedAtTheResolutionItsWidthAllows) {
  // 20,000 points: the cap of floor(16,384 × 72 / 20,000) = 58 dpi fits at once.
  EXPECT_EQ(resolution_cap(20'000, 16'384), 58);
  // A width of zero or NaN gives no usable quotient, and the cap falls to 1. A tiny width gives
  // one far too large for 16 bits, and the cap stops at 65,535.
  EXPECT_EQ(resolution_cap(0, 16'384), 1);
  EXPECT_EQ(resolution_cap(std::numeric_limits<float>::quiet_NaN(), 16'384), 1);
  EXPECT_EQ(resolution_cap(0.001f, 16'384), 65'535);
  const PlanningDocument wide({20'000, 100, 0}, {});
  // At 58 dpi the page is 16,111 pixels wide; at 59 it would be 16,388, over the limit of 16,384.
  // The plan reports the lowered resolution, not the 300 asked for.
  auto planned = plan_print_band(wide, 0, 300, 0);
  ASSERT_TRUE(planned.has_value());
  EXPECT_EQ(planned->dpi, 58);
  EXPECT_LE(planned->page_width, 16'384u);
}

TEST(PrintBandsTest, RowsPerBandNeverDropBelowOne) {
  // 100 pixels do not fill even one row of this width, so the quotient is 0 and is raised to 1:
  // three rows make three bands. A page without rows has no bands, though its rows per band stay
  // at the limit.
  EXPECT_EQ(band_layout(10'000'000, 3, pixels_at_most(100)), (BandLayout{1, 3}));
  EXPECT_EQ(band_layout(100, 0, {}), (BandLayout{16'384, 0}));
}

class Backend final : public render::RenderBackend {
 public:
  std::string_view name() const override { return "stand-in"; }
  std::string_view version() const override { return "0"; }
  std::expected<std::unique_ptr<render::RenderDocument>, render::RendererError> open(
      std::shared_ptr<const cos::SharedSource>, const render::RenderOpenOptions&) const override {
    // No open succeeds, so the one renderer in the lookup test is the one put into document 3 by
    // hand.
    return std::unexpected(render::RendererError::unavailable());
  }
};

TEST(RendererLookupTest, AnswersEveryDocumentWithoutARenderer) {
  testing::EventLog log;
  WorkerContext context{log.sink, std::make_shared<ReadRegistry>(log.sink), nullptr, nullptr, {}};
  context.documents.emplace(1, LockedDocument{});
  context.documents.emplace(2, std::make_unique<OpenDocument>());
  auto drawing = std::make_unique<OpenDocument>();
  drawing->renderer = std::make_unique<PlanningDocument>(render::PageSize{612, 792, 0},
                                                         render::RenderLimits{});
  // Taken before the move: moving the unique_ptr hands over ownership but leaves the renderer at
  // the same address.
  const render::RenderDocument* expected = drawing->renderer.get();
  context.documents.emplace(3, std::move(drawing));

  EXPECT_EQ(renderer_for(context, 10, 9), nullptr);
  EXPECT_EQ(renderer_for(context, 11, 1), nullptr);
  EXPECT_EQ(renderer_for(context, 12, 2), nullptr);
  // Document 2 has no renderer before or after this line. What changes is the error:
  // RenderUnavailable while the context has no backend, RenderFailed once it has one.
  context.renderer = std::make_shared<Backend>();
  EXPECT_EQ(renderer_for(context, 13, 2), nullptr);
  EXPECT_EQ(renderer_for(context, 14, 3), expected);
  // Five lookups, four events: the one that finds a renderer reports nothing.
  EXPECT_EQ(log.events(),
            (std::vector<protocol::EngineEvent>{
                event::Error{10, Kind::UnknownDocument, "no such document"},
                event::NeedsPassword{11, 1},
                event::Error{12, Kind::RenderUnavailable, "no renderer for this document"},
                event::Error{13, Kind::RenderFailed, "no renderer for this document"},
            }));
}

// Hands out its bytes in reads of at most `most` bytes, stopping dead at `end`.
class CountingSource final : public cos::ByteSource {
 public:
  // Length and end are separate so that a source can announce more bytes than it gives.
  CountingSource(std::uint64_t length, std::uint64_t end) : length_(length), end_(end) {}
  std::uint64_t length() const override { return length_; }
  cos::ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override {
    asked.push_back(buffer.size());
    // Besides marking the end, this keeps the unsigned subtraction below from wrapping.
    if (offset >= end_) return std::size_t{0};
    const auto count = std::min<std::uint64_t>(buffer.size(), end_ - offset);
    std::fill_n(buffer.data(), count, static_cast<char>(offset % 251));
    return static_cast<std::size_t>(count);
  }
  // Sizes asked for, not sizes given; mutable because read_at is const.
  mutable std::vector<std::size_t> asked;

 private:
  std::uint64_t length_;
  std::uint64_t end_;
};

TEST(ReadAllTest, ReadsInMebibyteStepsAndFailsOnAShortSource) {
  const CountingSource empty(0, 0);
  auto nothing = read_all(empty);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_TRUE(nothing->empty());
  EXPECT_TRUE(empty.asked.empty());

  const CountingSource three(3 * kWholeReadStep, 3 * kWholeReadStep);
  auto whole = read_all(three);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->size(), 3 * kWholeReadStep);
  // Exactly three reads: no further one is made to look for the end.
  EXPECT_EQ(three.asked, (std::vector<std::size_t>(3, kWholeReadStep)));

  const CountingSource short_one(200, 100);
  EXPECT_EQ(read_all(short_one).error(), (WholeReadFailure{ErrorCode::Source}));

  // The source has no bytes to give, yet the error is LimitExceeded and not Source: the announced
  // length alone is enough to refuse it.
  const CountingSource huge(std::numeric_limits<std::uint64_t>::max() / 2, 0);
  EXPECT_EQ(read_all(huge).error(), (WholeReadFailure{ErrorCode::LimitExceeded}));
}

}  // namespace
}  // namespace osmirapdf::engine
