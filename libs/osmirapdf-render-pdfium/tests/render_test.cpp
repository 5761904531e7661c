// Drawing pages and tiles into the caller's buffer.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "osmirapdf/testing/sources.hpp"
#include "support/documents.hpp"

namespace osmirapdf::render {
namespace {

using testing::FixturePage;

using Pixels = std::vector<std::uint8_t>;

// Checks the renderer by comparing drawings with each other: tiles against the whole page, turned
// pages against a page turned in memory, and reopened or redrawn pages against earlier ones. A
// test opens a PDF built as text, describes what to draw in a RenderRequest, and usually passes it
// to draw, which plans first, allocates a buffer from the plan and then renders into it. Tests of
// refusals and late bytes call plan and render themselves, because they need a failure that draw
// would report as a test failure. Buffers hold four bytes per pixel, row after row without
// padding.
constexpr Rgba kWhite{255, 255, 255, 255};

// Returns null when PDFium cannot be bound or the document does not open. Both cases have already
// recorded a test failure, so callers assert on null only to stop before using the pointer.
std::unique_ptr<RenderDocument> open_fixture(const std::string& bytes) {
  const RenderBackend* backend = testing::pdfium_backend();
  if (backend == nullptr) return nullptr;
  auto document = backend->open(osmirapdf::testing::memory_source(bytes), {});
  EXPECT_TRUE(document.has_value()) << document.error().message();
  return document ? std::move(*document) : nullptr;
}

// Axis-aligned filled rectangles at fractional places and an image drawn without
// interpolation: edges that land on the same pixels however the page is cut or turned.
std::string rectangles_document() {
  // The explicit length of 24 (4 × 2 pixels of three bytes) is needed because the data holds zero
  // bytes, at which a plain C string would end.
  const std::string pixels(
      "\xff\x00\x00\x00\xff\x00\x00\x00\xff\x80\x80\x80"
      "\x00\x00\x00\xff\xff\xff\x10\x20\x30\xf0\xe0\xd0",
      24);
  FixturePage page;
  // Object 5 is the first free number in a one-page document: the page takes 3 and its content 4.
  page.resources = "<< /XObject << /Im 5 0 R >> >>";
  page.content =
      "1 0 0 rg 10.3 20.7 100.25 50.5 re f\n"
      "0 0 1 rg 200 300.5 150 80 re f\n"
      "0 0.5 0 rg 400.6 600.2 90.1 120.3 re f\n"
      "q 120 0 0 90 300 500 cm /Im Do Q\n";
  return testing::fixture_document(
      {page}, {testing::stream_object("/Type /XObject /Subtype /Image /Width 4 /Height 2"
                                      " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                      pixels)});
}

struct Drawn {
  RenderPlan plan;
  Pixels pixels;
};

// Uses EXPECT rather than ASSERT because a function that returns a value cannot use the fatal
// form. The error text after an expectation is evaluated only if it fails, so error() is not
// called on a success. A failed plan gives an empty result; a failed render still returns the
// buffer.
Drawn draw(RenderDocument& document, const RenderRequest& request) {
  auto plan = document.plan(request);
  EXPECT_TRUE(plan.has_value()) << plan.error().message();
  if (!plan) return {};
  // Widening the width first keeps the product out of 32-bit arithmetic. The buffer starts as
  // zeros, so bytes the renderer leaves alone read as zero.
  Pixels pixels(std::size_t{plan->width} * plan->height * 4, 0);
  const std::atomic<bool> cancel{false};
  auto drawn = document.render(request, pixels, cancel);
  EXPECT_TRUE(drawn.has_value()) << drawn.error().message();
  // Render must report the same plan that sized the buffer. The fallback value keeps a failed
  // render from being dereferenced here.
  EXPECT_EQ(drawn.value_or(RenderPlan{}), *plan);
  return {*plan, std::move(pixels)};
}

// PDF units are 1/72 inch, so 150/72 pixels per point gives 150 dpi. Rotation counts clockwise
// quarter turns.
RenderRequest at_150_dpi(std::uint8_t rotation = 0) {
  RenderRequest request;
  request.scale = 150.0f / 72.0f;
  request.rotation = rotation;
  request.background = kWhite;
  return request;
}

// The image turned a quarter clockwise.
Pixels turned(const Pixels& in, std::uint32_t width, std::uint32_t height) {
  Pixels out(in.size());
  // Here x and y are places in the output, which is height wide and width tall. Output (x, y)
  // comes from input column y, row height - 1 - x. For an input 2 wide and 3 tall, the output's
  // top left pixel comes from row 2, column 0, the input's bottom left corner.
  for (std::uint32_t y = 0; y < width; ++y) {
    for (std::uint32_t x = 0; x < height; ++x) {
      // Byte by byte: a four-byte copy call per pixel is a checked library call under
      // the sanitizers, tens of seconds for a page of a few million pixels.
      const std::size_t from = (std::size_t{height - 1 - x} * width + y) * 4;
      const std::size_t to = (std::size_t{y} * height + x) * 4;
      for (std::size_t byte = 0; byte < 4; ++byte) out[to + byte] = in[from + byte];
    }
  }
  return out;
}

TEST(RenderTileTest, TilesReassembleTheWholePageExactly) {
  auto document = open_fixture(rectangles_document());
  ASSERT_NE(document, nullptr);
  for (const std::uint8_t rotation : {0, 1}) {
    const Drawn whole = draw(*document, at_150_dpi(rotation));
    // Neither side divides the unturned width of 1,274 pixels, so the clipped last column is
    // tested too: it is 13 pixels wide with tiles of 97, and 250 with tiles of 256.
    for (const std::uint32_t side : {97u, 256u}) {
      SCOPED_TRACE("rotation " + std::to_string(rotation) + ", tiles of " + std::to_string(side));
      Pixels assembled(whole.pixels.size(), 0);
      for (std::uint32_t y = 0; y < whole.plan.page_height; y += side) {
        for (std::uint32_t x = 0; x < whole.plan.page_width; x += side) {
          RenderRequest request = at_150_dpi(rotation);
          // Clipping to the page also keeps the copy below inside the assembled buffer.
          request.tile = TileRect{x, y, std::min(side, whole.plan.page_width - x),
                                  std::min(side, whole.plan.page_height - y)};
          const Drawn tile = draw(*document, request);
          for (std::uint32_t row = 0; row < tile.plan.height; ++row) {
            // Tile rows are contiguous in the tile but lie a whole page width apart in the
            // assembled buffer, so they are copied one by one. Using page_width as the stride
            // relies on the untiled plan being exactly that wide.
            std::copy_n(tile.pixels.begin() + std::size_t{row} * tile.plan.width * 4,
                        std::size_t{tile.plan.width} * 4,
                        assembled.begin() +
                            (std::size_t{y + row} * whole.plan.page_width + x) * 4);
          }
        }
      }
      EXPECT_TRUE(assembled == whole.pixels);
    }
  }
}

TEST(RenderTileTest, QuarterTurnsEqualTheUnturnedPageTurned) {
  auto document = open_fixture(rectangles_document());
  ASSERT_NE(document, nullptr);
  Drawn expected = draw(*document, at_150_dpi(0));
  for (const std::uint8_t rotation : {1, 2, 3}) {
    // Each pass turns the previous result once more, so the rotations must be visited in the order
    // 1, 2, 3. The sizes are swapped only after the turn, which needs the old ones.
    expected.pixels = turned(expected.pixels, expected.plan.width, expected.plan.height);
    std::swap(expected.plan.width, expected.plan.height);
    const Drawn drawn = draw(*document, at_150_dpi(rotation));
    // A wrong width ends the test here, before the pixels are compared.
    ASSERT_EQ(drawn.plan.width, expected.plan.width);
    // The cast prints a number; a std::uint8_t would be streamed as a character.
    EXPECT_TRUE(drawn.pixels == expected.pixels) << "rotation " << int(rotation);
  }
}

TEST(RenderTileTest, TheFormPathAndTheMatrixPathDrawTheSame) {
  auto document = open_fixture(testing::feature_document());
  ASSERT_NE(document, nullptr);
  for (const std::uint8_t rotation : {0, 1, 2, 3}) {
    RenderRequest request = at_150_dpi(rotation);
    request.annotations = true;
    // In points this is 24 to 168 across and, on the unturned page, about 667 to 763 up, so it
    // takes in part of the text field at 100..300 × 700..730.
    request.tile = TileRect{50, 60, 300, 200};
    const Drawn matrix = draw(*document, request);
    request.forms = true;
    const Drawn form = draw(*document, request);
    // The text field is drawn only by the form layer; away from it the two agree.
    Pixels a = matrix.pixels, b = form.pixels;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
    // The tile holds 300 × 200 × 4 = 240,000 bytes, so fewer than 24,000 may differ.
    EXPECT_LT(differing, a.size() / 10) << "rotation " << int(rotation);
  }
}

TEST(RenderTileTest, TheBackgroundFillsWhatThePageLeaves) {
  auto document = open_fixture(testing::fixture_document({FixturePage{}}));
  ASSERT_NE(document, nullptr);
  RenderRequest request;
  request.scale = 0.1f;
  // No background has been set yet, so the zeros that draw put in the buffer must still be there
  // for a page without content.
  const Pixels untouched = draw(*document, request).pixels;
  EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](std::uint8_t b) { return b == 0; }));
  request.background = Rgba{10, 20, 30, 255};
  const Pixels filled = draw(*document, request).pixels;
  for (std::size_t i = 0; i < filled.size(); i += 4) {
    // The fatal form stops at the first wrong pixel instead of reporting every one.
    ASSERT_EQ((Rgba{filled[i], filled[i + 1], filled[i + 2], filled[i + 3]}),
              (Rgba{10, 20, 30, 255}));
  }
}

TEST(RenderTileTest, HiddenAnnotationsLeaveThePageBeneathAndComeBack) {
  auto document = open_fixture(testing::feature_document());
  ASSERT_NE(document, nullptr);
  RenderRequest request = at_150_dpi();
  request.annotations = true;
  // The Square annotation fills 300..400 × 300..400 points in blue; the page is 1,274
  // pixels wide (612 × 150/72 in 32-bit floats is just below 1,275).
  const std::size_t inside = (std::size_t{920} * 1274 + 729) * 4;
  const auto pixel = [&](const Pixels& p) {
    return Rgba{p[inside], p[inside + 1], p[inside + 2], p[inside + 3]};
  };
  EXPECT_EQ(pixel(draw(*document, request).pixels), (Rgba{0, 0, 255, 255}));
  request.hidden_annotations = {0, 0, 7};  // twice, and past the annotations
  EXPECT_EQ(pixel(draw(*document, request).pixels), kWhite);
  // Hiding belongs to the request, not the document: the same open document must draw the
  // annotation again.
  request.hidden_annotations.clear();
  EXPECT_EQ(pixel(draw(*document, request).pixels), (Rgba{0, 0, 255, 255}));
}

TEST(RenderTileTest, BadRequestsFailBeforeAnythingIsDrawn) {
  auto document = open_fixture(testing::fixture_document({FixturePage{}}));
  ASSERT_NE(document, nullptr);
  RenderRequest request;
  request.scale = 0.1f;
  const RenderPlan plan = document->plan(request).value();
  // One byte short of what the plan needs; the error names the needed size first, then the given
  // one.
  Pixels pixels(std::size_t{plan.width} * plan.height * 4 - 1, 0);
  std::atomic<bool> cancel{false};
  EXPECT_EQ(document->render(request, pixels, cancel).error(),
            RendererError(RendererError::BufferSize{pixels.size() + 1, pixels.size()}));
  // The buffer now has the right size, so the cancel flag is the only reason left to refuse.
  pixels.push_back(0);
  cancel = true;
  EXPECT_EQ(document->render(request, pixels, cancel).error(),
            RendererError(RendererError::Cancelled{}));
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 0; }));
  cancel = false;
  // Pages count from zero, so page 1 is the first one past the end of a one-page document. The
  // cancel flag is cleared first to leave the page as the only fault.
  request.page = 1;
  EXPECT_EQ(document->render(request, pixels, cancel).error(),
            RendererError(RendererError::PageOutOfRange{1, 1}));
}

}  // namespace
}  // namespace osmirapdf::render

namespace osmirapdf::render {
namespace {

// PDFium keeps the bytes it was handed while a read failed; once they are there the
// document is opened afresh, so the page draws as a document opened with every byte.
TEST(RenderTileTest, BytesThatArriveLateAreDrawnOnceTheyAreThere) {
  const RenderBackend* backend = testing::pdfium_backend();
  ASSERT_NE(backend, nullptr);
  FixturePage page;
  // The padding puts the second rectangle 6,000 bytes past the first and as far from the end of
  // the stream. Opening must succeed while the first 20 bytes of that rectangle are withheld.
  page.content = "0 0 1 rg 10 10 100 100 re f" + std::string(6000, ' ') +
                 "1 0 0 rg 200 200 100 100 re f" + std::string(6000, ' ');
  const std::string bytes = testing::fixture_document({page});
  const std::size_t late = bytes.find("1 0 0 rg 200");
  ASSERT_NE(late, std::string::npos);
  auto source = std::make_shared<osmirapdf::testing::ScriptedSource>(bytes);
  source->withhold(late, 20);
  auto document = backend->open(cos::share_source(source), {});
  ASSERT_TRUE(document.has_value()) << document.error().message();

  RenderRequest request;
  request.scale = 0.5f;
  request.background = kWhite;
  // Measuring the page parses its content, which meets the missing bytes.
  const auto pending = (*document)->plan(request);
  ASSERT_FALSE(pending.has_value());
  EXPECT_EQ(pending.error().kind(), RendererError::Kind::DataPending);

  source->supply_all();
  // The same document object is asked again; the caller does not reopen it.
  const RenderPlan plan = (*document)->plan(request).value();
  Pixels pixels(std::size_t{plan.width} * plan.height * 4, 0);
  const std::atomic<bool> cancel{false};
  ASSERT_TRUE((*document)->render(request, pixels, cancel).has_value());
  auto fresh = open_fixture(bytes);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(pixels == draw(*fresh, request).pixels);
}

}  // namespace
}  // namespace osmirapdf::render

namespace osmirapdf::render {
namespace {

// A long session opens the document afresh now and then, to let go of what PDFium
// kept of the pages drawn before; pages draw the same on either side of it.
TEST(RenderTileTest, PagesDrawTheSameAcrossManyPages) {
  std::vector<FixturePage> pages(300);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // Blue moves from page to page and the red bar grows by a point. Page 100 has blue at 800 %
    // 500 = 300 and 1200 % 700 = 500, and a bar 108 points wide.
    pages[i].content = "0 0 1 rg " + std::to_string(i * 8 % 500) + " " +
                       std::to_string(i * 12 % 700) + " 60 40 re f 1 0 0 rg 300 300 " +
                       std::to_string(8 + i) + " 20 re f";
  }
  auto document = open_fixture(testing::fixture_document(pages));
  ASSERT_NE(document, nullptr);
  RenderRequest request;
  request.scale = 0.25f;
  request.background = kWhite;
  std::vector<Pixels> first;
  for (std::uint32_t page = 0; page < pages.size(); ++page) {
    request.page = page;
    first.push_back(draw(*document, request).pixels);
  }
  // If neighbouring pages looked alike, the comparisons below could pass with the wrong page
  // drawn.
  EXPECT_FALSE(first[0] == first[1]);
  // Page 0 comes first and last, so it is redrawn both after the full run and after a jump back
  // from the last page.
  for (const std::uint32_t page : {0u, 1u, 150u, 299u, 0u}) {
    request.page = page;
    EXPECT_TRUE(draw(*document, request).pixels == first[page]) << page;
  }
}

}  // namespace
}  // namespace osmirapdf::render
