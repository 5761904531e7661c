/*
 * Checks the JSON writer by building values through its calls and comparing the resulting text
 * byte for byte. One helper feeds the same record to the compact and pretty layouts, so those
 * tests differ only in white space. The other tests cover number formatting, repair of broken
 * UTF-8, key order when a parsed value is written back, and writing after existing text. Inside an
 * object a key call comes before each value, and each begin has its matching end.
 */
#include "osmirapdf/json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::json {
namespace {

// A record of every shape: nested object, empty and filled arrays, escapes.
void write_sample(Writer& writer) {
  writer.begin_object();
  writer.key("label");
  writer.string("main \"one\"\\\n\t\x01 é/");
  writer.key("tabs");
  writer.begin_array();
  writer.end_array();
  writer.key("stamp");
  writer.begin_object();
  writer.key("len");
  writer.number(std::uint64_t{12});
  writer.key("mtime");
  writer.null();
  writer.end_object();
  writer.key("list");
  writer.begin_array();
  writer.boolean(true);
  writer.number(std::int64_t{-3});
  writer.begin_object();
  writer.end_object();
  writer.end_array();
  writer.end_object();
}

TEST(WriterTest, CompactLayoutHasNoWhitespace) {
  Writer writer(Layout::compact);
  write_sample(writer);
  EXPECT_EQ(writer.text(),
            "{\"label\":\"main \\\"one\\\"\\\\\\n\\t\\u0001 é/\",\"tabs\":[],"
            "\"stamp\":{\"len\":12,\"mtime\":null},\"list\":[true,-3,{}]}");
}

TEST(WriterTest, PrettyLayoutIndentsTwoSpacesAndKeepsEmptyContainersOnTheKeyLine) {
  Writer writer(Layout::pretty);
  write_sample(writer);
  EXPECT_EQ(writer.text(),
            "{\n"
            "  \"label\": \"main \\\"one\\\"\\\\\\n\\t\\u0001 é/\",\n"
            "  \"tabs\": [],\n"
            "  \"stamp\": {\n"
            "    \"len\": 12,\n"
            "    \"mtime\": null\n"
            "  },\n"
            "  \"list\": [\n"
            "    true,\n"
            "    -3,\n"
            "    {}\n"
            "  ]\n"
            "}");
}

// The layout a reader we did not write produces from the same value, byte for byte.
TEST(WriterTest, PrettyLayoutIsPythonsIndentedLayout) {
  Writer writer(Layout::pretty);
  write_sample(writer);
  testing::TempDir dir;
  const auto file = dir.path() / "pretty.json";
  testing::write_file(file, writer.text());
  // Python's sys.exit turns True into status 1 and False into 0, so 0 means the text matched.
  // ensure_ascii=False is needed because the writer leaves é unescaped.
  const auto checked = testing::run_command(
      {testing::python3(), "-c",
       "import json,sys; t=open(sys.argv[1]).read(); "
       "sys.exit(t != json.dumps(json.loads(t), indent=2, ensure_ascii=False))",
       file.string()});
  EXPECT_EQ(checked.exit_code, 0) << writer.text();
}

TEST(WriterTest, NumbersAreShortestInTheirOwnTypeAndNonFiniteIsNull) {
  struct Case {
    double value;
    const char* text;
  };
  for (const auto& [value, text] : {Case{2.0, "2.0"}, Case{0.1, "0.1"}, Case{-1.5e300, "-1.5e+300"},
                                    Case{std::nan(""), "null"},
                                    Case{std::numeric_limits<double>::infinity(), "null"}}) {
    Writer writer;
    writer.number(value);
    EXPECT_EQ(writer.text(), text) << value;
  }
  Writer writer;
  writer.begin_array();
  writer.number(0.1F);
  // A whole float keeps its ".0", as 2.0 does above, so it still reads as a real number.
  writer.number(612.0F);
  writer.number(-std::numeric_limits<float>::infinity());
  writer.end_array();
  // 0.1f widened to double would print 0.10000000149011612.
  EXPECT_EQ(writer.text(), "[0.1,612.0,null]");
}

TEST(WriterTest, IllFormedUtf8IsWrittenWithReplacementCharacters) {
  Writer writer;
  // The literal is split because "b" would otherwise be read as another hex digit of \xfe. The
  // bytes ff and fe each give one U+FFFD, while the cut-off sequence e2 82 gives a single one,
  // three in all.
  writer.string("a\xff\xfe" "b\xe2\x82");
  EXPECT_EQ(writer.text(), "\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
  EXPECT_TRUE(parse(writer.text()));
}

TEST(WriterTest, SortedValueOrdersKeysByBytesAndKeepsTheLastRepeat) {
  const auto view = parse(R"({"zoom":1.5,"point":{"y":2,"x":1},"rotation":90,"Zed":[{"b":1,"a":2}],"zoom":2})");
  ASSERT_TRUE(view);
  Writer sorted;
  // "Zed" comes first because Z (0x5A) is below p (0x70). Nested objects are sorted too, and of
  // the two zoom entries the later 2 replaces 1.5.
  sorted.value_sorted(*view);
  EXPECT_EQ(sorted.text(), R"({"Zed":[{"a":2,"b":1}],"point":{"x":1,"y":2},"rotation":90,"zoom":2})");
  Writer stored;
  // The plain form keeps the parsed order and both zoom entries.
  stored.value(*view);
  EXPECT_EQ(stored.text(), R"({"zoom":1.5,"point":{"y":2,"x":1},"rotation":90,"Zed":[{"b":1,"a":2}],"zoom":2})");
}

TEST(WriterTest, AppendsToAGivenBuffer) {
  Writer writer(Layout::compact, "event:");
  writer.begin_object();
  writer.key("doc");
  writer.number(std::uint64_t{4});
  writer.end_object();
  // The prefix stays in front, with no separator added before the object.
  EXPECT_EQ(std::move(writer).take(), "event:{\"doc\":4}");
}

}  // namespace
}  // namespace osmirapdf::json
