// Turning one page: set_page_rotation and the rotatePage executor on small page
// trees, compared as the page objects' written form, with the form fields reported
// for the turned page; list_page_fields on its own.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/pages/page_fields.hpp"
#include "osmirapdf/ops/pages/rotation.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"
#include "paths.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using testing::object_text;
using testing::ops_services;

// Small PDFs are built in memory, opened as documents and checked by comparing whole objects as
// serialised text, so a changed key order fails as surely as a changed value. Most tests share one
// page tree, built anew for each use so that edits and undo steps don't carry over. The rotation
// rows run the operation's executor between begin and commit and read the record it leaves, while
// later tests call set_page_rotation, apply_ops or list_page_fields directly. Expected ids are
// built from object numbers, so the numbers in the fixtures and in the rows must change together.
Document open_fixture(const ::osmirapdf::testing::PdfFixture& pdf) {
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), ops_services());
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message());
  return std::move(*document);
}

// The parent gives its pages 90; page 3 inherits it, page 4 says 450, page 5 says 45,
// page 6 says 0 and holds two text fields' widgets and a link; field 10 has a second
// widget on page 3. The last page is written inside Kids.
Document rotation_document() {
  ::osmirapdf::testing::PdfFixture pdf;
  // Kids order fixes the page order: objects 3, 4, 5 and 6, then the page written inline, which is
  // therefore index 4 in the page tree's ids. Field 10 comes before field 8 both in Fields and
  // among page 6's widgets, and the expected targets rely on that order.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 8 0 R] >> >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R << /Type /Page >>] /Count 5 /Rotate 90 "
                 "/MediaBox [0 0 612 792] >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /Annots [11 0 R] >>")
      .object(4, "<< /Type /Page /Parent 2 0 R /Rotate 450 >>")
      .object(5, "<< /Type /Page /Rotate 45 /Parent 2 0 R >>")
      .object(6, "<< /Type /Page /Rotate 0 /Parent 2 0 R /Annots [9 0 R 7 0 R 8 0 R] >>")
      .object(7, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [0 0 10 10] >>")
      .object(8, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /Rect [0 20 10 30] >>")
      .object(9, "<< /Type /Annot /Subtype /Link /Rect [0 40 10 50] >>")
      .object(10, "<< /FT /Tx /T (a) /Kids [7 0 R 11 0 R] >>")
      .object(11, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [0 0 10 10] >>");
  // Size is one above the highest object number, here 11, so adding an object means raising it
  // too.
  pdf.table("/Size 12 /Root 1 0 R");
  return open_fixture(pdf);
}

// The kind is part of the id: the same number under another kind is a different id, which the
// refusal rows depend on.
ElementId page_object(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }
ElementId field_object(std::uint32_t number) { return ElementId::of_object(IdKind::Field, {number, 0}); }

// Targets are compared whole, so the empty names and the absent widget are part of what is
// expected: the field as such is reported, not the widget that led to it.
OpTarget reshaped_field(std::uint32_t number) {
  return OpTarget{.names = {}, .field = field_object(number), .widget = std::nullopt, .category = ChangeCategory::pages,
                  .page_change = PageChangeReason::Reshaped};
}

// The executor's record inside a transaction that is then committed.
std::expected<OpChangeRecord, std::string> rotate_in_batch(Document& document, const ElementId& id, std::uint8_t turns) {
  if (!begin(document, std::nullopt, TagMark::Ordinary)) return std::unexpected("no transaction");
  auto applied = make_op<OpKind::RotatePage>(RotatePage{id, Angle{turns}})->apply(document);
  // A refused operation still leaves the transaction open, so it is aborted here before the error
  // code is handed back.
  if (!applied) {
    (void)abort(document);
    return std::unexpected(std::string(applied.error().code()));
  }
  EXPECT_TRUE(commit(document));
  // The record is copied out because its owner is local to this function. The cast holds only
  // while the RotatePage executor produces an OpChangeRecord.
  return *static_cast<const OpChangeRecord*>(applied->get());
}

TEST(PageRotationTest, WritesOnlyWhatTheShownRotationLacks) {
  struct Row {
    std::string_view name;
    std::uint32_t page;
    std::uint8_t turns;
    std::string_view written;  // the page object after; empty: as it was
    std::vector<OpTarget> targets;
  };
  // Turns count quarter turns, so 1 is 90 and 3 is 270. 450 is 360 + 90 and already shows as 90,
  // hence no write. A Rotate the page already has is replaced in its place, as on page 5, while a
  // missing one is added at the end, as on page 3. Page 3 reaches field 10 through widget 11; page
  // 6 reaches 10 and 8 through widgets 7 and 8, and its link adds nothing.
  const Row rows[] = {
      {"inherited 90 asked 90", 3, 1, "", {}},
      {"inherited 90 asked 180", 3, 2, "<< /Type /Page /Parent 2 0 R /Annots [11 0 R] /Rotate 180 >>",
       {reshaped_field(10)}},
      {"450 reads as 90", 4, 1, "", {}},
      {"450 asked 0", 4, 0, "<< /Type /Page /Parent 2 0 R /Rotate 0 >>", {}},
      {"45 is no rotation, not even 0", 5, 0, "<< /Type /Page /Rotate 0 /Parent 2 0 R >>", {}},
      {"own 0 over an inherited 90", 6, 0, "", {}},
      {"two fields and a link", 6, 3,
       "<< /Type /Page /Rotate 270 /Parent 2 0 R /Annots [9 0 R 7 0 R 8 0 R] >>", {reshaped_field(10), reshaped_field(8)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh document for each row keeps the undo count below down to this one rotation.
    Document document = rotation_document();
    const std::string before = object_text(document, row.page);
    // The parent's Rotate is inherited by its other pages, so a turn written there would turn them
    // as well.
    const std::string parent = object_text(document, 2);
    const auto record = rotate_in_batch(document, page_object(row.page), row.turns);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(object_text(document, row.page), row.written.empty() ? before : std::string(row.written));
    EXPECT_EQ(object_text(document, 2), parent);
    EXPECT_EQ(record->touched, row.written.empty() ? std::vector<ElementId>{} : std::vector{page_object(row.page)});
    EXPECT_EQ(record->targets, row.targets);
    // The fields are reported through targets alone, so this second list stays empty even where a
    // page with fields was turned.
    EXPECT_TRUE(record->fields_on_changed_pages.empty());
    // Committing a transaction that changed nothing must not add an undo step.
    EXPECT_EQ(document.history().undo.size(), row.written.empty() ? 0u : 1u);
    if (row.written.empty()) continue;
    ASSERT_TRUE(undo(document));
    EXPECT_EQ(object_text(document, row.page), before);
  }
}

TEST(PageRotationTest, RefusesWhatIsNoPageOfItsOwn) {
  Document document = rotation_document();
  // The inline page has no object number to build an id from, so its id has to be read from the
  // tree.
  auto tree = model::read_page_tree(document.reader());
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->ids.size(), 5u);
  struct Row {
    std::string_view name;
    ElementId id;
    std::string_view code;
  };
  // Each row breaks one condition: objects 9 and 7 exist but are no pages, 3 is a page but is
  // asked for under the wrong kind or generation, and 40 lies beyond the table.
  const Row rows[] = {
      {"written in Kids", tree->ids[4], "direct-page"},
      {"an annotation's object", ElementId::of_object(IdKind::Annot, {9, 0}), "unknown-page"},
      {"a page's number as an annotation", ElementId::of_object(IdKind::Annot, {3, 0}), "unknown-page"},
      {"a widget", page_object(7), "unknown-page"},
      {"no object", page_object(40), "unknown-page"},
      {"another generation", ElementId::of_object(IdKind::Page, {3, 1}), "unknown-page"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto written = set_page_rotation(document, RotatePage{row.id, Angle{2}});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code(), row.code);
    ASSERT_NE(written.error().element(), nullptr);
    EXPECT_EQ(*written.error().element(), row.id);
  }
  // Through the log, and nothing is left behind.
  const std::string log = testing::object_form_log("rotatePage", R"({"page":"p40.0","rotate":90})");
  // The log names object 40, generation 0, the same absent page as in the row above, and must fail
  // with the same code.
  const auto applied = apply_ops(document, syntax::BytesView(log.data(), log.size()));
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().code(), "unknown-page");
  EXPECT_TRUE(document.history().undo.empty());
}

TEST(PageRotationTest, ABrokenParentChainLeavesItToThePageTree) {
  // Page 3 is listed under the root, but its Parent leads into a cycle of nodes 4 and
  // 5, the first of which turns its kids: read that way the page would show 90.
  ::osmirapdf::testing::PdfFixture cycle;
  cycle.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>")
      .object(3, "<< /Type /Page /Parent 4 0 R >>")
      .object(4, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Parent 5 0 R /Rotate 90 >>")
      .object(5, "<< /Type /Pages /Kids [4 0 R] /Parent 4 0 R >>");
  cycle.table("/Size 6 /Root 1 0 R");
  Document document = open_fixture(cycle);
  // The root lists page 3 and has no Rotate, so the page shows 0 and asking for 90 needs a write.
  // Had node 4's 90 been believed, the result would be an empty list.
  const auto written = set_page_rotation(document, RotatePage{page_object(3), Angle{1}});
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, std::vector{page_object(3)});
  EXPECT_EQ(object_text(document, 3), "<< /Type /Page /Parent 4 0 R /Rotate 90 >>");

  // A sound chain through a middle node takes the nearest Rotate.
  ::osmirapdf::testing::PdfFixture nested;
  nested.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 /Rotate 180 /MediaBox [0 0 612 792] >>")
      .object(4, "<< /Type /Pages /Kids 5 0 R /Parent 2 0 R /Count 1 /Rotate -90 >>")
      .object(5, "[3 0 R]")
      .object(3, "<< /Type /Page /Parent 4 0 R >>");
  nested.table("/Size 6 /Root 1 0 R");
  Document deep = open_fixture(nested);
  // Node 4's -90 equals 270, which is three quarter turns, so nothing is written. Taking the
  // root's 180 instead would cause a write. Kids is a reference to an array here, which the reader
  // has to follow.
  const auto same = set_page_rotation(deep, RotatePage{page_object(3), Angle{3}});
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->empty());
}

TEST(PageFieldsTest, EachFieldOnceAtItsFirstWidget) {
  Document document = rotation_document();
  // Detail is 4 for both fields whichever page is listed first, so it doesn't depend on the order
  // of the pages passed in.
  const auto entry = [](std::uint32_t number, PageChangeReason reason) {
    return FieldOnChangedPage{.field = field_object(number), .reason = reason, .detail = 4};
  };
  const std::vector both{page_object(3), page_object(6)};
  const auto listed = list_page_fields(document.reader(), both, PageChangeReason::Moved);
  ASSERT_TRUE(listed);
  // Page 3 gives field 10 through widget 11. On page 6 the link is skipped, widget 7 leads to
  // field 10 again and is dropped as a duplicate, and widget 8 adds field 8.
  EXPECT_EQ(*listed, (std::vector{entry(10, PageChangeReason::Moved), entry(8, PageChangeReason::Moved)}));
  const std::vector reversed{page_object(6), page_object(3)};
  const auto again = list_page_fields(document.reader(), reversed, PageChangeReason::Deleted);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, (std::vector{entry(10, PageChangeReason::Deleted), entry(8, PageChangeReason::Deleted)}));
  const auto none = list_page_fields(document.reader(), std::vector{page_object(4)}, PageChangeReason::Reshaped);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // An empty page list is a success with no entries, not an error.
  const auto empty = list_page_fields(document.reader(), {}, PageChangeReason::Reshaped);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace osmirapdf::ops
