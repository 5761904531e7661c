/*
 * Checks the conversions between numbers and text in both directions: the read functions return an
 * optional that is empty for malformed text, and the append functions add to a string the caller
 * owns. Many checks run a value through both directions, since the shortest digits are only
 * correct if they read back to the same value. Where the sign of zero or the last bit matters,
 * values are compared by their bits or by their text, because == cannot tell 0.0 from -0.0.
 */
#include "osmirapdf/syntax/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace osmirapdf::syntax {
namespace {

// The whole text must be a number, so 12a is refused instead of being read as 12. A value one past
// the largest int64 gives nullopt and is neither wrapped nor clamped, unlike the floating-point
// readers, which go to infinity.
TEST(NumberTextTest, ReadsIntegersWithOptionalPlus) {
  EXPECT_EQ(read_int64("+5"), 5);
  EXPECT_EQ(read_int64("-0"), 0);
  EXPECT_EQ(read_int64("007"), 7);
  EXPECT_EQ(read_int64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(read_int64("9223372036854775808"), std::nullopt);
  EXPECT_EQ(read_int64("12a"), std::nullopt);
  EXPECT_EQ(read_int64("+"), std::nullopt);
  EXPECT_EQ(read_int64(""), std::nullopt);
  EXPECT_EQ(read_uint64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
}

TEST(NumberTextTest, ReadsDoublesCorrectlyRoundedAndOverflowsToInfinity) {
  EXPECT_EQ(read_double("+0.5"), 0.5);
  EXPECT_EQ(read_double("5."), 5.0);
  EXPECT_EQ(read_double("-0.1"), -0.1);
  EXPECT_EQ(read_double("9223372036854775808"), 9223372036854775808.0);
  EXPECT_EQ(read_double(std::string(400, '9')), std::numeric_limits<double>::infinity());
  EXPECT_EQ(read_double("-" + std::string(400, '9')), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(read_double("1e400"), std::numeric_limits<double>::infinity());
  // The 1 stands in the 401st decimal place, far below the smallest subnormal double of about
  // 4.9e-324, so the result is zero and not nullopt.
  EXPECT_EQ(read_double("0." + std::string(400, '0') + "1"), 0.0);
  EXPECT_EQ(read_double("1e-400"), 0.0);
  // Exponents at the ends of the 64-bit range, where digits before the point must not
  // be added to them.
  EXPECT_EQ(read_double("2e9223372036854775807"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(read_double("2e0009223372036854775807"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(read_double("25e-9223372036854775808"), 0.0);
  EXPECT_EQ(read_float("2e9223372036854775807"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_double("1.2.3"), std::nullopt);
  EXPECT_EQ(read_double("abc"), std::nullopt);
}

// Short decimals take a quicker path than the general conversion; both must give the
// same bits, zero's sign included.
TEST(NumberTextTest, ShortDecimalsReadToTheBitsOfTheFullConversion) {
  // std::from_chars does not accept a leading plus, so it is cut off first. Its error result is
  // ignored and a failure would leave value at 0, so the texts passed here have to be valid and in
  // range.
  const auto full = [](const std::string& text) {
    double value = 0;
    const std::string_view digits = !text.empty() && text.front() == '+' ? std::string_view(text).substr(1) : text;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
  };
  // The assertion returns only from this lambda, so after a text that fails to read, the test goes
  // on with the next one.
  const auto same_bits = [&](const std::string& text) {
    const std::optional<double> read = read_double(text);
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(full(text))) << text;
  };
  // 9007199254740993 is 2^53 + 1, which no double can hold; it lies midway between two doubles and
  // rounds to the even one, 9007199254740992.
  for (const char* text : {"0.1", "0.3", "-0.0", "0", "-0", "+7.25", "123456789012345", "1234567890.12345",
                           "0.000000000000001", "999999999999999.", "9007199254740993", "0.1234567890123456",
                           "-612.375", "000000000000000.1", "5.", "-.5", "1e3", "12345678901234567890"}) {
    same_bits(text);
  }
  std::mt19937_64 random(238);
  for (int i = 0; i < 20000; ++i) {
    const int length = 1 + static_cast<int>(random() % 17);
    // When point equals length the loop never reaches it, so the text has no point at all and
    // whole numbers are covered too.
    const int point = static_cast<int>(random() % (length + 1));
    std::string text = random() % 2 == 0 ? "-" : "";
    for (int digit = 0; digit < length; ++digit) {
      if (digit == point) text += '.';
      text += static_cast<char>('0' + random() % 10);
    }
    same_bits(text);
  }
}

// The first text lies just above 1.000000059604644775390625, the midpoint between 1 and the next
// float, so the nearest float is 1.0000001.
TEST(NumberTextTest, ReadsFloatsInTheirOwnTypeWithSubnormalsKept) {
  // Through a double first, this text would round twice and land one float too high.
  EXPECT_EQ(read_float("1.00000005960464477550"), 1.0000001f);
  EXPECT_EQ(read_float("+0.1"), 0.1f);
  EXPECT_EQ(read_float("1e-40"), 1e-40f);
  // If both the reader and the constant were flushed to zero, the equality above would still hold;
  // this check rules that out.
  EXPECT_GT(*read_float("1e-40"), 0.0f);
  EXPECT_EQ(read_float("1e-50"), 0.0f);
  // 3.5e38 fits easily in a double but exceeds the largest float, about 3.4028e38, so the float's
  // own range must decide the overflow.
  EXPECT_EQ(read_float("3.5e38"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_float("-3.5e38"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_float(""), std::nullopt);
  EXPECT_EQ(read_float("1 "), std::nullopt);
  EXPECT_EQ(read_float("0x10"), std::nullopt);
}

TEST(NumberTextTest, IgnoresTheLocale) {
  // setlocale returns null if this locale is not installed, and the checks then run under the
  // locale already set. German number formatting uses a decimal comma, which would break
  // locale-dependent conversions of 1.5.
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(read_double("1.5"), 1.5);
  EXPECT_EQ(write_double(1.5), "1.5");
  // The locale belongs to the whole process, so leaving it changed would affect the tests that run
  // later.
  if (previous != nullptr) std::setlocale(LC_NUMERIC, "C");
}

TEST(NumberTextTest, WritesShortestTextInTheValuesOwnType) {
  EXPECT_EQ(write_float(0.1f), "0.1");  // widened first it would be 0.10000000149011612
  EXPECT_EQ(write_double(0.1), "0.1");
  EXPECT_EQ(write_int64(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(NumberTextTest, DigitsAreOnlyDigits) {
  EXPECT_EQ(read_digits("0042"), 42u);
  EXPECT_EQ(read_digits("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
  for (const char* text : {"", "+1", "-1", "1a", " 1", "18446744073709551616"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_digits(text), std::nullopt);
  }
}

TEST(NumberTextTest, AppendsToWhatIsThere) {
  std::string out = "n=";
  append_int64(out, -7);
  out += ' ';
  append_uint64(out, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(out, "n=-7 18446744073709551615");

  std::string fixed = "x";
  EXPECT_TRUE(append_fixed(fixed, 1.5, 3));
  // A double holds 1e22 exactly, so its fixed form is a 1 and 22 zeros. With x1.500 before it and
  // the minus sign, that makes the 30 characters checked below.
  EXPECT_TRUE(append_fixed(fixed, -1e22, 0));
  EXPECT_EQ(fixed, "x1.500-1" + std::string(22, '0'));
  for (const double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_FALSE(append_fixed(fixed, bad, 6));
  }
  EXPECT_EQ(fixed.size(), 30u) << "a refusal appends nothing";

  // Shortest digits in decimal notation: no exponent, no ".0", every digit of a large
  // or tiny value, and each reads back.
  for (const auto& [value, text] : std::vector<std::pair<double, std::string>>{
           {2.5, "2.5"}, {3.0, "3"}, {1e-7, "0.0000001"}, {1e21, "1" + std::string(21, '0')},
           {-0.1, "-0.1"}, {0.1 + 0.2, "0.30000000000000004"}}) {
    std::string decimal;
    EXPECT_TRUE(append_shortest_decimal(decimal, value));
    EXPECT_EQ(decimal, text);
    EXPECT_EQ(read_double(decimal), value);
  }
  std::string tiny;
  // Without an exponent this value needs more than 300 zeros after the point, so it tests the
  // longest small output.
  EXPECT_TRUE(append_shortest_decimal(tiny, std::numeric_limits<double>::denorm_min()));
  EXPECT_EQ(read_double(tiny), std::numeric_limits<double>::denorm_min());
  std::string refused = "x";
  EXPECT_FALSE(append_shortest_decimal(refused, std::numeric_limits<double>::infinity()));
  EXPECT_EQ(refused, "x");

  // A float keeps its own shortest digits, never those of the double it widens to,
  // and the extremes of its range fit.
  for (const float value : {1.0f / 3, 0.85714287f, std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::denorm_min()}) {
    std::string decimal;
    EXPECT_TRUE(append_shortest_decimal(decimal, value));
    EXPECT_EQ(decimal.find('e'), std::string::npos) << decimal;
    EXPECT_EQ(read_float(decimal), value) << decimal;
  }
  std::string third;
  EXPECT_TRUE(append_shortest_decimal(third, 1.0f / 3));
  // Widened to double first, the same value would need more digits, starting 0.33333334326.
  EXPECT_EQ(third, "0.33333334");
  EXPECT_FALSE(append_shortest_decimal(refused, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(refused, "x");
}

// Each notation at both ends of its exponent range, in both types, and the shortest
// digits surviving a round trip.
TEST(NumberTextTest, ShortestFormsSwitchNotationAtTheGivenExponents) {
  struct Case {
    double value;
    const char* text;
  };
  for (const auto& [value, text] : {
           Case{2.0, "2.0"}, Case{0.0, "0.0"}, Case{-0.0, "-0.0"}, Case{612.0, "612.0"},
           Case{0.1, "0.1"}, Case{-12.25, "-12.25"}, Case{1e15, "1000000000000000.0"},
           Case{1.5e15, "1500000000000000.0"}, Case{1e16, "1e+16"}, Case{1.25e16, "1.25e+16"},
           Case{0.00001, "0.00001"}, Case{1.5e-5, "0.000015"}, Case{1.5e-7, "1.5e-7"},
           Case{1e-6, "1e-6"}, Case{-1.5e300, "-1.5e+300"}, Case{5e-324, "5e-324"},
           Case{std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
           Case{123456.789, "123456.789"}}) {
    std::string out;
    // Exponents from -5 to 15 inclusive are written positionally and the rest in scientific form:
    // 1e15 becomes 1000000000000000.0, but 1e16 becomes 1e+16. Only the positional form gives
    // whole values a trailing .0. The text comparison also checks the sign of -0.0, which the
    // read-back cannot.
    append_shortest(out, value, -5, 15);
    EXPECT_EQ(out, text) << value;
    EXPECT_EQ(read_double(out), value) << out;
  }
  struct FloatCase {
    float value;
    const char* text;
  };
  for (const auto& [value, text] :
       {FloatCase{0.1F, "0.1"}, FloatCase{1e12F, "1000000000000.0"}, FloatCase{1e13F, "1e+13"},
        FloatCase{1e-6F, "0.000001"}, FloatCase{1.5e-7F, "1.5e-7"}, FloatCase{841.9F, "841.9"},
        FloatCase{3.4028235e38F, "3.4028235e+38"}, FloatCase{-0.0F, "-0.0"}}) {
    std::string out = "x";
    // The float 1e12F is really 999999995904, yet its shortest digits are a single 1, and the
    // remaining places are filled with zeros.
    append_shortest(out, value, -6, 12);
    EXPECT_EQ(out, std::string("x") + text) << value;
  }
}

}  // namespace
}  // namespace osmirapdf::syntax
