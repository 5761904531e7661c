#pragma once

// Number text that never depends on the locale: std::from_chars and std::to_chars only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace osmirapdf::syntax {

// A decimal integer with an optional sign ("+" allowed); none when the text is not
// exactly one integer or the value does not fit.
std::optional<std::int64_t> read_int64(std::string_view text);
std::optional<std::uint64_t> read_uint64(std::string_view text);

// One or more ASCII digits and nothing else (no sign, leading zeros allowed); none
// when the text is anything else or the value does not fit.
std::optional<std::uint64_t> read_digits(std::string_view text);

// A decimal number (digits, at most one point, optional exponent) correctly rounded
// to the nearest double. A leading "+" is accepted; a value beyond the range reads as
// an infinity of its sign, one too small for the range as zero of its sign. None when
// the text is not exactly one number.
std::optional<double> read_double(std::string_view text);

// The most digits a decimal may have for exact_decimal to read it.
inline constexpr std::size_t kExactDecimalDigits = 15;

// The decimal whose digits, point left out, read `digits` with `fraction_digits` of them
// after the point, for at most kExactDecimalDigits digits: exactly what read_double
// gives for that text. Both the digits and the power of ten are exact doubles then,
// and one division of exact doubles rounds correctly.
inline double exact_decimal(std::uint64_t digits, std::size_t fraction_digits) {
  constexpr std::array<double, kExactDecimalDigits + 1> kPowersOfTen = {
      1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  return static_cast<double>(digits) / kPowersOfTen[fraction_digits];
}

// The same read straight into a float, correctly rounded to the nearest float (never
// through a double, which could round twice); subnormal values read as themselves.
std::optional<float> read_float(std::string_view text);

// Shortest text that reads back to the same value, in the value's own type: a float
// is never widened to double first.
std::string write_int64(std::int64_t value);
std::string write_uint64(std::uint64_t value);
std::string write_double(double value);
std::string write_float(float value);

// The decimal text appended to `out`, for writers that build one buffer.
void append_int64(std::string& out, std::int64_t value);
void append_uint64(std::string& out, std::uint64_t value);

// The shortest digits that read back to the same value in its own type, laid out in
// decimal notation while the leading digit's decimal exponent lies in
// [decimal_low, decimal_high] (a whole value keeps ".0": "2.0", "-0.0"), otherwise in
// exponent notation with a signed exponent and a point only after more than one digit
// ("1e+16", "1.5e-7"). Appended to `out`; the value must be finite, and limits beyond
// ±20 count as ±20.
void append_shortest(std::string& out, double value, int decimal_low, int decimal_high);
void append_shortest(std::string& out, float value, int decimal_low, int decimal_high);

// A finite value in fixed notation with exactly `decimals` digits after the point,
// appended to `out`; false, with nothing appended, when the value is not finite or
// the text would be longer than any finite double's.
bool append_fixed(std::string& out, double value, int decimals);

// The shortest digits that read back to the same value, always in decimal notation
// (3 gives "3", 1e-7 "0.0000001", 1e21 all 22 digits), appended to `out`; false, with
// nothing appended, when the value is not finite.
bool append_shortest_decimal(std::string& out, double value);
bool append_shortest_decimal(std::string& out, float value);

}  // namespace osmirapdf::syntax
