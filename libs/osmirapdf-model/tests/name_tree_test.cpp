/*
 * Checks reading and writing of PDF name and number trees, and the catalog's /Names dictionary
 * that leads to the name trees. The reading tests open small documents whose malformed nodes
 * should cost a warning and not the whole walk, except in strict mode or when data is missing. The
 * writing tests build a tree from a map, then read its nodes back out of the store to check their
 * sizes and limits. Objects are numbered by their position in the body list, so object 2 is
 * usually the root.
 */
#include "osmirapdf/model/name_tree.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using cos::WarningCode;
using syntax::Object;
using testing::open_objects;
using testing::ref;

// Filters the reader's recorded warnings by code, so that a count is not upset by warnings of
// another kind.
std::vector<cos::Warning> warnings_of(const cos::Reader& reader, WarningCode code) {
  std::vector<cos::Warning> found;
  for (const cos::Warning& w : cos::recorded_warnings(reader))
    if (w.code() == code) found.push_back(w);
  return found;
}

std::vector<std::string> keys_of(const std::vector<NameTreeSlot>& slots) {
  std::vector<std::string> keys;
  for (const auto& slot : slots) keys.push_back(slot.key);
  return keys;
}

// Keys may be strings or names: /a is kept as "a", while the number key 5 is skipped with its
// value. A slot's index is the place of the value in /Names, not of the key: (c) sits at 6, so its
// slot says 7. The kid's hex string <6B> is the key "k", and its unpaired (y) brings the second
// warning.
TEST(NameTreeTest, WalksNodePairsBeforeKidsAndSkipsMalformedPairs) {
  // Root 2 has its own pairs (a name key, a number key, an odd tail) and one kid.
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog >>",
      "<< /Names [(b) 10 /a 11 5 12 (c) 3 0 R] /Kids [3 0 R] >>",
      "<< /Names [<6B> 20 (y)] >>",
  });
  const auto slots = walk_name_tree(reader, ref(2));
  ASSERT_TRUE(slots.has_value());
  EXPECT_EQ(keys_of(*slots), (std::vector<std::string>{"b", "a", "c", "k"}));
  EXPECT_EQ((*slots)[2].index, 7u);
  EXPECT_EQ((*slots)[2].value, ref(3)) << "values stay as stored";
  EXPECT_EQ(*(*slots)[2].node, ref(2));
  EXPECT_EQ(*(*slots)[3].node, ref(3));
  EXPECT_EQ((*slots)[3].index, 1u);
  const auto skipped = warnings_of(reader, WarningCode::NameTreeNodeSkipped);
  ASSERT_EQ(skipped.size(), 2u) << "one for the number key, one for the odd length";
  EXPECT_EQ(skipped[0].object(), 2u);
  EXPECT_EQ(skipped[1].object(), 3u);
}

// Three faults give three warnings: the kid that leads back to the root, the number in place of a
// node, and the /Kids that is no array. A fault in /Kids does not cost a node its own pairs, so
// "one" and "two" are still read, followed by "three".
TEST(NameTreeTest, CutsCyclesAndBadNodesButReadsTheRest) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog >>",
      "<< /Kids [3 0 R 4 0 R 5 0 R 6 0 R] >>",
      "<< /Kids [2 0 R] /Names [(one) 1] >>",  // points back at the root
      "42",                                     // not a node
      "<< /Kids 7 /Names [(two) 2] >>",         // kids of the wrong kind
      "<< /Names [(three) 3] >>",
  });
  const auto entries = name_tree_entries(reader, ref(2));
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0], (NameTreeEntry{"one", Object(1)}));
  EXPECT_EQ((*entries)[2], (NameTreeEntry{"three", Object(3)}));
  EXPECT_EQ(warnings_of(reader, WarningCode::NameTreeNodeSkipped).size(), 3u);
}

TEST(NameTreeTest, ReadsDepthZeroToTheLimitAndSkipsTheNextLevel) {
  // 66 nested nodes 2..67: depths 0..65.
  std::vector<std::string> bodies = {"<< /Type /Catalog >>"};
  // The node at depth d is object d + 2 and its kid is object d + 3. Depths 0 to 64 are read,
  // which gives 65 entries ending in "k64". The node at depth 65 is object 67, and it is the
  // single one skipped.
  for (int depth = 0; depth < 66; ++depth) {
    const std::string pair = "(k" + std::to_string(depth) + ") " + std::to_string(depth);
    const std::string kids = depth < 65 ? " /Kids [" + std::to_string(depth + 3) + " 0 R]" : "";
    bodies.push_back("<< /Names [" + pair + "]" + kids + " >>");
  }
  const cos::Reader reader = open_objects(bodies);
  const auto entries = name_tree_entries(reader, ref(2));
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 65u);
  EXPECT_EQ(entries->back().key, "k64");
  const auto skipped = warnings_of(reader, WarningCode::NameTreeNodeSkipped);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].object(), 67u);
}

// Two conditions turn the result into an error. In strict mode the number key, elsewhere skipped
// with a warning, stops the walk. A kid whose data has not arrived also fails the walk, so a
// caller cannot take a partial list for the complete tree.
TEST(NameTreeTest, StrictModeAndMissingDataEndTheWalk) {
  cos::OpenOptions strict;
  strict.strict = true;
  const cos::Reader reader =
      open_objects({"<< /Type /Catalog >>", "<< /Names [1 2] >>"}, strict);
  const auto walked = walk_name_tree(reader, ref(2));
  ASSERT_FALSE(walked.has_value());
  EXPECT_EQ(walked.error().code(), "strict");

  const cos::Reader pending = testing::open_withholding(
      {"<< /Type /Catalog >>", "<< /Kids [3 0 R] >>", "<< /Names [(a) 1] >>"}, 3);
  const auto partial = walk_name_tree(pending, ref(2));
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error().code(), "data-pending");
}

// Both kids hold key 7, so the value found tells whether the first kid was entered. Limits [10 20]
// rule out 7 and send the lookup on to the second kid. Malformed limits must not hide a node, so
// in the other cases the first kid answers.
TEST(NumberTreeTest, LookupPrunesByWellFormedLimitsOnly) {
  struct Case {
    std::string first_limits;
    std::string expected;  // the value found for key 7
  };
  const std::vector<Case> cases = {
      {"[10 20]", "right"},   // pruned: the first kid is not entered
      {"[20 10]", "wrong"},   // reversed limits do not prune
      {"[(a) 9]", "wrong"},   // a string bound does not prune
      {"[1 20 30]", "wrong"}, // three elements do not prune
  };
  for (const Case& c : cases) {
    const cos::Reader reader = open_objects({
        "<< /Type /Catalog >>",
        "<< /Kids [3 0 R 4 0 R] >>",
        "<< /Limits " + c.first_limits + " /Nums [7 (wrong)] >>",
        "<< /Limits [1 9] /Nums [7.0 (real key) 7 (right) 7 (later)] >>",
    });
    // The outer result carries a read error and the inner optional says whether the key exists; a
    // missing key such as 8 is no error. In the second kid the real key 7.0 does not match, and of
    // the two integer keys 7 the first wins.
    const auto found = number_tree_lookup(reader, ref(2), 7);
    ASSERT_TRUE(found.has_value()) << c.first_limits;
    ASSERT_TRUE(found->has_value()) << c.first_limits;
    EXPECT_EQ((*found)->value, Object(syntax::PdfString{c.expected, false})) << c.first_limits;
    const auto missing = number_tree_lookup(reader, ref(2), 8);
    ASSERT_TRUE(missing.has_value());
    EXPECT_FALSE(missing->has_value());
  }
}

// Entries keep the order of the walk and are not sorted: 0 from the root, then 5 and -2 from the
// kid. The pair with the string key (x) is dropped with one warning.
TEST(NumberTreeTest, ListsIntegerKeyedPairsInWalkOrder) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog >>",
      "<< /Nums [0 /a] /Kids [3 0 R] >>",
      "<< /Nums [5 /b (x) /c -2 /d] >>",
  });
  const auto entries = number_tree_entries(reader, ref(2));
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[1].key, 5);
  EXPECT_EQ((*entries)[2].key, -2);
  EXPECT_EQ(warnings_of(reader, WarningCode::NameTreeNodeSkipped).size(), 1u);
}

TEST(NameTreeTest, FindsTreesOfTheCatalogNamesDictionary) {
  const auto invalid_entries = [](const cos::Reader& reader) {
    return warnings_of(reader, WarningCode::InvalidEntry);
  };
  {
    const cos::Reader reader =
        open_objects({"<< /Names 2 0 R >>", "<< /Dests 3 0 R >>", "<< /Names [] >>"});
    // The tree comes back as the reference stored in /Dests, not as the object behind it. A name
    // that is not in the dictionary gives an empty optional without an error.
    const auto tree = catalog_name_tree(reader, "Dests");
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(*tree, ref(3));
    const auto absent = catalog_name_tree(reader, "EmbeddedFiles");
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());
  }
  {
    // A null /Names counts as absent and raises no warning.
    const cos::Reader reader = open_objects({"<< /Names null >>"});
    const auto tree = catalog_name_tree(reader, "Dests");
    ASSERT_TRUE(tree.has_value());
    EXPECT_FALSE(tree->has_value());
    EXPECT_TRUE(invalid_entries(reader).empty());
  }
  {
    // A /Names of the wrong type also reads as no tree, but it is reported against the catalog,
    // object 1, with the entry's name as detail.
    const cos::Reader reader = open_objects({"<< /Names 12 >>"});
    const auto tree = catalog_name_tree(reader, "Dests");
    ASSERT_TRUE(tree.has_value());
    EXPECT_FALSE(tree->has_value());
    const auto warned = invalid_entries(reader);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].object(), 1u);
    EXPECT_EQ(warned[0].detail(), "Names");
  }
}

// Writers ------------------------------------------------------------------

cos::ObjectStore store_over(const std::vector<std::string>& bodies) {
  return cos::ObjectStore(open_objects(bodies));
}

// A failed read is recorded as a test failure, and a default object is returned so that the empty
// result is not dereferenced.
syntax::SharedObject stored(const cos::ObjectStore& store, syntax::ObjectId id) {
  auto got = store.get_object(id);
  EXPECT_TRUE(got.has_value() && got->has_value());
  return got && *got ? **got : std::make_shared<const Object>();
}

// The result is borrowed from the node's dictionary. A missing or wrongly typed entry gives a
// shared empty array instead, so a size check fails plainly. The node itself must be a dictionary.
const syntax::Array& array_at(const Object& node, std::string_view key) {
  static const syntax::Array none;
  const Object* value = syntax::dict_get(*node.as_dictionary(), key);
  return value != nullptr && value->as_array() != nullptr ? *value->as_array() : none;
}

// Keys are twice the values, so a writer that confused the two would be noticed: three pairs give
// 0, 2 and 4 mapped to 0, 1 and 2.
std::map<std::int64_t, Object> numbers(std::int64_t count) {
  std::map<std::int64_t, Object> map;
  for (std::int64_t i = 0; i < count; ++i) map.emplace(i * 2, Object(i));
  return map;
}

// 64 pairs is the most that one node takes; they fill /Nums with 128 items. The root then has that
// one entry and no /Limits. An empty map still writes a root, with an empty /Names array.
TEST(TreeWriterTest, SixtyFourPairsMakeASingleRoot) {
  cos::ObjectStore store = store_over({"<< /Type /Catalog >>"});
  const auto root = write_number_tree(store, numbers(64));
  ASSERT_TRUE(root.has_value());
  const auto node = stored(store, *root);
  EXPECT_EQ(node->as_dictionary()->size(), 1u);
  EXPECT_EQ(array_at(*node, "Nums").size(), 128u);

  const auto empty = write_name_tree(store, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*stored(store, *empty),
            Object(syntax::Dictionary{{syntax::Name("Names"), Object(syntax::Array{})}}));
}

TEST(TreeWriterTest, LargerTreesAreBalancedWithLimits) {
  cos::ObjectStore store = store_over({"<< /Type /Catalog >>"});
  {
    // One pair over the limit splits into two leaves of nearly equal size, 33 and 32, and not 64
    // and 1. The first holds keys 0 to 64, the second 66 to 128.
    const auto root = write_number_tree(store, numbers(65));
    ASSERT_TRUE(root.has_value());
    const auto node = stored(store, *root);
    EXPECT_EQ(node->as_dictionary()->size(), 1u) << "the root has no /Limits";
    const auto& kids = array_at(*node, "Kids");
    ASSERT_EQ(kids.size(), 2u);
    const auto first = stored(store, *kids[0].as_reference());
    const auto second = stored(store, *kids[1].as_reference());
    EXPECT_EQ(array_at(*first, "Nums").size(), 66u);
    EXPECT_EQ(array_at(*second, "Nums").size(), 64u);
    EXPECT_EQ(array_at(*first, "Limits"), (syntax::Array{Object(0), Object(64)}));
    EXPECT_EQ(array_at(*second, "Limits"), (syntax::Array{Object(66), Object(128)}));
    EXPECT_EQ(first->as_dictionary()->entries().front().key, syntax::Name("Limits"));
  }
  {
    // 4097 pairs need 65 leaves, one more than a node may have as kids, so a level is added with
    // 33 and 32 leaves. The first upper node covers 2 * 64 + 31 * 63 = 2081 pairs. The second
    // therefore starts at pair 2081, key 4162, and ends at pair 4096, key 8192.
    const auto root = write_number_tree(store, numbers(4097));
    ASSERT_TRUE(root.has_value());
    const auto& kids = array_at(*stored(store, *root), "Kids");
    ASSERT_EQ(kids.size(), 2u);
    const auto upper_first = stored(store, *kids[0].as_reference());
    const auto upper_second = stored(store, *kids[1].as_reference());
    EXPECT_EQ(array_at(*upper_first, "Kids").size(), 33u);
    EXPECT_EQ(array_at(*upper_second, "Kids").size(), 32u);
    EXPECT_EQ(array_at(*upper_second, "Limits"),
              (syntax::Array{Object(2081 * 2), Object(8192)}));
    const auto leaf = stored(store, *array_at(*upper_first, "Kids")[0].as_reference());
    EXPECT_EQ(array_at(*leaf, "Nums").size(), 128u) << "4097 = 2 leaves of 64 and 63 of 63";
  }
}

// Keys and values alternate in /Names, so the keys sit at 0, 2 and 4. Bytes compare as unsigned:
// C3 sorts after the ASCII letters, and "a" comes before the longer "ab".
TEST(TreeWriterTest, NameTreeKeysAreLiteralStringsInByteOrder) {
  cos::ObjectStore store = store_over({"<< /Type /Catalog >>"});
  std::map<syntax::Bytes, Object> map;
  map.emplace("\xC3\xA9", Object(1));
  map.emplace("ab", Object(2));
  map.emplace("a", Object(3));
  const auto root = write_name_tree(store, map);
  ASSERT_TRUE(root.has_value());
  const auto& names = array_at(*stored(store, *root), "Names");
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[0], Object(syntax::PdfString{"a", false}));
  EXPECT_EQ(names[2], Object(syntax::PdfString{"ab", false}));
  EXPECT_EQ(names[4], Object(syntax::PdfString{"\xC3\xA9", false}));
}

// Setting or removing an entry changes whichever object holds the /Names dictionary. Each block
// starts from a fresh store, so the cases do not affect one another.
TEST(SetNamesEntryTest, EditsTheNamesDictionaryWhereverItLives) {
  const syntax::ObjectId catalog{1, 0};
  {  // a direct /Names: replaced in the catalog, an existing key keeps its place
    cos::ObjectStore store = store_over({"<< /Names << /Dests 5 0 R /JavaScript 6 0 R >> >>"});
    ASSERT_TRUE(set_names_entry(store, "Dests", ref(9)).has_value());
    ASSERT_TRUE(set_names_entry(store, "JavaScript", std::nullopt).has_value());
    const auto names = syntax::dict_get(*stored(store, catalog)->as_dictionary(), "Names");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(*names, Object(syntax::Dictionary{{syntax::Name("Dests"), ref(9)}}));
  }
  {  // /Names by reference: the object is replaced, the catalog untouched; the last
     // removal leaves an empty dictionary
    cos::ObjectStore store = store_over({"<< /Names 2 0 R >>", "<< /Dests 5 0 R >>"});
    ASSERT_TRUE(set_names_entry(store, "Dests", std::nullopt).has_value());
    EXPECT_EQ(*stored(store, {2, 0}), Object(syntax::Dictionary{}));
    EXPECT_EQ(*stored(store, catalog),
              Object(syntax::Dictionary{{syntax::Name("Names"), ref(2)}}));
  }
  {  // no /Names: removing writes nothing, setting adds a direct dictionary
    cos::ObjectStore store = store_over({"<< /Type /Catalog >>"});
    // Removing an entry that does not exist must leave the journal empty, so that a call without
    // effect does not count as a change to the document.
    ASSERT_TRUE(set_names_entry(store, "Dests", std::nullopt).has_value());
    EXPECT_TRUE(store.journal().records().empty());
    ASSERT_TRUE(set_names_entry(store, "EmbeddedFiles", ref(4)).has_value());
    const auto names = syntax::dict_get(*stored(store, catalog)->as_dictionary(), "Names");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(*names, Object(syntax::Dictionary{{syntax::Name("EmbeddedFiles"), ref(4)}}));
  }
  {  // a trailer without a usable /Root
    cos::ObjectStore store = store_over({"<< /Type /Catalog >>"});
    // /Root must be a reference; with the number 7 there is no catalog to edit, and the call fails
    // with an error.
    store.set_trailer(syntax::Dictionary{{syntax::Name("Root"), Object(7)}});
    const auto set = set_names_entry(store, "Dests", ref(1));
    ASSERT_FALSE(set.has_value());
    EXPECT_EQ(set.error().code(), "missing-root");
  }
}

}  // namespace
}  // namespace osmirapdf::model
