#pragma once

// Number text that never depends on the locale: std::from_chars and std::to_chars only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace osmirapdf::syntax {

// A decimal integer with an optional sign ("+" allowed); none when the text is not
// exactly one integer or the value does not fit.
std::optional<std::int64_t> read_int64(std::string_view text);
std::optional<std::uint64_t> read_uint64(std::string_view text);

// A decimal number (digits, at most one point, optional exponent) correctly rounded
// to the nearest double. A leading "+" is accepted; a value beyond the range reads as
// an infinity of its sign, one too small for the range as zero of its sign. None when
// the text is not exactly one number.
std::optional<double> read_double(std::string_view text);

// Shortest text that reads back to the same value, in the value's own type: a float
// is never widened to double first.
std::string write_int64(std::int64_t value);
std::string write_uint64(std::uint64_t value);
std::string write_double(double value);
std::string write_float(float value);

}  // namespace osmirapdf::syntax
