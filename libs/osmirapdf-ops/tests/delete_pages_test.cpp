// Deleting pages of small documents written out as PDF text: what every kind of
// destination that led to a deleted page becomes in both modes, what the structure
// tree and the form keep of the deleted pages, and the refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/pages/removed_pages.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace delete_pages {

using testing::object_text;
using testing::run;

ElementId page(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }

// Pages 1 to 5 are the objects 3 to 7; the other objects as given.
Document five_pages(const std::string& catalog_extra, const std::map<std::uint32_t, std::string>& objects,
                    const std::map<std::uint32_t, std::string>& page_extra = {}) {
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 /MediaBox [0 0 612 792] >>");
  for (std::uint32_t n = 3; n <= 7; ++n) {
    const auto extra = page_extra.find(n);
    pdf.object(n, "<< /Type /Page /Parent 2 0 R " + (extra == page_extra.end() ? "" : extra->second) + " >>");
  }
  return testing::open_with_objects(std::move(pdf), 8, objects);
}

std::expected<OpChangeRecord, std::string> delete_pages(Document& document, std::vector<ElementId> pages,
                                                        PageReferencesMode mode = ReferencesRetarget{}) {
  return run<OpKind::DeletePages>(document, DeletePages{std::move(pages), mode});
}

std::vector<std::uint32_t> order_of(const Document& document) {
  auto tree = model::read_page_tree(document.reader());
  EXPECT_TRUE(tree);
  std::vector<std::uint32_t> numbers;
  if (tree)
    for (const ElementId& id : tree->ids) numbers.push_back(id.holder_object()->number);
  return numbers;
}

// The catalog's entry as written, "none" when absent.
std::string catalog_entry(const Document& document, std::string_view key) {
  auto catalog = cos::catalog(document.reader());
  if (!catalog) return "no catalog";
  const syntax::Object* value = syntax::dict_get(**catalog, key);
  return value ? syntax::object_to_bytes(*value) : "none";
}

// Each name of the Dests name tree with its value as written.
std::map<std::string, std::string> tree_names(const Document& document) {
  std::map<std::string, std::string> names;
  auto root = model::catalog_name_tree(document.reader(), "Dests");
  if (!root || !*root) return names;
  auto entries = model::name_tree_entries(document.reader(), **root);
  EXPECT_TRUE(entries);
  if (entries)
    for (const auto& entry : *entries) names[entry.key] = syntax::object_to_bytes(entry.value);
  return names;
}

// Every kind of destination to page 2 (object 4) and page 5 (object 7), and some
// that stay: links on page 1 and on page 2, outline items with a Dest and with an
// indirect GoTo action, names in the tree (one through a dictionary held by
// reference) and in the old Dests dictionary, and an inline GoTo open action.
Document destinations_document() {
  return five_pages(
      "/Outlines 29 0 R /Names << /Dests 42 0 R >> /Dests << /Old [4 0 R /Fit] /Kept [6 0 R /Fit] >> "
      "/OpenAction << /S /GoTo /D [4 0 R /XYZ 0 792 0] >>",
      {
          {20, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [4 0 R /XYZ 1 2 3] >>"},
          {21, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D [7 0 R /Fit] >> >>"},
          {22, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [4 0 R /Fit] >>"},
          {23, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest (two) >>"},
          {29, "<< /Type /Outlines /First 30 0 R /Last 31 0 R /Count 2 >>"},
          {30, "<< /Title (a) /Parent 29 0 R /Next 31 0 R /Dest [4 0 R /FitH 100] >>"},
          {31, "<< /Title (b) /Parent 29 0 R /Prev 30 0 R /A 40 0 R >>"},
          {40, "<< /S /GoTo /D [7 0 R /Fit] >>"},
          {41, "<< /D [7 0 R /XYZ 0 0 0] /Extra 1 >>"},
          {42, "<< /Names [(five) 41 0 R (three) [5 0 R /Fit] (two) [4 0 R /Fit]] >>"},
      },
      {{3, "/Annots [20 0 R 21 0 R 23 0 R]"}, {4, "/Annots [22 0 R]"}});
}

TEST(DeletePagesTest, RetargetLeadsEveryDestinationToTheNearestPageThatStays) {
  Document document = destinations_document();
  const auto record = delete_pages(document, {page(4), page(7)});
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(order_of(document), (std::vector<std::uint32_t>{3, 5, 6}));
  EXPECT_EQ(record->touched, (std::vector{page(4), page(7)}));
  EXPECT_EQ(record->page_order, (std::vector{page(3), page(5), page(6)}));
  EXPECT_TRUE(record->removes_data);

  // Page 2's references go forward to the old page 3, page 5's back to the old page 4.
  EXPECT_EQ(object_text(document, 20),
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [5 0 R /Fit] >>");
  EXPECT_EQ(object_text(document, 21),
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D [6 0 R /Fit] >> >>");
  EXPECT_EQ(object_text(document, 30), "<< /Title (a) /Parent 29 0 R /Next 31 0 R /Dest [5 0 R /Fit] >>");
  EXPECT_EQ(object_text(document, 31), "<< /Title (b) /Parent 29 0 R /Prev 30 0 R /A 40 0 R >>");
  EXPECT_EQ(object_text(document, 40), "<< /S /GoTo /D [6 0 R /Fit] >>");
  EXPECT_EQ(catalog_entry(document, "OpenAction"), "<< /S /GoTo /D [5 0 R /Fit] >>");
  EXPECT_EQ(catalog_entry(document, "Dests"), "<< /Old [5 0 R /Fit] /Kept [6 0 R /Fit] >>");
  // A name held through a dictionary keeps its other entries, now inline.
  EXPECT_EQ(tree_names(document), (std::map<std::string, std::string>{{"five", "<< /D [6 0 R /Fit] /Extra 1 >>"},
                                                                       {"three", "[5 0 R /Fit]"},
                                                                       {"two", "[5 0 R /Fit]"}}));
  // The link on the deleted page goes with it; the link through a name follows it.
  EXPECT_EQ(object_text(document, 22), "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [4 0 R /Fit] >>");
  EXPECT_EQ(object_text(document, 23), "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest (two) >>");

  // One entry per settled reference, each with the page it leads to now.
  std::size_t to_page_3 = 0;
  std::size_t to_page_4 = 0;
  for (const StructureEntry& entry : record->structure_entries) {
    ASSERT_TRUE(entry.now_points_at.has_value());
    to_page_3 += *entry.now_points_at == page(5);
    to_page_4 += *entry.now_points_at == page(6);
  }
  EXPECT_EQ(to_page_3, 5u);  // link 20, item a, the open action, Old and two
  EXPECT_EQ(to_page_4, 3u);  // link 21, item b, five
  EXPECT_EQ(record->structure_entries.size(), 8u);
}

TEST(DeletePagesTest, RemoveTakesTheDestinationsAwayAndKeepsTheirHolders) {
  Document document = destinations_document();
  const auto record = delete_pages(document, {page(4), page(7)}, ReferencesRemove{});
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(object_text(document, 20), "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
  EXPECT_EQ(object_text(document, 21), "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
  EXPECT_EQ(object_text(document, 30), "<< /Title (a) /Parent 29 0 R /Next 31 0 R >>");
  EXPECT_EQ(object_text(document, 31), "<< /Title (b) /Parent 29 0 R /Prev 30 0 R >>");
  EXPECT_EQ(object_text(document, 40), "<< /S /GoTo /D [7 0 R /Fit] >>");
  EXPECT_EQ(catalog_entry(document, "OpenAction"), "none");
  EXPECT_EQ(catalog_entry(document, "Dests"), "<< /Kept [6 0 R /Fit] >>");
  EXPECT_EQ(tree_names(document), (std::map<std::string, std::string>{{"three", "[5 0 R /Fit]"}}));
  EXPECT_EQ(record->structure_entries.size(), 8u);
  for (const StructureEntry& entry : record->structure_entries) EXPECT_FALSE(entry.now_points_at.has_value());
}

TEST(DeletePagesTest, NothingSelectedEveryPageAndStrangersAreSettledBeforeAnythingIsWritten) {
  Document document = five_pages("", {});
  const auto nothing = delete_pages(document, {});
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_FALSE(nothing->page_order.has_value());
  EXPECT_TRUE(nothing->touched.empty());
  EXPECT_EQ(delete_pages(document, {page(3), page(4), page(5), page(6), page(7), page(3)}).error().substr(0, 14),
            "no-pages-left:");
  EXPECT_EQ(delete_pages(document, {page(4), page(9)}).error().substr(0, 13), "unknown-page:");
  EXPECT_EQ(order_of(document), (std::vector<std::uint32_t>{3, 4, 5, 6, 7}));
  // A page listed twice goes once.
  const auto twice = delete_pages(document, {page(5), page(5)});
  ASSERT_TRUE(twice) << twice.error();
  EXPECT_EQ(twice->touched, std::vector{page(5)});
  EXPECT_EQ(order_of(document), (std::vector<std::uint32_t>{3, 4, 6, 7}));
}

TEST(DeletePagesTest, DamagedNameTreesAndADestsStreamAreSettledOnce) {
  // A name listed twice in the tree, and the old Dests dictionary kept as a stream.
  Document document = five_pages("/Names << /Dests << /Names [(a) [4 0 R /Fit] (a) [4 0 R /FitH 3]] >> >> "
                                 "/Dests 50 0 R",
                                 {{50, "<< /Length 0 /Old [4 0 R /Fit] /Kept [3 0 R /Fit] >>\nstream\n\nendstream"}});
  const auto record = delete_pages(document, {page(4)});
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(tree_names(document), (std::map<std::string, std::string>{{"a", "[5 0 R /Fit]"}}));
  EXPECT_EQ(object_text(document, 50), "<< /Length 0 /Old [5 0 R /Fit] /Kept [3 0 R /Fit] >>");
  std::size_t names = 0;
  for (const StructureEntry& entry : record->structure_entries)
    names += std::holds_alternative<model::referrer::NamedDestination>(entry.reference.referrer);
  EXPECT_EQ(names, 2u);  // a once, Old once
}

TEST(DeletePagesTest, RetargetPrefersTheNextPageThatStaysThenThePreviousOne) {
  const std::vector all{page(3), page(4), page(5), page(6), page(7)};
  struct Row {
    std::set<ElementId> removed;
    ElementId target;
    std::optional<ElementId> expected;
  };
  const Row rows[] = {
      {{page(4)}, page(4), page(5)},
      {{page(4), page(5)}, page(4), page(6)},
      {{page(6), page(7)}, page(7), page(5)},
      {{page(3)}, page(3), page(4)},
      {{page(3), page(4), page(5), page(6), page(7)}, page(5), std::nullopt},
      {{page(4)}, page(9), std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(retarget_page(all, row.removed, row.target), row.expected);
}

// A tagged document: a Document element holding a section whose two paragraphs lie
// wholly on page 2 (object 4), a paragraph on page 1 with one marked-content reference
// into page 2, and a figure without a page whose only kid is an object reference to
// page 2's link.
const std::map<std::uint32_t, std::string> kTagged{
    {22, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /StructParent 5 >>"},
    {61, "<< /Type /StructElem /S /Document /P 60 0 R /K [63 0 R 64 0 R 67 0 R] >>"},
    {63, "<< /Type /StructElem /S /Sect /P 61 0 R /K [65 0 R 66 0 R] >>"},
    {64, "<< /Type /StructElem /S /P /P 61 0 R /Pg 3 0 R /K [0 << /Type /MCR /Pg 4 0 R /MCID 3 >>] >>"},
    {65, "<< /Type /StructElem /S /P /P 63 0 R /Pg 4 0 R /K [0 1] >>"},
    {66, "<< /Type /StructElem /S /P /P 63 0 R /Pg 4 0 R /K 2 >>"},
    {67, "<< /Type /StructElem /S /Figure /P 61 0 R /K 68 0 R >>"},
    {68, "<< /Type /OBJR /Pg 4 0 R /Obj 22 0 R >>"},
    {69, "<< /Nums [0 [64 0 R] 1 [65 0 R 65 0 R 66 0 R 64 0 R] 5 67 0 R] >>"},
};
const std::string kTaggedRoot = "<< /Type /StructTreeRoot /K 61 0 R /ParentTree 69 0 R /ParentTreeNextKey 9 >>";
const std::map<std::uint32_t, std::string> kTaggedPages{{3, "/StructParents 0"},
                                                        {4, "/StructParents 1 /Annots [22 0 R]"}};

TEST(DeletePagesTest, StructureOfDeletedPagesLeavesTheTreeAndTheirParentTreeKeysGo) {
  std::map<std::uint32_t, std::string> objects = kTagged;
  objects[60] = kTaggedRoot;
  Document document = five_pages("/StructTreeRoot 60 0 R /MarkInfo << /Marked true >>", objects, kTaggedPages);
  const auto record = delete_pages(document, {page(4)});
  ASSERT_TRUE(record) << record.error();
  // The section goes as a whole: only it leaves the Document's K.
  EXPECT_EQ(object_text(document, 61), "<< /Type /StructElem /S /Document /P 60 0 R /K [64 0 R 67 0 R] >>");
  EXPECT_EQ(object_text(document, 63), "<< /Type /StructElem /S /Sect /P 61 0 R /K [65 0 R 66 0 R] >>");
  EXPECT_EQ(object_text(document, 64), "<< /Type /StructElem /S /P /P 61 0 R /Pg 3 0 R /K [0] >>");
  EXPECT_EQ(object_text(document, 67), "<< /Type /StructElem /S /Figure /P 61 0 R >>");

  auto tree = parent_tree_of(document.store());
  ASSERT_TRUE(tree && *tree);
  EXPECT_EQ((*tree)->next_key, 9);
  EXPECT_EQ(syntax::dict_get_int((*tree)->root_dict, "ParentTreeNextKey"), 9);
  ASSERT_EQ((*tree)->entries.size(), 1u);
  EXPECT_EQ(syntax::object_to_bytes((*tree)->entries.at(0)), "[64 0 R]");

  // The two paragraphs, the MCR and the OBJR settled, each removed.
  std::size_t structure = 0;
  for (const StructureEntry& entry : record->structure_entries) {
    const bool element = std::holds_alternative<model::referrer::StructElement>(entry.reference.referrer);
    const bool content = std::holds_alternative<model::referrer::StructContentRef>(entry.reference.referrer);
    if (!element && !content) continue;
    ++structure;
    EXPECT_FALSE(entry.now_points_at.has_value());
  }
  EXPECT_EQ(structure, 4u);
}

TEST(DeletePagesTest, AStructTreeRootGivenDirectlyKeepsItsParentTree) {
  std::string root = kTaggedRoot;
  Document document = five_pages("/StructTreeRoot " + root, kTagged, kTaggedPages);
  const auto record = delete_pages(document, {page(4)});
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(object_text(document, 69), "<< /Nums [0 [64 0 R] 1 [65 0 R 65 0 R 66 0 R 64 0 R] 5 67 0 R] >>");
  EXPECT_EQ(catalog_entry(document, "StructTreeRoot"),
            "<< /Type /StructTreeRoot /K 61 0 R /ParentTree 69 0 R /ParentTreeNextKey 9 >>");
}

TEST(DeletePagesTest, KeysTheParentTreeLacksLeaveItAsItIs) {
  std::map<std::uint32_t, std::string> objects = kTagged;
  objects[60] = kTaggedRoot;
  Document document = five_pages("/StructTreeRoot 60 0 R", objects, {{5, "/StructParents 40"}});
  ASSERT_TRUE(delete_pages(document, {page(5)}));
  EXPECT_EQ(object_text(document, 60), "<< /Type /StructTreeRoot /K 61 0 R /ParentTree 69 0 R /ParentTreeNextKey 9 >>");
}

TEST(DeletePagesTest, FieldsLoseTheWidgetsOfDeletedPagesAndSignaturesStay) {
  // A text field with widgets on pages 1 and 2; a field that is its own widget on
  // page 2; a signature field on page 2; two fields whose Parent entries loop, the
  // inner one's only widget on page 2.
  Document document = five_pages(
      "/AcroForm << /Fields [81 0 R 84 0 R 86 0 R 91 0 R] >>",
      {
          {81, "<< /FT /Tx /T (two) /Kids [82 0 R 83 0 R] >>"},
          {82, "<< /Type /Annot /Subtype /Widget /Parent 81 0 R /P 3 0 R /Rect [0 0 1 1] >>"},
          {83, "<< /Type /Annot /Subtype /Widget /Parent 81 0 R /P 4 0 R /Rect [0 0 1 1] >>"},
          {84, "<< /FT /Tx /T (gone) /Type /Annot /Subtype /Widget /P 4 0 R /Rect [0 0 1 1] >>"},
          {86, "<< /FT /Sig /T (signed) /Type /Annot /Subtype /Widget /P 4 0 R /Rect [0 0 1 1] >>"},
          {90, "<< /T (inner) /Parent 91 0 R /Kids [92 0 R] >>"},
          {91, "<< /FT /Tx /T (outer) /Parent 90 0 R /Kids [90 0 R] >>"},
          {92, "<< /Type /Annot /Subtype /Widget /Parent 90 0 R /P 4 0 R /Rect [0 0 1 1] >>"},
      },
      {{3, "/Annots [82 0 R]"}, {4, "/Annots [83 0 R 84 0 R 86 0 R 92 0 R]"}});
  const auto record = delete_pages(document, {page(4)});
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(object_text(document, 81), "<< /FT /Tx /T (two) /Kids [82 0 R] >>");
  EXPECT_EQ(catalog_entry(document, "AcroForm"), "<< /Fields [81 0 R 86 0 R 91 0 R] >>");
  EXPECT_EQ(object_text(document, 90), "<< /T (inner) /Parent 91 0 R /Kids [] >>");
  EXPECT_EQ(object_text(document, 91), "<< /FT /Tx /T (outer) /Parent 90 0 R /Kids [] >>");
  std::size_t widgets = 0;
  for (const StructureEntry& entry : record->structure_entries)
    widgets += std::holds_alternative<model::referrer::Widget>(entry.reference.referrer);
  EXPECT_EQ(widgets, 3u);  // 83, 84 and 92; not the signature
  std::vector<std::uint32_t> fields;
  for (const FieldOnChangedPage& field : record->fields_on_changed_pages)
    fields.push_back(field.field.holder_object()->number);
  EXPECT_EQ(fields, (std::vector<std::uint32_t>{81, 84, 86, 90}));
}

}  // namespace delete_pages
}  // namespace
}  // namespace osmirapdf::ops
