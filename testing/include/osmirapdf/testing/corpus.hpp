#pragma once

// Real documents and trusted tools for the test suites. The corpus is made by
// scripts/test from Debian documentation packages; the tools (qpdf, poppler-utils,
// mupdf-tools) are installed by scripts/setup.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf::testing {

// Every PDF of the corpus folder (OSMIRA_CORPUS_DIR), sorted by name, or the part of it
// this pass reads: where the build or OSMIRA_CORPUS_SAMPLE=N asks for a sample, N files
// spread over their sizes up to that of asymptote.pdf, which is among them. An empty or
// missing corpus is a failure of the test run, not a reason to skip.
std::vector<std::filesystem::path> corpus_files();

// Every PDF of the corpus folder whatever the build samples, for the checks that are
// cheap per file but count what the whole corpus holds.
std::vector<std::filesystem::path> every_corpus_file();

// One of `count` shards of corpus_files(): every count-th file from `index`, so that
// the test runner can run a long corpus check side by side. A shard of a sample can
// be empty.
std::vector<std::filesystem::path> corpus_shard(std::size_t index, std::size_t count);

// Whether corpus_files() gives every file: counts of what the whole corpus holds hold
// only then.
bool corpus_counts_hold();

// A named file of the corpus folder, whatever the build samples; a missing file is a
// failure of the test run.
std::filesystem::path corpus_file(std::string_view name);

// corpus_files() and the metadata suites' own documents, which the corpus keeps in
// its folder "metadata", out of the corpus-wide suites.
std::vector<std::filesystem::path> metadata_corpus_files();

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

struct CommandResult {
  int exit_code = -1;
  std::string output;  // standard output only
};

// Runs a program directly (no shell), capturing its standard output.
CommandResult run_command(const std::vector<std::string>& argv);

// qpdf exits with 3 when it succeeded with warnings, which real documents often earn.
inline bool qpdf_succeeded(const CommandResult& result) {
  return result.exit_code == 0 || result.exit_code == 3;
}

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace osmirapdf::testing
