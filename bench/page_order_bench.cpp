// Reversing, and turning by 90 degrees, every page of the ~10,000-page file, and
// deleting every other page of it: the document opened, the log applied, the whole
// file written and its bytes taken, against `qpdf --empty --pages big.pdf z-1 --
// out.pdf`, `qpdf --rotate=+90 big.pdf out.pdf` and `qpdf big.pdf --pages big.pdf
// 1-z:odd -- out.pdf` on the same file in the same run; and duplicating every page of
// a ~1,000-page file to the end, against `qpdf --empty --pages a.pdf 1-z a.pdf 1-z
// -- out.pdf`. The files are made at start from the corpus's asymptote.pdf
// (OSMIRA_CORPUS_DIR names the corpus folder, OSMIRA_PAGE_ORDER_BENCH_PDF another
// document).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/services/services.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace {

using namespace osmirapdf;
namespace fs = std::filesystem;

const fs::path& big_path() {
  return bench::big_file(bench::source_document("OSMIRA_PAGE_ORDER_BENCH_PDF"), 10000,
                         "osmira-page-order-bench-big.pdf");
}

const fs::path& thousand_pages() {
  return bench::big_file(bench::source_document("OSMIRA_PAGE_ORDER_BENCH_PDF"), 1000,
                         "osmira-page-order-bench-1000.pdf");
}

// The median of five runs of qpdf with these arguments around the file and an output
// it removes after.
double qpdf_seconds(const std::vector<std::string>& before, const std::vector<std::string>& after,
                    const fs::path& file = big_path()) {
  const fs::path out = fs::temp_directory_path() / "osmira-page-order-bench-qpdf.pdf";
  std::vector<std::string> argv{"qpdf"};
  argv.insert(argv.end(), before.begin(), before.end());
  argv.push_back(file.string());
  argv.insert(argv.end(), after.begin(), after.end());
  argv.push_back(out.string());
  const double median = bench::median_seconds(argv, 5);
  fs::remove(out);
  return median;
}

// Our last written file, kept in the temporary folder for a look by other tools, and
// whether qpdf finds it sound: a fast write of a broken file would be no figure. The
// check takes longer than the runs, so each benchmark does it once, not per repetition.
bool kept_and_checked(const syntax::Bytes& bytes, const std::string& name) {
  const fs::path out = fs::temp_directory_path() / name;
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (!file) return false;
  const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && whole && bench::run_quietly({"qpdf", "--check", out.string()}) == 0;
}

// Opens the file, applies one op naming the pages in order from the first given
// on, every step-th (the rest of its arguments given), writes the whole file and takes
// its bytes, each iteration timed end to end against the qpdf figure.
void edit_pages_and_write(benchmark::State& state, const std::string& op, const std::string& more_args,
                          double qpdf, const std::string& kept_name, bool& checked, std::size_t first = 0,
                          std::size_t step = 1, const fs::path& file = big_path()) {
  const std::string bytes = bench::read_file(file);
  double seconds = 0;
  std::shared_ptr<const syntax::Bytes> written;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto document = open_document(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), {},
                                  engine::document_services());
    if (!document) return state.SkipWithError("the file did not open");
    auto tree = model::read_page_tree(document->reader());
    if (!tree) return state.SkipWithError("no page tree");
    std::string log = R"({"v":1,"ops":[{"op":")" + op + R"(","args":{"pages":[)";
    for (std::size_t i = first; i < tree->ids.size(); i += step)
      log += (i > first ? ",\"" : "\"") + model::element_id_text(tree->ids[i]) + "\"";
    log += "]" + more_args + "}}]}";
    auto applied = apply_ops(*document, syntax::BytesView(log.data(), log.size()));
    if (!applied || !(*applied)->changed) return state.SkipWithError("the pages were not changed");
    SaveChoices request;
    request.full_rewrite = true;
    auto output = handle_save(*document, request);
    if (!output) return state.SkipWithError("the file was not written");
    std::shared_ptr<const syntax::Bytes> taken = save::written_save(*output)->bytes;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    written = std::move(taken);
  }
  if (!written) return state.SkipWithError("nothing was written");
  if (!checked && !kept_and_checked(*written, kept_name)) return state.SkipWithError("qpdf --check failed");
  checked = true;
  const double per_run = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["bytes"] = static_cast<double>(written->size());
  state.counters["qpdf_ms"] = qpdf * 1e3;
  state.counters["ratio_to_qpdf"] = qpdf > 0 ? per_run / qpdf : 0;
}

void BM_ReverseAllPagesAndWrite(benchmark::State& state) {
  static const double qpdf = qpdf_seconds({"--empty", "--pages"}, {"z-1", "--"});
  static bool checked = false;
  edit_pages_and_write(state, "reversePages", "", qpdf, "osmira-page-order-bench-reversed.pdf", checked);
}
BENCHMARK(BM_ReverseAllPagesAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TurnAllPagesAndWrite(benchmark::State& state) {
  static const double qpdf = qpdf_seconds({"--rotate=+90"}, {});
  static bool checked = false;
  edit_pages_and_write(state, "rotatePages", R"(,"angle":90,"mode":"turn")", qpdf,
                       "osmira-page-order-bench-turned.pdf", checked);
}
BENCHMARK(BM_TurnAllPagesAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Pages 2, 4, 6 ... go, the links, names and bookmarks that led to them retargeted.
void BM_DeleteEveryOtherPageAndWrite(benchmark::State& state) {
  static const double qpdf = qpdf_seconds({}, {"--pages", big_path().string(), "1-z:odd", "--"});
  static bool checked = false;
  edit_pages_and_write(state, "deletePages", R"(,"references":"retarget")", qpdf,
                       "osmira-page-order-bench-deleted.pdf", checked, 1, 2);
}
BENCHMARK(BM_DeleteEveryOtherPageAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Every page copied, with its annotations and fields, as one block at the end.
void BM_DuplicateEveryPageAndWrite(benchmark::State& state) {
  static const double qpdf =
      qpdf_seconds({"--empty", "--pages"}, {"1-z", thousand_pages().string(), "1-z", "--"}, thousand_pages());
  static bool checked = false;
  edit_pages_and_write(state, "duplicatePages", R"(,"at":"end")", qpdf, "osmira-page-order-bench-duplicated.pdf",
                       checked, 0, 1, thousand_pages());
}
BENCHMARK(BM_DuplicateEveryPageAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
