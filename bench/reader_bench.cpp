// Opening a large file: the open (header, startxref, the cross-reference table, the
// check of every in-use offset), then the catalog and the root of the page tree.
//
// The file is made at benchmark time by qpdf from a real document of several hundred
// pages (OSMIRA_READER_BENCH_PDF, else asymptote.pdf of the corpus in
// OSMIRA_CORPUS_DIR, else build/corpus of the source tree), repeated to about 10,000
// pages. The same run times `mutool show big.pdf trailer` on that file; each open
// benchmark reports its time as a ratio to it, and the heap the reader holds.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"

namespace {

namespace fs = std::filesystem;
using namespace osmirapdf::cos;

const fs::path& big_file() {
  return osmirapdf::bench::big_file(
      osmirapdf::bench::source_document("OSMIRA_READER_BENCH_PDF"), 10000,
      "osmira-reader-bench-big.pdf");
}

// Seconds per `mutool show big.pdf trailer`, the median of a few runs.
double mutool_seconds() {
  static const double seconds =
      osmirapdf::bench::median_seconds({"mutool", "show", big_file().string(), "trailer"}, 41);
  return seconds;
}

// Open, catalog, page-tree root; the reader is kept to the end of the iteration.
std::size_t open_to_page_root(std::shared_ptr<SharedSource> source, benchmark::State& state) {
  auto reader = open_reader(std::move(source), OpenOptions{});
  if (!reader) {
    state.SkipWithError(reader.error().message().c_str());
    return 0;
  }
  auto root = catalog(*reader);
  const auto* pages = root ? osmirapdf::syntax::dict_get(**root, "Pages") : nullptr;
  if (pages == nullptr) {
    state.SkipWithError("no page tree");
    return 0;
  }
  auto tree = resolve(*reader, *pages);
  benchmark::DoNotOptimize(tree);
  return reader->entries().size();
}

// The heap a reader holds once it has opened the file and loaded its page-tree root.
std::size_t held_bytes(const std::function<std::shared_ptr<SharedSource>()>& make_source) {
  const std::size_t before = mallinfo2().uordblks;
  auto reader = open_reader(make_source(), OpenOptions{});
  if (!reader) return 0;
  auto root = catalog(*reader);
  const std::size_t after = mallinfo2().uordblks;
  return after > before ? after - before : 0;
}

void report(benchmark::State& state, double seconds, std::size_t entries, std::size_t held) {
  const double per_open = seconds / static_cast<double>(state.iterations());
  state.counters["mutool_ms"] = mutool_seconds() * 1e3;
  state.counters["ratio_to_mutool"] = mutool_seconds() > 0 ? per_open / mutool_seconds() : 0;
  state.counters["xref_entries"] = static_cast<double>(entries);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(big_file())) / 1e6;
  state.counters["held_MB"] = static_cast<double>(held) / 1e6;
  state.counters["held_bytes_per_entry"] =
      entries > 0 ? static_cast<double>(held) / static_cast<double>(entries) : 0;
}

void BM_OpenFromFile(benchmark::State& state) {
  const fs::path& file = big_file();
  mutool_seconds();
  const auto make = [&] { return share_source(std::make_shared<osmirapdf::bench::FileByteSource>(file)); };
  std::size_t entries = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    entries = open_to_page_root(make(), state);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, seconds, entries, held_bytes(make));
}
BENCHMARK(BM_OpenFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the file read into memory first (the read is part of the time).
void BM_OpenFromMemory(benchmark::State& state) {
  const fs::path& file = big_file();
  mutool_seconds();
  const auto make = [&] {
    return share_source(std::make_shared<MemoryByteSource>(osmirapdf::bench::read_file(file)));
  };
  std::size_t entries = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    entries = open_to_page_root(make(), state);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, seconds, entries, held_bytes(make));
}
BENCHMARK(BM_OpenFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MutoolShowTrailer(benchmark::State& state) {
  const std::string file = big_file().string();
  for (auto _ : state) osmirapdf::bench::run_quietly({"mutool", "show", file, "trailer"});
}
BENCHMARK(BM_MutoolShowTrailer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
