#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/read.hpp"
#include "test_records.hpp"

namespace osmirapdf::json {
namespace {

using namespace test_records;

// How a text fares on the engine's two readings: straight from the text, and from
// the sorted, last-wins tree on the value path.
struct DirectRow {
  std::string_view text;
  bool direct;  // read straight from the text
  bool tree;    // read from the tree
};

// Values are compared where T has ==.
template <class T, bool kCompare = false>
void expect_direct(std::initializer_list<DirectRow> rows) {
  for (const DirectRow& row : rows) {
    std::optional<T> by_tree;
    if (auto tree = parse(row.text, {.key_order = KeyOrder::sorted_last_wins})) {
      if (auto read = read_value<T>(std::move(*tree))) by_tree = std::move(*read);
    }
    const auto direct = read_sorted_text<T>(row.text);
    EXPECT_EQ(direct.has_value(), row.direct) << row.text;
    EXPECT_EQ(by_tree.has_value(), row.tree) << row.text;
    // Whatever is read straight from the text, the tree reads to the same value.
    if constexpr (kCompare) {
      if (direct && by_tree) {
        EXPECT_EQ(*direct, *by_tree) << row.text;
      }
    }
  }
}

TEST(SortedTextTest, ReadsWhatTheTreeReadsAndLeavesTheRestToIt) {
  expect_direct<std::vector<Op>, true>({
      // Both forms, and the tag before or after its content.
      {R"([{"op":"rotatePage","args":{"page":1,"rotate":90}}, ["stripMetadata",{}],
           {"args":[2,180],"op":"rotatePage"}, {"op":"stripMetadata","args":[]}])",
       true, true},
      {R"([{"op":{"rotatePage":null},"args":{"rotate":0,"page":3}}])", true, true},
      // A repeated key: the tree keeps the last, in a record, as the tag and as the content.
      {R"([{"op":"rotatePage","args":{"page":1,"rotate":90,"rotate":180}}])", false, true},
      {R"([{"op":"stripMetadata","op":"rotatePage","args":{"page":1,"rotate":0}}])", false, true},
      {R"([{"op":"rotatePage","args":{},"args":{"page":1,"rotate":0}}])", false, true},
      // The text path's own leniency: the array form's tag as the object form's.
      {R"([[{"rotatePage":null},[1,90]]])", false, false},
      // Refused on every path, or not JSON.
      {R"([["rotatePage",[1,90,0]]])", false, false},
      {R"([{"op":"rotatePage","args":{"page":1,"rotate":0},"x":1}])", false, false},
      {R"([] [])", false, false},
      {R"([{"op":"rotatePage","args":{"page":1,"rotate":0}})", false, false},
  });
  // What only the buffered path takes is not taken where the tree uses the value path.
  expect_direct<std::vector<ViewJson>>({
      {R"(["fit",{"zoom":{"factor":2}}])", true, true},
      {R"([{"zoom":[2]}])", false, false},
  });
  expect_direct<ReversePages>({
      {R"({"direction":{"backward":null}})", true, true},
      {R"({"direction":{"backward":{}}})", false, false},
  });
  expect_direct<CrashSaved>({
      {R"({"consent":{"send":true,"state":"asked"}})", true, true},
      {R"({"consent":{"state":2}})", false, false},
  });
}

TEST(SortedTextTest, CapturedValuesAreSortedAndKeepTheLastRepeat) {
  const auto direct = read_sorted_text<Apply>(R"({"log":{"z":1,"a":{"y":2,"b":3,"y":4}}})");
  ASSERT_TRUE(direct);
  const auto tree = parse(R"({"a":{"b":3,"y":4},"z":1})");
  ASSERT_TRUE(tree);
  EXPECT_EQ(direct->log, *tree);
  // Nesting the tree refuses is refused too.
  const std::string deep = R"({"log":)" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_FALSE(parse(deep, {.key_order = KeyOrder::sorted_last_wins}));
  EXPECT_FALSE(read_sorted_text<Apply>(deep));
}

}  // namespace
}  // namespace osmirapdf::json
