#include "osmirapdf/testing/corpus.hpp"

#include "warm_python.hpp"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

namespace osmirapdf::testing {

namespace {

// The reference document that suites and benchmarks look up by name.
constexpr std::string_view kReferenceDocument = "asymptote.pdf";

// A count the build sets, or the environment variable of the same name when given.
std::size_t count_setting(const char* name, std::size_t build_default) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::strtoul(text, nullptr, 10) : build_default;
}

// With a sample of N (a quick sanitised run), N files spread evenly over the corpus
// ordered by size, up to the reference document, which is always among them: under the
// sanitizers the larger files' extra pages cost more than the structures they add.
// 0: every file. The build sets the default, OSMIRA_CORPUS_SAMPLE overrides it.
std::size_t wanted_sample() { return count_setting("OSMIRA_CORPUS_SAMPLE", OSMIRA_CORPUS_SAMPLE); }

std::vector<std::filesystem::path> sample_of(std::vector<std::filesystem::path> files,
                                            std::size_t wanted) {
  if (wanted == 0 || wanted >= files.size()) return files;
  const auto reference = std::find_if(files.begin(), files.end(), [](const auto& file) {
    return file.filename() == kReferenceDocument;
  });
  const std::uintmax_t largest = reference != files.end()
                                     ? std::filesystem::file_size(*reference)
                                     : std::numeric_limits<std::uintmax_t>::max();
  std::vector<std::filesystem::path> by_size;
  for (const auto& file : files) {
    if (std::filesystem::file_size(file) <= largest) by_size.push_back(file);
  }
  std::stable_sort(by_size.begin(), by_size.end(), [](const auto& a, const auto& b) {
    return std::filesystem::file_size(a) < std::filesystem::file_size(b);
  });
  std::vector<std::filesystem::path> kept;
  for (std::size_t i = 0; i < wanted && i < by_size.size(); ++i) {
    kept.push_back(by_size[wanted == 1 ? 0 : i * (by_size.size() - 1) / (wanted - 1)]);
  }
  if (reference != files.end()) kept.push_back(*reference);
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

}  // namespace

std::vector<std::filesystem::path> every_corpus_file() {
  std::vector<std::filesystem::path> files;
  const char* dir = std::getenv("OSMIRA_CORPUS_DIR");
  if (dir != nullptr && std::filesystem::is_directory(dir)) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file() && entry.path().extension() == ".pdf") {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    ADD_FAILURE() << "no corpus PDFs in OSMIRA_CORPUS_DIR ("
                  << (dir ? dir : "unset") << "); run scripts/test";
  }
  return files;
}

std::vector<std::filesystem::path> corpus_files() { return sample_of(every_corpus_file(), wanted_sample()); }

std::vector<std::filesystem::path> corpus_shard(std::size_t index, std::size_t count) {
  const auto files = corpus_files();
  std::vector<std::filesystem::path> shard;
  for (std::size_t i = index; i < files.size(); i += count) shard.push_back(files[i]);
  return shard;
}

bool corpus_counts_hold() {
  return corpus_files().size() == every_corpus_file().size();
}

std::filesystem::path corpus_file(std::string_view name) {
  const char* dir = std::getenv("OSMIRA_CORPUS_DIR");
  const std::filesystem::path folder(dir != nullptr ? dir : "");
  std::filesystem::path path = folder / name;
  // The metadata suites' documents are kept apart from the corpus-wide ones.
  if (!std::filesystem::is_regular_file(path)) path = folder / "metadata" / name;
  if (!std::filesystem::is_regular_file(path)) {
    ADD_FAILURE() << "the corpus lacks " << name << "; run scripts/setup and scripts/corpus";
  }
  return path;
}

std::vector<std::filesystem::path> metadata_corpus_files() {
  auto files = corpus_files();
  const char* dir = std::getenv("OSMIRA_CORPUS_DIR");
  const std::filesystem::path folder = std::filesystem::path(dir != nullptr ? dir : "") / "metadata";
  if (std::filesystem::is_directory(folder)) {
    std::vector<std::filesystem::path> own;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().extension() == ".pdf") own.push_back(entry.path());
    }
    std::sort(own.begin(), own.end());
    files.insert(files.end(), own.begin(), own.end());
  }
  return files;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // In blocks, not through stream iterators: the tools' answers run to a hundred
  // megabytes, which a character at a time takes seconds to read in a test build.
  std::string bytes;
  std::error_code unknown_size;
  const std::uintmax_t size = std::filesystem::file_size(path, unknown_size);
  if (!unknown_size) bytes.reserve(static_cast<std::size_t>(size));
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

CommandResult run_command(const std::vector<std::string>& argv) {
  if (auto warm = run_in_warm_python(argv)) return std::move(*warm);
  CommandResult result;
  int pipe_fds[2];
  if (argv.empty() || ::pipe(pipe_fds) != 0) return result;
  // posix_spawn, not fork: copying the page tables of a sanitized test process for
  // every oracle run costs more than the run itself.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  ::posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    result.exit_code = 127;
    return result;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "osmira-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace osmirapdf::testing
