// The engine's save jobs from the desktop side: the pull of an output in chunks, its
// refusals, answers of the wrong kind and drops, against the stand-in engine, which
// answers by document number; plans and attachments against the real engine.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_harness.hpp"
#include "log_capture.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/save_jobs.hpp"
#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/saved_file.hpp"

namespace osmirapdf::desktop {
namespace {

namespace fs = std::filesystem;
using engine_test::TestEngines;
using osmirapdf::testing::TempDir;

constexpr std::uint64_t kMiB = 1'048'576;

// Each byte is its absolute offset modulo 251, so a test can rebuild the expected output at any
// position. As 251 divides no power of two, a 1 MiB chunk repeated or put in the wrong place shows
// up: offset 1,048,576 holds 149, not the 0 that an output starts with.
std::string output_bytes(std::uint64_t offset, std::uint64_t count) {
  std::string bytes(count, '\0');
  for (std::uint64_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((offset + i) % 251);
  return bytes;
}

// The stand-in's documents 1 to 7, each registered over a small file.
struct StandInSaves : ::testing::Test {
  TempDir dir;
  TestEngines engines{OSMIRA_STAND_IN_ENGINE, engine_test::stand_in_config(), {"saves"}};

  void SetUp() override {
    osmirapdf::testing::write_file(dir.path() / "a.pdf", "%PDF-1.4\n");
    // The same file is registered seven times, and each registration must yield the next number.
    // The tests name documents by fixed numbers, and the number decides how the engine answers, so
    // a gap here would make every case below test something else.
    for (protocol::DocId doc = 1; doc <= 7; ++doc) {
      auto registered = engines.opened().register_file(dir.path() / "a.pdf", "main");
      ASSERT_TRUE(registered && registered->doc == doc);
    }
  }
  // Picks the fetch notes out of everything the recorder has heard. The prefix is 14 characters
  // long, so what remains is the offset and the length asked for, as in "0 16777216".
  std::vector<std::string> fetches() {
    std::vector<std::string> asked;
    for (const std::string& note : engines.recorder().notes()) {
      if (note.starts_with("engine: fetch ")) asked.push_back(note.substr(14));
    }
    return asked;
  }
  // The fetches told back so far, waited for: notes come on the reader's thread.
  std::vector<std::string> wait_for_fetches(std::size_t count) {
    // Polls until enough notes have come or ten seconds have passed. On a timeout it returns what
    // there is, so the caller's comparison fails with the short list rather than the test hanging.
    // The list holds every fetch since the fixture was made, not just the latest pull's.
    const auto until = engine_test::Clock::now() + std::chrono::seconds(10);
    while (fetches().size() < count && engine_test::Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fetches();
  }
  // Joins the chunks in the order the sink receives them, so the result also proves their order.
  // This sink accepts everything, so an error from here comes from the pull itself; the bytes
  // gathered before it are then dropped.
  std::expected<std::string, SystemError> pull(protocol::DocId doc, std::uint64_t len) {
    std::string got;
    auto pulled = pull_save_output(engines.engines(), "main", doc, len, [&](std::string_view bytes) {
      got += bytes;
      return std::expected<void, SystemError>{};
    });
    if (!pulled) return std::unexpected(pulled.error());
    return got;
  }
};

TEST_F(StandInSaves, AnOutputIsPulledInChunksOfAtMost16MiBAndShortOnesAreContinued) {
  const std::string m = std::to_string(16 * kMiB);
  // Answered with 1 MiB each time: the next read starts where the last ended and
  // asks for what remains, 16 MiB at most.
  std::vector<std::string> short_reads;
  // With 17 MiB to read and 1 MiB answered each time, the first two reads both ask for 16 MiB, at
  // offsets 0 and 1 MiB, since 17 and then 16 MiB remain. From the third on the request shrinks:
  // 15 MiB at offset 2 MiB, down to 1 MiB at offset 16 MiB.
  for (std::uint64_t i = 0; i < 17; ++i) {
    short_reads.push_back(std::to_string(i * kMiB) + " " + std::to_string(std::min<std::uint64_t>(17 - i, 16) * kMiB));
  }
  // An empty output must succeed without asking the engine anything. The 40 MiB one splits into
  // 16, 16 and 8 MiB.
  const struct {
    protocol::DocId doc;
    std::uint64_t len;
    std::vector<std::string> asked;
  } cases[] = {
      {1, 0, {}},
      {7, 40 * kMiB, {"0 " + m, m + " " + m, std::to_string(32 * kMiB) + " " + std::to_string(8 * kMiB)}},
      {2, 17 * kMiB, short_reads},
  };
  // Notes pile up across the cases, as they share one fixture. Each case therefore compares only
  // the fetches told after this count.
  std::size_t before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const auto got = pull(c.doc, c.len);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of up to 40 MiB.
    EXPECT_TRUE(*got == output_bytes(0, c.len));
    const auto asked = wait_for_fetches(before + c.asked.size());
    EXPECT_EQ(std::vector(asked.begin() + static_cast<std::ptrdiff_t>(before), asked.end()), c.asked);
    before = asked.size();
  }
}

TEST_F(StandInSaves, ChunksOutOfOrderAnswersOfAnotherKindAndSinkFailuresStopThePull) {
  LogCapture log(kEngineSaveLogTarget);
  const struct {
    protocol::DocId doc;
    std::string text;
  } cases[] = {
      {3, "the engine sent a save's bytes out of order"},
      {4, "the engine sent a save's bytes out of order"},
      {5, "the document process misbehaved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const auto got = pull(c.doc, 1000);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text(), c.text);
  }
  // The out-of-order answers of documents 3 and 4 log nothing under this target. The wrong kind of
  // answer from document 5 logs one line, which names the kind the returned error leaves out.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning unexpected answer to a save from the engine: Adopted"});
  // The sink's own failure comes back as it was, and nothing is asked after the
  // read that was in flight while the sink failed.
  const auto full = SystemError::with_kind(IoKind::storage_full, "no space");
  // Waits for the fetches of the three cases above first, so that a note of theirs arriving late
  // is not counted against the pull below.
  const auto before = wait_for_fetches(3).size();
  const SaveSink refusing = [&](std::string_view) { return std::expected<void, SystemError>(std::unexpected(full)); };
  const auto sunk = pull_save_output(engines.engines(), "main", 1, 3 * kMiB, refusing);
  ASSERT_FALSE(sunk.has_value());
  EXPECT_EQ(sunk.error(), full);
  // Two more fetches are expected: the one whose bytes the sink refused and the one already sent
  // ahead. A pull that kept going after the failure would ask for more.
  EXPECT_EQ(wait_for_fetches(before + 2).size(), before + 2);
}

TEST_F(StandInSaves, ProducingJobsTakeOnlyTheirAnswerAndFailedDropsAreOnlyLogged) {
  // Captures from debug level up, because a failed drop is logged at debug and the third line
  // below would otherwise be lost.
  LogCapture log(kEngineSaveLogTarget, spdlog::level::debug);
  const DesktopError protocol_error = desktop_error::Engine{"protocol", "the document process misbehaved"};
  // The answers here are valid save answers, but to another job: the plan gets Written and the
  // attachment gets Planned. Both must end as the same protocol error, with the kind received told
  // in the log alone.
  const auto plan = request_save_plan(engines.engines(), "main", 1, {});
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error(), protocol_error);
  const auto attachment = request_attachment_output(engines.engines(), "main", 1, "a1");
  ASSERT_FALSE(attachment.has_value());
  EXPECT_EQ(attachment.error(), protocol_error);
  // The drop hands no result back to its caller, so the log line is where its failure can be seen.
  drop_save_output(engines.engines(), "main", 2);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("warning unexpected answer to a save from the engine: Written")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("warning unexpected answer to a save from the engine: Planned")) << lines[1];
  EXPECT_EQ(lines[2], "debug the engine didn't drop a save's output: nothing to drop doc=2");
  // Documents of another window are refused before any engine is asked.
  const auto other = save_job_request(engines.engines(), "other", 1, protocol::save_job::Drop{});
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), DesktopError(desktop_error::UnknownDocument{}));
  // No engine exists for the other window afterwards, so the refusal did not start one just to ask
  // it.
  EXPECT_EQ(engines.engines().existing_engine("other"), nullptr);
}

TEST(SaveJobsEngineTest, AnAttachmentPulledIntoAFileEqualsTheToolsCopy) {
  TempDir dir;
  const fs::path attached = dir.path() / "attached.pdf";
  const fs::path data = dir.path() / "data.bin";
  osmirapdf::testing::write_file(data, output_bytes(7, 200'000));
  // The attachment is put in by qpdf and later taken out by pdfdetach, so neither side of the
  // comparison depends on the engine under test.
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(osmirapdf::testing::run_command(
      {"qpdf", engine_test::small_pdf().string(), "--add-attachment", data.string(), "--", attached.string()})));
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  auto opened = engine_test::open_in(engines, attached);
  ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
  // The engine names attachments by its own ids, so the id has to be read from the listing before
  // the output can be asked for. The list must have exactly one entry for the first to be the
  // right one.
  const auto listed = request_query(engines.engines(), "main", opened->doc, protocol::query::Attachments{});
  ASSERT_TRUE(listed.has_value()) << app_error_text(listed.error());
  const auto list = json::parse(*listed);
  ASSERT_TRUE(list && list->as_array() != nullptr && list->as_array()->size() == 1) << *listed;
  const json::Value* id = list->as_array()->front().find("id");
  ASSERT_TRUE(id != nullptr && id->as_text() != nullptr) << *listed;
  const auto written = request_attachment_output(engines.engines(), "main", opened->doc, id->as_text()->view());
  ASSERT_TRUE(written.has_value()) << app_error_text(written.error());
  const fs::path pulled = dir.path() / "pulled.bin";
  // The length from the job's answer tells the source how much to pull while the file is written.
  // The drop has to come after this write, since the bytes are fetched from the engine during it.
  const auto wrote = write_atomically(pulled, AtomicWrite{},
                                      save_output_source(engines.engines(), "main", opened->doc, written->len));
  ASSERT_TRUE(wrote.has_value()) << wrote.error().text();
  drop_save_output(engines.engines(), "main", opened->doc);
  const fs::path detached = dir.path() / "detached.bin";
  // Attachment 1 in pdfdetach's numbering is the one added above, the document's only one.
  ASSERT_EQ(osmirapdf::testing::run_command({"pdfdetach", "-save", "1", "-o", detached.string(), attached.string()})
                .exit_code,
            0);
  EXPECT_TRUE(osmirapdf::testing::read_file(pulled) == osmirapdf::testing::read_file(detached));
  // A plan of the unchanged document: nothing to save.
  const auto plan = request_save_plan(engines.engines(), "main", opened->doc, {});
  ASSERT_TRUE(plan.has_value()) << app_error_text(plan.error());
  EXPECT_TRUE(plan->unchanged);
}

TEST(SaveJobsEngineTest, ChosenPagesComeOutInTheirOrderRenderingAsTheSourcePages) {
  TempDir dir;
  // The smallest corpus file with three pages or more.
  fs::path source;
  for (const fs::path& file : engine_test::small_pdfs()) {
    if (osmirapdf::testing::qpdf_page_count(file) >= 3) {
      source = file;
      break;
    }
  }
  // An empty path means that no corpus file had three pages. The test fails here rather than
  // opening nothing.
  ASSERT_FALSE(source.empty());
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  auto opened = engine_test::open_in(engines, source);
  ASSERT_TRUE(opened.has_value()) << app_error_text(opened.error());
  // A pages job takes page ids, not page numbers, so the ids are asked of the engine first. The
  // exchange supplies the request number that the lambda puts into the request.
  const auto described = engines.engine()->exchange(
      [&](protocol::ReqId req) { return protocol::request::DescribePages{req, opened->doc}; });
  ASSERT_TRUE(described.has_value());
  const auto* info = std::get_if<protocol::event::PageInfo>(&described->event);
  ASSERT_TRUE(info != nullptr && info->ids.size() >= 3);
  // The third page followed by the first: this both skips a page and reverses the order, so an
  // engine that ignored the choice or sorted it would be caught.
  const std::vector<std::string> pages = {info->ids[2], info->ids[0]};
  const auto written = request_pages_output(engines.engines(), "main", opened->doc, pages);
  // Until the engine's pages job is built it refuses the job as a file it cannot read.
  if (!written && app_error_text(written.error()) == "this file isn't a PDF Osmira PDF can read") {
    GTEST_SKIP() << "the engine does not cut pages yet";
  }
  ASSERT_TRUE(written.has_value()) << app_error_text(written.error());
  const fs::path part = dir.path() / "part.pdf";
  const auto wrote =
      write_atomically(part, AtomicWrite{}, save_output_source(engines.engines(), "main", opened->doc, written->len));
  ASSERT_TRUE(wrote.has_value()) << wrote.error().text();
  drop_save_output(engines.engines(), "main", opened->doc);
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(osmirapdf::testing::run_command({"qpdf", "--check", part.string()})));
  ASSERT_EQ(osmirapdf::testing::qpdf_page_count(part), 2);
  using osmirapdf::testing::Renderer;
  // Page numbers count from 1 here while the ids above count from 0, so ids[2] on page 1 of the
  // part is page 3 of the source, and ids[0] on page 2 is page 1.
  for (const auto& [at, from] : {std::pair{1, 3}, std::pair{2, 1}}) {
    SCOPED_TRACE(at);
    const auto got = osmirapdf::testing::render_page(Renderer::Pdftoppm, part, at);
    const auto want = osmirapdf::testing::render_page(Renderer::Pdftoppm, source, from);
    ASSERT_TRUE(got && want);
    // The sizes must agree before the pixels are compared, and the limit below is worked out from
    // them.
    ASSERT_EQ(got->width, want->width);
    ASSERT_EQ(got->height, want->height);
    const auto pixels = static_cast<std::size_t>(want->width) * static_cast<std::size_t>(want->height);
    // Fewer than one pixel in a hundred may differ, rounded down: a page of 612 by 792 has 484,704
    // pixels and passes with at most 4,846 changed.
    EXPECT_LT(osmirapdf::testing::changed_pixels_outside(*want, *got, {}), pixels / 100);
  }
}

}  // namespace
}  // namespace osmirapdf::desktop
