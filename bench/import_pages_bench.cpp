// insertPagesFrom of every page of one ~1,000-page file at the end of another, and
// mergeDocuments of the whole file: the target opened, the source registered, the
// log applied, the whole file written and its bytes taken, against qpdf's (and, for
// the merge, mutool's) assembly of the same files in the same run. The files are made at start from the corpus's asymptote.pdf
// (the target) and icccm.pdf (the source); OSMIRA_CORPUS_DIR names the corpus folder.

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
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/save/session_save.hpp"

namespace {

using namespace osmirapdf;
namespace fs = std::filesystem;
using osmirapdf::model::ElementId;

const fs::path& target_file() {
  return bench::big_file(bench::corpus_document("asymptote.pdf"), 1000, "osmira-import-bench-a.pdf");
}
const fs::path& source_file() {
  return bench::big_file(bench::corpus_document("icccm.pdf"), 1000, "osmira-import-bench-b.pdf");
}

// Each iteration opens the target, registers the source, applies the log that
// `make_log` builds from the source's blob ID and page IDs, writes the whole file
// and takes its bytes; the output must pass qpdf --check.
template <class MakeLog>
void apply_and_write(benchmark::State& state, double peer, const MakeLog& make_log) {
  const std::string target_bytes = bench::read_file(target_file());
  const std::string source_bytes = bench::read_file(source_file());
  double seconds = 0;
  std::shared_ptr<const syntax::Bytes> written;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto document = open_document(cos::share_source(std::make_shared<cos::MemoryByteSource>(target_bytes)), {},
                                  engine::document_services());
    if (!document) return state.SkipWithError("the target did not open");
    auto source = register_source(*document, syntax::Bytes(source_bytes), std::nullopt);
    if (!source) return state.SkipWithError("the source did not open");
    auto tree = model::read_page_tree((*source)->reader());
    if (!tree) return state.SkipWithError("no page tree in the source");
    const std::string log = make_log(ops::blob_id_hex(blob_id(source_bytes)), tree->ids);
    auto applied = apply_ops(*document, syntax::BytesView(log.data(), log.size()));
    if (!applied || !(*applied)->changed) return state.SkipWithError("no page was brought in");
    SaveChoices request;
    request.full_rewrite = true;
    auto output = handle_save(*document, request);
    if (!output) return state.SkipWithError("the file was not written");
    std::shared_ptr<const syntax::Bytes> taken = save::written_save(*output)->bytes;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    written = std::move(taken);
  }
  if (!written) return state.SkipWithError("nothing was written");
  const fs::path kept = fs::temp_directory_path() / "osmira-import-bench.pdf";
  std::FILE* file = std::fopen(kept.c_str(), "wb");
  if (file == nullptr) return state.SkipWithError("the output was not kept");
  const bool whole = std::fwrite(written->data(), 1, written->size(), file) == written->size();
  if (std::fclose(file) != 0 || !whole || bench::run_quietly({"qpdf", "--check", kept.string()}) != 0)
    return state.SkipWithError("qpdf --check failed");
  const double per_run = state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0;
  state.counters["bytes"] = static_cast<double>(written->size());
  state.counters["peer_ms"] = peer * 1e3;
  state.counters["ratio_to_peer"] = peer > 0 ? per_run / peer : 0;
}

void BM_InsertAllPagesOfAnotherDocumentAndWrite(benchmark::State& state) {
  const fs::path& a = target_file();
  const fs::path& b = source_file();
  const fs::path out = fs::temp_directory_path() / "osmira-import-bench-qpdf.pdf";
  static const double qpdf = bench::fastest_peer({{"qpdf", a.string(), "--pages", a.string(), b.string(), "--", out.string()}}, out);
  apply_and_write(state, qpdf, [](const std::string& source, const std::vector<ElementId>& pages) {
    std::string log = R"({"v":1,"ops":[{"op":"insertPagesFrom","args":{"source":")" + source +
                      R"(","at":"end","pages":[)";
    for (std::size_t i = 0; i < pages.size(); ++i) log += (i > 0 ? ",\"" : "\"") + model::element_id_text(pages[i]) + "\"";
    return log + "]}}]}";
  });
}
BENCHMARK(BM_InsertAllPagesOfAnotherDocumentAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The second file merged whole at the end of the first, against the faster of qpdf's
// and mutool's merge of the same two files.
void BM_MergeAnotherDocumentAndWrite(benchmark::State& state) {
  const fs::path& a = target_file();
  const fs::path& b = source_file();
  const fs::path out = fs::temp_directory_path() / "osmira-merge-bench-peer.pdf";
  static const double peer =
      bench::fastest_peer({{"qpdf", "--empty", "--pages", a.string(), b.string(), "--", out.string()},
                    {"mutool", "merge", "-o", out.string(), a.string(), b.string()}},
                   out);
  apply_and_write(state, peer, [](const std::string& source, const std::vector<ElementId>&) {
    return R"({"v":1,"ops":[{"op":"mergeDocuments","args":{"sources":[{"source":")" + source +
           R"("}],"at":"end"}}]})";
  });
}
BENCHMARK(BM_MergeAnotherDocumentAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
