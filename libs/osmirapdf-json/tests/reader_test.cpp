/*
 * Pins down which texts parse accepts, the exact wording and position of its refusals, and how
 * to_json writes trees back. The tests feed literals to parse and compare either the resulting
 * tree or the error message, with refusal turning a result into one comparable string. The Text
 * test works differently: it installs a wipe observer that reports through a global pointer, so
 * that pointer has to be set before the observer goes in and cleared after it is taken out.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <string>
#include <string_view>

#include "osmirapdf/json/parse.hpp"
#include "osmirapdf/json/write.hpp"
#include "osmirapdf/syntax/wipe_observer.hpp"

namespace osmirapdf::json {
namespace {

// A text that is accepted against expectation yields "(read)", so it shows up as a plain mismatch
// rather than as a look into an error that is not there.
std::string refusal(std::string_view text) {
  const auto value = parse(text);
  return value ? std::string("(read)") : value.error().message;
}

TEST(ReaderTest, EachSyntaxFaultHasItsTextAndPosition) {
  struct Case {
    std::string_view text;
    std::string_view refusal;
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nul!", "expected ident at line 1 column 4"},
      {"[*]", "expected value at line 1 column 2"},
      {"\"a\\qb\"", "invalid escape at line 1 column 4"},
      {"-x", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1e999", "number out of range at line 1 column 5"},
      {"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"\\ud800x\"", "lone leading surrogate in hex escape at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"\"\\ud800\\x\"", "unexpected end of hex escape at line 1 column 9"},
      {"[1,\n  2,\n  tru]", "expected ident at line 3 column 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.refusal) << c.text;
}

TEST(ReaderTest, NestingStopsAt128OpenLevels) {
  // The 128th bracket is refused as it opens, before a closing one is reached, hence column 128.
  EXPECT_EQ(refusal(std::string(128, '[') + std::string(128, ']')),
            "recursion limit exceeded at line 1 column 128");
  EXPECT_TRUE(parse(std::string(127, '[') + std::string(127, ']')));
}

TEST(ReaderTest, NumbersKeepTheirForm) {
  // Whole numbers stay integers while 64 bits hold them: 2^64-1 is unsigned and -2^63 signed, and
  // one step past either end becomes a double.
  const auto value = parse("[0, 18446744073709551615, -9223372036854775808, 18446744073709551616, "
                           "-9223372036854775809, 1.5, 1e3, -0]");
  ASSERT_TRUE(value) << value.error().message;
  const Array& a = *value->as_array();
  EXPECT_EQ(*a[0].as_uint(), 0u);
  EXPECT_EQ(*a[1].as_uint(), 18446744073709551615u);
  EXPECT_EQ(*a[2].as_int(), INT64_MIN);
  EXPECT_DOUBLE_EQ(*a[3].as_double(), 18446744073709551616.0);
  EXPECT_DOUBLE_EQ(*a[4].as_double(), -9223372036854775809.0);
  EXPECT_DOUBLE_EQ(*a[5].as_double(), 1.5);
  EXPECT_DOUBLE_EQ(*a[6].as_double(), 1000.0);
  // An integer would lose the sign of -0, so it is a double. Since -0.0 == 0.0, only the sign bit
  // tells them apart, and the null check has to come before the dereference.
  EXPECT_TRUE(a[7].as_double() != nullptr && std::signbit(*a[7].as_double()));
}

TEST(ReaderTest, DecimalFractionsRoundAsTheFullConversionDoes) {
  // Short fractions take a shorter way than long ones and exponents: the same bits.
  for (const std::string_view text :
       {"0.1", "0.3", "700.25", "-72.5", "2.675", "-0.0", "0.000000000000001", "123456789.012345",
        "999999999999.999", "1234567890123.456", "0.1000000000000000055511151231257827", "9007199254740993.5",
        "4.35", "1.7976931348623157"}) {
    const auto value = parse(text);
    ASSERT_TRUE(value && value->as_double()) << text;
    // strtod needs a terminated string, which a string_view does not promise, hence the copy.
    const double expected = std::strtod(std::string(text).c_str(), nullptr);
    // Comparing bits catches a difference in the last place and a lost sign on -0.0, both of which
    // a looser comparison would let through.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*value->as_double()), std::bit_cast<std::uint64_t>(expected)) << text;
  }
}

TEST(ReaderTest, StringsResolveTheirEscapes) {
  // The last text carries its two UTF-8 bytes unescaped. They sit in an ordinary literal because a
  // raw one would keep \xc3 as four characters.
  const auto value = parse(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\ud83d\ude00", "caf)" "\xc3\xa9" R"("])");
  ASSERT_TRUE(value) << value.error().message;
  const Array& a = *value->as_array();
  EXPECT_EQ(a[0].as_text()->view(), "a\"\\/\b\f\n\r\t");
  // The surrogate pair d83d de00 joins into the single code point U+1F600, which takes four UTF-8
  // bytes.
  EXPECT_EQ(a[1].as_text()->view(), "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(a[2].as_text()->view(), "caf\xc3\xa9");
}

// Plain runs are read eight bytes at a time: each kind of byte that ends a run is
// put at every place of the first three words.
TEST(ReaderTest, StringsStopAtTheirFirstSpecialByteWhereverItFalls) {
  for (std::size_t at = 0; at < 24; ++at) {
    const std::string head(at, 'a');
    // Plain bytes go on after the special one at each position, and their different letter shows a
    // byte that was dropped or read twice.
    const std::string tail(30 - at, 'b');
    const auto read = [&](std::string_view special) {
      return parse("\"" + head + std::string(special) + tail + "\"");
    };
    const auto text_of = [](const auto& value) {
      return value ? std::string(value->as_text()->view()) : value.error().message;
    };
    EXPECT_EQ(text_of(parse("\"" + head + "\"")), head);
    EXPECT_EQ(text_of(read("\\\"")), head + "\"" + tail) << at;
    EXPECT_EQ(text_of(read("\xc3\xa9")), head + "\xc3\xa9" + tail) << at;
    // The opening quote is column 1 and head fills the next columns, so with at = 8 the special
    // byte stands at column 10.
    const std::string column = std::to_string(at + 2);
    EXPECT_EQ(text_of(read("\x1f")),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " + column)
        << at;
    EXPECT_EQ(text_of(read("\xff")), "invalid unicode code point at line 1 column " + column) << at;
  }
}

TEST(ReaderTest, KeyOrderIsTextOrSortedWithTheLastRepeatKept) {
  const std::string_view text = R"({"rotate":90,"b":{"z":1,"a":2},"rotate":180,"Zeta":0})";
  const auto as_written = parse(text);
  ASSERT_TRUE(as_written);
  EXPECT_EQ(to_json(*as_written), R"({"rotate":90,"b":{"z":1,"a":2},"rotate":180,"Zeta":0})");
  // Byte order puts capitals before small letters, so Zeta leads. Inner objects are sorted too.
  const auto sorted = parse(text, {.key_order = KeyOrder::sorted_last_wins});
  ASSERT_TRUE(sorted);
  EXPECT_EQ(to_json(*sorted), R"({"Zeta":0,"b":{"a":2,"z":1},"rotate":180})");

  // Past a handful of entries the sort takes another way; repeats still keep the last.
  std::string many = "{";
  std::string expected = "{";
  // Twenty keys go in backwards with the value 1, then forwards with their index, which makes 40
  // entries. Keeping the last repeat must leave a:0 up to t:19.
  for (char key = 't'; key >= 'a'; --key) many += std::string("\"") + key + "\":1,";
  for (char key = 'a'; key <= 't'; ++key) {
    many += std::string("\"") + key + "\":" + std::to_string(key - 'a') + (key == 't' ? "}" : ",");
    expected += std::string("\"") + key + "\":" + std::to_string(key - 'a') + (key == 't' ? "}" : ",");
  }
  const auto large = parse(many, {.key_order = KeyOrder::sorted_last_wins});
  ASSERT_TRUE(large);
  EXPECT_EQ(to_json(*large), expected);
}

// The observer is a bare function without a context argument, so it finds its target through this
// pointer, which must not be null while the observer is installed.
std::string* wiped_bytes = nullptr;
void note_wiped(const void* data, std::size_t size) noexcept {
  wiped_bytes->append(static_cast<const char*>(data), size);
}

TEST(ReaderTest, ShortTextsAreWipedWhenMovedAwayAndWhenDestroyed) {
  std::string seen;
  wiped_bytes = &seen;
  syntax::set_wipe_observer(note_wiped);
  {
    // The inner scope ends both texts while the observer is still listening.
    Text text("hunter2");
    Text moved(std::move(text));
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(moved, "hunter2");
  }
  syntax::set_wipe_observer(nullptr);
  wiped_bytes = nullptr;
  // The move wipes the source's bytes and the end of the scope wipes those of moved, 7 bytes each
  // time. The emptied source adds nothing when it is destroyed.
  EXPECT_EQ(seen, "hunter2hunter2");
}

TEST(WriterTest, CompactTextReadsBackToTheSameTree) {
  const std::string_view text =
      R"( { "a" : [ null , true , false , -3 , 2.0 , 1e20 , 0.1 , "\u0001\"" ] , "" : {} } )";
  const auto value = parse(text);
  ASSERT_TRUE(value);
  const std::string written = to_json(*value);
  // 2.0 keeps its fraction because a written 2 would read back as an integer, and the control
  // character is escaped again because the reader refuses it raw.
  EXPECT_EQ(written, R"({"a":[null,true,false,-3,2.0,1e+20,0.1,"\u0001\""],"":{}})");
  const auto again = parse(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *value);
}

}  // namespace
}  // namespace osmirapdf::json
