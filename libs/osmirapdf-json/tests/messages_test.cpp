/*
 * Pins down the exact wording of the pieces that error messages are built from: floats, lists of
 * names and descriptions of found values.
 */
#include "osmirapdf/json/messages.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace osmirapdf::json {
namespace {

TEST(MessagesTest, FloatsShowShortestDigitsWithExponentFarFromOne) {
  struct Case {
    double value;
    std::string_view text;
  };
  // Plain digits run up to 1e15 and down to 1e-5 here, while 1e16 and 1.5e-7 take an exponent. The
  // last value is 2 to the 64th, one past the largest uint64.
  const Case cases[] = {
      {1.0, "1.0"},       {2.0, "2.0"},        {1.5, "1.5"},         {-0.0, "-0.0"},
      {100000.0, "100000.0"}, {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {1e20, "1e20"},
      {0.1, "0.1"},       {1e-5, "0.00001"},   {1.5e-7, "1.5e-7"},   {-2.5e300, "-2.5e300"},
      {123.456, "123.456"}, {0.000123, "0.000123"}, {18446744073709551616.0, "1.8446744073709552e19"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.value;
}

TEST(MessagesTest, NameListsAndFoundValues) {
  // One, two and more names each have their own wording.
  EXPECT_EQ(name_list({"a"}), "`a`");
  EXPECT_EQ(name_list({"a", "b"}), "`a` or `b`");
  EXPECT_EQ(name_list({"a", "b", "c"}), "one of `a`, `b`, `c`");
  EXPECT_EQ(found_string("say \"hi\"\n", false), "string \"say \\\"hi\\\"\\n\"");
  // A secret string is named by its type alone.
  EXPECT_EQ(found_string("hunter2", true), "string");
  EXPECT_EQ(found_integer(std::int64_t{-1}), "integer `-1`");
  EXPECT_EQ(found_float(1e3), "floating point `1000.0`");
  // The flag chooses between struct and struct variant.
  EXPECT_EQ(struct_with_elements("MenusJson", false, 1), "struct MenusJson with 1 element");
  EXPECT_EQ(struct_with_elements("ConsentState::Asked", true, 1),
            "struct variant ConsentState::Asked with 1 element");
}

}  // namespace
}  // namespace osmirapdf::json
