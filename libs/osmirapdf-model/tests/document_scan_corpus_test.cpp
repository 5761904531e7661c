// The document scan over real documents, and over a corpus file given an attachment
// at test time with qpdf.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "osmirapdf/model/document_scan.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;

TEST(DocumentScanCorpusTest, EveryDocumentScans) {
  const auto files = corpus_files();
  // Without a corpus the test counts as skipped, so a checkout that lacks the files does not fail.
  if (files.empty()) GTEST_SKIP() << "no corpus";
  for (const auto& file : files) {
    const cos::Reader reader = testing::open_bytes(read_file(file));
    auto report = scan_document(reader);
    // A file that does not scan ends the whole test here, since the checks below need the report;
    // the message names the file.
    ASSERT_TRUE(report.has_value()) << file << ": " << report.error().message();
    const std::vector<std::uint32_t> numbers = collect_object_numbers(reader);
    for (std::uint32_t number : report->unreferenced) {
      // Unreferenced objects must be a subset of the numbers the document holds.
      EXPECT_NE(std::find(numbers.begin(), numbers.end(), number), numbers.end()) << file;
    }
    auto tree = read_page_tree(reader);
    ASSERT_TRUE(tree.has_value()) << file;
    for (const AnnotationFinding& annotation : report->annotations) {
      // Annotation pages are zero-based indexes, so the page count itself is already out of range.
      EXPECT_LT(annotation.page, tree->page_count()) << file;
    }
  }
}

TEST(DocumentScanCorpusTest, AttachmentAddedByAnotherTool) {
  const auto files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus";
  TempDir dir;
  const auto note = dir.path() / "note.txt";
  write_file(note, "an attached note\n");
  const auto out = dir.path() / "attached.pdf";
  const auto added = run_command({"qpdf", files.front().string(), "--add-attachment",
                                  note.string(), "--mimetype=text/plain", "--", out.string()});
  ASSERT_EQ(added.exit_code, 0);
  const cos::Reader reader = testing::open_bytes(read_file(out));
  auto report = scan_document(reader);
  ASSERT_TRUE(report.has_value());
  // Exactly one finding also means that the first corpus file must bring no attachment of its own.
  ASSERT_EQ(report->embedded_files.size(), 1u);
  const EmbeddedFileFinding& found = report->embedded_files.front();
  EXPECT_EQ(found.name, "note.txt");
  EXPECT_EQ(found.mime, "text/plain");
  // The tool registers the file in the name tree alone, so no second place is listed.
  EXPECT_EQ(found.places, (std::vector<FilePlace>{FilePlace::NameTree}));
  // 16 characters of text and the newline.
  EXPECT_EQ(found.size, 17u);
}

}  // namespace
}  // namespace osmirapdf::model
