// Reversing every page of the ~10,000-page file: the document opened, the log
// applied, the whole file written and its bytes taken, against
// `qpdf --empty --pages big.pdf z-1 -- out.pdf` on the same file in the same run.
// The file is made at start from the corpus's asymptote.pdf (OSMIRA_CORPUS_DIR names
// the corpus folder, OSMIRA_PAGE_ORDER_BENCH_PDF another document).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.hpp"
#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/services.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/save/session_save.hpp"

namespace {

using namespace osmirapdf;
namespace fs = std::filesystem;

const fs::path& big_path() {
  return bench::big_file(bench::source_document("OSMIRA_PAGE_ORDER_BENCH_PDF"), 10000,
                         "osmira-page-order-bench-big.pdf");
}

double qpdf_seconds() {
  static const double seconds = [] {
    const fs::path out = fs::temp_directory_path() / "osmira-page-order-bench-qpdf.pdf";
    const double median =
        bench::median_seconds({"qpdf", "--empty", "--pages", big_path().string(), "z-1", "--", out.string()}, 5);
    fs::remove(out);
    return median;
  }();
  return seconds;
}

void BM_ReverseAllPagesAndWrite(benchmark::State& state) {
  const std::string bytes = bench::read_file(big_path());
  const double qpdf = qpdf_seconds();
  double seconds = 0;
  std::size_t written = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto document = open_document(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), {},
                                  engine::document_services());
    if (!document) return state.SkipWithError("the file did not open");
    auto tree = model::read_page_tree(document->reader());
    if (!tree) return state.SkipWithError("no page tree");
    std::string log = R"({"v":1,"ops":[{"op":"reversePages","args":{"pages":[)";
    for (std::size_t i = 0; i < tree->ids.size(); ++i)
      log += (i ? ",\"" : "\"") + model::element_id_text(tree->ids[i]) + "\"";
    log += "]}}]}";
    auto applied = apply_ops(*document, syntax::BytesView(log.data(), log.size()));
    if (!applied || !(*applied)->changed) return state.SkipWithError("the pages were not reversed");
    SaveRequest request;
    request.full_rewrite = true;
    auto output = handle_save(*document, request);
    if (!output) return state.SkipWithError("the file was not written");
    written = save::written_save(*output)->bytes->size();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double per_run = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["bytes"] = static_cast<double>(written);
  state.counters["qpdf_ms"] = qpdf * 1e3;
  state.counters["ratio_to_qpdf"] = qpdf > 0 ? per_run / qpdf : 0;
}
BENCHMARK(BM_ReverseAllPagesAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
