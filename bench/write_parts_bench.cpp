// Splitting a 1,000-page file (the corpus document repeated with `qpdf --empty
// --pages`) into 100 parts of 10 pages with write_parts, the engine making each part
// and the desktop writing it through write_atomically into a granted folder, against
// `qpdf --split-pages=10 big.pdf out-%d.pdf` of the same file in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "desktop_engines.hpp"
#include "osmirapdf/desktop/client/engine_requests.hpp"
#include "osmirapdf/desktop/folders/folder_commands.hpp"

namespace {

namespace desktop = osmirapdf::desktop;
namespace bench = osmirapdf::bench;
namespace fs = std::filesystem;

// Prepares an input of exactly 1,000 pages, takes the median of three qpdf runs as the yardstick,
// then times write_parts over the same file. The engine opens the file once, and the page ids it
// returns are grouped into parts before the loop starts. Each iteration writes into an emptied
// folder that is granted anew, and the ratio counter compares the mean time with qpdf's.
constexpr int kPages = 1000;
// Must divide kPages evenly, because the loop that builds the parts takes full groups without a
// bounds check. With 1,000 and 10 the last part covers indexes 990 to 999.
constexpr int kPartPages = 10;

const fs::path& big_path() {
  return bench::big_file(bench::source_document("OSMIRA_WRITE_PARTS_BENCH_PDF"), kPages,
                         "osmira-write-parts-bench-1000.pdf");
}

// The first 1,000 pages of the big file, which may have a few more.
const fs::path& thousand_pages() {
  static const fs::path made = [] {
    const fs::path file = fs::temp_directory_path() / "osmira-write-parts-bench-exact.pdf";
    // The file stays in the temporary folder and later runs reuse it, so it has to be deleted by
    // hand after a change of kPages or of the source document.
    if (!fs::exists(file)) {
      const int status = bench::run_quietly({"qpdf", "--empty", "--pages", big_path().string(),
                                             "1-" + std::to_string(kPages), "--", file.string()});
      // qpdf exits with 3 when it succeeded with warnings, and the output is still written.
      if (status != 0 && status != 3) std::exit(1);
    }
    return file;
  }();
  return made;
}

// Deletes what an earlier call with the same name left behind, so the caller must be done with
// that folder.
fs::path fresh_folder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

void BM_WriteHundredPartsAgainstQpdfSplit(benchmark::State& state) {
  const fs::path& file = thousand_pages();
  const fs::path qpdf_folder = fresh_folder("osmira-write-parts-bench-qpdf");
  const double qpdf = bench::median_seconds(
      {"qpdf", "--split-pages=" + std::to_string(kPartPages), file.string(), (qpdf_folder / "out-%d.pdf").string()},
      3);
  // Also keeps the division for ratio_to_qpdf below from having a zero divisor.
  if (qpdf <= 0) return state.SkipWithError("qpdf failed");

  auto engines = bench::desktop_engines(OSMIRA_ENGINE_PROGRAM);
  auto registered = engines->opened().register_file(file, "main");
  if (!registered) return state.SkipWithError("the file could not be registered");
  const auto opened = desktop::request_open(*engines, "main", registered->doc, registered->len);
  // The exact count matters: the loop below indexes pages up to kPages - 1.
  if (!opened || opened->pages.size() != kPages) return state.SkipWithError("the engine did not open the file");
  std::vector<desktop::PartFile> parts;
  for (int first = 0; first < kPages; first += kPartPages) {
    desktop::PartFile part{.name = "part", .pages = {}, .replace = false};
    for (int page = first; page < first + kPartPages; ++page) part.pages.push_back(opened->pages[page].id);
    parts.push_back(std::move(part));
  }

  desktop::Folders folders;
  double seconds = 0;
  for (auto _ : state) {
    const fs::path folder = fresh_folder("osmira-write-parts-bench-parts");
    const std::uint32_t id = folders.grant_folder("main", folder);
    // This clock covers write_parts alone and feeds the ratio. The time the library reports for
    // the iteration also includes emptying and granting the folder.
    const auto start = std::chrono::steady_clock::now();
    const auto written = desktop::write_parts(folders, *engines, "main", opened->doc, id, parts);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!written || written->size() != parts.size()) return state.SkipWithError("the parts were not written");
  }
  // Three iterations taking 4.5 s give 1.5 s each; against 2 s for qpdf the ratio is 0.75.
  const double per_run = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["qpdf_ms"] = qpdf * 1e3;
  state.counters["ratio_to_qpdf"] = per_run / qpdf;
}
// The fixed count spares the library its search for one, which would repeat the qpdf runs and the
// engine start.
BENCHMARK(BM_WriteHundredPartsAgainstQpdfSplit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
