// Deleting a link: its Link element taken out of a tagged document's structure, what
// the element held handed to its parent, the ParentTree kept in step, and the link
// removed as deleteAnnot removes an annotation.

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
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace delete_link {

using testing::object_text;
using testing::open_with_objects;
using testing::read_args;
using testing::run;

// Points back at link 20 on page 3. The cases place it among the Link element's kids, written
// inline or by reference as object 17, and it goes with the link instead of passing to the parent.
constexpr std::string_view kObjr = "<< /Type /OBJR /Obj 20 0 R /Pg 3 0 R >>";

// A paragraph P (12, on page 3 unless told otherwise) holding marked content 1 and 5
// around a Link element (13, on page 3, holding `link_kids`) for the link 20, whose
// StructParent is 1. Page 3's ParentTree array (15) maps 2 and 3 to the Link element.
std::map<std::uint32_t, std::string> tagged(std::string_view link_kids,
                                            std::string_view paragraph_page = "/Pg 3 0 R") {
  // Link and structure refer to each other: StructParent 1 of annotation 20 is looked up in tree
  // 14 and gives element 13, whose P is 12. Array 15 is indexed by marked-content number, so slots
  // 1 and 5 name the paragraph and slots 2 and 3 the Link element. Annotation 21 stands first in
  // Annots to show that a neighbour survives.
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 /Annots [21 0 R 20 0 R] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
      {10, "<< /Type /StructTreeRoot /K [11 0 R] /ParentTree 14 0 R /ParentTreeNextKey 2 >>"},
      {11, "<< /Type /StructElem /S /Document /P 10 0 R /K [12 0 R] >>"},
      {12, "<< /Type /StructElem /S /P /P 11 0 R " + std::string(paragraph_page) + " /K [1 13 0 R 5] >>"},
      {13, "<< /Type /StructElem /S /Link /P 12 0 R /Pg 3 0 R /K [" + std::string(link_kids) + "] >>"},
      {14, "<< /Nums [0 15 0 R 1 13 0 R] >>"},
      {15, "[null 12 0 R 13 0 R 13 0 R null 12 0 R]"},
      {16, "<< /Type /StructElem /S /Span /P 13 0 R /Pg 3 0 R /K [4] >>"},
      {20, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /StructParent 1 >>"},
      {21, "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>"},
  };
}

Args<OpKind::DeleteLink> link_20() { return read_args<OpKind::DeleteLink>(R"({"link":"a20.0"})"); }

// The ParentTree as written, key by key.
std::string parent_tree_text(const Document& document) {
  // Reading can fail, or succeed and find no tree, hence the two checks. A gtest ASSERT cannot be
  // used in a function that returns a value, so the failure is recorded and the early return keeps
  // the loop from dereferencing nothing.
  auto state = parent_tree_of(document.store());
  EXPECT_TRUE(state && *state);
  if (!state || !*state) return "";
  std::string text;
  for (const auto& [key, value] : (**state).entries) {
    // Values are resolved first, so an array held by reference prints as its contents and the
    // comparison does not depend on its object number.
    auto resolved = cos::resolve(document.store().reader(), value);
    text += std::to_string(key) + ": " + (resolved ? syntax::object_to_bytes(**resolved) : "?") + "; ";
  }
  return text;
}

// The kids take the place the Link element had, between 1 and 5: with kids 2, 3 and the OBJR, [1
// 13 0 R 5] becomes [1 2 3 5].
TEST(DeleteLinkTest, WhatTheLinkElementHeldPassesToItsParent) {
  // Page 3's array, which named the Link element, names its parent instead.
  const std::string kArray = "[null 12 0 R 12 0 R 12 0 R null 12 0 R]";
  // A bare marked-content number counts on the page of the element that holds it. It can move up
  // unchanged when the parent's Pg is also page 3; under a parent on page 4, or with no Pg, a bare
  // 2 would lose its page, so it becomes an MCR naming page 3.
  const struct {
    std::string name;
    std::string link_kids;
    std::string paragraph_page;
    std::string paragraph_kids;  // after the deletion
  } cases[] = {
      {"only its OBJR", std::string(kObjr), "/Pg 3 0 R", "[1 5]"},
      {"marked content on its parent's page", "2 3 " + std::string(kObjr), "/Pg 3 0 R", "[1 2 3 5]"},
      {"marked content, its parent on another page",
       "2 " + std::string(kObjr), "/Pg 4 0 R",
       "[1 << /Type /MCR /MCID 2 /Pg 3 0 R >> 5]"},
      {"marked content, its parent on no page", "2 " + std::string(kObjr), "",
       "[1 << /Type /MCR /MCID 2 /Pg 3 0 R >> 5]"},
      {"a child element and an OBJR by reference", "16 0 R 17 0 R", "/Pg 3 0 R", "[1 16 0 R 5]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto objects = tagged(c.link_kids, c.paragraph_page);
    objects[17] = std::string(kObjr);
    Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 30, objects);
    auto record = run<OpKind::DeleteLink>(document, link_20());
    ASSERT_TRUE(record) << record.error();

    // With no paragraph page the fixture text has two spaces in a row but the written object has
    // one, so the separator is added only when there is a page.
    EXPECT_EQ(object_text(document, 12),
              "<< /Type /StructElem /S /P /P 11 0 R " + c.paragraph_page + (c.paragraph_page.empty() ? "" : " ") +
                  "/K " + c.paragraph_kids + " >>");
    EXPECT_EQ(object_text(document, 13), "none");
    EXPECT_EQ(object_text(document, 20), "none");
    EXPECT_EQ(object_text(document, 3),
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 /Annots [21 0 R] >>");
    // Key 1, the deleted link's StructParent, is gone, while key 0 stays with slots 2 and 3 now
    // naming 12. The result is the same in every case because array 15 names element 13 whatever
    // its kids are.
    EXPECT_EQ(parent_tree_text(document), "0: " + kArray + "; ");
    EXPECT_EQ(object_text(document, 10).find("/ParentTree 14 0 R"), std::string::npos) << "a new tree is written";
    // Freeing key 1 does not lower the next key.
    EXPECT_NE(object_text(document, 10).find("/ParentTreeNextKey 2"), std::string::npos);
    // Span 16 must name its new parent 12 once it has been handed up. In the other cases it is not
    // among the Link's kids, so its P still says 13.
    EXPECT_EQ(object_text(document, 16), "<< /Type /StructElem /S /Span /P " +
                                             std::string(c.link_kids.starts_with("16") ? "12" : "13") +
                                             " 0 R /Pg 3 0 R /K [4] >>");
    EXPECT_EQ(record->touched, std::vector<ElementId>{ElementId::of_object(records::IdKind::Page, {3, 0})});
    EXPECT_TRUE(record->further_elements.empty());
    EXPECT_TRUE(record->removes_data);
  }
}

TEST(DeleteLinkTest, WithoutAUsableElementOnlyTheLinkGoes) {
  // Each row replaces one object so that the way from link 20 to a Link element with a parent
  // breaks at a different point. StructParent 7, for example, finds nothing in a tree with keys 0
  // and 1.
  const struct {
    std::string name;
    std::map<std::uint32_t, std::string> changes;
  } cases[] = {
      // Structure is found only through an indirect root.
      {"a StructTreeRoot given directly",
       {{1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot << /Type /StructTreeRoot /K [11 0 R] "
            "/ParentTree 14 0 R >> >>"}}},
      {"no structure tree", {{1, "<< /Type /Catalog /Pages 2 0 R >>"}}},
      {"a StructParent the tree lacks",
       {{20, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /StructParent 7 >>"}}},
      {"an element that is not a Link", {{13, "<< /Type /StructElem /S /Span /P 12 0 R /Pg 3 0 R /K [2] >>"}}},
      {"a Link element without a parent", {{13, "<< /Type /StructElem /S /Link /Pg 3 0 R /K [2] >>"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto objects = tagged("2 " + std::string(kObjr));
    for (const auto& [number, body] : c.changes) objects[number] = body;
    Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 30, objects);
    auto record = run<OpKind::DeleteLink>(document, link_20());
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(object_text(document, 20), "none");
    EXPECT_EQ(object_text(document, 12), "<< /Type /StructElem /S /P /P 11 0 R /Pg 3 0 R /K [1 13 0 R 5] >>");
    // Compared with the text after the row's change, so a replaced element 13 must also come
    // through unaltered.
    EXPECT_EQ(object_text(document, 13), objects[13]);
    EXPECT_EQ(object_text(document, 15), objects[15]);
  }
}

TEST(DeleteLinkTest, RefusalsLeaveTheDocumentAsItWas) {
  // The F value 132 is 128 + 4, and 128 is the Locked flag. Link 22 is not locked itself, but its
  // reply 23 is, and deleting the link would take the reply along.
  const std::map<std::uint32_t, std::string> untagged = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [20 0 R 21 0 R 22 0 R 23 0 R] >>"},
      {20, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /F 132 >>"},
      {21, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>"},
      {22, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] >>"},
      {23, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /IRT 22 0 R /F 128 >>"},
      {24, "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] >>"},
      {25, "<< /Type /Annot /Subtype /Redact /Rect [0 0 9 9] /IRT 24 0 R >>"},
  };
  // The last row puts 24 and 25 on the page in place of the others, since the shared page does not
  // list them.
  const struct {
    std::string link;
    std::string refusal;
    std::map<std::uint32_t, std::string> changes;
  } cases[] = {
      {"a20.0", "annotation-locked: annotation a20.0 is locked against this change", {}},
      {"a30.0", "unknown-annotation: no annotation of the document is a30.0", {}},
      {"a21.0", "not-a-link: annotation a21.0 is not a link", {}},
      {"a22.0", "annotation-locked: annotation a23.0 is locked against this change", {}},
      {"a24.0",
       "invalid-op: deleting this annotation would delete a redaction mark grouped with or answering it: "
       "delete the mark first",
       {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [24 0 R 25 0 R] >>"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    auto objects = untagged;
    for (const auto& [number, body] : c.changes) objects[number] = body;
    Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 30, objects);
    // The raw string stops just after the value's opening quote; the id and the closing quote and
    // brace follow, giving {"link":"a21.0"} for a21.0.
    auto record = run<OpKind::DeleteLink>(document, read_args<OpKind::DeleteLink>(R"({"link":")" + c.link + "\"}"));
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), c.refusal);
    // Comparing every object catches a deletion that had begun writing before it was refused.
    for (const auto& [number, body] : objects) EXPECT_EQ(object_text(document, number), body) << number;
  }
}

// The lock has to be checked before the Link element is dissolved, or a refusal would leave the
// link in place without its structure.
TEST(DeleteLinkTest, ALockedLinkIsRefusedBeforeItsStructureIsTouched) {
  auto objects = tagged("2 " + std::string(kObjr));
  objects[20] = "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /StructParent 1 /F 128 >>";
  Document document = open_with_objects(::osmirapdf::testing::PdfFixture{}, 30, objects);
  auto record = run<OpKind::DeleteLink>(document, link_20());
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().substr(0, 18), "annotation-locked:");
  EXPECT_EQ(object_text(document, 13), objects[13]);
  // A successful deletion makes the root name a new ParentTree, so an unchanged root shows that
  // none was written.
  EXPECT_EQ(object_text(document, 10), objects[10]);
}

}  // namespace delete_link
}  // namespace
}  // namespace osmirapdf::ops
