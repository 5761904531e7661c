// From opening a large file to the boxes of one page deep inside it: the open, the
// page tree walk (page count), then the five boxes, rotation and geometry of page
// 5,000.
//
// The file is made at benchmark time by qpdf from a real document of a few hundred
// pages (OSMIRA_PAGE_TREE_BENCH_PDF, else asymptote.pdf of the corpus in
// OSMIRA_CORPUS_DIR, else build/corpus of the source tree), repeated to about 10,000
// pages. The same run times `pdfinfo -f 5000 -l 5000 -box big.pdf` on that file;
// each benchmark reports its time as a ratio to it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"

namespace {

namespace fs = std::filesystem;
namespace cos = osmirapdf::cos;
namespace model = osmirapdf::model;

constexpr std::size_t kPage = 5000;  // one-based, as pdfinfo counts

const fs::path& big_file() {
  return osmirapdf::bench::big_file(
      osmirapdf::bench::source_document("OSMIRA_PAGE_TREE_BENCH_PDF"), 10000,
      "osmira-page-tree-bench-big.pdf");
}

// Seconds per `pdfinfo -f 5000 -l 5000 -box big.pdf`, the median of a few runs.
double pdfinfo_seconds() {
  static const double seconds = [] {
    const std::string page = std::to_string(kPage);
    return osmirapdf::bench::median_seconds(
        {"pdfinfo", "-f", page, "-l", page, "-box", big_file().string()}, 21);
  }();
  return seconds;
}

// Open, page tree, then everything pdfinfo -box prints of the page. The page count.
std::size_t open_to_page_boxes(std::shared_ptr<cos::SharedSource> source,
                               benchmark::State& state) {
  auto reader = cos::open_reader(std::move(source), cos::OpenOptions{});
  if (!reader) {
    state.SkipWithError(reader.error().message().c_str());
    return 0;
  }
  auto tree = model::read_page_tree(*reader);
  if (!tree || tree->page_count() < kPage) {
    state.SkipWithError("no page 5,000");
    return 0;
  }
  const model::PageHandle page = model::page_at(*tree, kPage - 1);
  auto boxes = model::page_boxes(page);
  auto bleed = model::page_box(page, "BleedBox");
  auto trim = model::page_box(page, "TrimBox");
  auto art = model::page_box(page, "ArtBox");
  auto geometry = model::page_geometry(page);
  if (!boxes || !bleed || !trim || !art || !geometry) {
    state.SkipWithError("page 5,000 has no boxes");
    return 0;
  }
  benchmark::DoNotOptimize(boxes);
  benchmark::DoNotOptimize(bleed);
  benchmark::DoNotOptimize(trim);
  benchmark::DoNotOptimize(art);
  benchmark::DoNotOptimize(geometry);
  return tree->page_count();
}

void report(benchmark::State& state, double seconds, std::size_t pages) {
  const double per_run = seconds / static_cast<double>(state.iterations());
  state.counters["pdfinfo_ms"] = pdfinfo_seconds() * 1e3;
  state.counters["ratio_to_pdfinfo"] = pdfinfo_seconds() > 0 ? per_run / pdfinfo_seconds() : 0;
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(big_file())) / 1e6;
}

template <class MakeSource>
void run(benchmark::State& state, const MakeSource& make) {
  pdfinfo_seconds();
  std::size_t pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pages = open_to_page_boxes(make(), state);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, seconds, pages);
}

void BM_PageBoxesFromFile(benchmark::State& state) {
  const fs::path& file = big_file();
  run(state, [&] { return cos::share_source(std::make_shared<osmirapdf::bench::FileByteSource>(file)); });
}
BENCHMARK(BM_PageBoxesFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file read into memory first; the read is part of the time.
void BM_PageBoxesFromMemory(benchmark::State& state) {
  const fs::path& file = big_file();
  run(state, [&] {
    return cos::share_source(std::make_shared<cos::MemoryByteSource>(osmirapdf::bench::read_file(file)));
  });
}
BENCHMARK(BM_PageBoxesFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// What opening a document asks of the page tree: the open and the page count alone,
// the file read into memory first.
void BM_PageCountFromMemory(benchmark::State& state) {
  const fs::path& file = big_file();
  std::uint64_t pages = 0;
  double counting = 0;
  for (auto _ : state) {
    auto reader = cos::open_reader(
        cos::share_source(std::make_shared<cos::MemoryByteSource>(osmirapdf::bench::read_file(file))),
        cos::OpenOptions{});
    if (!reader) return state.SkipWithError(reader.error().message().c_str());
    const auto start = std::chrono::steady_clock::now();
    auto count = model::count_pages(*reader);
    counting += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!count) return state.SkipWithError(count.error().message().c_str());
    pages = *count;
  }
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["count_ms"] = counting * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PageCountFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdfinfoPageBoxes(benchmark::State& state) {
  const std::string file = big_file().string();
  const std::string page = std::to_string(kPage);
  for (auto _ : state) osmirapdf::bench::run_quietly({"pdfinfo", "-f", page, "-l", page, "-box", file});
}
BENCHMARK(BM_PdfinfoPageBoxes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
