// Pages duplicated within their document, on small hand-made files: where the copies
// go and what their dictionaries hold, their annotations and renamed fields, and the
// structure elements a tagged document gets for them.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "paths.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace duplicate_pages_test {

using testing::expect_both_paths;
using testing::object_text;
using testing::run;

// Generation 0 throughout, so page(3) equals the id that the argument text "p3.0" reads as.
ElementId page(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }
// The alternative is picked by its index, so the anchor lands in the "after" case whatever other
// alternatives hold.
PagePosition after(std::uint32_t number) {
  return PagePosition(std::in_place_index<kPageAfter>, PageAnchor{{page(number)}});
}

// Pages 3, 4 and 5 under node 2, which holds the inheritable attributes; page i shows
// content stream 20 + i.
Document three_pages(const std::map<std::uint32_t, std::string>& page_extra = {},
                     const std::map<std::uint32_t, std::string>& objects = {}, const std::string& catalog_extra = "") {
  ::osmirapdf::testing::PdfFixture pdf("%PDF-1.7\n");
  // catalog_extra goes inside the catalog dictionary, which is how a test adds its /AcroForm or
  // /StructTreeRoot.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 400] /Rotate 90 "
                 "/Resources << /Font << /F1 19 0 R >> >> >>");
  for (std::uint32_t n = 3; n <= 5; ++n) {
    const auto extra = page_extra.find(n);
    // A page gets no MediaBox or Rotate of its own here, and Resources only when page_extra
    // supplies them. Whatever a copy shows of these beyond its source's own keys was therefore
    // taken from node 2.
    pdf.object(n, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(20 + n) + " 0 R " +
                      (extra == page_extra.end() ? "" : extra->second) + " >>");
  }
  pdf.object(19, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::uint32_t n = 23; n <= 25; ++n) pdf.object(n, "<< /Length 0 >>\nstream\n\nendstream");
  // 26 is one past 25, the highest number written so far; the extra objects of the tests start at
  // 30.
  return testing::open_with_objects(std::move(pdf), 26, objects);
}

std::vector<std::uint32_t> order_of(const OpChangeRecord& record) {
  std::vector<std::uint32_t> numbers;
  // A record without a page order gives an empty list here, the same as an empty order would, so a
  // test that cares about the difference asks has_value itself. value_or returns a vector of its
  // own, which the range-for keeps alive for the loop.
  for (const ElementId& id : record.page_order.value_or(std::vector<ElementId>{}))
    numbers.push_back(id.holder_object()->number);
  return numbers;
}

// Drops the generation. The id must have a holder object, as the result is dereferenced unchecked.
std::uint32_t number_of(const ElementId& id) { return id.holder_object()->number; }

// The object numbers of the references in the array that follows the key ("" for an
// array object's own text).
std::vector<std::uint32_t> refs_after(const std::string& text, const std::string& key) {
  // With "/Annots" this looks for "/Annots [", so an array kept as a separate object is not found
  // and gives an empty list. With "" it looks for the first "[".
  const std::size_t start = text.find(key + (key.empty() ? "[" : " ["));
  if (start == std::string::npos) return {};
  // The slice ends at the first "]", so the array must hold no nested array ahead of the
  // references wanted.
  const std::string items = text.substr(start, text.find(']', start) - start);
  std::vector<std::uint32_t> numbers;
  // Matches references of generation 0; nulls and plain numbers between them are passed over. "[52
  // 0 R 53 0 R]" gives 52 and 53.
  const std::regex reference(R"((\d+) 0 R)");
  for (auto it = std::sregex_iterator(items.begin(), items.end(), reference); it != std::sregex_iterator(); ++it)
    numbers.push_back(static_cast<std::uint32_t>(std::stoul((*it)[1])));
  return numbers;
}

std::expected<OpChangeRecord, std::string> duplicate(Document& document, std::vector<ElementId> pages,
                                                     PagePosition at) {
  return run<OpKind::DuplicatePages>(document, DuplicatePages{std::move(pages), std::move(at)});
}

TEST(DuplicatePagesTest, RecordReadsWithBothKeysRequired) {
  // Each row is an argument text with the error expected on each of the two reading paths, ""
  // where the text is accepted. The array form gives the fields by position, pages and then at, so
  // a list of one element is refused for its length.
  expect_both_paths("duplicatePages",
                    {
                        {R"({"pages":["p3.0"],"at":"end"})", "", ""},
                        {R"([[],{"after":"p4.0"}])", "", ""},
                        {R"({"pages":["p3.0"]})", "missing field `at`", "missing field `at`"},
                        {R"({"at":"start"})", "missing field `pages`", "missing field `pages`"},
                        {R"([[]])", "invalid length 1, expected struct DuplicatePages with 2 elements",
                         "invalid length 1, expected struct DuplicatePages with 2 elements"},
                    });
  // The pages keep the order they were written in, 5 before 3, which later decides the order of
  // the copies.
  EXPECT_EQ(testing::read_args<OpKind::DuplicatePages>(R"([["p5.0","p3.0"],"start"])"),
            (DuplicatePages{{page(5), page(3)}, PageStart{}}));
}

TEST(DuplicatePagesTest, CopiesGoAsOneBlockWithTheEffectiveAttributes) {
  Document document = three_pages({{4, "/B [30 0 R] /StructParents 7 /CropBox [0 0 200 200] /UserUnit 2"}});
  const auto record = duplicate(document, {page(4)}, after(4));
  ASSERT_TRUE(record) << record.error();
  ASSERT_EQ(record->touched.size(), 1u);
  // The copy's number is read from the record, so the test does not depend on how new object
  // numbers are given out.
  const std::uint32_t copy = number_of(record->touched[0]);
  EXPECT_EQ(order_of(*record), (std::vector<std::uint32_t>{3, 4, copy, 5}));
  // The whole text is compared to show what is missing as well: /B and /StructParents 7 stay with
  // the source. The page's own keys come first, then MediaBox, Rotate and Resources taken from
  // node 2, then Type and Parent. The content stream 24 is shared by reference, not copied.
  EXPECT_EQ(object_text(document, copy),
            "<< /Contents 24 0 R /CropBox [0 0 200 200] /UserUnit 2 /MediaBox [0 0 300 400] /Rotate 90 "
            "/Resources << /Font << /F1 19 0 R >> >> /Type /Page /Parent 2 0 R >>");

  // Copies of 5 then 3 at the end; a page listed twice is copied once.
  Document reordered = three_pages();
  const auto block = duplicate(reordered, {page(5), page(3), page(5)}, PageEnd{});
  ASSERT_TRUE(block) << block.error();
  // The list 5, 3, 5 gives two copies, placed by first mention: touched[0] comes from page 5 and
  // touched[1] from page 3, which their content streams 25 and 23 confirm below.
  ASSERT_EQ(block->touched.size(), 2u);
  EXPECT_EQ(order_of(*block), (std::vector<std::uint32_t>{3, 4, 5, number_of(block->touched[0]),
                                                         number_of(block->touched[1])}));
  EXPECT_NE(object_text(reordered, number_of(block->touched[0])).find("/Contents 25 0 R"), std::string::npos);
  EXPECT_NE(object_text(reordered, number_of(block->touched[1])).find("/Contents 23 0 R"), std::string::npos);
}

TEST(DuplicatePagesTest, RefusalsAndAnEmptyListChangeNothing) {
  Document document = three_pages();
  // Node 2 holds both /Kids and /Count, so a page added to the tree would change this text.
  const std::string tree = object_text(document, 2);
  const auto empty = duplicate(document, {}, PageEnd{});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->touched.empty());
  // No order at all, as opposed to a list that repeats the old one, marks that the pages did not
  // move.
  EXPECT_FALSE(empty->page_order.has_value());

  // This id names something reached by a path inside node 2, not a page that is an object of its
  // own.
  const ElementId with_path = ElementId::of_object(IdKind::Page, {2, 0}, {records::PathStep::name("Kids")});
  // The third row puts the unknown page 9 ahead of the id with a path and still expects
  // direct-page, so the form of each id is checked before a page is looked up.
  const std::pair<DuplicatePages, std::string> refusals[] = {
      {{{page(9)}, PageEnd{}}, "unknown-page"},
      {{{page(3)}, after(9)}, "unknown-page"},
      {{{page(9), with_path}, PageEnd{}}, "direct-page"},
      {{{ElementId::of_trailer(IdKind::Page)}, PageEnd{}}, "direct-page"},
  };
  // One document serves all the rows, so each refusal must also leave it fit for the next
  // operation.
  for (const auto& [args, code] : refusals) {
    const auto refused = run<OpKind::DuplicatePages>(document, args);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().substr(0, code.size()), code) << refused.error();
    EXPECT_EQ(object_text(document, 2), tree);
  }
}

// Page 3 holds: a note with a popup and a name, a reply to an annotation of page 4,
// Total#3 (a widget that is its own field), two widgets of a.b, a widget with only a
// V, Total# and a signature field with two widgets.
const std::map<std::uint32_t, std::string> kFormObjects = {
    {30, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Popup 31 0 R /NM (ab) /StructParent 4 /AP 49 0 R >>"},
    {31, "<< /Type /Annot /Subtype /Popup /Rect [0 0 9 9] /Parent 30 0 R >>"},
    {32, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /IRT 40 0 R >>"},
    {33, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Total#3) /Rect [0 0 9 9] /P 3 0 R >>"},
    {34, "<< /FT /Tx /T (a) /Kids [35 0 R] >>"},
    {35, "<< /T (b) /Parent 34 0 R /Kids [36 0 R 37 0 R] /V (x) >>"},
    {36, "<< /Type /Annot /Subtype /Widget /Parent 35 0 R /Rect [0 0 9 9] >>"},
    {37, "<< /Type /Annot /Subtype /Widget /Parent 35 0 R /Rect [9 9 19 19] >>"},
    {38, "<< /Type /Annot /Subtype /Widget /FT /Tx /V (v) /Rect [0 0 9 9] >>"},
    {39, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Total#) /Rect [0 0 9 9] >>"},
    {40, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>"},
    {41, "<< /FT /Sig /T (sig) /Kids [42 0 R 43 0 R] >>"},
    {42, "<< /Type /Annot /Subtype /Widget /Parent 41 0 R /Rect [0 0 9 9] >>"},
    {43, "<< /Type /Annot /Subtype /Widget /Parent 41 0 R /Rect [0 0 9 9] >>"},
    {49, "<< /Length 0 >>\nstream\n\nendstream"},
};
// Fields lists the top of each field tree: 35 is reached through 34, and the widgets 36, 37, 42
// and 43 through the /Kids of their fields.
const std::string kAcroForm = "/AcroForm << /Fields [33 0 R 34 0 R 38 0 R 39 0 R 41 0 R] >>";

TEST(DuplicatePagesTest, AnnotationsAndFieldsAreCopiedUnderFreeNames) {
  // Annotation 40 sits on page 4, which is not duplicated, so the reply 32 has a target without a
  // copy.
  Document document = three_pages({{3, "/Annots [30 0 R 31 0 R 32 0 R 33 0 R 36 0 R 37 0 R 38 0 R 39 0 R 42 0 R 43 0 R]"},
                                   {4, "/Annots [40 0 R]"}},
                                  kFormObjects, kAcroForm);
  const auto record = duplicate(document, {page(3)}, PageEnd{});
  ASSERT_TRUE(record) << record.error();
  const std::uint32_t copy = number_of(record->touched.at(0));

  // The signature field first, once, then the new fields in source widget order.
  std::vector<std::string> names;
  // An outcome that is not a NamedField is noted as "none:" and the number of the source field,
  // which keeps its place in the order visible.
  for (const CarriedField& field : record->carried_fields) {
    EXPECT_EQ(field.page, record->touched[0]);
    if (const NamedField* named = std::get_if<NamedField>(&field.outcome)) names.push_back(named->name);
    else names.push_back("none:" + std::to_string(number_of(field.source_field)));
  }
  // A trailing "#" with digits is taken off before a new number is sought, from 2 up: Total#3
  // becomes Total#2, which is free. "Total#" has no digits, so it counts as a whole name and
  // becomes "Total##2". Widget 38 has no name, which leaves "#2". The two widgets of a.b share one
  // new field and so one entry.
  EXPECT_EQ(names, (std::vector<std::string>{"none:41", "Total#2", "a.b#2", "#2", "Total##2"}));

  // Eight copies in Annots order, the signature widgets left out.
  const std::string page_text = object_text(document, copy);
  const std::vector<std::uint32_t> annots = refs_after(page_text, "/Annots");
  // Ten annotations less the signature widgets 42 and 43. Indexes 0 to 7 stand for the copies of
  // 30, 31, 32, 33, 36, 37, 38 and 39.
  ASSERT_EQ(annots.size(), 8u) << page_text;
  const auto text = [&](std::size_t i) { return object_text(document, annots[i]); };
  const std::string p = "/P " + std::to_string(copy) + " 0 R";
  // The popup reference follows the copied popup, and /NM gets the copy's own object number so
  // that it differs from the source's. /StructParent is left out, the appearance stream 49 is
  // shared, and /P names the new page.
  EXPECT_EQ(text(0), "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Popup " + std::to_string(annots[1]) +
                         " 0 R /NM (ab-" + std::to_string(annots[0]) + ") /AP 49 0 R " + p + " >>");
  // The popup's /Parent leads back to the copied note, so the pair is closed among the copies.
  EXPECT_NE(text(1).find("/Parent " + std::to_string(annots[0]) + " 0 R"), std::string::npos) << text(1);
  // The target of the reply was not copied, so the reference stays on the annotation of page 4.
  EXPECT_NE(text(2).find("/IRT 40 0 R"), std::string::npos) << text(2);
  EXPECT_NE(text(3).find("/T (Total#2)"), std::string::npos) << text(3);
  EXPECT_NE(text(6).find("/T (#2)"), std::string::npos) << text(6);
  EXPECT_NE(text(7).find("/T (Total##2)"), std::string::npos) << text(7);

  // One new field b#2 beside b under a, holding both new widgets.
  const std::uint32_t new_field = number_of(std::get<NamedField>(record->carried_fields[2].outcome).field);
  // /V is copied from 35. /FT is not written here, as the new field inherits it from 34 just as 35
  // does.
  EXPECT_EQ(object_text(document, new_field), "<< /V (x) /T (b#2) /Parent 34 0 R /Kids [" + std::to_string(annots[4]) +
                                                  " 0 R " + std::to_string(annots[5]) + " 0 R] >>");
  EXPECT_NE(text(4).find("/Parent " + std::to_string(new_field) + " 0 R"), std::string::npos) << text(4);
  EXPECT_EQ(object_text(document, 34), "<< /FT /Tx /T (a) /Kids [35 0 R " + std::to_string(new_field) + " 0 R] >>");
  // Three new fields join the form's top level, those that are their own widgets. b#2 is missing
  // from this list because it hangs under 34.
  EXPECT_NE(object_text(document, 1).find("/Fields [33 0 R 34 0 R 38 0 R 39 0 R 41 0 R " + std::to_string(annots[3]) +
                                          " 0 R " + std::to_string(annots[6]) + " 0 R " + std::to_string(annots[7]) +
                                          " 0 R]"),
            std::string::npos)
      << object_text(document, 1);

  // Again: the names given out first are taken now.
  const auto again = duplicate(document, {page(3)}, PageEnd{});
  ASSERT_TRUE(again) << again.error();
  names.clear();
  // The signature field has no NamedField outcome and is skipped here, which leaves four names.
  for (const CarriedField& field : again->carried_fields)
    if (const NamedField* named = std::get_if<NamedField>(&field.outcome)) names.push_back(named->name);
  // Total#2 was given out by the first run and Total#3 is the source itself, so the next free name
  // is Total#4. The others move from 2 to 3.
  EXPECT_EQ(names, (std::vector<std::string>{"Total#4", "a.b#3", "#3", "Total##3"}));
}

TEST(DuplicatePagesTest, OnlySignatureWidgetsLeaveAnEmptyAnnots) {
  Document document = three_pages({{3, "/Annots [42 0 R 43 0 R]"}}, kFormObjects, kAcroForm);
  const auto record = duplicate(document, {page(3)}, PageStart{});
  ASSERT_TRUE(record) << record.error();
  const std::uint32_t copy = number_of(record->touched.at(0));
  // The key stays with an empty array instead of being dropped.
  EXPECT_NE(object_text(document, copy).find("/Annots []"), std::string::npos) << object_text(document, copy);
  // Both widgets belong to field 41, so it is reported once, with no new field behind it.
  ASSERT_EQ(record->carried_fields.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(record->carried_fields[0].outcome));
}

// A tagged document: page 3 holds a paragraph (52, MCIDs 0 and 1), a link element (53)
// naming annotation 60, an element (54) with content on pages 3 and 4, an element
// (55) whose K is the array object 56, and a number in its ParentTree array. Page 4's
// resources hold a form XObject with keys of its own.
const std::map<std::uint32_t, std::string> kTagged = {
    {50, "<< /Type /StructTreeRoot /K 51 0 R /ParentTree << /Nums [0 [52 0 R 52 0 R 54 0 R 7 55 0 R] 1 53 0 R "
         "2 [54 0 R]] >> /ParentTreeNextKey 3 >>"},
    {51, "<< /Type /StructElem /S /Document /P 50 0 R /K 57 0 R >>"},
    {52, "<< /Type /StructElem /S /P /P 51 0 R /Pg 3 0 R /K [0 1] /ID (p1) >>"},
    {53, "<< /Type /StructElem /S /Link /P 51 0 R /Pg 3 0 R /K [<< /Type /OBJR /Obj 60 0 R >>] >>"},
    {54, "<< /Type /StructElem /S /P /P 51 0 R /Pg 3 0 R /K [2 << /Type /MCR /Pg 4 0 R /MCID 0 >>] >>"},
    {55, "<< /Type /StructElem /S /Span /P 51 0 R /Pg 3 0 R /K 56 0 R >>"},
    {56, "[4]"},
    {57, "[52 0 R 53 0 R 54 0 R 55 0 R]"},
    {60, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /StructParent 1 >>"},
    {61, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /StructParents 9 /Length 0 >>\nstream\n\nendstream"},
};

TEST(DuplicatePagesTest, TaggedPagesGetTheirOwnElementsAndKeys) {
  // Keys 0 and 2 belong to the pages and key 1 to the link annotation 60, so the tree's next free
  // key is 3.
  Document document = three_pages({{3, "/StructParents 0 /Annots [60 0 R]"},
                                   {4, "/StructParents 2 /Resources << /XObject << /Fm 61 0 R >> >>"}},
                                  kTagged, "/StructTreeRoot 50 0 R /MarkInfo << /Marked true >>");
  const auto record = duplicate(document, {page(3), page(4)}, PageEnd{});
  ASSERT_TRUE(record) << record.error();
  const std::uint32_t copy3 = number_of(record->touched.at(0));
  const std::uint32_t copy4 = number_of(record->touched.at(1));
  // Only page 4's copy shares tagged form content.
  EXPECT_EQ(record->copies_with_incomplete_tags, (std::vector<ElementId>{record->touched[1]}));
  // Keys are given out page by page: 3 to the copy of page 3, 4 to its copied link, 5 to the copy
  // of page 4.
  EXPECT_NE(object_text(document, copy3).find("/StructParents 3"), std::string::npos);
  EXPECT_NE(object_text(document, copy4).find("/StructParents 5"), std::string::npos);

  // Each element right after its source; 54 twice, the later page's copy first.
  const std::string kids = object_text(document, 57);
  const std::vector<std::uint32_t> elements = refs_after(kids, "");
  // Four source elements and five copies: 52, 53 and 55 give one each, and 54 gives two because it
  // has content on both pages.
  ASSERT_EQ(elements.size(), 9u) << kids;
  EXPECT_EQ(elements[0], 52u);
  EXPECT_EQ(elements[2], 53u);
  EXPECT_EQ(elements[4], 54u);
  EXPECT_EQ(elements[7], 55u);
  const std::string c3 = std::to_string(copy3) + " 0 R";
  const std::string c4 = std::to_string(copy4) + " 0 R";
  // The MCIDs stay 0 and 1, since they count within a page and the copy shows the same content
  // stream. /ID (p1) is left out, as an element's ID must be unique in the document.
  EXPECT_EQ(object_text(document, elements[1]), "<< /Type /StructElem /S /P /P 51 0 R /Pg " + c3 + " /K [0 1] >>");
  // The copy for page 4 takes the marked content reference alone, with both /Pg entries moved to
  // the new page. The copy for page 3 takes the plain MCID 2. A single kid is written without an
  // array.
  EXPECT_EQ(object_text(document, elements[5]),
            "<< /Type /StructElem /S /P /P 51 0 R /Pg " + c4 + " /K << /Type /MCR /Pg " + c4 + " /MCID 0 >> >>");
  EXPECT_EQ(object_text(document, elements[6]), "<< /Type /StructElem /S /P /P 51 0 R /Pg " + c3 + " /K 2 >>");
  EXPECT_EQ(object_text(document, elements[8]), "<< /Type /StructElem /S /Span /P 51 0 R /Pg " + c3 + " /K 4 >>");
  // The copy of 55 holds its kid 4 directly, so the array object 56 is neither shared with it nor
  // changed.
  EXPECT_EQ(object_text(document, 56), "[4]");

  // The copied link and its element point at each other through key 4.
  const std::string link = object_text(document, elements[3]);
  const std::size_t obj = link.find("/Obj ");
  ASSERT_NE(obj, std::string::npos) << link;
  // The 5 skips "/Obj " and stoul stops at the blank after the number.
  const auto link_copy = static_cast<std::uint32_t>(std::stoul(link.substr(obj + 5)));
  EXPECT_NE(link_copy, 60u);
  EXPECT_NE(object_text(document, link_copy).find("/StructParent 4"), std::string::npos);

  // The new keys: the number stays a null, and the tree is written once.
  const std::string root = object_text(document, 50);
  // Keys 3, 4 and 5 were used, so the next free one is 6.
  EXPECT_NE(root.find("/ParentTreeNextKey 6"), std::string::npos) << root;
}

TEST(DuplicatePagesTest, AnUntaggedDocumentGetsNoStructure) {
  // The structure objects are in the file, but the catalog does not name them, so the document
  // counts as untagged. The form 61 with its /StructParents is the one that marks a copy as
  // incomplete in a tagged document.
  Document document = three_pages({{4, "/Resources << /XObject << /Fm 61 0 R >> >>"}}, kTagged);
  const auto record = duplicate(document, {page(4)}, PageEnd{});
  ASSERT_TRUE(record) << record.error();
  EXPECT_TRUE(record->copies_with_incomplete_tags.empty());
  EXPECT_EQ(object_text(document, 57), "[52 0 R 53 0 R 54 0 R 55 0 R]");
}

}  // namespace duplicate_pages_test
}  // namespace
}  // namespace osmirapdf::ops
