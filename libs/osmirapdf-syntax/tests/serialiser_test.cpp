/*
 * Pins down the exact bytes the serialiser writes for objects, from null and numbers to streams.
 * Most tests walk a table of inputs and expected bytes, calling the same entry points on each row,
 * so a new case is usually one more row. One test instead sends numbers through the parser again,
 * because the notation of a real must keep it from turning into an integer. The tests share two
 * small builders but no state, so their order does not matter.
 */
#include "osmirapdf/syntax/serialiser.hpp"

#include "osmirapdf/syntax/parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace osmirapdf::syntax {
namespace {

using namespace std::string_literals;

// The bytes are the string's decoded content; escaping is left to the writer. The flag selects the
// <...> form.
Object str(Bytes bytes, bool hex = false) { return PdfString{std::move(bytes), hex}; }
Object name(BytesView bytes) { return Name(bytes); }

TEST(SerialiserTest, WritesEachVariantCompactly) {
  struct Case {
    Object object;
    Bytes expected;
  };
  // The smallest integer is here because its magnitude does not fit in the signed type, so a
  // writer that negated first would overflow. An empty dictionary keeps one space between its
  // brackets, while an empty array has none.
  const std::vector<Case> cases = {
      {Null{}, "null"},
      {true, "true"},
      {false, "false"},
      {0, "0"},
      {-42, "-42"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {2.5, "2.5"},
      {ObjectId{12, 0}, "12 0 R"},
      {ObjectId{4294967295u, 65535}, "4294967295 65535 R"},
      {Array{}, "[]"},
      {Array{1, Array{}, Array{name("A"), ObjectId{1, 0}}, 0.5}, "[1 [] [/A 1 0 R] 0.5]"},
      {Dictionary{}, "<< >>"},
      {Dictionary{{Name("Type"), name("Page")}, {Name("Parent"), ObjectId{3, 0}}},
       "<< /Type /Page /Parent 3 0 R >>"},
      {Dictionary{{Name("A"), Dictionary{}}, {Name("B"), Array{Dictionary{}}}},
       "<< /A << >> /B [<< >>] >>"},
      // Hand-built duplicates are written as they stand.
      {Dictionary{{Name("K"), 1}, {Name("K"), 2}}, "<< /K 1 /K 2 >>"},
  };
  for (const Case& c : cases) EXPECT_EQ(object_to_bytes(c.object), c.expected);

  // Writing appends to the buffer and leaves what it already holds, which lets a caller build a
  // whole file in one string.
  Bytes out = "1 0 obj\n";
  object_cos_write(Object(Array{1, 2}), out);
  EXPECT_EQ(out, "1 0 obj\n[1 2]");
}

TEST(SerialiserTest, EscapesOnlyWhatLiteralStringsNeed) {
  struct Case {
    Object object;
    Bytes expected;
  };
  // Parentheses are escaped even when they balance, and so is the backslash. A carriage return
  // must become \r because a reader takes a raw one in a literal string as a line feed; the line
  // feed itself stays raw. In the hex form nothing is escaped: "()\\\r" is simply 28 29 5C 0D.
  const std::vector<Case> cases = {
      {str(""), "()"},
      {str("a(b\\\r\n"), "(a\\(b\\\\\\r\n)"},
      {str(")("), "(\\)\\()"},
      {str("\x00\t\x80\xFF"s), "(\x00\t\x80\xFF)"s},
      {str("", true), "<>"},
      {str("\x0A\xFF", true), "<0AFF>"},
      {str("()\\\r", true), "<28295C0D>"},
  };
  for (const Case& c : cases) EXPECT_EQ(object_to_bytes(c.object), c.expected);
}

TEST(SerialiserTest, EscapesNameBytesAsHex) {
  struct Case {
    Bytes name;
    Bytes expected;
  };
  // Bytes outside 0x21 to 0x7E, the delimiters and # itself become # and two upper-case hex
  // digits. Left bare, # would be read as the start of an escape, so it is written as #23.
  const std::vector<Case> cases = {
      {"", "/"},
      {"A B", "/A#20B"},
      {"\xE9", "/#E9"},
      {"a.b-c_d", "/a.b-c_d"},
      {"#", "/#23"},
      {"%()/<>[]{}", "/#25#28#29#2F#3C#3E#5B#5D#7B#7D"},
      {"\x00\x1F\x7F"s, "/#00#1F#7F"},
      {"!~'\"*;=@\\^`|", "/!~'\"*;=@\\^`|"},
  };
  for (const Case& c : cases) {
    Bytes out;
    // The direct call and the route through an object must agree, since names are written both
    // ways.
    write_name(c.name, out);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(object_to_bytes(name(c.name)), c.expected);
  }
}

TEST(SerialiserTest, FormatsRealsInFixedNotationCorrectlyRounded) {
  struct Case {
    double value;
    const char* expected;
  };
  // At most six decimals are kept and trailing zeros dropped. 0.0078125 is exactly 7812.5
  // millionths and goes down to the even 7812, while 0.0234375 is 23437.5 and goes up to 23438. A
  // value that rounds to zero loses its minus sign. PDF has no notation for infinities or NaN, so
  // they are written as 0.
  const std::vector<Case> cases = {
      {0.5, "0.5"},
      {100.0, "100"},
      {-3.75, "-3.75"},
      {0.1, "0.1"},
      {2.0 / 3.0, "0.666667"},
      {-2.0 / 3.0, "-0.666667"},
      // Exact ties of the binary value go to the even digit.
      {0.0078125, "0.007812"},
      {0.0234375, "0.023438"},
      // Not ties: the double lies just above or below the decimal midpoint.
      {1.0000005, "1.000001"},
      {5e-7, "0"},
      {1e-7, "0"},
      {-1e-7, "0"},
      {-0.0, "0"},
      {0.0, "0"},
      {1234.5678912, "1234.567891"},
      {1e20, "100000000000000000000"},
      // Whole values of 10^15 and more keep a point where digits alone would read back
      // as an integer; beyond any integer's range they need none.
      {1e15, "1000000000000000.0"},
      {-2e15, "-2000000000000000.0"},
      {999999999999999.0, "999999999999999"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e15 + 0.5, "1000000000000000.5"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::denorm_min(), "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_real(c.value), c.expected) << c.value;
    EXPECT_EQ(object_to_bytes(Object(c.value)), c.expected) << c.value;
  }

  const std::string big = format_real(1e300);
  // 1e300 has 301 digits, but the double nearest to it is not a one followed by zeros, so the test
  // checks the shape: no exponent, no point, and a leading 1.
  EXPECT_EQ(big.size(), 301u);
  EXPECT_EQ(big.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(big.front(), '1');
  const std::string lowest = format_real(std::numeric_limits<double>::lowest());
  // 309 digits and the minus sign.
  EXPECT_EQ(lowest.size(), 310u);
  EXPECT_EQ(lowest.substr(0, 5), "-1797");
}

// What is written as a real is read back as a real, and an integer as an integer.
TEST(SerialiserTest, NumbersReadBackAsTheKindTheyWereWrittenAs) {
  // 9.2e18 still fits a 64-bit integer, so it needs its point to come back as a real. 1e19 and
  // -1e300 have no point and count on the parser turning integers too large for 64 bits into
  // reals.
  for (const double real : {0.5, 1e15, -1e15, 123456789012345678.0, 9.2e18, 1e19, -1e300}) {
    const Bytes text = object_to_bytes(Object(real));
    Parser parser(text);
    const auto read = parser.parse_value_at();
    ASSERT_TRUE(read) << text;
    ASSERT_TRUE(read->is_real()) << text;
    EXPECT_EQ(*read->as_real(), real) << text;
  }
  // 10^15 as an integer has the same digits as the real 1e15 above; the missing ".0" is all that
  // tells them apart.
  for (const std::int64_t integer : {std::int64_t{1000000000000000}, std::numeric_limits<std::int64_t>::max()}) {
    const Bytes text = object_to_bytes(Object(integer));
    Parser parser(text);
    const auto read = parser.parse_value_at();
    ASSERT_TRUE(read && read->is_integer());
    EXPECT_EQ(*read->as_integer(), integer);
  }
}

TEST(SerialiserTest, StreamsGetTheirDataLengthWithoutBeingChanged) {
  const Bytes data = "hello";
  const Stream with_reference(
      Dictionary{{Name("Filter"), name("X")}, {Name("Length"), ObjectId{7, 0}},
                 {Name("N"), 1}},
      data);
  // The real length takes the place of the reference, between Filter and N, so the order of the
  // keys is kept.
  EXPECT_EQ(object_to_bytes(Object(with_reference)),
            "<< /Filter /X /Length 5 /N 1 >>\nstream\nhello\nendstream");
  // The replacement happens in the output alone: the stream still holds its reference afterwards.
  EXPECT_EQ(*dict_get(with_reference.dict(), "Length"), Object(ObjectId{7, 0}));

  struct Case {
    Dictionary dict;
    Bytes data;
    Bytes expected;
  };
  // A missing Length is added after the existing keys. The newline put before endstream is not
  // counted: the last row's data are 1 + 9 + 2 + 1 = 13 bytes, although another newline follows
  // them.
  const std::vector<Case> cases = {
      {Dictionary{}, "", "<< /Length 0 >>\nstream\n\nendstream"},
      {Dictionary{{Name("Type"), name("XObject")}}, data,
       "<< /Type /XObject /Length 5 >>\nstream\nhello\nendstream"},
      {Dictionary{{Name("Length"), 2.5}}, data, "<< /Length 5 >>\nstream\nhello\nendstream"},
      // Only the first Length entry is the stream's.
      {Dictionary{{Name("Length"), 99}, {Name("Length"), ObjectId{8, 0}}}, data,
       "<< /Length 5 /Length 8 0 R >>\nstream\nhello\nendstream"},
      // Data are written exactly as held, keywords and all.
      {Dictionary{}, "\nendstream\r\n\x00"s,
       "<< /Length 13 >>\nstream\n\nendstream\r\n\x00\nendstream"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(object_to_bytes(Object(Stream(c.dict, c.data))), c.expected);
  }
}

}  // namespace
}  // namespace osmirapdf::syntax
