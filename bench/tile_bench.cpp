// One whole-page tile at 96 dpi of a corpus page, from the scheme's request to its
// answer (the address parsed, the tile drawn by the real engine program through the
// engine client, the answer built), raw and as lossless WebP, against
// `mutool draw -r 96 -F pam -o /dev/null FILE PAGE` in the same run. The goals: raw at
// most 0.7 of mutool's time, WebP at most 1.0. The encoding alone is measured too.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.hpp"

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/client/opened_files.hpp"
#include "osmirapdf/desktop/client/tile_requests.hpp"
#include "osmirapdf/desktop/tiles/tile_service.hpp"

namespace {

namespace desktop = osmirapdf::desktop;

constexpr std::uint32_t kPage = 0;

struct OpenPage {
  std::filesystem::path file = osmirapdf::bench::source_document("OSMIRA_TILE_BENCH_PDF");
  std::shared_ptr<desktop::EngineClient> engines;
  std::string address;  // the whole page's tile at 96 dpi, raw
  double mutool_seconds = 0;

  OpenPage() {
    ::setenv("OSMIRA_PDF_PDFIUM_DIR", OSMIRA_PDFIUM_DIR, 1);  // the engine draws through it
    desktop::EngineConfig config;
#if !defined(NDEBUG) && defined(OSMIRA_DESKTOP_TEST_SWITCHES)
    ::setenv("OSMIRA_PDF_ENGINE_SANDBOX", "off", 1);  // a debug engine runs without its sandbox
    config.accept_sandbox_off = true;
#endif
    engines = desktop::EngineClient::create(
        config, [] { return desktop::EngineLaunch(OSMIRA_ENGINE_PROGRAM, {}); });
    auto registered = engines->opened().register_file(file, "main");
    if (!registered) return;
    auto opened = desktop::request_open(*engines, "main", registered->doc, registered->len);
    if (!opened || opened->pages.size() <= kPage) return;
    const auto width = static_cast<std::uint32_t>(std::ceil(opened->pages[kPage].width * 96.0 / 72.0));
    const auto height = static_cast<std::uint32_t>(std::ceil(opened->pages[kPage].height * 96.0 / 72.0));
    address = "osmira://localhost/tile/" + std::to_string(registered->doc) + "/" + std::to_string(kPage) +
              "?s=1.3333334&x=0&y=0&t=1&w=" + std::to_string(width) + "&h=" + std::to_string(height);
    mutool_seconds = osmirapdf::bench::median_seconds(
        {"mutool", "draw", "-q", "-r", "96", "-F", "pam", "-o", "/dev/null", file.string(),
         std::to_string(kPage + 1)},
        11);
  }
  ~OpenPage() {
    if (engines) engines->stop_all();
  }

  desktop::SchemeAnswer fetch(bool raw) const {
    const desktop::SchemeRequest request{.window = "main", .method = "GET", .uri = address + (raw ? "" : "&fmt=webp")};
    return desktop::route_osmira_uri(request, desktop::TileRequester([this](std::string_view window,
                                                                              const desktop::TileAddress& tile) {
                                       return desktop::request_tile(*engines, window, tile);
                                     }));
  }
};

OpenPage& page() {
  static OpenPage shared;
  return shared;
}

void report(benchmark::State& state, double seconds, std::size_t body_bytes) {
  const double per_tile = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["mutool_ms"] = page().mutool_seconds * 1e3;
  state.counters["ratio_to_mutool"] = page().mutool_seconds > 0 ? per_tile / page().mutool_seconds : 0;
  state.counters["body_KiB"] = static_cast<double>(body_bytes) / 1024.0;
}

void request_to_answer(benchmark::State& state, bool raw) {
  if (page().address.empty()) return state.SkipWithError("the corpus page could not be opened");
  (void)page().fetch(true);  // the engine's caches warm, as for every tile after a page's first
  double seconds = 0;
  std::size_t body = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const desktop::SchemeAnswer answer = page().fetch(raw);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (answer.status != 200) return state.SkipWithError(answer.body.c_str());
    body = answer.body.size();
    benchmark::DoNotOptimize(answer.body.data());
  }
  report(state, seconds, body);
}

void BM_WholePageTileRaw(benchmark::State& state) { request_to_answer(state, true); }
BENCHMARK(BM_WholePageTileRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholePageTileWebp(benchmark::State& state) { request_to_answer(state, false); }
BENCHMARK(BM_WholePageTileWebp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The encoding alone, over the same page's pixels.
void BM_WholePageWebpEncode(benchmark::State& state) {
  if (page().address.empty()) return state.SkipWithError("the corpus page could not be opened");
  const desktop::SchemeAnswer raw = page().fetch(true);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  for (const auto& [name, value] : raw.headers) {
    if (name == "x-tile-width") width = static_cast<std::uint32_t>(std::stoul(value));
    if (name == "x-tile-height") height = static_cast<std::uint32_t>(std::stoul(value));
  }
  double seconds = 0;
  std::size_t body = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto encoded = desktop::encode_lossless_webp(raw.body, width, height);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!encoded) return state.SkipWithError(encoded.error().c_str());
    body = encoded->size();
  }
  report(state, seconds, body);
}
BENCHMARK(BM_WholePageWebpEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
