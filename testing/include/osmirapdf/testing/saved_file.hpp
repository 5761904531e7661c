#pragma once

// The checks every saving test runs on a file it wrote, with the trusted tools as
// oracles: the file passes `qpdf --check`, and it has the source's page count, page
// sizes and text. Failures are reported to the running test.

#include <filesystem>
#include <string>
#include <string_view>

namespace osmirapdf::testing {

struct SavedFileCheck {
  std::filesystem::path source;
  std::string source_password;  // empty: none
  std::string saved_password;   // empty: none
  // Also compare the text (pdftotext); off for files whose extraction the change of
  // layout alone can reorder.
  bool compare_text = true;
};

// Writes the bytes into `folder` under `name` and checks them against the source.
// Returns the path written.
std::filesystem::path expect_saved_file_matches(const SavedFileCheck& check,
                                                std::string_view saved,
                                                const std::filesystem::path& folder,
                                                const std::string& name = "saved.pdf");

// `qpdf --show-npages`, or -1 when qpdf fails.
int qpdf_page_count(const std::filesystem::path& file, const std::string& password = "");

// The "Pages:" line of pdfinfo, or -1 when pdfinfo gives none.
int pdfinfo_page_count(const std::filesystem::path& file);

}  // namespace osmirapdf::testing
