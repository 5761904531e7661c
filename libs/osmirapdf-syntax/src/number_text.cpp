#include "osmirapdf/syntax/number_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <type_traits>

namespace osmirapdf::syntax {
namespace {

std::string_view strip_plus(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return text;
}

template <typename T>
std::optional<T> read_integer(std::string_view text) {
  text = strip_plus(text);
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Whether an out-of-range decimal text is too large (rather than too small) in
// magnitude: the position of its first significant digit, shifted by its exponent.
bool magnitude_is_large(std::string_view digits) {
  long long exponent = 0;
  if (const auto e = digits.find_first_of("eE"); e != std::string_view::npos) {
    std::string_view exp_text = strip_plus(digits.substr(e + 1));
    long long parsed = 0;
    const auto [end, ec] =
        std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), parsed);
    if (ec == std::errc::result_out_of_range) {
      return !exp_text.empty() && exp_text.front() != '-';
    }
    exponent = parsed;
    digits = digits.substr(0, e);
  }
  const auto point = digits.find('.');
  const std::string_view integral = digits.substr(0, point);
  const auto first = integral.find_first_not_of('0');
  // Digits before the point beyond the leading zeros make the value at least 1.
  const long long leading = first == std::string_view::npos
                                ? 0
                                : static_cast<long long>(integral.size() - first);
  // Compared so that no sum can overflow: the exponent may be any 64-bit value.
  return exponent > -leading;
}

template <typename T>
std::string write_floating(T value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// Lays out the scientific form std::to_chars gives ("-d.ddde+XX"), whose digits are
// already the shortest that read back, without a second formatting pass.
// The common case in one pass: where std::to_chars's own shortest form is already in
// decimal notation with its leading digit's exponent in range, it is the answer, with
// ".0" after a whole value. False, with `out` as it was, when the slower layout below
// is needed.
template <typename T>
bool append_plain_decimal(std::string& out, T value, int decimal_low, int decimal_high) {
  bool done = false;
  const std::size_t old = out.size();
  // Written in place: a number is short, and a copy through a local buffer costs as
  // much as the formatting itself.
  out.resize_and_overwrite(old + 48, [&](char* buffer, std::size_t) -> std::size_t {
    char* const text = buffer + old;
    const auto written = std::to_chars(text, text + 46, value);
    if (written.ec != std::errc()) return old;
    char* const end = written.ptr;
    const char* at = text + (text[0] == '-' ? 1 : 0);
    const char* point = nullptr;
    for (const char* c = at; c < end; ++c) {
      if (*c == '.') {
        point = c;
      } else if (*c < '0' || *c > '9') {
        return old;  // exponent notation, or not finite
      }
    }
    int exponent = 0;
    if (*at != '0') {
      exponent = static_cast<int>((point ? point : end) - at) - 1;
    } else if (point != nullptr) {
      const char* first = point + 1;
      while (first < end && *first == '0') ++first;
      // A zero ("0", "-0") has no leading digit: its exponent counts as 0.
      exponent = first == end ? 0 : -static_cast<int>(first - point);
    }
    if (exponent < decimal_low || exponent > decimal_high) return old;
    std::size_t length = static_cast<std::size_t>(end - buffer);
    if (point == nullptr) {
      buffer[length++] = '.';
      buffer[length++] = '0';
    }
    done = true;
    return length;
  });
  return done;
}

template <typename T>
void append_shortest_of(std::string& out, T value, int decimal_low, int decimal_high) {
  if (decimal_low >= -20 && decimal_high <= 20 && append_plain_decimal(out, value, decimal_low, decimal_high))
    return;
  // Wider limits would pad past the room below; no number form asks for them.
  decimal_low = std::max(decimal_low, -20);
  decimal_high = std::min(decimal_high, 20);
  char scientific[48];
  const auto written =
      std::to_chars(scientific, scientific + sizeof scientific, value, std::chars_format::scientific);
  const char* at = scientific;
  const char* const end = written.ptr;
  // At most 17 significant digits, a sign and a three-digit exponent's own room; the
  // longest layout pads a 17-digit mantissa to the decimal limit's zeros.
  char text[64];
  std::size_t length = 0;
  if (*at == '-') {
    text[length++] = '-';
    ++at;
  }
  char digits[24];
  std::size_t count = 0;
  for (; at < end && *at != 'e'; ++at) {
    if (*at != '.') digits[count++] = *at;
  }
  int exponent = 0;
  const bool negative_exponent = at + 1 < end && at[1] == '-';
  for (const char* e = at + 2; e < end; ++e) exponent = exponent * 10 + (*e - '0');
  if (negative_exponent) exponent = -exponent;

  const auto put = [&](const char* from, std::size_t n) {
    std::memcpy(text + length, from, n);
    length += n;
  };
  const auto zeros = [&](std::size_t n) {
    std::memset(text + length, '0', n);
    length += n;
  };
  if (exponent >= decimal_low && exponent <= decimal_high) {
    if (exponent < 0) {
      put("0.", 2);
      zeros(static_cast<std::size_t>(-exponent - 1));
      put(digits, count);
    } else {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      if (count <= whole) {
        put(digits, count);
        zeros(whole - count);
        put(".0", 2);
      } else {
        put(digits, whole);
        text[length++] = '.';
        put(digits + whole, count - whole);
      }
    }
  } else {
    text[length++] = digits[0];
    if (count > 1) {
      text[length++] = '.';
      put(digits + 1, count - 1);
    }
    text[length++] = 'e';
    text[length++] = negative_exponent ? '-' : '+';
    length = static_cast<std::size_t>(
        std::to_chars(text + length, text + sizeof text, negative_exponent ? -exponent : exponent)
            .ptr -
        text);
  }
  out.append(text, length);
}

}  // namespace

void append_shortest(std::string& out, double value, int decimal_low, int decimal_high) {
  append_shortest_of(out, value, decimal_low, decimal_high);
}

void append_shortest(std::string& out, float value, int decimal_low, int decimal_high) {
  append_shortest_of(out, value, decimal_low, decimal_high);
}

std::optional<std::int64_t> read_int64(std::string_view text) {
  return read_integer<std::int64_t>(text);
}

std::optional<std::uint64_t> read_uint64(std::string_view text) {
  return read_integer<std::uint64_t>(text);
}

// A plain loop: element IDs and operation logs read these by the hundred thousand.
std::optional<std::uint64_t> read_digits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Content streams are mostly short decimals such as "-12.375", read by the million.
// Any text exact_decimal cannot read (exponents, more digits, a point without digits
// on both sides) is left to the full conversion.
std::optional<double> read_short_decimal(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  std::uint64_t mantissa = 0;
  std::size_t digits = 0;
  std::size_t before_point = 0;
  bool point = false;
  for (std::size_t at = negative ? 1 : 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      if (++digits > kExactDecimalDigits) return std::nullopt;
      mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
    } else if (c == '.' && !point) {
      point = true;
      before_point = digits;
    } else {
      return std::nullopt;
    }
  }
  if (!point) before_point = digits;
  if (before_point == 0 || (point && digits == before_point)) return std::nullopt;
  const double value = exact_decimal(mantissa, digits - before_point);
  return negative ? -value : value;
}

template <typename T>
std::optional<T> read_floating(std::string_view text) {
  text = strip_plus(text);
  if (text.empty()) return std::nullopt;
  if constexpr (std::is_same_v<T, double>) {
    if (const std::optional<double> value = read_short_decimal(text)) return value;
  }
  T value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                         std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    const bool negative = text.front() == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    const T magnitude = magnitude_is_large(digits) ? std::numeric_limits<T>::infinity() : T(0);
    return negative ? -magnitude : magnitude;
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<double> read_double(std::string_view text) { return read_floating<double>(text); }

std::optional<float> read_float(std::string_view text) { return read_floating<float>(text); }

std::string write_int64(std::int64_t value) {
  std::string out;
  append_int64(out, value);
  return out;
}

std::string write_uint64(std::uint64_t value) {
  std::string out;
  append_uint64(out, value);
  return out;
}

// 24 bytes hold every 64-bit value with its sign.
void append_int64(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

void append_uint64(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

bool append_fixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value) || decimals < 0 || decimals > 17) return false;
  // The largest finite double has 309 integral digits; sign, point and the decimals
  // stay well below this.
  char buffer[340];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return false;
  out.append(buffer, end);
  return true;
}

bool append_shortest_decimal(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  // The smallest subnormal double written out takes 327 bytes with its sign.
  char buffer[340];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return false;
  out.append(buffer, end);
  return true;
}

bool append_shortest_decimal(std::string& out, float value) {
  if (!std::isfinite(value)) return false;
  // The smallest subnormal float written out takes 48 bytes with its sign.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return false;
  out.append(buffer, end);
  return true;
}

std::string write_double(double value) { return write_floating(value); }

std::string write_float(float value) { return write_floating(value); }

}  // namespace osmirapdf::syntax
