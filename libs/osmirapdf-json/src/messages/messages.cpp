/*
 * Words the reader's error messages as plain strings; no function here keeps state between calls.
 * The pieces nest: a description of what was found becomes the first argument of invalid_type or
 * invalid_value, and name_list supplies the closing part of the unknown field and unknown variant
 * messages. Floats take a layout of their own, which float_text builds from the digits and
 * exponent that shortest_digits returns. Where a secret flag is passed, the input's own text is
 * left out, while the names the program expects are still listed.
 */
#include "osmirapdf/json/messages.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "osmirapdf/json/escape.hpp"
#include "osmirapdf/syntax/number_text.hpp"

namespace osmirapdf::json {

namespace {

// The shortest round-trip digits of a finite, non-zero magnitude and the decimal
// exponent of its first digit: 1500 gives ("15", 3).
struct Digits {
  std::string digits;
  int exponent = 0;
};

// Splits the scientific text at its exponent and point, then joins the digits: 1500 is written
// "1.5e+03", so the joined digits are "15" and the exponent is 1 - 1 - 0 + 3 = 3. Sign, zero, NaN
// and infinity are dealt with in float_text before it calls this.
Digits shortest_digits(double magnitude) {
  // The scientific form: the plain one gives every digit of a large whole number
  // (2^64 as 18446744073709551616), more than read back the same value.
  char buffer[32];
  // The longest shortest-form double in scientific notation takes 24 characters, so 32 always
  // suffice and the error code needs no check.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  const std::string text(buffer, written.ptr);
  Digits result;
  std::string_view mantissa = text;
  int exponent_part = 0;
  if (const auto e = text.find_first_of("eE"); e != std::string::npos) {
    mantissa = std::string_view(text).substr(0, e);
    exponent_part = static_cast<int>(syntax::read_int64(text.substr(e + 1)).value_or(0));
  }
  const auto point = mantissa.find('.');
  const std::string_view integral = mantissa.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  std::string all = std::string(integral) + std::string(fraction);
  const auto first = all.find_first_not_of('0');
  if (first == std::string::npos) return {"0", 0};
  // Counts from the first non-zero digit: each integral digit after it raises the exponent by one,
  // each zero before it lowers it by one.
  result.exponent = static_cast<int>(integral.size()) - 1 - static_cast<int>(first) + exponent_part;
  all.erase(0, first);
  while (all.size() > 1 && all.back() == '0') all.pop_back();
  result.digits = std::move(all);
  return result;
}

constexpr int kPlainFrom = -5;  // 1e-5 is still written plainly
constexpr int kPlainBelow = 16;  // 1e16 takes an exponent

// The wording depends on the count: "no names" for none, the bare name for one, "a or b" for two,
// "one of a, b, c" from three on. The callback appends one name with its quoting, so both list
// styles share this grammar.
template <class Write>
std::string listed(std::span<const std::string_view> names, Write write) {
  std::string text;
  switch (names.size()) {
    case 0: return "no names";
    case 1: write(text, names[0]); return text;
    case 2:
      write(text, names[0]);
      text += " or ";
      write(text, names[1]);
      return text;
    default: break;
  }
  text = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    write(text, names[i]);
  }
  return text;
}

}  // namespace

std::string name_list(std::span<const std::string_view> names) {
  return listed(names, [](std::string& text, std::string_view name) { fmt::format_to(std::back_inserter(text), "`{}`", name); });
}

std::string literal_list(std::span<const std::string_view> names) {
  return listed(names, [](std::string& text, std::string_view name) {
    text += '"';
    write_json_string(text, name);
    text += '"';
  });
}

// Picks one of three plain layouts or the exponent form, always leaving a mark of a float: 1500
// gives "1500.0", 12.5 stays "12.5", 0.00015 stays "0.00015". Unlike write_json_number it adds no
// plus sign to an exponent, and it names non-finite values instead of writing null.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // signbit also sees the sign of negative zero, which a comparison with 0 would miss; it comes
  // out as "-0.0".
  const std::string sign = std::signbit(value) ? "-" : "";
  if (value == 0) return sign + "0.0";
  const Digits d = shortest_digits(std::fabs(value));
  const int count = static_cast<int>(d.digits.size());
  std::string text = sign;
  if (d.exponent >= kPlainFrom && d.exponent < kPlainBelow) {
    if (d.exponent < 0) {
      text += "0.";
      // The zeros between the point and the first digit: for 0.00015 the exponent is -4, so three
      // zeros go before "15".
      text.append(static_cast<std::size_t>(-d.exponent - 1), '0');
      text += d.digits;
    } else if (count <= d.exponent + 1) {
      text += d.digits;
      // Pads up to the units place: "15" with exponent 3 needs 3 + 1 - 2 = 2 zeros before ".0".
      text.append(static_cast<std::size_t>(d.exponent + 1 - count), '0');
      text += ".0";
    } else {
      // The first exponent + 1 digits stand before the point: "125" with exponent 1 splits into
      // "12" and "5". The branch above took every case with no digits left over, so the fraction
      // is never empty.
      text += d.digits.substr(0, static_cast<std::size_t>(d.exponent + 1));
      text += '.';
      text += d.digits.substr(static_cast<std::size_t>(d.exponent + 1));
    }
    return text;
  }
  text += d.digits.substr(0, 1);
  if (count > 1) {
    text += '.';
    text += d.digits.substr(1);
  }
  text += 'e';
  text += syntax::write_int64(d.exponent);
  return text;
}

std::string found_null() { return "null"; }
std::string found_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }
std::string found_integer(std::uint64_t value) {
  return fmt::format("integer `{}`", syntax::write_uint64(value));
}
std::string found_integer(std::int64_t value) {
  return fmt::format("integer `{}`", syntax::write_int64(value));
}
std::string found_float(double value) { return fmt::format("floating point `{}`", float_text(value)); }

// A secret text is reduced to its kind, so neither its content nor its length reaches the message.
// Otherwise it is escaped as in JSON, which keeps quotes inside it apart from the closing one.
std::string found_string(std::string_view text, bool secret) {
  if (secret) return "string";
  std::string found = "string \"";
  write_json_string(found, text);
  found += '"';
  return found;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}
std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}
// Secrecy hides only the key that came from the input; the accepted fields are listed either way.
// An empty field list has a wording of its own, so name_list's "no names" never shows here.
std::string unknown_field(std::string_view key, std::span<const std::string_view> fields, bool secret) {
  const std::string named = secret ? std::string("unknown field") : fmt::format("unknown field `{}`", key);
  if (fields.empty()) return named + ", there are no fields";
  return fmt::format("{}, expected {}", named, name_list(fields));
}
std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants, bool secret) {
  if (secret) return fmt::format("unknown variant, expected {}", name_list(variants));
  return fmt::format("unknown variant `{}`, expected {}", name, name_list(variants));
}
std::string no_untagged_match(std::string_view enum_name) {
  return fmt::format("data did not match any variant of untagged enum {}", enum_name);
}

std::string struct_expecting(std::string_view name, bool variant) {
  return fmt::format("{} {}", variant ? "struct variant" : "struct", name);
}
std::string struct_with_elements(std::string_view name, bool variant, std::size_t fields) {
  return fmt::format("{} with {} element{}", struct_expecting(name, variant), fields,
                     fields == 1 ? "" : "s");
}
std::string elements_in_sequence(std::size_t count) {
  return fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s");
}
std::string array_of_length(std::size_t length) {
  return fmt::format("an array of length {}", length);
}
std::string variant_index_range(std::size_t count) {
  return fmt::format("variant index 0 <= i < {}", count);
}

std::string position_suffix(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const auto lines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const auto last_feed = before.rfind('\n');
  const std::size_t column = last_feed == std::string_view::npos ? offset : offset - last_feed - 1;
  return fmt::format(" at line {} column {}", lines + 1, column);
}

}  // namespace osmirapdf::json
