/*
 * Checks the value semantics of Object and its containers, and the free dict_ functions that read
 * and change a Dictionary. A Dictionary behaves as an ordered list of entries: order counts in
 * equality, setters keep a key's place, and duplicate keys can exist, in which case lookups and
 * changes act on the first. The abc and keys helpers supply a three-entry dictionary and its key
 * order.
 */
#include "osmirapdf/syntax/object.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace osmirapdf::syntax {
namespace {

Dictionary abc() {
  return Dictionary{{Name("A"), Object(1)}, {Name("B"), Object(2)}, {Name("C"), Object(3)}};
}

std::vector<std::string> keys(const Dictionary& dict) {
  std::vector<std::string> out;
  for (const auto& entry : dict) out.push_back(entry.key.to_bytes());
  return out;
}

TEST(ObjectTest, InlineVariantsStaySmall) {
  // These sizes are checked at compile time, so a variant that grows too large stops the build
  // instead of failing a test.
  static_assert(sizeof(Object) <= 32 && sizeof(DictEntry) <= 48);
  EXPECT_EQ(Object().kind(), ObjectKind::Null);
  EXPECT_EQ(Object(true).kind(), ObjectKind::Bool);
  EXPECT_EQ(Object(7).kind(), ObjectKind::Integer);
  EXPECT_EQ(Object(7u).kind(), ObjectKind::Integer);
  EXPECT_EQ(Object(7.0).kind(), ObjectKind::Real);
  EXPECT_EQ(Object(ObjectId{3, 0}).kind(), ObjectKind::Reference);
}

TEST(ObjectTest, EqualityFollowsVariantAndValue) {
  EXPECT_NE(Object(0), Object(0.0));
  EXPECT_NE(Object(1), Object(1.0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN differs from itself, so an Object holding one is not even equal to its own copy.
  EXPECT_NE(Object(nan), Object(nan));
  EXPECT_EQ(Object(0.0), Object(-0.0));
  // The bytes are the same; the flag alone makes the two strings unequal.
  EXPECT_NE(Object(PdfString{"abc", false}), Object(PdfString{"abc", true}));
  EXPECT_EQ(Object(PdfString{"abc", true}), Object(PdfString{"abc", true}));
  EXPECT_EQ(Object(Name("Type")), new_name_object("Type"));
  EXPECT_EQ(Object(ObjectId{1, 0}), Object(ObjectId{1, 0}));
  EXPECT_NE(Object(ObjectId{1, 0}), Object(ObjectId{1, 1}));
  EXPECT_EQ(Object(Null{}), Object());
}

TEST(ObjectTest, DictionaryEqualityIsPositional) {
  Dictionary reordered{{Name("B"), Object(2)}, {Name("A"), Object(1)}, {Name("C"), Object(3)}};
  EXPECT_EQ(Object(abc()), Object(abc()));
  EXPECT_NE(Object(abc()), Object(reordered));
}

TEST(ObjectTest, StreamEqualityComparesDictionaryAndData) {
  Stream a(abc(), "data");
  Stream b(abc(), "data");
  EXPECT_EQ(a, b);
  b.data() = "other";
  EXPECT_NE(a, b);
  Stream moved = std::move(a);
  EXPECT_EQ(moved.data(), "data");
}

TEST(ObjectTest, CopiesShareNothing) {
  Array inner{Object(1), Object(2)};
  Dictionary dict{{Name("K"), Object(inner)}};
  // The array nests a dictionary that holds another array, and a stream, so the changes made
  // through copy reach several levels down. If any level were shared, source would show the third
  // element or the changed data.
  Object source(Array{Object(dict), Object(Stream(dict, "xyz"))});
  Object copy = source;
  (*copy.as_array())[0].as_dictionary()->entries()[0].value.as_array()->push_back(Object(3));
  (*copy.as_array())[1].as_stream()->data() = "changed";
  EXPECT_EQ(source.as_array()->at(0).as_dictionary()->entries()[0].value.as_array()->size(), 2u);
  EXPECT_EQ(source.as_array()->at(1).as_stream()->data(), "xyz");
  EXPECT_NE(source, copy);
}

TEST(DictionaryTest, GetIntAcceptsOnlyIntegers) {
  Dictionary dict{{Name("Real"), Object(3.0)},
                  {Name("Ref"), Object(ObjectId{4, 0})},
                  {Name("Int"), Object(-2)}};
  // A real is not converted even when it is whole, like 3.0, and a reference is not followed, so
  // both look the same as a missing key.
  EXPECT_EQ(dict_get_int(dict, "Real"), std::nullopt);
  EXPECT_EQ(dict_get_int(dict, "Ref"), std::nullopt);
  EXPECT_EQ(dict_get_int(dict, "Missing"), std::nullopt);
  EXPECT_EQ(dict_get_int(dict, "Int"), -2);
  ASSERT_NE(dict_get(dict, "Ref"), nullptr);
  EXPECT_TRUE(dict_get(dict, "Ref")->is_reference());
  EXPECT_EQ(dict_get_name(dict, "Int"), std::nullopt);
}

TEST(DictionaryTest, RemoveKeepsOrderOfTheRest) {
  Dictionary dict = abc();
  // A missing key gives nullopt and leaves the dictionary as it was; a successful removal returns
  // the value taken out.
  EXPECT_EQ(dict_remove(dict, "D"), std::nullopt);
  EXPECT_EQ(dict, abc());
  EXPECT_EQ(dict_remove(dict, "B"), Object(2));
  EXPECT_EQ(keys(dict), (std::vector<std::string>{"A", "C"}));
}

TEST(DictionaryTest, SettersReplaceInPlaceOrAppend) {
  Dictionary dict = abc();
  // B already exists and keeps its second place, while the new key D goes to the end.
  dict_set_int(dict, "B", 5);
  dict_set_name(dict, "D", "Page");
  EXPECT_EQ(keys(dict), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(dict_get_int(dict, "B"), 5);
  EXPECT_EQ(dict_get_name(dict, "D"), "Page");
  dict_set_ref(dict, "A", 12, 1);
  EXPECT_EQ(*dict_get(dict, "A"), Object(ObjectId{12, 1}));
  dict_set_string(dict, "C", PdfString{"x", true});
  EXPECT_EQ(*dict_get(dict, "C"), Object(PdfString{"x", true}));
  dict_set_dict(dict, "C", Dictionary{});
  EXPECT_TRUE(dict_get(dict, "C")->is_dictionary());
  EXPECT_EQ(dict.size(), 4u);
}

// Appending does not check for an existing key. Removing K takes out only the first entry, so the
// second, with value 2, becomes the one that lookups find; one removal does not guarantee that a
// key is gone.
TEST(DictionaryTest, DuplicateKeysActOnTheFirstOnly) {
  Dictionary dict;
  dict.push_back({Name("K"), Object(1)});
  dict.push_back({Name("K"), Object(2)});
  EXPECT_EQ(*dict_find(dict, "K"), Object(1));
  dict_set_int(dict, "K", 9);
  EXPECT_EQ(dict.entries()[0].value, Object(9));
  EXPECT_EQ(dict.entries()[1].value, Object(2));
  EXPECT_EQ(dict_remove(dict, "K"), Object(9));
  ASSERT_EQ(dict.size(), 1u);
  EXPECT_EQ(*dict_get(dict, "K"), Object(2));
}

TEST(DictionaryTest, KeysCompareBytewise) {
  Dictionary dict{{Name("type"), Object(1)}};
  EXPECT_FALSE(dict_contains(dict, "Type"));
  EXPECT_TRUE(dict_contains(dict, "type"));
}

}  // namespace
}  // namespace osmirapdf::syntax
