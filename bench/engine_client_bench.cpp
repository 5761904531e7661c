// The desktop's engine client over the real engine program: opening a document of
// about 10,000 pages and taking its page list (against `mutool pages big.pdf` in
// the same run), and the round trip of a page-list request with eight threads
// asking at once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/desktop/engine_requests.hpp"
#include "osmirapdf/desktop/engines.hpp"
#include "osmirapdf/desktop/opened_files.hpp"

namespace {

namespace desktop = osmirapdf::desktop;

const std::filesystem::path& big_file() {
  return osmirapdf::bench::big_file(osmirapdf::bench::source_document("OSMIRA_READER_BENCH_PDF"), 10000,
                                    "osmira-reader-bench-big.pdf");
}

std::shared_ptr<desktop::Engines> engines() {
  desktop::EngineConfig config;
#if !defined(NDEBUG) && defined(OSMIRA_DESKTOP_TEST_SWITCHES)
  // A debug engine runs without its sandbox.
  ::setenv("OSMIRA_PDF_ENGINE_SANDBOX", "off", 1);
  config.accept_sandbox_off = true;
#endif
  return desktop::Engines::create(
      config, [] { return desktop::EngineLaunch(OSMIRA_ENGINE_PROGRAM, {}); },
      std::make_shared<desktop::OpenedFiles>());
}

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
