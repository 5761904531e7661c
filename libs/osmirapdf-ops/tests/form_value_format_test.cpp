// What a field shows under its format and what its checks accept: number text held
// against Python's decimal rounding of the exact binary value for 100,000 seeded
// doubles in every separator style, the weekday names against Python's datetime for
// every day of 1900 to 2100, and the formats', dates', masks' and checks' edge cases.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/ops/forms/value_checks.hpp"
#include "osmirapdf/ops/forms/value_format.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace value_format_tests {

namespace kit = ::osmirapdf::testing;
using model::FormScript;

// The order is that of the forms list in kDecimalScript. The outputs are compared as whole lines,
// so a style added or moved here must be added or moved there too.
constexpr std::array<SeparatorStyle, 5> kStyles{SeparatorStyle::CommaDot, SeparatorStyle::Dot,
                                                SeparatorStyle::DotComma, SeparatorStyle::Comma,
                                                SeparatorStyle::ApostropheDot};

TEST(FieldValueFormatTest, NumberTextRoundsTheExactValueHalfUpAndGroupsByStyle) {
  struct Row {
    double value;
    unsigned decimals;
    SeparatorStyle style;
    std::string text;
  };
  const Row rows[] = {
      {1234567.891, 2, SeparatorStyle::CommaDot, "1,234,567.89"},
      {1234567.891, 2, SeparatorStyle::Dot, "1234567.89"},
      {1234567.891, 2, SeparatorStyle::DotComma, "1.234.567,89"},
      {1234567.891, 2, SeparatorStyle::Comma, "1234567,89"},
      {1234567.891, 2, SeparatorStyle::ApostropheDot, "1'234'567.89"},
      {2.675, 2, SeparatorStyle::Dot, "2.67"},  // just below 2.675 in binary
      {0.125, 2, SeparatorStyle::Dot, "0.13"},  // an exact tie goes up
      {1234.5, 0, SeparatorStyle::CommaDot, "1,235"},
      {0.5, 0, SeparatorStyle::Dot, "1"},
      {999.9996, 3, SeparatorStyle::CommaDot, "1,000.000"},  // the carry reaches the groups
      {123, 0, SeparatorStyle::CommaDot, "123"},
      {-0.0, 2, SeparatorStyle::Dot, "0.00"},
      {-0.001, 2, SeparatorStyle::Dot, "-0.00"},
      {1e20, 1, SeparatorStyle::Dot, "100000000000000000000.0"},
      {5e-324, 3, SeparatorStyle::Dot, "0.000"},
      {0.1, 25, SeparatorStyle::Dot, "0.1000000000000000055511151"},
  };
  // The sign comes from the value and not from the rounded digits: -0.001 at two decimals keeps
  // its minus as -0.00, while -0.0, which isn't below zero, shows 0.00. Digits are those of the
  // exact binary value, as 0.1 at 25 decimals shows.
  for (const Row& row : rows) EXPECT_EQ(number_text(row.value, row.decimals, row.style), row.text) << row.value;
}

std::vector<double> seeded_doubles_for_text() {
  std::mt19937_64 random(20261214);
  // The list starts with ties that binary holds exactly, such as 0.125 and 2.5, and with near-ties
  // such as 2.675 and 9.995, whose stored values differ slightly from what is written. The largest
  // double is there for its 309 whole digits.
  std::vector<double> values{0.125, 2.675, 0.5, 1.5, 2.5, 1e21, 1.5e-7, 9.995, 1.7976931348623157e308};
  while (values.size() < 100000) {
    const std::uint64_t bits = random();
    switch (bits % 4) {
      case 0: {
        const double value = std::bit_cast<double>(random());
        // The bound keeps the random values to about 40 whole digits. Larger magnitudes are left
        // to the largest double in the starting list.
        if (std::isfinite(value) && std::fabs(value) < 1e40) values.push_back(value);
        break;
      }
      // Thousandths from -1000 to 999.999, the one branch besides the raw bit patterns that yields
      // negative values.
      case 1: values.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) / 1000);
        break;
      // A whole number over a power of two up to 2^19 is exact in binary, so true ties turn up
      // here: 1 / 8 is 0.125, a tie at two decimals.
      case 2: values.push_back(std::ldexp(static_cast<double>(random() % 100000 + 1), -static_cast<int>(random() % 20)));
        break;
      default:
        // The cast to int lets the exponent go below zero, from -12 to 11.
        values.push_back(static_cast<double>(random() % 100000) * std::pow(10.0, static_cast<int>(random() % 24) - 12));
    }
  }
  return values;
}

// Python's Decimal of the exact binary value, quantized half up, in the grouped form,
// then the style's marks.
constexpr const char* kDecimalScript = R"py(
import sys
from decimal import Decimal, ROUND_HALF_UP, getcontext
getcontext().prec = 2000
out = []
for line in open(sys.argv[1]):
    text, d = line.split()
    x = float.fromhex(text)
    q = abs(Decimal(x)).quantize(Decimal(1).scaleb(-int(d)), rounding=ROUND_HALF_UP)
    g = "{:,f}".format(q)
    sign = "-" if x < 0 else ""
    forms = [g, g.replace(",", ""), g.replace(",", "_").replace(".", ",").replace("_", "."),
             g.replace(",", "").replace(".", ","), g.replace(",", "'")]
    out.append(" ".join(sign + f for f in forms))
print("\n".join(out))
)py";

TEST(FieldValueFormatTest, NumberTextMatchesPythonsDecimalRoundingOfTheExactValue) {
  const std::vector<double> values = seeded_doubles_for_text();
  kit::TempDir dir;
  const std::filesystem::path input = dir.path() / "numbers.txt";
  std::string lines;
  std::vector<unsigned> decimals;
  // The decimals have a generator of their own, so a change to how the values are drawn doesn't
  // shift the sequence of decimals.
  std::mt19937 random(7);
  for (const double value : values) {
    // From 0 to 20 decimals, kept in step with the values by index, because the comparison below
    // needs the same count that Python was given.
    decimals.push_back(random() % 21);
    char hex[64];
    // The %a form writes the double exactly in hexadecimal, and float.fromhex reads it back
    // without rounding. The longest such text is about 24 characters, well within the buffer.
    std::snprintf(hex, sizeof hex, "%a", value);
    lines += std::string(hex) + " " + std::to_string(decimals.back()) + "\n";
  }
  kit::write_file(input, lines);
  // The script raises the decimal precision to 2000 because quantize fails when its result has
  // more digits than the context allows, and the largest double has 309 before the point. It
  // changes commas to underscores for a moment so that swapping the two marks doesn't turn both
  // into the same one.
  const auto run = kit::run_command({kit::python3(), "-c", kDecimalScript, input.string()});
  ASSERT_EQ(run.exit_code, 0);
  std::istringstream expected(run.output);
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string line;
    // A missing line stops the test here, since every later comparison would be off.
    ASSERT_TRUE(std::getline(expected, line));
    std::string ours;
    // The five styles are joined by single spaces as the script joins them. No style puts a space
    // inside a number, so equal lines mean that each style is equal.
    for (const SeparatorStyle style : kStyles) ours += (ours.empty() ? "" : " ") + number_text(values[i], decimals[i], style);
    // The counter rises on each mismatch, but only the first five are printed.
    if (ours != line && mismatches++ < 5) ADD_FAILURE() << values[i] << " " << decimals[i] << ": " << ours << " / " << line;
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(FieldValueFormatTest, NumbersAreReadFromTheLeadingNumberOfTheText) {
  struct Row {
    std::string text;
    std::optional<double> number;
  };
  const Row rows[] = {
      {"12.5%", 12.5}, {"3 apples", 3},    {" 1,5 ", 1.5},   {"1,234,5", 1.234}, {"-.5", -0.5},     {"+7.", 7},
      {"2e3x", 2000},  {"2e", 2},          {"2e+", 2},       {"$12", std::nullopt}, {"", std::nullopt},
      {"-", std::nullopt}, {".", std::nullopt}, {"1e999", std::nullopt}, {"\xC2\xA0" "4", 4},
  };
  // Blanks before the number are skipped, the no-break space included, and reading stops at the
  // first character that can't continue it. A comma counts as the decimal point, so 1,234,5 is
  // 1.234 and the second comma ends it. An exponent without digits is left out, as in 2e, and a
  // number too large for a double gives none.
  for (const Row& row : rows) EXPECT_EQ(parse_field_number(row.text), row.number) << row.text;
}

TEST(FieldValueFormatTest, FormatsShowTheValueAsTheScriptWould) {
  // The helper's arguments are in another order than the model's fields, so that the rows read as
  // decimals, separator, negative style, then currency and whether it comes first.
  const auto number = [](std::uint8_t decimals, std::uint8_t separator, std::uint8_t negative, std::string currency,
                         bool first) {
    return FormScript(model::NumberFormat{std::move(currency), first, negative, separator, decimals});
  };
  struct Row {
    std::optional<FormScript> format;
    std::string value;
    FormattedValue shown;
  };
  const Row rows[] = {
      {number(2, 0, 2, "$", true), "-1234.5", {"($1,234.50)", false}},
      {number(2, 0, 3, "$", true), "-1234.5", {"($1,234.50)", true}},
      {number(2, 0, 1, " EUR", false), "-1234.5", {"1,234.50 EUR", true}},
      {number(2, 0, 0, "$", true), "-1234.5", {"-$1,234.50", false}},
      {number(2, 0, 0, "$", false), "-1234.5", {"-1,234.50$", false}},
      {number(2, 0, 2, "$", false), "-1234.5", {"(1,234.50$)", false}},
      {number(0, 1, 0, "", false), "0.5", {"1", false}},
      {number(0, 1, 0, "", false), "-0.4", {"-0", false}},
      {number(1, 1, 0, "", false), "12.5%", {"12.5", false}},
      {number(1, 1, 0, "", false), "abc", {"", false}},
      {FormScript(model::PercentFormat{false, 0, 1}), "0.256", {"25.6%", false}},
      {FormScript(model::PercentFormat{true, 0, 0}), "1", {"%100", false}},
      {FormScript(model::PercentFormat{false, 0, 1}), "abc", {"%", false}},
      {FormScript(model::PercentFormat{false, 0, 1}), "", {"", false}},
      {FormScript(model::DateFormat{"mmmm d, yyyy"}), "2024-02-05", {"February 5, 2024", false}},
      {FormScript(model::DateFormat{"ddd"}), "2024-02-05", {"Mon", false}},
      {FormScript(model::DateFormat{"mm/dd/yyyy"}), "not a date", {"not a date", false}},
      {FormScript(model::DateFormat{"mm/dd/yyyy"}), "", {"", false}},
      {FormScript(model::TimeFormat{"h:MM tt"}), "13:05", {"1:05 pm", false}},
      // Only the strict reading knows am and pm.
      {FormScript(model::TimeFormat{"HH:MM:ss"}), "1:05 pm", {"01:05:00", false}},
      {FormScript(model::SpecialFormat{2}), "5551234", {"555-1234", false}},
      {FormScript(model::SpecialFormat{2}), "15551234567", {"(155) 512-3456", false}},
      {FormScript(model::SpecialFormat{1}), "1234", {"1234", false}},
      {FormScript(model::SpecialFormat{1}), "123456789", {"12345-6789", false}},
      {FormScript(model::SpecialFormat{3}), "123 45 6789", {"123-45-6789", false}},
      {FormScript(model::RangeValidate{}), "5", {"5", false}},
      {std::nullopt, "as typed", {"as typed", false}},
  };
  // Negative styles 2 and 3 put parentheses round the currency too, and styles 1 and 3 set the
  // flag beside the text; style 1 drops the minus and leaves the flag to tell. Percent multiplies
  // by 100, so 0.256 at one decimal is 25.6%. Text without a number becomes empty under a number
  // format but a bare % under a percent format, while a date format shows unreadable text as it
  // is. Special format 2 picks its mask by length: seven digits give 555-1234, and eleven fill the
  // longer mask, which drops the last.
  for (const Row& row : rows) EXPECT_EQ(format_field_value(row.format, row.value), row.shown) << row.value;
}

TEST(FieldValueFormatTest, DatesReadStrictlyThenLenientlyThenAsIso) {
  struct Row {
    std::string pattern;
    std::string value;
    // None stands for a value that none of the three readings takes.
    std::optional<DateTime> date;
  };
  const Row rows[] = {
      {"mm/dd/yyyy", "02/05/2024", DateTime{2024, 2, 5}},
      {"mm/dd/yyyy", "02/31/2024", DateTime{2024, 3, 2}},  // the day carries over
      {"m/d/yy", "12/1/24", DateTime{2024, 12, 1}},
      {"mdyyyy", "1122024", DateTime{2024, 11, 2}},          // backtracking finds a split
      {"mdyyyy", "1322024", DateTime{2024, 2, 1}},            // 13 is no month: January 32, carried
      {"dddd, mmmm d, yyyy", "Monday, February 5, 2024", DateTime{2024, 2, 5}},
      {"mmm d", "feb 5", DateTime{2000, 5, 1}},              // names have their case; then leniently
      {"h:MM tt", "12:30 am", DateTime{2000, 1, 1, 0, 30}},
      {"h:MM t", "1:05 P", DateTime{2000, 1, 1, 13, 5}},
      {"yyyy\\mmm", "2024m02", DateTime{2024, 2, 1}},
      {"mm/dd/yyyy", "5/6/24", DateTime{2024, 5, 6}},        // lenient: the runs by field order
      {"mm/dd/yyyy", "5/6/75", DateTime{1975, 5, 6}},
      {"dd.mm.yyyy", "6 5 2024", DateTime{2024, 5, 6}},
      {"mm/dd/yyyy", "5/6", std::nullopt},                   // a year is needed
      {"HH:MM", "7", DateTime{2000, 1, 1, 7}},
      {"mm/dd/yyyy", "5/6/275761", std::nullopt},
      {"mm/dd/yyyy", "13/6/2024", std::nullopt},
      {"HH:MM", "24:00x", std::nullopt},
      {"mm/dd/yyyy", "2024-02-05", DateTime{2024, 2, 5}},    // ISO
      {"HH:MM", "2024-02-05T13:07:09", DateTime{2024, 2, 5, 13, 7, 9}},
      {"ddd", "2024-02-05T13", std::nullopt},
      {"ddd", "abc", std::nullopt},
      {"", "", DateTime{}},
  };
  // Parts that the pattern doesn't set come from 2000-01-01 at midnight, which is why 7 under
  // HH:MM is seven o'clock on that day. For 1322024 under mdyyyy, 13 is no month, so m takes 1, d
  // takes 32 and yyyy takes 2024; January 32 then carries to February 1. The lenient reading hands
  // runs of digits to the fields in pattern order, so feb 5 under mmm d gives its one run to the
  // month and means May. Two-digit years split between centuries: 24 is 2024 and 75 is 1975.
  for (const Row& row : rows) EXPECT_EQ(parse_date_value(row.pattern, row.value), row.date) << row.pattern << " " << row.value;
  // Midnight tells the two clocks apart: H shows 0 where h shows 12. The backslash makes the last
  // m a plain letter instead of a month.
  EXPECT_EQ(format_date_value("yyyy yy m mm d dd H HH h hh M MM s ss t tt \\m", {5, 3, 4, 0, 7, 8}),
            "0005 05 3 03 4 04 0 00 12 12 7 07 8 08 a am m");
}

// A pattern of many one-or-two-digit fields against a value that almost fits: each
// (field, place) fails once at most, so this ends at once instead of in 2^64 tries.
TEST(FieldValueFormatTest, AHostilePatternFailsWithinItsLengthTimesTheValues) {
  const std::string pattern = std::string(100, 'd') + std::string(28, 'H');
  // The closing x is something no numeric field takes, so no way of dividing the ones among the
  // fields can succeed and the search has to run out.
  const std::string value = std::string(250, '1') + "x";
  EXPECT_FALSE(parse_date_value(pattern, value));
  // The star takes the rest of the value, here a million characters, whole.
  EXPECT_EQ(apply_mask("*", std::string(1 << 20, 'a')).size(), 1u << 20);
  // With nothing to put in the first place the mask ends there, however many places follow.
  EXPECT_EQ(apply_mask(std::string(1 << 16, '9'), ""), "");
}

// Every day of 1900 to 2100 named as Python's datetime names it, and read back from
// the names by the strict reading.
TEST(FieldValueFormatTest, WeekdayNamesMatchPythonsCalendar) {
  const auto run = kit::run_command({kit::python3(), "-c", R"py(
import datetime
d = datetime.date(1900, 1, 1)
while d.year <= 2100:
    print(d.isoformat(), d.strftime("%A %a"))
    d += datetime.timedelta(days=1)
)py"});
  ASSERT_EQ(run.exit_code, 0);
  std::istringstream lines(run.output);
  std::size_t days = 0, mismatches = 0;
  for (std::string line; std::getline(lines, line); ++days) {
    // The ISO date fills the first ten characters and a space follows, so the two names start at
    // index 11.
    const std::string iso = line.substr(0, 10);
    const auto date = parse_date_value("yyyy-mm-dd", iso);
    ASSERT_TRUE(date) << iso;
    const std::string names = format_date_value("dddd ddd", *date);
    // The long form carries the weekday and the month by name, so reading it back tests both sets
    // of names as well as the numbers.
    const std::string long_form = format_date_value("dddd, mmmm d, yyyy", *date);
    // Either a wrong name or a date that doesn't survive the round trip counts as one mismatch for
    // the day, and five are printed at most.
    if ((names != line.substr(11) || parse_date_value("dddd, mmmm d, yyyy", long_form) != date) && mismatches++ < 5)
      ADD_FAILURE() << line << ": " << names << " / " << long_form;
  }
  // The 201 years have 365 days each, 73365, plus 49 leap days, since 1900 and 2100 aren't leap
  // years. The count also fails if Python's output was cut short, which the loop alone wouldn't
  // notice.
  EXPECT_EQ(days, 73414u);
  EXPECT_EQ(mismatches, 0u);
}

TEST(FieldValueFormatTest, MasksTakeTheCharactersTheyName) {
  struct Row {
    std::string mask, value, out;
  };
  const Row rows[] = {
      {"99999-9999", "1234", "1234"},         {"99999-9999", "123456789", "12345-6789"},
      {"99999", "12a34b5c6", "12345"},        {"AAA", "1a2b3c", "abc"},
      {">AAA", "1a2b3c", "ABC"},              {">A<A=A", "aBc", "Abc"},
      {"X-X", "--a--1", "a-1"},               {"??", "\xC3\xA9z!", "\xC3\xA9z"},
      {"9*", "1 rest", "1 rest"},             {"\\9(9)", "5", "9(5"},
      {"99\\-", "12", "12-"},                 {"9-", "", ""},
  };
  // Characters that don't fit a place are skipped, so 12a34b5c6 gives five digits and the extra 6
  // is dropped. The marks > and < set upper and lower case for the places after them, and =
  // returns to the case as typed. When the value runs out, plain literals after the last filled
  // place are left off, so 9(5 has no closing parenthesis, but an escaped one is still written, as
  // in 12-.
  for (const Row& row : rows) EXPECT_EQ(apply_mask(row.mask, row.value), row.out) << row.mask << " " << row.value;
}

TEST(FieldValueCheckTest, ChecksAcceptWhatTheFormAcceptsAndRefuseTheRest) {
  using Kind = ValueRefusal::Kind;
  // The separator alone matters to these rows. The two decimals don't limit the input: +3.5 and
  // 12. pass as they are.
  const auto number = [](std::uint8_t separator) {
    return std::optional<FormScript>(model::NumberFormat{"", false, 0, separator, 2});
  };
  // Each bound follows a flag that says whether it applies. Both bounds belong to the range, as
  // the rows for 0 and 100 show.
  const model::RangeValidate range{true, 0, true, 100};
  struct Row {
    std::optional<FormScript> check;
    std::string value;
    std::optional<std::string> accepted;  // none: refused
    // The default serves the number rows, so a refusal by another check has to name its kind.
    Kind kind = Kind::NotANumber;
  };
  const Row rows[] = {
      {number(3), "1234,5", "1234.5"},
      {number(3), " 1234,50 ", "1234.5"},
      {number(3), "1234.5", std::nullopt},
      {number(0), "1,234.50", std::nullopt},
      {number(0), "1234.50", "1234.50"},
      {number(0), " 12 ", " 12 "},
      {number(0), "", ""},
      {number(0), "+3.5", "+3.5"},
      {number(0), ".5", ".5"},
      {number(0), "12.", "12."},
      {number(0), "-", std::nullopt},
      {number(0), ".", std::nullopt},
      {number(0), "1 234", std::nullopt},
      {FormScript(model::PercentFormat{false, 2, 1}), "12,5", "12.5"},
      {FormScript(model::SpecialFormat{2}), "(555) 123-4567", "(555) 123-4567"},
      {FormScript(model::SpecialFormat{2}), "555 123 4567", "555 123 4567"},
      {FormScript(model::SpecialFormat{2}), "555-1234", "555-1234"},
      {FormScript(model::SpecialFormat{2}), "555-12345", std::nullopt, Kind::NotSpecial},
      {FormScript(model::SpecialFormat{0}), "1234", std::nullopt, Kind::NotSpecial},
      {FormScript(model::SpecialFormat{3}), "123 45 6789", "123 45 6789"},
      {FormScript(model::SpecialFormat{1}), "", ""},
      {FormScript(range), "100", "100"},
      {FormScript(range), "0", "0"},
      {FormScript(range), "100.5", std::nullopt, Kind::OutOfRange},
      {FormScript(range), "-1", std::nullopt, Kind::OutOfRange},
      {FormScript(range), "abc", "abc"},
      {FormScript(model::RangeValidate{false, 0, true, 10}), "-1e300", "-1e300"},
      {FormScript(model::DateFormat{"mm/dd/yyyy"}), "2024-02-05", "2024-02-05"},
      {FormScript(model::DateFormat{"mm/dd/yyyy"}), "soon", std::nullopt, Kind::NotADateOrTime},
      {FormScript(model::TimeFormat{"HH:MM"}), "", ""},
      {FormScript(model::SimpleCalculate{}), "anything", "anything"},
      {std::nullopt, "anything", "anything"},
  };
  for (const Row& row : rows) {
    // The result is either the text to store, which may differ from what was typed, or a refusal.
    // With a decimal comma the number is written anew, so blanks go and 1234,50 becomes 1234.5;
    // with a decimal point the text stays as typed, blanks and closing zeros included. Grouping
    // marks are refused, though the format itself writes them. A range check lets text without a
    // number pass, and an empty value passes the number, special and time checks.
    const auto checked = check_field_value(row.check, row.value);
    if (row.accepted) {
      EXPECT_EQ(checked, *row.accepted) << row.value;
      continue;
    }
    EXPECT_FALSE(checked) << row.value;
    // The expectation above doesn't stop the test, and an accepted value has no error to read, so
    // the details are looked at only after a refusal.
    if (!checked) {
      EXPECT_EQ(checked.error().kind, row.kind) << row.value;
      // Four kinds of refusal share two words: a value outside its range says range, and the rest
      // say format.
      EXPECT_EQ(checked.error().reason_word(), row.kind == Kind::OutOfRange ? "range" : "format");
    }
  }
  // A refusal carries what a message needs to explain it: the pattern for a date, the bounds for a
  // range.
  const auto refused = check_field_value(FormScript(model::DateFormat{"mm/dd/yyyy"}), "soon");
  EXPECT_EQ(refused.error().pattern, "mm/dd/yyyy");
  EXPECT_EQ(check_field_value(FormScript(range), "101").error().range, range);
}

TEST(FieldValueCheckTest, TheValidationSeesWhatTheKeystrokeCheckAccepted) {
  // Separator 3 expects a decimal comma and hands on a decimal point, which makes the order of the
  // two checks visible in the result.
  const std::optional<FormScript> keystroke = model::NumberFormat{"", false, 0, 3, 2};
  const std::optional<FormScript> validation = model::RangeValidate{true, 0, true, 10};
  EXPECT_EQ(apply_value_checks(keystroke, validation, "9,5"), "9.5");
  // The keystroke check accepts this as 10.5, and the validation then refuses it against the upper
  // bound of 10.
  EXPECT_EQ(apply_value_checks(keystroke, validation, "10,5").error().kind, ValueRefusal::Kind::OutOfRange);
  // The number lies within the range, yet the point is wrong for this separator, so the refusal
  // comes from the keystroke check before the range counts.
  EXPECT_EQ(apply_value_checks(keystroke, validation, "9.5").error().kind, ValueRefusal::Kind::NotANumber);
  // With neither check the text comes back untouched, blanks included.
  EXPECT_EQ(apply_value_checks(std::nullopt, std::nullopt, " as typed "), " as typed ");
  // Without a keystroke check the validation gets the text as it was typed.
  EXPECT_EQ(apply_value_checks(std::nullopt, validation, "11").error().kind, ValueRefusal::Kind::OutOfRange);
}

}  // namespace value_format_tests
}  // namespace
}  // namespace osmirapdf::ops
