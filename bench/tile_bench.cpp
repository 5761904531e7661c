// One whole-page tile at 96 dpi of a corpus page, drawn by the render library the engine
// uses and answered by the tile service, raw and as lossless WebP, against
// `mutool draw -r 96 -F pam -o /dev/null FILE PAGE` in the same run. The goals: raw at
// most 0.7 of mutool's time, WebP at most 1.0. The engine's pipe is left out here: its
// cost is engine_bench's tile figure; this is the drawing and the answer around it.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "bench_support.hpp"

#include "osmirapdf/desktop/tile_service.hpp"
#include "osmirapdf/render/pdfium.hpp"

namespace {

using namespace osmirapdf;

constexpr float kScale = 96.0f / 72.0f;
constexpr std::uint32_t kPage = 0;

struct Page {
  std::filesystem::path file = bench::source_document("OSMIRA_TILE_BENCH_PDF");
  std::unique_ptr<render::RenderDocument> document;
  render::RenderRequest request;
  render::RenderPlan plan;
  double mutool_seconds = 0;

  Page() {
    ::setenv("OSMIRA_PDF_PDFIUM_DIR", OSMIRA_PDFIUM_DIR, 1);
    const auto bound = render::bind_pdfium_library(render::pdfium_folder(std::nullopt));
    if (!bound) return;
    auto opened = (*bound)->open(cos::share_source(std::make_shared<bench::FileByteSource>(file)), {});
    if (!opened) return;
    document = std::move(*opened);
    request.annotations = true;
    request.forms = true;
    request.page = kPage;
    request.scale = kScale;
    request.background = render::Rgba{255, 255, 255, 255};
    const auto planned = document->plan(request);
    if (!planned) {
      document.reset();
      return;
    }
    plan = *planned;
    mutool_seconds = bench::median_seconds(
        {"mutool", "draw", "-q", "-r", "96", "-F", "pam", "-o", "/dev/null", file.string(),
         std::to_string(kPage + 1)},
        11);
  }

  desktop::RenderedTile draw() {
    desktop::RenderedTile tile{.pixels = std::string(std::size_t{plan.width} * plan.height * 4, '\0'),
                               .width = plan.width,
                               .height = plan.height};
    const std::atomic<bool> cancel{false};
    auto* bytes = reinterpret_cast<std::uint8_t*>(tile.pixels.data());
    if (!document->render(request, std::span(bytes, tile.pixels.size()), cancel)) std::abort();
    return tile;
  }
};

Page& page() {
  static Page shared;
  return shared;
}

void report(benchmark::State& state, double seconds, std::size_t body_bytes) {
  const double per_tile = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["mutool_ms"] = page().mutool_seconds * 1e3;
  state.counters["ratio_to_mutool"] = page().mutool_seconds > 0 ? per_tile / page().mutool_seconds : 0;
  state.counters["width"] = page().plan.width;
  state.counters["height"] = page().plan.height;
  state.counters["body_KiB"] = static_cast<double>(body_bytes) / 1024.0;
}

// Drawing and answering, as the service does for one tile.
void tile_to_answer(benchmark::State& state, bool raw) {
  if (!page().document) {
    state.SkipWithError("the corpus page could not be drawn");
    return;
  }
  (void)page().draw();  // PDFium's caches warm, as for every tile after a page's first
  double seconds = 0;
  std::size_t body = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const desktop::SchemeAnswer answer = desktop::answer_tile(page().draw(), raw);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (answer.status != 200) {
      state.SkipWithError(answer.body.c_str());
      return;
    }
    body = answer.body.size();
    benchmark::DoNotOptimize(answer.body.data());
  }
  report(state, seconds, body);
}

void BM_WholePageTileRaw(benchmark::State& state) { tile_to_answer(state, true); }
BENCHMARK(BM_WholePageTileRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholePageTileWebp(benchmark::State& state) { tile_to_answer(state, false); }
BENCHMARK(BM_WholePageTileWebp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The encoding alone, over the same drawn page.
void BM_WholePageWebpEncode(benchmark::State& state) {
  if (!page().document) {
    state.SkipWithError("the corpus page could not be drawn");
    return;
  }
  const desktop::RenderedTile tile = page().draw();
  double seconds = 0;
  std::size_t body = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto encoded = desktop::encode_lossless_webp(tile.pixels, tile.width, tile.height);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!encoded) {
      state.SkipWithError(encoded.error().c_str());
      return;
    }
    body = encoded->size();
  }
  report(state, seconds, body);
}
BENCHMARK(BM_WholePageWebpEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
