/*
 * Loads outlines into an editable list of nodes, changes that list and writes it back to an object
 * store, then compares the stored objects with the expected PDF text. Nodes refer to each other by
 * their index in the list, while the file links them by object references, which are worked out
 * from the list on writing. The store's journal shows which objects a write touched, so the tests
 * also prove that correct items are left alone. Loading comes first and writing last, as direct
 * dictionaries only receive object numbers during the write.
 */
#include "osmirapdf/model/outline_edit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/syntax/parser.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using syntax::Object;
using syntax::ObjectId;
using testing::open_objects;

using testing::parse;

// Reads generation 0 only. If the object is missing, the expectation fails and a default Object is
// returned, so the test goes on without dereferencing nothing.
Object current(const cos::ObjectStore& store, std::uint32_t number) {
  auto value = store.get_object(ObjectId{number, 0});
  EXPECT_TRUE(value && *value) << number;
  return value && *value ? ***value : Object{};
}

// The numbers of the objects the store's journal changed, in order.
std::vector<std::uint32_t> changed(const cos::ObjectStore& store) {
  std::vector<std::uint32_t> out;
  for (const auto& record : store.journal().records()) out.push_back(record.number);
  return out;
}

ElementId item(std::uint32_t number) { return ElementId::of_object(IdKind::OutlineItem, {number, 0}); }

// Root 2 with a (3, open, kids 6 and 7) and b (4); 5 is spare.
std::vector<std::string> good_outline() {
  // Object n is at index n - 1, so a test that replaces bodies[6] changes object 7. The root's
  // Count of 4 is a and b plus the two kids of the open a.
  return {
      "<< /Outlines 2 0 R >>",
      "<< /Type /Outlines /First 3 0 R /Last 4 0 R /Count 4 >>",
      "<< /Title (a) /Parent 2 0 R /Next 4 0 R /First 6 0 R /Last 7 0 R /Count 2 >>",
      "<< /Title (b) /Parent 2 0 R /Prev 3 0 R /Count 0 >>",
      "<< /Title (spare) >>",
      "<< /Title (a1) /Parent 3 0 R /Next 7 0 R >>",
      "<< /Title (a2) /Parent 3 0 R /Prev 6 0 R /Count 4 >>",
  };
}

TEST(OutlineEditTest, CorrectOutlineNeedsNoRepairAndWritesNothing) {
  cos::ObjectStore store(open_objects(good_outline()));
  auto outline = load_outline(store.reader());
  ASSERT_TRUE(outline);
  EXPECT_FALSE(outline->needs_repair);
  // The spare object is linked from nowhere and gets no node. The others are numbered parent
  // first: a is 0, a1 is 1, a2 is 2 and b is 3.
  ASSERT_EQ(outline->nodes.size(), 4u);
  EXPECT_EQ(outline->top, (std::vector<std::size_t>{0, 3}));
  EXPECT_EQ(outline->nodes[0].kids, (std::vector<std::size_t>{1, 2}));
  EXPECT_TRUE(outline->nodes[0].open);
  EXPECT_EQ(outline_subtree(outline->nodes, 0), (std::vector<std::size_t>{0, 1, 2}));
  // a2's Count 4 has no kids to count and goes; b's Count 0 stays.
  ASSERT_TRUE(write_outline(*outline, store));
  // The leftover Count on a2 is tidied up when writing, though it did not set needs_repair.
  EXPECT_EQ(changed(store), (std::vector<std::uint32_t>{7}));
  EXPECT_EQ(current(store, 7), parse("<< /Title (a2) /Parent 3 0 R /Prev 6 0 R >>"));
  EXPECT_EQ(current(store, 4), parse(good_outline()[3]));
}

TEST(OutlineEditTest, WrongPrevIsRepairedInThatItemOnly) {
  auto bodies = good_outline();
  // The item before a2 is a1, object 6, so a /Prev pointing to the parent is wrong.
  bodies[6] = "<< /Title (a2) /Parent 3 0 R /Prev 3 0 R >>";
  cos::ObjectStore store(open_objects(bodies));
  auto outline = load_outline(store.reader());
  ASSERT_TRUE(outline);
  EXPECT_TRUE(outline->needs_repair);
  ASSERT_TRUE(write_outline(*outline, store));
  // A successful write clears the flag, since the stored links now match the list.
  EXPECT_FALSE(outline->needs_repair);
  EXPECT_EQ(changed(store), (std::vector<std::uint32_t>{7}));
  EXPECT_EQ(current(store, 7), parse("<< /Title (a2) /Parent 3 0 R /Prev 6 0 R >>"));
}

TEST(OutlineEditTest, AWrongCountNeedsRepairWhereAChildlessOneDoesNot) {
  // Index 1 is the root, whose right count is 4, and index 2 is item a, whose right count is 2.
  // Both have children, unlike a2, whose stray Count is accepted in the correct outline.
  for (const auto& [index, body] : {std::pair<std::size_t, std::string>{1, "<< /Type /Outlines /First 3 0 R /Last 4 0 R /Count 9 >>"},
                                    {2, "<< /Title (a) /Parent 2 0 R /Next 4 0 R /First 6 0 R /Last 7 0 R /Count 5 >>"}}) {
    SCOPED_TRACE(body);
    auto bodies = good_outline();
    bodies[index] = body;
    cos::ObjectStore store(open_objects(bodies));
    auto outline = load_outline(store.reader());
    ASSERT_TRUE(outline);
    EXPECT_TRUE(outline->needs_repair);
  }
}

TEST(OutlineEditTest, CountsFollowWhatIsShown) {
  // x (closed, three closed kids); y (open) with a (open, two kids), b and c.
  std::vector<OutlineEditNode> nodes(10);
  // Node i stands for object i + 10, which is how the expected references below are to be read.
  for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i].object = ObjectId{static_cast<std::uint32_t>(i + 10), 0};
  nodes[0].kids = {1, 2, 3};
  nodes[4].open = true;
  nodes[4].kids = {5, 6, 7};
  nodes[5].open = true;
  nodes[5].kids = {8, 9};
  // The relation is stored on both sides, so `parent` has to be filled in to agree with the `kids`
  // lists above.
  for (std::size_t k : {1, 2, 3}) nodes[k].parent = 0;
  for (std::size_t k : {5, 6, 7}) nodes[k].parent = 4;
  for (std::size_t k : {8, 9}) nodes[k].parent = 5;
  EditableOutline outline;
  outline.nodes = nodes;
  outline.top = {0, 4};
  outline.root = ObjectId{1, 0};
  const auto links = outline_links(outline, ObjectId{1, 0});
  // Ten nodes and the root, which comes first.
  ASSERT_EQ(links.size(), 11u);
  EXPECT_TRUE(links[0].is_root);
  EXPECT_EQ(links[0].count, 7);  // two top-level items and y's five
  EXPECT_EQ(links[0].first, (ObjectId{10, 0}));
  EXPECT_EQ(links[0].last, (ObjectId{14, 0}));
  EXPECT_EQ(links[1].object, (ObjectId{10, 0}));
  // Negative because x is closed: the number tells how many items would appear on opening it,
  // three here.
  EXPECT_EQ(links[1].count, -3);
  EXPECT_EQ(links[1].next, (ObjectId{14, 0}));
  EXPECT_EQ(links[1].parent, (ObjectId{1, 0}));
  EXPECT_EQ(links[5].object, (ObjectId{14, 0}));
  // Three kids of y, plus the two below a, which count because a is open as well.
  EXPECT_EQ(links[5].count, 5);
  EXPECT_EQ(links[6].object, (ObjectId{15, 0}));
  EXPECT_EQ(links[6].parent, (ObjectId{14, 0}));
  EXPECT_EQ(links[6].count, 2);
  // Nothing below a closed item is visible, even though it has kids.
  EXPECT_EQ(visible_descendants(outline.nodes, 0), 0u);
  // An index past the end gives 0 rather than an out-of-range access.
  EXPECT_EQ(visible_descendants(outline.nodes, 99), 0u);

  // Links set in place and appended; absent ones removed; Count untouched.
  const Object stored = parse("<< /First 1 0 R /Count 9 /Prev 3 0 R /T (x) >>");
  // links[6] belongs to a, object 15. It is the first of its siblings and so has no previous item,
  // which is why the stored /Prev has to go.
  const auto applied = apply_outline_links(links[6], *stored.as_dictionary());
  // /First keeps its place with a new target, while the keys that were absent are added at the
  // end. The stale Count of 9 survives, so the caller has to handle the count separately.
  EXPECT_EQ(Object(applied), parse("<< /First 18 0 R /Count 9 /T (x) /Parent 14 0 R /Next 16 0 R /Last 19 0 R >>"));
}

TEST(OutlineEditTest, MissingOutlinesIsCreatedOnFirstInsert) {
  cos::ObjectStore store(open_objects({"<< /Type /Catalog >>", "<< /Title (new) >>"}));
  auto outline = load_outline(store.reader());
  ASSERT_TRUE(outline);
  // Having no outline at all is a valid state, not damage.
  EXPECT_FALSE(outline->needs_repair);
  EXPECT_TRUE(outline->nodes.empty());
  ASSERT_TRUE(write_outline(*outline, store));  // nothing to write
  EXPECT_TRUE(store.journal().empty());

  // Object 2, generation 0, goes in without a parent, which means the top level.
  auto id = insert_outline_node(*outline, 2, 0, std::nullopt, OutlinePosition::last());
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, item(2));
  ASSERT_TRUE(write_outline(*outline, store));
  // Holds an object id only after the write, which created the root.
  const auto root = std::get<ObjectId>(outline->root);
  EXPECT_EQ(current(store, root.number), parse("<< /Type /Outlines /First 2 0 R /Last 2 0 R /Count 1 >>"));
  EXPECT_EQ(*syntax::dict_get(*current(store, 1).as_dictionary(), "Outlines"), Object(root));
  // A sole, childless item gets a parent but no sibling links and no Count.
  EXPECT_EQ(current(store, 2), parse("<< /Title (new) /Parent " + std::to_string(root.number) + " 0 R >>"));
}

TEST(OutlineEditTest, DirectRootAndDirectItemsGetObjectsOfTheirOwn) {
  cos::ObjectStore store(open_objects({
      "<< /Outlines << /First 2 0 R /Last 2 0 R /Count 1 >> >>",
      "<< /Title (a) /Parent 1 0 R /First << /Title (inner) >> /Count 1 >>",
  }));
  auto outline = load_outline(store.reader());
  ASSERT_TRUE(outline);
  EXPECT_TRUE(outline->needs_repair);
  ASSERT_EQ(outline->nodes.size(), 2u);
  // Until the write, the root and the inner item carry their dictionaries by value, as they have
  // no object to refer to.
  EXPECT_TRUE(std::holds_alternative<syntax::Dictionary>(outline->root));
  EXPECT_TRUE(std::holds_alternative<syntax::Dictionary>(outline->nodes[1].object));
  ASSERT_TRUE(write_outline(*outline, store));
  const auto inner = std::get<ObjectId>(outline->nodes[1].object);
  const auto root = std::get<ObjectId>(outline->root);
  // The write also changes the node's id to that of its new object, so an id taken before it no
  // longer names the item. The index in the list stays 1.
  EXPECT_EQ(outline->nodes[1].id, item(inner.number));
  EXPECT_EQ(find_outline_item(outline->nodes, item(inner.number)), 1u);
  const auto ref = [](ObjectId id) { return std::to_string(id.number) + " 0 R"; };
  EXPECT_EQ(current(store, 1), parse("<< /Outlines " + ref(root) + " >>"));
  // The stored Count was 1 but a is open, so its inner item counts too: 1 + 1 = 2.
  EXPECT_EQ(current(store, root.number), parse("<< /First 2 0 R /Last 2 0 R /Count 2 >>"));
  // /Parent pointed to the catalog, which held the direct root, and now points to the root's own
  // object. The missing /Last is appended.
  EXPECT_EQ(current(store, 2), parse("<< /Title (a) /Parent " + ref(root) + " /First " + ref(inner) +
                                     " /Count 1 /Last " + ref(inner) + " >>"));
  EXPECT_EQ(current(store, inner.number), parse("<< /Title (inner) /Parent 2 0 R >>"));
}

TEST(OutlineEditTest, FindingFlagsAndInsertionPlaces) {
  cos::ObjectStore store(open_objects(good_outline()));
  auto outline = load_outline(store.reader());
  ASSERT_TRUE(outline);
  using Kind = OutlineEditError::Kind;

  // A missing parent stands for the top level; otherwise the parent is given by its node index.
  EXPECT_EQ(outline_insert_index(*outline, std::nullopt, OutlinePosition::first()).value(), 0u);
  EXPECT_EQ(outline_insert_index(*outline, 0, OutlinePosition::last()).value(), 2u);
  EXPECT_EQ(outline_insert_index(*outline, 0, OutlinePosition::before(item(7))).value(), 1u);
  EXPECT_EQ(outline_insert_index(*outline, std::nullopt, OutlinePosition::after(item(4))).value(), 2u);
  // Item 6 exists, but as a kid of a and not at the top level, which is a different error from an
  // unknown item.
  EXPECT_EQ(outline_insert_index(*outline, std::nullopt, OutlinePosition::after(item(6))).error(),
            (OutlineEditError{Kind::NotASibling, item(6)}));
  EXPECT_EQ(insert_outline_node(*outline, 5, 0, item(99), OutlinePosition::last()).error(),
            (OutlineEditError{Kind::UnknownItem, item(99)}));

  // Removal takes both steps: the flag hides the node from lookups, and popping it from `top`
  // unlinks it. The node itself stays in the list so that the other indices remain valid.
  outline->nodes[3].removed = true;
  outline->top.pop_back();
  EXPECT_EQ(outline_insert_index(*outline, std::nullopt, OutlinePosition::before(item(4))).error(),
            (OutlineEditError{Kind::UnknownItem, item(4)}));
  EXPECT_EQ(set_outline_item_flag(outline->nodes, item(4), true).error(),
            (OutlineEditError{Kind::UnknownItem, item(4)}));

  // Closes a, which turns its written Count negative.
  ASSERT_TRUE(set_outline_item_flag(outline->nodes, item(3), false));
  auto added = insert_outline_node(*outline, 5, 0, item(3), OutlinePosition::before(item(7)));
  ASSERT_TRUE(added);
  // The new node is appended to the list as index 4, after the removed b, and only the order in
  // `kids` places it between a1 and a2.
  EXPECT_EQ(outline->nodes[0].kids, (std::vector<std::size_t>{1, 4, 2}));
  EXPECT_EQ(outline_subtree(outline->nodes, 0), (std::vector<std::size_t>{0, 1, 4, 2}));
  ASSERT_TRUE(write_outline(*outline, store));
  // With b gone and a closed, a is the only visible item, so First and Last are the same and Count
  // is 1.
  EXPECT_EQ(current(store, 2), parse("<< /Type /Outlines /First 3 0 R /Last 3 0 R /Count 1 >>"));
  // The /Next that pointed to b is dropped, and -3 covers a1, the inserted item and a2.
  EXPECT_EQ(current(store, 3), parse("<< /Title (a) /Parent 2 0 R /First 6 0 R /Last 7 0 R /Count -3 >>"));
  EXPECT_EQ(current(store, 5), parse("<< /Title (spare) /Parent 3 0 R /Prev 6 0 R /Next 7 0 R >>"));
}

}  // namespace
}  // namespace osmirapdf::model
