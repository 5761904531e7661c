/*
 * Reads synthetic logs with hundreds of operation kinds and checks that the object form and the
 * array form give equal results by each way of reading. It also checks how kind names are matched
 * and how they are listed in errors.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "osmirapdf/json/parse.hpp"
#include "support/synthetic_log.hpp"

namespace osmirapdf::json {
namespace {

using synthetic::Log;

// Parses to a tree with sorted keys, then gives the tree away to the reader.
ReadResult<Log> engine_read(const std::string& text) {
  auto tree = parse(text, {.key_order = KeyOrder::sorted_last_wins});
  if (!tree) return std::unexpected(tree.error());
  return read_value<Log>(std::move(*tree));
}

TEST(ManyKindsTest, BothFormsOfALogOfHundredsOfKindsReadAlikeOnTheEnginesPaths) {
  const std::size_t count = 2 * synthetic::kKinds;
  const auto objects = engine_read(synthetic::log_text(count, false));
  ASSERT_TRUE(objects) << objects.error().message;
  ASSERT_EQ(objects->ops.size(), count);
  const auto arrays = engine_read(synthetic::log_text(count, true));
  ASSERT_TRUE(arrays) << arrays.error().message;
  EXPECT_EQ(*arrays, *objects);
  // Read straight from the text, as the engine first tries, to the same operations.
  for (const bool array_form : {false, true}) {
    // Comparing the result itself with a Log makes a failed read unequal, so no check for an error
    // is needed first.
    EXPECT_EQ(read_sorted_text<Log>(synthetic::log_text(count, array_form)), *objects) << array_form;
  }
  for (const bool array_form : {false, true}) {
    EXPECT_EQ(read_buffered<Log>(*parse(synthetic::log_text(count, array_form))), *objects) << array_form;
  }
  // Every kind was reached, each with its own shape.
  const auto& last = objects->ops[synthetic::kKinds - 1];
  // With 300 kinds, operation 299 has kind 2093 % 300 = 293, and 293 % 5 = 3 gives its shape.
  // Steps of 7 reach all 300, as the two share no factor.
  EXPECT_EQ(last.kind, ((synthetic::kKinds - 1) * 7) % synthetic::kKinds);
  EXPECT_EQ(last.args.index(), last.kind % 5);
  const auto& op = std::get<synthetic::Shape3>(objects->ops[4].args);
  EXPECT_EQ(op.pages, (std::vector<std::uint32_t>{4, 41, 42}));
  EXPECT_EQ(op.scale, syntax::Patch<double>::set(1.25));
}

TEST(ManyKindsTest, NamesAreFoundByTheirBytesAndListedInDeclarationOrder) {
  // kind0 is only the beginning of real names, so a match must take the whole name.
  const auto unknown = engine_read(R"({"v":1,"ops":[{"op":"kind0","args":{}}]})");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message.starts_with("unknown variant `kind0`, expected one of `kind000`, `kind001`, "))
      << unknown.error().message;
  EXPECT_TRUE(unknown.error().message.ends_with(", `kind299`")) << unknown.error().message;
  // All three are multiples of 5 and so share one shape, which the same arguments fit.
  for (const std::uint16_t kind : {0, 150, 295}) {
    const std::string name = fmt::format("kind{:03}", kind);
    const auto read = engine_read(R"({"v":1,"ops":[[")" + name + R"(",[1,"t"]]]})");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->ops[0].kind, kind);
  }
  // 123 % 5 is 3, another shape, which wants a sequence where "t" stands. Read from a tree, the
  // message has no line or column.
  EXPECT_EQ(engine_read(R"({"v":1,"ops":[["kind123",[1,"t"]]]})").error().message,
            "invalid type: string \"t\", expected a sequence");
}

}  // namespace
}  // namespace osmirapdf::json
