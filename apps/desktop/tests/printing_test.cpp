// Printing from a window: the one-print-per-window registry, the hand-over of a print
// job to a running main loop, the checks of a print band, bands fetched from the real
// engine against the tools, and cancelling a print.

#include "osmirapdf/desktop/print/printing.hpp"

#include <glib.h>
#include <signal.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine_harness.hpp"
#include "log_capture.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/print/print_bands.hpp"
#include "osmirapdf/desktop/print/print_commands.hpp"
#include "recording_sink.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/grey_image.hpp"

namespace osmirapdf::desktop {
namespace {

using namespace std::chrono_literals;
using engine_test::TestEngines;
using Clock = std::chrono::steady_clock;

bool wait_for_print(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::string answer_code(const DesktopError& error) { return std::string(command_error_kind(error)); }

template <class T>
std::string answer_code(const std::expected<T, DesktopError>& result) {
  return result ? std::string("ok") : answer_code(result.error());
}

// --- the registry -------------------------------------------------------------------

TEST(PrintingTest, OneWindowPrintsOnceAtATimeAndWindowsPrintSideBySide) {
  Printing printing;
  auto first = begin_print(printing, "main");
  ASSERT_TRUE(first);
  EXPECT_EQ(printing.find("main"), first->cancel());

  const auto again = begin_print(printing, "main");
  ASSERT_FALSE(again);
  EXPECT_EQ(answer_code(again.error()), "already-printing");
  EXPECT_EQ(app_error_text(again.error()), "this window is printing already");

  auto other = begin_print(printing, "w2");
  ASSERT_TRUE(other);
  EXPECT_NE(other->cancel(), first->cancel());

  // A moved ticket releases once, from where it went.
  PrintTicket moved = std::move(*first);
  first->release();
  EXPECT_NE(printing.find("main"), nullptr);
  moved.release();
  EXPECT_EQ(printing.find("main"), nullptr);
  EXPECT_NE(printing.find("w2"), nullptr);

  const auto next = begin_print(printing, "main");
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->cancel()->cancelled());
}

TEST(PrintingTest, TheInFlightRequestIsClearedOnlyByItsOwnRequest) {
  PrintCancel cancel;
  EXPECT_EQ(cancel.in_flight(), std::nullopt);
  cancel.set_in_flight(7);
  cancel.clear_in_flight(6);  // a late clear of an older request
  EXPECT_EQ(cancel.in_flight(), 7u);
  cancel.clear_in_flight(7);
  EXPECT_EQ(cancel.in_flight(), std::nullopt);
}

// --- the hand-over to a running main loop ---------------------------------------------

// The default main context owned and run by a thread of its own, as GTK's main thread
// runs it, with a 10 ms timer recording the longest gap between its ticks.
class MainLoop {
 public:
  MainLoop() {
    thread_ = std::thread([this] {
      GMainContext* context = g_main_context_default();
      g_main_context_acquire(context);
      loop_ = g_main_loop_new(context, FALSE);
      const guint ticking = g_timeout_add(10, &MainLoop::tick, this);
      g_idle_add(
          [](gpointer self) {
            static_cast<MainLoop*>(self)->started_.set_value();
            return G_SOURCE_REMOVE;
          },
          this);
      g_main_loop_run(loop_);
      // The tick names this loop: a later loop on the same context must not run it.
      g_source_remove(ticking);
      g_main_loop_unref(loop_);
      g_main_context_release(context);
    });
    started_.get_future().wait();
  }
  ~MainLoop() {
    g_main_context_invoke(
        nullptr,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }

  MainThreadPost poster() {
    return [](std::function<void()> task) -> std::expected<void, ShellError> {
      g_main_context_invoke_full(
          nullptr, G_PRIORITY_DEFAULT,
          [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
          },
          new std::function<void()>(std::move(task)),
          [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
      return {};
    };
  }
  Clock::duration longest_gap() const { return Clock::duration(longest_.load()); }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<MainLoop*>(data);
    const auto now = Clock::now();
    if (self->last_ != Clock::time_point{}) {
      const auto gap = (now - self->last_).count();
      if (gap > self->longest_.load()) self->longest_.store(gap);
    }
    self->last_ = now;
    return G_SOURCE_CONTINUE;
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::promise<void> started_;
  Clock::time_point last_;
  std::atomic<Clock::rep> longest_{0};
};

// Completes the sender from a main-loop timer 40 ms later, as a print operation's
// "done" signal does, so the job itself returns at once.
void complete_later(PrintSender sender, PrintResult outcome) {
  struct Later {
    PrintSender sender;
    PrintResult outcome;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 40,
      [](gpointer data) {
        auto* later = static_cast<Later*>(data);
        later->sender.send(std::move(later->outcome));
        return G_SOURCE_REMOVE;
      },
      new Later{std::move(sender), std::move(outcome)}, [](gpointer data) { delete static_cast<Later*>(data); });
}

TEST(PrintHandOverTest, EachOutcomeGivesItsAnswerAndTheMainLoopKeepsTicking) {
  struct Case {
    std::string name;
    std::function<PrintResult()> outcome;  // none: the job drops its sender
    std::string code;
    std::string message;  // or the answer's JSON
  };
  const std::vector<Case> cases{
      {"finished", [] { return print_result::Finished{}; }, "ok", R"("printed")"},
      {"cancelled", [] { return print_result::Cancelled{}; }, "ok", R"("cancelled")"},
      {"band",
       [] { return print_result::BandFailed{desktop_error::Engine{"engine-timeout", "x"}}; },
       "engine-timeout", "a page couldn't be drawn for printing"},
      {"failed", [] { return print_result::Failed{"the printer went away"}; }, "print-refused",
       "the printer went away"},
      {"dropped", nullptr, "internal", "the main thread dropped the print"},
  };
  MainLoop loop;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> ran_on_main{false};
    const auto answer = print_on_main_thread(loop.poster(), [&](PrintSender sender) {
      ran_on_main = on_main_thread();
      if (c.outcome) complete_later(std::move(sender), c.outcome());
    });
    EXPECT_TRUE(ran_on_main);
    ASSERT_EQ(answer_code(answer), c.code);
    if (answer) {
      EXPECT_EQ(print_outcome_name(*answer), c.message);
    } else {
      EXPECT_EQ(app_error_text(answer.error()), c.message);
    }
  }
  EXPECT_LE(loop.longest_gap(), 50ms);
}

TEST(PrintHandOverTest, ARefusedPostOrAWaitOnTheMainThreadAnswersAtOnce) {
  const auto refused = print_on_main_thread(
      [](std::function<void()>) -> std::expected<void, ShellError> {
        return std::unexpected(ShellError{"the event loop has ended"});
      },
      [](PrintSender) { ADD_FAILURE() << "a refused job ran"; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(answer_code(refused.error()), kShellErrorCode);

  // A job the loop drops unrun closes its channel too.
  const auto unrun = print_on_main_thread([](std::function<void()>) -> std::expected<void, ShellError> { return {}; },
                                          [](PrintSender) {});
  EXPECT_EQ(answer_code(unrun), "internal");

  GMainContext* context = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(context));
  const auto on_main = print_on_main_thread([](std::function<void()>) -> std::expected<void, ShellError> { return {}; },
                                            [](PrintSender) {});
  g_main_context_release(context);
  EXPECT_EQ(answer_code(on_main), "internal");
}

// --- the checks of a band -----------------------------------------------------------

TEST(PrintBandTest, ABandFitsItsRequestOnlyWithinEveryLimit) {
  using protocol::PixelFormat;
  const PrintBandRequest request{.doc = 1, .page = 0, .dpi = 300, .band = 1, .format = PixelFormat::Rgba8};
  const protocol::event::PrintBand good{.req = 1, .dpi = 300, .width = 2480, .height = 3508, .y = 1000,
                                        .rows = 1000, .bands = 4, .format = PixelFormat::Rgba8};
  const auto body = [](const protocol::event::PrintBand& band) { return std::uint64_t{band.width} * band.rows * 4; };
  struct Case {
    std::string name;
    std::function<void(protocol::event::PrintBand&)> change;
    bool fits;
    std::int64_t body_change = 0;
  };
  const std::vector<Case> cases{
      {"as asked", [](auto&) {}, true},
      {"a lower resolution", [](auto& b) { b.dpi = 150; }, true},
      {"resolution 0", [](auto& b) { b.dpi = 0; }, false},
      {"above the request", [](auto& b) { b.dpi = 301; }, false},
      {"the other format", [](auto& b) { b.format = PixelFormat::Bgra8; }, false},
      {"16,384 × 1,024", [](auto& b) { b.width = 16'384, b.rows = 1'024, b.y = 0; }, true},
      {"16,384 × 1,025", [](auto& b) { b.width = 16'384, b.rows = 1'025, b.y = 0; }, false},
      {"16,385 wide", [](auto& b) { b.width = 16'385, b.rows = 1; }, false},
      {"height 120,000", [](auto& b) { b.height = 120'000; }, true},
      {"height 120,001", [](auto& b) { b.height = 120'001; }, false},
      {"no rows", [](auto& b) { b.rows = 0; }, false},
      {"past the page", [](auto& b) { b.y = 2509; }, false},
      {"to the page's end", [](auto& b) { b.y = 2508; }, true},
      {"index not below bands", [](auto& b) { b.bands = 1; }, false},
      {"more bands than rows", [](auto& b) { b.bands = 3509; }, false},
      {"a byte short", [](auto&) {}, false, -1},
      {"a byte over", [](auto&) {}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    protocol::event::PrintBand band = good;
    c.change(band);
    EXPECT_EQ(band_fits(request, band, body(band) + c.body_change), c.fits);
  }
  // Bgra8 asked, Bgra8 sent.
  PrintBandRequest bgra = request;
  bgra.format = PixelFormat::Bgra8;
  protocol::event::PrintBand band = good;
  band.format = PixelFormat::Bgra8;
  EXPECT_TRUE(band_fits(bgra, band, body(band)));
  EXPECT_FALSE(band_fits(bgra, good, body(good)));
}

struct StandInPrint {
  testing::TempDir dir;
  TestEngines engines{OSMIRA_STAND_IN_ENGINE, engine_test::stand_in_config(), {"tiles"}};
  protocol::DocId doc = 0;
  StandInPrint() {
    testing::write_file(dir.path() / "a.pdf", "%PDF-1.7\n");
    doc = engines.opened().register_file(dir.path() / "a.pdf", "main").value().doc;
  }
};

TEST(PrintBandTest, AMisfitBandIsLoggedAndAnsweredAsMisbehaviour) {
  StandInPrint stand_in;
  const LogCapture log(kPrintLogTarget);
  auto band = request_print_band(stand_in.engines.engines(), "main", {.doc = stand_in.doc, .page = 0, .band = 2});
  ASSERT_TRUE(band) << app_error_text(band.error());
  EXPECT_EQ(band->band.y, 20u);
  EXPECT_EQ(band->pixels.size(), 100u * 10 * 4);
  EXPECT_TRUE(log.lines().empty());

  const auto short_body = request_print_band(stand_in.engines.engines(), "main", {.doc = stand_in.doc, .page = 1});
  ASSERT_FALSE(short_body);
  EXPECT_EQ(answer_code(short_body.error()), "protocol");
  EXPECT_EQ(app_error_text(short_body.error()), "the document process misbehaved");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"warning " + std::string(kMisfitBandWarning)});

  // Not the window's document.
  EXPECT_EQ(answer_code(request_print_band(stand_in.engines.engines(), "w2", {.doc = stand_in.doc})),
            "unknown-document");
}

TEST(PrintBandTest, TheMainThreadNeverWaitsForABand) {
  StandInPrint stand_in;
  const auto on_main = [&] {
    GMainContext* context = g_main_context_default();
    g_main_context_acquire(context);
    auto band = request_print_band(stand_in.engines.engines(), "main", {.doc = stand_in.doc});
    g_main_context_release(context);
    return band;
  };
#ifdef NDEBUG
  EXPECT_EQ(answer_code(on_main()), "internal");
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)on_main(), "fetched on a worker");
#endif
}

// Runs each spawned task on a thread of its own, joined when dropped.
class Spawned {
 public:
  ~Spawned() {
    for (auto& thread : threads_) thread.join();
  }
  SpawnFn spawn() {
    return [this](std::function<void()> task) { threads_.emplace_back(std::move(task)); };
  }

 private:
  std::vector<std::thread> threads_;
};

TEST(PrintCancelTest, ACancelEndsTheBandInFlightAndStopsTheNext) {
  StandInPrint stand_in;
  EngineClient& engines = stand_in.engines.engines();
  Printing printing;
  Spawned spawned;
  cancel_print(printing, engines, "main", spawned.spawn());  // no print: nothing happens

  auto ticket = begin_print(printing, "main");
  ASSERT_TRUE(ticket);
  PrintCancel& cancel = *ticket->cancel();
  auto pending = std::async(std::launch::async, [&] {
    return request_job_band(engines, "main", cancel, {.doc = stand_in.doc, .page = 9});  // never answered
  });
  ASSERT_TRUE(wait_for_print([&] { return cancel.in_flight().has_value(); }));
  const protocol::ReqId req = *cancel.in_flight();
  cancel_print(printing, engines, "main", spawned.spawn());
  const auto band = pending.get();
  EXPECT_EQ(answer_code(band), "cancelled");
  EXPECT_EQ(cancel.in_flight(), std::nullopt);
  EXPECT_TRUE(cancel.cancelled());

  // The flag stops the next band before it is asked for.
  EXPECT_EQ(answer_code(request_job_band(engines, "main", cancel, {.doc = stand_in.doc})), "cancelled");

  // A late cancel names a finished request: the next print's band is untouched.
  ticket->release();
  auto second = begin_print(printing, "main");
  ASSERT_TRUE(second);
  cancel_engine_request(engines, "main", req);
  const auto next = request_job_band(engines, "main", *second->cancel(), {.doc = stand_in.doc});
  EXPECT_EQ(answer_code(next), "ok");
}

// The window's engine stopped while a blob far larger than the pipe holds is written
// to it: the engine's writer stays in that write, and every later frame waits behind
// it, until `resume`.
struct HeldWriter {
  pid_t pid = 0;
  std::future<std::expected<std::string, DesktopError>> writing;

  void resume() {
    if (!writing.valid()) return;
    (void)::kill(pid, SIGCONT);
    (void)writing.get();
  }
  ~HeldWriter() { resume(); }
};

// A write that ended early (the engine lost meanwhile) is tried again with the next
// engine.
void hold_writer(EngineClient& engines, protocol::DocId doc, HeldWriter& held) {
  for (int attempt = 0; attempt < 3 && !held.writing.valid(); ++attempt) {
    std::optional<std::uint32_t> pid;
    ASSERT_TRUE(wait_for_print([&] {
      auto engine = engines.engine_for("main");
      pid = engine ? (*engine)->running_pid() : std::nullopt;
      return pid.has_value();
    }));
    held.pid = static_cast<pid_t>(*pid);
    ASSERT_EQ(::kill(held.pid, SIGSTOP), 0);
    held.writing = std::async(std::launch::async,
                              [&engines, doc] { return request_add_blob(engines, "main", doc, std::string(32u << 20, 'b')); });
    std::this_thread::sleep_for(200ms);
    if (held.writing.wait_for(0s) == std::future_status::timeout) return;
    std::cerr << "the write ended early: " << answer_code(held.writing.get()) << "\n";
    (void)::kill(held.pid, SIGCONT);
  }
  ASSERT_TRUE(held.writing.valid());
}

TEST(PrintCancelTest, CancellingNeverWaitsForAnEngineThatStoppedReading) {
  StandInPrint stand_in;
  EngineClient& engines = stand_in.engines.engines();
  HeldWriter held;
  ASSERT_NO_FATAL_FAILURE(hold_writer(engines, stand_in.doc, held));

  Printing printing;
  auto ticket = begin_print(printing, "main");
  ASSERT_TRUE(ticket);
  ticket->cancel()->set_in_flight(999);
  Spawned spawned;
  GMainContext* context = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(context));  // the caller is the main thread
  const auto started = Clock::now();
  cancel_print(printing, engines, "main", spawned.spawn());
  const auto took = Clock::now() - started;
  g_main_context_release(context);
  EXPECT_LT(took, 10ms);
  EXPECT_TRUE(ticket->cancel()->cancelled());
  held.resume();
}

TEST(PrintCancelTest, ACancelWhileTheBandWaitsForTheWriterKeepsItFromTheEngine) {
  StandInPrint stand_in;
  EngineClient& engines = stand_in.engines.engines();
  HeldWriter held;
  ASSERT_NO_FATAL_FAILURE(hold_writer(engines, stand_in.doc, held));

  Printing printing;
  auto ticket = begin_print(printing, "main");
  ASSERT_TRUE(ticket);
  PrintCancel& cancel = *ticket->cancel();
  // Past the flag's check, the band's request waits behind the blob, its number not
  // yet stored: the cancel finds nothing in flight.
  auto pending = std::async(std::launch::async, [&] {
    return request_job_band(engines, "main", cancel, {.doc = stand_in.doc, .page = 9});  // never answered
  });
  std::this_thread::sleep_for(200ms);
  Spawned spawned;
  cancel_print(printing, engines, "main", spawned.spawn());
  EXPECT_EQ(cancel.in_flight(), std::nullopt);
  held.resume();
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready) << "the band was asked for after the cancel";
  EXPECT_EQ(answer_code(pending.get()), "cancelled");
  EXPECT_EQ(cancel.in_flight(), std::nullopt);
}

// --- bands from the real engine -------------------------------------------------------

// The width and height of page 1 in points, as pdfinfo gives them.
std::optional<std::pair<double, double>> pdfinfo_size(const std::filesystem::path& file) {
  const auto info = testing::run_command({"pdfinfo", "-f", "1", "-l", "1", file.string()});
  std::smatch match;
  static const std::regex size(R"(Page +1 size: +([0-9.]+) x ([0-9.]+) pts)");
  if (info.exit_code != 0 || !std::regex_search(info.output, match, size)) return std::nullopt;
  static const std::regex turned(R"(Page +1 rot: +[1-9])");
  if (std::regex_search(info.output, turned)) return std::nullopt;
  return std::pair{std::stod(match[1]), std::stod(match[2])};
}

bool a4_or_letter(const std::pair<double, double>& size) {
  const auto near = [](double a, double b) { return std::abs(a - b) < 1; };
  return (near(size.first, 595) && near(size.second, 842)) || (near(size.first, 612) && near(size.second, 792));
}

struct Stacked {
  protocol::event::PrintBand first;
  std::string pixels;  // the whole page
};

// Every band of page 1, stacked; checks that the rows meet without gap or overlap.
std::optional<Stacked> print_page(EngineClient& engines, protocol::DocId doc, protocol::PixelFormat format) {
  Stacked page;
  std::uint32_t next_row = 0;
  for (std::uint32_t index = 0;; ++index) {
    auto band = request_print_band(engines, "main", {.doc = doc, .page = 0, .band = index, .format = format});
    if (!band) {
      ADD_FAILURE() << "band " << index << ": " << app_error_text(band.error());
      return std::nullopt;
    }
    if (index == 0) page.first = band->band;
    EXPECT_EQ(band->band.y, next_row);
    EXPECT_EQ(band->band.bands, page.first.bands);
    next_row = band->band.y + band->band.rows;
    page.pixels += band->pixels;
    if (index + 1 == band->band.bands) break;
  }
  EXPECT_EQ(next_row, page.first.height);
  return page;
}

TEST(PrintCorpusTest, BandsOfAPageAddUpToThePageAndMatchTheTools) {
  ::setenv("OSMIRA_PDF_PDFIUM_DIR", OSMIRA_PDFIUM_DIR, 1);
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  int checked = 0;
  for (const auto& file : engine_test::small_pdfs()) {
    if (checked == 3) break;
    const auto size = pdfinfo_size(file);
    if (!size || !a4_or_letter(*size)) continue;
    SCOPED_TRACE(file.filename().string());
    auto registered = engines.opened().register_file(file, "main");
    ASSERT_TRUE(registered);
    auto opened = request_open(engines.engines(), "main", registered->doc, registered->len);
    if (!opened || opened->pages.empty()) continue;  // a password, or no pages
    ++checked;

    const auto rgba = print_page(engines.engines(), registered->doc, protocol::PixelFormat::Rgba8);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->first.dpi, kPrintDpi);
    EXPECT_NEAR(rgba->first.width, size->first * kPrintDpi / 72, 1.0);
    EXPECT_NEAR(rgba->first.height, size->second * kPrintDpi / 72, 1.0);
    ASSERT_EQ(rgba->pixels.size(), std::size_t{rgba->first.width} * rgba->first.height * 4);

    testing::TempDir dir;
    ASSERT_EQ(testing::run_command({"pdftoppm", "-r", "300", "-f", "1", "-l", "1", "-singlefile", file.string(),
                                    (dir.path() / "ref").string()})
                  .exit_code,
              0);
    const auto ours = testing::grey_of_rgba(rgba->pixels, rgba->first.width, rgba->first.height);
    const auto theirs = testing::read_ppm(dir.path() / "ref.ppm");
    EXPECT_LE(testing::best_agreement(ours, theirs).rmse, 12.0);

    // Bgra8 is the same band with red and blue swapped.
    const auto bgra =
        request_print_band(engines.engines(), "main", {.doc = registered->doc, .format = protocol::PixelFormat::Bgra8});
    ASSERT_TRUE(bgra);
    std::string swapped = rgba->pixels.substr(0, bgra->pixels.size());
    for (std::size_t at = 0; at + 3 < swapped.size(); at += 4) std::swap(swapped[at], swapped[at + 2]);
    EXPECT_TRUE(swapped == bgra->pixels);
    request_close(engines.engines(), "main", registered->doc);
  }
  EXPECT_EQ(checked, 3);
}

// A page of 2,000 × 2,000 points crossed by many curves: seconds to draw at 300 dpi.
std::string heavy_page_pdf() {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> at(0, 2000);
  std::string content = "0.2 w\n";
  for (int path = 0; path < 40'000; ++path) {
    content += fmt::format("{:.1f} {:.1f} m {:.1f} {:.1f} {:.1f} {:.1f} {:.1f} {:.1f} c S\n", at(random), at(random),
                           at(random), at(random), at(random), at(random), at(random), at(random));
  }
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 2000 2000] /Contents 4 0 R >>",
      fmt::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content)};
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = pdf.size();
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (const auto offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return pdf;
}

TEST(PrintCorpusTest, ACancelledPrintEndsItsBandAndTheWindowPrintsAgain) {
  ::setenv("OSMIRA_PDF_PDFIUM_DIR", OSMIRA_PDFIUM_DIR, 1);
  // The band after the cancel waits for the engine to finish drawing the cancelled one,
  // which a loaded machine can stretch well past the usual wait.
  EngineConfig config = engine_test::test_config();
  config.request_timeout = 100s;
  TestEngines engines(OSMIRA_ENGINE_PROGRAM, config);
  testing::TempDir dir;
  testing::write_file(dir.path() / "heavy.pdf", heavy_page_pdf());
  auto opened = engine_test::open_in(engines, dir.path() / "heavy.pdf");
  ASSERT_TRUE(opened) << app_error_text(opened.error());
  const protocol::DocId doc = opened->doc;

  Printing printing;
  Spawned spawned;
  auto ticket = begin_print(printing, "main");
  ASSERT_TRUE(ticket);
  PrintCancel& cancel = *ticket->cancel();
  auto pending = std::async(std::launch::async, [&] { return request_job_band(engines.engines(), "main", cancel, {.doc = doc}); });
  ASSERT_TRUE(wait_for_print([&] { return cancel.in_flight().has_value(); }));
  std::this_thread::sleep_for(50ms);  // the engine is drawing by now
  cancel_print(printing, engines.engines(), "main", spawned.spawn());
  EXPECT_EQ(answer_code(pending.get()), "cancelled");
  EXPECT_EQ(answer_code(request_job_band(engines.engines(), "main", cancel, {.doc = doc, .band = 1})), "cancelled");

  ticket->release();
  auto second = begin_print(printing, "main");
  ASSERT_TRUE(second);
  const auto small = request_job_band(engines.engines(), "main", *second->cancel(), {.doc = doc, .dpi = 9});
  ASSERT_TRUE(small) << app_error_text(small.error());
  EXPECT_EQ(small->band.width, 250u);
}


// --- pages from the engine ----------------------------------------------------------------

struct SinkCalls {
  std::vector<os::BandImage> bands;  // without their pixels
  std::vector<std::size_t> sizes;
};

os::BandSink recording_sink(SinkCalls& calls) {
  return [&calls](const os::BandImage& band) -> std::expected<void, os::PrintError> {
    calls.sizes.push_back(band.pixels.size());
    calls.bands.push_back(band);
    calls.bands.back().pixels = {};
    return {};
  };
}

TEST(EnginePrintPagesTest, APageIsItsBandsInTurnAndEachEndCountsInTheProgress) {
  StandInPrint stand_in;
  RecordingSink events;
  auto cancel = std::make_shared<PrintCancel>();
  auto failure = std::make_shared<PageFailure>();
  EnginePrintPages pages({.doc = stand_in.doc,
                          .window = "main",
                          .engines = stand_in.engines.engines().shared_from_this(),
                          .cancel = cancel,
                          .events = &events,
                          .failure = failure},
                         {{612, 792}});
  EXPECT_EQ(pages.page_sizes(), (std::vector<os::PageExtent>{{612, 792}}));
  pages.begin(2);
  // The band thread's work: never the main thread's.
  const auto draw = [&](std::uint64_t page, SinkCalls& calls) {
    return std::async(std::launch::async, [&, page] { return pages.draw_page(page, os::kBgra8Format, recording_sink(calls)); })
        .get();
  };
  SinkCalls first;
  ASSERT_TRUE(draw(0, first));
  ASSERT_EQ(first.bands.size(), 3u);
  for (std::uint32_t band = 0; band < 3; ++band) {
    EXPECT_EQ(first.bands[band].y, band * 10);
    EXPECT_EQ(first.bands[band].rows, 10u);
    EXPECT_EQ(first.bands[band].width, 100u);
    EXPECT_EQ(first.bands[band].height, 30u);
    EXPECT_EQ(first.sizes[band], 100u * 10 * 4);
  }
  EXPECT_EQ(events.sent, (std::vector<RecordingSink::Sent>{{"main", "print://progress", R"({"done":0,"total":2})"},
                                                           {"main", "print://progress", R"({"done":1,"total":2})"}}));

  // The engine's failure is the page's, its error kept for the answer.
  SinkCalls second;
  const auto misfit = draw(1, second);
  ASSERT_FALSE(misfit);
  EXPECT_EQ(misfit.error(), os::PrintError::page("protocol"));
  const auto kept = failure->take();
  ASSERT_TRUE(kept);
  EXPECT_EQ(app_error_text(*kept), "the document process misbehaved");
  EXPECT_EQ(draw(std::uint64_t{1} << 32, second).error(), os::PrintError::page("page-out-of-range"));

  // A cancelled print asks for no band.
  cancel->cancel();
  SinkCalls third;
  EXPECT_EQ(draw(0, third).error(), os::PrintError::cancelled());
  EXPECT_TRUE(third.bands.empty());
  EXPECT_EQ(events.sent.size(), 2u);
}

TEST(EnginePrintPagesTest, ASheetIsThePageAsTheEngineGivesIt) {
  // The engine's sizes have the rotation applied already.
  const std::vector<PageSize> pages{{"a", 612, 792, 0}, {"b", 792, 612, 90}, {"c", 595.5f, 841.89f, 180}};
  EXPECT_EQ(print_sheets(pages), (std::vector<os::PageExtent>{{612, 792}, {792, 612}, {595.5, 841.8900146484375}}));
}

// The command over a stand-in print dialog, which draws the first page from a thread
// of its own and ends as told.
TEST(PrintDocumentCorpusTest, ThePrintIsAnsweredFromItsEndAndAWindowPrintsOnceAtATime) {
  ::setenv("OSMIRA_PDF_PDFIUM_DIR", OSMIRA_PDFIUM_DIR, 1);
  TestEngines engines(OSMIRA_ENGINE_PROGRAM);
  const auto file = engine_test::small_pdf();
  auto opened = engine_test::open_in(engines, file);
  ASSERT_TRUE(opened) << app_error_text(opened.error());

  StateRegistry registry;
  registry.manage(engines.engines().shared_from_this());
  registry.manage(std::make_shared<Printing>());
  MainLoop loop;
  RecordingSink events;
  std::promise<void> entered;
  std::promise<void> let_go;
  std::shared_future<void> release = let_go.get_future().share();
  std::atomic<int> runs{0};
  std::optional<os::PrintJob> seen_job;
  std::function<std::expected<os::PrintOutcome, os::PrintError>(std::uint32_t drawn)> ending;
  CommandTable table;
  register_print_commands(
      table, registry,
      PrintServices{.post = loop.poster(),
                    .spawn = [](std::function<void()> task) { std::thread(std::move(task)).detach(); },
                    .run = [&](std::string_view window, os::PrintJob job, std::unique_ptr<os::PrintPages> pages,
                               os::PrintEnded ended) {
                      EXPECT_TRUE(on_main_thread());
                      EXPECT_EQ(window, "main");
                      seen_job = job;
                      ++runs;
                      pages->begin(1);
                      std::thread([&, pages = std::shared_ptr<os::PrintPages>(std::move(pages)),
                                   ended = std::move(ended)] {
                        SinkCalls calls;
                        const bool drawn = pages->draw_page(0, os::kBgra8Format, recording_sink(calls)).has_value();
                        entered.set_value();
                        release.wait();
                        ended(ending(drawn ? 1 : 0));
                      }).detach();
                    },
                    .events = &events});
  const auto call = [&](std::string_view name, std::string args) {
    const auto parsed = CommandArgs::parse(args);
    return table.entry(name)->handler(CommandCall{.window = "main", .name = name, .args = *parsed});
  };
  const std::string doc_args = fmt::format(R"({{"doc":{},"currentPage":0}})", opened->doc);

  ending = [](std::uint32_t drawn) { return os::print_outcome::Printed{drawn}; };
  auto printing = std::async(std::launch::async, [&] { return call("print_document", doc_args); });
  entered.get_future().wait();
  // While the first runs, the window prints nothing else; a document that is not the
  // window's is that first, and a page number that is not one never gets that far.
  const auto again = call("print_document", doc_args);
  ASSERT_FALSE(again);
  EXPECT_EQ(std::get<DesktopError>(again.error()), DesktopError(desktop_error::AlreadyPrinting{}));
  const auto unknown = call("print_document", fmt::format(R"({{"doc":{}}})", opened->doc + 100));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(std::get<DesktopError>(unknown.error()), DesktopError(desktop_error::UnknownDocument{}));
  for (const char* page : {"-1", "4294967296", "1.5", "\"1\""}) {
    const auto refused = call("print_document", fmt::format(R"({{"doc":{},"currentPage":{}}})", opened->doc, page));
    ASSERT_FALSE(refused) << page;
    EXPECT_TRUE(std::holds_alternative<ArgError>(refused.error())) << page;
  }
  let_go.set_value();
  const auto printed = printing.get();
  EXPECT_EQ(printed.value_or("failed"), R"("printed")");
  EXPECT_EQ(seen_job->job_name, file.filename().string());
  EXPECT_EQ(seen_job->current_page, 0u);
  ASSERT_EQ(events.sent.size(), 2u);
  EXPECT_EQ(events.sent[1].payload, R"({"done":1,"total":1})");

  // A page the engine could not give answers with the engine's code.
  const struct {
    std::expected<os::PrintOutcome, os::PrintError> end;
    std::string code;
    std::string message;
  } ends[]{
      {os::print_outcome::Cancelled{}, "", R"("cancelled")"},
      {std::unexpected(os::PrintError::page("bad-band")), "bad-band", "a page couldn't be drawn for printing"},
      {std::unexpected(os::PrintError::refused("printing with GTK")), "print-refused",
       "the OS refused to print: printing with GTK"},
  };
  for (const auto& end : ends) {
    SCOPED_TRACE(end.message);
    entered = {};
    std::promise<void> next;
    release = next.get_future().share();
    next.set_value();
    ending = [&](std::uint32_t) { return end.end; };
    const auto answer = call("print_document", doc_args);
    if (end.code.empty()) {
      ASSERT_TRUE(answer);
      EXPECT_EQ(*answer, end.message);
    } else {
      ASSERT_FALSE(answer);
      const auto& error = std::get<DesktopError>(answer.error());
      EXPECT_EQ(command_error_kind(error), end.code);
      EXPECT_EQ(app_error_text(error), end.message);
    }
  }
  EXPECT_EQ(runs, 4);
  // No print: cancelling does nothing.
  EXPECT_EQ(call("cancel_print", "{}").value_or("failed"), "null");
}

}  // namespace
}  // namespace osmirapdf::desktop
