#pragma once

// What a text field shows under the number, percent, date, time or special format its
// format script names: the value stays as typed, the format only decides the text
// drawn. The number reader and the date reading are shared with the value checks and
// the recalculation of calculated fields. Every function takes any text and never
// fails; a date pattern is matched in time bounded by its tokens times the value's
// length.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/model/form_script.hpp"

namespace osmirapdf::ops {

// The recogniser's separator styles, by index.
enum class SeparatorStyle : std::uint8_t { CommaDot, Dot, DotComma, Comma, ApostropheDot };
// The recogniser's special kinds, by index.
enum class SpecialKind : std::uint8_t { Zip, ZipPlus4, Phone, Ssn };

struct FormattedValue {
  std::string text;
  bool negative_red = false;  // a negative number under a red style
  friend bool operator==(const FormattedValue&, const FormattedValue&) = default;
};

// The display text under a format; a script of another kind (or none) shows the
// value unchanged.
FormattedValue format_field_value(const std::optional<model::FormScript>& format, std::string_view value);

// The number's sign and digits, its fraction rounded from the exact decimal value of
// the double with a first dropped digit of 5 or more rounding up (0.125 gives 0.13),
// its whole part in full digits, grouped by the style.
std::string number_text(double value, unsigned decimals, SeparatorStyle separator);

// The longest leading number of the trimmed text, its first comma read as a point
// ("12.5%" reads 12.5); none for no number or one that is not finite.
std::optional<double> parse_field_number(std::string_view value);

struct DateTime {
  std::int64_t year = 2000;
  int month = 1;  // 1 to 12
  int day = 1;
  int hour = 0;  // 0 to 23
  int minute = 0;
  int second = 0;
  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The value read under the pattern: strictly token by token, else leniently by the
// order of its fields, else as an ISO date; none when no way reads it.
std::optional<DateTime> parse_date_value(std::string_view pattern, std::string_view value);

// The date written with the pattern.
std::string format_date_value(std::string_view pattern, const DateTime& date);

// The value's characters fitted into the mask (9 a digit, A a letter, X either, ? any
// character, * the rest, > < = the case, \ an escape).
std::string apply_mask(std::string_view mask, std::string_view value);

}  // namespace osmirapdf::ops
