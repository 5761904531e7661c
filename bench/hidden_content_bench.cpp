// The hidden-content finder on every page of the first 1,000 pages of octave.pdf
// (octave-doc; made with qpdf --empty --pages), one thread, one run's options and
// budget, against `mutool draw -q -F stext` of the same file, which also walks all
// content and places every glyph. Reports both processor times and their ratio
// (goal: at most 0.5). OSMIRA_HIDDEN_CONTENT_BENCH_PDF names another source document.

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
#include "osmirapdf/ops/sanitise/hidden/finder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace osmirapdf;

const fs::path& first_pages() {
  static const fs::path path = [] {
    fs::path source = "/usr/share/doc/octave/octave.pdf";
    if (const char* file = std::getenv("OSMIRA_HIDDEN_CONTENT_BENCH_PDF")) source = file;
    const fs::path out = fs::temp_directory_path() / "osmira-hidden-content-1000.pdf";
    if (bench::run_quietly({"qpdf", "--empty", "--pages", source.string(), "1-1000", "--", out.string()}) > 3) {
      std::fprintf(stderr, "hidden_content_bench: qpdf could not make %s\n", out.c_str());
      std::exit(1);
    }
    return out;
  }();
  return path;
}

double cpu_seconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processor time of a program run to its end; on a loaded machine processor
// times compare more fairly than wall times. 0 when it fails.
double program_cpu_seconds(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid < 0) return 0;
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return cpu_seconds(usage);
}

double own_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return cpu_seconds(usage);
}

void BM_HiddenContentEveryPage(benchmark::State& state) {
  const fs::path& file = first_pages();
  std::size_t pages = 0;
  std::uint64_t removals = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double start = own_cpu_seconds();
    auto reader = cos::open_reader(cos::share_source(std::make_shared<bench::FileByteSource>(file)), {});
    if (!reader) return state.SkipWithError("the file does not open");
    const Document document(cos::ObjectStore(std::move(*reader)), DocumentServices{});
    auto tree = model::read_page_tree(document.reader());
    if (!tree) return state.SkipWithError("the page tree does not read");
    auto options = ops::sanitise_options(document.store());
    if (!options) return state.SkipWithError("the options do not read");
    ops::WorkBudget budget;
    ops::UnreadableContentCache unreadable;
    pages = tree->pages.size();
    for (std::size_t i = 0; i < pages; ++i) {
      auto found = ops::find_hidden_content(document, *tree, i, *options, budget, unreadable);
      if (!found) return state.SkipWithError(found.error().message().c_str());
      removals += found->findings.removed_objects.size() + found->findings.text_cuts.size();
    }
    cpu += own_cpu_seconds() - start;
  }
  const double iterations = static_cast<double>(state.iterations());
  const double mutool = program_cpu_seconds({"mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null", file.string()});
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["removals"] = static_cast<double>(removals) / iterations;
  state.counters["cpu_s"] = cpu / iterations;
  state.counters["mutool_cpu_s"] = mutool;
  state.counters["ratio"] = mutool > 0 ? cpu / iterations / mutool : 0;
}
BENCHMARK(BM_HiddenContentEveryPage)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
