// Structure elements of added content on small tagged documents: where a new
// paragraph or figure hangs, the MCID and ParentTree key it takes, how it is taken
// away again, and how a figure follows its alternate text.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/structure/added_tags.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/transaction.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace added_tags {

using syntax::Object;
using syntax::ObjectId;
using testing::object_text;
namespace tag = placement_tag;

// Each test opens a small PDF made of literal object strings, calls one tagging operation on its
// store and compares the serialised objects with exact text. A page's StructParents key leads
// through the ParentTree to an array with one slot per MCID, while an annotation's StructParent
// key leads straight to a single element. The helpers at the top and in the middle read those two
// paths back, so a test can find an element without knowing its object number. Journal sizes taken
// before and after a call show whether it wrote anything. The first tests cover marked content on
// a page, the later ones widgets and other annotations.
constexpr ObjectId kPage{3, 0};

// Page 3 with the page entries given, under a root 10 whose entries are given; a
// Document element 11 and the objects given.
Document tagged(const std::string& page_entries, const std::string& root_entries,
                const std::map<std::uint32_t, std::string>& more = {}) {
  // The objects in more are laid over these defaults by number, so a test can replace the catalog
  // or element 11 as well as add new objects. The transaction is opened before returning, so
  // journal sizes the tests record already include whatever begin adds.
  std::map<std::uint32_t, std::string> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>"},
      {3, "<< /Type /Page /Parent 2 0 R " + page_entries + " >>"},
      {10, "<< /Type /StructTreeRoot " + root_entries + " >>"},
      {11, "<< /Type /StructElem /S /Document /P 10 0 R /K [] >>"},
  };
  for (const auto& [number, body] : more) objects[number] = body;
  Document document = testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 30, objects);
  EXPECT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  return document;
}

// Follows a page key to its array and takes the element at index mcid. Returns 0 for a null slot,
// an index past the end or an entry that is no reference; 0 can stand for none because object
// number 0 never names a usable PDF object.
std::uint32_t element_of(const Document& document, std::int64_t key, std::size_t mcid) {
  auto state = parent_tree_of(document.store());
  EXPECT_TRUE(state && *state);
  auto array = parent_tree_entry(document.store(), (**state).entries, key);
  EXPECT_TRUE(array && mcid < array->size());
  // The expectation above records a failure but lets the function run on, and ASSERT cannot be
  // used in a function that returns a value, so the bounds are tested again before indexing.
  if (!array || mcid >= array->size() || !(*array)[mcid].is_reference()) return 0;
  return (*array)[mcid].as_reference()->number;
}

std::string ref(std::uint32_t number) { return std::to_string(number) + " 0 R"; }

TEST(AddedTagsTest, AnUntaggedDocumentGetsNoMarkedContentAndIsNotWritten) {
  // Three catalogs that count as untagged: no StructTreeRoot, one written as a direct dictionary,
  // and one whose reference leads to an array instead of a dictionary. Object 10 exists in all
  // three, but the catalog does not point to it.
  for (const std::string root : {"", "/StructTreeRoot << /Type /StructTreeRoot /K [] >>", "/StructTreeRoot 12 0 R"}) {
    SCOPED_TRACE(root);
    Document document = tagged("", "", {{1, "<< /Type /Catalog /Pages 2 0 R " + root + " >>"}, {12, "[]"}});
    const std::size_t records = document.store().journal().size();
    // Even an artifact gets None here. In a tagged document the same request yields
    // LayoutArtifact, so the result depends on the document and not just on the tag asked for.
    EXPECT_EQ(tag_text_block(document.store(), kPage, TextTag::Paragraph), PlacementTag(tag::None{}));
    EXPECT_EQ(tag_text_block(document.store(), kPage, TextTag::Artifact), PlacementTag(tag::None{}));
    EXPECT_EQ(tag_figure(document.store(), kPage, alt_text("x")), PlacementTag(tag::None{}));
    EXPECT_EQ(tag_figure(document.store(), kPage, std::nullopt), PlacementTag(tag::None{}));
    EXPECT_EQ(document.store().journal().size(), records);
  }
}

// Keys 0 to 4 and a stale ParentTreeNextKey of 3: the page takes 5, the next key 6.
TEST(AddedTagsTest, AFirstElementHangsUnderTheDocumentElementWithANewKey) {
  // Null entries still occupy their keys. The highest key present is 4, so the next free one is 5,
  // and the stored next key of 3 is too low to be used.
  Document document = tagged("", "/K 11 0 R /ParentTree << /Nums [0 null 1 null 2 null 3 null 4 null] >> /ParentTreeNextKey 3");
  const auto figure = tag_figure(document.store(), kPage, alt_text("Caf\xC3\xA9"));
  ASSERT_TRUE(figure) << figure.error().message();
  // The page had no array under its new key, so its first MCID is 0.
  EXPECT_EQ(*figure, PlacementTag(tag::Figure{0}));
  EXPECT_NE(object_text(document, 3).find("/StructParents 5"), std::string::npos);
  const std::uint32_t element = element_of(document, 5, 0);
  // The two UTF-8 bytes C3 A9 become the single byte E9, since this text fits PDFDocEncoding. K
  // holds the MCID as a plain integer, and Pg says which page that number belongs to.
  EXPECT_EQ(object_text(document, element), "<< /Type /StructElem /S /Figure /P 11 0 R /Pg 3 0 R /Alt (Caf\xE9) /K 0 >>");
  // The link must hold in both directions: P in the new element names 11, and K in 11 lists the
  // element.
  EXPECT_EQ(object_text(document, 11), "<< /Type /StructElem /S /Document /P 10 0 R /K [" + ref(element) + "] >>");
  EXPECT_NE(object_text(document, 10).find("/ParentTreeNextKey 6"), std::string::npos);

  // The next element on the page takes the next MCID under the same key.
  const auto paragraph = tag_text_block(document.store(), kPage, TextTag::Paragraph);
  ASSERT_TRUE(paragraph);
  EXPECT_EQ(*paragraph, PlacementTag(tag::Paragraph{1}));
  const std::uint32_t second = element_of(document, 5, 1);
  EXPECT_EQ(object_text(document, second), "<< /Type /StructElem /S /P /P 11 0 R /Pg 3 0 R /K 1 >>");
  EXPECT_EQ(object_text(document, 11),
            "<< /Type /StructElem /S /Document /P 10 0 R /K [" + ref(element) + " " + ref(second) + "] >>");
  // A layout artifact takes no MCID and no element, which is why its tag carries no number.
  EXPECT_EQ(tag_text_block(document.store(), kPage, TextTag::Artifact), PlacementTag(tag::LayoutArtifact{}));
}

TEST(AddedTagsTest, ThePageArraysLengthIsTheMcidAndOnlyADirectIntegerIsAKey) {
  // One starting state and its outcome: the entries of page and root, the ParentTree key the new
  // element must be found under, and the tag returned. The tag must hold a Paragraph in every row,
  // since the check below takes its MCID with std::get.
  struct Row {
    std::string page;
    std::string root;
    std::int64_t key;
    PlacementTag tag;
  };
  // Rows one and two: three slots give MCID 3, and an array reached through object 12 with two
  // slots gives 2. Rows three and four: an indirect integer or the real 0.0 is not taken as a key,
  // so the page is treated as having none and gets 1, because 0 is occupied. Last row: a direct
  // key of 4 is kept even without a ParentTree, and its new array starts at 0.
  const Row rows[] = {
      {"/StructParents 0", "/K [11 0 R] /ParentTree << /Nums [0 [11 0 R 11 0 R 11 0 R]] >>", 0, tag::Paragraph{3}},
      {"/StructParents 0", "/K [11 0 R] /ParentTree << /Nums [0 12 0 R] >>", 0, tag::Paragraph{2}},
      {"/StructParents 13 0 R", "/K [11 0 R] /ParentTree << /Nums [0 [11 0 R]] >>", 1, tag::Paragraph{0}},
      {"/StructParents 0.0", "/K [11 0 R] /ParentTree << /Nums [0 [11 0 R]] >>", 1, tag::Paragraph{0}},
      {"/StructParents 4", "/K [11 0 R]", 4, tag::Paragraph{0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.page + " " + row.root);
    Document document = tagged(row.page, row.root, {{12, "[11 0 R 11 0 R]"}, {13, "0"}});
    const auto made = tag_text_block(document.store(), kPage, TextTag::Paragraph);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, row.tag);
    // A nonzero number shows that the slot at exactly this key and MCID holds an element
    // reference, so the returned tag and the tree agree.
    EXPECT_NE(element_of(document, row.key, static_cast<std::size_t>(std::get<tag::Paragraph>(row.tag).mcid)), 0u);
  }
}

// Two cases of choosing the parent: with no K the element hangs directly under root 10, and with
// an indirect K array it goes under the first element listed there.
TEST(AddedTagsTest, TheParentIsTheRootWithoutKAndTheFirstElementOfAnIndirectKidArray) {
  {
    Document document = tagged("", "");
    ASSERT_TRUE(tag_text_block(document.store(), kPage, TextTag::Paragraph));
    const std::uint32_t element = element_of(document, 0, 0);
    EXPECT_NE(object_text(document, element).find("/P 10 0 R"), std::string::npos);
    // The root had no K at all, so an array is created for the new element.
    EXPECT_NE(object_text(document, 10).find("/K [" + ref(element) + "]"), std::string::npos) << object_text(document, 10);
  }
  {
    // The root's K leads to an array object: it is not replaced, and the element
    // joins the Document element that array names.
    Document document = tagged("", "/K 12 0 R", {{12, "[11 0 R]"}});
    ASSERT_TRUE(tag_text_block(document.store(), kPage, TextTag::Paragraph));
    const std::uint32_t element = element_of(document, 0, 0);
    EXPECT_NE(object_text(document, element).find("/P 11 0 R"), std::string::npos);
    EXPECT_EQ(object_text(document, 12), "[11 0 R]");
    EXPECT_NE(object_text(document, 11).find("/K [" + ref(element) + "]"), std::string::npos);
  }
}

// MCID 1 belongs to figure 12, which sits between two slots owned by 11. The Document element
// mixes an element reference with the bare MCIDs 0 and 2 in its K, so removal has to pick out the
// reference and leave the integers.
TEST(AddedTagsTest, RemovingNullsTheEntryUnlinksTheElementAndKeepsIt) {
  Document document = tagged("/StructParents 0", "/K [11 0 R] /ParentTree << /Nums [0 [11 0 R 12 0 R 11 0 R]] >>",
                             {{11, "<< /Type /StructElem /S /Document /P 10 0 R /K [12 0 R 0 2] >>"},
                              {12, "<< /Type /StructElem /S /Figure /P 11 0 R /Pg 3 0 R /K 1 >>"}});
  ASSERT_TRUE(remove_structure_element(document.store(), kPage, 1));
  auto state = parent_tree_of(document.store());
  ASSERT_TRUE(state && *state);
  auto array = parent_tree_entry(document.store(), (**state).entries, 0);
  ASSERT_TRUE(array);
  // The slot becomes null instead of being erased. Closing the gap would move the last entry from
  // index 2 to 1, and marked content 2 on the page would then lose its element.
  EXPECT_EQ(syntax::object_to_bytes(Object(*array)), "[11 0 R null 11 0 R]");
  EXPECT_EQ(object_text(document, 11), "<< /Type /StructElem /S /Document /P 10 0 R /K [0 2] >>");
  EXPECT_NE(object_text(document, 12), "none");
  // Out of range, negative, or a page without a key: nothing changes.
  const std::size_t records = document.store().journal().size();
  // The array has three slots, so 0 to 2 are valid and 3 is the first index past the end. Each of
  // these calls succeeds without writing a record.
  for (const std::int64_t mcid : {-1, 3, 40}) ASSERT_TRUE(remove_structure_element(document.store(), kPage, mcid));
  EXPECT_EQ(document.store().journal().size(), records);
}

// One figure goes through new text, decorative and text again. Each call passes the tag the
// previous one returned, since that tag tells the update which MCID, if any, the drawing has.
TEST(AddedTagsTest, AFigureFollowsItsAlternateText) {
  Document document = tagged("", "/K 11 0 R");
  auto figure = tag_figure(document.store(), kPage, alt_text("Logo"));
  ASSERT_TRUE(figure && *figure == PlacementTag(tag::Figure{0}));
  const std::uint32_t element = element_of(document, 0, 0);

  // This character is outside PDFDocEncoding, so the text is stored as UTF-16BE: the mark FE FF,
  // then 65 E5 for U+65E5. The element is edited in place, so the tag stays the same.
  auto same = update_figure_alt(document.store(), kPage, *figure, alt_text("\xE6\x97\xA5"));
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, *figure);
  EXPECT_NE(object_text(document, element).find("/Alt (\xFE\xFF\x65\xE5)"), std::string::npos);

  // A decorative figure needs no structure element, so the old one is unlinked from 11 and the
  // drawing becomes a layout artifact.
  auto decorative = update_figure_alt(document.store(), kPage, *figure, AltChoice(Decorative{}));
  ASSERT_TRUE(decorative);
  EXPECT_EQ(*decorative, PlacementTag(tag::LayoutArtifact{}));
  EXPECT_EQ(object_text(document, 11), "<< /Type /StructElem /S /Document /P 10 0 R /K [] >>");

  auto back = update_figure_alt(document.store(), kPage, *decorative, alt_text("Logo"));
  ASSERT_TRUE(back);
  // MCID 0 is not used again. Its slot is still counted in the array's length of one, so the
  // restored figure takes 1 and gets a new element.
  EXPECT_EQ(*back, PlacementTag(tag::Figure{1}));
  EXPECT_NE(element_of(document, 0, 1), element);
  // A pagination artifact or an unmarked drawing keeps its tag.
  EXPECT_EQ(update_figure_alt(document.store(), kPage, tag::None{}, alt_text("x")),
            PlacementTag(tag::None{}));
}

// A Document (11) over a Sect (12) whose P (13) owns the page's marked content 0 and
// 1 and is followed by a P (14) of another page; widgets 20 and 21 on page 3.
std::map<std::uint32_t, std::string> sectioned(const std::string& widget_extra = "") {
  // Object 15 is the page's ParentTree array, giving both MCID 0 and 1 to P 13. Section 12 lists
  // 13 before 14, so an element placed after the page's content must land between the two and not
  // at the end.
  return {{11, "<< /Type /StructElem /S /Document /P 10 0 R /K [12 0 R] >>"},
          {12, "<< /Type /StructElem /S /Sect /P 11 0 R /K [13 0 R 14 0 R] >>"},
          {13, "<< /Type /StructElem /S /P /P 12 0 R /Pg 3 0 R /K [0 1] >>"},
          {14, "<< /Type /StructElem /S /P /P 12 0 R /K 0 >>"},
          {15, "[13 0 R 13 0 R]"},
          {20, "<< /Type /Annot /Subtype /Widget " + widget_extra + ">>"},
          {21, "<< /Type /Annot /Subtype /Widget >>"},
          {22, "<< /Type /Annot /Subtype /Text >>"}};
}
// The page holds key 0 and the stored next key is 3, so the first annotation takes 3 although 1
// and 2 are unused.
constexpr const char* kSectionedRoot = "/K [11 0 R] /ParentTree << /Nums [0 15 0 R] >> /ParentTreeNextKey 3";

// The element an annotation's ParentTree key names.
std::uint32_t keyed_element(const Document& document, std::int64_t key) {
  // An annotation's entry is the element reference itself and not an array, so it is read straight
  // from the map of entries. Returns 0 when the key is absent or the entry is no reference.
  auto state = parent_tree_of(document.store());
  EXPECT_TRUE(state && *state);
  if (!state || !*state || !(**state).entries.contains(key)) return 0;
  const Object& entry = (**state).entries.at(key);
  return entry.is_reference() ? entry.as_reference()->number : 0;
}

// Returns -1 when the annotation has no key. The space that ends the search text keeps it from
// matching StructParents, and 14 is the length of that text, so parsing begins at the first digit.
std::int64_t struct_parent_of(const Document& document, std::uint32_t number) {
  const std::string text = object_text(document, number);
  const std::size_t at = text.find("/StructParent ");
  return at == std::string::npos ? -1 : std::stoll(text.substr(at + 14));
}

TEST(AnnotationTagsTest, WidgetsFollowThePagesLastTaggedContentAsSiblingsWithKeysOfTheirOwn) {
  Document document = tagged("/StructParents 0", kSectionedRoot, sectioned("/StructParent 7 "));
  const std::vector<ObjectId> widgets{{20, 0}, {21, 0}};
  // The two lists run in parallel: the page at an index is the page of the widget at the same
  // index.
  ASSERT_TRUE(tag_widgets(document.store(), std::vector<ObjectId>{kPage, kPage}, widgets));
  EXPECT_EQ(struct_parent_of(document, 20), 3);  // the old key gives way
  EXPECT_EQ(struct_parent_of(document, 21), 4);
  const std::uint32_t first = keyed_element(document, 3);
  const std::uint32_t second = keyed_element(document, 4);
  ASSERT_NE(first, 0u);
  // K is an object reference dictionary instead of an MCID, because a widget is a separate object
  // and not marked content in the page's stream.
  EXPECT_EQ(object_text(document, first),
            "<< /Type /StructElem /S /Form /P 12 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 20 0 R /Pg 3 0 R >> >>");
  // Both elements follow 13, the owner of the page's content, in the order the widgets were given,
  // and 14 stays last.
  EXPECT_EQ(object_text(document, 12), "<< /Type /StructElem /S /Sect /P 11 0 R /K [13 0 R " + ref(first) + " " +
                                           ref(second) + " 14 0 R] >>");
  EXPECT_NE(object_text(document, 3).find("/Tabs /S"), std::string::npos);
  EXPECT_NE(object_text(document, 10).find("/ParentTreeNextKey 5"), std::string::npos);
}

TEST(AnnotationTagsTest, TheFirstMarkedContentWithAnElementDecidesThePlace) {
  Document document = tagged("/StructParents 0 /Tabs /R", kSectionedRoot,
                             [] {
                               auto objects = sectioned();
                               // MCID 0 now belongs to 13 and MCID 1 to 14. Going by the page's
                               // last content would place the element after 14, so a place after
                               // 13 shows that the marked content passed in decides.
                               objects[15] = "[13 0 R 14 0 R]";
                               return objects;
                             }());
  // The 9 has no slot and is skipped, and the search goes on to 0, which leads to 13.
  const std::vector<std::uint32_t> marked{9, 0};  // 9 is past the page's entries
  ASSERT_TRUE(tag_annotation(document.store(), kPage, std::vector<ObjectId>{{22, 0}}, marked, StructureType::Annot));
  const std::uint32_t element = keyed_element(document, 3);
  EXPECT_NE(object_text(document, element).find("/S /Annot /P 12 0 R"), std::string::npos);
  EXPECT_NE(object_text(document, 12).find("/K [13 0 R " + ref(element) + " 14 0 R]"), std::string::npos);
  EXPECT_NE(object_text(document, 3).find("/Tabs /R"), std::string::npos);  // kept
}

TEST(AnnotationTagsTest, WithoutTaggedContentElementsEndTheTopElementOrTheRoot) {
  // With K the top element 11 is the parent; without it the root 10 is, and gains a K array.
  for (const std::string root : {"/K 11 0 R", ""}) {
    SCOPED_TRACE(root);
    Document document = tagged("", root, {{20, "<< /Type /Annot >>"}});
    ASSERT_TRUE(tag_widgets(document.store(), std::vector<ObjectId>{kPage}, std::vector<ObjectId>{{20, 0}}));
    const std::uint32_t element = keyed_element(document, struct_parent_of(document, 20));
    const std::uint32_t parent = root.empty() ? 10 : 11;
    EXPECT_NE(object_text(document, element).find("/P " + ref(parent)), std::string::npos);
    EXPECT_NE(object_text(document, parent).find("/K [" + ref(element) + "]"), std::string::npos);
  }
  // The catalog here has no StructTreeRoot, so the call succeeds but leaves even the page and the
  // widget as they were.
  Document untagged = tagged("", "", {{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {20, "<< /Type /Annot >>"}});
  const std::size_t records = untagged.store().journal().size();
  ASSERT_TRUE(tag_widgets(untagged.store(), std::vector<ObjectId>{kPage}, std::vector<ObjectId>{{20, 0}}));
  EXPECT_EQ(untagged.store().journal().size(), records);
}

// Widgets on pages 3, 4 and 3 again: page 3 is tagged once with both of its widgets.
TEST(AnnotationTagsTest, EachPageIsTaggedOnceWithAllOfItsWidgets) {
  // The second page needs its own object 4 and a page tree that lists both pages. No page has
  // tagged content, so the elements end up under 11.
  Document document = tagged("", "/K 11 0 R",
                             {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>"},
                              {4, "<< /Type /Page /Parent 2 0 R >>"},
                              {20, "<< /Type /Annot >>"},
                              {21, "<< /Type /Annot >>"},
                              {22, "<< /Type /Annot >>"}});
  ASSERT_TRUE(tag_widgets(document.store(), std::vector<ObjectId>{kPage, {4, 0}, kPage},
                          std::vector<ObjectId>{{20, 0}, {21, 0}, {22, 0}}));
  // Keys are handed out page by page: widgets 20 and 22 of page 3 take 0 and 1, then 21 on page 4
  // takes 2. Going by list order would have given 21 the key 1.
  EXPECT_EQ(struct_parent_of(document, 20), 0);
  EXPECT_EQ(struct_parent_of(document, 22), 1);
  EXPECT_EQ(struct_parent_of(document, 21), 2);
  EXPECT_NE(object_text(document, 4).find("/Tabs /S"), std::string::npos);
}

}  // namespace added_tags
}  // namespace
}  // namespace osmirapdf::ops
