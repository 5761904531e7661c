#pragma once

// Every refusal text of the JSON readers, built in one place so that the same fault
// reads the same whichever reader meets it.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace osmirapdf::json {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);
inline std::string name_list(std::initializer_list<std::string_view> names) {
  return name_list(std::span<const std::string_view>(names.begin(), names.size()));
}

// The number as refusals show it: the shortest digits that read back the same, in
// plain notation for magnitudes from 1e-5 up to 1e16 (with ".0" on whole numbers)
// and as digits with an exponent ("1e20", "1.5e-7") beyond.
std::string float_text(double value);

// What a reader met, as "{found}" of the templates below.
std::string found_null();
std::string found_bool(bool value);
std::string found_integer(std::uint64_t value);
std::string found_integer(std::int64_t value);
std::string found_float(double value);
// `string "…"` with the text escaped; in a secret record just "string".
std::string found_string(std::string_view text, bool secret);
inline constexpr std::string_view kFoundSequence = "sequence";
inline constexpr std::string_view kFoundMap = "map";

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
// A key or a variant name met in a secret record or enum is not quoted: a password
// typed into the wrong place must not reach a log.
std::string duplicate_field(std::string_view key);
// "unknown field `k`, expected …", or "…, there are no fields" for a keyless record.
std::string unknown_field(std::string_view key, std::span<const std::string_view> fields, bool secret = false);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants,
                            bool secret = false);
std::string no_untagged_match(std::string_view enum_name);

// "\"a\"", "\"a\" or \"b\"", "one of \"a\", \"b\", \"c\"": each name a quoted literal.
std::string literal_list(std::span<const std::string_view> names);
inline std::string literal_list(std::initializer_list<std::string_view> names) {
  return literal_list(std::span<const std::string_view>(names.begin(), names.size()));
}

// "struct R", "struct variant E::V".
std::string struct_expecting(std::string_view name, bool variant);
// "struct R with 3 elements", "struct R with 1 element".
std::string struct_with_elements(std::string_view name, bool variant, std::size_t fields);
// "2 elements in sequence", "1 element in sequence".
std::string elements_in_sequence(std::size_t count);
// "an array of length 4".
std::string array_of_length(std::size_t length);
// "variant index 0 <= i < 9".
std::string variant_index_range(std::size_t count);

// " at line L column C" for a stop after `offset` bytes of `text`: L counts the line
// feeds before the stop, C the bytes of that line up to the stop.
std::string position_suffix(std::string_view text, std::size_t offset);

}  // namespace osmirapdf::json
