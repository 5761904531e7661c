#include "osmirapdf/syntax/number_text.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace osmirapdf::syntax {
namespace {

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
  EXPECT_EQ(read_double("0." + std::string(400, '0') + "1"), 0.0);
  EXPECT_EQ(read_double("1e-400"), 0.0);
  EXPECT_EQ(read_double("1.2.3"), std::nullopt);
  EXPECT_EQ(read_double("abc"), std::nullopt);
}

TEST(NumberTextTest, IgnoresTheLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(read_double("1.5"), 1.5);
  EXPECT_EQ(write_double(1.5), "1.5");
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
  EXPECT_TRUE(append_fixed(fixed, -1e22, 0));
  EXPECT_EQ(fixed, "x1.500-1" + std::string(22, '0'));
  for (const double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_FALSE(append_fixed(fixed, bad, 6));
  }
  EXPECT_EQ(fixed.size(), 30u) << "a refusal appends nothing";
}

}  // namespace
}  // namespace osmirapdf::syntax
