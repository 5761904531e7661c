/*
 * Parses PDF date strings into PdfDate, writes them back, and turns a date into a count of seconds
 * for comparison. parse_pdf_date consumes the text from the front through small helpers that
 * shorten a string_view, and checks ranges only once everything is read. fmt_pdf_date writes the
 * full form, which the parser accepts again for a valid date. date_instant relies on such ranges
 * and does not check them.
 */
#include "osmirapdf/syntax/date.hpp"

#include <cstddef>
#include <cstdlib>

#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::syntax {

namespace {

// Reads exactly two ASCII digits from the front of the text.
std::optional<std::uint8_t> take_pair(std::string_view& text) {
  // On failure the text is left untouched; only a successful read consumes the two digits.
  if (text.size() < 2 || !is_digit(text[0]) || !is_digit(text[1])) return std::nullopt;
  const auto value = static_cast<std::uint8_t>((text[0] - '0') * 10 + (text[1] - '0'));
  text.remove_prefix(2);
  return value;
}

// The value in decimal, with leading zeros up to the width.
void append_digits(std::string& out, unsigned value, std::size_t width) {
  const std::string digits = write_int64(value);
  // The width is a minimum: 7 at width 2 becomes "07", while a longer value is written whole.
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

bool take_char(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// What may follow "Z": nothing, ', 00, 00'00 or 00'00'.
bool valid_utc_suffix(std::string_view rest) {
  return rest.empty() || rest == "'" || rest == "00" || rest == "00'00" || rest == "00'00'";
}

// The part after "+" or "-": HH, then an optional apostrophe, then (when anything is
// left) mm and at most one final apostrophe.
std::optional<std::int16_t> zone_minutes(std::string_view rest) {
  // Both 05'30' and 0530 give 330, and 05 alone gives 300. The largest result is 23 * 60 + 59 =
  // 1439.
  const auto hours = take_pair(rest);
  if (!hours || *hours >= 24) return std::nullopt;
  take_char(rest, '\'');
  std::uint8_t minutes = 0;
  if (!rest.empty()) {
    const auto pair = take_pair(rest);
    if (!pair || *pair >= 60) return std::nullopt;
    minutes = *pair;
    take_char(rest, '\'');
    if (!rest.empty()) return std::nullopt;
  }
  return static_cast<std::int16_t>(*hours * 60 + minutes);
}

// The number of days of a month (1 to 12) in a year of the Gregorian calendar.
std::uint8_t days_in_month(std::uint16_t year, std::uint8_t month) {
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    case 2: {
      // Century years are leap only when divisible by 400: 2000 has 29 days in February, 1900 has
      // 28.
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      return leap ? 29 : 28;
    }
    default:
      return 31;
  }
}

}  // namespace

std::optional<PdfDate> parse_pdf_date(std::string_view text) {
  text = trim_unicode_white_space(text);
  if (text.starts_with("D:")) text.remove_prefix(2);

  PdfDate date;
  const auto century = take_pair(text);
  if (!century) return std::nullopt;
  const auto years = take_pair(text);
  if (!years) return std::nullopt;
  date.year = static_cast<std::uint16_t>(*century * 100 + *years);

  // The order is that of the text. Reading may stop after any field, and those not given keep
  // PdfDate's defaults.
  std::uint8_t* const fields[] = {&date.month, &date.day, &date.hour, &date.minute,
                                  &date.second};
  for (std::uint8_t* field : fields) {
    if (text.empty() || text.front() == '+' || text.front() == '-' || text.front() == 'Z') break;
    const auto pair = take_pair(text);
    // A lone digit rejects the whole date: "D:2024031" fails at the day.
    if (!pair) return std::nullopt;
    *field = *pair;
  }

  // Anything left must be a zone, so surplus digits after the seconds are rejected too.
  if (!text.empty()) {
    const char sign = text.front();
    text.remove_prefix(1);
    if (sign == 'Z') {
      if (!valid_utc_suffix(text)) return std::nullopt;
      date.zone = 0;
    } else if (sign == '+' || sign == '-') {
      const auto minutes = zone_minutes(text);
      if (!minutes) return std::nullopt;
      date.zone = static_cast<std::int16_t>(sign == '-' ? -*minutes : *minutes);
    } else {
      return std::nullopt;
    }
  }

  // The month must be checked first, because days_in_month answers 31 for any number it does not
  // list.
  if (date.month < 1 || date.month > 12) return std::nullopt;
  if (date.day < 1 || date.day > days_in_month(date.year, date.month)) return std::nullopt;
  if (date.hour > 23 || date.minute > 59 || date.second > 59) return std::nullopt;
  return date;
}

std::string fmt_pdf_date(const PdfDate& date) {
  std::string out = "D:";
  append_digits(out, date.year, 4);
  for (const std::uint8_t field : {date.month, date.day, date.hour, date.minute, date.second})
    append_digits(out, field, 2);
  if (!date.zone) return out;
  // An offset of zero is written as "Z", even if it was read as "+00".
  if (*date.zone == 0) return out + "Z";
  // The sign is split off so that the division and remainder work on a positive number: -330 is
  // written as -05'30'.
  const auto magnitude = static_cast<unsigned>(std::abs(static_cast<int>(*date.zone)));
  out += *date.zone < 0 ? '-' : '+';
  append_digits(out, magnitude / 60, 2);
  out += '\'';
  append_digits(out, magnitude % 60, 2);
  out += '\'';
  return out;
}

std::int64_t date_instant(const PdfDate& date) {
  // Days from the civil date: years counted from March so that the leap day falls
  // last, in 400-year eras of 146097 days.
  const std::int64_t year = static_cast<std::int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
  // Rounds down for negative years: January of year 0 counts as year -1, which belongs to era -1
  // as its year 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t month = date.month;
  // March counts as month 0 and February as 11; the formula gives the days before each month, such
  // as 31 for April.
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + date.day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // The constant makes 1 January 1970 day 0: era 4 and day 135080 of it give 584388 + 135080 -
  // 719468 = 0.
  const std::int64_t days = era * 146097 + day_of_era - 719468;
  const std::int64_t seconds =
      days * 86400 + std::int64_t{date.hour} * 3600 + std::int64_t{date.minute} * 60 + date.second;
  // The fields are local time, so the offset is subtracted: 12:00 at +02 is 10:00 UTC. A date
  // without a zone is taken as UTC.
  return seconds - std::int64_t{date.zone.value_or(0)} * 60;
}

}  // namespace osmirapdf::syntax
