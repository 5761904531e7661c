// Repairing a large file whose startxref is broken, beside opening the intact file and
// one linear read of it, all measured in the same run.
//
// The file is made at benchmark time by qpdf from a real document (OSMIRA_REPAIR_BENCH_PDF,
// else asymptote.pdf of the corpus in OSMIRA_CORPUS_DIR, else build/corpus of the source
// tree), repeated until it holds at least 12 MB. Its broken copy has the startxref
// offset overwritten with letters, so the open finds no offset and rebuilds the map.
// Each repair benchmark reports its time against the goal: five times the intact open
// plus one linear read of the file.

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
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/cos/repair.hpp"

namespace {

namespace fs = std::filesystem;
using namespace osmirapdf::cos;

constexpr std::uintmax_t kTargetBytes = 12'000'000;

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
  if (const char* path = std::getenv("OSMIRA_REPAIR_BENCH_PDF")) return path;
  const char* corpus = std::getenv("OSMIRA_CORPUS_DIR");
  return fs::path(corpus != nullptr ? corpus : OSMIRA_SOURCE_DIR "/build/corpus") / "asymptote.pdf";
}

std::string read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

struct Files {
  fs::path intact;
  fs::path broken;
};

// The intact file (the document repeated to 12 MB) and its copy with a broken startxref.
const Files& files() {
  static const Files made = [] {
    const fs::path document = source_document();
    if (!fs::exists(document)) {
      std::fprintf(stderr, "cannot read %s\n", document.c_str());
      std::exit(1);
    }
    Files out{fs::temp_directory_path() / "osmira-repair-bench-intact.pdf",
              fs::temp_directory_path() / "osmira-repair-bench-broken.pdf"};
    auto copies = std::max<std::uintmax_t>(1, kTargetBytes / fs::file_size(document));
    for (;; ++copies) {
      std::vector<std::string> argv = {"qpdf", "--empty", "--pages"};
      for (std::uintmax_t i = 0; i < copies; ++i) argv.push_back(document);
      argv.push_back("--");
      argv.push_back(out.intact.string());
      if (const int status = run_quietly(argv); status != 0 && status != 3) {
        std::fprintf(stderr, "qpdf failed to make %s\n", out.intact.c_str());
        std::exit(1);
      }
      if (fs::file_size(out.intact) >= kTargetBytes) break;
    }
    std::string bytes = read_whole(out.intact);
    const std::size_t keyword = bytes.rfind("startxref");
    for (std::size_t i = keyword + 9; i < bytes.size(); ++i) {
      if (bytes[i] >= '0' && bytes[i] <= '9') bytes[i] = 'x';
    }
    std::ofstream(out.broken, std::ios::binary) << bytes;
    return out;
  }();
  return made;
}

// A file held in memory that the benchmark keeps: no copy per iteration.
class ViewByteSource final : public ByteSource {
 public:
  explicit ViewByteSource(const std::string& bytes) : bytes_(bytes) {}
  std::uint64_t length() const override { return bytes_.size(); }
  ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override {
    if (offset >= bytes_.size()) return std::size_t{0};
    const std::size_t n = std::min<std::size_t>(buffer.size(), bytes_.size() - offset);
    std::copy_n(bytes_.data() + offset, n, buffer.data());
    return n;
  }
  std::optional<osmirapdf::syntax::BytesView> whole_contents() const override { return bytes_; }

 private:
  const std::string& bytes_;
};

// The file read with pread on demand.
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

const std::string& intact_bytes() {
  static const std::string bytes = read_whole(files().intact);
  return bytes;
}
const std::string& broken_bytes() {
  static const std::string bytes = read_whole(files().broken);
  return bytes;
}

bool through_opener = true;

// The open of a file, and its catalog. While the opener does not hand damaged files
// over to the repair scan yet, the failed open is followed by the scan itself.
std::size_t open_file(const std::shared_ptr<SharedSource>& source) {
  auto reader = open_reader(source, OpenOptions{});
  if (!reader && reader.error().kind() == ReadError::Kind::NotPdf) {
    through_opener = false;
    WarningSink sink;
    (void)push_warning(sink, warning::XrefRepaired{}, 1000, false);
    reader = repair(source, OpenOptions{}, std::nullopt, std::move(sink));
  }
  if (!reader) {
    std::fprintf(stderr, "open failed: %s\n", reader.error().message().c_str());
    std::exit(1);
  }
  auto root = catalog(*reader);
  benchmark::DoNotOptimize(root);
  return reader->entries().size();
}

double seconds_of(const std::function<void()>& run) {
  std::vector<double> runs;
  for (int i = 0; i < 9; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

std::shared_ptr<SharedSource> in_memory(const std::string& bytes) {
  return share_source(std::make_shared<ViewByteSource>(bytes));
}
std::shared_ptr<SharedSource> from_file(const fs::path& file) {
  return share_source(std::make_shared<FileByteSource>(file));
}

// One linear read: the file from the page cache into memory.
double linear_read_seconds() {
  static const double seconds = seconds_of([] {
    auto bytes = read_whole(files().intact);
    benchmark::DoNotOptimize(bytes);
  });
  return seconds;
}

void report(benchmark::State& state, double seconds, double intact, std::size_t entries) {
  const double per_open = seconds / static_cast<double>(state.iterations());
  const double goal = 5 * intact + linear_read_seconds();
  state.counters["intact_open_ms"] = intact * 1e3;
  state.counters["linear_read_ms"] = linear_read_seconds() * 1e3;
  state.counters["goal_ms"] = goal * 1e3;
  state.counters["ratio_to_goal"] = per_open / goal;
  state.counters["ratio_to_intact"] = per_open / intact;
  state.counters["file_MB"] = static_cast<double>(broken_bytes().size()) / 1e6;
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["through_opener"] = through_opener ? 1 : 0;
}

void BM_RepairInMemory(benchmark::State& state) {
  const double intact = seconds_of([] { open_file(in_memory(intact_bytes())); });
  std::size_t entries = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    entries = open_file(in_memory(broken_bytes()));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, seconds, intact, entries);
}
BENCHMARK(BM_RepairInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file read through ranged reads, against the intact open from the file.
void BM_RepairFromFile(benchmark::State& state) {
  const double intact = seconds_of([] { open_file(from_file(files().intact)); });
  std::size_t entries = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    entries = open_file(from_file(files().broken));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, seconds, intact, entries);
}
BENCHMARK(BM_RepairFromFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
