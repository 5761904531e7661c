// The Link structure element of a new link: where it goes in the tree, the marked
// content it takes over, the ParentTree entries, StructParent and Tabs.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using testing::object_text;
using testing::open_with_objects;
using testing::read_args;
using testing::run;

// A Document element (11) over a paragraph P1 (12, marked content 1 to 5 on page 3)
// and a Link element L (13, marked content 6); the page's ParentTree array is 15.
std::map<std::uint32_t, std::string> tagged(std::string_view page_extra = "",
                                            std::string_view paragraph_page = "/Pg 3 0 R") {
  // The numbers here depend on each other. StructParents 0 on the page selects key 0 in the Nums
  // of object 14, which leads to array 15. That array is indexed by marked content number: entry 0
  // is null, 1 to 5 name P1 and 6 names L, matching the K arrays of 12 and 13. ParentTreeNextKey
  // is 1 because key 0 is taken. Text passed as page_extra sits directly before the closing
  // brackets, so it brings its own trailing space.
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R /MarkInfo << /Marked true >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 " + std::string(page_extra) + ">>"},
      {10, "<< /Type /StructTreeRoot /K [11 0 R] /ParentTree 14 0 R /ParentTreeNextKey 1 >>"},
      {11, "<< /Type /StructElem /S /Document /P 10 0 R /K [12 0 R 13 0 R] >>"},
      {12, "<< /Type /StructElem /S /P /P 11 0 R " + std::string(paragraph_page) + " /K [1 2 3 4 5] >>"},
      {13, "<< /Type /StructElem /S /Link /P 11 0 R /Pg 3 0 R /K [6] >>"},
      {14, "<< /Nums [0 15 0 R] >>"},
      {15, "[null 12 0 R 12 0 R 12 0 R 12 0 R 12 0 R 13 0 R]"},
  };
}

// Object numbers of the new annotation and its structure element. Zero means that it was not
// found, after a failure that add_tagged has already reported.
struct Tagged {
  std::uint32_t link = 0;
  std::uint32_t element = 0;
  std::string page_array;  // the page's ParentTree array as written
};

// Adds a link over the marked content and finds its element through its StructParent.
Tagged add_tagged(Document& document, std::string_view marked) {
  // The marked text is pasted in as raw JSON, so callers pass a whole array such as "[3,4]".
  auto record = run<OpKind::AddLink>(
      document, read_args<OpKind::AddLink>(R"({"page":"p3.0","rect":[0,0,9,9],"target":{"uri":"https://a.b/"},)"
                                           R"("marked":)" + std::string(marked) + "}"));
  // The function returns a value, so the ASSERT macros of GoogleTest cannot be used in it. Each
  // check is an EXPECT, followed by an explicit return where going on would dereference nothing.
  EXPECT_TRUE(record) << (record ? "" : record.error());
  if (!record) return {};
  Tagged out;
  out.link = record->created_annotations.at(0).holder_object()->number;
  auto annotation = document.store().get_object({out.link, 0});
  const auto key = syntax::dict_get_int(*(**annotation)->as_dictionary(), "StructParent");
  EXPECT_TRUE(key);
  // Read after the operation has run, so that the tree includes the entry added for the link.
  auto state = parent_tree_of(document.store());
  EXPECT_TRUE(state && *state);
  if (!key || !state || !*state) return out;
  // The entry of an annotation is a single reference to its element, whereas the entry of a page
  // is an array with one slot per marked content number.
  const syntax::Object& entry = (**state).entries.at(*key);
  EXPECT_TRUE(entry.is_reference());
  if (entry.is_reference()) out.element = entry.as_reference()->number;
  // Key 0 is the page's StructParents value in the tagged fixture.
  auto array = parent_tree_entry(document.store(), (**state).entries, 0);
  if (array) out.page_array = syntax::object_to_bytes(syntax::Object(*array));
  return out;
}

std::string ref(std::uint32_t number) { return std::to_string(number) + " 0 R"; }
// The kid by which an element refers to the annotation. The tests compare written text, so the
// order of the keys and the spacing count.
std::string objr(const Tagged& t) { return "<< /Type /OBJR /Obj " + ref(t.link) + " /Pg 3 0 R >>"; }

TEST(LinkStructureTest, TheLinkTakesOverItsMarkedContentFromTheParagraph) {
  Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, tagged());
  const Tagged t = add_tagged(document, "[3,4]");
  // The new element stands exactly where 3 and 4 were, between 2 and 5, which preserves the
  // reading order of the paragraph.
  EXPECT_EQ(object_text(document, 12), "<< /Type /StructElem /S /P /P 11 0 R /Pg 3 0 R /K [1 2 " + ref(t.element) + " 5] >>");
  // The element is a child of the paragraph, and its K lists the content taken over before the
  // reference to the annotation.
  EXPECT_EQ(object_text(document, t.element),
            "<< /Type /StructElem /S /Link /P 12 0 R /Pg 3 0 R /K [3 4 " + objr(t) + "] >>");
  // Slots 3 and 4 have to follow the content to its new owner; the other five slots stay as they
  // were.
  EXPECT_EQ(t.page_array, "[null 12 0 R 12 0 R " + ref(t.element) + " " + ref(t.element) + " 12 0 R 13 0 R]");
  EXPECT_NE(object_text(document, 3).find("/Tabs /S"), std::string::npos);
}

// In all these cases the element holds nothing but the reference to the annotation, and no marked
// content changes its owner.
TEST(LinkStructureTest, WhereTheElementGoesWithoutContentToTakeOver) {
  // Array 15 has slots 0 to 6, so 99 lies past its end and 0 finds null. In the last case slots 3
  // and 4 still lead to P1, so the element goes under P1, but after its kids and without taking 3
  // and 4 from it.
  const struct {
    std::string_view marked;
    std::string_view paragraph_page;
    std::uint32_t parent;
    std::string kids_before;  // the parent's K before the new element
    std::string kids_after;
  } cases[] = {
      // Over text that already belongs to L: beside L.
      {"[6]", "/Pg 3 0 R", 11, "12 0 R 13 0 R ", ""},
      // Nothing marked: the end of the default parent.
      {"[]", "/Pg 3 0 R", 11, "12 0 R 13 0 R ", ""},
      // Beyond the array or unmapped: the default parent too.
      {"[99,0]", "/Pg 3 0 R", 11, "12 0 R 13 0 R ", ""},
      // Integer kids of an element without Pg are not known to be on the page.
      {"[3,4]", "", 12, "1 2 3 4 5 ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marked);
    // Each case opens a fresh document, since an added link would change the kids that the next
    // case expects.
    Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, tagged("", c.paragraph_page));
    const std::string array_before = object_text(document, 15);
    const Tagged t = add_tagged(document, c.marked);
    const std::string parent = object_text(document, c.parent);
    // The kids before the element end in a space because its reference follows directly. The
    // closing bracket in the searched text proves that nothing comes after it.
    EXPECT_NE(parent.find("/K [" + c.kids_before + ref(t.element) + c.kids_after + "]"), std::string::npos) << parent;
    EXPECT_EQ(object_text(document, t.element),
              "<< /Type /StructElem /S /Link /P " + ref(c.parent) + " /Pg 3 0 R /K [" + objr(t) + "] >>");
    // Even where the parent is P1, the slots of the page stay unchanged.
    EXPECT_EQ(t.page_array, "[null 12 0 R 12 0 R 12 0 R 12 0 R 12 0 R 13 0 R]");
  }
}

TEST(LinkStructureTest, APageKeepsItsTabOrderAndAPageWithoutStructParentsStillGetsTheElement) {
  // Tabs is set to S only on a page that has no Tabs entry; the R given here has to survive.
  Document kept = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, tagged("/Tabs /R "));
  add_tagged(kept, "[3]");
  EXPECT_NE(object_text(kept, 3).find("/Tabs /R"), std::string::npos);
  EXPECT_EQ(object_text(kept, 3).find("/Tabs /S"), std::string::npos);

  auto objects = tagged();
  // Without StructParents the page no longer leads to array 15, although the tree still holds it.
  // Content 3 therefore cannot be traced to P1, and the element goes to the end of the Document
  // element.
  objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
  Document bare = open_with_objects(::osmirapdf::testing::PdfFixture{}, 40, objects);
  const Tagged t = add_tagged(bare, "[3]");
  EXPECT_NE(object_text(bare, 11).find("/K [12 0 R 13 0 R " + ref(t.element) + "]"), std::string::npos);
}

TEST(LinkStructureTest, AnUntaggedDocumentIsLeftUntaggedUnlessItClaimsPdfUa) {
  // The pdfuaid:part entry in this metadata is what makes the document claim PDF/UA.
  const std::string packet =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
      " <rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
      "  <rdf:Description rdf:about='' xmlns:pdfuaid='http://www.aiim.org/pdfua/ns/id/'>\n"
      "   <pdfuaid:part>1</pdfuaid:part>\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n"
      "<?xpacket end='w'?>";
  // Both documents contain the metadata stream as object 4, but only a catalog that refers to it
  // makes the claim. Length is computed from the packet, so the packet can be edited freely.
  const auto untagged = [&](std::string_view catalog_extra) {
    return std::map<std::uint32_t, std::string>{
        {1, "<< /Type /Catalog /Pages 2 0 R " + std::string(catalog_extra) + ">>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
        {4, "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) + " >>\nstream\n" + packet +
                "\nendstream"},
    };
  };
  const std::string args = R"({"page":"p3.0","rect":[0,0,9,9],"target":{"uri":"https://a.b/"},"marked":[1]})";

  Document plain = open_with_objects(::osmirapdf::testing::PdfFixture{}, 10, untagged(""));
  auto added = run<OpKind::AddLink>(plain, read_args<OpKind::AddLink>(args));
  // The created annotation is read next, so a failure has to end the test here.
  ASSERT_TRUE(added) << added.error();
  const std::string link = object_text(plain, added->created_annotations.at(0).holder_object()->number);
  // Without a structure tree the marked numbers are accepted and have no effect: the link gets no
  // StructParent and the page no Tabs.
  EXPECT_EQ(link.find("StructParent"), std::string::npos) << link;
  EXPECT_EQ(object_text(plain, 3).find("Tabs"), std::string::npos);

  Document claimed = open_with_objects(::osmirapdf::testing::PdfFixture{}, 10, untagged("/Metadata 4 0 R "));
  auto refused = run<OpKind::AddLink>(claimed, read_args<OpKind::AddLink>(args));
  ASSERT_FALSE(refused);
  // The 16 characters are the code with its colon; the rest of the message may change without
  // breaking the test.
  EXPECT_EQ(refused.error().substr(0, 16), "link-not-tagged:") << refused.error();
  // The page still has its original text, so the refused operation left no annotation entry on it.
  EXPECT_EQ(object_text(claimed, 3), "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
}

}  // namespace
}  // namespace osmirapdf::ops
