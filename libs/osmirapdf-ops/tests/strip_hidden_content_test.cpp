// Stripping hidden content as one operation: every kind a reader cannot see goes in
// one run (layered, white, tiny and form text, hidden annotations),
// the saved copy reads and looks as before; the categories of a sanitise run keep
// their order whatever is sent; and failures leave the document as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/sanitise/execute.hpp"
#include "osmirapdf/ops/sanitise/hidden/phase.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "osmirapdf/transaction.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::strip_hidden_content_test {
namespace {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;
using testing::object_text;
using testing::stream_object;
using records::ElementId;

constexpr std::uint32_t kObjects = 12;  // past the highest number

// One 300 pt page showing "Seen", with white text on a blank area, 0.3 pt text, a
// square in the off layer and an annotation flagged hidden; a second page shows
// "Also" and a form that shows only white text.
Document hidden_document(const std::string& kids = "[3 0 R 11 0 R]") {
  kit::PdfFixture pdf;
  return testing::open_with_objects(
      pdf, kObjects,
      {{1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [10 0 R] /D << /OFF [10 0 R] >> >> >>"},
       {2, "<< /Type /Pages /Kids " + kids + " /Count 2 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 4 0 R >>"
           " /Properties << /Off 10 0 R >> >> /Contents 5 0 R /Annots [7 0 R] >>"},
       {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
       {5, stream_object("", "BT /F1 12 Tf 20 250 Td (Seen) Tj ET 1 1 1 rg BT /F1 12 Tf 20 200 Td (White) Tj ET"
                             " 0 g BT /F1 0.3 Tf 20 150 Td (Tiny) Tj ET"
                             " /OC /Off BDC 0 0 1 rg 200 20 50 50 re f EMC")},
       {6, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources << /Font << /F1 4 0 R >> >>",
                         "1 1 1 rg BT /F1 12 Tf 20 100 Td (Ghost) Tj ET")},
       {7, "<< /Type /Annot /Subtype /Square /Rect [100 100 150 150] /F 2 /C [1 0 0] >>"},
       {10, "<< /Type /OCG /Name (off) >>"},
       {11, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 4 0 R >>"
            " /XObject << /Fm 6 0 R >> >> /Contents 8 0 R >>"},
       {8, stream_object("", "BT /F1 12 Tf 20 250 Td (Also) Tj ET /Fm Do")},
       {9, stream_object("", "1 1 1 rg BT /F1 12 Tf 20 100 Td (Direct) Tj ET")}});
}

ElementId page(std::uint32_t number) { return ElementId::of_object(records::IdKind::Page, {number, 0}); }

std::string described(const SanitiseItem& item) {
  std::ostringstream out;
  out << static_cast<int>(item.kind) << " " << item.subtype.value_or("-") << " object "
      << (item.object ? std::to_string(*item.object) : "-") << " holder "
      << (item.holder ? std::to_string(*item.holder) : "-");
  return out.str();
}

std::vector<std::string> described(const std::vector<SanitiseItem>& items) {
  std::vector<std::string> out;
  for (const SanitiseItem& item : items) out.push_back(described(item));
  std::ranges::sort(out);
  return out;
}

std::string words_of(const fs::path& file) {
  return kit::run_command({"pdftotext", "-layout", file.string(), "-"}).output;
}

fs::path save_to(Document& document, const fs::path& folder, const std::string& name) {
  std::string saved;
  EXPECT_TRUE(save::full_rewrite(save::FullRewriteRequest{document.store(), {}, {}, {}, save::SaveOptions{}}, saved)
                  .has_value());
  const fs::path out = folder / name;
  kit::write_file(out, saved);
  const auto check = kit::run_command({"qpdf", "--check", out.string()});
  EXPECT_EQ(check.exit_code, 0) << check.output;
  return out;
}

TEST(StripHiddenContentTest, EverythingHiddenGoesInOneRunAndTheCopyLooksAsBefore) {
  kit::TempDir folder;
  Document document = hidden_document();
  const fs::path before = save_to(document, folder.path(), "before.pdf");
  const auto record = testing::run<OpKind::StripHiddenContent>(document, StripHiddenContent{});
  ASSERT_TRUE(record.has_value()) << record.error();
  const SanitiseReport& report = *record->sanitise;
  EXPECT_EQ(report.categories, (std::vector{SanitiseCategory::History, SanitiseCategory::HiddenContent}));
  const std::vector<std::string> items = described(report.hidden_content);
  // The layer's square, white, tiny and form text, the annotation and the layer.
  auto has = [&](SanitiseItemKind kind, const std::string& subtype) {
    return std::ranges::any_of(report.hidden_content, [&](const SanitiseItem& item) {
      return item.kind == kind && (subtype.empty() || item.subtype == subtype);
    });
  };
  EXPECT_TRUE(has(SanitiseItemKind::HiddenText, "low-contrast")) << ::testing::PrintToString(items);
  EXPECT_TRUE(has(SanitiseItemKind::HiddenText, "tiny")) << ::testing::PrintToString(items);
  EXPECT_TRUE(std::ranges::any_of(report.hidden_content, [](const SanitiseItem& item) {
    return item.kind == SanitiseItemKind::HiddenText && item.holder == 6u;
  })) << "the form's white text";
  // The colour the layer's marks set stays for what follows, so the marks and the
  // name they give stay too: the layer is reported as in use.
  EXPECT_TRUE(std::ranges::any_of(report.hidden_kept, [](const HiddenKept& entry) {
    return entry.kind == HiddenKeptKind::LayerInUse && entry.object == 10u;
  }));
  EXPECT_EQ(std::ranges::count_if(report.hidden_content,
                                  [](const SanitiseItem& item) { return item.object == 7u; }),
            1)
      << "the hidden annotation, once";
  // A rewritten form changes every page that may draw it: both pages are touched.
  EXPECT_EQ(record->touched, (std::vector{page(3), page(11), ElementId::of_object(records::IdKind::Annot, {7, 0})}));

  const fs::path after = save_to(document, folder.path(), "after.pdf");
  const std::string text = words_of(after);
  for (const char* gone : {"White", "Tiny", "Ghost"}) EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  for (const char* kept : {"Seen", "Also"}) EXPECT_NE(text.find(kept), std::string::npos) << kept;
  const std::vector<kit::PixelRect> tiny_text{{15, 145, 40, 155}};
  for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
    for (const int number : {1, 2}) {
      const auto drawn_before = kit::render_page(renderer, before, number);
      const auto drawn_after = kit::render_page(renderer, after, number);
      ASSERT_TRUE(drawn_before && drawn_after);
      EXPECT_EQ(kit::changed_pixels_outside(*drawn_before, *drawn_after, tiny_text), 0u) << number;
    }
  }

  // Run again, the document has nothing left to take.
  const auto again = testing::run<OpKind::StripHiddenContent>(document, StripHiddenContent{});
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_TRUE(again->sanitise->hidden_content.empty()) << ::testing::PrintToString(described(again->sanitise->hidden_content));
  EXPECT_TRUE(again->touched.empty());
}

// The categories run once each in the fixed order, whatever order and repeats are
// sent: the annotations step takes the hidden annotation before the hidden step sees
// it, and an empty list is the trailer step and the check alone.
TEST(StripHiddenContentTest, SanitiseRunsEachCategoryOnceInItsOrder) {
  using enum SanitiseCategory;
  {
    Document document = hidden_document();
    const auto record = testing::run<OpKind::Sanitise>(document, Sanitise{{HiddenContent, Annotations, HiddenContent}});
    ASSERT_TRUE(record.has_value()) << record.error();
    EXPECT_EQ(record->sanitise->categories, (std::vector{History, Annotations, HiddenContent}));
    ASSERT_EQ(record->sanitise->annotations.size(), 1u);
    EXPECT_EQ(record->sanitise->annotations[0].object, 7u);
    EXPECT_FALSE(std::ranges::any_of(record->sanitise->hidden_content,
                                     [](const SanitiseItem& item) { return item.object == 7u; }));
  }
  {
    Document document = hidden_document();
    const std::string content = object_text(document, 5);
    const auto record = testing::run<OpKind::Sanitise>(document, Sanitise{});
    ASSERT_TRUE(record.has_value()) << record.error();
    EXPECT_EQ(record->sanitise->categories, (std::vector{History}));
    EXPECT_TRUE(record->sanitise->hidden_content.empty());
    EXPECT_EQ(object_text(document, 5), content);
  }
}

// The preview reports what an Apply of the same categories reports, names every
// element the journal shows changed (the pages rewritten, the annotation removed) in
// identifier order, and leaves the document as it was.
TEST(StripHiddenContentTest, APreviewReportsWhatTheApplyWouldAndKeepsNothing) {
  const std::string categories = R"(["hidden-content","annotations","hidden-content"])";
  Document previewed = hidden_document();
  const std::string content = object_text(previewed, 5);
  const auto journal = previewed.store().journal().size();
  const auto preview = preview_sanitise(previewed, syntax::BytesView(categories));
  ASSERT_TRUE(preview.has_value()) << preview.error().message();
  EXPECT_EQ(preview->touched, (std::vector<std::string>{"p3.0", "a7.0"}));
  EXPECT_EQ(object_text(previewed, 5), content);
  EXPECT_EQ(previewed.store().journal().size(), journal);
  EXPECT_EQ(previewed.transaction(), nullptr);

  Document applied = hidden_document();
  const std::string log = R"({"v":1,"ops":[{"op":"sanitise","args":{"categories":)" + categories + "}}]}";
  const auto report = apply_ops(applied, syntax::BytesView(log));
  ASSERT_TRUE(report.has_value()) << report.error().message();
  ASSERT_TRUE(preview->sanitised && (*report)->sanitised);
  EXPECT_EQ(*preview->sanitised, *(*report)->sanitised);

  EXPECT_FALSE(preview_sanitise(previewed, syntax::BytesView(std::string_view(R"(["everything"])"))).has_value());
}

// An annotation pass that finds nothing: what the closing check must catch.
std::expected<void, OpError> annotations_left_alone(cos::ObjectStore&, SanitiseOptions&, SanitiseReport&,
                                                    std::set<ElementId>&, WorkBudget&) {
  return {};
}

// The hidden step run with `units`, then rolled back: its error code and message, or
// "" on success.
std::string attempt(Document& document, std::uint64_t units, const HiddenPasses& passes = {}) {
  EXPECT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
  auto context = edit_context_of(document);
  EXPECT_TRUE(context.has_value());
  const SanitiseCategory hidden[] = {SanitiseCategory::HiddenContent};
  const auto result = apply_sanitise(*context, hidden, units, passes);
  EXPECT_TRUE(abort(document).has_value());
  return result ? "" : std::string(result.error().code()) + ": " + result.error().message();
}

// A budget too small for the hidden step (by far, or by one unit, which the closing
// check's analyses need), a page tree the step cannot read, or a pass that leaves
// what it should take, fails the run; the transaction then leaves every object as it
// was.
TEST(StripHiddenContentTest, FailuresLeaveTheDocumentUnchanged) {
  std::uint64_t enough = 0;
  {
    Document document = hidden_document();
    std::uint64_t low = 1;
    std::uint64_t high = 1'000'000;
    ASSERT_EQ(attempt(document, high), "");
    while (low < high) {
      const std::uint64_t middle = low + (high - low) / 2;
      if (attempt(document, middle).empty())
        high = middle;
      else
        low = middle + 1;
    }
    enough = low;
  }
  struct Case {
    const char* name;
    std::string kids;
    std::uint64_t budget;
    std::string code;
    HiddenPasses passes{};
  };
  const Case cases[] = {
      {"a budget far too small", "[3 0 R 11 0 R]", 40, "sanitise-limit"},
      {"a budget one unit short", "[3 0 R 11 0 R]", enough - 1, "sanitise-limit"},
      {"a page with hidden text written directly in Kids",
       "[3 0 R << /Type /Page /MediaBox [0 0 300 300] /Resources << /Font << /F1 4 0 R >> >> /Contents 9 0 R >>]",
       WorkBudget::kPerOperation, "invalid-structure"},
      {"an annotation pass that leaves the hidden annotation", "[3 0 R 11 0 R]", WorkBudget::kPerOperation,
       "sanitise-incomplete: 1 item is", HiddenPasses{&annotations_left_alone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = hidden_document(c.kids);
    std::vector<std::string> before;
    for (std::uint32_t number = 1; number < kObjects; ++number) before.push_back(object_text(document, number));
    const std::string failure = attempt(document, c.budget, c.passes);
    EXPECT_TRUE(failure.starts_with(c.code)) << failure;
    for (std::uint32_t number = 1; number < kObjects; ++number)
      EXPECT_EQ(object_text(document, number), before[number - 1]) << number;
  }
}

}  // namespace
}  // namespace osmirapdf::ops::strip_hidden_content_test
