// The ParentTree and structure-kid services on small tagged documents: the next free
// key, the kids an element lists in each form of K, which kids mark content on a
// page, removing kids by index and by reference, and the parent above an element.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/annotations/field_tree.hpp"
#include "osmirapdf/ops/pages/carry_fields.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace parent_tree {

using testing::object_text;

// One page (object 3) and the objects as given.
Document tagged(const std::string& catalog_extra, const std::map<std::uint32_t, std::string>& objects) {
  ::osmirapdf::testing::PdfFixture pdf;
  // Objects 1 to 3 belong to the fixture, so the maps passed in number theirs from 10 up. The page
  // has no MediaBox of its own and takes the one on the Pages node.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>")
      .object(3, "<< /Type /Page /Parent 2 0 R >>");
  Document document = testing::open_with_objects(std::move(pdf), 4, objects);
  // The services under test write through the document's store, so a transaction is opened before
  // the document is handed back. The check is EXPECT because gtest's ASSERT macros need a function
  // that returns void.
  EXPECT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  return document;
}

TEST(ParentTreeTest, TheNextKeyPassesTheGreatestKeyAndNeverFallsBelowTheStatedOne) {
  struct Row {
    std::string root;
    std::int64_t next;
  };
  // The expected key is the larger of the stated ParentTreeNextKey and one past the greatest key
  // in use: keys 2 and 9 give 10 over a stated 4, but a stated 20 wins over 10. With neither
  // present it is 0. A greatest key of INT64_MAX has no successor, so the result stays there
  // instead of overflowing.
  const Row rows[] = {
      {"<< /Type /StructTreeRoot /ParentTree << /Nums [2 null 9 null] >> /ParentTreeNextKey 4 >>", 10},
      {"<< /Type /StructTreeRoot /ParentTree << /Nums [2 null 9 null] >> /ParentTreeNextKey 20 >>", 20},
      {"<< /Type /StructTreeRoot >>", 0},
      {"<< /Type /StructTreeRoot /ParentTree << /Nums [9223372036854775807 null] >> >>", INT64_MAX},
  };
  for (const Row& row : rows) {
    Document document = tagged("/StructTreeRoot 10 0 R", {{10, row.root}});
    auto state = parent_tree_of(document.store());
    // Two layers are tested: the outer one is empty when reading failed, the inner one when the
    // document has no parent tree to keep.
    ASSERT_TRUE(state && *state) << row.root;
    EXPECT_EQ((*state)->next_key, row.next) << row.root;
  }
  // A root given directly, or none, has no ParentTree to keep.
  for (const std::string catalog : {"/StructTreeRoot << /Type /StructTreeRoot >>", "", "/StructTreeRoot 11 0 R"}) {
    // No objects are added, so the reference to 11 in the last case leads to nothing. All three
    // cases must read without error and give no state.
    Document document = tagged(catalog, {});
    auto state = parent_tree_of(document.store());
    ASSERT_TRUE(state);
    EXPECT_FALSE(*state) << catalog;
  }
}

TEST(ParentTreeTest, NewEntriesTakeFreshKeysAndTheTreeIsWrittenAnew) {
  // Key 0 appears twice in Nums. Objects 12 and 13 are never defined, which is enough here because
  // the test compares only the references.
  Document document = tagged("/StructTreeRoot 10 0 R",
                             {{10, "<< /Type /StructTreeRoot /K [12 0 R 13 0 R] /ParentTree 11 0 R >>"},
                              {11, "<< /Nums [0 [12 0 R] 0 [13 0 R]] >>"}});
  auto state = parent_tree_of(document.store());
  ASSERT_TRUE(state && *state);
  EXPECT_EQ(syntax::object_to_bytes((*state)->entries.at(0)), "[13 0 R]");  // the later of a repeated key
  EXPECT_EQ(struct_kid_ref(**state), (syntax::ObjectId{12, 0}));
  // Key 0 is the only one in use, so the first new entry takes 1 and the next takes 2. Each call
  // adds its value to the state in memory; nothing reaches the document until write_parent_tree.
  EXPECT_EQ(next_marked_content_id(**state, syntax::Object(syntax::ObjectId{13, 0})), 1);
  EXPECT_EQ(next_marked_content_id(**state, syntax::Object(syntax::ObjectId{12, 0})), 2);
  ASSERT_TRUE(write_parent_tree(document.store(), **state));
  auto again = parent_tree_of(document.store());
  ASSERT_TRUE(again && *again);
  // Read back from the document, the tree holds the surviving key 0 and the new keys 1 and 2, so
  // the next free key is 3.
  EXPECT_EQ((*again)->entries.size(), 3u);
  EXPECT_EQ(syntax::dict_get_int((*again)->root_dict, "ParentTreeNextKey"), 3);
  EXPECT_EQ(object_text(document, 11), "<< /Nums [0 [12 0 R] 0 [13 0 R]] >>");  // the old tree stays as it was
  auto entry = parent_tree_entry(document.store(), (*again)->entries, 2);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->empty());  // a reference, not an array
  // Key 0 holds the array [13 0 R], which reads as one item.
  entry = parent_tree_entry(document.store(), (*again)->entries, 0);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->size(), 1u);
}

TEST(ParentTreeTest, KidsMarkContentOnlyOnTheirOwnPage) {
  // Object 21 names its own page. Object 22 is the same but for Stm, which places its content in a
  // separate stream and not in the page's own.
  Document document = tagged("", {{20, "[1 2]"},
                                  {21, "<< /Type /MCR /Pg 3 0 R /MCID 7 >>"},
                                  {22, "<< /Type /MCR /Pg 3 0 R /MCID 7 /Stm 23 0 R >>"}});
  const cos::ObjectStore& store = document.store();
  const syntax::ObjectId page{3, 0};
  // This page need not exist, as it serves only as an id that differs from the page asked about.
  const syntax::ObjectId other{9, 0};
  struct Row {
    syntax::Object kid;
    std::optional<syntax::ObjectId> element_page;
    std::optional<std::uint32_t> mcid;
  };
  // A bare integer belongs to the element's page, so 4 counts only when that page is 3 0, and a
  // negative one never counts. A marked-content reference goes by its own Pg first, which is why
  // object 21 gives 7 under another page. Without a Pg it falls back to the element's page, as the
  // direct dictionary with 5 shows.
  const Row rows[] = {
      {syntax::Object(4), page, 4},
      {syntax::Object(4), other, std::nullopt},
      {syntax::Object(4), std::nullopt, std::nullopt},
      {syntax::Object(-1), page, std::nullopt},
      {syntax::Object(syntax::ObjectId{21, 0}), other, 7},
      {syntax::Object(syntax::ObjectId{22, 0}), page, std::nullopt},
      {syntax::Object(syntax::Dictionary{{syntax::Name("Type"), syntax::Object(syntax::Name("MCR"))},
                                         {syntax::Name("MCID"), syntax::Object(5)}}),
       page, 5},
  };
  for (const Row& row : rows) {
    auto mcid = kid_mcid_on_page(store, row.kid, row.element_page, page);
    ASSERT_TRUE(mcid);
    EXPECT_EQ(*mcid, row.mcid) << syntax::object_to_bytes(row.kid);
  }
  // K as an array object of its own reads as its items; any other single K is one kid.
  for (const auto& [k, count] : std::map<std::string, std::size_t>{{"/K 20 0 R", 2}, {"/K 21 0 R", 1}, {"/K 5", 1}, {"", 0}}) {
    syntax::Dictionary element;
    // The map's keys are labels that pick the object to build: the integer 5, or a reference to 20
    // or 21. The empty label leaves K out, which must read as no kids.
    if (!k.empty()) element.push_back({syntax::Name("K"), k == "/K 5" ? syntax::Object(5)
                                                          : syntax::Object(syntax::ObjectId{k == "/K 20 0 R" ? 20u : 21u, 0})});
    auto kids = struct_kids(store, element);
    ASSERT_TRUE(kids);
    EXPECT_EQ(kids->size(), count) << k;
  }
}

TEST(ParentTreeTest, KidsLeaveTheirElementByIndexOrReference) {
  Document document = tagged("/StructTreeRoot 10 0 R",
                             {{10, "<< /Type /StructTreeRoot /K [11 0 R] >>"},
                              {11, "<< /S /Sect /P 10 0 R /K [3 12 0 R 7] >>"},
                              {12, "<< /S /P /P 11 0 R /K 13 0 R >>"},
                              {13, "[0 1]"},
                              {14, "<< /S /Span /P 12 0 R /K 4 >>"}});
  cos::ObjectStore& store = document.store();
  // Index 0 is the integer 3. The result tells whether the element has no kids left, and here two
  // remain.
  auto emptied = remove_struct_kids(store, {11, 0}, KidSelector::by_index({0}));
  ASSERT_TRUE(emptied);
  EXPECT_FALSE(*emptied);
  EXPECT_EQ(object_text(document, 11), "<< /S /Sect /P 10 0 R /K [12 0 R 7] >>");
  // An indirect K array changes in its own object; the element stays as it is.
  emptied = remove_struct_kids(store, {12, 0}, KidSelector::by_index({0, 1}));
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(*emptied);
  EXPECT_EQ(object_text(document, 13), "[]");
  EXPECT_EQ(object_text(document, 12), "<< /S /P /P 11 0 R /K 13 0 R >>");
  // K is now [12 0 R 7]. Index 1 picks the 7 and the reference picks 12 0 R, both judged against
  // the list as it stood before the call, so nothing is left.
  emptied = remove_struct_kids(store, {11, 0}, KidSelector::by_index_or_reference({1}, {{12, 0}}));
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(*emptied);
  EXPECT_EQ(object_text(document, 11), "<< /S /Sect /P 10 0 R /K [] >>");
  // A single K goes when selected, and stays otherwise.
  emptied = remove_struct_kids(store, {14, 0}, KidSelector::by_reference({99, 0}));
  ASSERT_TRUE(emptied);
  EXPECT_FALSE(*emptied);
  // A single K counts as index 0. Removing it drops the K entry altogether, where an emptied array
  // stays as [].
  emptied = remove_struct_kids(store, {14, 0}, KidSelector::by_index({0}));
  ASSERT_TRUE(emptied);
  EXPECT_TRUE(*emptied);
  EXPECT_EQ(object_text(document, 14), "<< /S /Span /P 12 0 R >>");

  // The flag is true when the parent is an ordinary element and false when it is the structure
  // root, whose id is still given. The root itself has no P and yields the default value. Taking
  // 12 out of its parent's K above did not touch its P.
  EXPECT_EQ(*parent_unless_root(store, 12), (ParentOf{true, syntax::ObjectId{11, 0}}));
  EXPECT_EQ(*parent_unless_root(store, 11), (ParentOf{false, syntax::ObjectId{10, 0}}));
  EXPECT_EQ(*parent_unless_root(store, 10), ParentOf{});
}

TEST(FieldTreeTest, DetachingClimbsWhileParentsEmptyAndStopsAtALoop) {
  Document document = tagged("/AcroForm 30 0 R",
                             {{30, "<< /Fields 31 0 R >>"},
                              {31, "[40 0 R 50 0 R]"},
                              {40, "<< /T (a) /Kids [41 0 R 44 0 R] >>"},
                              {41, "<< /T (b) /Parent 40 0 R /Kids 42 0 R >>"},
                              {42, "[43 0 R]"},
                              {43, "<< /Parent 41 0 R /Subtype /Widget >>"},
                              {44, "<< /T (c) /Parent 40 0 R /FT /Sig >>"},
                              {45, "<< /Parent 44 0 R /Subtype /Widget >>"},
                              {50, "<< /T (loop) /Parent 51 0 R /Kids [52 0 R] >>"},
                              {51, "<< /T (back) /Parent 50 0 R /Kids [50 0 R] >>"},
                              {52, "<< /Parent 50 0 R >>"}});
  cos::ObjectStore& store = document.store();
  // As a page deletion detaches: the parent read from the node, emptied groups kept.
  const auto detach_field = [](cos::ObjectStore& from, syntax::ObjectId node) -> std::expected<void, cos::ReadError> {
    OSMIRA_TRY(const auto parent, field_parent_ref(from, node));
    return ::osmirapdf::ops::detach_field(from, node, parent, EmptiedGroups::Keep);
  };
  // Taking 43 out empties the array in 42, so field 41 has no kids left and is itself taken out of
  // 40. Field 40 still has 44, which ends the climb before Fields is reached.
  ASSERT_TRUE(detach_field(store, {43, 0}));
  EXPECT_EQ(object_text(document, 42), "[]");
  EXPECT_EQ(object_text(document, 40), "<< /T (a) /Kids [44 0 R] >>");  // it keeps c, the climb stops
  EXPECT_EQ(object_text(document, 31), "[40 0 R 50 0 R]");
  ASSERT_TRUE(detach_field(store, {44, 0}));
  ASSERT_TRUE(detach_field(store, {40, 0}));
  EXPECT_EQ(object_text(document, 31), "[50 0 R]");
  // Fields 50 and 51 name each other as parent. Detaching 52 empties 50 and sends the climb into
  // that loop, so the call returning at all is part of what is tested.
  ASSERT_TRUE(detach_field(store, {52, 0}));
  EXPECT_EQ(object_text(document, 50), "<< /T (loop) /Parent 51 0 R /Kids [] >>");
  // Widget 45 has no FT and inherits Sig from its parent 44. Neither 43 nor the fields 41 and 40
  // above it state one, and the search from 52 must end within the loop and answer false.
  EXPECT_EQ(*is_signature_field(store.reader(), {45, 0}), true);
  EXPECT_EQ(*is_signature_field(store.reader(), {43, 0}), false);
  EXPECT_EQ(*is_signature_field(store.reader(), {52, 0}), false);
}

}  // namespace parent_tree
}  // namespace
}  // namespace osmirapdf::ops
