// The desktop's engine client over the real engine program: opening a document of
// about 10,000 pages and taking its page list (against `mutool pages big.pdf` in
// the same run); a fresh engine's whole open of three large manuals, every page's
// size included, against `qpdf --show-npages` and `pdfinfo -l N -box`, with the
// engine's peak resident size; and the round trip of a page-list request with eight
// threads asking at once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "desktop_engines.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/opened_files.hpp"

namespace {

namespace desktop = osmirapdf::desktop;

const std::filesystem::path& big_file() {
  return osmirapdf::bench::big_file(osmirapdf::bench::source_document("OSMIRA_READER_BENCH_PDF"), 10000,
                                    "osmira-reader-bench-big.pdf");
}

// OSMIRA_BENCH_ENGINE_PROGRAM names another engine program, so that an older build
// can be measured against this one in the same session.
std::string engine_program() {
  const char* other = std::getenv("OSMIRA_BENCH_ENGINE_PROGRAM");
  return other != nullptr ? other : OSMIRA_ENGINE_PROGRAM;
}

std::shared_ptr<desktop::EngineClient> engines() { return osmirapdf::bench::desktop_engines(engine_program()); }

void BM_ClientOpenWithPageList(benchmark::State& state) {
  const std::filesystem::path& file = big_file();
  const double mutool = osmirapdf::bench::median_seconds({"mutool", "pages", file.string()}, 5);
  auto client = engines();
  if (!client->engine_for("main")) return state.SkipWithError("the engine did not start");
  std::size_t pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto registered = client->opened().register_file(file, "main");
    if (!registered) return state.SkipWithError("the file could not be registered");
    auto opened = desktop::request_open(*client, "main", registered->doc, registered->len);
    if (!opened) return state.SkipWithError("the engine did not open the file");
    pages = opened->pages.size();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    desktop::request_close(*client, "main", registered->doc);
  }
  client->stop_all();
  const double per_open = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["mutool_pages_ms"] = mutool * 1e3;
  state.counters["ratio_to_mutool"] = mutool > 0 ? per_open / mutool : 0;
}
BENCHMARK(BM_ClientOpenWithPageList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The three large files: source2e.pdf twice over, the same with object streams, and
// asymptote.pdf 52 times over. Made in the temporary folder once per run.
const std::filesystem::path& large_file(int which) {
  namespace bench = osmirapdf::bench;
  static const std::filesystem::path source2e = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf";
  switch (which) {
    case 0:
      return bench::big_file(source2e, 2442, "osmira-open-source2e-twice.pdf");
    case 1: {
      static const std::filesystem::path packed = [] {
        const std::filesystem::path out = std::filesystem::temp_directory_path() / "osmira-open-source2e-packed.pdf";
        const int status = bench::run_quietly({"qpdf", "--object-streams=generate",
                                                large_file(0).string(), out.string()});
        if (status != 0 && status != 3) std::exit(1);
        return out;
      }();
      return packed;
    }
    default:
      return bench::big_file(bench::source_document("OSMIRA_READER_BENCH_PDF"), 10192,
                             "osmira-open-asymptote-52.pdf");
  }
}

// The peak resident size of a process in bytes, from its status file; 0 when gone.
double peak_resident_bytes(std::uint32_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
  }
  return 0;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// Five rounds, each a fresh engine started, the file opened and every page's size
// taken, then each peer once: the medians of the interleaved runs.
void BM_FreshEngineOpenToPageSizes(benchmark::State& state) {
  const std::filesystem::path& file = large_file(static_cast<int>(state.range(0)));
  const std::string pages = std::to_string(osmirapdf::bench::qpdf_page_count(file));
  std::vector<double> engine_times;
  std::vector<double> qpdf_times;
  std::vector<double> pdfinfo_times;
  double peak = 0;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      const auto start = std::chrono::steady_clock::now();
      auto client = engines();
      auto engine = client->engine_for("main");
      if (!engine) return state.SkipWithError("the engine did not start");
      auto registered = client->opened().register_file(file, "main");
      if (!registered) return state.SkipWithError("the file could not be registered");
      auto opened = desktop::request_open(*client, "main", registered->doc, registered->len);
      if (!opened) return state.SkipWithError("the engine did not open the file");
      engine_times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      if (const auto pid = (*engine)->running_pid()) peak = std::max(peak, peak_resident_bytes(*pid));
      client->stop_all();
      qpdf_times.push_back(osmirapdf::bench::median_seconds({"qpdf", "--show-npages", file.string()}, 1));
      pdfinfo_times.push_back(
          osmirapdf::bench::median_seconds({"pdfinfo", "-l", pages, "-box", file.string()}, 1));
    }
  }
  const double engine_s = median(engine_times);
  const double qpdf_s = median(qpdf_times);
  const double pdfinfo_s = median(pdfinfo_times);
  state.counters["engine_ms"] = engine_s * 1e3;
  state.counters["qpdf_npages_ms"] = qpdf_s * 1e3;
  state.counters["pdfinfo_box_ms"] = pdfinfo_s * 1e3;
  state.counters["ratio_to_qpdf"] = qpdf_s > 0 ? engine_s / qpdf_s : 0;
  state.counters["ratio_to_pdfinfo"] = pdfinfo_s > 0 ? engine_s / pdfinfo_s : 0;
  const double file_bytes = static_cast<double>(std::filesystem::file_size(file));
  state.counters["peak_rss_MiB"] = peak / (1024.0 * 1024.0);
  state.counters["peak_over_file_MiB"] = (peak - file_bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_FreshEngineOpenToPageSizes)
    ->ArgName("file")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Eight threads ask for the page list of a small document at once; the counter is
// the median of every round trip.
void BM_PageInfoRoundTripEightThreads(benchmark::State& state) {
  auto client = engines();
  auto registered = client->opened().register_file(osmirapdf::bench::source_document("OSMIRA_READER_BENCH_PDF"),
                                                   "main");
  if (!registered) return state.SkipWithError("the file could not be registered");
  if (!desktop::request_open(*client, "main", registered->doc, registered->len)) {
    return state.SkipWithError("the engine did not open the file");
  }
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::vector<double> trips;
  for (auto _ : state) {
    std::vector<std::vector<double>> each(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRounds; ++i) {
          const auto start = std::chrono::steady_clock::now();
          if (!desktop::request_page_info(*client, "main", registered->doc)) std::abort();
          each[t].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& times : each) trips.insert(trips.end(), times.begin(), times.end());
  }
  client->stop_all();
  std::ranges::sort(trips);
  state.counters["median_round_trip_ms"] = trips.empty() ? 0 : trips[trips.size() / 2] * 1e3;
}
BENCHMARK(BM_PageInfoRoundTripEightThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
