// Opening a large file: the open (header, startxref, the cross-reference table, the
// check of every in-use offset), then the catalog and the root of the page tree.
//
// The file is made at benchmark time by qpdf from a real document of several hundred
// pages (OSMIRA_READER_BENCH_PDF, else asymptote.pdf of the corpus in
// OSMIRA_CORPUS_DIR, else build/corpus of the source tree), repeated to about 10,000
// pages. The same run times `mutool show big.pdf trailer` on that file; each open
// benchmark reports its time as a ratio to it, and the heap the reader holds.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"

namespace {

namespace fs = std::filesystem;
using namespace osmirapdf::cos;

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
  if (const char* path = std::getenv("OSMIRA_READER_BENCH_PDF")) return path;
  const char* corpus = std::getenv("OSMIRA_CORPUS_DIR");
  return fs::path(corpus != nullptr ? corpus : OSMIRA_SOURCE_DIR "/build/corpus") / "asymptote.pdf";
}

// Reads the page count qpdf reports.
int page_count(const fs::path& file) {
  const std::string out = (fs::temp_directory_path() / "osmira-reader-bench-pages.txt").string();
  const std::string command = "qpdf --show-npages '" + file.string() + "' > '" + out + "'";
  if (std::system(command.c_str()) != 0) return 0;
  std::ifstream in(out);
  int pages = 0;
  in >> pages;
  return pages;
}

// big.pdf: the source document repeated to about 10,000 pages, made once per run.
const fs::path& big_file() {
  static const fs::path path = [] {
    const fs::path document = source_document();
    const int pages = page_count(document);
    if (pages <= 0) {
      std::fprintf(stderr, "cannot read %s\n", document.c_str());
      std::exit(1);
    }
    const fs::path big = fs::temp_directory_path() / "osmira-reader-bench-big.pdf";
    std::vector<std::string> argv = {"qpdf", "--empty", "--pages"};
    for (int copies = (10000 + pages - 1) / pages; copies > 0; --copies) argv.push_back(document);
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

// The file read with pread on demand: nothing is held beyond what the reader asks for.
class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(const fs::path& path)
      : fd_(::open(path.c_str(), O_RDONLY)), length_(fs::file_size(path)) {}
  ~FileByteSource() override { ::close(fd_); }
  std::uint64_t length() const override { return length_; }
  ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override {
    const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0) return SourceFailure{"pread failed"};
    return static_cast<std::size_t>(n);
  }

 private:
  int fd_;
  std::uint64_t length_;
};

// Seconds per `mutool show big.pdf trailer`, the median of a few runs.
double mutool_seconds() {
  static const double seconds = [] {
    std::vector<double> runs;
    for (int i = 0; i < 41; ++i) {
      const auto start = std::chrono::steady_clock::now();
      if (run_quietly({"mutool", "show", big_file().string(), "trailer"}) != 0) return 0.0;
      runs.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
  }();
  return seconds;
}

// Open, catalog, page-tree root; the reader is kept to the end of the iteration.
std::size_t open_to_page_root(std::shared_ptr<SharedSource> source, benchmark::State& state) {
  auto reader = open_reader(std::move(source), OpenOptions{});
  if (!reader) {
    state.SkipWithError(reader.error().message().c_str());
    return 0;
  }
  auto root = catalog(*reader);
  const auto* pages = root ? osmirapdf::syntax::dict_get(**root, "Pages") : nullptr;
  if (pages == nullptr) {
    state.SkipWithError("no page tree");
    return 0;
  }
  auto tree = resolve(*reader, *pages);
  benchmark::DoNotOptimize(tree);
  return reader->entries.size();
}

// The heap a reader holds once it has opened the file and loaded its page-tree root.
std::size_t held_bytes(const std::function<std::shared_ptr<SharedSource>()>& make_source) {
  const std::size_t before = mallinfo2().uordblks;
  auto reader = open_reader(make_source(), OpenOptions{});
  if (!reader) return 0;
  auto root = catalog(*reader);
  const std::size_t after = mallinfo2().uordblks;
  return after > before ? after - before : 0;
}

void report(benchmark::State& state, double seconds, std::size_t entries, std::size_t held) {
  const double per_open = seconds / static_cast<double>(state.iterations());
  state.counters["mutool_ms"] = mutool_seconds() * 1e3;
  state.counters["ratio_to_mutool"] = mutool_seconds() > 0 ? per_open / mutool_seconds() : 0;
  state.counters["xref_entries"] = static_cast<double>(entries);
  state.counters["file_MB"] = static_cast<double>(fs::file_size(big_file())) / 1e6;
  state.counters["held_MB"] = static_cast<double>(held) / 1e6;
  state.counters["held_bytes_per_entry"] =
      entries > 0 ? static_cast<double>(held) / static_cast<double>(entries) : 0;
}

void BM_OpenFromFile(benchmark::State& state) {
  const fs::path& file = big_file();
  mutool_seconds();
  const auto make = [&] { return share_source(std::make_shared<FileByteSource>(file)); };
  std::size_t entries = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    entries = open_to_page_root(make(), state);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, seconds, entries, held_bytes(make));
}
BENCHMARK(BM_OpenFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with the file read into memory first (the read is part of the time).
void BM_OpenFromMemory(benchmark::State& state) {
  const fs::path& file = big_file();
  mutool_seconds();
  const auto make = [&] {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return share_source(std::make_shared<MemoryByteSource>(std::move(bytes).str()));
  };
  std::size_t entries = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    entries = open_to_page_root(make(), state);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, seconds, entries, held_bytes(make));
}
BENCHMARK(BM_OpenFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MutoolShowTrailer(benchmark::State& state) {
  const std::string file = big_file().string();
  for (auto _ : state) run_quietly({"mutool", "show", file, "trailer"});
}
BENCHMARK(BM_MutoolShowTrailer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
