// From opening a large file to the boxes of one page deep inside it: the open, the
// page tree walk (page count), then the five boxes, rotation and geometry of page
// 5,000.
//
// The file is made at benchmark time by qpdf from a real document of a few hundred
// pages (OSMIRA_PAGE_TREE_BENCH_PDF, else asymptote.pdf of the corpus in
// OSMIRA_CORPUS_DIR, else build/corpus of the source tree), repeated to about 10,000
// pages. The same run times `pdfinfo -f 5000 -l 5000 -box big.pdf` on that file;
// each benchmark reports its time as a ratio to it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"

namespace {

namespace fs = std::filesystem;
namespace cos = osmirapdf::cos;
namespace model = osmirapdf::model;

constexpr std::size_t kPage = 5000;  // one-based, as pdfinfo counts

// Runs a program (no shell) with its output sent to /dev/null; its exit status.
int run_quietly(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

fs::path source_document() {
  if (const char* path = std::getenv("OSMIRA_PAGE_TREE_BENCH_PDF")) return path;
  const char* corpus = std::getenv("OSMIRA_CORPUS_DIR");
  return fs::path(corpus != nullptr ? corpus : OSMIRA_SOURCE_DIR "/build/corpus") /
         "asymptote.pdf";
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

// Pages of a file by our own reader; 0 when it does not open.
std::size_t our_page_count(const fs::path& file) {
  auto reader = cos::open_reader(
      cos::share_source(std::make_shared<cos::MemoryByteSource>(read_bytes(file))),
      cos::OpenOptions{});
  if (!reader) return 0;
  auto tree = model::read_page_tree(*reader);
  return tree ? tree->page_count() : 0;
}

// big.pdf: the source document repeated to about 10,000 pages, made once per run.
const fs::path& big_file() {
  static const fs::path path = [] {
    const fs::path document = source_document();
    const std::size_t pages = our_page_count(document);
    if (pages == 0) {
      std::fprintf(stderr, "cannot read %s\n", document.c_str());
      std::exit(1);
    }
    const fs::path big = fs::temp_directory_path() / "osmira-page-tree-bench-big.pdf";
    std::vector<std::string> argv = {"qpdf", "--empty", "--pages"};
    for (std::size_t copies = (10000 + pages - 1) / pages; copies > 0; --copies)
      argv.push_back(document);
    argv.push_back("--");
    argv.push_back(big.string());
    if (const int status = run_quietly(argv); status != 0 && status != 3) {
      std::fprintf(stderr, "qpdf failed to make %s\n", big.c_str());
      std::exit(1);
    }
    return big;
  }();
  return path;
}

// The file read with pread on demand.
class FileByteSource final : public cos::ByteSource {
 public:
  explicit FileByteSource(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDONLY)), length_(fs::file_size(path)) {}
  ~FileByteSource() override { ::close(fd_); }
  std::uint64_t length() const override { return length_; }
  cos::ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override {
    const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0) return cos::SourceFailure{"pread failed"};
    return static_cast<std::size_t>(n);
  }

 private:
  int fd_;
  std::uint64_t length_;
};

// Seconds per `pdfinfo -f 5000 -l 5000 -box big.pdf`, the median of a few runs.
double pdfinfo_seconds() {
  static const double seconds = [] {
    const std::string page = std::to_string(kPage);
    std::vector<double> runs;
    for (int i = 0; i < 21; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (run_quietly({"pdfinfo", "-f", page, "-l", page, "-box", big_file().string()}) != 0)
        return 0.0;
      runs.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
  }();
  return seconds;
}

// Open, page tree, then everything pdfinfo -box prints of the page. The page count.
std::size_t open_to_page_boxes(std::shared_ptr<cos::SharedSource> source,
                               benchmark::State& state) {
  auto reader = cos::open_reader(std::move(source), cos::OpenOptions{});
  if (!reader) {
    state.SkipWithError(reader.error().message().c_str());
    return 0;
  }
  auto tree = model::read_page_tree(*reader);
  if (!tree || tree->page_count() < kPage) {
    state.SkipWithError("no page 5,000");
    return 0;
  }
  const model::PageHandle page = model::page_at(*tree, kPage - 1);
  auto boxes = model::page_boxes(page);
  auto bleed = model::page_box(page, "BleedBox");
  auto trim = model::page_box(page, "TrimBox");
  auto art = model::page_box(page, "ArtBox");
  auto geometry = model::page_geometry(page);
  if (!boxes || !bleed || !trim || !art || !geometry) {
    state.SkipWithError("page 5,000 has no boxes");
    return 0;
  }
  benchmark::DoNotOptimize(boxes);
  benchmark::DoNotOptimize(bleed);
  benchmark::DoNotOptimize(trim);
  benchmark::DoNotOptimize(art);
  benchmark::DoNotOptimize(geometry);
  return tree->page_count();
}

void report(benchmark::State& state, double seconds, std::size_t pages) {
  const double per_run = seconds / static_cast<double>(state.iterations());
  state.counters["pdfinfo_ms"] = pdfinfo_seconds() * 1e3;
  state.counters["ratio_to_pdfinfo"] = pdfinfo_seconds() > 0 ? per_run / pdfinfo_seconds() : 0;
  state.counters["pages"] = static_cast<double>(pages);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(big_file())) / 1e6;
}

template <class MakeSource>
void run(benchmark::State& state, const MakeSource& make) {
  pdfinfo_seconds();
  std::size_t pages = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    pages = open_to_page_boxes(make(), state);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, seconds, pages);
}

void BM_PageBoxesFromFile(benchmark::State& state) {
  const fs::path& file = big_file();
  run(state, [&] { return cos::share_source(std::make_shared<FileByteSource>(file)); });
}
BENCHMARK(BM_PageBoxesFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file read into memory first; the read is part of the time.
void BM_PageBoxesFromMemory(benchmark::State& state) {
  const fs::path& file = big_file();
  run(state, [&] {
    return cos::share_source(std::make_shared<cos::MemoryByteSource>(read_bytes(file)));
  });
}
BENCHMARK(BM_PageBoxesFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdfinfoPageBoxes(benchmark::State& state) {
  const std::string file = big_file().string();
  const std::string page = std::to_string(kPage);
  for (auto _ : state) run_quietly({"pdfinfo", "-f", page, "-l", page, "-box", file});
}
BENCHMARK(BM_PdfinfoPageBoxes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
