/*
 * Checks which places in a document are reported as referring to given pages: outline items,
 * annotations, named destinations, the open action, the structure tree and form widgets. Each test
 * builds a document from object bodies, numbered from 1 in listed order, and compares the
 * referrers found, including their order. The expected values name objects by those numbers, so
 * inserting a body shifts the ones after it.
 */
#include "osmirapdf/model/page_references.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::open_objects;
using testing::open_withholding;

using testing::page;

syntax::ObjectId id(std::uint32_t number) { return syntax::ObjectId{number, 0}; }

TEST(PageReferencesTest, EverySourceInOrder) {
  const auto reader = open_objects({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R"
      " /Names << /Dests << /Names [(n1) [3 0 R /Fit]] >> >>"
      " /Dests << /n1 [3 0 R /XYZ 0 0 0] /n2 [4 0 R /Fit] >> /OpenAction [3 0 R /Fit]"
      " /StructTreeRoot 12 0 R /AcroForm << /Fields [14 0 R 16 0 R 19 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100]"
      " /Annots [7 0 R 8 0 R 9 0 R 10 0 R 15 0 R 17 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [7 0 R 15 0 R] >>",
      "<< /First 6 0 R /Last 6 0 R >>",
      "<< /Title (a) /Parent 5 0 R /Dest (n1) >>",
      "<< /Subtype /Link /Rect [0 0 1 1] /A 11 0 R >>",
      "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /GoToR /F (x.pdf) /D [0 /Fit] >> >>",
      "<< /Subtype /Link /Rect [0 0 1 1]"
      " /A << /S /URI /URI (http://x) /Next << /S /GoTo /D [3 0 R /Fit] >> >> >>",
      "<< /Subtype /Text /Rect [0 0 1 1] /Dest [4 0 R /Fit] >>",
      "<< /S /GoTo /D [3 0 R /Fit] >>",
      "<< /Type /StructTreeRoot /K [13 0 R] >>",
      "<< /S /P /Pg 3 0 R /K [0 << /Type /MCR /MCID 1 /Pg 3 0 R >>"
      " << /Type /MCR /MCID 2 /Pg 4 0 R >> 13 0 R 18 0 R null] >>",
      "<< /T (f) /FT /Btn /Kids [15 0 R] >>",
      "<< /Subtype /Widget /Rect [0 0 1 1] /Parent 14 0 R >>",
      "<< /T (g) /FT /Tx /Rect [0 0 1 1] /P 3 0 R >>",
      "<< /Subtype /Widget /Rect [0 0 1 1] /P 4 0 R >>",
      "<< /Type /OBJR /Obj 7 0 R /Pg 3 0 R >>",
      "<< /T (h) /Kids [17 0 R << /Subtype /Widget /Rect [0 0 1 1] /P 3 0 R >>] >>",
  });
  // Asking for page 3 twice must not double the entries. Several bodies aim at page 3 and still
  // give none: the URI action whose Next is a GoTo, and the direct widget under field 19, which
  // has no object number. Element 13 lists itself among its kids, so the walk must also survive a
  // cycle.
  auto found = page_references(reader, {page(3), page(3)});
  ASSERT_TRUE(found) << found.error().message();
  ASSERT_EQ(found->size(), 11u);
  for (const auto& ref : *found) EXPECT_EQ(ref.page, page(3));

  const auto& item = std::get<referrer::OutlineItem>((*found)[0].referrer);
  // The outline item's destination is a name; it counts for page 3 because n1 resolves there, and
  // the name is what gets recorded.
  EXPECT_EQ(item.source, DestSource(FromDest{syntax::Bytes("n1")}));
  EXPECT_EQ(item.item.holder_object(), id(6));
  // Annotation 7 is in the Annots of both pages and is listed once for each. Widget 15 is in both
  // too, but is listed for page 3 only. The numbers 1 and 4 are positions in element 13's K array,
  // where 18 0 R stands at index 4.
  const std::vector<PageReferrer> rest = {
      referrer::Annotation{FromAction{std::nullopt, id(11)}, page(3), id(7)},
      referrer::Annotation{FromAction{std::nullopt, id(11)}, page(4), id(7)},
      referrer::NamedDestination{"n1", false},
      referrer::NamedDestination{"n1", true},
      referrer::OpenAction{FromDest{}},
      referrer::StructElement{id(13)},
      referrer::StructContentRef{id(13), 1, std::nullopt},
      referrer::StructContentRef{id(13), 4, id(18)},
      referrer::Widget{id(15), id(14), true},
      referrer::Widget{id(16), id(16), false},
  };
  // Entry 0 is the outline item checked above, hence the shift by one.
  for (std::size_t i = 0; i < rest.size(); ++i)
    EXPECT_EQ((*found)[i + 1].referrer, rest[i]) << "entry " << i + 1;

  // Page 4 is reached by the Dests dictionary, the text annotation, the MCR and
  // widget 17 (its P beats page 3's Annots).
  found = page_references(reader, {page(4)});
  ASSERT_TRUE(found);
  std::vector<PageReferrer> on_four;
  for (const auto& ref : *found) on_four.push_back(ref.referrer);
  const std::vector<PageReferrer> expected_four = {
      referrer::Annotation{FromDest{}, page(3), id(10)},
      referrer::NamedDestination{"n2", true},
      referrer::StructContentRef{id(13), 2, std::nullopt},
      referrer::Widget{id(17), id(19), false},
  };
  EXPECT_EQ(on_four, expected_four);

  found = page_references(reader, {});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

TEST(PageReferencesTest, OpenActionKindsAndStructureDepth) {
  // The open action as an indirect GoTo; a name gives nothing. Objects 5 to 69: a
  // chain of 65 elements, each on page 3.
  std::vector<std::string> bodies = {
      "<< /Pages 2 0 R /OpenAction 4 0 R /StructTreeRoot << /K 5 0 R >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
      "<< /S /GoTo /D [3 0 R /Fit] >>",
  };
  // Four bodies come before the loop, so the first one added is object 5. The counter must match
  // the position in the list, or the K links miss their targets.
  for (std::uint32_t n = 5; n <= 69; ++n)
    bodies.push_back("<< /S /Div /Pg 3 0 R /K " + std::to_string(n + 1) + " 0 R >>");
  const auto reader = open_objects(bodies);
  auto found = page_references(reader, {page(3)});
  ASSERT_TRUE(found);
  // One open action plus 64 structure elements, objects 5 to 68. Element 69 is the 65th level and
  // is left out without an error.
  ASSERT_EQ(found->size(), 65u);
  EXPECT_EQ(found->front().referrer,
            PageReferrer(referrer::OpenAction{FromAction{std::nullopt, id(4)}}));
  EXPECT_EQ(found->back().referrer, PageReferrer(referrer::StructElement{id(68)}));

  const auto named = open_objects({"<< /Pages 2 0 R /OpenAction /n1 >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R >>"});
  found = page_references(named, {page(3)});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

TEST(PageReferencesTest, PendingDataEndsTheSearch) {
  const auto reader = open_withholding(
      {"<< /Pages 2 0 R /StructTreeRoot << /K 4 0 R >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R >>",
       "<< /S /P /Pg 3 0 R >>"},
      4);
  // No page is asked for, yet the search still reads the structure tree and meets object 4, which
  // is held back. The result is then an error rather than an empty or partial list, so a caller
  // can tell unfinished data from a page nobody refers to.
  auto found = page_references(reader, {});
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().code(), "data-pending");
}

}  // namespace
}  // namespace osmirapdf::model
