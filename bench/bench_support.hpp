#pragma once

// What the benchmarks over large real files share: running the oracle tools (no
// shell), the source document from the corpus, the ~10,000-page file made from it
// with qpdf, and a byte source that reads a file on demand.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"

namespace osmirapdf::bench {

// Runs a program directly with its output discarded; its exit status (-1 when it did
// not exit normally, 127 when it could not start).
int run_quietly(const std::vector<std::string>& argv);

// What a program that exited 0 wrote to its standard output; none otherwise.
std::optional<std::string> command_output(const std::vector<std::string>& argv);

// The peak resident size of a command's process in KiB (its ru_maxrss), its output
// discarded; 0 when it did not exit 0.
long peak_rss_kib(const std::vector<std::string>& argv);

// The median wall time of a command over a number of runs; 0 when a run fails.
double median_seconds(const std::vector<std::string>& argv, int runs);

// The fastest of the peers' median times over five runs each, every peer writing to
// `out`, which is removed afterwards; 0 when every peer failed.
double fastest_peer(const std::vector<std::vector<std::string>>& peers, const std::filesystem::path& out);

// The corpus folder's file of that name (OSMIRA_CORPUS_DIR names the folder).
std::filesystem::path corpus_document(const std::string& name);

// The document a benchmark starts from: the file named by the environment variable
// when set, else asymptote.pdf of the corpus (OSMIRA_CORPUS_DIR, else build/corpus of
// the source tree).
std::filesystem::path source_document(const char* override_variable);

// The page count qpdf reports; 0 when it cannot read the file.
int qpdf_page_count(const std::filesystem::path& file);

// The document repeated with `qpdf --empty --pages` to at least the given number of
// pages, written to the temporary folder under the given name once per run. Exits
// the benchmark program when the file cannot be made.
const std::filesystem::path& big_file(const std::filesystem::path& document,
                                      int target_pages, const std::string& name);

// The whole contents of a file.
std::string read_file(const std::filesystem::path& file);

// A file read with pread on demand: nothing is held beyond what the reader asks for.
class FileByteSource final : public cos::ByteSource {
 public:
  explicit FileByteSource(const std::filesystem::path& path);
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  std::uint64_t length() const override { return length_; }
  cos::ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override;

 private:
  int fd_;
  std::uint64_t length_;
};

}  // namespace osmirapdf::bench
