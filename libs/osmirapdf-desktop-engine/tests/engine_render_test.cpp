// Tiles, print bands, system fonts, blobs and sources through the real engine
// program over pipes, against pdftoppm, fc-match and sha256sum, and against the
// renderer library drawing the same request in this process.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/engine/fonts/font_lookup.hpp"
#include "osmirapdf/render/pdfium.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/grey_image.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "support/engine_process.hpp"
#include "support/system_fonts.hpp"

namespace osmirapdf::engine {
namespace {

namespace fs = std::filesystem;
namespace event = protocol::event;
namespace request = protocol::request;
using Kind = protocol::ErrorKind;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;

// One page of the given size in points, with a red square at its top left.
std::string one_page(double width, double height, const std::string& extra_content = "") {
  // PDF measures y from the bottom of the page, so height - 50 is what puts the square at the top:
  // for a page 792 high it covers 742 to 792. The red fill stays in force for extra_content, which
  // is drawn after the square and over it.
  osmirapdf::testing::PdfFixture pdf;
  const std::string content = "1 0 0 rg 0 " + std::to_string(height - 50) + " 50 50 re f\n" +
                              extra_content;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                    std::to_string(height) + "] /Resources << >> /Contents 4 0 R >>");
  // /Length counts the content alone; the newline before endstream is outside it.
  pdf.object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                    "\nendstream");
  // /Size is 5 for the four objects above, because object number 0 counts too.
  pdf.table("/Size 5 /Root 1 0 R");
  return pdf.bytes();
}

std::string sha256_of(const fs::path& file) {
  // sha256sum prints 64 hex digits and then the file name, so the cut leaves the bare digest. If
  // the command prints nothing, the result is empty and the comparison with the engine's answer
  // fails.
  return run_command({"sha256sum", file.string()}).output.substr(0, 64);
}

// Holds one engine process for a test and the counter its requests are numbered from. A test calls
// start first, since the other helpers go through the optional engine. Requests and answers run in
// step: ask sends one message and takes the next event as its answer, so a test that calls
// engine->send directly has to account for what comes back before it asks again.
class EngineRenderTest : public ::testing::Test {
 protected:
  // A second call destroys the running engine and launches another, which knows none of the
  // documents opened before. next_req keeps counting across the two.
  void start(protocol::HelloLimits limits = {}, std::vector<std::string> args = {}) {
    engine.emplace(std::move(args));
    engine->handshake(std::move(limits));
  }
  protocol::EngineEvent answer() {
    // With no event to return, the failure is recorded and a Heartbeat stands in, so callers get a
    // value of a kind they don't expect instead of reading an empty optional.
    auto event = engine->next_event();
    EXPECT_TRUE(event.has_value()) << "no answer";
    return event ? std::move(*event) : protocol::EngineEvent{event::Heartbeat{}};
  }
  // The answer's request number isn't compared here; tests that care compare the whole event.
  protocol::EngineEvent ask(const protocol::EngineRequest& message, syntax::BytesView body = {}) {
    engine->send(message, body);
    return answer();
  }
  // Opens the file under `doc`; the answer, whatever it is.
  protocol::EngineEvent open(protocol::DocId doc, const fs::path& file) {
    // The file is registered under its id before Open goes out, because the request itself carries
    // just the id and the size in bytes.
    engine->serve_file(doc, file.string());
    return ask(request::Open{next_req++, doc, fs::file_size(file)});
  }
  // A failed ASSERT leaves this helper but not the test that called it, which goes on with a
  // document that isn't open.
  void open_ok(protocol::DocId doc, const fs::path& file) {
    const auto opened = open(doc, file);
    ASSERT_TRUE(std::holds_alternative<event::Opened>(opened)) << file;
  }
  // A name used twice in one test overwrites the earlier file, hence the numbered names where a
  // test builds several documents.
  fs::path fixture(const std::string& name, const std::string& bytes) {
    const fs::path path = folder.path() / name;
    write_file(path, bytes);
    return path;
  }
  request::RenderTile tile(protocol::DocId doc, std::uint32_t page, float scale, std::uint32_t x,
                           std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    request::RenderTile tile;
    // The number is taken when the request is built, not when it is sent, so a test that keeps the
    // request can cancel it by that number.
    tile.req = next_req++;
    tile.doc = doc;
    tile.page = page;
    tile.scale = scale;
    tile.x = x;
    tile.y = y;
    tile.w = w;
    tile.h = h;
    // Never honoured: tiles are RGBA.
    tile.format = protocol::PixelFormat::Bgra8;
    return tile;
  }
  request::RenderBand band(protocol::DocId doc, std::uint16_t dpi, std::uint32_t index,
                           protocol::PixelFormat format = protocol::PixelFormat::Rgba8) {
    // The 0 is the page: bands are asked of the first page throughout these tests.
    return request::RenderBand{next_req++, doc, 0, dpi, index, format};
  }
  // Both the kind and the exact wording are compared, so rewording a message in the engine or the
  // renderer shows up here. An answer that isn't an error stops the helper before the pointer is
  // read.
  void expect_error(const protocol::EngineEvent& got, Kind kind, std::string_view message) {
    const auto* error = std::get_if<event::Error>(&got);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, kind);
    EXPECT_EQ(error->message, message);
  }

  // Declared before the engine, and so destroyed after it: the files outlive the process that
  // reads them.
  TempDir folder;
  std::optional<testing::EngineProcess> engine;
  protocol::ReqId next_req = 1;
  protocol::ReqId req = 0;  // the number of the request asked next
};

struct TileSample {
  const char* file;
  std::uint32_t page;  // from 0
};

// Each tile is judged twice. It must equal, byte for byte, what the renderer library draws in this
// process, which shows that the engine passes pixels through unchanged; and it must come close to
// pdftoppm, which shows that the right part of the right page was drawn.
TEST_F(EngineRenderTest, TilesOfCorpusPagesMatchPdftoppmAndTheRendererItself) {
  start();
  auto backend = render::bind_pdfium_library(render::pdfium_folder(std::nullopt));
  ASSERT_TRUE(backend.has_value());
  const TileSample samples[] = {{"why3-doc-pdf-manual.pdf", 11}, {"icccm.pdf", 4}};
  protocol::DocId doc = 1;
  for (const auto& sample : samples) {
    const fs::path file = corpus_file(sample.file);
    SCOPED_TRACE(file.filename().string());
    open_ok(doc, file);
    const auto pages = ask(request::DescribePages{next_req++, doc});
    // A reference into pages, which therefore has to stay alive for the rest of the loop body.
    const auto& size = std::get<event::PageInfo>(pages).sizes.at(sample.page);
    auto own = (*backend)->open(osmirapdf::testing::memory_source(read_file(file)), {});
    ASSERT_TRUE(own.has_value());
    struct Rect {
      float scale;
      std::uint32_t x, y, w, h;
    };
    std::vector<Rect> rects;
    for (const float scale : {1.0f, 2.0f}) {
      // Rounded down, because a tile that reaches even one pixel past the page is refused.
      rects.push_back({scale, 0, 0, static_cast<std::uint32_t>(std::floor(size.width * scale)),
                       static_cast<std::uint32_t>(std::floor(size.height * scale))});
    }
    // Two tiles away from the origin, so that a lost or swapped offset can't pass unnoticed; the
    // second has x and y that differ.
    rects.push_back({1, 256, 256, 256, 256});
    rects.push_back({2, 512, 768, 256, 256});
    for (const Rect& rect : rects) {
      SCOPED_TRACE(::testing::Message() << "scale " << rect.scale << " at " << rect.x << ","
                                        << rect.y);
      const auto got = ask(tile(doc, sample.page, rect.scale, rect.x, rect.y, rect.w, rect.h));
      const auto* answer = std::get_if<event::Tile>(&got);
      ASSERT_NE(answer, nullptr);
      // The expected event borrows the answer's own request number, so this checks size and
      // format: RGBA, although tile() asked for BGRA.
      EXPECT_EQ(*answer, (event::Tile{answer->req, rect.w, rect.h, protocol::PixelFormat::Rgba8}));
      // A reference to the engine's latest body, good until the next ask replaces it.
      const syntax::Bytes& body = engine->last_body();
      // Four bytes a pixel. Widening rect.w first makes the whole product 64-bit on the desktop
      // platforms.
      ASSERT_EQ(body.size(), std::size_t{rect.w} * rect.h * 4);

      render::RenderRequest same;
      same.tile = render::TileRect{rect.x, rect.y, rect.w, rect.h};
      // These settings have to mirror what the engine asks of the renderer: annotations and forms
      // drawn, on opaque white. A change to either side breaks the exact comparison below.
      same.annotations = same.forms = true;
      same.page = sample.page;
      same.scale = rect.scale;
      same.background = render::Rgba{255, 255, 255, 255};
      std::vector<std::uint8_t> pixels(body.size());
      const std::atomic<bool> cancel{false};
      ASSERT_TRUE((*own)->render(same, pixels, cancel).has_value());
      // The body holds plain chars, which may be signed: without the cast, 0xff would be compared
      // as -1 against 255 and differ.
      EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), body.begin(), body.end(),
                             [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
          << "the engine changed the renderer's pixels";

      // The protocol counts pages from 0 and pdftoppm from 1, so sample page 11 is its page 12.
      const std::string page = std::to_string(sample.page + 1);
      // Scale 1 is 72 dpi, one pixel a point, and scale 2 is 144. The -x, -y, -W and -H values are
      // pixels at that resolution, so the engine's rectangle goes in unchanged. With -singlefile
      // the output is poppler.ppm, without a page number in its name.
      const auto drawn = osmirapdf::testing::cached_files(
          {"pdftoppm", "-r", std::to_string(static_cast<int>(72 * rect.scale)), "-f", page, "-l",
           page, "-x", std::to_string(rect.x), "-y", std::to_string(rect.y), "-W",
           std::to_string(rect.w), "-H", std::to_string(rect.h), "-singlefile", file.string(),
           "<out>/poppler"});
      ASSERT_EQ(drawn.result.exit_code, 0);
      const auto theirs = osmirapdf::testing::read_ppm(drawn.folder / "poppler.ppm");
      const auto ours = osmirapdf::testing::grey_of_rgba(body, rect.w, rect.h);
      // Two renderers smooth edges and glyphs differently, so the grey images are held to an error
      // bound and not to equality.
      EXPECT_LE(osmirapdf::testing::best_agreement(ours, theirs).rmse, 12);
    }
    // The earlier document stays open, so the next one needs an id of its own.
    ++doc;
  }
}

// The first half of a manual, as a download cut short leaves it: its cross-reference
// data, trailer and catalog are gone, so the renderer refuses the bytes or counts
// pages its own way, and the engine hands it the pages it rebuilt. Neither trusted
// tool recovers these files, so each page drawn is held against the pages of the
// whole manual: it must be one of them.
TEST_F(EngineRenderTest, RepairedHalvesOfManualsDrawEveryPageTheEngineKeeps) {
  start();
  auto backend = render::bind_pdfium_library(render::pdfium_folder(std::nullopt));
  ASSERT_TRUE(backend.has_value());
  // Pages whose blend modes the two renderers draw apart: the renderer's own drawing
  // of the whole manual stands for them.
  const std::set<std::pair<std::string, std::uint32_t>> drawn_apart = {{"ruby-prawn-manual.pdf", 31}};
  protocol::DocId doc = 1;
  for (const char* manual : {"pxfontsdoc.pdf", "txfontsdoc.pdf", "reportlab-userguide.pdf",
                             "ruby-prawn-manual.pdf"}) {
    SCOPED_TRACE(manual);
    const fs::path whole = corpus_file(manual);
    const std::string bytes = read_file(whole);
    // Stored in the test's folder under the manual's own name; the corpus file is left as it is.
    const fs::path half = fixture(manual, bytes.substr(0, bytes.size() / 2));
    const auto opened = open(doc, half);
    const auto* answer = std::get_if<event::Opened>(&opened);
    ASSERT_NE(answer, nullptr);
    // The engine has to report the repair as well as manage it.
    EXPECT_TRUE(answer->repaired);
    const auto pages = ask(request::DescribePages{next_req++, doc});
    const auto& sizes = std::get<event::PageInfo>(pages).sizes;
    ASSERT_EQ(sizes.size(), answer->page_count);
    // With no pages kept, the drawing loop below would pass without checking anything.
    ASSERT_GT(sizes.size(), 0u);
    // 36 dpi is the scale of 0.5 at which the engine is asked below. mutool numbers the files from
    // 1, and the loop reads them until a number is missing.
    const auto drawn = osmirapdf::testing::cached_files(
        {"mutool", "draw", "-q", "-r", "36", "-c", "rgb", "-o", "<out>/page-%d.ppm", whole.string()});
    ASSERT_EQ(drawn.result.exit_code, 0);
    std::vector<osmirapdf::testing::Grey> originals;
    for (std::uint32_t n = 1; fs::exists(drawn.folder / ("page-" + std::to_string(n) + ".ppm")); ++n) {
      originals.push_back(osmirapdf::testing::read_ppm(drawn.folder / ("page-" + std::to_string(n) + ".ppm")));
      // The set and n count from 1, the renderer from 0, hence n - 1 in the calls below.
      if (!drawn_apart.contains({manual, n})) continue;
      auto own = (*backend)->open(osmirapdf::testing::memory_source(bytes), {});
      ASSERT_TRUE(own.has_value());
      const auto size = (*own)->page_size(n - 1);
      ASSERT_TRUE(size.has_value());
      render::RenderRequest same;
      same.page = n - 1;
      same.scale = 0.5f;
      same.tile = render::TileRect{0, 0, static_cast<std::uint32_t>(std::floor(size->width * 0.5)),
                                   static_cast<std::uint32_t>(std::floor(size->height * 0.5))};
      same.annotations = same.forms = true;
      same.background = render::Rgba{255, 255, 255, 255};
      std::vector<std::uint8_t> pixels(std::size_t{same.tile->width} * same.tile->height * 4);
      const std::atomic<bool> cancel{false};
      ASSERT_TRUE((*own)->render(same, pixels, cancel).has_value());
      // Replaces mutool's image of this page, pushed just above, so originals keeps one entry a
      // page.
      originals.back() = osmirapdf::testing::grey_of_rgba(pixels, same.tile->width, same.tile->height);
    }
    for (std::uint32_t page = 0; page < sizes.size(); ++page) {
      SCOPED_TRACE(::testing::Message() << "page " << page + 1);
      const float scale = 0.5f;
      // Sizes come from the engine's own PageInfo for the half, rounded down so the tile stays
      // inside the page.
      const auto w = static_cast<std::uint32_t>(std::floor(sizes[page].width * scale));
      const auto h = static_cast<std::uint32_t>(std::floor(sizes[page].height * scale));
      const auto got = ask(tile(doc, page, scale, 0, 0, w, h));
      ASSERT_TRUE(std::holds_alternative<event::Tile>(got));
      const auto ours = osmirapdf::testing::grey_of_rgba(engine->last_body(), w, h);
      // The nearest page of the whole manual, among those of the same size.
      double nearest = 1e9;
      for (const auto& theirs : originals) {
        // Sizes may differ by one pixel, as the tools round differently: a width of 297 accepts
        // 296 to 298. The tests are written as sums because w and h are unsigned and a subtraction
        // could wrap.
        if (theirs.width + 1 < w || w + 1 < theirs.width || theirs.height + 1 < h || h + 1 < theirs.height) continue;
        // A page goes on to best_agreement if its plain comparison is at most twice the nearest so
        // far: with nearest at 20, up to 40. The starting 1e9 lets the first candidate through.
        if (osmirapdf::testing::compare_blocks(ours, theirs, 0, 0).rmse > 2 * nearest) continue;
        nearest = std::min(nearest, osmirapdf::testing::best_agreement(ours, theirs).rmse);
      }
      // If no original has the right size, nearest is still 1e9 and this fails too.
      EXPECT_LE(nearest, 12);
    }
    ++doc;
  }
}

// At 144 dpi the page is 1224 × 1584, twice its points. A million pixels hold 1,000,000 / 1224 =
// 816 whole rows, so band 0 has 816 rows (998,784 pixels) and band 1 the 768 that remain.
TEST_F(EngineRenderTest, LetterPageBandsUnderAMillionPixels) {
  protocol::HelloLimits limits;
  limits.max_render_pixels = 1'000'000;
  start(limits);
  open_ok(1, fixture("letter.pdf", one_page(612, 792)));
  const auto first = ask(band(1, 144, 0));
  EXPECT_EQ(first, protocol::EngineEvent(event::PrintBand{next_req - 1, 144, 1224, 1584, 0, 816, 2,
                                                          protocol::PixelFormat::Rgba8}));
  // A copy, not a reference: the BGRA band asked next replaces the engine's last body.
  const syntax::Bytes rgba = engine->last_body();
  ASSERT_EQ(rgba.size(), std::size_t{1224} * 816 * 4);
  // The red square's corner, then paper.
  EXPECT_EQ(rgba.substr(0, 4), std::string("\xff\x00\x00\xff", 4));
  // The last pixel of the band, at column 1223 and row 815, is opaque white.
  EXPECT_EQ(rgba.substr(rgba.size() - 4), std::string("\xff\xff\xff\xff", 4));

  // Bands honour the format asked, where tiles don't. The same band in BGRA has to differ in
  // nothing but red and blue changing places.
  const auto bgra = ask(band(1, 144, 0, protocol::PixelFormat::Bgra8));
  EXPECT_EQ(std::get<event::PrintBand>(bgra).format, protocol::PixelFormat::Bgra8);
  syntax::Bytes swapped = rgba;
  for (std::size_t i = 0; i < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
  // EXPECT_TRUE on the comparison keeps a mismatch from printing two bodies of about four
  // megabytes.
  EXPECT_TRUE(engine->last_body() == swapped);

  // Saved beforehand because building the request advances next_req, and C++ doesn't fix which
  // argument of EXPECT_EQ is evaluated first.
  req = next_req;
  EXPECT_EQ(ask(band(1, 144, 1)),
            protocol::EngineEvent(event::PrintBand{req, 144, 1224, 1584, 816, 768, 2,
                                                   protocol::PixelFormat::Rgba8}));
  // Bands count from 0, so with two of them index 2 is the first that doesn't exist.
  expect_error(ask(band(1, 144, 2)), Kind::PageOutOfRange, "the page has no such band");
}

// Under the default limits the letter page's 1,938,816 pixels fit one band, where the lower limit
// of the test above took two.
TEST_F(EngineRenderTest, BandsOfWholeAndNarrowPagesAndTheResolutionRange) {
  start();
  open_ok(1, fixture("letter.pdf", one_page(612, 792)));
  req = next_req;
  EXPECT_EQ(ask(band(1, 144, 0)),
            protocol::EngineEvent(event::PrintBand{req, 144, 1224, 1584, 0, 1584, 1,
                                                   protocol::PixelFormat::Rgba8}));
  // Zero and 601 are refused while 600 is accepted below, so the top of the range is inclusive.
  expect_error(ask(band(1, 0, 0)), Kind::Protocol, "the print resolution is out of range");
  expect_error(ask(band(1, 601, 0)), Kind::Protocol, "the print resolution is out of range");
  const auto finest = ask(band(1, 600, 0));
  ASSERT_TRUE(std::holds_alternative<event::PrintBand>(finest));
  // 600 / 72 as a 32-bit scale: 612 points come to 5,099.9998 pixels or so.
  EXPECT_EQ(std::get<event::PrintBand>(finest).dpi, 600);
  // Rounding down may give 5099 where exact arithmetic gives 5100, so either passes.
  EXPECT_NEAR(std::get<event::PrintBand>(finest).width, 5100, 1);

  // 208 × 20,833 pixels at 150 dpi: two bands, each within the renderer's side.
  open_ok(2, fixture("narrow.pdf", one_page(100, 10'000)));
  // Rows received so far. Each band has to start exactly there, which rules out gaps and overlaps,
  // and the final sum has to be the page's height.
  std::uint32_t rows = 0;
  for (std::uint32_t index = 0; index < 2; ++index) {
    const auto got = ask(band(2, 150, index));
    const auto* printed = std::get_if<event::PrintBand>(&got);
    ASSERT_NE(printed, nullptr) << index;
    EXPECT_EQ(printed->width, 208u);
    EXPECT_EQ(printed->height, 20'833u);
    EXPECT_EQ(printed->bands, 2u);
    EXPECT_LE(printed->rows, 16'384u);
    EXPECT_EQ(printed->y, rows);
    EXPECT_EQ(engine->last_body().size(), std::size_t{208} * printed->rows * 4);
    rows += printed->rows;
  }
  EXPECT_EQ(rows, 20'833u);
}

// A page of 200 × 150 default units, and its size in user units at 300 dpi.
TEST_F(EngineRenderTest, BandsSizeAPageInItsUserUnits) {
  start();
  // The shapes are lopsided on purpose of the comparison: a square at the top left, a diagonal and
  // a box at the lower right, so a flipped or shifted page doesn't match. Their coordinates are in
  // default units and grow with UserUnit.
  const std::string content =
      "1 0 0 rg 0 100 50 50 re f\n0 0 1 RG 4 w 10 10 m 190 140 l S\n0 g 120 20 40 30 re f\n";
  protocol::DocId doc = 1;
  for (const double unit : {1.0, 2.0, 1.5}) {
    SCOPED_TRACE(unit);
    osmirapdf::testing::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /UserUnit " +
                      std::to_string(unit) + " /Resources << >> /Contents 4 0 R >>");
    pdf.object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
    pdf.table("/Size 5 /Root 1 0 R");
    const fs::path file = fixture("unit" + std::to_string(doc) + ".pdf", pdf.bytes());
    open_ok(doc, file);

    std::string pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // One is enough to ask for the first band; its answer then sets the real count.
    std::uint32_t bands = 1;
    for (std::uint32_t index = 0; index < bands; ++index) {
      const auto got = ask(band(doc, 300, index));
      const auto* printed = std::get_if<event::PrintBand>(&got);
      ASSERT_NE(printed, nullptr) << index;
      EXPECT_EQ(printed->dpi, 300);
      // The bytes gathered so far, divided by four and by the width, give the rows already
      // received. The max avoids dividing by zero if a width comes back as 0.
      EXPECT_EQ(printed->y, pixels.size() / 4 / std::max<std::uint32_t>(printed->width, 1));
      width = printed->width;
      height = printed->height;
      bands = printed->bands;
      // Bands span the full width and arrive from top to bottom, so appending them yields the
      // whole page.
      pixels += engine->last_body();
    }
    // With a UserUnit of 2, 200 units make 400 points and 400 × 300 / 72 = 1666.67 pixels; the
    // tolerance of one allows for rounding.
    EXPECT_NEAR(width, 200 * unit * 300 / 72, 1);
    EXPECT_NEAR(height, 150 * unit * 300 / 72, 1);
    ASSERT_EQ(pixels.size(), std::size_t{width} * height * 4);

    const fs::path drawn = folder.path() / ("unit" + std::to_string(doc) + ".ppm");
    ASSERT_EQ(run_command({"mutool", "draw", "-q", "-r", "300", "-o", drawn.string(), file.string(), "1"})
                  .exit_code,
              0);
    const auto theirs = osmirapdf::testing::read_ppm(drawn);
    EXPECT_NEAR(theirs.width, width, 1);
    EXPECT_LE(osmirapdf::testing::best_agreement(osmirapdf::testing::grey_of_rgba(pixels, width, height), theirs).rmse, 12);
    ++doc;
  }
}

// The three colour channels' mean absolute differences over the area both images
// cover; ours is RGBA, theirs a binary PPM as mutool writes it.
std::array<double, 3> channel_differences(const std::string& rgba, std::uint32_t width, std::uint32_t height,
                                          const fs::path& ppm) {
  // A binary PPM starts with text: P6, width, height and the highest sample value, split by
  // whitespace. The raw samples follow.
  std::istringstream in(read_file(ppm));
  std::string magic;
  std::uint32_t their_width = 0;
  std::uint32_t their_height = 0;
  int depth = 0;
  in >> magic >> their_width >> their_height >> depth;
  // Takes exactly the one whitespace byte that ends the header. Skipping more would eat samples
  // whose values happen to look like spaces.
  in.get();
  const std::string theirs(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(theirs.size(), std::size_t{their_width} * their_height * 3);
  // The two tools may round a side differently, so the comparison stays within the smaller image.
  const std::uint32_t w = std::min(width, their_width);
  const std::uint32_t h = std::min(height, their_height);
  std::array<double, 3> totals{};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::size_t c = 0; c < 3; ++c) {
        // The images have different strides, four bytes a pixel over our width and three over
        // theirs, so each needs its own offset; our alpha is left out. The casts come before the
        // subtraction because a signed 0xff would count as -1.
        const auto ours = static_cast<unsigned char>(rgba[(std::size_t{y} * width + x) * 4 + c]);
        const auto their = static_cast<unsigned char>(theirs[(std::size_t{y} * their_width + x) * 3 + c]);
        totals[c] += std::abs(int{ours} - int{their});
      }
    }
  }
  // Averages from 0 to 255, kept by channel so that an error in one colour isn't diluted by the
  // other two.
  for (double& total : totals) total /= static_cast<double>(w) * h;
  return totals;
}

// The front end sizes a page by PageInfo, points × UserUnit, and asks tiles over that
// size; every tile of it plans, and the page drawn from them is the page as mutool,
// which applies UserUnit, draws it.
TEST_F(EngineRenderTest, TilesCoverAPageInItsUserUnits) {
  start();
  // The blue frame is 6 wide and centred 3 inside the page, so its outer edge lies exactly on the
  // page's border at 200 × 300. The diagonal crosses the page, and with it the seams between tiles
  // on the larger sizes.
  const std::string content =
      "0 0 1 RG 6 w 3 3 194 294 re S\n1 0 0 rg 0 250 50 50 re f\n0 0.6 0 rg 150 0 50 50 re f\n"
      "0 g 20 20 m 180 280 l 6 w S\n";
  protocol::DocId doc = 1;
  for (const double unit : {1.0, 2.0, 1.5, 3.0}) {
    osmirapdf::testing::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /UserUnit " + std::to_string(unit) +
                      " /Resources << >> /Contents 4 0 R >>");
    pdf.object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    pdf.table("/Size 5 /Root 1 0 R");
    const fs::path file = fixture("unit" + std::to_string(doc) + ".pdf", pdf.bytes());
    open_ok(doc, file);
    const auto pages = ask(request::DescribePages{next_req++, doc});
    const auto& size = std::get<event::PageInfo>(pages).sizes.at(0);
    // PageInfo reports points already multiplied by UserUnit: 300 wide for a unit of 1.5.
    EXPECT_EQ(size.width, static_cast<float>(200 * unit));
    for (const float scale : {0.5f, 1.0f, 1.37f}) {
      SCOPED_TRACE(::testing::Message() << "UserUnit " << unit << " at " << scale);
      // Both factors are widened before multiplying, so the product isn't rounded up to the next
      // pixel by 32-bit arithmetic before floor sees it.
      const auto side = [&](float length) {
        return static_cast<std::uint32_t>(std::floor(static_cast<double>(length) * static_cast<double>(scale)));
      };
      const std::uint32_t width = side(size.width);
      const std::uint32_t height = side(size.height);
      // One size spelled out, so the test doesn't rest on the engine's figures alone: 200 × 300
      // units at 2 points each.
      if (unit == 2 && scale == 1.0f) {
        EXPECT_EQ(std::pair(width, height), std::pair(400u, 600u));
      }
      constexpr std::uint32_t kGrid = 512;
      std::string page(std::size_t{width} * height * 4, '\0');
      for (std::uint32_t y = 0; y < height; y += kGrid) {
        for (std::uint32_t x = 0; x < width; x += kGrid) {
          // The last column and row of tiles are cut to what is left: a height of 600 gives tiles
          // of 512 and 88 rows.
          const std::uint32_t w = std::min(kGrid, width - x);
          const std::uint32_t h = std::min(kGrid, height - y);
          const auto drawn = ask(tile(doc, 0, scale, x, y, w, h));
          ASSERT_TRUE(std::holds_alternative<event::Tile>(drawn)) << x << ", " << y;
          const syntax::Bytes& body = engine->last_body();
          for (std::uint32_t row = 0; row < h; ++row) {
            // Copies one row of the tile to its place in the page. The count removed equals the
            // count inserted, so page keeps its length and later offsets stay right.
            page.replace((std::size_t{y + row} * width + x) * 4, std::size_t{w} * 4, body, std::size_t{row} * w * 4,
                         std::size_t{w} * 4);
          }
        }
      }
      const fs::path theirs = folder.path() / ("unit" + std::to_string(doc) + ".ppm");
      // 72 dpi times the scale, passed with its decimals because 1.37 doesn't give a whole number.
      const std::string resolution = std::to_string(72.0 * scale);
      ASSERT_EQ(run_command({"mutool", "draw", "-q", "-r", resolution, "-o", theirs.string(), file.string(), "1"}).exit_code, 0);
      for (const double difference : channel_differences(page, width, height, theirs)) EXPECT_LT(difference, 3);
    }
    ++doc;
  }
}

// Each request breaks one rule, and the kind tells the cases apart: TooLarge for size, Protocol
// for arguments that make no sense, PageOutOfRange and UnknownDocument for what isn't there.
TEST_F(EngineRenderTest, TilesTheRendererOrTheFrameCannotTake) {
  start();
  open_ok(1, fixture("letter.pdf", one_page(612, 792)));
  // 4,096 × 4,096 is within the renderer's limits, but not within one frame.
  expect_error(ask(tile(1, 0, 8, 0, 0, 4096, 4096)), Kind::TooLarge,
               "the tile is larger than one frame");
  // At scale 1 the page's columns run from 0 to 611, so a tile at 612 starts just past it.
  expect_error(ask(tile(1, 0, 1, 612, 0, 10, 10)), Kind::Protocol,
               "invalid-argument: the tile extends past the page");
  expect_error(ask(tile(1, 0, 1, 0, 0, 0, 10)), Kind::Protocol, "invalid-argument: the tile is empty");
  // NaN compares false with everything, so a check for scale <= 0 alone would let it through.
  expect_error(ask(tile(1, 0, std::numeric_limits<float>::quiet_NaN(), 0, 0, 10, 10)),
               Kind::Protocol, "invalid-argument: scale must be finite and positive");
  // At scale 30 the page is 18,360 pixels wide, so 16,385 columns lie within it and the limit on a
  // side is what refuses the tile.
  expect_error(ask(tile(1, 0, 30, 0, 0, 16'385, 1)), Kind::TooLarge,
               "render-too-large: 16385 × 1 exceeds the limit of 16384 pixels per side");
  expect_error(ask(tile(1, 7, 1, 0, 0, 10, 10)), Kind::PageOutOfRange,
               "page-index-out-of-range: page 7 is not below the page count 1");
  expect_error(ask(tile(9, 0, 1, 0, 0, 10, 10)), Kind::UnknownDocument, "no such document");

  // A heavy page, so that the cancel finds the tile queued or drawing: "cancelled"
  // either way.
  std::string heavy;
  for (int i = 0; i < 20'000; ++i) {
    // Small red squares, the fill colour being left over from one_page. The remainders keep them
    // on the page: at most 599 + 7 across and 779 + 7 up.
    heavy += std::to_string(i % 600) + " " + std::to_string(i % 780) + " 7 7 re f\n";
  }
  open_ok(2, fixture("heavy.pdf", one_page(612, 792, heavy)));
  const auto slow = tile(2, 0, 5, 0, 0, 3000, 3000);
  // Sent without waiting, so the cancel follows directly behind the tile. One event is read for
  // the two messages; the tile expected from the next ask shows that the cancel brought no answer
  // of its own.
  engine->send(slow);
  engine->send(request::Cancel{slow.req});
  expect_error(answer(), Kind::Cancelled, "cancelled");
  // The document is unchanged and renders again.
  EXPECT_TRUE(std::holds_alternative<event::Tile>(ask(tile(2, 0, 1, 0, 0, 64, 64))));
}

// The page's last pixel column and row, as the renderer rounds: the 32-bit size and
// scale widened, multiplied and rounded down. A tile that ends there is drawn as the
// same rectangle of the whole page; one a pixel further is refused with the
// renderer's own reason.
TEST_F(EngineRenderTest, TilesReachThePagesLastColumnAndRow) {
  start();
  // The stroked rectangle's lower side runs along the bottom of the page and through the corner
  // tile, so its last rows hold ink to compare.
  const std::string shapes =
      "0 0 1 rg 0 0 m 300 120 l 280 0 l f 0 g 0 0 1000 1000 re 8 w S\n";
  struct Paper {
    const char* name;
    double width, height;
  };
  protocol::DocId doc = 1;
  for (const Paper paper : {Paper{"a4.pdf", 595.276, 841.89}, Paper{"letter.pdf", 612, 792}}) {
    open_ok(doc, fixture(paper.name, one_page(paper.width, paper.height, shapes)));
    const auto pages = ask(request::DescribePages{next_req++, doc});
    const auto& size = std::get<event::PageInfo>(pages).sizes.at(0);
    for (const float scale : {1.0f, 1.5f, static_cast<float>(150.0 / 72.0), 2.0f}) {
      SCOPED_TRACE(::testing::Message() << paper.name << " at " << scale);
      // The 32-bit value of 150 / 72 lies slightly below the true one, so 612 points come to
      // 1274.99995 and round down to 1274. Multiplied as floats the product would be 1275, one
      // column too many.
      const auto side = [&](float points) {
        return static_cast<std::uint32_t>(
            std::max(1.0, std::floor(static_cast<double>(points) * static_cast<double>(scale))));
      };
      const std::uint32_t width = side(size.width);
      const std::uint32_t height = side(size.height);
      const auto whole = ask(tile(doc, 0, scale, 0, 0, width, height));
      ASSERT_TRUE(std::holds_alternative<event::Tile>(whole));
      // A copy, since the corner tile asked next replaces the engine's last body; that one can
      // stay a reference.
      const syntax::Bytes page = engine->last_body();

      constexpr std::uint32_t kSide = 100;
      // x + kSide is exactly width, so the tile ends on the last column, and likewise on the last
      // row.
      const std::uint32_t x = width - kSide;
      const std::uint32_t y = height - kSide;
      const auto corner = ask(tile(doc, 0, scale, x, y, kSide, kSide));
      ASSERT_TRUE(std::holds_alternative<event::Tile>(corner));
      const syntax::Bytes& drawn = engine->last_body();
      ASSERT_EQ(drawn.size(), std::size_t{kSide} * kSide * 4);
      for (std::uint32_t row = 0; row < kSide; ++row) {
        // The corner's row within the whole page: the rows above it, plus the columns to its left,
        // at four bytes each.
        const std::size_t from = (std::size_t{y + row} * width + x) * 4;
        ASSERT_EQ(drawn.substr(std::size_t{row} * kSide * 4, kSide * 4), page.substr(from, kSide * 4))
            << "row " << row;
      }

      // One pixel right, then one pixel down: each direction has to be refused by itself.
      expect_error(ask(tile(doc, 0, scale, x + 1, y, kSide, kSide)), Kind::Protocol,
                   "invalid-argument: the tile extends past the page");
      expect_error(ask(tile(doc, 0, scale, x, y + 1, kSide, kSide)), Kind::Protocol,
                   "invalid-argument: the tile extends past the page");
    }
    ++doc;
  }
}

// Two reasons why a page can't be drawn get different answers. A locked document opens and answers
// drawing with NeedsPassword, which is an event of its own and not an error; an engine without a
// renderer still opens documents and fails when asked to draw.
TEST_F(EngineRenderTest, LockedDocumentsAndEnginesWithoutPdfium) {
  const fs::path plain = fixture("letter.pdf", one_page(612, 792));
  const fs::path locked = folder.path() / "locked.pdf";
  ASSERT_EQ(run_command({"qpdf", "--encrypt", "user", "owner", "256", "--", plain.string(),
                         locked.string()})
                .exit_code,
            0);
  start();
  req = next_req;
  ASSERT_EQ(open(1, locked), protocol::EngineEvent(event::Opened{req, 1, 0, true, true,
                                                                 false}));
  req = next_req;
  EXPECT_EQ(ask(tile(1, 0, 1, 0, 0, 10, 10)), protocol::EngineEvent(event::NeedsPassword{req, 1}));
  req = next_req;
  EXPECT_EQ(ask(band(1, 72, 0)), protocol::EngineEvent(event::NeedsPassword{req, 1}));

  // This replaces the first engine, so id 1 is free again and the plain file has to be opened
  // anew.
  start({}, {"--pdfium", (folder.path() / "no-pdfium-here").string()});
  open_ok(1, plain);
  expect_error(ask(tile(1, 0, 1, 0, 0, 10, 10)), Kind::RenderUnavailable,
               "no renderer for this document");
  expect_error(ask(band(1, 72, 0)), Kind::RenderUnavailable, "no renderer for this document");
}

TEST_F(EngineRenderTest, BlobsAndSourcesAreNamedByTheirSha256) {
  start();
  const fs::path target = corpus_file("icccm.pdf");
  const fs::path other = corpus_file("why3-doc-pdf-manual.pdf");
  open_ok(1, target);
  open_ok(2, other);

  const std::string body = read_file(other);
  const auto blob = ask(request::AddBlob{next_req++, 1}, body);
  // The request has been built and answered by now, so its number is next_req - 1. The expected
  // name comes from sha256sum, independent of the engine's own hashing.
  ASSERT_EQ(blob, protocol::EngineEvent(event::BlobAdded{next_req - 1, 1, sha256_of(other)}));
  req = next_req;
  // The same bytes added again are no error and get the same name.
  EXPECT_EQ(ask(request::AddBlob{next_req++, 1}, body),
            protocol::EngineEvent(event::BlobAdded{req, 1, sha256_of(other)}));

  const auto pages = ask(request::DescribePages{next_req++, 2});
  const auto& ids = std::get<event::PageInfo>(pages).ids;
  // Adding the source a second time has to give the same name and the same page ids as document 2
  // reported for itself.
  for (int again = 0; again < 2; ++again) {
    req = next_req;
    EXPECT_EQ(ask(request::AddSource{next_req++, 1, 2, std::nullopt}),
              protocol::EngineEvent(event::SourceAdded{req, 1, sha256_of(other), ids}));
  }
  expect_error(ask(request::AddSource{next_req++, 1, 1, std::nullopt}), Kind::Protocol,
               "a document can't be its own source");
  // A missing source and a missing target share a kind; the message tells which of the two ids was
  // wrong.
  expect_error(ask(request::AddSource{next_req++, 1, 7, std::nullopt}), Kind::UnknownDocument,
               "no such source");
  expect_error(ask(request::AddSource{next_req++, 7, 2, std::nullopt}), Kind::UnknownDocument,
               "no such document");

  // A locked document is a source too: read as bytes, opened with the password given.
  const fs::path locked = folder.path() / "locked.pdf";
  ASSERT_EQ(run_command({"qpdf", "--encrypt", "user", "owner", "256", "--", target.string(),
                         locked.string()})
                .exit_code,
            0);
  ASSERT_TRUE(std::get<event::Opened>(open(3, locked)).needs_password);
  // Document 3 was opened without a password, and the request brings none either.
  expect_error(ask(request::AddSource{next_req++, 1, 3, std::nullopt}), Kind::WrongPassword,
               "password-required");
  const auto added = ask(request::AddSource{next_req++, 1, 3, syntax::SecretBytes("user")});
  const auto* source = std::get_if<event::SourceAdded>(&added);
  ASSERT_NE(source, nullptr);
  // The name is the digest of the encrypted file as it lies on disk, not of the content it unlocks
  // to.
  EXPECT_EQ(source->source_id, sha256_of(locked));
  // The locked file is an encrypted copy of document 1, so the two have the same number of pages.
  EXPECT_EQ(source->pages.size(), std::get<event::PageInfo>(ask(request::DescribePages{
                                                                next_req++, 1}))
                                      .ids.size());
  // Locked targets wait for their password.
  req = next_req;
  EXPECT_EQ(ask(request::AddSource{next_req++, 3, 2, std::nullopt}),
            protocol::EngineEvent(event::NeedsPassword{req, 3}));
  req = next_req;
  EXPECT_EQ(ask(request::AddBlob{next_req++, 3}, "x"),
            protocol::EngineEvent(event::NeedsPassword{req, 3}));
}

// Compares the faces the engine asks for while drawing with those the lookup would pick in this
// process for the same font names.
TEST_F(EngineRenderTest, StandardFontsNotEmbeddedAreFetchedFromTheDesktopsFaces) {
  const auto faces = testing::system_font_faces();
  if (faces.empty()) GTEST_SKIP() << "fonts-liberation2 and fonts-urw-base35 are not installed";
  start();
  std::vector<protocol::FontFace> offered;
  for (const auto& face : faces) {
    offered.push_back(face.face);
    // Each file is registered under its face id before the list goes out, so it is ready when the
    // engine asks for it.
    engine->serve_font(face.face.id, face.file.string());
  }
  // Sent without reading an answer: open_ok takes the next event as its own, so a reply to this
  // message would fail it.
  engine->send(request::Fonts{offered});
  // Courier, Helvetica and Helvetica-Bold, none embedded.
  const fs::path file = corpus_file("README.pdf");
  open_ok(1, file);
  const auto got = ask(tile(1, 0, 1, 0, 0, 256, 256));
  ASSERT_TRUE(std::holds_alternative<event::Tile>(got));
  // The faces the lookup picks for the fonts pdffonts lists as not embedded.
  std::set<std::uint32_t> chosen;
  std::istringstream listed(
      osmirapdf::testing::cached_command({"pdffonts", "-f", "1", "-l", "1", file.string()}).output);
  for (std::string line; std::getline(listed, line);) {
    // Also drops the header, which starts with "name", and the line of dashes below it.
    if (line.find(" no ") == std::string::npos || line.starts_with("name")) continue;
    const std::string name = line.substr(0, line.find(' '));
    // pdffonts gives no weight or slant to query with, so four combinations are tried for each
    // name. The set may hold more faces than the page needs.
    for (const int weight : {400, 700}) {
      for (const bool italic : {false, true}) {
        const auto face = choose_font_face(
            offered, render::SystemFontQuery{name, weight, italic, render::FontCharset::Ansi});
        // The lookup returns a position in offered, while the engine asks by face id.
        if (face) chosen.insert(offered[*face].id);
      }
    }
  }
  const auto& asked = engine->fonts_asked();
  // Without this, an engine that asked for no fonts would pass the loop below unchecked.
  ASSERT_FALSE(asked.empty());
  std::set<std::uint32_t> ids;
  for (const auto& request : asked) {
    // insert reports false for an id already in the set, so a face fetched twice is caught. The
    // check on chosen goes one way: a chosen face may go unasked, but an asked one has to be
    // chosen.
    EXPECT_TRUE(ids.insert(request.font).second) << "face " << request.font << " asked twice";
    EXPECT_TRUE(chosen.contains(request.font)) << "face " << request.font;
  }
}

}  // namespace
}  // namespace osmirapdf::engine
