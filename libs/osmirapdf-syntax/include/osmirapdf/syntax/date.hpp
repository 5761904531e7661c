#pragma once

// The value of a PDF date string ("D:YYYYMMDDHHmmSSOHH'mm'"), read leniently about
// the optional prefix and trailing parts and strictly about the ranges.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace osmirapdf::syntax {

struct PdfDate {
  // Minutes east of UT; none when the text names no zone (a local time of no stated
  // zone). "Z" gives 0.
  std::optional<std::int16_t> zone;
  std::uint16_t year = 0;  // 0 to 9999
  std::uint8_t month = 1;  // 1 to 12
  std::uint8_t day = 1;    // 1 to the month's length
  std::uint8_t hour = 0;   // 0 to 23
  std::uint8_t minute = 0;
  std::uint8_t second = 0;

  friend bool operator==(const PdfDate&, const PdfDate&) = default;
};

// The date a text holds, or none when it is not a valid date. White space around the
// text and the "D:" prefix are optional; everything after the year is optional, but
// what is there must be complete and in range.
std::optional<PdfDate> parse_pdf_date(std::string_view text);

// The date's written form: "D:" and fourteen digits, then "Z" for zone 0, or the
// sign, hours and minutes as +HH'mm' for any other zone, or nothing without a zone.
std::string fmt_pdf_date(const PdfDate& date);

// The instant the date names, as seconds since 1970-01-01T00:00:00 UTC on the
// proleptic Gregorian calendar; a date without a zone counts as UTC. For comparing
// dates only: two dates are the same moment when their instants are equal.
std::int64_t date_instant(const PdfDate& date);

}  // namespace osmirapdf::syntax
