// Reading the page tree for editing, changing it in memory and writing it back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/page_list.hpp"
#include "osmirapdf/model/page_placement.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/page_tree_writer.hpp"
#include "osmirapdf/syntax/parser.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using syntax::Object;
using syntax::ObjectId;
using testing::open_objects;

using testing::parse;

// The text must parse to a dictionary: the result is dereferenced without a check.
syntax::Dictionary parse_dict(const std::string& text) { return *parse(text).as_dictionary(); }

// Reads the object as the store holds it now, so it shows what a write has changed. A missing
// object or one that is not a dictionary marks the test as failed and gives an empty dictionary,
// which lets the remaining checks run.
syntax::Dictionary current_dict(const cos::ObjectStore& store, std::uint32_t number,
                           std::uint16_t generation = 0) {
  auto value = store.get_object(ObjectId{number, generation});
  EXPECT_TRUE(value && *value && (**value)->as_dictionary()) << number;
  return value && *value && (**value)->as_dictionary() ? *(**value)->as_dictionary()
                                                         : syntax::Dictionary{};
}

// Looks at generation 0 only. A failed lookup and a missing object both give false.
bool exists(const cos::ObjectStore& store, std::uint32_t number) {
  auto value = store.get_object(ObjectId{number, 0});
  return value && *value;
}

using testing::page;

// Takes a fresh list from the store. Edits to that list stay in memory until write_page_tree
// consumes it, so a test has to read again to see the written tree. EXPECT is used because the
// ASSERT macros cannot stand in a function that returns a value; a failure gives an empty list.
PageList read(cos::ObjectStore& store) {
  auto list = page_refs(store);
  EXPECT_TRUE(list) << (list ? "" : list.error().message());
  return list ? std::move(*list) : PageList{};
}

// The page object numbers in document order, as the store now holds the tree.
std::vector<std::uint32_t> order_of(cos::ObjectStore& store) {
  // page_order gives indexes into list.pages, not object numbers, hence the lookup. Reading the
  // tree anew is what makes this a check of the written result and not of the edited list.
  PageList list = read(store);
  std::vector<std::uint32_t> out;
  for (std::size_t i : page_order(list)) out.push_back(list.pages[i].id.number);
  return out;
}

// Root 2 holds node 3 (pages 5, 6; Rotate 90, Resources), page 4 and page 7. The
// root sets the MediaBox.
std::vector<std::string> two_level() {
  return {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 4 /MediaBox [0 0 600 800] >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /Rotate 90 "
      "/Resources << /Font << >> >> >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 3 0 R >>",
      "<< /Type /Page /Parent 3 0 R /Rotate 180 >>",
      "<< /Type /Page /Parent 2 0 R /CropBox [0 0 10 10] >>",
  };
}

TEST(PageRefsTest, ReadsNodesPagesAndInheritedValues) {
  cos::ObjectStore store(open_objects(two_level()));
  PageList list = read(store);
  ASSERT_EQ(list.nodes.size(), 2u);
  ASSERT_EQ(list.pages.size(), 4u);
  EXPECT_EQ(order_of(store), (std::vector<std::uint32_t>{5, 6, 4, 7}));
  const PageLeaf& five = list.pages[page_order(list)[0]];
  // The parent is an index into list.nodes: 0 is the root, 1 is node 3.
  EXPECT_EQ(five.parent, std::optional<std::size_t>(1));
  // Page 5 has no values of its own. Its rotation comes from node 3 and its media box from the
  // root, one level further up. Page 6 overrides the rotation with 180, and page 4 sits directly
  // below the root, where no rotation is set, so it has none.
  EXPECT_EQ(five.inherited.rotate(), std::optional<Object>(Object(90)));
  EXPECT_EQ(five.inherited.media_box(), std::optional<Object>(parse("[0 0 600 800]")));
  EXPECT_EQ(list.pages[page_order(list)[1]].inherited.rotate(), std::optional<Object>(Object(180)));
  EXPECT_FALSE(list.pages[page_order(list)[2]].inherited.rotate());
}

TEST(PageRefsTest, RefusesBadRootsAndNodeCycles) {
  struct Case {
    std::vector<std::string> objects;
    std::string code;
  };
  // The root must be a dictionary reached by reference: a direct dictionary and a number both give
  // "type". In the last row nothing loops, but node 5 is listed under both 3 and 4. That is
  // refused with the same code as a true cycle, so a node has at most one parent.
  const std::vector<Case> cases = {
      {{"<< /Pages << /Type /Pages /Kids [] >> >>"}, "type"},
      {{"<< /Pages 2 0 R >>", "42"}, "type"},
      // node 3 listed under the root and under itself
      {{"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>",
        "<< /Type /Pages /Kids [3 0 R] >>"},
       "reference-cycle"},
      {{"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] >>",
        "<< /Type /Pages /Kids [5 0 R] >>", "<< /Type /Pages /Kids [5 0 R] >>",
        "<< /Type /Pages /Kids [] >>"},
       "reference-cycle"},
  };
  for (const Case& c : cases) {
    cos::ObjectStore store(open_objects(c.objects));
    auto list = page_refs(store);
    ASSERT_FALSE(list) << c.objects[0];
    EXPECT_EQ(list.error().code(), c.code) << c.objects[0];
  }
}

TEST(PageRefsTest, KeepsWhatItDoesNotTakeApart) {
  // The root's Kids are page 3 twice, a direct page, a direct node over 4, 4, 5 and 6, the missing
  // object 9, object 7, which is null, and page 8. Direct entries and the missing one stay raw
  // with the number of pages they stand for; only the references to 3 and 8 become page records.
  cos::ObjectStore store(open_objects({
      "<< /Pages 2 0 R >>",
      "<< /Type /Pages /Rotate 90 /Kids [3 0 R 3 0 R << /Type /Page >> "
      "<< /Type /Pages /Kids [4 0 R 4 0 R 5 0 R 6 0 R] >> 9 0 R 7 0 R 8 0 R] >>",
      "<< /Type /Page /Rotate null >>",
      "<< /Type /Page >>",
      "<< /Type /Page >>",
      "<< /Type /Page >>",
      "null",
      "<< /Type /Page /Rotate 7 0 R >>",
  }));
  PageList list = read(store);
  ASSERT_EQ(list.nodes.size(), 1u);
  const auto& kids = list.nodes[0].kids;
  ASSERT_EQ(kids.size(), 7u);
  // the page listed twice gives two records
  ASSERT_EQ(list.pages.size(), 3u);
  // Both records carry the same object id, so the id alone does not tell one listing from the
  // other.
  EXPECT_EQ(list.pages[0].id, list.pages[1].id);
  ASSERT_TRUE(kids[2].as_raw() && kids[3].as_raw() && kids[4].as_raw());
  // The raw kids count 1 for the direct page and 3 for the node, whose Kids name pages 4, 5 and 6
  // with 4 repeated.
  EXPECT_EQ(kids[2].as_raw()->count, 1u);
  EXPECT_EQ(kids[3].as_raw()->count, 3u);  // a repeated reference counts once
  EXPECT_EQ(kids[4].as_raw()->count, 0u);  // missing object
  // /Rotate null and a reference to null both inherit the node's rotation
  EXPECT_EQ(list.pages[0].inherited.rotate(), std::optional<Object>(Object(90)));
  EXPECT_EQ(list.pages[2].inherited.rotate(), std::optional<Object>(Object(90)));
}

TEST(PageRefsTest, RawKidsBelowTheDepthLimitCarryTheirCount) {
  // Each pair is the Count written in the deepest node and the count expected for it. A negative
  // number and a string both read as 0.
  for (const auto& [count, expected] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"7", 7}, {"-3", 0}, {"(x)", 0}}) {
    cos::OpenOptions options;
    // Root 2 and node 3 are taken apart, and node 4 lies below the limit and stays raw. Its own
    // Kids is empty, so the expected 7 can only come from its Count entry.
    options.limits.max_page_tree_depth = 1;
    cos::ObjectStore store(open_objects({"<< /Pages 2 0 R >>",
                                         "<< /Type /Pages /Kids [3 0 R] >>",
                                         "<< /Type /Pages /Kids [4 0 R] >>",
                                         "<< /Type /Pages /Count " + count + " /Kids [] >>"},
                                        options));
    PageList list = read(store);
    ASSERT_EQ(list.nodes.size(), 2u);
    ASSERT_TRUE(list.nodes[1].kids.at(0).as_raw());
    EXPECT_EQ(list.nodes[1].kids[0].as_raw()->count, expected) << count;
  }
}

TEST(PageTreeWriterTest, UnchangedTreeWritesNothing) {
  cos::ObjectStore store(open_objects(two_level()));
  ASSERT_TRUE(write_page_tree(read(store)));
  // The journal holds the changes made to the store, so an empty one shows that not even an
  // identical dictionary was put back.
  EXPECT_TRUE(store.journal().records().empty());
}

TEST(PageTreeWriterTest, MovedPageKeepsWhatItInherited) {
  cos::ObjectStore store(open_objects(two_level()));
  PageList list = read(store);
  // Page 5 leaves node 3 and becomes the last kid of the root. It loses node 3's Rotate and
  // Resources on the way, so the writer has to copy both into the page.
  ASSERT_TRUE(move_pages(list, {page(5)}, PagePosition::end()));
  ASSERT_TRUE(write_page_tree(std::move(list)));
  EXPECT_EQ(order_of(store), (std::vector<std::uint32_t>{6, 4, 7, 5}));
  const syntax::Dictionary five = current_dict(store, 5);
  EXPECT_EQ(*syntax::dict_get(five, "Rotate"), Object(90));
  EXPECT_EQ(*syntax::dict_get(five, "Resources"), parse("<< /Font << >> >>"));
  EXPECT_EQ(*syntax::dict_get(five, "Parent"), Object(ObjectId{2, 0}));
  EXPECT_FALSE(syntax::dict_contains(five, "MediaBox"));  // same value under the new parent
  // Node 3 drops from two pages to one, while the root still counts 4 because the page stayed
  // below it.
  EXPECT_EQ(syntax::dict_get_int(current_dict(store, 3), "Count"), 1);
  EXPECT_EQ(*syntax::dict_get(current_dict(store, 2), "Kids"), parse("[3 0 R 4 0 R 7 0 R 5 0 R]"));
  EXPECT_EQ(syntax::dict_get_int(current_dict(store, 2), "Count"), 4);
}

TEST(PageTreeWriterTest, PageMovedUnderNodeWithValuesGetsNeutralOnes) {
  cos::ObjectStore store(open_objects({
      "<< /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /Rotate 90 /Resources << >> "
      "/CropBox [0 0 5 5] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 1 1] >>",
  }));
  PageList list = read(store);
  // Page 4 had no rotation, resources or crop box under the root, but node 3 would now pass its
  // own down.
  ASSERT_TRUE(move_pages(list, {page(4)}, PagePosition::after(page(5))));
  ASSERT_TRUE(write_page_tree(std::move(list)));
  EXPECT_EQ(order_of(store), (std::vector<std::uint32_t>{5, 4}));
  const syntax::Dictionary four = current_dict(store, 4);
  // Each value the page would wrongly pick up is blocked by writing the default it had before:
  // rotation 0, an empty resource dictionary, and a crop box equal to the page's media box of 100
  // by 100.
  EXPECT_EQ(*syntax::dict_get(four, "Rotate"), Object(0));
  EXPECT_EQ(*syntax::dict_get(four, "Resources"), Object(syntax::Dictionary{}));
  EXPECT_EQ(*syntax::dict_get(four, "CropBox"), parse("[0 0 100 100]"));
  EXPECT_EQ(*syntax::dict_get(four, "MediaBox"), parse("[0 0 100 100]"));  // own value kept
  EXPECT_EQ(*syntax::dict_get(four, "Parent"), Object(ObjectId{3, 0}));
}

TEST(PageTreeWriterTest, EmptiedNodesAreDroppedButTheRootStays) {
  cos::ObjectStore store(open_objects({
      "<< /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Pages /Parent 3 0 R /Kids [5 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 4 0 R >>",
  }));
  PageList list = read(store);
  // Page 5 is the only page at the end of the chain 2, 3, 4. Taking it out empties node 4, and
  // dropping node 4 empties node 3 in turn.
  auto detached = detach_page(list, page(5));
  ASSERT_TRUE(detached);
  EXPECT_EQ(*detached, (ObjectId{5, 0}));
  ASSERT_TRUE(write_page_tree(std::move(list)));
  EXPECT_FALSE(exists(store, 3));
  EXPECT_FALSE(exists(store, 4));
  // The root is kept even with no pages, because the catalog refers to it. It is written with an
  // empty Kids array and a Count of 0.
  const syntax::Dictionary root = current_dict(store, 2);
  EXPECT_EQ(*syntax::dict_get(root, "Kids"), Object(syntax::Array{}));
  EXPECT_EQ(syntax::dict_get_int(root, "Count"), 0);
}

TEST(PageTreeWriterTest, PageListedTwiceGetsACopy) {
  // Both Kids entries name object 3. A page has a single Parent and a single place in the tree, so
  // the second entry needs an object of its own.
  const std::vector<std::string> objects = {
      "<< /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [] /StructParents 0 /MediaBox [0 0 1 1] >>",
  };
  {
    cos::ObjectStore store(open_objects(objects));
    ASSERT_TRUE(write_page_tree(read(store)));
    const auto warnings = cos::recorded_warnings(store.reader());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].code(), cos::WarningCode::InvalidEntry);
    // The first listing keeps object 3 and the second becomes a reference to a new object.
    const Object kids = *syntax::dict_get(current_dict(store, 2), "Kids");
    ASSERT_EQ(kids.as_array()->size(), 2u);
    EXPECT_EQ(kids.as_array()->at(0), Object(ObjectId{3, 0}));
    const ObjectId copy = *kids.as_array()->at(1).as_reference();
    EXPECT_NE(copy.number, 3u);
    // The copy keeps the media box but not Annots or StructParents. An annotation may be listed by
    // one page only, and StructParents is the page's own key into the structure tree, so both stay
    // with the original.
    EXPECT_EQ(current_dict(store, copy.number),
              parse_dict("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"));
    EXPECT_TRUE(syntax::dict_contains(current_dict(store, 3), "Annots"));
  }
  {
    cos::OpenOptions strict;
    strict.strict = true;
    cos::ObjectStore store(open_objects(objects, strict));
    // In strict mode the double listing is an error and no copy is made. The journal must then be
    // empty, so the store is as it was before the call.
    auto written = write_page_tree(read(store));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code(), "strict");
    EXPECT_TRUE(store.journal().records().empty());
  }
}

TEST(PageTreeWriterTest, FailedBatchIsRolledBack) {
  cos::ObjectStore store(open_objects(two_level()));
  PageList list = read(store);
  // This valid move gives the batch a change that has to be undone when the later one fails.
  ASSERT_TRUE(move_pages(list, {page(5)}, PagePosition::end()));
  // a page under a number the store never handed out: its put fails after page 5's
  ASSERT_TRUE(attach_page(list, ObjectId{90, 0}, parse_dict("<< /Type /Page >>"), 0, 99));
  ASSERT_FALSE(write_page_tree(std::move(list)));
  // No record is left from the put of page 5, and the order read back is the original one. The
  // edited list was moved into the call, so a caller who wants to try again has to read a new one.
  EXPECT_TRUE(store.journal().records().empty());
  EXPECT_EQ(order_of(store), (std::vector<std::uint32_t>{5, 6, 4, 7}));
}

// Objects: catalog, root with `root_kids` pages (numbers 3 on), no other node.
std::vector<std::string> flat(std::size_t pages) {
  // Page i, counted from 0, is object i + 3, so flat(1024) holds pages 3 to 1026. The Keep entry
  // has no meaning for the tree; it shows whether other entries of the root survive a rewrite.
  std::string kids;
  for (std::size_t i = 0; i < pages; ++i) kids += std::to_string(i + 3) + " 0 R ";
  std::vector<std::string> objects = {
      "<< /Pages 2 0 R >>", "<< /Type /Pages /Keep 1 /Kids [" + kids + "] /Count " +
                                std::to_string(pages) + " >>"};
  for (std::size_t i = 0; i < pages; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R >>");
  return objects;
}

TEST(PageTreeWriterTest, RebuildsOnlyWhenTooWideOrTooDeep) {
  {
    cos::ObjectStore store(open_objects(flat(32)));
    PageList list = read(store);
    // The 33rd page simply joins the root's Kids. Being a little wide is no reason to rebuild,
    // which would touch every page.
    ASSERT_TRUE(new_page_object(list, parse_dict("<< /MediaBox [0 0 1 1] >>"), PagePosition::end()));
    ASSERT_TRUE(write_page_tree(std::move(list)));
    EXPECT_EQ(syntax::dict_get(current_dict(store, 2), "Kids")->as_array()->size(), 33u);
  }
  {
    cos::ObjectStore store(open_objects(flat(1024)));
    PageList list = read(store);
    // This makes 1025 pages under one node, which is wide enough for the tree to be rebuilt.
    ASSERT_TRUE(new_page_object(list, parse_dict("<< /MediaBox [0 0 1 1] >>"), PagePosition::start()));
    ASSERT_TRUE(write_page_tree(std::move(list)));
    // The root keeps its number and its other entries through the rebuild, so the catalog's
    // reference to it stays good.
    const syntax::Dictionary root = current_dict(store, 2);
    EXPECT_EQ(syntax::dict_get_int(root, "Keep"), 1);
    EXPECT_EQ(syntax::dict_get_int(root, "Count"), 1025);
    const syntax::Array& top = *syntax::dict_get(root, "Kids")->as_array();
    ASSERT_EQ(top.size(), 2u);
    std::vector<std::size_t> sizes;
    for (const Object& kid : top) {
      const syntax::Dictionary node = current_dict(store, kid.as_reference()->number);
      EXPECT_EQ(*syntax::dict_get(node, "Parent"), Object(ObjectId{2, 0}));
      sizes.push_back(syntax::dict_get(node, "Kids")->as_array()->size());
    }
    // The sizes fit groups of at most 32: 1025 pages need 33 nodes, because 32 nodes of 32 hold
    // only 1024, and 33 nodes need two above them, filled evenly with 17 and 16.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{17, 16}));
    const std::vector<std::uint32_t> order = order_of(store);
    ASSERT_EQ(order.size(), 1025u);
    // The new page takes index 0, so the former first page, object 3, follows at index 1. The last
    // page is still object 1026.
    EXPECT_EQ(order[1], 3u);
    EXPECT_EQ(order.back(), 1026u);
  }
}

// A chain of `levels` Pages nodes (numbers 2 on) ending in one page; the deepest
// node may hold an extra Kids element.
std::vector<std::string> chain(std::size_t levels, const std::string& extra) {
  // With 40 levels the nodes are objects 2 to 41 and the page is object 42.
  std::vector<std::string> objects = {"<< /Pages 2 0 R >>"};
  for (std::size_t i = 0; i < levels; ++i) {
    const std::string number = std::to_string(i + 2);
    // Node i + 2 points to the next object, i + 3. Only the deepest node, whose next object is the
    // page, also gets the extra element.
    const std::string kid = std::to_string(i + 3) + " 0 R" + (i + 1 == levels ? " " + extra : "");
    objects.push_back("<< /Type /Pages /Kids [" + kid + "] /Count 1 " +
                      (i > 0 ? "/Parent " + std::to_string(i + 1) + " 0 R" : "") + ">>");
  }
  objects.push_back("<< /Type /Page /Parent " + std::to_string(levels + 1) + " 0 R >>");
  return objects;
}

TEST(PageTreeWriterTest, DeepTreeIsRebuiltUnlessItHoldsRawKids) {
  {
    // No edit is made here: the depth of 40 nodes alone makes the writer rebuild the tree.
    cos::ObjectStore store(open_objects(chain(40, "")));
    ASSERT_TRUE(write_page_tree(read(store)));
    // One page needs no node between it and the root, so 42 moves directly below 2 and the nodes
    // from 3 to 41 go, checked at both ends of the range.
    EXPECT_EQ(*syntax::dict_get(current_dict(store, 2), "Kids"), parse("[42 0 R]"));
    EXPECT_FALSE(exists(store, 3));
    EXPECT_FALSE(exists(store, 41));
    EXPECT_EQ(*syntax::dict_get(current_dict(store, 42), "Parent"), Object(ObjectId{2, 0}));
  }
  {
    // The direct page dictionary is a raw kid of node 41. With it in the tree the chain of nodes
    // is kept, however deep.
    cos::ObjectStore store(open_objects(chain(40, "<< /Type /Page >>")));
    ASSERT_TRUE(write_page_tree(read(store)));
    EXPECT_TRUE(exists(store, 41));
    // The root is still corrected: it said 1, but page 42 and the raw page make 2.
    EXPECT_EQ(syntax::dict_get_int(current_dict(store, 2), "Count"), 2);
  }
}

// Root 2 with pages 3, 4, 5, 6.
std::vector<std::string> four_pages() { return flat(4); }

TEST(PagePlacementTest, MovesResolveAroundThePagesBeingMoved) {
  struct Case {
    std::vector<std::uint32_t> moving;
    PagePosition at;
    std::vector<std::uint32_t> expected;
  };
  // A position named by a page that is itself moving is settled by the pages that stay. For {4, 5}
  // before 5, pages 3 and 6 stay and the moved pair goes between them, which gives 3, 4, 5, 6.
  // With {5, 3, 5} the repeated page moves once, at its first mention. When every page moves, the
  // order of the request is the result.
  const std::vector<Case> cases = {
      {{4, 5}, PagePosition::before(page(5)), {3, 4, 5, 6}},
      {{3}, PagePosition::after(page(3)), {3, 4, 5, 6}},
      {{5, 3, 5}, PagePosition::start(), {5, 3, 4, 6}},
      {{3, 4, 5, 6}, PagePosition::after(page(4)), {3, 4, 5, 6}},
      {{6, 3}, PagePosition::after(page(4)), {4, 6, 3, 5}},
      {{3}, PagePosition::end(), {4, 5, 6, 3}},
      {{6}, PagePosition::before(page(3)), {6, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    cos::ObjectStore store(open_objects(four_pages()));
    PageList list = read(store);
    std::vector<ElementId> ids;
    for (std::uint32_t n : c.moving) ids.push_back(page(n));
    ASSERT_TRUE(move_pages(list, ids, c.at));
    ASSERT_TRUE(write_page_tree(std::move(list)));
    // The whole order is compared, so a page lost or doubled by the move would show as well.
    EXPECT_EQ(order_of(store), c.expected) << c.moving.front();
  }
}

TEST(PagePlacementTest, UnknownPagesChangeNothing) {
  cos::ObjectStore store(open_objects(four_pages()));
  PageList list = read(store);
  // This identifier names something inside object 4 and not the page itself, so it has to count as
  // unknown although object 4 is a page.
  const ElementId with_path = ElementId::of_object(IdKind::Page, {4, 0}, {PathStep::name("x")});
  for (const ElementId& id : {page(40), with_path}) {
    // The known page 3 comes first in the request. If pages were moved while the list is being
    // checked, it would already have left its place when the second identifier fails.
    auto moved = move_pages(list, {page(3), id}, PagePosition::end());
    ASSERT_FALSE(moved);
    EXPECT_EQ(std::get<UnknownPage>(moved.error()).id, id);
    EXPECT_FALSE(find_page(index_page_list(list), id));
  }
  // The flag is still false after both refusals, so a later write would have nothing to do for the
  // root.
  EXPECT_FALSE(list.nodes[0].kids_changed);
  EXPECT_FALSE(detach_page(list, page(41)));
}

TEST(PagePlacementTest, InsertsIntoEmptyAndDeepTrees) {
  {
    cos::ObjectStore store(open_objects({"<< /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
    PageList list = read(store);
    // Page 3 is not in this empty tree, so there is no place before it and the insert fails. Start
    // and end need no such page and work in an empty tree.
    EXPECT_FALSE(new_page_object(list, {}, PagePosition::before(page(3))));
    auto added = new_page_object(list, parse_dict("<< /MediaBox [0 0 1 1] /Type /X >>"),
                                 PagePosition::start());
    ASSERT_TRUE(added);
    ASSERT_TRUE(write_page_tree(std::move(list)));
    const std::uint32_t number = std::get<ObjectId>(added->holder).number;
    EXPECT_EQ(order_of(store), (std::vector<std::uint32_t>{number}));
    // The given Type is replaced by Page and a Parent is added; the media box is kept as passed.
    EXPECT_EQ(current_dict(store, number),
              parse_dict("<< /MediaBox [0 0 1 1] /Type /Page /Parent 2 0 R >>"));
  }
  {
    cos::ObjectStore store(open_objects(two_level()));
    PageList list = read(store);
    // The new page goes next to page 5 inside node 3, not into the root, so the Count of node 3
    // rises from 2 to 3.
    auto added = new_page_object(list, {}, PagePosition::after(page(5)));
    ASSERT_TRUE(added);
    ASSERT_TRUE(write_page_tree(std::move(list)));
    const std::uint32_t number = std::get<ObjectId>(added->holder).number;
    EXPECT_EQ(order_of(store), (std::vector<std::uint32_t>{5, number, 6, 4, 7}));
    EXPECT_EQ(syntax::dict_get_int(current_dict(store, 3), "Count"), 3);
  }
}

TEST(PagePlacementTest, ImportTellsPagesFromOtherObjects) {
  struct Case {
    std::string object;
    bool page;
  };
  // Without a usable Type, Contents or MediaBox is enough to pass as a page, and a Type that is
  // not a name is ignored. Kids or the type Pages rules an object out, and Resources alone is too
  // little. A stream passes if its dictionary is that of a page.
  const std::vector<Case> cases = {
      {"<< /Contents 9 0 R >>", true},
      {"<< /MediaBox [0 0 1 1] /Type 5 >>", true},
      {"<< /MediaBox [0 0 1 1] /Kids [] >>", false},
      {"<< /Type /Pages /MediaBox [0 0 1 1] >>", false},
      {"<< /Resources << >> >>", false},
      {"<< /Type /Page >> stream\nx\nendstream", true},
      {"12", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> objects = four_pages();
    objects.push_back(c.object);  // object 7
    cos::ObjectStore store(open_objects(objects));
    PageList list = read(store);
    auto placed = import_page(list, ObjectId{7, 0}, PagePosition::end());
    EXPECT_EQ(placed.has_value(), c.page) << c.object;
    if (!c.page) {
      EXPECT_TRUE(std::holds_alternative<NotAPage>(placed.error())) << c.object;
    }
  }
  cos::ObjectStore store(open_objects(four_pages()));
  PageList list = read(store);
  // Object 4 already has a place in the tree. The error names the listed page, so a caller can
  // tell this from an object that is no page, which is also the answer for the missing object 70.
  auto listed = import_page(list, ObjectId{4, 0}, PagePosition::end());
  ASSERT_FALSE(listed);
  EXPECT_EQ(std::get<PageListed>(listed.error()).page, page(4));
  EXPECT_TRUE(std::holds_alternative<NotAPage>(import_page(list, ObjectId{70, 0}, PagePosition::end()).error()));
}

TEST(PagePlacementTest, ImportOfADetachedPageReusesItsRecord) {
  cos::ObjectStore store(open_objects(four_pages()));
  PageList list = read(store);
  ASSERT_TRUE(detach_page(list, page(3)));
  // The mark is set on the record in memory only. It can reach the store only if the import takes
  // up that record; reading object 3 again from the store would lose it.
  list.pages[0].dict = parse_dict("<< /Type /Page /Mark 1 >>");
  ASSERT_TRUE(import_page(list, ObjectId{3, 0}, PagePosition::end()));
  // Detaching leaves the record in list.pages, and importing the page again adds no fifth one.
  EXPECT_EQ(list.pages.size(), 4u);
  ASSERT_TRUE(write_page_tree(std::move(list)));
  EXPECT_EQ(order_of(store), (std::vector<std::uint32_t>{4, 5, 6, 3}));
  EXPECT_EQ(syntax::dict_get_int(current_dict(store, 3), "Mark"), 1);
}

TEST(PagePlacementTest, PagesImportedTogetherFollowEachOtherFromThePlace) {
  struct Case {
    PagePosition at;
    std::vector<std::uint32_t> order;
  };
  // The second page goes after the first, not to the same position: before page 5 the order is 7,
  // 8, 5. Placing each one separately at the start would give 8, 7.
  const std::vector<Case> cases = {
      {PagePosition::before(page(5)), {3, 4, 7, 8, 5, 6}},
      {PagePosition::after(page(3)), {3, 7, 8, 4, 5, 6}},
      {PagePosition::start(), {7, 8, 3, 4, 5, 6}},
      {PagePosition::end(), {3, 4, 5, 6, 7, 8}},
  };
  const std::vector<ObjectId> copies{{7, 0}, {8, 0}};
  for (const Case& c : cases) {
    std::vector<std::string> objects = four_pages();
    objects.insert(objects.end(), {"<< /Type /Page >>", "<< /Type /Page >>"});  // objects 7 and 8
    cos::ObjectStore store(open_objects(objects));
    PageList list = read(store);
    auto placed = import_pages(list, copies, c.at);
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, (std::vector{page(7), page(8)}));
    ASSERT_TRUE(write_page_tree(std::move(list)));
    EXPECT_EQ(order_of(store), c.order);
  }
  std::vector<std::string> objects = four_pages();
  objects.push_back("<< /Type /Page >>");
  cos::ObjectStore store(open_objects(objects));
  PageList list = read(store);
  // The second mention of object 7 is refused as already listed, although the tree held no such
  // page before the call.
  auto twice = import_pages(list, std::vector<ObjectId>{{7, 0}, {7, 0}}, PagePosition::end());
  ASSERT_FALSE(twice);
  EXPECT_EQ(std::get<PageListed>(twice.error()).page, page(7));
}

// The kept page index against a fresh walk, after each edit of a table that changes
// the tree's nodes, its Kids, a page's kind, the catalog, the trailer, or only what a
// page holds, with rollbacks (the undo of an edit) between them.
TEST(KeptPageIndexTest, EveryEditOfTheTreeIsSeenAndOthersKeepTheIndex) {
  cos::ObjectStore store(open_objects(two_level()));
  const cos::Reader& reader = store.reader();
  // Returns the pointer itself and not a copy of the index, so that two calls can be compared for
  // identity.
  const auto kept = [&] {
    auto index = kept_page_index(reader);
    EXPECT_TRUE(index) << (index ? "" : index.error().message());
    return index ? *index : nullptr;
  };
  // The full walk is the reference. Where it succeeds, the kept index must agree in its ids,
  // objects and lookup table; where it fails, the kept index must fail too and not hand out an
  // older result.
  const auto expect_fresh = [&](const std::string& step) {
    auto tree = read_page_tree(reader);
    if (!tree) {
      EXPECT_FALSE(kept_page_index(reader)) << step << ": fails as the walk does";
      return;
    }
    const auto index = kept();
    ASSERT_NE(index, nullptr) << step;
    std::vector<std::optional<ObjectId>> objects;
    for (const PageEntry& entry : tree->pages) objects.push_back(entry.object);
    EXPECT_EQ(index->ids, tree->ids) << step;
    EXPECT_EQ(index->objects, objects) << step;
    EXPECT_EQ(index->index_by_id, tree->index_by_id) << step;
  };
  // The ASSERT here leaves only the lambda. After a failed put the test goes on, with the failure
  // already recorded.
  const auto put = [&](std::uint32_t number, const std::string& text) {
    ASSERT_TRUE(store.put_object(ObjectId{number, 0}, parse(text)));
  };

  expect_fresh("as read");
  const auto first = kept();
  // Equal pointers mean that the index was kept. An index built again with the same contents would
  // not pass.
  EXPECT_EQ(kept(), first) << "nothing changed";
  // What a page holds besides its kind is no part of the index.
  put(5, "<< /Type /Page /Parent 3 0 R /Annots [8 0 R] /Rotate 270 >>");
  // The fixture ends at object 7, so this becomes object 8, the one that page 5 now lists in
  // Annots. The next object added is therefore 9.
  ASSERT_TRUE(store.add_object(parse("<< /Subtype /Highlight >>")));
  EXPECT_EQ(kept(), first) << "a page's own entries";
  // Pages still refers to object 2, so the tree starts where it did before.
  put(1, "<< /Type /Catalog /Pages 2 0 R /PageMode /UseOutlines >>");
  EXPECT_EQ(kept(), first) << "the catalog's other entries";
  // Not in the tree until a Kids array lists it.
  ASSERT_EQ(store.add_object(parse("<< /Type /Page /Parent 2 0 R >>")), (ObjectId{9, 0}));
  EXPECT_EQ(kept(), first) << "a new object no one refers to";
  expect_fresh("annotated");

  struct Edit {
    std::string what;
    std::uint32_t number;  // 0: the trailer
    std::string text;
  };
  // The rows do not build on each other: each is undone before the next, so each text is written
  // against the two-level tree with page 9 outside it. The row for a new page is the one that
  // lists 9.
  const std::vector<Edit> edits = {
      {"pages moved", 2, "<< /Type /Pages /Kids [7 0 R 3 0 R 4 0 R] /Count 4 /MediaBox [0 0 600 800] >>"},
      {"a page taken out", 3, "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R] /Count 1 >>"},
      {"a page made a node", 4, "<< /Type /Pages /Parent 2 0 R /Kids [] >>"},
      {"a page listed twice", 4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] >>"},
      {"a page no longer a dictionary", 7, "null"},
      {"a new page", 2, "<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R 9 0 R] /Count 5 >>"},
      {"the catalog's tree", 1, "<< /Type /Catalog /Pages 3 0 R >>"},
      {"the trailer's catalog", 0, "<< /Type /Catalog /Pages << /Type /Pages /Kids [4 0 R] >> >>"},
  };
  for (const Edit& edit : edits) {
    // Taken before either kind of edit, so the rollback also undoes the added catalog and the
    // changed trailer.
    const cos::JournalMark mark = store.take_mark();
    if (edit.number == 0) {
      auto catalog = store.add_object(parse(edit.text));
      ASSERT_TRUE(catalog);
      // The trailer is copied, given its new Root and set back as a whole, so its other entries
      // stay as they were.
      syntax::Dictionary trailer = store.trailer();
      syntax::dict_set_object(trailer, "Root", Object(*catalog));
      store.set_trailer(std::move(trailer));
    } else {
      put(edit.number, edit.text);
    }
    expect_fresh(edit.what);
    // An undo changes the tree without a new put. An index kept from the edited state would be
    // stale here, which is why the comparison is made again afterwards.
    ASSERT_TRUE(store.rollback_to_mark(mark));
    expect_fresh("undone: " + edit.what);
  }
}

}  // namespace
}  // namespace osmirapdf::model
