// The page text of every page of a large manual: source2e.pdf twice over (2,442 pages,
// made with qpdf --empty --pages), each page extracted and its answer written, with one
// font cache and one thread, against `mutool draw -F txt` of the same file. Reports
// both times and both peak resident sizes (ours from getrusage, mutool's from wait4).
// OSMIRA_PAGE_TEXT_BENCH_PDF names another source document.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/text/page_text.hpp"
#include "osmirapdf/text/page_text_answer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace osmirapdf;

const fs::path& big_pdf() {
  static const fs::path path = [] {
    fs::path source = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf";
    if (const char* file = std::getenv("OSMIRA_PAGE_TEXT_BENCH_PDF")) source = file;
    const fs::path out = fs::temp_directory_path() / "osmira-page-text-big.pdf";
    if (bench::run_quietly({"qpdf", "--empty", "--pages", source.string(), source.string(), "--",
                            out.string()}) > 3) {
      std::fprintf(stderr, "page_text_bench: qpdf could not make %s\n", out.c_str());
      std::exit(1);
    }
    return out;
  }();
  return path;
}

struct ChildUsage {
  long peak_kib = -1;
  double cpu_seconds = 0;
};

double cpu_seconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Peak resident memory (KiB) and processor time of a program run to its end; on a
// loaded machine the processor times compare more fairly than wall times.
ChildUsage program_usage(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return {usage.ru_maxrss, cpu_seconds(usage)};
}

void BM_PageTextEveryPage(benchmark::State& state) {
  std::uint64_t glyphs = 0;
  std::uint64_t bytes = 0;
  std::size_t pages = 0;
  // Made before the timing starts: qpdf's run is not part of the figure.
  const fs::path& file = big_pdf();
  for (auto _ : state) {
    auto reader = cos::open_reader(
        cos::share_source(std::make_shared<bench::FileByteSource>(file)), {});
    if (!reader) return state.SkipWithError("the big file does not open");
    const Document document(cos::ObjectStore(std::move(*reader)), DocumentServices{});
    auto tree = model::read_page_tree(document.reader());
    if (!tree) return state.SkipWithError("the page tree does not read");
    text::FontCache& fonts = text::page_text_fonts(document);
    pages = tree->pages.size();
    for (std::size_t i = 0; i < pages; ++i) {
      auto page = text::extract_page_text(document, fonts, model::page_at(*tree, i));
      if (!page) return state.SkipWithError(page.error().message().c_str());
      glyphs += page->glyphs.size();
      bytes += text::page_text_answer(*page).size();
    }
  }
  const std::vector<std::string> mutool{"mutool", "draw", "-q", "-F", "txt", "-o", "/dev/null",
                                        file.string()};
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["glyphs"] = static_cast<double>(glyphs) / static_cast<double>(state.iterations());
  state.counters["answer_bytes"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
  state.counters["mutool_s"] = bench::median_seconds(mutool, 3);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["cpu_s"] = cpu_seconds(usage) / static_cast<double>(state.iterations());
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  const ChildUsage theirs = program_usage(mutool);
  state.counters["mutool_cpu_s"] = theirs.cpu_seconds;
  state.counters["mutool_peak_rss_MiB"] = static_cast<double>(theirs.peak_kib) / 1024.0;
}
BENCHMARK(BM_PageTextEveryPage)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
