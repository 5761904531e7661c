// The full rewrite of the ~10,000-page file: a classic table against `mutool clean`
// (which writes no object streams) and object streams against
// `qpdf --object-streams=generate`, timed in the same run, and the peak memory of one
// rewrite in a child process against mutool's. Also the output size next to qpdf's
// with the same stream data, on two corpus files; and incremental saves of 1, 10 and
// 100 changed pages of the ~10,000-page file and of a ~1,000-page one, the first save
// of a base (which digests the whole base once) and repeated ones (the digest cached),
// against `mutool clean` of the same file. The files are made at start from the
// corpus's asymptote.pdf (OSMIRA_CORPUS_DIR names the corpus folder).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/save/plan.hpp"
#include "osmirapdf/save/save_analysis.hpp"
#include "osmirapdf/save/write_save.hpp"
#include "osmirapdf/syntax/filters.hpp"

namespace {

using namespace osmirapdf;
namespace fs = std::filesystem;

const fs::path& big_path() {
  return bench::big_file(bench::source_document("OSMIRA_SAVE_BENCH_PDF"), 10000,
                         "osmira-save-bench-big.pdf");
}

const std::string& big_bytes() {
  static const std::string bytes = bench::read_file(big_path());
  return bytes;
}

std::optional<std::string> rewrite_bytes(const std::string& bytes, bool classic) {
  auto reader = cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)),
                                 cos::OpenOptions{});
  if (!reader) return std::nullopt;
  const cos::ObjectStore store(std::move(*reader));
  save::SaveOptions options;
  options.classic_xref = classic;
  options.entropy.emplace();
  std::string out;
  if (!save::full_rewrite(save::FullRewriteRequest{store, {}, {}, {}, options}, out))
    return std::nullopt;
  return out;
}

// Peak resident memory (KiB) of a child that runs the action, or of a program.
long child_peak_kib(const std::vector<std::string>* argv, bool classic) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (argv != nullptr) {
      std::vector<char*> args;
      for (const std::string& arg : *argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    const std::string bytes = bench::read_file(big_path());
    ::_exit(rewrite_bytes(bytes, classic) ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

void rewrite_against(benchmark::State& state, bool classic, std::vector<std::string> peer,
                     std::vector<std::string> memory_peer) {
  if (big_bytes().empty()) return state.SkipWithError("the big file could not be made");
  std::size_t size = 0;
  for (auto _ : state) {
    auto out = rewrite_bytes(big_bytes(), classic);
    if (!out) return state.SkipWithError("the rewrite failed");
    size = out->size();
  }
  const double peer_seconds = bench::median_seconds(peer, 3);
  state.counters["peer_s"] = peer_seconds;
  state.counters["bytes"] = static_cast<double>(size);
  const long ours = child_peak_kib(nullptr, classic);
  const long theirs = child_peak_kib(&memory_peer, classic);
  state.counters["peak_kib"] = static_cast<double>(ours);
  state.counters["mutool_peak_kib"] = static_cast<double>(theirs);
  if (theirs > 0) state.counters["memory_ratio"] = static_cast<double>(ours) / theirs;
}

const std::string out_file = (fs::temp_directory_path() / "osmira-save-bench-out.pdf").string();

void BM_RewriteClassicAgainstMutool(benchmark::State& state) {
  const std::vector<std::string> mutool{"mutool", "clean", big_path().string(), out_file};
  rewrite_against(state, true, mutool, mutool);
}
BENCHMARK(BM_RewriteClassicAgainstMutool)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RewriteObjectStreamsAgainstQpdf(benchmark::State& state) {
  rewrite_against(state, false,
                  {"qpdf", "--object-streams=generate", big_path().string(), out_file},
                  {"mutool", "clean", big_path().string(), out_file});
}
BENCHMARK(BM_RewriteObjectStreamsAgainstQpdf)->Unit(benchmark::kMillisecond)->Iterations(5);

// Deflating the object text alone: its share of the object-stream rewrite.
void BM_DeflateObjectText(benchmark::State& state) {
  std::string text;
  while (text.size() < (3u << 20)) text += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 17 0 R >>\n";
  for (auto _ : state) benchmark::DoNotOptimize(syntax::flate_encode(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DeflateObjectText)->Unit(benchmark::kMillisecond);

// Output sizes next to qpdf's with the same stream data (and its default, which
// also compresses plain streams).
void BM_SizeAgainstQpdf(benchmark::State& state) {
  const fs::path corpus = bench::source_document("OSMIRA_SAVE_BENCH_PDF").parent_path();
  for (auto _ : state) {
    for (const char* name : {"asymptote.pdf", "icccm.pdf"}) {
      const fs::path file = corpus / name;
      const auto ours = rewrite_bytes(bench::read_file(file), false);
      if (!ours) return state.SkipWithError("the rewrite failed");
      bench::run_quietly({"qpdf", "--object-streams=generate", "--compress-streams=n",
                          "--decode-level=none", file.string(), out_file});
      const auto same_data = fs::file_size(out_file);
      bench::run_quietly({"qpdf", "--object-streams=generate", file.string(), out_file});
      const auto qpdf_default = fs::file_size(out_file);
      const std::string key = fs::path(name).stem().string();
      state.counters[key + "_ratio"] = static_cast<double>(ours->size()) / same_data;
      state.counters[key + "_ours"] = static_cast<double>(ours->size());
      state.counters[key + "_qpdf"] = static_cast<double>(same_data);
      state.counters[key + "_qpdf_default"] = static_cast<double>(qpdf_default);
    }
  }
}
BENCHMARK(BM_SizeAgainstQpdf)->Iterations(1);

const fs::path& thousand_page_path() {
  return bench::big_file(bench::source_document("OSMIRA_SAVE_BENCH_PDF"), 1000,
                         "osmira-save-bench-1k.pdf");
}

// A store over the file's bytes with the first `changed` pages rotated.
std::optional<cos::ObjectStore> changed_store(const std::string& bytes, int changed) {
  auto reader = cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)),
                                 cos::OpenOptions{});
  if (!reader) return std::nullopt;
  cos::ObjectStore store(std::move(*reader));
  std::vector<std::pair<syntax::ObjectId, syntax::Dictionary>> pages;
  {
    // The tree borrows the reader: read before the store changes.
    auto tree = model::read_page_tree(store.reader());
    if (!tree || tree->page_count() < static_cast<std::size_t>(changed)) return std::nullopt;
    for (int i = 0; i < changed; ++i) {
      const model::PageEntry& page = tree->pages[static_cast<std::size_t>(i)];
      if (!page.object) return std::nullopt;
      syntax::Dictionary dict = page.dict;
      dict.push_back({syntax::new_name("Rotate"), syntax::Object(std::int64_t{90})});
      pages.emplace_back(*page.object, std::move(dict));
    }
  }
  for (auto& [id, dict] : pages) {
    if (!store.put_object(id, syntax::Object(std::move(dict)))) return std::nullopt;
  }
  return store;
}

// One incremental save through the analysis, the plan and the writer; the update's size.
std::optional<std::size_t> save_incrementally(const cos::ObjectStore& store) {
  auto analysis = save::analyse_save({&store, false, false}, {});
  if (!analysis) return std::nullopt;
  save::SaveOptions options;
  options.skip_base_copy = true;
  options.entropy.emplace();
  auto plan = save::make_save_plan(*analysis, options);
  if (!plan || plan->full_rewrite) return std::nullopt;
  std::string sink = std::string();
  auto written = save::write_save({store, save::ProtectionChange::None, nullptr}, sink, options,
                                  *analysis, *plan);
  if (!written) return std::nullopt;
  return sink.size();
}

// args: pages of the file (1,000 or 10,000), changed pages, repeated (1) or first (0).
void BM_IncrementalSave(benchmark::State& state) {
  const fs::path& file = state.range(0) >= 10000 ? big_path() : thousand_page_path();
  const std::string bytes = bench::read_file(file);
  const int changed = static_cast<int>(state.range(1));
  const bool repeated = state.range(2) != 0;
  std::optional<cos::ObjectStore> store = changed_store(bytes, changed);
  if (!store) return state.SkipWithError("the changes could not be made");
  if (repeated && !save_incrementally(*store)) return state.SkipWithError("the save failed");
  std::size_t size = 0;
  double seconds = 0;
  for (auto _ : state) {
    if (!repeated) {
      // A base opened anew: its digest is not cached yet.
      state.PauseTiming();
      store.reset();
      store = changed_store(bytes, changed);
      state.ResumeTiming();
      if (!store) return state.SkipWithError("the changes could not be made");
    }
    const auto start = std::chrono::steady_clock::now();
    const auto written = save_incrementally(*store);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!written) return state.SkipWithError("the save failed");
    size = *written;
  }
  const double mutool =
      bench::median_seconds({"mutool", "clean", file.string(), out_file}, 5);
  const double per_save = seconds / static_cast<double>(state.iterations());
  state.counters["ratio_to_mutool"] = mutool > 0 ? per_save / mutool : 0;
  state.counters["mutool_ms"] = mutool * 1e3;
  state.counters["update_bytes"] = static_cast<double>(size);
  state.counters["file_MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_IncrementalSave)
    ->ArgNames({"pages", "changed", "repeated"})
    ->ArgsProduct({{1000, 10000}, {1, 10, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
