/*
 * Runs outside programs for the benchmarks and turns their exit status, output, time or memory
 * into plain values. The command helpers all go through run, which forks, executes the program
 * without a shell and waits for it, so one call is one finished process. Failures mostly come back
 * as 0, an empty string or no value, which callers must check; big_file instead ends the program.
 * Paths made by big_file are remembered for the life of the process.
 */
#include "bench_support.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

namespace osmirapdf::bench {
namespace fs = std::filesystem;
namespace {

// Runs a program directly, its standard output into `output` when given, its
// resource use into `usage` when given.
int run(const std::vector<std::string>& argv, std::string* output, struct rusage* usage = nullptr) {
  int pipe_fds[2] = {-1, -1};
  if (output != nullptr && ::pipe(pipe_fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Takes the standard error in every case, and the standard output too when nobody asked for
    // it.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(output != nullptr ? pipe_fds[1] : null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (output != nullptr) {
      ::close(pipe_fds[0]);
      ::close(pipe_fds[1]);
    }
    // execvp wants an array of mutable pointers ended by a null one. The pointers refer to the
    // strings in argv, which outlive the call.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  // The parent must give up its own write end first, or read would never see the end of the
  // output. Reading comes before waiting because a child that fills the pipe blocks until someone
  // drains it.
  if (output != nullptr) {
    ::close(pipe_fds[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
      output->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
  }
  int status = 0;
  struct rusage ignored {};
  ::wait4(pid, &status, 0, usage != nullptr ? usage : &ignored);
  // A child killed by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int run_quietly(const std::vector<std::string>& argv) { return run(argv, nullptr); }

std::optional<std::string> command_output(const std::vector<std::string>& argv) {
  std::string output;
  if (run(argv, &output) != 0) return std::nullopt;
  return output;
}

long peak_rss_kib(const std::vector<std::string>& argv) {
  // wait4 fills this for the one child it waited for, so earlier commands do not raise the figure.
  struct rusage usage {};
  if (run(argv, nullptr, &usage) != 0) return 0;
  return usage.ru_maxrss;
}

double median_seconds(const std::vector<std::string>& argv, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    // One failed run discards the times already taken.
    if (run_quietly(argv) != 0) return 0.0;
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (times.empty()) return 0.0;
  std::sort(times.begin(), times.end());
  // The middle of the sorted times: the second of three, and for an even number the upper of the
  // two middle ones, such as the third of four.
  return times[times.size() / 2];
}

double fastest_peer(const std::vector<std::vector<std::string>>& peers, const fs::path& out) {
  double fastest = 0;
  for (const std::vector<std::string>& peer : peers) {
    const double median = median_seconds(peer, 5);
    // 0 means no peer has succeeded yet. Medians of 0, 2.5 and 1.8 leave 0, then 2.5, then 1.8; a
    // failed peer after that is passed over by the test for a positive median.
    if (fastest == 0 || (median > 0 && median < fastest)) fastest = median;
  }
  fs::remove(out);
  return fastest;
}

fs::path corpus_document(const std::string& name) {
  const char* corpus = std::getenv("OSMIRA_CORPUS_DIR");
  return fs::path(corpus != nullptr ? corpus : OSMIRA_SOURCE_DIR "/build/corpus") / name;
}

fs::path source_document(const char* override_variable) {
  if (const char* path = std::getenv(override_variable)) return path;
  return corpus_document("asymptote.pdf");
}

int qpdf_page_count(const fs::path& file) {
  std::string output;
  if (run({"qpdf", "--show-npages", file.string()}, &output) != 0) return 0;
  // atoi gives 0 for output that does not begin with a number, the same answer as for a failed
  // run.
  return std::atoi(output.c_str());
}

const fs::path& big_file(const fs::path& document, int target_pages, const std::string& name) {
  // Keyed by the name alone, so each document and page target needs a name of its own. References
  // to a map's values stay valid as more are added, which lets the function return one.
  static std::map<std::string, fs::path> made;
  if (const auto found = made.find(name); found != made.end()) return found->second;
  const int pages = qpdf_page_count(document);
  if (pages <= 0) {
    std::fprintf(stderr, "cannot read %s\n", document.c_str());
    std::exit(1);
  }
  const fs::path big = fs::temp_directory_path() / name;
  // Made under a name of this process and renamed into place, so that benchmarks
  // running at once never read a file another one is still writing.
  const fs::path making = fs::temp_directory_path() / (name + "." + std::to_string(::getpid()) + ".making");
  std::vector<std::string> argv = {"qpdf", "--empty", "--pages"};
  // Rounds up: 10,000 pages from a document of 300 take 34 copies, 10,200 pages.
  for (int copies = (target_pages + pages - 1) / pages; copies > 0; --copies) {
    argv.push_back(document.string());
  }
  argv.push_back("--");
  argv.push_back(making.string());
  // qpdf exits 3 when it succeeded with warnings.
  std::error_code renamed;
  if (const int status = run_quietly(argv); status != 0 && status != 3) {
    std::fprintf(stderr, "qpdf failed to make %s\n", big.c_str());
    fs::remove(making, renamed);
    std::exit(1);
  }
  // Both names lie in the same folder, so the rename replaces an earlier file in one step.
  fs::rename(making, big, renamed);
  if (renamed) {
    std::fprintf(stderr, "cannot put %s in place: %s\n", big.c_str(), renamed.message().c_str());
    std::exit(1);
  }
  return made.emplace(name, big).first->second;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FileByteSource::FileByteSource(const fs::path& path)
    : fd_(::open(path.c_str(), O_RDONLY)), length_(fs::file_size(path)) {}

FileByteSource::~FileByteSource() {
  if (fd_ >= 0) ::close(fd_);
}

cos::ReadAnswer FileByteSource::read_at(std::uint64_t offset, std::span<char> buffer) const {
  // pread takes the offset with the call and leaves the descriptor's position alone, so reads do
  // not depend on one another. It may return fewer bytes than asked for, and 0 at the end of the
  // file.
  const ssize_t n = ::pread(fd_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
  if (n < 0) return cos::SourceFailure{"pread failed"};
  return static_cast<std::size_t>(n);
}

}  // namespace osmirapdf::bench
