/*
 * Checks how PDF date strings are read, written back and turned into seconds since 1970. Most
 * valid rows and many invalid ones add a zone suffix to the same full date, which isolates the
 * zone syntax. A date without a zone and one with zone 0 are different values when parsed and
 * written, yet they give the same instant.
 */
#include "osmirapdf/syntax/date.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace osmirapdf::syntax {
namespace {

// Takes the zone last so that it can be left out, although PdfDate holds it first. The zone is in
// minutes, positive when local time is ahead of UTC.
PdfDate date(std::uint16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour = 0,
             std::uint8_t minute = 0, std::uint8_t second = 0,
             std::optional<std::int16_t> zone = std::nullopt) {
  return PdfDate{zone, year, month, day, hour, minute, second};
}

TEST(PdfDateTest, ValidDates) {
  const std::string t = "D:20240102030405";
  const PdfDate base = date(2024, 1, 2, 3, 4, 5);
  auto zoned = [&](std::int16_t minutes) {
    PdfDate d = base;
    d.zone = minutes;
    return d;
  };
  // A missing month or day reads as 1 and a missing time as 0. A zone may follow a shortened date:
  // "D:202401-08" gives -8 * 60 = -480. The sign covers the minutes too, so "-23'59'" is -(23 * 60
  // + 59) = -1439.
  const struct {
    std::string text;
    PdfDate expected;
  } cases[] = {
      {"D:2024", date(2024, 1, 1)},
      {"2024", date(2024, 1, 1)},
      {" D:20240229 ", date(2024, 2, 29)},
      {"\xE2\x80\x83" "D:20000229\t", date(2000, 2, 29)},  // EM SPACE is White_Space
      {"D:0000", date(0, 1, 1)},
      {"D:2024Z", date(2024, 1, 1, 0, 0, 0, 0)},
      {"D:202401-08", date(2024, 1, 1, 0, 0, 0, -480)},
      {t, base},
      {t + "Z", zoned(0)},
      {t + "Z'", zoned(0)},
      {t + "Z00", zoned(0)},
      {t + "Z00'00", zoned(0)},
      {t + "Z00'00'", zoned(0)},
      {t + "+05'30'", zoned(330)},
      {t + "-0530", zoned(-330)},
      {t + "+05", zoned(300)},
      {t + "+05'", zoned(300)},
      {t + "+05'30", zoned(330)},
      {t + "-23'59'", zoned(-1439)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_pdf_date(c.text), std::optional<PdfDate>(c.expected));
  }
}

TEST(PdfDateTest, InvalidDates) {
  const std::string t = "D:20240102030405";
  // 2023 is no leap year, and neither is 2100, which 100 divides but 400 does not. Hour 24, minute
  // 60 and second 60 are out of range, and after Z only zeros are accepted.
  const std::string cases[] = {
      "",        "D:",        "D:202",        "D:20x4",        "D:20230229",     "D:21000229",
      "D:202413", "D:20240100", "D:20240431",  "D:2024010124",  "D:202401010060", "D:20240101000060",
      "D:2024013112000",       "D:20240131 12:00",               t + "0",         t + "01",
      t + "Z01", t + "Z00'",    t + "Z00'00''", t + "+24'00'",    t + "+05'60'",   t + "+05'30'x",
      t + "+5",  t + "+",       t + "+05''",    t + "+05'3",      t + "x",         "D:2024+05 1",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_pdf_date(text), std::nullopt);
  }
}

TEST(PdfDateTest, WritesFixedWidthAndZoneSuffix) {
  EXPECT_EQ(fmt_pdf_date(date(2024, 1, 2, 3, 4, 5)), "D:20240102030405");
  EXPECT_EQ(fmt_pdf_date(date(7, 1, 1, 0, 0, 0, 0)), "D:00070101000000Z");
  EXPECT_EQ(fmt_pdf_date(date(2024, 1, 31, 12, 0, 0, 330)), "D:20240131120000+05'30'");
  EXPECT_EQ(fmt_pdf_date(date(2024, 1, 31, 12, 0, 0, -480)), "D:20240131120000-08'00'");
  // The hour part is 0 here, so the sign has to come from the whole offset and not from the hours.
  EXPECT_EQ(fmt_pdf_date(date(2024, 1, 31, 12, 0, 0, -5)), "D:20240131120000-00'05'");
  // Reading the written form gives the same date back.
  for (const PdfDate& d : {date(1999, 12, 31, 23, 59, 59, -720), date(2024, 2, 29, 1, 2, 3)})
    EXPECT_EQ(parse_pdf_date(fmt_pdf_date(d)), std::optional<PdfDate>(d));
}

TEST(PdfDateTest, InstantsCountSecondsFromTheEpochInUtc) {
  EXPECT_EQ(date_instant(date(1970, 1, 1)), 0);
  // The day after 29 February 2000, so the count must include that leap day.
  EXPECT_EQ(date_instant(date(2000, 3, 1)), 951868800);
  EXPECT_EQ(date_instant(date(2024, 2, 29, 23, 59, 59)), 1709251199);
  EXPECT_EQ(date_instant(date(1, 1, 1)), -62135596800);
  // Exactly 366 days before the line above, since year 0 counts as a leap year.
  EXPECT_EQ(date_instant(date(0, 1, 1)), -62167219200);
  // The same moment in two zones; no zone counts as UTC.
  EXPECT_EQ(date_instant(date(2024, 1, 2, 11, 0, 0, 60)), date_instant(date(2024, 1, 2, 10)));
  // The zone is subtracted from local time: 23:30 at -30 minutes is 00:00 UTC on the next day.
  EXPECT_EQ(date_instant(date(2024, 1, 1, 23, 30, 0, -30)), date_instant(date(2024, 1, 2, 0, 0, 0, 0)));
}

}  // namespace
}  // namespace osmirapdf::syntax
