/*
 * Checks a saved PDF against its source with outside tools: qpdf for validity and page count,
 * pdfinfo for page sizes and, on request, pdftotext for text. expect_saved_file_matches writes the
 * bytes to disk first, because the tools need a path, then compares their answers with those for
 * the source. The source's answers stay in memory for the life of the process. Source and output
 * have separate passwords, as saving may change the encryption.
 */
#include "osmirapdf/testing/saved_file.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::testing {

namespace {

// The password is one argument here, but two for the Poppler tools below; an empty one adds no
// option in either case.
std::vector<std::string> qpdf(const std::string& password, std::vector<std::string> args) {
  std::vector<std::string> argv{"qpdf"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<std::string> poppler(const std::string& tool, const std::string& password,
                                 std::vector<std::string> args) {
  std::vector<std::string> argv{tool};
  if (!password.empty()) {
    argv.push_back("-upw");
    argv.push_back(password);
  }
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The "Page N size:" lines of pdfinfo over every page.
std::string page_sizes(const std::filesystem::path& file, const std::string& password) {
  // The last page is set far beyond usual documents so that the page count need not be known;
  // pdfinfo stops at the end of the file.
  const CommandResult info =
      cached_command(poppler("pdfinfo", password, {"-f", "1", "-l", "100000", file.string()}));
  std::string sizes;
  std::size_t at = 0;
  while (at < info.output.size()) {
    std::size_t end = info.output.find('\n', at);
    // Output may end without a newline; the last line then runs to the end, and at moves past the
    // size, which ends the loop.
    if (end == std::string::npos) end = info.output.size();
    const std::string line = info.output.substr(at, end - at);
    if (line.starts_with("Page") && line.find(" size:") != std::string::npos) sizes += line + "\n";
    at = end + 1;
  }
  return sizes;
}

// The "-" makes pdftotext write to standard output.
std::string text_of(const std::filesystem::path& file, const std::string& password) {
  return cached_command(poppler("pdftotext", password, {file.string(), "-"})).output;
}

// What the tools say of a source file, asked once per file and password: the saving
// tests check many outputs against one source, and tests of other processes ask of
// the same sources (the oracle cache).
struct SourceFacts {
  // A negative count marks facts not yet asked for. It is also what qpdf_page_count returns on
  // failure, so a source that failed is asked about again.
  int pages = -1;
  std::string sizes;
  std::string text;
};

const SourceFacts& source_facts(const std::filesystem::path& file, const std::string& password,
                                bool with_text);

}  // namespace

int qpdf_page_count(const std::filesystem::path& file, const std::string& password) {
  const CommandResult result = cached_command(qpdf(password, {"--show-npages", file.string()}));
  if (result.exit_code != 0) return -1;
  // stoi stops at the newline after the number.
  return std::stoi(result.output);
}

int pdfinfo_page_count(const std::filesystem::path& file) {
  const CommandResult info = cached_command({"pdfinfo", file.string()});
  std::istringstream lines(info.output);
  std::string line;
  while (std::getline(lines, line))
    if (line.starts_with("Pages:")) return std::stoi(line.substr(6));
  return -1;
}

std::filesystem::path expect_saved_file_matches(const SavedFileCheck& check,
                                                std::string_view saved,
                                                const std::filesystem::path& folder,
                                                const std::string& name) {
  const std::filesystem::path out = folder / name;
  write_file(out, saved);
  const std::string label = check.source.filename().string() + " -> " + name;
  const CommandResult checked =
      cached_command(qpdf(check.saved_password, {"--check", out.string()}));
  // 3 is qpdf's exit code for warnings only; a written file should have none.
  EXPECT_EQ(checked.exit_code, 0) << label << "\n" << checked.output;
  // Passing compare_text spares pdftotext for checks that don't need it.
  const SourceFacts& source = source_facts(check.source, check.source_password, check.compare_text);
  EXPECT_EQ(qpdf_page_count(out, check.saved_password), source.pages) << label;
  EXPECT_EQ(page_sizes(out, check.saved_password), source.sizes) << label;
  if (check.compare_text) {
    // EXPECT_TRUE on the comparison keeps two whole texts out of the failure message, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(text_of(out, check.saved_password) == source.text)
        << label << ": pdftotext gives other text";
  }
  // The path is returned even after a failed expectation, since EXPECT macros don't end the
  // function.
  return out;
}

namespace {

const SourceFacts& source_facts(const std::filesystem::path& file, const std::string& password,
                                bool with_text) {
  // Test binaries run their tests on one thread.
  static std::map<std::pair<std::string, std::string>, SourceFacts> known;
  // A new key gets default facts, with pages at -1. References into a std::map survive later
  // insertions, so the one returned stays valid.
  SourceFacts& facts = known[{file.string(), password}];
  if (facts.pages < 0) {
    facts.pages = qpdf_page_count(file, password);
    facts.sizes = page_sizes(file, password);
  }
  // Text is fetched apart from the rest, as an earlier call may have filled the entry without it.
  if (with_text && facts.text.empty()) facts.text = text_of(file, password);
  return facts;
}

}  // namespace

}  // namespace osmirapdf::testing
