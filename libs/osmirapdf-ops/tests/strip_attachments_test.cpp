// Stripping attachments and annotations on small documents that hold each case: what
// goes and how it is reported, the pop-ups and replies around what goes, what stays,
// and the failures that leave the document as it was.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/sanitise/execute.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::strip_attachments_test {
namespace {

using testing::object_text;
using enum SanitiseItemKind;
using records::ElementId;

// Builds one expected report entry. Here the page index is a parameter and the trigger stays
// empty, the reverse of what active content needs. The index counts pages from 0, and only
// annotation entries use it.
SanitiseItem item(SanitiseItemKind kind, std::optional<std::uint32_t> object, std::optional<std::uint32_t> holder,
                  std::optional<std::uint32_t> index = {}, std::optional<std::string> subtype = {}) {
  return SanitiseItem{kind, object, holder, index, std::move(subtype), std::nullopt};
}

// The generation is 0, as for every object the fixtures here refer to.
ElementId annot(std::uint32_t number) { return ElementId::of_object(records::IdKind::Annot, {number, 0}); }

// The length is that of the data alone, so "a" gives /Length 1; the line break before endstream is
// not counted.
std::string embedded(const std::string& data) {
  return "<< /Type /EmbeddedFile /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A named file, one a catalog AF lists by reference, a file attachment with its pop-up
// and a reply, a page AF given directly, a portfolio and a file no tree lists.
Document attachments_document() {
  ::osmirapdf::testing::PdfFixture pdf;
  // The 16 is one past the highest number, 15, and 9 is unused. File 7 is reached through both the
  // name tree and the catalog's AF, file 12 through both the annotation and the page's AF, and
  // nothing refers to file 14. Together they test that a file is found by what it is and reported
  // once however many paths lead to it.
  return testing::open_with_objects(
      pdf, 16,
      {{1, "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 10 0 R >> /AF 11 0 R"
           " /Collection << /Type /Collection >> >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R 6 0 R] /AF [12 0 R] >>"},
       {4, "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 10 10] /FS 12 0 R /Popup 5 0 R >>"},
       {5, "<< /Type /Annot /Subtype /Popup /Rect [10 10 90 90] /Parent 4 0 R >>"},
       {6, "<< /Type /Annot /Subtype /Text /Rect [20 0 30 10] /IRT 4 0 R /Contents (about the file) >>"},
       {7, "<< /Type /Filespec /F (a.txt) /EF << /F 8 0 R >> >>"},
       {8, embedded("a")},
       {10, "<< /Names [(a.txt) 7 0 R] >>"},
       {11, "[7 0 R]"},
       {12, "<< /Type /Filespec /F (b.txt) /EF << /F 13 0 R >> >>"},
       {13, embedded("b")},
       {14, "<< /Type /Filespec /F (c.txt) /EF << /F 15 0 R >> >>"},
       {15, embedded("c")}});
}

TEST(StripAttachmentsTest, EveryFileGoesEachReportedOnce) {
  Document document = attachments_document();
  const auto record = testing::run<OpKind::StripAttachments>(document, StripAttachments{});
  ASSERT_TRUE(record.has_value()) << record.error();
  const SanitiseReport& report = *record->sanitise;
  EXPECT_EQ(report.categories, (std::vector{SanitiseCategory::History, SanitiseCategory::Attachments}));
  std::vector<SanitiseItem> files;
  std::vector<SanitiseItem> others;
  // Files are set apart because their order in the report is not part of what is tested; the other
  // entries are compared in the order they come.
  for (const SanitiseItem& found : report.attachments) (found.kind == EmbeddedFile ? files : others).push_back(found);
  // The annotations carry the page index 0 and no holder. The catalog's AF is array 11, so it has
  // a number and the holder 1, while the collection and the page's AF are written directly and
  // have only a holder. Reply 6 is absent because it stays.
  EXPECT_EQ(others, (std::vector<SanitiseItem>{
                        item(Annotation, 4, {}, 0, "FileAttachment"),
                        item(Annotation, 5, {}, 0, "Popup"),
                        item(AssociatedFiles, 11, 1),
                        item(Collection, {}, 1),
                        item(AssociatedFiles, {}, 3),
                    }));
  // Sorting by object number makes the comparison below independent of the order in which files
  // were found.
  std::ranges::sort(files, {}, [](const SanitiseItem& found) { return found.object; });
  // The entries name the file specifications and not the streams 8, 13 and 15 that hold the data.
  EXPECT_EQ(files, (std::vector<SanitiseItem>{item(EmbeddedFile, 7, {}), item(EmbeddedFile, 12, {}),
                                              item(EmbeddedFile, 14, {})}));
  // Only the removed annotations count as touched. Page 3 and reply 6 are changed too, but only to
  // drop what pointed at something removed.
  EXPECT_EQ(record->touched, (std::vector{annot(4), annot(5)}));
  // Each specification goes together with its data stream. Were only the specifications removed,
  // the file contents would still be in the document.
  for (const std::uint32_t gone : {4u, 5u, 7u, 8u, 12u, 13u, 14u, 15u})
    EXPECT_EQ(object_text(document, gone), "none") << gone;
  const std::string catalog = object_text(document, 1);
  for (const std::string_view key : {"/AF", "/Collection", "/EmbeddedFiles"})
    EXPECT_EQ(catalog.find(key), std::string::npos) << catalog;
  EXPECT_EQ(object_text(document, 3).find("/AF"), std::string::npos);
  // The reply is a comment of its own and not part of the attachment, so it is the one entry left
  // in the array.
  EXPECT_NE(object_text(document, 3).find("/Annots [6 0 R]"), std::string::npos) << object_text(document, 3);
  EXPECT_EQ(object_text(document, 6).find("/IRT"), std::string::npos) << "a reply to a removed file loses its thread";
  // The page tree holds nothing to remove, so its slot must still refer to the bytes that were
  // read.
  EXPECT_TRUE(std::holds_alternative<cos::InFile>(document.store().object_slot_state(2))) << "not written back";
}

// Links, widgets, redaction marks and a pop-up of a link stay; every other subtype,
// an unknown one and a direct one included, goes with its pop-up, and so do pop-ups
// nothing owns: without a parent of their own, their own parent, or a page as parent.
// Replies that stay lose a thread that went or was never there. Two pages share one
// Annots array; another's Annots is no array.
TEST(StripAnnotationsTest, CommentsGoAndLinksFieldsAndRedactionMarksStay) {
  ::osmirapdf::testing::PdfFixture pdf;
  const std::string rect = " /Rect [0 0 10 10]";
  // Object 3 gathers the cases for one page, in an order that mixes what goes with what stays.
  // Pop-up 11 belongs to link 6 and pop-up 5 to note 4, so the two differ only in the fate of
  // their parent. Pages 13 and 14 share array 15, and the Annots of page 16 is a number, which
  // must not fail the run.
  Document document = testing::open_with_objects(
      pdf, 20,
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
       {2, "<< /Type /Pages /Kids [3 0 R 13 0 R 14 0 R 16 0 R] /Count 4 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R"
           " 10 0 R 11 0 R << /Subtype /Square" + rect + " >> 12 0 R 19 0 R] >>"},
       {4, "<< /Type /Annot /Subtype /Text" + rect + " /Popup 5 0 R >>"},
       {5, "<< /Type /Annot /Subtype /Popup" + rect + " /Parent 4 0 R >>"},
       {6, "<< /Type /Annot /Subtype /Link" + rect + " /IRT 99 0 R >>"},
       {7, "<< /Type /Annot /Subtype /Widget" + rect + " /FT /Tx /T (name) >>"},
       {8, "<< /Type /Annot /Subtype /Redact" + rect + " /IRT 4 0 R >>"},
       {9, "<< /Type /Annot /Subtype /Popup" + rect + " /Parent << /Subtype /Text >> >>"},
       {10, "<< /Type /Annot /Subtype /Popup" + rect + " /Parent 10 0 R >>"},
       {11, "<< /Type /Annot /Subtype /Popup" + rect + " /Parent 6 0 R >>"},
       {12, "<< /Type /Annot /Subtype /Unheard" + rect + " >>"},
       {13, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots 15 0 R >>"},
       {14, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots 15 0 R >>"},
       {15, "[17 0 R 18 0 R]"},
       {16, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots 42 >>"},
       {17, "<< /Type /Annot /Subtype /Ink" + rect + " >>"},
       {18, "<< /Type /Annot /Subtype /Redact" + rect + " >>"},
       {19, "<< /Type /Annot /Subtype /Popup" + rect + " /Parent 3 0 R >>"}});
  const auto record = testing::run<OpKind::StripAnnotations>(document, StripAnnotations{});
  ASSERT_TRUE(record.has_value()) << record.error();
  const SanitiseReport& report = *record->sanitise;
  // The order is that of the pages and of Annots within them. The direct Square has neither object
  // nor holder, so its page index and subtype are all that describe it. Object 17 is listed once,
  // with index 1, the first of the two pages that show it.
  EXPECT_EQ(report.annotations, (std::vector<SanitiseItem>{
                                    item(Annotation, 4, {}, 0, "Text"),
                                    item(Annotation, 5, {}, 0, "Popup"),
                                    item(Annotation, 9, {}, 0, "Popup"),
                                    item(Annotation, 10, {}, 0, "Popup"),
                                    item(Annotation, {}, {}, 0, "Square"),
                                    item(Annotation, 12, {}, 0, "Unheard"),
                                    item(Annotation, 19, {}, 0, "Popup"),
                                    item(Annotation, 17, {}, 1, "Ink"),
                                }));
  // Marks 8 and 18 are on different pages but share one warning. It tells the user that redactions
  // not yet applied are still in the document.
  EXPECT_EQ(report.warnings, (std::vector<SanitiseWarning>{RedactionMarksKept{{8, 18}}}));
  // What is kept stays in its earlier order, and the direct Square leaves no gap behind.
  EXPECT_NE(object_text(document, 3).find("/Annots [6 0 R 7 0 R 8 0 R 11 0 R]"), std::string::npos)
      << object_text(document, 3);
  EXPECT_EQ(object_text(document, 15), "[18 0 R]") << "a shared Annots array is rewritten once";
  for (const std::uint32_t gone : {4u, 5u, 9u, 10u, 12u, 17u, 19u})
    EXPECT_EQ(object_text(document, gone), "none") << gone;
  // Object 6 replied to 99, which never existed, and object 8 to 4, which was just removed. Both
  // keep their place but lose the reference.
  for (const std::uint32_t reply : {6u, 8u}) EXPECT_EQ(object_text(document, reply).find("/IRT"), std::string::npos);
  EXPECT_NE(object_text(document, 11), "none") << "a link's pop-up stays";
  // This equals the number of entries reported above, the direct Square among them.
  EXPECT_EQ(record->touched.size(), 8u);
}

// A budget too small for the records fails the run, which the transaction then undoes.
TEST(StripAnnotationsTest, ABudgetTooSmallLeavesTheDocumentUnchanged) {
  // Both categories run on the same document, which has a file attachment, a pop-up and a reply,
  // so each has something to remove before its budget ends.
  for (const SanitiseCategory category : {SanitiseCategory::Attachments, SanitiseCategory::Annotations}) {
    Document document = attachments_document();
    std::vector<std::string> before;
    for (std::uint32_t number = 1; number < 16; ++number) before.push_back(object_text(document, number));
    ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
    auto context = edit_context_of(document);
    ASSERT_TRUE(context.has_value());
    const SanitiseCategory categories[] = {category};
    // The budget of 2 units is passed straight to the run, which is why the test opens the
    // transaction itself.
    const auto result = apply_sanitise(*context, categories, 2);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), "sanitise-limit");
    // The abort must come before the comparison, since it is what undoes any change made before
    // the budget ran out.
    ASSERT_TRUE(abort(document).has_value());
    for (std::uint32_t number = 1; number < 16; ++number) EXPECT_EQ(object_text(document, number), before[number - 1]);
  }
}

}  // namespace
}  // namespace osmirapdf::ops::strip_attachments_test
