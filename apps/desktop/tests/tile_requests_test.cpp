// The tile tickets of the windows, the request a tile address becomes, and the checks
// of a drawn tile.

#include "osmirapdf/desktop/client/tile_requests.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.hpp"
#include "log_capture.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/render_check.hpp"

namespace osmirapdf::desktop {
namespace {

using namespace std::chrono_literals;
using engine_test::TestEngines;
using protocol::ReqId;
using Tickets = std::vector<std::uint64_t>;

// Folds a result into one word, "tile" or the error's kind, so that a tile drawn where a refusal
// was expected shows up in the failed comparison.
std::string code_of(const TileResult& result) {
  return result ? std::string("tile") : std::string(command_error_kind(result.error()));
}

// Goes through the real parser, so an address here obeys the same rules as one from a window.
// Document 3, page 0 gives `/tile/3/0` with `s=1&w=256&h=256&x=0&y=0&t=5`. `extra` is appended as
// it is and must bring its own `&`.
TileAddress tile_at(protocol::DocId doc, std::uint32_t page, std::uint64_t ticket = 5, std::string_view extra = "") {
  auto address = parse_tile_url("/tile/" + std::to_string(doc) + "/" + std::to_string(page),
                                "s=1&w=256&h=256&x=0&y=0&t=" + std::to_string(ticket) + std::string(extra));
  // A helper that returns a value can't use ASSERT, so a failed parse is recorded here and the
  // test goes on with an empty address.
  EXPECT_TRUE(address);
  return address.value_or(TileAddress{});
}

// Any file serves the stand-in, which reads none.
struct StandInTiles {
  // Declared before the engines and so destroyed after them: the directory is still there while
  // they shut down.
  testing::TempDir dir;
  TestEngines engines;
  protocol::DocId doc = 0;
  explicit StandInTiles(EngineConfig config = engine_test::stand_in_config())
      : engines(OSMIRA_STAND_IN_ENGINE, std::move(config), {"tiles"}) {
    testing::write_file(dir.path() / "a.pdf", "%PDF-1.7\n");
    // Only "main" is given the document, which is what lets a test ask for it from "w2" and be
    // refused. `value()` throws if the registration fails, so no test runs with document 0 by
    // accident.
    doc = engines.opened().register_file(dir.path() / "a.pdf", "main").value().doc;
  }
};

// Polls every 5 ms and tests the condition before the deadline, so a condition that already holds
// returns at once. Running out of time only returns false; the caller has to assert on the result.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(TileTicketsTest, ATicketNamesItsNewestRequestInItsOwnWindow) {
  TileTickets tickets;
  tickets.put("main", 7, 10);
  tickets.put("main", 7, 11);  // the same ticket again: the map points to the second
  tickets.put("w2", 7, 20);    // the same ticket in another window is another entry
  tickets.put("main", 8, 12);
  EXPECT_EQ(tickets.find("main", Tickets{7}), std::vector<ReqId>{11});
  EXPECT_EQ(tickets.find("w2", Tickets{7}), std::vector<ReqId>{20});
  // The ids come back in the order of the tickets asked for, one for each ticket found: 9 is
  // unknown and skipped, 8 gives 12, 7 gives 11, and the repeated 8 gives 12 again.
  EXPECT_EQ(tickets.find("main", Tickets{9, 8, 7, 8}), (std::vector<ReqId>{12, 11, 12}));
  EXPECT_TRUE(tickets.find("w3", Tickets{7, 8}).empty());

  // The first request ending leaves the second's entry alone.
  tickets.remove("main", 7, 10);
  // Request 10 was replaced by 11 under ticket 7. Were the entry removed by ticket alone, the end
  // of 10 would make 11 impossible to cancel.
  EXPECT_EQ(tickets.find("main", Tickets{7}), std::vector<ReqId>{11});
  tickets.remove("main", 7, 11);
  EXPECT_TRUE(tickets.find("main", Tickets{7}).empty());
  EXPECT_EQ(tickets.find("w2", Tickets{7}), std::vector<ReqId>{20});
  tickets.remove("w2", 7, 20);
  tickets.remove("main", 8, 12);
  // The size counts the entries of all windows together, so zero means neither "main" nor "w2" has
  // kept one.
  EXPECT_EQ(tickets.size(), 0u);
}

TEST(TileRequestTest, TheAddressBecomesTheEnginesRequest) {
  // Sets every parameter away from its plain value, so that a dropped or swapped one shows. The
  // eight hex digits after `hc-` are the four ink bytes, the next eight the four paper bytes.
  auto address = parse_tile_url("/tile/3/5", "s=1.5&w=256&h=128&x=512&y=64&t=99&r=180&a=hc-01020304-05060708&p=p");
  ASSERT_TRUE(address);
  // The id 42 comes from the caller. Ticket 99 has no place in the engine's request: it stays on
  // this side, where TileTickets maps it to the id.
  EXPECT_EQ(render_tile_request(42, *address),
            (protocol::request::RenderTile{
                .req = 42, .doc = 3, .page = 5, .scale = 1.5f, .rotation = protocol::Rotation::Half,
                .appearance = protocol::appearance::HighContrast{.ink = {1, 2, 3, 4}, .paper = {5, 6, 7, 8}},
                .x = 512, .y = 64, .w = 256, .h = 128, .format = protocol::PixelFormat::Rgba8,
                .priority = protocol::TilePriority::Prefetch}));
}

TEST(TileRequestTest, OnlyATileOfTheAskedSizeAndFormatIsAccepted) {
  const auto address = parse_tile_url("/tile/1/0", "s=1&w=256&h=256&x=0&y=0&t=1");
  ASSERT_TRUE(address);
  // The header of a reply, with the size and format it claims; the bytes are passed separately, so
  // a test can make the two disagree.
  const auto tile = [](std::uint32_t w, std::uint32_t h, protocol::PixelFormat format = protocol::PixelFormat::Rgba8) {
    return protocol::event::Tile{.req = 1, .w = w, .h = h, .format = format};
  };
  const auto bytes = [](std::size_t n) { return std::string(n, '\x5a'); };

  // Smaller than asked, at the page's edge.
  const auto edge = accept_tile(*address, tile(256, 255), bytes(256 * 255 * 4));
  ASSERT_TRUE(edge);
  EXPECT_EQ(edge->width, 256u);
  EXPECT_EQ(edge->height, 255u);
  EXPECT_EQ(edge->pixels, bytes(256 * 255 * 4));
  EXPECT_TRUE(accept_tile(*address, tile(256, 256), bytes(256 * 256 * 4)));

  // The byte count fits the claimed size in this case and the next, so only the comparison with
  // the asked 256 can refuse them.
  EXPECT_FALSE(accept_tile(*address, tile(257, 256), bytes(257 * 256 * 4)));
  EXPECT_FALSE(accept_tile(*address, tile(256, 257), bytes(256 * 257 * 4)));
  // One byte too few, then one whole pixel too many: the length must match the claimed size
  // exactly, not merely reach it.
  EXPECT_FALSE(accept_tile(*address, tile(256, 256), bytes(256 * 256 * 4 - 1)));
  EXPECT_FALSE(accept_tile(*address, tile(256, 256), bytes(256 * 256 * 4 + 4)));
  // Bgra8 has the same byte count as Rgba8, so nothing but the format field tells them apart.
  // Accepted, the tile would show red and blue swapped.
  EXPECT_FALSE(accept_tile(*address, tile(256, 256, protocol::PixelFormat::Bgra8), bytes(256 * 256 * 4)));
  // Sizes whose product overflows 32 bits are no way around the check.
  EXPECT_FALSE(accept_tile(*address, tile(0xFFFFFFFFu, 0xFFFFFFFFu), bytes(0)));
}

TEST(TileStandInTest, DrawnTilesAreCheckedAndRefusalsKeepTheirCodes) {
  StandInTiles stand_in;
  EngineClient& engines = stand_in.engines.engines();
  // Has to exist before the first request, since the warnings are counted from what it captures.
  LogCapture log(kEngineClientLogTarget);

  const auto edge = request_tile(engines, "main", tile_at(stand_in.doc, 0));
  ASSERT_TRUE(edge) << app_error_text(edge.error());
  EXPECT_EQ(edge->width, 256u);
  // 255 rows for 256 asked, the page's edge case of the test above, now through a running engine.
  EXPECT_EQ(edge->height, 255u);
  EXPECT_EQ(edge->pixels.size(), 256u * 255 * 4);

  for (const std::uint32_t page : {1u, 2u, 3u}) {
    SCOPED_TRACE(page);
    const auto refused = request_tile(engines, "main", tile_at(stand_in.doc, page));
    ASSERT_FALSE(refused);
    // The caller gets the same general error for each kind of bad reply; the details go to the log
    // alone.
    EXPECT_EQ(refused.error(), DesktopError(desktop_error::Engine{"protocol", "the document process misbehaved"}));
  }
  const auto warnings = log.lines();
  // Three warnings for three refused pages. The lines were read before pages 4 to 6 are asked for,
  // so those can't add to the count.
  EXPECT_EQ(std::ranges::count_if(warnings,
                                  [](const std::string& line) {
                                    return line.starts_with("warning unexpected reply from the engine: ");
                                  }),
            3);

  // An error the engine itself reports keeps its own code and isn't turned into `protocol`, as the
  // malformed replies above are.
  EXPECT_EQ(request_tile(engines, "main", tile_at(stand_in.doc, 4)).error(),
            DesktopError(desktop_error::Engine{"edit-refused", "the edit was refused"}));
  EXPECT_EQ(request_tile(engines, "main", tile_at(stand_in.doc, 5)).error(),
            DesktopError(desktop_error::Engine{"needs-password", "this document needs its password"}));
  const auto cancelled = answer_tile(request_tile(engines, "main", tile_at(stand_in.doc, 6)), true);
  EXPECT_EQ(cancelled.status, 409);
  EXPECT_EQ(cancelled.body, R"({"kind":"cancelled","message":"cancelled"})");
  // Drawn, refused and cancelled requests alike have taken their ticket out again.
  EXPECT_EQ(engines.tile_tickets().size(), 0u);
}

TEST(TileStandInTest, AnotherWindowsDocumentIsRefusedBeforeAnyEngineIsAsked) {
  StandInTiles stand_in;
  EngineClient& engines = stand_in.engines.engines();
  const auto answer = route_osmira_uri(
      SchemeRequest{.window = "w2",
                    .method = "GET",
                    .uri = "osmira://localhost/tile/" + std::to_string(stand_in.doc) + "/0?s=1&w=8&h=8&x=0&y=0&t=1"},
      [&](std::string_view window, const TileAddress& address) { return request_tile(engines, window, address); });
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(answer.body, R"({"kind":"unknown-document","message":"no such document in this window"})");
  // No engine exists for "w2" even after the refusal, so ownership was checked before one would
  // have been started for the window.
  EXPECT_EQ(engines.existing_engine("w2"), nullptr);
  // A document nobody registered gets the same code as one that belongs to another window, so the
  // answer doesn't tell a window which documents others have open.
  EXPECT_EQ(code_of(request_tile(engines, "main", tile_at(stand_in.doc + 1, 0))), "unknown-document");
}

TEST(TileStandInTest, ATileNotDrawnInTimeIsCancelledInTheEngine) {
  EngineConfig config = engine_test::stand_in_config();
  // Page 7 is never drawn, so the request runs into this limit; 300 ms keeps the test short.
  config.request_timeout = 300ms;
  StandInTiles stand_in(config);
  EngineClient& engines = stand_in.engines.engines();
  const auto late = request_tile(engines, "main", tile_at(stand_in.doc, 7));
  EXPECT_EQ(code_of(late), "engine-timeout");
  EXPECT_EQ(answer_tile(late, true).status, 503);
  // Giving up on the wait must also tell the engine to stop. The note is waited for because the
  // engine receives the cancel on its own time, possibly after the request has returned.
  EXPECT_TRUE(stand_in.engines.recorder().wait_for_note("engine: cancel "));
  EXPECT_EQ(engines.tile_tickets().size(), 0u);
}

TEST(TileStandInTest, CancelReachesOnlyTheTicketsOfItsWindow) {
  StandInTiles stand_in;
  EngineClient& engines = stand_in.engines.engines();
  // Page 7 is never drawn: the tile waits until it is cancelled.
  auto waiting =
      std::async(std::launch::async, [&] { return request_tile(engines, "main", tile_at(stand_in.doc, 7, 9)); });
  // A cancel finds only tickets already entered. Sent before the other thread has entered ticket
  // 9, it would be lost and the tile would go on waiting.
  ASSERT_TRUE(wait_until([&] { return engines.tile_tickets().size() == 1; }));

  // Another window's ticket 9, and tickets of no tile in flight, send nothing.
  cancel_tile_tickets(engines, "w2", Tickets{9});
  cancel_tile_tickets(engines, "main", Tickets{8, 10});
  // The request still waits after 200 ms, so neither of the two cancels has reached it.
  EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);

  // Ticket 8 names nothing and is skipped; it doesn't keep 9 from being cancelled.
  cancel_tile_tickets(engines, "main", Tickets{8, 9});
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
  const auto result = waiting.get();
  EXPECT_EQ(result.error(), DesktopError(desktop_error::Engine{"cancelled", "cancelled"}));
  EXPECT_EQ(engines.tile_tickets().size(), 0u);
  // Once answered, the ticket names nothing: a late cancel sends nothing.
  const auto notes_before = stand_in.engines.recorder().notes().size();
  cancel_tile_tickets(engines, "main", Tickets{9});
  // Gives a cancel sent by mistake time to reach the recorder; compared at once, the counts could
  // agree by luck.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(stand_in.engines.recorder().notes().size(), notes_before);
}

// The row takes the EngineClient state before its tickets; an empty batch is an answer.
TEST(TileStandInTest, TheCancelRowTakesTheEnginesBeforeItsTickets) {
  // Runs one `cancel_tiles` call to its end and returns the reply's text. The job runner calls the
  // job on the spot, so `answer` is filled before it is returned, and the reply's reference to
  // this local variable isn't used after it is gone.
  const auto call = [](const CommandTable& table, std::string_view args) {
    std::string answer;
    auto reply = std::make_shared<CommandReply>([&answer](std::string text) { answer = std::move(text); });
    EXPECT_TRUE(dispatch_command(table,
                                 Invocation{.window = "main", .name = "cancel_tiles",
                                            .args = *CommandArgs::parse(args), .reply = std::move(reply)},
                                 [](std::function<void()> job) { job(); }));
    return answer;
  };
  // Two things are wrong with this call: no state is registered and "9" isn't a list. The answer
  // names the state, which proves that it is looked up before the tickets are read.
  StateRegistry bare;
  CommandTable without;
  register_tile_commands(without, bare);
  EXPECT_EQ(call(without, R"({"tickets":"9"})"), R"({"err":{"kind":"internal","message":"the desktop shell failed: )"
                                                 R"(the osmirapdf::desktop::EngineClient state is not registered"}})");

  StandInTiles stand_in;
  StateRegistry registry;
  // Aliases an empty shared_ptr, so the registry points to the engines without owning them. They
  // belong to `stand_in`, which is declared first and therefore outlives the registry.
  registry.manage(std::shared_ptr<EngineClient>(std::shared_ptr<void>(), &stand_in.engines.engines()));
  CommandTable table;
  register_tile_commands(table, registry);
  EXPECT_EQ(call(table, R"({"tickets":[]})"), R"({"ok":null})");
  EXPECT_EQ(call(table, R"({"tickets":[8,10]})"), R"({"ok":null})");
  // One bad element rejects the whole call, with the plain rejection text in place of an `err`
  // object.
  EXPECT_EQ(call(table, R"({"tickets":[-1]})"),
            bridge_rejection_text("invalid args `tickets` for command `cancel_tiles`: invalid value: integer `-1`, "
                                  "expected u64"));
}

// --- the real engine over corpus pages ----------------------------------------------

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string pixels;
};

// Reads the size from the answer's headers. A missing header, as on an error answer, leaves that
// side at 0, and the size comparisons that follow then fail.
RgbaImage image_of(const SchemeAnswer& answer) {
  RgbaImage image;
  for (const auto& [name, value] : answer.headers) {
    if (name == "x-tile-width") image.width = static_cast<std::uint32_t>(std::stoul(value));
    if (name == "x-tile-height") image.height = static_cast<std::uint32_t>(std::stoul(value));
  }
  image.pixels = answer.body;
  return image;
}

// The mean absolute difference per channel over the common area of the two renders.
double mean_difference(const RgbaImage& tile, const testing::Pixmap& reference) {
  const int width = std::min<int>(static_cast<int>(tile.width), reference.width);
  const int height = std::min<int>(static_cast<int>(tile.height), reference.height);
  double total = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows are as long as the tile itself, not as the common area. In a tile 612 wide, pixel (2,
      // 1) starts at byte (612 + 2) * 4 = 2456.
      const auto* ours = reinterpret_cast<const std::uint8_t*>(tile.pixels.data()) + (std::size_t(y) * tile.width + x) * 4;
      const std::uint8_t* theirs = reference.at(x, y);
      // Compares red, green and blue; alpha is left out.
      for (int c = 0; c < 3; ++c) total += std::abs(int(ours[c]) - int(theirs[c]));
    }
  }
  // Without a common area there is nothing to average. The huge value makes the caller's upper
  // bound fail and avoids dividing by zero.
  return width > 0 && height > 0 ? total / (double(width) * height * 3) : 1e9;
}

TEST(TileCorpusTest, PageTilesThroughTheSchemeMatchTheTools) {
  const auto files = testing::corpus_files();
  ASSERT_FALSE(files.empty());
  const auto file = *std::ranges::min_element(files, {}, [](const auto& f) { return std::filesystem::file_size(f); });
  SCOPED_TRACE(file.filename().string());
  ::setenv("OSMIRA_PDF_PDFIUM_DIR", OSMIRA_PDFIUM_DIR, 1);  // the engine draws through it
  // Built after the variable above is set, because a process inherits the environment as it is
  // when it starts.
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  auto registered = engines.opened().register_file(file, "main");
  ASSERT_TRUE(registered);
  auto opened = request_open(engines.engines(), "main", registered->doc, registered->len);
  ASSERT_TRUE(opened) << app_error_text(opened.error());
  ASSERT_FALSE(opened->pages.empty());
  // At scale 1 a page unit is a pixel, and rounding up asks for the whole page: a width of 595.28
  // asks for 596.
  const auto width = static_cast<std::uint32_t>(std::ceil(opened->pages[0].width));
  const auto height = static_cast<std::uint32_t>(std::ceil(opened->pages[0].height));
  const auto requester = [&](std::string_view window, const TileAddress& address) {
    return request_tile(engines.engines(), window, address);
  };
  const auto fetch = [&](std::string_view extra, std::uint32_t w, std::uint32_t h) {
    return route_osmira_uri(
        SchemeRequest{.window = "main",
                      .method = "GET",
                      .uri = "osmira://localhost/tile/" + std::to_string(registered->doc) + "/0?s=1&x=0&y=0&t=1&w=" +
                             std::to_string(w) + "&h=" + std::to_string(h) + std::string(extra)},
        requester);
  };

  const SchemeAnswer raw = fetch("", width, height);
  ASSERT_EQ(raw.status, 200) << raw.body;
  const RgbaImage tile = image_of(raw);
  EXPECT_LE(tile.width, width);
  EXPECT_LE(tile.height, height);
  // The tile may be one pixel short where the engine rounds the page's size down. Adding 1 on this
  // side avoids subtracting from an unsigned number.
  EXPECT_GE(tile.width + 1, width);
  EXPECT_GE(tile.height + 1, height);
  // Must hold before `mean_difference`, which indexes the pixels by this size without checking it.
  ASSERT_EQ(tile.pixels.size(), std::size_t{tile.width} * tile.height * 4);
  // The renderer counts pages from 1, the tile address from 0: both mean the first page.
  const auto reference = testing::render_page(testing::Renderer::Pdftoppm, file, 1);
  ASSERT_TRUE(reference);
  // Two renderers smooth edges differently, so the pixels can't be equal; 3 of 255 levels on
  // average is the room given.
  EXPECT_LT(mean_difference(tile, *reference), 3.0);

  // The WebP answer is the same pixels, lossless at the tile's size.
  const SchemeAnswer webp = fetch("&fmt=webp", width, height);
  ASSERT_EQ(webp.status, 200) << webp.body;
  EXPECT_EQ(webp.content_type, "image/webp");
  testing::TempDir dir;
  testing::write_file(dir.path() / "t.webp", webp.body);
  ASSERT_EQ(testing::run_command({"dwebp", "-quiet", "-pam", (dir.path() / "t.webp").string(), "-o",
                                  (dir.path() / "t.pam").string()})
                .exit_code,
            0);
  const std::string pam = testing::read_file(dir.path() / "t.pam");
  EXPECT_NE(pam.find("WIDTH " + std::to_string(tile.width) + "\n"), std::string::npos);
  EXPECT_NE(pam.find("HEIGHT " + std::to_string(tile.height) + "\n"), std::string::npos);
  // Skips the seven bytes of `ENDHDR\n` to reach the pixels. Comparing inside EXPECT_TRUE keeps a
  // mismatch from printing both images.
  EXPECT_TRUE(pam.substr(pam.find("ENDHDR\n") + 7) == tile.pixels);
  const auto info = testing::run_command({"webpinfo", (dir.path() / "t.webp").string()});
  EXPECT_NE(info.output.find("Format: Lossless"), std::string::npos) << info.output;

  // A quarter turn swaps the sides; dark recolours.
  const RgbaImage turned = image_of(fetch("&r=90", height, width));
  EXPECT_EQ(turned.width, tile.height);
  EXPECT_EQ(turned.height, tile.width);
  const RgbaImage dark = image_of(fetch("&a=dark", width, height));
  // With equal sizes, the inequality below can only come from the colours.
  ASSERT_EQ(dark.pixels.size(), tile.pixels.size());
  EXPECT_NE(dark.pixels, tile.pixels);
  EXPECT_EQ(engines.engines().tile_tickets().size(), 0u);

  // Many tiles of the page drawn large, half of them cancelled by ticket: those answer
  // 409 unless they were drawn first; the others are all drawn. An engine quick enough
  // to draw a whole batch before the cancel arrives is given another batch.
  constexpr int kTiles = 24;  // four columns, six rows of 512 × 512 within the page
  // The smallest whole scale at which the page covers 2048 by 3072 pixels. For 612 by 792 the
  // ratios are 3.35 and 3.88, so the scale is 4 and the page 2448 by 3168.
  const int scale = static_cast<int>(std::ceil(std::max(2048.0 / opened->pages[0].width, 3072.0 / opened->pages[0].height)));
  TileTickets& tickets = engines.engines().tile_tickets();
  const auto cancelled_of_a_batch = [&](int first_ticket) {
    std::vector<std::future<SchemeAnswer>> answers;
    for (int i = 0; i < kTiles; ++i) {
      // `i` is copied because the loop changes it while the thread runs. The rest is taken by
      // reference, which holds because every future is finished before this function returns.
      answers.push_back(std::async(std::launch::async, [&, i] {
        return route_osmira_uri(
            SchemeRequest{.window = "main",
                          .method = "GET",
                          .uri = "osmira://localhost/tile/" + std::to_string(registered->doc) + "/0?s=" + std::to_string(scale) +
                                 "&w=512&h=512&x=" + std::to_string(i % 4 * 512) + "&y=" + std::to_string(i / 4 * 512) +
                                 "&t=" + std::to_string(first_ticket + i)},
            requester);
      }));
    }
    // A tile already drawn has given up its ticket, so tickets alone might never reach 24. Those
    // in flight and those finished are counted together.
    EXPECT_TRUE(wait_until([&] {
      const auto done = std::ranges::count_if(answers, [](auto& f) { return f.wait_for(0s) == std::future_status::ready; });
      return tickets.size() + static_cast<std::size_t>(done) >= kTiles;
    }));
    Tickets half;
    for (int i = 0; i < kTiles; i += 2) half.push_back(first_ticket + i);
    cancel_tile_tickets(engines.engines(), "main", half);
    int cancelled = 0;
    for (int i = 0; i < kTiles; ++i) {
      SCOPED_TRACE(i);
      const SchemeAnswer answer = answers[i].get();
      // Odd tiles weren't cancelled and must all be drawn: a cancel may not touch its neighbours
      // in the batch.
      if (i % 2 == 1) {
        EXPECT_EQ(answer.status, 200) << answer.body;
      } else if (answer.status != 200) {
        EXPECT_EQ(answer.status, 409);
        EXPECT_EQ(answer.body, R"({"kind":"cancelled","message":"cancelled"})");
        ++cancelled;
      }
    }
    EXPECT_EQ(tickets.size(), 0u);
    return cancelled;
  };
  int cancelled = 0;
  // Each batch starts 24 tickets further on, at 100, 124, 148 and so on, so no ticket is used
  // twice. The loop ends with the first batch in which a cancel arrived in time, or at a failure.
  for (int batch = 0; batch < 5 && cancelled == 0 && !HasFailure(); ++batch) cancelled = cancelled_of_a_batch(100 + batch * kTiles);
  EXPECT_GT(cancelled, 0);
}

}  // namespace
}  // namespace osmirapdf::desktop
