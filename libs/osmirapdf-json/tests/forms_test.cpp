/*
 * Reads a small record from JSON text to test what each form of field accepts and the exact words
 * with which it refuses the rest. A second part checks the element count that TextSource gives for
 * an array before reading it, against the array then captured from the same source.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/json/read.hpp"

namespace osmirapdf::json {
namespace forms_test {

struct Style {
  // Tells three cases apart: key absent, null, and a value.
  syntax::Patch<std::string> colour;
  std::array<float, 2> offset{};
  std::vector<std::int32_t> dashes;
  std::uint8_t opacity = 255;
};
constexpr auto json_record(Tag<Style>) {
  // refuse_unknown is what turns the width case below into an error, and the listed order of
  // fields is the order its message gives.
  return record<Style>("Style", {.refuse_unknown = true, .defaults = true},
                       defaulted("colour", &Style::colour), defaulted("offset", &Style::offset),
                       defaulted("dashes", &Style::dashes), defaulted("opacity", &Style::opacity));
}

}  // namespace forms_test

namespace {

using forms_test::Style;

TEST(FormsTest, PatchKeepsOnAbsenceClearsOnNullSetsOnValue) {
  EXPECT_TRUE(read_text<Style>("{}")->colour.is_keep());
  EXPECT_TRUE(read_text<Style>(R"({"colour":null})")->colour.is_clear());
  const auto set = read_text<Style>(R"({"colour":"red"})");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->colour.value(), "red");
  // A set patch wins over the value it is applied to.
  EXPECT_EQ(set->colour.applied_to("blue"), "red");
}

TEST(FormsTest, FixedArraysListsAndNarrowNumbers) {
  const auto style = read_text<Style>(R"({"offset":[1.5,-2],"dashes":[3,-4],"opacity":0})");
  ASSERT_TRUE(style);
  EXPECT_EQ(style->offset, (std::array<float, 2>{1.5f, -2.0f}));
  EXPECT_EQ(style->dashes, (std::vector<std::int32_t>{3, -4}));
  struct Case {
    std::string_view text;
    std::string_view refusal;
  };
  // The integers refused for range lie one past their limits: 256 for u8, 2147483648 and
  // -2147483649 for i32. Columns count from 1: in the first text the closing bracket of the array
  // is character 13.
  const Case cases[] = {
      {R"({"offset":[1]})", "invalid length 1, expected an array of length 2 at line 1 column 13"},
      {R"({"offset":[1,2,3]})", "trailing characters at line 1 column 16"},
      {R"({"offset":1})", "invalid type: integer `1`, expected an array of length 2 at line 1 column 11"},
      {R"({"opacity":256})", "invalid value: integer `256`, expected u8 at line 1 column 14"},
      {R"({"dashes":[2147483648]})", "invalid value: integer `2147483648`, expected i32 at line 1 column 21"},
      {R"({"dashes":[-2147483649]})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 22"},
      {R"({"dashes":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
      {R"({"offset":[true,1]})", "invalid type: boolean `true`, expected f32 at line 1 column 15"},
      {R"({"width":1})", "unknown field `width`, expected one of `colour`, `offset`, `dashes`, `opacity` at line 1 column 9"},
  };
  for (const auto& c : cases) {
    const auto read = read_text<Style>(c.text);
    // A text that is read by mistake shows up as "(read)" instead of asking a successful result
    // for its error.
    EXPECT_EQ(read ? std::string("(read)") : read.error().message, c.refusal) << c.text;
  }
}

// The count only sizes a reserve, but a wrong one would still waste memory or copies;
// the texts put strings that hold ',', ']', '[' and escaped quotes on either side of
// the 64-byte blocks the count reads at once.
TEST(FormsTest, TextArraySizeCountsArraysOfScalarsOnly) {
  const auto ids = [](int count, std::string_view item) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += (i > 0 ? "," : "") + std::string(item);
    return text + "]";
  };
  const std::string long_ids = ids(500, R"("p12.0")");
  // An item and its comma take 9 bytes, and 64 is 7 * 9 + 1, so each block edge falls one byte
  // further into the item than the last.
  const std::string tricky = ids(40, R"("a,]b[{")");
  // The quote after q is escaped, but the last one follows an escaped backslash and does end the
  // string.
  const std::string escaped = ids(40, R"("q\"],\\")");
  // Character 71 is the 36th item, so the nested array comes in past the first 64 bytes, after a
  // run of plain numbers.
  const std::string nested_late = ids(60, "1").insert(71, "[2],");
  struct Case {
    std::string text;
    std::optional<std::size_t> size;
  };
  // An array that holds a container or is never closed has no size; in the last text the only
  // closing bracket is inside a string.
  const Case cases[] = {
      {"[]", 0},
      {"[ \n ]", 0},
      {"[1]", 1},
      {R"([ "a" , null ,true])", 3},
      {R"(["a,b", "]", "[", "{"])", 4},
      {R"(["\"", "\\"])", 2},
      {long_ids, 500},
      {tricky, 40},
      {escaped, 40},
      {"[" + std::string(70, ' ') + "1, 2]", 2},
      {R"([1,[2],3])", std::nullopt},
      {R"([{"a":1}])", std::nullopt},
      {nested_late, std::nullopt},
      {"[1,2", std::nullopt},
      {long_ids.substr(0, long_ids.size() - 1), std::nullopt},
      {R"(["]")", std::nullopt},
  };
  for (const auto& c : cases) {
    TextSource source(c.text);
    ASSERT_TRUE(source.peek());
    EXPECT_EQ(source.array_size(), c.size) << c.text;
    if (!c.size) continue;
    // Reading on from the same source also shows that counting consumed nothing.
    const auto read = source.capture();
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(read->as_array()->size(), *c.size) << c.text;
  }
}

}  // namespace
}  // namespace osmirapdf::json
