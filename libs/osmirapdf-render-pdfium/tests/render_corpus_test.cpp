// Real pages drawn at 150 dpi against pdftoppm and mutool, tiles against whole pages,
// and the two drawing paths against each other.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/grey_image.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "support/documents.hpp"

namespace osmirapdf::render {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::read_file;
using osmirapdf::testing::cached_files;
using osmirapdf::testing::Agreement;
using osmirapdf::testing::best_agreement;
using osmirapdf::testing::Grey;
using osmirapdf::testing::read_ppm;

// Takes the size from the plan, since the pixel buffer itself carries no dimensions.
Grey to_grey(const std::vector<std::uint8_t>& rgba, const RenderPlan& plan) {
  return osmirapdf::testing::grey_of_rgba(rgba, plan.width, plan.height);
}

struct Drawn {
  RenderPlan plan;
  std::vector<std::uint8_t> pixels;
};

// Plans first to learn the size of the buffer, then renders the same request into it. A request
// that cannot be planned is recorded as a test failure and gives an empty result, so callers go on
// with no pixels.
Drawn draw(RenderDocument& document, RenderRequest request) {
  auto plan = document.plan(request);
  EXPECT_TRUE(plan.has_value()) << plan.error().message();
  if (!plan) return {};
  // Four bytes a pixel with no padding between rows. The width is widened first so that the
  // product is not computed in 32 bits.
  std::vector<std::uint8_t> pixels(std::size_t{plan->width} * plan->height * 4, 0);
  const std::atomic<bool> cancel{false};
  auto drawn = document.render(request, pixels, cancel);
  EXPECT_TRUE(drawn.has_value()) << drawn.error().message();
  return {*plan, std::move(pixels)};
}

// Takes a 0-based page, unlike the samples, and a rotation in quarter turns.
RenderRequest page_at_150_dpi(std::uint32_t page, std::uint8_t rotation) {
  RenderRequest request;
  request.page = page;
  // A point is 1/72 inch, so a page 612 points wide comes out 612 × 150 / 72 = 1275 pixels wide.
  request.scale = 150.0f / 72.0f;
  request.rotation = rotation;
  request.annotations = true;
  // Opaque white, to match the white paper the other tools draw on.
  request.background = Rgba{255, 255, 255, 255};
  return request;
}

// Gives null when there is no backend or the file does not open; callers have to check before
// drawing.
std::unique_ptr<RenderDocument> open_file(const fs::path& file) {
  const RenderBackend* backend = testing::pdfium_backend();
  if (backend == nullptr) return nullptr;
  auto document = backend->open(osmirapdf::testing::memory_source(read_file(file)), {});
  EXPECT_TRUE(document.has_value()) << file << ": " << document.error().message();
  return document ? std::move(*document) : nullptr;
}

struct Sample {
  const char* file;
  std::uint32_t page;  // 1-based, as the tools count
  std::uint8_t rotation;
};

const std::vector<Sample> kSamples = {
    {"why3-doc-pdf-manual.pdf", 12, 0}, {"reportlab-userguide.pdf", 9, 1},
    {"asymptote.pdf", 20, 2},           {"icccm.pdf", 5, 3},
};

// Compares grey versions of our drawing and the tools' by overall error and by the share of pixels
// far off, as renderers differ in smoothing and exact bytes would not match.
TEST(RenderCorpusTest, PagesMatchPdftoppmAndMutool) {
  for (const Sample& sample : kSamples) {
    const fs::path file = corpus_file(sample.file);
    SCOPED_TRACE(file.string() + " page " + std::to_string(sample.page));
    auto document = open_file(file);
    ASSERT_NE(document, nullptr);
    const Drawn drawn = draw(*document, page_at_150_dpi(sample.page - 1, sample.rotation));
    const Grey ours = to_grey(drawn.pixels, drawn.plan);
    const std::string page = std::to_string(sample.page);
    // "<out>" stands for the folder the cached result is kept in, from which the image is read
    // afterwards. mutool takes the rotation in degrees.
    const auto mutool = cached_files({"mutool", "draw", "-q", "-r", "150", "-c", "rgb", "-R",
                                      std::to_string(sample.rotation * 90), "-o", "<out>/mutool.ppm",
                                      file.string(), page});
    ASSERT_EQ(mutool.result.exit_code, 0);
    std::vector<Grey> oracles = {read_ppm(mutool.folder / "mutool.ppm")};
    // pdftoppm has no option to turn a page, so turned samples are compared with mutool alone.
    if (sample.rotation == 0) {
      const auto poppler = cached_files({"pdftoppm", "-r", "150", "-f", page, "-l", page,
                                         "-singlefile", file.string(), "<out>/poppler"});
      ASSERT_EQ(poppler.result.exit_code, 0);
      oracles.push_back(read_ppm(poppler.folder / "poppler.ppm"));
    }
    for (const Grey& theirs : oracles) {
      const Agreement agreement = best_agreement(ours, theirs);
      EXPECT_LE(agreement.rmse, 12);
      EXPECT_LE(agreement.far_share, 0.04);
    }
    // The neighbouring page is told apart.
    const Drawn next = draw(*document, page_at_150_dpi(sample.page, sample.rotation));
    // The 1-based number passed as a 0-based index gives the following page. It must miss the same
    // limit of 12 that the right page keeps, or the limit would prove nothing. A sample must
    // therefore not be the last page of its file.
    EXPECT_GT(best_agreement(to_grey(next.pixels, next.plan), oracles.front()).rmse, 12);
  }
}

// Cuts the page into tiles of 256 pixels, draws each on its own and counts the pixels that differ
// from the same place in the whole drawing.
TEST(RenderCorpusTest, TilesOfRealPagesNearlyEqualTheWholePage) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(std::string(sample.file) + " page " + std::to_string(sample.page));
    auto document = open_file(corpus_file(sample.file));
    ASSERT_NE(document, nullptr);
    const RenderRequest whole_request = page_at_150_dpi(sample.page - 1, sample.rotation);
    const Drawn whole = draw(*document, whole_request);
    std::size_t differing = 0;
    const std::uint32_t side = 256;
    for (std::uint32_t y = 0; y < whole.plan.page_height; y += side) {
      for (std::uint32_t x = 0; x < whole.plan.page_width; x += side) {
        RenderRequest request = whole_request;
        // Tiles at the right and bottom edges shrink to what is left, as one extending past the
        // page is refused: on a page 1275 pixels wide the last column starts at 1024 and is 251
        // wide.
        request.tile = TileRect{x, y, std::min(side, whole.plan.page_width - x),
                                std::min(side, whole.plan.page_height - y)};
        const Drawn tile = draw(*document, request);
        // The offsets below are computed from the plan's width, so it has to be the width asked
        // for.
        ASSERT_EQ(tile.plan.width, request.tile->width);
        for (std::uint32_t row = 0; row < tile.plan.height; ++row) {
          for (std::uint32_t column = 0; column < tile.plan.width; ++column) {
            const std::size_t a = (std::size_t{row} * tile.plan.width + column) * 4;
            // The same pixel in the whole drawing: shifted by the tile's corner and using the
            // page's row length, not the tile's.
            const std::size_t b = (std::size_t{y + row} * whole.plan.width + x + column) * 4;
            // Counts a pixel once however many of its four bytes differ.
            differing += !std::equal(tile.pixels.begin() + a, tile.pixels.begin() + a + 4,
                                     whole.pixels.begin() + b);
          }
        }
      }
    }
    // At most one pixel in a hundred may differ.
    EXPECT_LE(differing, std::size_t{whole.plan.width} * whole.plan.height / 100);
  }
}

TEST(RenderCorpusTest, TheFormPathDrawsNearlyTheSameBytesAsTheMatrixPath) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(std::string(sample.file) + " page " + std::to_string(sample.page));
    auto document = open_file(corpus_file(sample.file));
    ASSERT_NE(document, nullptr);
    // Each sample is drawn at all four rotations here, whatever rotation it lists.
    for (const std::uint8_t rotation : {0, 1, 2, 3}) {
      RenderRequest request = page_at_150_dpi(sample.page - 1, rotation);
      const Drawn matrix = draw(*document, request);
      // The one change between the two requests. It leaves the planned size alone, so both buffers
      // can be compared index by index.
      request.forms = true;
      const Drawn form = draw(*document, request);
      std::size_t differing = 0;
      // Counts single bytes, not pixels, so the limit below is a share of the buffer's length.
      for (std::size_t i = 0; i < form.pixels.size(); ++i) differing += form.pixels[i] != matrix.pixels[i];
      // Not byte for byte on every page: icccm page 5 differs in 69 to 144 bytes at each
      // rotation, asymptote page 20 turned three times in 15,669 (0.2 %).
      EXPECT_LE(differing, form.pixels.size() / 100) << "rotation " << int(rotation);
    }
  }
}

}  // namespace
}  // namespace osmirapdf::render
