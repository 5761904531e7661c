// Copying every page of octave.pdf (octave-doc, 1,158 pages) into a new document with
// what the pages carry, and writing it whole, against `qpdf --empty --pages octave.pdf
// -- out.pdf` in the same run. The source is opened once, outside the timing, as an
// assembly finds its sources registered; OSMIRA_PAGE_COPY_BENCH_PDF names another file.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "bench_support.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/testing/page_assembly.hpp"

namespace {

using namespace osmirapdf;
namespace fs = std::filesystem;

fs::path source_path() {
  if (const char* chosen = std::getenv("OSMIRA_PAGE_COPY_BENCH_PDF")) return chosen;
  return "/usr/share/doc/octave/octave.pdf";
}

void BM_CopyAllPagesIntoNewDocument(benchmark::State& state) {
  const fs::path file = source_path();
  const fs::path out = fs::temp_directory_path() / "osmira-page-copy-bench-qpdf.pdf";
  static const double qpdf = [&] {
    const double median = bench::median_seconds({"qpdf", "--empty", "--pages", file.string(), "--", out.string()}, 5);
    fs::remove(out);
    return median;
  }();
  const std::string bytes = bench::read_file(file);
  auto reader = cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), cos::OpenOptions{});
  if (!reader) return state.SkipWithError("the file did not open");
  double seconds = 0;
  std::string written;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto target = ops::new_document_store("1.7", cos::Limits{});
    if (!target) return state.SkipWithError("no new document");
    std::set<std::string> names;
    if (!testing::copy_pages_into(*target, *reader, names)) return state.SkipWithError("the copy failed");
    written = testing::written_file(*target);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (written.empty()) return state.SkipWithError("nothing was written");
  const fs::path kept = fs::temp_directory_path() / "osmira-page-copy-bench.pdf";
  std::ofstream(kept, std::ios::binary) << written;
  if (bench::run_quietly({"qpdf", "--check", kept.string()}) != 0) return state.SkipWithError("qpdf --check failed");
  const double per_run = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["bytes"] = static_cast<double>(written.size());
  state.counters["qpdf_ms"] = qpdf * 1e3;
  state.counters["ratio_to_qpdf"] = qpdf > 0 ? per_run / qpdf : 0;
}
BENCHMARK(BM_CopyAllPagesIntoNewDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
