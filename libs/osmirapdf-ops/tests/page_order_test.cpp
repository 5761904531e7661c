// Inserting blank pages, moving and reversing pages and setting page labels on small
// page trees: the page order after, the page objects written, the labels each page
// shows, the change record, and the shared steps of the page operations on their own.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/pages/labels.hpp"
#include "osmirapdf/ops/pages/page_list.hpp"
#include "osmirapdf/ops/pages/reorder.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"
#include "paths.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace page_order {

using testing::object_text;
using testing::ops_services;
using testing::run;
using Fixture = ::osmirapdf::testing::PdfFixture;

// Runs page insertions, moves, reversals and label changes on documents built in memory, then
// compares the page order, the stored objects, the labels and the change record with expected
// values. The builders write objects with fixed numbers, and run applies one operation to an open
// document. The result is read back from the document itself, through the page tree and the label
// ranges, so a record that claims an order is checked against the order stored. Pages are told
// apart by object number: flat documents number them from 3, so page 3 is the first page and an
// expected order is a list of object numbers.
ElementId page(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }
ElementId field(std::uint32_t number) { return ElementId::of_object(IdKind::Field, {number, 0}); }

// Returns the opened document by value, so each caller owns a session of its own. Calling it twice
// on one fixture gives two independent documents, which lets a test try two operations from the
// same start.
Document open_fixture(const Fixture& pdf) {
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), ops_services());
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message());
  return std::move(*document);
}

// Pages 3 to 3 + count - 1 under the root, with the catalog's extra entries.
Document flat_document(std::uint32_t count, const std::string& catalog_extra = "",
                       const std::string& root_extra = "") {
  Fixture pdf;
  // Objects 1 and 2 are the catalog and the root node, which is why pages begin at 3. With a count
  // of 2 the kids read "3 0 R 4 0 R ". The pages have no /MediaBox of their own and inherit the
  // root's.
  std::string kids;
  for (std::uint32_t i = 0; i < count; ++i) kids += std::to_string(3 + i) + " 0 R ";
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + ">>")
      .object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) +
                     " /MediaBox [0 0 612 792] " + root_extra + ">>");
  for (std::uint32_t i = 0; i < count; ++i) pdf.object(3 + i, "<< /Type /Page /Parent 2 0 R >>");
  // /Size is one above the highest object number, so two pages give 5. Tests rely on this: the
  // first page inserted into such a document is expected to be object 5.
  pdf.table("/Size " + std::to_string(3 + count) + " /Root 1 0 R");
  return open_fixture(pdf);
}

// The page objects' numbers in page order.
std::vector<std::uint32_t> order_of(const Document& document) {
  // Reads the tree afresh on every call, so the numbers show what the document holds now, also
  // after an undo. A tree that cannot be read is recorded as a failure and gives an empty list.
  auto tree = model::read_page_tree(document.reader());
  EXPECT_TRUE(tree) << (tree ? "" : tree.error().message());
  std::vector<std::uint32_t> numbers;
  if (tree)
    for (const ElementId& id : tree->ids) numbers.push_back(id.holder_object()->number);
  return numbers;
}

// Each page's label as a viewer shows it, "" for none.
std::vector<std::string> labels_of(const Document& document) {
  auto ranges = model::read_page_labels(document.reader());
  EXPECT_TRUE(ranges);
  std::vector<std::string> labels;
  // The page count comes from the tree, not from the labels, so pages without a label still get an
  // entry. The index passed on counts pages from 0, as the keys in /Nums do.
  for (std::size_t i = 0; i < order_of(document).size(); ++i)
    labels.push_back(model::page_label_text(*ranges, i).value_or(""));
  return labels;
}

// The catalog's /PageLabels as written, through its reference.
std::string page_labels_text(const Document& document) {
  auto catalog = cos::catalog(document.reader());
  if (!catalog) return "no catalog";
  const syntax::Object* labels = syntax::dict_get(**catalog, "PageLabels");
  if (labels == nullptr) return "none";
  // Labels may sit in the catalog or in an object of their own. Following the reference lets a
  // test compare the same text in both cases. The words "none" and "no catalog" can equal no
  // expected dictionary, so they show up plainly in a failed comparison.
  if (const syntax::ObjectId* id = labels->as_reference()) return object_text(document, id->number);
  return syntax::object_to_bytes(*labels);
}

// Order and repeats are kept as given, since several rows pass a page twice, such as 5, 3, 5, to
// see how the operation settles it.
std::vector<ElementId> pages(std::initializer_list<std::uint32_t> numbers) {
  std::vector<ElementId> ids;
  for (std::uint32_t n : numbers) ids.push_back(page(n));
  return ids;
}

// Both anchored positions are built from a PageAnchor, so the variant's index, not the value
// inside, tells after from before.
PagePosition after(std::uint32_t number) {
  return PagePosition(std::in_place_index<kPageAfter>, PageAnchor{PageRef{page(number)}});
}
PagePosition before(std::uint32_t number) {
  return PagePosition(std::in_place_index<kPageBefore>, PageAnchor{PageRef{page(number)}});
}

// Ranges begin at page indexes 0 and 2, so four pages show i, ii, 1, 2. The trailing space lets
// another catalog entry follow directly, as the /AcroForm does in a later fixture.
const std::string kLabelsIiOneTwo = "/PageLabels << /Nums [0 << /S /r >> 2 << /S /D >>] >> ";

TEST(PageListTest, SelectionKeepsTheRequestOrderOnceAndRefusesWhatIsNoPage) {
  const std::vector all = pages({3, 4, 5});
  // The first mention of a page sets its place and later ones drop out, so 5, 3, 5 becomes 5, 3
  // and not document order.
  EXPECT_EQ(check_page_selection(all, pages({5, 3, 5})), pages({5, 3}));
  EXPECT_EQ(check_page_selection(all, {}), std::vector<ElementId>{});
  ElementId with_path = page(4);
  with_path.path.push_back(records::PathStep::name("Kids"));
  // Three ways to miss a listed page: the number of page 4 under the Annot kind, page 4 with a
  // path into it, and a number the list lacks. Page 3 comes first and is valid, so the error has
  // to name the second element to pass.
  for (const ElementId& stranger : {ElementId::of_object(IdKind::Annot, {4, 0}), with_path, page(9)}) {
    const auto refused = check_page_selection(all, std::vector{page(3), stranger});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), "unknown-page");
    // The element comes back as a pointer, so it is checked for null before the next line reads
    // through it.
    ASSERT_NE(refused.error().element(), nullptr);
    EXPECT_EQ(*refused.error().element(), stranger);
  }
  EXPECT_EQ(page_tree_error(model::PageListed{page(3)}).message(),
            "page tree: a page is listed twice or is not a page");
}

// A page object listed at two places: listing writes the tree, the later place its
// own page object; an operation that then changes nothing still reports the order,
// so the edit is not reported as unchanged.
TEST(PageListTest, APageListedTwiceGetsItsOwnObjectAndTheReportSaysSo) {
  // Page 3 stands at indexes 0 and 2. It has an /Annots entry and page 4 has none, which lets the
  // test tell the original from the object made for the later place.
  Fixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R] /Count 3 /MediaBox [0 0 612 792] >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /Annots [] >>")
      .object(4, "<< /Type /Page /Parent 2 0 R >>");
  pdf.table("/Size 5 /Root 1 0 R");
  {
    Document document = open_fixture(pdf);
    // The listing is called on its own here and may write, so the test opens the transaction that
    // takes those writes and gives it up again with abort.
    ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
    const auto listed = list_page_ids(document.store());
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_TRUE(listed->rewritten);
    ASSERT_EQ(listed->pages.size(), 3u);
    EXPECT_EQ(listed->pages[0], page(3));
    EXPECT_EQ(listed->pages[1], page(4));
    const std::uint32_t copy = listed->pages[2].holder_object()->number;
    // Numbers 0 to 4 are covered by /Size 5, so a newly made object must be 5 or higher. The exact
    // number is left open.
    EXPECT_GE(copy, 5u);
    // The object made for the second place lacks the /Annots of page 3, so the two pages do not
    // both list the same annotations.
    EXPECT_EQ(object_text(document, copy), "<< /Type /Page /Parent 2 0 R >>");
    EXPECT_EQ(nothing_changed(*listed).page_order, listed->pages);
    ASSERT_TRUE(abort(document));
  }
  // Reversing one page or none changes nothing in a sound tree, as the rows of the reversal test
  // show. A reported change, a page order of three and one undo step can therefore come only from
  // the rewriting done while listing.
  for (const std::string_view log : {R"({"pages":["p4.0"]})", R"({"pages":[]})"}) {
    Document document = open_fixture(pdf);
    // The log is kept in a named string because the view below is made from its pointer and length
    // only, and the characters must outlive the call.
    const std::string text = testing::object_form_log("reversePages", log);
    const auto report = apply_ops(document, syntax::BytesView(text.data(), text.size()));
    ASSERT_TRUE(report) << report.error().message();
    EXPECT_TRUE((*report)->changed);
    ASSERT_TRUE((*report)->page_order.has_value());
    EXPECT_EQ((*report)->page_order->size(), 3u);
    EXPECT_EQ(document.history().undo.size(), 1u);
  }
  // A sound tree lists without writing.
  Document sound = flat_document(2);
  // No transaction is begun for this call. Since nothing is rewritten, the report of an operation
  // that does nothing leaves the page order out, unlike in the case above.
  const auto listed = list_page_ids(sound.store());
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->rewritten);
  EXPECT_FALSE(nothing_changed(*listed).page_order.has_value());
}

TEST(PageListTest, ALeafThatIsNoPageIsAFaultOfTheTree) {
  // Object 4 is an annotation standing among the kids. The move names only page 3, which is sound,
  // yet it is refused, because the whole tree has to list before any page can be placed.
  Fixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>")
      .object(3, "<< /Type /Page /Parent 2 0 R >>")
      .object(4, "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>");
  pdf.table("/Size 5 /Root 1 0 R");
  Document document = open_fixture(pdf);
  const auto moved = run<OpKind::MovePages>(document, MovePages{pages({3}), PagePosition(PageEnd{})});
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), "invalid-structure: page tree: a page is listed twice or is not a page");
}

TEST(InsertBlankPagesTest, PagesAreStoredAsOneBlockWithTheAskedSizeAndRotation) {
  Document document = flat_document(2);
  const auto one = run<OpKind::InsertBlankPages>(
      document, InsertBlankPages{PagePosition(PageEnd{}), 1, PageSize{612, 792}, Angle{0}});
  ASSERT_TRUE(one) << one.error();
  // The new page takes number 5, the first one free in a document of two pages.
  EXPECT_EQ(one->touched, pages({5}));
  // A page that inherits neither a turn nor a crop gets no /Rotate for angle 0 and no /CropBox.
  EXPECT_EQ(object_text(document, 5), "<< /MediaBox [0 0 612 792] /Resources << >> /Type /Page /Parent 2 0 R >>");
  EXPECT_EQ(one->page_order, pages({3, 4, 5}));

  // Angle counts quarter turns, so 3 is written as /Rotate 270. Object 5 is in use by now, so the
  // three pages become 6, 7 and 8 and stand before page 3 in that order.
  const auto turned = run<OpKind::InsertBlankPages>(
      document, InsertBlankPages{before(3), 3, PageSize{0.5, 14400}, Angle{3}});
  ASSERT_TRUE(turned) << turned.error();
  EXPECT_EQ(turned->touched, pages({6, 7, 8}));
  EXPECT_EQ(order_of(document), (std::vector<std::uint32_t>{6, 7, 8, 3, 4, 5}));
  EXPECT_EQ(object_text(document, 7),
            "<< /MediaBox [0 0 0.5 14400] /Resources << >> /Rotate 270 /Type /Page /Parent 2 0 R >>");

  const auto appended =
      run<OpKind::InsertBlankPages>(document, InsertBlankPages{after(5), 2, PageSize{100, 200}, Angle{0}});
  ASSERT_TRUE(appended) << appended.error();
  EXPECT_EQ(order_of(document), (std::vector<std::uint32_t>{6, 7, 8, 3, 4, 5, 9, 10}));
  // Each of the three insertions makes one undo step, whatever its number of pages, so the single
  // undo below takes away both 9 and 10.
  EXPECT_EQ(document.history().undo.size(), 3u);
  ASSERT_TRUE(undo(document));
  EXPECT_EQ(order_of(document), (std::vector<std::uint32_t>{6, 7, 8, 3, 4, 5}));

  // Under a node that turns and crops its pages, the blank page shows what was asked.
  Document turning = flat_document(1, "", "/Rotate 90 /CropBox [10 10 20 20]");
  ASSERT_TRUE(run<OpKind::InsertBlankPages>(turning,
                                            InsertBlankPages{PagePosition(PageStart{}), 1, PageSize{300, 400}, Angle{0}}));
  // The root's /Rotate 90 and /CropBox would otherwise pass down to the new page. It therefore
  // states /Rotate 0, which the earlier pages leave out, and a crop box equal to its media box. It
  // is object 4, as the only other page is 3.
  EXPECT_EQ(object_text(turning, 4),
            "<< /MediaBox [0 0 300 400] /Resources << >> /Type /Page /CropBox [0 0 300 400] /Rotate 0 /Parent 2 0 R >>");
}

TEST(InsertBlankPagesTest, LimitsAreCheckedBeforeTheDocumentIsRead) {
  const std::string count = "invalid-op: insert between 1 and 10,000 pages";
  const std::string side = "invalid-op: a page's width and height are above 0 and at most 14,400 points";
  // Comparisons with NaN are false, so a check that only asks whether a side is too small or too
  // large would let it pass. The row with this value expects the same refusal as any other bad
  // side.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // The rows sit on both sides of each limit: 10,000 pages pass and 10,001 do not, 14,400 points
  // pass and 14,400.5 do not. The value 5e-324 is the smallest double above 0 and still passes.
  // The row with 0 pages and a side of -1 breaks both rules and expects the message about the
  // count, so the count is checked first.
  const struct {
    std::uint32_t count;
    PageSize size;
    std::string refusal;  // empty: inserted
  } rows[] = {
      {0, {612, 792}, count},         {10'001, {612, 792}, count},    {0, {-1, 0}, count},
      {10'000, {612, 792}, ""},       {1, {14'400, 14'400}, ""},      {1, {5e-324, 1}, ""},
      {1, {14'400.5, 792}, side},     {1, {612, 0}, side},            {1, {612, -1}, side},
      {1, {nan, 792}, side},          {1, {612, infinity}, side},
  };
  for (const auto& row : rows) {
    // std::to_string prints six decimals, so the width 5e-324 appears as 0.000000 in this trace.
    SCOPED_TRACE(std::to_string(row.count) + " pages of " + std::to_string(row.size.width) + " x " +
                 std::to_string(row.size.height));
    // A new document for each row keeps the page count and the undo history free of what earlier
    // rows did.
    Document document = flat_document(1);
    const auto inserted = run<OpKind::InsertBlankPages>(
        document, InsertBlankPages{PagePosition(PageEnd{}), row.count, row.size, Angle{0}});
    if (row.refusal.empty()) {
      ASSERT_TRUE(inserted) << inserted.error();
      EXPECT_EQ(order_of(document).size(), 1 + row.count);
    } else {
      ASSERT_FALSE(inserted);
      EXPECT_EQ(inserted.error(), row.refusal);
      EXPECT_TRUE(document.history().undo.empty());
    }
  }
  Document document = flat_document(1);
  const auto stranger =
      run<OpKind::InsertBlankPages>(document, InsertBlankPages{after(40), 1, PageSize{612, 792}, Angle{0}});
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error(), "unknown-page: no page of the document is p40.0");
  EXPECT_EQ(order_of(document), (std::vector<std::uint32_t>{3}));
}

TEST(InsertBlankPagesTest, NewPagesContinueTheLabelsAndOldPagesKeepTheirs) {
  // Inserting after ii gives iii, and the decimal range moves one page on, so it still starts at
  // 1. Before 5, 6, 7 the two new pages count back from the old start: 5 - 2 = 3, giving 3 and 4.
  // Before a page labelled 1 there is no lower number, so the new page shows 1 and the old pages
  // go up to 2, 3, 4.
  const struct {
    std::string_view name;
    std::uint32_t count;
    std::string catalog;
    PagePosition at;
    std::uint32_t inserted;
    std::vector<std::string> labels;
  } rows[] = {
      {"after ii", 4, kLabelsIiOneTwo, after(4), 1, {"i", "ii", "iii", "1", "2"}},
      {"no labels", 3, "", PagePosition(PageStart{}), 1, {"", "", "", ""}},
      {"labelled 1, 2, 3 at the start", 3, "/PageLabels << /Nums [0 << /S /D >>] >> ", PagePosition(PageStart{}), 1,
       {"1", "2", "3", "4"}},
      {"before 5, 6, 7", 3, "/PageLabels << /Nums [0 << /S /D /St 5 >>] >> ", PagePosition(PageStart{}), 2,
       {"3", "4", "5", "6", "7"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = flat_document(row.count, row.catalog);
    // Kept so that the row without labels can show that the catalog is the same text after the
    // insertion.
    const std::string catalog = object_text(document, 1);
    ASSERT_TRUE(
        run<OpKind::InsertBlankPages>(document, InsertBlankPages{row.at, row.inserted, PageSize{612, 792}, Angle{0}}));
    EXPECT_EQ(labels_of(document), row.labels);
    // A document without labels gets none.
    if (row.catalog.empty()) {
      EXPECT_EQ(object_text(document, 1), catalog);
    }
  }
}

TEST(MovePagesTest, TheBlockGoesWhereThePagesThatStaySay) {
  // Row names count pages from 1, while the values are object numbers, so "2" is page 4. The moved
  // block keeps the order of the request: 4, 3 after 6 gives 5, 6, 4, 3, 7. An anchor may itself
  // be among the moved pages, as in "2 before itself" and "every page". An empty selection
  // succeeds even with an anchor that does not exist.
  const struct {
    std::string_view name;
    std::vector<ElementId> moved;
    PagePosition to;
    std::vector<std::uint32_t> order;  // empty: unchanged, nothing reported
  } rows[] = {
      {"1, 2 after 4", pages({3, 4}), after(6), {5, 6, 3, 4, 7}},
      {"2, 1 after 4", pages({4, 3}), after(6), {5, 6, 4, 3, 7}},
      {"1, 2 to the start", pages({3, 4}), PagePosition(PageStart{}), {}},
      {"2 after 1", pages({4}), after(3), {}},
      {"2 before itself", pages({4}), before(4), {}},
      {"5 to the start", pages({7}), PagePosition(PageStart{}), {7, 3, 4, 5, 6}},
      {"1 to the end", pages({3}), PagePosition(PageEnd{}), {4, 5, 6, 7, 3}},
      {"3, 1 before 2", pages({5, 3, 5}), before(4), {5, 3, 4, 6, 7}},
      {"every page", pages({5, 3, 4, 6, 7}), after(4), {5, 3, 4, 6, 7}},
      {"nothing", {}, after(40), {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = flat_document(5);
    const auto record = run<OpKind::MovePages>(document, MovePages{row.moved, row.to});
    ASSERT_TRUE(record) << record.error();
    // A move that leaves the order as it was succeeds, but it reports no touched pages and no page
    // order, and it adds no undo step.
    if (row.order.empty()) {
      EXPECT_TRUE(record->touched.empty());
      EXPECT_FALSE(record->page_order.has_value());
      EXPECT_EQ(order_of(document), (std::vector<std::uint32_t>{3, 4, 5, 6, 7}));
      EXPECT_TRUE(document.history().undo.empty());
      continue;
    }
    EXPECT_EQ(order_of(document), row.order);
    std::vector<ElementId> order;
    for (std::uint32_t n : row.order) order.push_back(page(n));
    EXPECT_EQ(record->page_order, order);
    // The touched pages are the moved ones, once each and in the order of the request: 5, 3, 5 is
    // reported as 5, 3. Pages that only shifted to make room are not among them.
    EXPECT_EQ(record->touched, check_page_selection(order, row.moved).value());
  }
  // The refused moves below share one document, so the empty history checked at the end covers all
  // of them.
  Document document = flat_document(3);
  for (const PagePosition& to : {after(40), before(40)}) {
    const auto stranger = run<OpKind::MovePages>(document, MovePages{pages({3}), to});
    ASSERT_FALSE(stranger);
    EXPECT_EQ(stranger.error(), "unknown-page: no page of the document is p40.0");
  }
  // Page 3 exists and page 9 does not. One unknown page refuses the whole move, and the error
  // names that page.
  const auto unlisted = run<OpKind::MovePages>(document, MovePages{pages({3, 9}), PagePosition(PageEnd{})});
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error(), "unknown-page: no page of the document is p9.0");
  EXPECT_TRUE(document.history().undo.empty());
}

TEST(ReversePagesTest, TheSelectedPagesSwapThePlacesTheyHold) {
  // The selection holds places, and its pages fill those places backwards. Of pages 3 to 8, the
  // selected 4, 6, 7 stand at indexes 1, 3, 4 and return there as 7, 6, 4, giving 3, 7, 5, 6, 4,
  // 8. The order of the request and repeats do not matter, so 7, 4, 6, 4 gives the same result,
  // and a page listed twice counts as one page.
  const struct {
    std::string_view name;
    std::uint32_t count;
    std::vector<ElementId> reversed;
    std::vector<std::uint32_t> order;  // empty: unchanged, nothing reported
  } rows[] = {
      {"2, 4, 5 of six", 6, pages({4, 6, 7}), {3, 7, 5, 6, 4, 8}},
      {"listed in another order", 6, pages({7, 4, 6, 4}), {3, 7, 5, 6, 4, 8}},
      {"1-3 of five", 5, pages({3, 4, 5}), {5, 4, 3, 6, 7}},
      {"all of five", 5, pages({3, 4, 5, 6, 7}), {7, 6, 5, 4, 3}},
      {"one page", 5, pages({4}), {}},
      {"one page twice", 5, pages({4, 4}), {}},
      {"nothing", 5, {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = flat_document(row.count);
    const auto record = run<OpKind::ReversePages>(document, ReversePages{row.reversed});
    ASSERT_TRUE(record) << record.error();
    if (row.order.empty()) {
      EXPECT_TRUE(record->touched.empty());
      EXPECT_FALSE(record->page_order.has_value());
      EXPECT_TRUE(document.history().undo.empty());
      continue;
    }
    EXPECT_EQ(order_of(document), row.order);
    // Every selected page counts as touched, even the middle one that keeps its place, such as 6
    // in the first row.
    EXPECT_EQ(record->touched, check_page_selection(*record->page_order, row.reversed).value());
    EXPECT_EQ(record->page_order->size(), row.count);
  }
  // Pages under nodes of their own trade places across the nodes, keeping what
  // each inherited.
  Fixture pdf;
  // Node 10 turns its pages and takes the root's box, while node 11 has a smaller box and no turn.
  // A page that changes nodes would therefore inherit other values than before.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 4 /MediaBox [0 0 612 792] >>")
      .object(10, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 2 /Rotate 90 >>")
      .object(11, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /MediaBox [0 0 100 100] >>");
  for (std::uint32_t n : {3, 4}) pdf.object(n, "<< /Type /Page /Parent 10 0 R >>");
  for (std::uint32_t n : {5, 6}) pdf.object(n, "<< /Type /Page /Parent 11 0 R >>");
  pdf.table("/Size 12 /Root 1 0 R");
  Document nested = open_fixture(pdf);
  ASSERT_TRUE(run<OpKind::ReversePages>(nested, ReversePages{pages({3, 4, 5, 6})}));
  EXPECT_EQ(order_of(nested), (std::vector<std::uint32_t>{6, 5, 4, 3}));
  // Page 3 now sits under node 11, so it carries the root's box and the turn of node 10 itself.
  // Page 6 goes the other way and needs /Rotate 0 written out, or node 10 would turn it.
  EXPECT_EQ(object_text(nested, 3), "<< /Type /Page /Parent 11 0 R /MediaBox [0 0 612 792] /Rotate 90 >>");
  EXPECT_EQ(object_text(nested, 6), "<< /Type /Page /Parent 10 0 R /MediaBox [0 0 100 100] /Rotate 0 >>");
}

TEST(ReorderTest, LabelsAndFieldsFollowTheirPages) {
  // Four pages labelled i, ii, 1, 2; the last holds a widget of field 20.
  Fixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + kLabelsIiOneTwo + "/AcroForm << /Fields [20 0 R] >> >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 612 792] >>");
  for (std::uint32_t n : {3, 4, 5}) pdf.object(n, "<< /Type /Page /Parent 2 0 R >>");
  // The field is tied to its page through the widget: page 6 lists 21 in /Annots, and the /Parent
  // of 21 is field 20.
  pdf.object(6, "<< /Type /Page /Parent 2 0 R /Annots [21 0 R] >>")
      .object(20, "<< /FT /Tx /T (a) /Kids [21 0 R] >>")
      .object(21, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [0 0 10 10] >>");
  pdf.table("/Size 22 /Root 1 0 R");

  Document moved = open_fixture(pdf);
  const auto record = run<OpKind::MovePages>(moved, MovePages{pages({6}), PagePosition(PageStart{})});
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(labels_of(moved), (std::vector<std::string>{"2", "i", "ii", "1"}));
  // The record names field 20, not its widget 21, for the page that was moved.
  EXPECT_EQ(record->fields_on_changed_pages,
            (std::vector{FieldOnChangedPage{.field = field(20), .reason = PageChangeReason::Moved, .detail = 4}}));
  // The other three pages shift by one place but are not reported as touched.
  EXPECT_EQ(record->touched, pages({6}));

  Document reversed = open_fixture(pdf);
  ASSERT_TRUE(run<OpKind::ReversePages>(reversed, ReversePages{pages({3, 4, 5, 6})}));
  EXPECT_EQ(labels_of(reversed), (std::vector<std::string>{"2", "1", "ii", "i"}));
  // One undo brings back the page order and the labels together, so both were written in one step.
  ASSERT_TRUE(undo(reversed));
  EXPECT_EQ(labels_of(reversed), (std::vector<std::string>{"i", "ii", "1", "2"}));
  EXPECT_EQ(order_of(reversed), (std::vector<std::uint32_t>{3, 4, 5, 6}));
}

// A label that is no dictionary reads as a decimal range; a shift writes it out as
// /S /D and every page shows what it showed.
TEST(ReorderTest, LabelsThatAreNoDictionaryAreWrittenAsTheDecimalsTheyShowed) {
  // The value at key 0 is the number 7 where a range dictionary belongs.
  Document document = flat_document(3, "/PageLabels << /Nums [0 7] >> ");
  EXPECT_EQ(labels_of(document), (std::vector<std::string>{"1", "2", "3"}));
  ASSERT_TRUE(run<OpKind::MovePages>(document, MovePages{pages({5}), PagePosition(PageStart{})}));
  EXPECT_EQ(labels_of(document), (std::vector<std::string>{"3", "1", "2"}));
  // The moved page must still show 3, so its range starts with /St 3. The old first page, now at
  // index 1, starts a range from 1, where /St is left out.
  EXPECT_EQ(page_labels_text(document), "<< /Nums [0 << /S /D /St 3 >> 1 << /S /D >>] >>");
}

TEST(SetPageLabelsTest, RangesAreCheckedAndWrittenOnlyWhenTheyDiffer) {
  // Builds a range from an object number. A missing style means the label is the prefix alone, as
  // in the row that writes only /P.
  const auto range = [](std::uint32_t number, std::optional<PageLabelStyle> style, std::string prefix = "",
                        std::uint32_t first = 1) { return PageLabelRange{page(number), style, std::move(prefix), first}; };
  // The keys written are page indexes from 0, so page 5 becomes key 2. /St appears only when the
  // first number is not 1. Ranges must start on the first page and go strictly forward, so even
  // two equal ranges on page 3 are refused.
  const struct {
    std::string_view name;
    std::vector<PageLabelRange> ranges;
    std::string refusal;  // empty: written
    std::string nums;     // the /Nums array written
  } rows[] = {
      {"lower roman", {range(3, PageLabelStyle::LowerRoman)}, "", "[0 << /S /r >>]"},
      {"a prefix from 1", {range(3, std::nullopt, "A-")}, "", "[0 << /P (A-) >>]"},
      {"two ranges", {range(3, PageLabelStyle::LowerRoman), range(5, PageLabelStyle::Decimal, "", 3)}, "",
       "[0 << /S /r >> 2 << /S /D /St 3 >>]"},
      {"same page twice", {range(3, PageLabelStyle::Decimal), range(3, PageLabelStyle::Decimal)}, "invalid-label-ranges",
       ""},
      {"backwards", {range(3, PageLabelStyle::Decimal), range(5, std::nullopt), range(4, std::nullopt)},
       "invalid-label-ranges", ""},
      {"not from the first page", {range(4, PageLabelStyle::Decimal)}, "invalid-label-ranges", ""},
      {"first 0", {range(3, PageLabelStyle::Decimal, "", 0)}, "invalid-label-ranges", ""},
      {"no page", {range(3, PageLabelStyle::Decimal), range(40, std::nullopt)}, "unknown-page", ""},
  };
  // Matched to the rows by index, so a new row needs an entry at the same place here. The text is
  // the start of the reason after the code. It is empty for rows that are written and for the
  // unknown page, where only the code is compared.
  const std::string reasons[] = {"", "", "", "order", "order", "first-page", "first-number", ""};
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.name);
    Document document = flat_document(3);
    const auto set = run<OpKind::SetPageLabels>(document, SetPageLabels{row.ranges});
    if (!row.refusal.empty()) {
      ASSERT_FALSE(set);
      EXPECT_TRUE(set.error().starts_with(row.refusal + ": " + reasons[i])) << set.error();
      EXPECT_TRUE(document.history().undo.empty());
      continue;
    }
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(page_labels_text(document), "<< /Nums " + row.nums + " >>");
  }

  // The stored ranges again: nothing is written when they sit in one flat /Nums.
  const std::vector stored{range(3, PageLabelStyle::LowerRoman), range(5, PageLabelStyle::Decimal)};
  // Equal ranges count as unchanged even when /PageLabels, /Nums and a range are reached by
  // reference. The same ranges spread over /Kids are written again. An empty list removes existing
  // labels, and does nothing where there are none.
  const struct {
    std::string_view name;
    std::string catalog;
    std::vector<PageLabelRange> ranges;
    bool written;
  } again[] = {
      {"the same flat ranges", "/PageLabels << /Nums [0 << /S /r >> 2 << /S /D >>] >> ", stored, false},
      {"the same through references", "/PageLabels 10 0 R ", stored, false},
      {"the same in a tree with kids", "/PageLabels << /Kids [11 0 R] >> ", stored, true},
      {"none on a document without", "", {}, false},
      {"none on a document with", "/PageLabels 10 0 R ", {}, true},
  };
  for (const auto& row : again) {
    SCOPED_TRACE(row.name);
    Fixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + row.catalog + ">>")
        .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>");
    for (std::uint32_t n : {3, 4, 5}) pdf.object(n, "<< /Type /Page /Parent 2 0 R >>");
    // Object 10 leads to the array in 12, whose second range is object 13. Object 11 is the leaf
    // for the row with /Kids. All four exist in every row, but only the catalog entry decides
    // which are used.
    pdf.object(10, "<< /Nums 12 0 R >>")
        .object(11, "<< /Nums [0 << /S /r >> 2 << /S /D >>] /Limits [0 2] >>")
        .object(12, "[0 << /S /r >> 2 13 0 R]")
        .object(13, "<< /S /D >>");
    pdf.table("/Size 14 /Root 1 0 R");
    Document document = open_fixture(pdf);
    ASSERT_TRUE(run<OpKind::SetPageLabels>(document, SetPageLabels{row.ranges}));
    // The number of undo steps shows whether anything was written, since the labels read the same
    // either way when the ranges are equal.
    EXPECT_EQ(document.history().undo.size(), row.written ? 1u : 0u);
    const std::vector<std::string> none(3), shown{"i", "ii", "1"};
    EXPECT_EQ(labels_of(document), row.ranges.empty() ? none : shown);
  }
}

TEST(SetPageLabelsTest, LabelAtCountsFromTheRangeThatHoldsThePage) {
  // Range starts are page indexes from 0. The last range begins counting at the largest 64-bit
  // value, to see what happens when a number cannot go up.
  const std::vector<model::PageLabelRange> ranges{
      {.page = 0, .style = PageLabelStyle::LowerRoman, .prefix = "", .first = 1},
      {.page = 5, .style = PageLabelStyle::Decimal, .prefix = "A-", .first = 3},
      {.page = 9, .style = PageLabelStyle::None, .prefix = "x", .first = std::numeric_limits<std::uint64_t>::max()},
  };
  // Index 7 lies two pages into the range that starts at 5 with number 3, so its number is 3 + 2 =
  // 5. Index 4 is still in the first range and gets 1 + 4 = 5.
  EXPECT_EQ(label_at(ranges, 7), (PageLabel{"A-", PageLabelStyle::Decimal, 5}));
  EXPECT_EQ(label_at(ranges, 4), (PageLabel{"", PageLabelStyle::LowerRoman, 5}));
  // Three pages into its range the sum would overflow, so the number stays at the largest value
  // instead of wrapping round to a small one.
  EXPECT_EQ(label_at(ranges, 12), (PageLabel{"x", PageLabelStyle::None, std::numeric_limits<std::uint64_t>::max()}));
  // A page that no range covers is labelled with its decimal place in the document, index + 1. The
  // last case drops the first range, so index 2 comes before the start at 5 and gets 3 in the same
  // way.
  EXPECT_EQ(label_at({}, 7), (PageLabel{"", PageLabelStyle::Decimal, 8}));
  EXPECT_EQ(label_at(std::span(ranges).subspan(1), 2), (PageLabel{"", PageLabelStyle::Decimal, 3}));
}

}  // namespace page_order
}  // namespace
}  // namespace osmirapdf::ops
