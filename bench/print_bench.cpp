// Printing 50 pages of a corpus manual through the print operation (the engine's
// 300-dpi bands fetched on the band thread, drawn on the main thread), with GTK's
// export action to a PDF file, which draws as a print through the dialog does but
// shows no dialog, against `mutool draw -r 300 -o OUT%d.png FILE` in the same run.
// The goals: at most 1.0 of mutool's time, the main loop's longest gap meanwhile at
// most 50 ms. GTK needs a display: run it under xvfb-run.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bench_support.hpp"
#include "desktop_engines.hpp"

#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/open/document_opener.hpp"
#include "osmirapdf/desktop/print/print_commands.hpp"
#include "osmirapdf/desktop/print/printing.hpp"
#include "osmirapdf/os/print_operation.hpp"

namespace {

namespace desktop = osmirapdf::desktop;
namespace os = osmirapdf::os;
using Clock = std::chrono::steady_clock;

// Sets both the page range cut out by qpdf and the page count the benchmark insists on before it
// prints.
constexpr int kPages = 50;

// Everything the benchmark needs before timing starts. Members are initialised in the order
// declared, so folder has to stay ahead of file, which is built from it.
struct Manual {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "osmira-print-bench";
  std::filesystem::path file = folder / "manual-50.pdf";
  std::shared_ptr<desktop::EngineClient> engines = osmirapdf::bench::desktop_engines(OSMIRA_ENGINE_PROGRAM);
  std::optional<desktop::OpenedDocument> opened;
  std::vector<desktop::PageSize> pages;
  double mutool_seconds = 0;

  // A failed step returns early and leaves opened or pages empty; the benchmark tests both and
  // skips instead of printing.
  Manual() {
    std::filesystem::create_directories(folder);
    // Only the folder of the source document is used; the manual is looked up there under its
    // fixed name.
    const auto source = osmirapdf::bench::source_document("OSMIRA_PRINT_BENCH_PDF").parent_path() /
                        "live-manual.portrait.en.a4.pdf";
    if (osmirapdf::bench::run_quietly({"qpdf", "--empty", "--pages", source.string(), "1-" + std::to_string(kPages),
                                       "--", file.string()}) != 0) {
      return;
    }
    // The window name "main" has to be the same here, in the page info request and in the source
    // of the print pages.
    auto done = desktop::open_in_window_engine(*engines, "main", file);
    if (!done) return;
    opened = *done;
    auto info = desktop::request_page_info(*engines, "main", opened->doc);
    if (info) pages = *info;
    // Measured once per program run, as the median of three, on the same 50-page file the engine
    // prints. mutool replaces %d with the page number.
    mutool_seconds = osmirapdf::bench::median_seconds(
        {"mutool", "draw", "-q", "-r", "300", "-o", (folder / "mutool-%d.png").string(), file.string()}, 3);
  }
  // The engines are stopped before the folder that holds their open document is removed.
  ~Manual() {
    engines->stop_all();
    std::filesystem::remove_all(folder);
  }
};

// Built on the first call, which comes from a running benchmark and so after main has initialised
// GTK.
Manual& manual() {
  static Manual held;
  return held;
}

std::atomic<Clock::rep> longest_gap{0};

void BM_PrintFiftyPages(benchmark::State& state) {
  Manual& source = manual();
  if (!source.opened || source.pages.size() != kPages) {
    state.SkipWithError("the manual could not be opened");
    return;
  }
  double seconds = 0;
  Clock::duration gap{};
  for (auto _ : state) {
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    // Points at locals of this iteration, so the timer must be removed before the iteration ends.
    struct Ticks {
      Clock::time_point* last;
      Clock::duration* longest;
    } ticks{&last, &longest};
    // The timer fires on the main loop, so the time between two ticks shows how long the loop was
    // held up. An idle loop gives about 10 ms; a callback that blocks for 80 ms gives a gap of at
    // least 80.
    const guint timer = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
          auto* ticks = static_cast<Ticks*>(data);
          const auto now = Clock::now();
          if (now - *ticks->last > *ticks->longest) *ticks->longest = now - *ticks->last;
          *ticks->last = now;
          return G_SOURCE_CONTINUE;
        },
        &ticks);
    auto cancel = std::make_shared<desktop::PrintCancel>();
    auto pages = std::make_unique<desktop::EnginePrintPages>(
        desktop::EnginePrintPages::Source{.doc = source.opened->doc, .window = "main", .engines = source.engines,
                                          .cancel = cancel},
        desktop::print_sheets(source.pages));
    // Empty while the print runs; the callback fills it with an outcome or an error, and either
    // one ends the wait below.
    std::optional<std::expected<os::PrintOutcome, os::PrintError>> ended;
    const auto started = Clock::now();
    os::run_print_operation(nullptr, os::PrintJob{.job_name = "bench", .export_file = (source.folder / "out.pdf").string()},
                            std::move(pages), [&](auto outcome) { ended = std::move(outcome); });
    while (!ended) g_main_context_iteration(nullptr, TRUE);
    seconds += std::chrono::duration<double>(Clock::now() - started).count();
    // Removed before the result is examined, so the early return on failure leaves no timer
    // pointing at dead locals.
    g_source_remove(timer);
    // Keeps the worst gap of all iterations, not an average.
    gap = std::max(gap, longest);
    // The first test catches a print that ended in an error, the second an outcome other than
    // Printed.
    if (!*ended || !std::holds_alternative<os::print_outcome::Printed>(**ended)) {
      state.SkipWithError("the print failed");
      return;
    }
  }
  const double per_print = seconds / static_cast<double>(state.iterations());
  state.counters["print_ms"] = per_print * 1e3;
  state.counters["mutool_ms"] = source.mutool_seconds * 1e3;
  state.counters["ratio_to_mutool"] = source.mutool_seconds > 0 ? per_print / source.mutool_seconds : 0;
  state.counters["longest_gap_ms"] = std::chrono::duration<double, std::milli>(gap).count();
}
// A fixed count, since the library would otherwise choose the number of prints itself.
BENCHMARK(BM_PrintFiftyPages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Fails when there is no display. GTK takes its own options out of argv first, so the benchmark
  // library sees only the rest.
  if (!gtk_init_check(&argc, &argv)) return 1;
  // Makes this thread the owner of the default main context for the whole run, so no other thread
  // can dispatch its callbacks.
  g_main_context_acquire(nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
