/*
 * Turns field values into the text shown for them, and reads numbers and dates back out of typed
 * text. format_field_value picks the display by the script's type; numbers go through
 * parse_field_number and number_text, dates through parse_date_value and format_date_value, and
 * fixed layouts through apply_mask. Date patterns are split into pieces once and the same pieces
 * serve both strict reading and writing. Dates that were read are normalised, so out-of-range
 * parts carry over instead of failing.
 */
#include "osmirapdf/ops/forms/value_format.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::ops {

namespace {
// Named within, since the library's one unity batch shares an anonymous namespace.
namespace value_format {

// English names indexed from 0, so a matched index needs 1 added to become a month. Their first
// three letters serve as the abbreviations.
constexpr std::array<std::string_view, 12> kMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                                       "July",    "August",   "September", "October", "November", "December"};
// Starts with Sunday, which the weekday formula in format_date_value relies on.
constexpr std::array<std::string_view, 7> kDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};

struct SeparatorMarks {
  std::string_view group;  // empty: no grouping
  char decimal;
};
SeparatorMarks marks_of(SeparatorStyle style) {
  switch (style) {
    case SeparatorStyle::CommaDot: return {",", '.'};
    case SeparatorStyle::Dot: return {"", '.'};
    case SeparatorStyle::DotComma: return {".", ','};
    case SeparatorStyle::Comma: return {"", ','};
    case SeparatorStyle::ApostropheDot: return {"'", '.'};
  }
  return {",", '.'};
}

// Script data can hold any byte, so an index above 4 falls back to the first style instead of
// being cast to a value the enum doesn't name.
SeparatorStyle separator_of(std::uint8_t index) {
  return index <= 4 ? static_cast<SeparatorStyle>(index) : SeparatorStyle::CommaDot;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Counts years from March, so January and February belong to the year before and a leap day
  // comes last, where it can't shift the other months.
  y -= m <= 2;
  // Rounds down to the 400-year era for negative years too, which plain division would round
  // towards zero.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Days since 1 March. For 1 May the month index is 2, and (153 * 2 + 2) / 5 = 61, the days of
  // March and April.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days; the last term makes 1970-01-01 day 0. That date counts as 1969 here:
  // era 4, doe 135080, and 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}
void civil_from_days(std::int64_t z, std::int64_t& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out of the day count before dividing by 365, so the last day of a leap
  // year isn't counted into the next year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month index from March again: 0 to 9 are March to December, 10 and 11 are January and February
  // of the following calendar year.
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}
// Rounds towards minus infinity, where C++ division truncates: -1 / 12 gives -1, not 0. The
// carries below need this for values under zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Overflowing months, days, hours, minutes and seconds carry into the next unit, as
// a script's date does; a year below 100 is one of the 1900s.
DateTime normalised(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour, std::int64_t minute,
                    std::int64_t second) {
  // Applies to four typed digits too: "0024" read by yyyy becomes 1924. A yy year arrives with
  // 2000 already added and isn't touched.
  if (year >= 0 && year < 100) year += 1900;
  const std::int64_t m0 = month - 1;
  // Month 13 carries to January of the next year, month 0 back to December of the year before.
  year += floor_div(m0, 12);
  // Starts from the first of the month and adds days, so 31 February 2023 becomes 3 March.
  std::int64_t days = days_from_civil(year, m0 - floor_div(m0, 12) * 12 + 1, 1) + (day - 1);
  std::int64_t seconds = hour * 3600 + minute * 60 + second;
  // Whole days move out of the time, leaving 0 to 86399 seconds: hour 99 adds four days and leaves
  // 3 o'clock.
  days += floor_div(seconds, 86400);
  seconds -= floor_div(seconds, 86400) * 86400;
  DateTime out;
  civil_from_days(days, out.year, out.month, out.day);
  out.hour = static_cast<int>(seconds / 3600);
  out.minute = static_cast<int>(seconds / 60 % 60);
  out.second = static_cast<int>(seconds % 60);
  return out;
}

// What a stretch of a date pattern stands for. Case matters in patterns: m is a month and M a
// minute, h runs on 12 hours and H on 24.
enum class Field : std::uint8_t {
  MonthName, MonthAbbr, Month2, Month, DayName, DayAbbr, Day2, Day, Year4, Year2,
  Hour2, Hour, Hour12x2, Hour12, Minute2, Minute, Second2, Second, AmPm2, AmPm, Literal,
};

// In the order they are tried, so the longest wins at each place.
constexpr std::array<std::pair<std::string_view, Field>, 20> kPatternTokens{{
    {"mmmm", Field::MonthName}, {"mmm", Field::MonthAbbr}, {"mm", Field::Month2},   {"m", Field::Month},
    {"dddd", Field::DayName},   {"ddd", Field::DayAbbr},   {"dd", Field::Day2},     {"d", Field::Day},
    {"yyyy", Field::Year4},     {"yy", Field::Year2},      {"HH", Field::Hour2},    {"H", Field::Hour},
    {"hh", Field::Hour12x2},    {"h", Field::Hour12},      {"MM", Field::Minute2},  {"M", Field::Minute},
    {"ss", Field::Second2},     {"s", Field::Second},      {"tt", Field::AmPm2},    {"t", Field::AmPm},
}};

struct Piece {
  Field field;
  // Points into the pattern's text, so the pattern must outlive the pieces.
  std::string_view literal;  // a character of the pattern, for Literal
};

// Splits a pattern from left to right into tokens and single literal characters. Five letters,
// "mmmmm", give the full month name followed by a month number.
std::vector<Piece> pattern_pieces(std::string_view pattern) {
  std::vector<Piece> pieces;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::string_view rest = pattern.substr(at);
    // A backslash makes the next whole UTF-8 character literal, even a token letter. One at the
    // very end has nothing to escape and stands for itself.
    if (rest.front() == '\\' && rest.size() > 1) {
      const std::size_t length = syntax::utf8_decode_unit(rest.substr(1)).length;
      pieces.push_back({Field::Literal, rest.substr(1, length)});
      at += 1 + length;
      continue;
    }
    bool token = false;
    for (const auto& [text, field] : kPatternTokens) {
      if (rest.starts_with(text)) {
        pieces.push_back({field, {}});
        at += text.size();
        token = true;
        break;
      }
    }
    if (token) continue;
    const std::size_t length = syntax::utf8_decode_unit(rest).length;
    pieces.push_back({Field::Literal, rest.substr(0, length)});
    at += length;
  }
  return pieces;
}

// One way a piece matches at a place of the value: where it ends and the number it
// read (a month, a day, an hour, 1 for pm).
struct Match {
  std::size_t end = 0;
  std::int64_t number = 0;
};
// Room for two ways, enough for a number of one or two digits; the other pieces add at most one.
// add doesn't check the limit, so a piece with more ways needs a larger array.
struct Matches {
  std::array<Match, 2> ways{};
  std::uint8_t count = 0;
  void add(Match m) { ways[count++] = m; }
};

// Reads exactly count digits or nothing. Callers ask for four at most, so the number can't
// overflow.
std::optional<std::int64_t> digits_at(std::string_view value, std::size_t at, std::size_t count) {
  if (at + count > value.size()) return std::nullopt;
  std::int64_t number = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(value[i])) return std::nullopt;
    number = number * 10 + (value[i] - '0');
  }
  return number;
}

template <std::size_t N>
void name_at(const std::array<std::string_view, N>& names, std::string_view value, std::size_t at, bool abbreviated,
             Matches& out) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::string_view name = abbreviated ? names[i].substr(0, 3) : names[i];
    // Case counts: "january" doesn't match. The place may equal the value's length, which leaves
    // an empty rest and no match.
    if (value.substr(at).starts_with(name)) {
      out.add({at + name.size(), static_cast<std::int64_t>(i)});
      return;
    }
  }
}

// Gathers the ways one piece can match at a place; an empty result makes strict_reading go back to
// an earlier piece.
Matches matches_at(const Piece& piece, std::string_view value, std::size_t at) {
  Matches out;
  const auto fixed = [&](std::size_t count) {
    if (const auto n = digits_at(value, at, count)) out.add({at + count, *n});
  };
  const auto one_or_two = [&](std::int64_t low, std::int64_t high) {
    // Two digits are tried before one. For "md" and "11", m first takes 11 and leaves nothing for
    // d; the second way reads month 1, day 1.
    for (const std::size_t count : {std::size_t{2}, std::size_t{1}}) {
      const auto n = digits_at(value, at, count);
      if (n && *n >= low && *n <= high) out.add({at + count, *n});
    }
  };
  // Past the end a null character stands in, which matches none of the letters compared.
  const auto letter_at = [&](std::size_t i) { return i < value.size() ? value[i] : '\0'; };
  switch (piece.field) {
    case Field::MonthName: name_at(kMonthNames, value, at, false, out); break;
    case Field::MonthAbbr: name_at(kMonthNames, value, at, true, out); break;
    case Field::DayName: name_at(kDayNames, value, at, false, out); break;
    case Field::DayAbbr: name_at(kDayNames, value, at, true, out); break;
    case Field::Month: one_or_two(1, 12); break;
    case Field::Year4: fixed(4); break;
    // Two digits are taken without a range check, so month 13 is read here and carried over by
    // normalised.
    case Field::Month2: case Field::Day2: case Field::Year2: case Field::Hour2: case Field::Hour12x2:
    case Field::Minute2: case Field::Second2: fixed(2); break;
    case Field::Day: case Field::Hour: case Field::Hour12: case Field::Minute: case Field::Second:
      one_or_two(0, 99);
      break;
    case Field::AmPm: case Field::AmPm2: {
      const char c = letter_at(at);
      if (c != 'A' && c != 'a' && c != 'P' && c != 'p') break;
      const bool pm = c == 'P' || c == 'p';
      // A single t takes just the letter a or p, tt needs the m after it. The number becomes 1 for
      // pm.
      if (piece.field == Field::AmPm) {
        out.add({at + 1, pm});
      } else if (const char m = letter_at(at + 1); m == 'm' || m == 'M') {
        out.add({at + 2, pm});
      }
      break;
    }
    case Field::Literal:
      if (value.substr(at).starts_with(piece.literal)) out.add({at + piece.literal.size(), 0});
      break;
  }
  return out;
}

// Every piece matched in turn from the start to the end of the value, trying each
// way a piece can match. A (piece, place) that failed once is never tried again, so
// the work stays within the pieces times the value's length.
std::optional<DateTime> strict_reading(const std::vector<Piece>& pieces, std::string_view value) {
  const std::size_t n = pieces.size();
  // Every piece takes 1 to 9 bytes (the longest names): a value outside that range
  // cannot match at all.
  if (value.size() < n || value.size() > 9 * n) return std::nullopt;
  // One step of the search. The frame at depth i belongs to piece i: where it starts, its ways,
  // and the index of the next way to try.
  struct Frame {
    std::size_t at;
    Matches ways;
    std::uint8_t next = 0;
  };
  std::unordered_set<std::uint64_t> failed;
  const auto key = [&](std::size_t piece, std::size_t at) {
    // A place can equal the value's length, hence the + 1: without it, the end for one piece would
    // share a key with the start for the next.
    return static_cast<std::uint64_t>(piece) * (value.size() + 1) + at;
  };
  std::vector<Frame> stack;
  // An empty pattern reads only an empty value, and then gives the default date.
  if (n == 0) {
    if (!value.empty()) return std::nullopt;
  } else {
    stack.push_back({0, matches_at(pieces[0], value, 0)});
  }
  bool found = n == 0;
  while (!stack.empty() && !found) {
    // The push at the end of the loop may move the frames in memory, so this reference must not be
    // used after it.
    Frame& frame = stack.back();
    const std::size_t index = stack.size() - 1;
    if (frame.next == frame.ways.count) {
      // All ways from here led nowhere, so another route to the same piece and place can be
      // skipped.
      failed.insert(key(index, frame.at));
      stack.pop_back();
      continue;
    }
    const Match way = frame.ways.ways[frame.next++];
    if (index + 1 == n) {
      // The last piece must end exactly at the value's end; otherwise the loop goes on with the
      // next way.
      found = way.end == value.size();
      continue;
    }
    if (failed.contains(key(index + 1, way.end))) continue;
    stack.push_back({way.end, matches_at(pieces[index + 1], value, way.end)});
  }
  if (!found) return std::nullopt;

  // Parts the pattern doesn't mention keep these values, so a time alone is read as a time on 1
  // January 2000.
  std::int64_t year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::optional<bool> pm;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    // next was moved on when the way was taken, so the one that succeeded is just before it.
    const std::int64_t number = stack[i].ways.ways[stack[i].next - 1].number;
    switch (pieces[i].field) {
      case Field::MonthName: case Field::MonthAbbr: month = number + 1; break;
      case Field::Month2: case Field::Month: month = number; break;
      case Field::Day2: case Field::Day: day = number; break;
      case Field::Year4: year = number; break;
      // A strict yy is in the 2000s, so 99 gives 2099. lenient_reading instead splits two-digit
      // years at 50.
      case Field::Year2: year = 2000 + number; break;
      case Field::Hour2: case Field::Hour: case Field::Hour12x2: case Field::Hour12: hour = number; break;
      case Field::Minute2: case Field::Minute: minute = number; break;
      case Field::Second2: case Field::Second: second = number; break;
      case Field::AmPm2: case Field::AmPm: pm = number == 1; break;
      // A day name has to be a valid name but isn't compared with the date.
      case Field::DayName: case Field::DayAbbr: case Field::Literal: break;
    }
  }
  // 12 am becomes 0 and 12 pm stays 12. Without a marker, the hour stands as read.
  if (pm) hour = hour % 12 + (*pm ? 12 : 0);
  return normalised(year, month, day, hour, minute, second);
}

// Upper limit for a leniently read year, where a run of digits can be much longer than four.
constexpr std::int64_t kMaxYear = 275760;

// The value's runs of digits given, in order, to the fields the pattern's letters
// name.
std::optional<DateTime> lenient_reading(std::string_view pattern, std::string_view value) {
  std::vector<char> fields;
  for (const char c : pattern) {
    if (std::string_view("HMdhmsty").find(c) == std::string_view::npos) continue;
    // Repeats collapse, with separators between them ignored: "mm/dd/yyyy" gives m, d, y.
    if (!fields.empty() && fields.back() == c) continue;
    fields.push_back(c);
  }
  std::vector<std::int64_t> runs;
  for (std::size_t i = 0; i < value.size();) {
    if (!is_digit(value[i])) {
      ++i;
      continue;
    }
    std::int64_t number = 0;
    // Capped at each digit, so a long run of digits can't overflow; the range checks below then
    // see a large number.
    for (; i < value.size() && is_digit(value[i]); ++i)
      number = std::min<std::int64_t>(number * 10 + (value[i] - '0'), std::numeric_limits<std::int32_t>::max());
    runs.push_back(number);
  }
  if (runs.empty()) return std::nullopt;
  std::int64_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::optional<std::int64_t> year;
  // Pairs fields and runs by position alone. Surplus runs are ignored, and fields without a run
  // keep their defaults.
  for (std::size_t k = 0; k < fields.size() && k < runs.size(); ++k) {
    const std::int64_t n = runs[k];
    switch (fields[k]) {
      case 'H': case 'h':
        if (n >= 24) return std::nullopt;
        hour = n;
        break;
      case 'M':
        if (n >= 60) return std::nullopt;
        minute = n;
        break;
      case 's': case 't':
        if (n >= 60) return std::nullopt;
        second = n;
        break;
      case 'd':
        if (n < 1 || n > 31) return std::nullopt;
        day = n;
        break;
      case 'm':
        if (n < 1 || n > 12) return std::nullopt;
        month = n;
        break;
      default:  // y
        // 7 gives 2007, 50 gives 1950, and from 100 up the number is the year itself.
        year = n > 99 ? n : (n > 49 ? 1900 + n : 2000 + n);
        if (*year > kMaxYear) return std::nullopt;
        break;
    }
  }
  // A missing year is accepted only if the pattern shows neither a year nor a day name: "5-6"
  // under "m/d" gives 6 May 2000, "5/6" under "m/d/yyyy" is refused.
  if (!year) {
    if (pattern.find('y') != std::string_view::npos || pattern.find("ddd") != std::string_view::npos)
      return std::nullopt;
    year = 2000;
  }
  // A day up to 31 passed for any month, so 31 April comes out as 1 May.
  return normalised(*year, month, day, hour, minute, second);
}

// year-month-day in ten characters, then optionally T and hour:minute[:second].
std::optional<DateTime> iso_reading(std::string_view value) {
  // Without a T the position is npos, and the date part is then the whole value.
  const std::size_t t = value.find('T');
  const std::string_view date = value.substr(0, t);
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  const auto year = digits_at(date, 0, 4);
  const auto month = digits_at(date, 5, 2);
  const auto day = digits_at(date, 8, 2);
  if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  std::array<std::int64_t, 3> time{0, 0, 0};
  if (t != std::string_view::npos) {
    std::string_view rest = value.substr(t + 1);
    std::size_t parts = 0;
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view part = rest.substr(0, colon);
      // The count is tested before storing, which keeps a fourth part out of the three-place
      // array. An empty part refuses "10:" and "10::5".
      if (parts == 3 || part.empty() || part.size() > 2) return std::nullopt;
      const auto number = digits_at(part, 0, part.size());
      if (!number) return std::nullopt;
      time[parts++] = *number;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    // An hour alone isn't enough; the seconds may be missing and are then 0.
    if (parts < 2 || time[0] >= 24 || time[1] >= 60 || time[2] >= 60) return std::nullopt;
  }
  return normalised(*year, *month, *day, time[0], time[1], time[2]);
}

// Pads with zeros but never shortens: a number wider than the width is written in full.
void append_padded(std::string& out, std::int64_t number, std::size_t width) {
  const std::string digits = std::to_string(number);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

// Characters of the value as UTF-8 pieces.
std::vector<std::string_view> characters_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t length = syntax::utf8_decode_unit(text).length;
    out.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return out;
}

enum class CaseMode : std::uint8_t { Keep, Upper, Lower };

void append_cased(std::string& out, std::string_view character, CaseMode mode) {
  // Changes ASCII letters only; a character of several bytes is copied as it is.
  if (character.size() == 1 && mode != CaseMode::Keep) {
    const char c = character.front();
    if (mode == CaseMode::Upper && c >= 'a' && c <= 'z') return out.push_back(static_cast<char>(c - 'a' + 'A'));
    if (mode == CaseMode::Lower && c >= 'A' && c <= 'Z') return out.push_back(static_cast<char>(c - 'A' + 'a'));
  }
  out += character;
}

bool fits(char kind, std::string_view character) {
  // A character of several bytes becomes a null, which is neither digit nor letter, so it fits
  // none of the three kinds.
  const char c = character.size() == 1 ? character.front() : '\0';
  switch (kind) {
    case '9': return is_digit(c);
    case 'A': return is_ascii_letter(static_cast<unsigned char>(c));
    default: return is_digit(c) || is_ascii_letter(static_cast<unsigned char>(c));  // X
  }
}

std::string special_text(SpecialKind kind, std::string_view value) {
  switch (kind) {
    case SpecialKind::Zip: return apply_mask("99999", value);
    case SpecialKind::ZipPlus4: return apply_mask("99999-9999", value);
    case SpecialKind::Phone:
      // A trial run with ten digit places counts the digits, ignoring punctuation: "555-1234"
      // yields seven and takes the short layout, while "555.123.4567" yields ten and takes the
      // long one.
      return apply_mask(apply_mask("9999999999", value).size() < 10 ? "999-9999" : "(999) 999-9999", value);
    case SpecialKind::Ssn: return apply_mask("999-99-9999", value);
  }
  return std::string(value);
}

// Builds the text with currency and sign. The flag beside it is set for negative numbers in styles
// 1 and 3; text that isn't a number displays as nothing.
FormattedValue number_display(const model::NumberFormat& format, std::string_view value) {
  const auto number = parse_field_number(value);
  if (!number) return {};
  const SeparatorStyle separator = separator_of(format.separator_style);
  const std::string& currency = format.currency;
  if (*number >= 0) {
    const std::string digits = ops::number_text(*number, format.decimals, separator);
    return {format.currency_first ? currency + digits : digits + currency, false};
  }
  // Formats the magnitude, as the styles below show the sign in their own way: style 1 by the flag
  // alone, 2 by parentheses, 3 by both.
  const std::string digits = ops::number_text(-*number, format.decimals, separator);
  const bool first = format.currency_first;
  switch (format.negative_style) {
    case 1: return {first ? currency + digits : digits + currency, true};
    case 2: case 3:
      return {"(" + (first ? currency + digits : digits + currency) + ")", format.negative_style == 3};
    default:
      // The minus goes in front of a leading currency, as in "-$5.00". With a trailing currency,
      // number_text writes the sign itself.
      return {first ? "-" + currency + digits : ops::number_text(*number, format.decimals, separator) + currency, false};
  }
}

FormattedValue percent_display(const model::PercentFormat& format, std::string_view value) {
  const auto number = parse_field_number(value);
  // An empty field stays empty, while text that isn't a number shows a bare percent sign.
  if (!number) return {value.empty() ? "" : "%", false};
  // The stored value is a fraction: 0.25 displays as 25 percent.
  const std::string digits = ops::number_text(*number * 100, format.decimals, separator_of(format.separator_style));
  return {format.percent_first ? "%" + digits : digits + "%", false};
}

FormattedValue date_display(const std::string& pattern, std::string_view value) {
  if (value.empty()) return {};
  const auto date = parse_date_value(pattern, value);
  // A value that can't be read as a date is shown as it was typed.
  if (!date) return {std::string(value), false};
  return {format_date_value(pattern, *date), false};
}

}  // namespace value_format
}  // namespace

std::string number_text(double value, unsigned decimals, SeparatorStyle separator) {
  using namespace value_format;
  const SeparatorMarks marks = marks_of(separator);
  // The sign comes from the value before rounding, so -0.001 with two decimals gives "-0.00".
  std::string out = value < 0 ? "-" : "";
  if (!std::isfinite(value)) return out + "0";
  // The magnitude in fixed notation with more places than any double's fraction has:
  // every digit of its exact binary value, rounded by hand below.
  constexpr int kPlaces = 1100;
  // The largest double has 309 digits before the point; with the point and 1100 places that makes
  // 1410 characters, so the buffer is large enough.
  std::array<char, 1500> buffer{};
  const auto written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value), std::chars_format::fixed, kPlaces);
  const std::string_view exact(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
  const std::size_t point = exact.find('.');
  std::string whole(exact.substr(0, point));
  const std::string_view fraction = exact.substr(point + 1);
  // Places asked for beyond the 1100 written are filled with zeros further down.
  const std::size_t kept = std::min<std::size_t>(decimals, fraction.size());
  std::string digits = whole + std::string(fraction.substr(0, kept));
  // One digit decides, since the digits are exact: halves go away from zero, so 0.125 gives 0.13
  // at two places. 1.005 is stored slightly below its decimal form and gives 1.00.
  if (kept < fraction.size() && fraction[kept] >= '5') {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    // Every digit was a 9, so a new leading digit is needed: 9.996 at two places has "999", turns
    // to "000" and then "1000", which is 10.00.
    if (i == 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[i - 1];
  }
  // Split from the right, because the carry may have made the whole part longer.
  whole = digits.substr(0, digits.size() - kept);
  std::string decimals_text = digits.substr(digits.size() - kept);
  decimals_text.append(decimals - kept, '0');
  if (!marks.group.empty() && whole.size() >= 4) {
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
      // A mark goes in wherever a multiple of three digits remains: in 1234567 before the 2 and
      // before the 5.
      if (i > 0 && (whole.size() - i) % 3 == 0) grouped += marks.group;
      grouped += whole[i];
    }
    whole = std::move(grouped);
  }
  out += whole;
  if (decimals > 0) {
    out += marks.decimal;
    out += decimals_text;
  }
  return out;
}

// Reads the number at the start of the text and ignores what follows, so "12 kg" is 12. There is
// no grouping: the first comma becomes the decimal point, and "1,234.5" is read as 1.234.
std::optional<double> parse_field_number(std::string_view value) {
  std::string text(syntax::trim_unicode_white_space(value));
  if (const std::size_t comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = 0;
  while (at < text.size() && value_format::is_digit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && value_format::is_digit(text[at])) ++at, ++digits;
  }
  // A sign or a point without a digit is no number.
  if (digits == 0) return std::nullopt;
  std::size_t end = at;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t e = at + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    const std::size_t exponent_start = e;
    while (e < text.size() && value_format::is_digit(text[e])) ++e;
    // The exponent counts only if it has digits; "5e" is read as 5.
    if (e > exponent_start) end = e;
  }
  const auto number = syntax::read_double(std::string_view(text).substr(0, end));
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return *number;
}

// The order matters, as the first reading wins. "2024-03-05" under "mm/dd/yyyy" fails strictly,
// fails leniently because 2024 is no month, and is then read as an ISO date.
std::optional<DateTime> parse_date_value(std::string_view pattern, std::string_view value) {
  using namespace value_format;
  if (auto strict = strict_reading(pattern_pieces(pattern), value)) return strict;
  if (auto lenient = lenient_reading(pattern, value)) return lenient;
  return iso_reading(value);
}

std::string format_date_value(std::string_view pattern, const DateTime& date) {
  using namespace value_format;
  const std::int64_t days = days_from_civil(date.year, date.month, date.day);
  // Day 0 was a Thursday, index 4, hence the 4. The rounded-down division keeps the result between
  // 0 and 6 for days before 1970 as well.
  const std::int64_t weekday = days - floor_div(days + 4, 7) * 7 + 4;
  // The clamp keeps the table index in range when a caller passes a month outside 1 to 12.
  const std::string_view month_name = kMonthNames[static_cast<std::size_t>(std::clamp(date.month, 1, 12) - 1)];
  const std::string_view day_name = kDayNames[static_cast<std::size_t>(weekday)];
  // Hours 0 and 12 both become 12, and 13 becomes 1.
  const int hour12 = (date.hour + 11) % 12 + 1;
  std::string out;
  for (const Piece& piece : pattern_pieces(pattern)) {
    switch (piece.field) {
      case Field::MonthName: out += month_name; break;
      case Field::MonthAbbr: out += month_name.substr(0, 3); break;
      case Field::Month2: append_padded(out, date.month, 2); break;
      case Field::Month: append_padded(out, date.month, 1); break;
      case Field::DayName: out += day_name; break;
      case Field::DayAbbr: out += day_name.substr(0, 3); break;
      case Field::Day2: append_padded(out, date.day, 2); break;
      case Field::Day: append_padded(out, date.day, 1); break;
      case Field::Year4: append_padded(out, date.year, 4); break;
      case Field::Year2: append_padded(out, date.year - floor_div(date.year, 100) * 100, 2); break;
      case Field::Hour2: append_padded(out, date.hour, 2); break;
      case Field::Hour: append_padded(out, date.hour, 1); break;
      case Field::Hour12x2: append_padded(out, hour12, 2); break;
      case Field::Hour12: append_padded(out, hour12, 1); break;
      case Field::Minute2: append_padded(out, date.minute, 2); break;
      case Field::Minute: append_padded(out, date.minute, 1); break;
      case Field::Second2: append_padded(out, date.second, 2); break;
      case Field::Second: append_padded(out, date.second, 1); break;
      case Field::AmPm2: out += date.hour < 12 ? "am" : "pm"; break;
      case Field::AmPm: out += date.hour < 12 ? "a" : "p"; break;
      case Field::Literal: out += piece.literal; break;
    }
  }
  return out;
}

// Walks the mask and draws characters from the value as places need them. Mask literals are
// written out without using up anything from the value.
std::string apply_mask(std::string_view mask, std::string_view value) {
  using namespace value_format;
  const std::vector<std::string_view> text = characters_of(value);
  const std::vector<std::string_view> pattern = characters_of(mask);
  std::size_t at = 0;
  CaseMode mode = CaseMode::Keep;
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const std::string_view m = pattern[i];
    if (m == "\\") {
      // The escaped character is written even when the value is used up, because this comes before
      // that test.
      if (++i < pattern.size()) out += pattern[i];
      continue;
    }
    // Stops before literals that would trail the last character: "12345" under "99999-9999" gives
    // "12345" without a hyphen.
    if (at >= text.size()) break;
    // Characters that don't fit the place are dropped, so punctuation already in the value doesn't
    // get in the way: "555.1234" under "999-9999" gives "555-1234".
    if (m == "9" || m == "A" || m == "X") {
      while (at < text.size() && !fits(m.front(), text[at])) ++at;
      if (at == text.size()) break;
      append_cased(out, text[at++], mode);
    } else if (m == "?") {
      append_cased(out, text[at++], mode);
    } else if (m == "*") {
      while (at < text.size()) append_cased(out, text[at++], mode);
    } else if (m == ">") {
      // The case marks take no character; they hold for the places after them until another mark
      // changes the mode.
      mode = CaseMode::Upper;
    } else if (m == "<") {
      mode = CaseMode::Lower;
    } else if (m == "=") {
      mode = CaseMode::Keep;
    } else {
      out += m;
    }
  }
  return out;
}

// Without a format, or with a script that isn't a display format, the value is shown as it is. An
// unknown special kind uses the first layout, as special_check does with its masks.
FormattedValue format_field_value(const std::optional<model::FormScript>& format, std::string_view value) {
  using namespace value_format;
  if (!format) return {std::string(value), false};
  if (const auto* number = std::get_if<model::NumberFormat>(&*format)) return number_display(*number, value);
  if (const auto* percent = std::get_if<model::PercentFormat>(&*format)) return percent_display(*percent, value);
  if (const auto* date = std::get_if<model::DateFormat>(&*format)) return date_display(date->format, value);
  if (const auto* time = std::get_if<model::TimeFormat>(&*format)) return date_display(time->format, value);
  if (const auto* special = std::get_if<model::SpecialFormat>(&*format))
    return {special_text(special->kind <= 3 ? static_cast<SpecialKind>(special->kind) : SpecialKind::Zip, value),
            false};
  return {std::string(value), false};
}

}  // namespace osmirapdf::ops
