// Rendering sampled pages of the corpus document at 150 dpi, against mutool drawing the
// same page in the same run: (a) opening over a file byte source plus the first
// 256 × 256 tile, (b) the whole page on an open document, and the whole page
// recoloured to sepia (paint mask cached) beside it. Each benchmark reports its time
// per page as a ratio to mutool's; the summary is the geometric mean over the pages.
//
// The document is OSMIRA_RENDER_BENCH_PDF, else asymptote.pdf of the corpus; PDFium
// comes from OSMIRA_PDF_PDFIUM_DIR.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/render/pdfium.hpp"

namespace {

namespace fs = std::filesystem;
using namespace osmirapdf;

constexpr std::uint32_t kPages[] = {0, 9, 19, 49, 99};

const render::RenderBackend& backend() {
  static const auto bound = render::bind_pdfium_library(render::pdfium_folder(std::nullopt));
  if (!bound) {
    std::fprintf(stderr, "PDFium cannot be loaded; set OSMIRA_PDF_PDFIUM_DIR\n");
    std::exit(1);
  }
  return **bound;
}

const fs::path& document() {
  static const fs::path path = bench::source_document("OSMIRA_RENDER_BENCH_PDF");
  return path;
}

double mutool_seconds(std::uint32_t page) {
  static std::map<std::uint32_t, double> cache;
  if (const auto found = cache.find(page); found != cache.end()) return found->second;
  const fs::path out = fs::temp_directory_path() / "osmira-render-bench.ppm";
  const double seconds = bench::median_seconds(
      {"mutool", "draw", "-q", "-r", "150", "-o", out.string(), document().string(),
       std::to_string(page + 1)},
      5);
  cache[page] = seconds;
  return seconds;
}

render::RenderRequest at_150_dpi(std::uint32_t page) {
  render::RenderRequest request;
  request.page = page;
  request.scale = 150.0f / 72.0f;
  request.annotations = true;
  request.background = render::Rgba{255, 255, 255, 255};
  return request;
}

bool draw(render::RenderDocument& doc, const render::RenderRequest& request,
          std::vector<std::uint8_t>& pixels) {
  auto plan = doc.plan(request);
  if (!plan) return false;
  pixels.assign(std::size_t{plan->width} * plan->height * 4, 0);
  const std::atomic<bool> cancel{false};
  return doc.render(request, pixels, cancel).has_value();
}

std::unique_ptr<render::RenderDocument> open_document() {
  auto source = cos::share_source(std::make_shared<bench::FileByteSource>(document()));
  auto opened = backend().open(source, {});
  return opened ? std::move(*opened) : nullptr;
}

void BM_OpenAndFirstTile(benchmark::State& state) {
  const auto page = static_cast<std::uint32_t>(state.range(0));
  const double mutool = mutool_seconds(page);
  std::vector<std::uint8_t> pixels;
  for (auto _ : state) {
    auto doc = open_document();
    render::RenderRequest request = at_150_dpi(page);
    request.tile = render::TileRect{0, 0, 256, 256};
    if (doc == nullptr || !draw(*doc, request, pixels)) state.SkipWithError("render failed");
  }
  state.counters["mutool_ms"] = mutool * 1e3;
  state.counters["ratio_to_mutool"] = benchmark::Counter(
      mutool, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void whole_page(benchmark::State& state, render::PageAppearance appearance) {
  const auto page = static_cast<std::uint32_t>(state.range(0));
  const double mutool = mutool_seconds(page);
  auto doc = open_document();
  std::vector<std::uint8_t> pixels;
  render::RenderRequest request = at_150_dpi(page);
  request.appearance = appearance;
  if (doc == nullptr || !draw(*doc, request, pixels)) state.SkipWithError("render failed");
  for (auto _ : state) {
    if (!draw(*doc, request, pixels)) state.SkipWithError("render failed");
  }
  state.counters["mutool_ms"] = mutool * 1e3;
  state.counters["ratio_to_mutool"] = benchmark::Counter(
      mutool, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WholePage(benchmark::State& state) { whole_page(state, render::Original{}); }

// The same whole page drawn as the viewer asks for it, in tiles of 512 × 512 pixels,
// each drawn on its own.
void BM_WholePageInTiles(benchmark::State& state) {
  const auto page = static_cast<std::uint32_t>(state.range(0));
  const double mutool = mutool_seconds(page);
  auto doc = open_document();
  std::vector<std::uint8_t> pixels;
  render::RenderRequest whole = at_150_dpi(page);
  if (doc == nullptr) return state.SkipWithError("render failed");
  const auto plan = doc->plan(whole);
  if (!plan || !draw(*doc, whole, pixels)) return state.SkipWithError("render failed");
  for (auto _ : state) {
    for (std::uint32_t y = 0; y < plan->height; y += 512) {
      for (std::uint32_t x = 0; x < plan->width; x += 512) {
        render::RenderRequest tile = whole;
        tile.tile = render::TileRect{x, y, std::min(512u, plan->width - x), std::min(512u, plan->height - y)};
        if (!draw(*doc, tile, pixels)) state.SkipWithError("render failed");
      }
    }
  }
  state.counters["mutool_ms"] = mutool * 1e3;
  state.counters["ratio_to_mutool"] = benchmark::Counter(
      mutool, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void BM_WholePageSepia(benchmark::State& state) { whole_page(state, render::Sepia{}); }

void pages(benchmark::internal::Benchmark* b) {
  for (const std::uint32_t page : kPages) b->Arg(page);
}

BENCHMARK(BM_OpenAndFirstTile)->Apply(pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholePage)->Apply(pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholePageInTiles)->Apply(pages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholePageSepia)->Apply(pages)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
