// Opening every corpus file, and the variants qpdf makes of it, over a memory source
// and over ranged reads, compared with what qpdf and pdfinfo report of the same file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "support/documents.hpp"

namespace osmirapdf::render {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;

// A page as pdfinfo prints it: the size in points before the page's rotation is applied, and the
// rotation in degrees.
struct ReportedPage {
  double width = 0;
  double height = 0;
  int rotation = 0;
};

// Asks pdfinfo for pages 1 to the given count and returns the reports keyed by its 1-based page
// numbers.
std::map<int, ReportedPage> pdfinfo_pages(const fs::path& file, std::size_t pages,
                                          const std::string& password) {
  std::vector<std::string> argv = {"pdfinfo", "-f", "1", "-l", std::to_string(pages)};
  if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
  argv.push_back(file.string());
  const auto result = cached_command(argv);
  EXPECT_EQ(result.exit_code, 0) << file;
  std::map<int, ReportedPage> reports;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string page_word, key;
    int page = 0;
    // Lines of interest look like "Page 1 size: 612 x 792 pts" and "Page 1 rot: 0". The summary
    // line "Pages: 12" also starts with a word and a number, but has no third word and is skipped.
    if (!(words >> page_word >> page >> key) || page_word != "Page") continue;
    if (key == "size:") {
      std::string by;
      // The middle word is the "x" between the numbers. Indexing creates the report on the page's
      // first line, and the rotation line then fills the same one.
      words >> reports[page].width >> by >> reports[page].height;
    } else if (key == "rot:") {
      words >> reports[page].rotation;
    }
  }
  return reports;
}

std::size_t qpdf_page_count(const fs::path& file, const std::string& password) {
  std::vector<std::string> argv = {"qpdf"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.insert(argv.end(), {"--show-npages", file.string()});
  const auto result = cached_command(argv);
  EXPECT_EQ(result.exit_code, 0) << file;
  // Output of a failed run may hold no number, on which stoul would throw, so a failure counts as
  // 0 pages.
  return result.exit_code == 0 ? std::stoul(result.output) : 0;
}

// Loading a page parses its content, so pages are sampled: the first three (the ones
// the turned variant turns), the last, and for the files themselves eight spread
// between.
enum class Sample : std::uint8_t { Spread, Ends };

// Returns 0-based indexes in ascending order without repeats. For 100 pages Spread steps by 12 and
// gives 0, 1, 2, 12, 24 and so on to 96, then 99; Ends gives 0, 1, 2 and 99.
std::vector<std::uint32_t> sampled_pages(std::size_t count, Sample sample) {
  std::vector<std::uint32_t> pages;
  // With fewer than 8 pages count / 8 is 0, so the step is raised to 1 and every page is taken.
  // For Ends the step is the count itself, which only page 0 divides. A count of 0 never reaches
  // the modulo.
  const std::size_t step = sample == Sample::Spread ? std::max<std::size_t>(1, count / 8) : count;
  for (std::size_t page = 0; page < count; ++page) {
    if (page < 3 || page + 1 == count || page % step == 0) {
      pages.push_back(static_cast<std::uint32_t>(page));
    }
  }
  return pages;
}

// An empty string leaves the option unset, so the open runs with no password at all.
RenderOpenOptions with_password(const std::string& password) {
  RenderOpenOptions options;
  if (!password.empty()) options.password = syntax::SecretBytes(password);
  return options;
}

// Opens the file twice, whole from memory and in chunks, and holds page count, sizes and rotations
// against the two tools. The password goes to the tools as well as to the backend.
void compare_with_tools(const fs::path& file, Sample sample, const std::string& password = "") {
  SCOPED_TRACE(file.string());
  const RenderBackend* backend = testing::pdfium_backend();
  ASSERT_NE(backend, nullptr);
  const std::string bytes = read_file(file);
  const std::size_t count = qpdf_page_count(file, password);
  const auto reports = pdfinfo_pages(file, count, password);
  // Makes sure pdfinfo reported as many pages as qpdf counted, since at() below throws on a
  // missing one.
  ASSERT_EQ(reports.size(), count);
  for (const auto& source :
       {osmirapdf::testing::memory_source(bytes), osmirapdf::testing::chunked_source(bytes)}) {
    auto document = backend->open(source, with_password(password));
    ASSERT_TRUE(document.has_value()) << document.error().message();
    ASSERT_EQ((*document)->page_count(), count);
    for (const std::uint32_t page : sampled_pages(count, sample)) {
      const ReportedPage& theirs = reports.at(static_cast<int>(page) + 1);
      auto size = (*document)->page_size(page);
      ASSERT_TRUE(size.has_value()) << "page " << page << ": " << size.error().message();
      // pdfinfo gives the size before rotation and page_size the size after it. A 612 × 792 page
      // turned by 90 or 270 degrees must come back as 792 × 612; at 180 the sides keep their
      // places.
      const bool turned = theirs.rotation % 180 != 0;
      EXPECT_NEAR(size->width, turned ? theirs.height : theirs.width, 0.01) << "page " << page;
      EXPECT_NEAR(size->height, turned ? theirs.width : theirs.height, 0.01) << "page " << page;
      // The backend counts quarter turns, pdfinfo degrees.
      EXPECT_EQ(size->rotation * 90, theirs.rotation) << "page " << page;
    }
  }
}

// The corpus files as qpdf rewrites them with these options (all of them when the
// options are empty: the files themselves).
std::vector<fs::path> variants(const TempDir& folder, std::vector<std::string> options) {
  std::vector<fs::path> files;
  for (const fs::path& file : corpus_files()) {
    if (options.empty()) {
      files.push_back(file);
      continue;
    }
    // Copied for each file, as the rotation range below depends on that file's page count.
    std::vector<std::string> arguments = options;
    // qpdf refuses a page range past the last page.
    for (std::string& arg : arguments) {
      if (arg.starts_with("--rotate=")) {
        // Replaces whatever range the caller gave: a two-page file gets "1-2", one with three
        // pages or more "1-3".
        arg = "--rotate=+90:1-" + std::to_string(std::min<std::size_t>(3, qpdf_page_count(file, "")));
      }
    }
    // Encryption draws a fresh salt and key each time, so its copies are made anew.
    if (std::find(arguments.begin(), arguments.end(), "--encrypt") == arguments.end()) {
      auto made = osmirapdf::testing::qpdf_copy(file, arguments);
      EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(made.made)) << file;
      if (!made.path.empty()) files.push_back(std::move(made.path));
      continue;
    }
    // These copies lie in the caller's folder, which therefore has to live as long as the returned
    // paths are used.
    const fs::path out = folder.path() / file.filename();
    std::vector<std::string> argv = {"qpdf"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), {file.string(), out.string()});
    const auto made = run_command(argv);
    EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(made)) << out;
    if (fs::exists(out)) files.push_back(out);
  }
  return files;
}

TEST(RenderOpenCorpusTest, FilesAsTheyAre) {
  const TempDir folder;
  for (const fs::path& file : variants(folder, {})) compare_with_tools(file, Sample::Spread);
}

TEST(RenderOpenCorpusTest, WithObjectStreams) {
  const TempDir folder;
  for (const fs::path& file : variants(folder, {"--object-streams=generate"})) compare_with_tools(file, Sample::Ends);
}

TEST(RenderOpenCorpusTest, Linearized) {
  const TempDir folder;
  for (const fs::path& file : variants(folder, {"--linearize"})) compare_with_tools(file, Sample::Ends);
}

// The plus sign adds a quarter turn to the rotation a page already has, so pages turned in the
// original end up at other angles than 90.
TEST(RenderOpenCorpusTest, WithTheFirstPagesTurned) {
  const TempDir folder;
  for (const fs::path& file : variants(folder, {"--rotate=+90:1-3"})) compare_with_tools(file, Sample::Ends);
}

// Tries each file with no password, a wrong one, the owner's "o" and the user's "u". The first two
// must give different errors, so that a caller can tell asking for a password from asking again.
void check_encrypted(const std::vector<std::string>& encryption) {
  const TempDir folder;
  const RenderBackend* backend = testing::pdfium_backend();
  ASSERT_NE(backend, nullptr);
  for (const fs::path& file : variants(folder, encryption)) {
    SCOPED_TRACE(file.string());
    const auto source = osmirapdf::testing::memory_source(read_file(file));
    EXPECT_EQ(backend->open(source, {}).error(), RendererError(RendererError::PasswordRequired{}));
    EXPECT_EQ(backend->open(source, with_password("x")).error(),
              RendererError(RendererError::WrongPassword{}));
    EXPECT_TRUE(backend->open(source, with_password("o")).has_value());
    compare_with_tools(file, Sample::Ends, "u");
  }
}

// qpdf takes the user password, the owner password and the key length in that order, and "--" ends
// the encryption options.
TEST(RenderOpenCorpusTest, EncryptedWithAes256) { check_encrypted({"--encrypt", "u", "o", "256", "--"}); }

TEST(RenderOpenCorpusTest, EncryptedWithAes128) {
  // At 128 bits qpdf uses RC4 unless AES is asked for.
  check_encrypted({"--encrypt", "u", "o", "128", "--use-aes=y", "--"});
}

}  // namespace
}  // namespace osmirapdf::render
