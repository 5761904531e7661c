// Parsing and walking every page of a large manual: open and page tree, then the
// content of every page loaded and walked with a visitor that overrides nothing; and
// each half alone. The document is octave.pdf of octave-doc
// (OSMIRA_CONTENT_WALK_BENCH_PDF overrides it). Each benchmark reports its time as a
// ratio to three mutool runs of the same file: a script that runs every page into a
// device that draws nothing (the fairest peer), the trace device with its output
// discarded, and `mutool show -b` of every content stream (decoding only, the floor).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/content/walk.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/page_tree.hpp"

namespace {

namespace fs = std::filesystem;
namespace cos = osmirapdf::cos;
namespace model = osmirapdf::model;
namespace content = osmirapdf::content;

fs::path document() {
  if (const char* file = std::getenv("OSMIRA_CONTENT_WALK_BENCH_PDF")) return file;
  return "/usr/share/doc/octave/octave.pdf";
}

const std::string& file_bytes() {
  static const std::string bytes = osmirapdf::bench::read_file(document());
  return bytes;
}

cos::Reader open() {
  auto reader = cos::open_reader(
      cos::share_source(std::make_shared<cos::MemoryByteSource>(file_bytes())), {});
  if (!reader) {
    std::fprintf(stderr, "content_walk_bench: %s\n", reader.error().message().c_str());
    std::exit(1);
  }
  return std::move(*reader);
}

struct Page {
  content::PageContent content;
  osmirapdf::syntax::SharedObject resources;
};

// Every page's content, loaded.
std::vector<Page> load_pages(const cos::Reader& reader, const model::PageTree& tree) {
  std::vector<Page> pages;
  pages.reserve(tree.page_count());
  for (std::size_t i = 0; i < tree.page_count(); ++i) {
    const model::PageHandle page = model::page_at(tree, i);
    auto loaded = content::load_page_content(reader, page.entry->dict, *page.id);
    if (!loaded) continue;
    pages.push_back(Page{std::move(*loaded),
                         model::inherited_resources(page).value_or(nullptr)});
  }
  return pages;
}

// Each page's parsed operations walked, or (`lex_again`) its text lexed again.
std::uint64_t walk_pages(const cos::Reader& reader, const std::vector<Page>& pages,
                         bool lex_again = false) {
  content::ContentVisitor nothing;
  std::uint64_t operations = 0;
  for (const Page& page : pages) {
    auto walked =
        lex_again ? content::walk_content(content::WalkContext(reader, nothing),
                                          page.content.source_text, page.resources, {})
                  : content::walk_parsed_content(content::WalkContext(reader, nothing),
                                                 page.content, page.resources, {});
    if (walked) operations += walked->operations;
  }
  return operations;
}

// The object numbers of every page's content streams, for `mutool show -b`.
std::vector<std::string> content_stream_numbers() {
  const cos::Reader reader = open();
  auto tree = model::read_page_tree(reader);
  std::vector<std::string> numbers;
  if (!tree) return numbers;
  for (const model::PageEntry& page : tree->pages) {
    const auto* contents = osmirapdf::syntax::dict_get(page.dict, "Contents");
    if (contents == nullptr) continue;
    if (const auto* id = contents->as_reference()) numbers.push_back(std::to_string(id->number));
  }
  return numbers;
}

struct Peers {
  double run_script = 0;
  double trace = 0;
  double show = 0;
};

const Peers& peers() {
  static const Peers measured = [] {
    const fs::path script = fs::temp_directory_path() / "osmira-content-walk-bench.js";
    std::ofstream(script) << "var doc = new Document(scriptArgs[0]); for (var i = 0, n = "
                             "doc.countPages(); i < n; ++i) doc.loadPage(i).run({}, Identity, null);\n";
    const std::string file = document().string();
    Peers p;
    p.run_script = osmirapdf::bench::median_seconds({"mutool", "run", script.string(), file}, 5);
    p.trace = osmirapdf::bench::median_seconds({"mutool", "draw", "-q", "-F", "trace", "-o", "/dev/null", file}, 3);
    std::vector<std::string> show{"mutool", "show", "-b", "-o", "/dev/null", file};
    const auto numbers = content_stream_numbers();
    show.insert(show.end(), numbers.begin(), numbers.end());
    p.show = osmirapdf::bench::median_seconds(show, 5);
    return p;
  }();
  return measured;
}

void report(benchmark::State& state, double seconds) {
  const double per_run = seconds / static_cast<double>(state.iterations());
  const Peers& p = peers();
  state.counters["mutool_run_ms"] = p.run_script * 1e3;
  state.counters["ratio_to_mutool_run"] = p.run_script > 0 ? per_run / p.run_script : 0;
  state.counters["ratio_to_mutool_trace"] = p.trace > 0 ? per_run / p.trace : 0;
  state.counters["ratio_to_mutool_show"] = p.show > 0 ? per_run / p.show : 0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

template <class Body>
void timed(benchmark::State& state, const Body& body) {
  peers();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, seconds);
}

// Everything: open, page tree, load and walk every page.
void BM_OpenLoadAndWalkEveryPage(benchmark::State& state) {
  std::uint64_t operations = 0;
  timed(state, [&] {
    const cos::Reader reader = open();
    auto tree = model::read_page_tree(reader);
    if (!tree) return;
    // Page by page, as a viewer would: only one page's content is held at a time.
    content::ContentVisitor nothing;
    operations = 0;
    for (std::size_t i = 0; i < tree->page_count(); ++i) {
      const model::PageHandle page = model::page_at(*tree, i);
      auto loaded = content::load_page_content(reader, page.entry->dict, *page.id);
      if (!loaded) continue;
      auto walked = content::walk_parsed_content(
          content::WalkContext(reader, nothing), *loaded,
          model::inherited_resources(page).value_or(nullptr), {});
      if (walked) operations += walked->operations;
    }
  });
  state.counters["operations"] = static_cast<double>(operations);
}
BENCHMARK(BM_OpenLoadAndWalkEveryPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Open, page tree and the loading of every page's content.
void BM_OpenAndLoadEveryPage(benchmark::State& state) {
  timed(state, [&] {
    const cos::Reader reader = open();
    auto tree = model::read_page_tree(reader);
    if (!tree) return;
    benchmark::DoNotOptimize(load_pages(reader, *tree));
  });
}
BENCHMARK(BM_OpenAndLoadEveryPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The walk alone, over content loaded once.
void BM_WalkEveryPage(benchmark::State& state) {
  const cos::Reader reader = open();
  auto tree = model::read_page_tree(reader);
  if (!tree) {
    state.SkipWithError("no page tree");
    return;
  }
  const std::vector<Page> pages = load_pages(reader, *tree);
  timed(state, [&] { benchmark::DoNotOptimize(walk_pages(reader, pages)); });
}
BENCHMARK(BM_WalkEveryPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The walk alone, lexing every page's text again.
void BM_WalkEveryPageLexedAgain(benchmark::State& state) {
  const cos::Reader reader = open();
  auto tree = model::read_page_tree(reader);
  if (!tree) {
    state.SkipWithError("no page tree");
    return;
  }
  const std::vector<Page> pages = load_pages(reader, *tree);
  timed(state, [&] { benchmark::DoNotOptimize(walk_pages(reader, pages, true)); });
}
BENCHMARK(BM_WalkEveryPageLexedAgain)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
