#pragma once

// A field's value checks: what its keystroke and validation scripts would accept
// while the user types, run before a value is written so that a value set through
// the operation log is one the form itself accepts; and the number text the form's
// scripts write.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/model/form_script.hpp"

namespace osmirapdf::ops {

// As a scripting engine writes a number: 0 for either zero; the shortest digits
// that read back to the number, in plain decimals from 0.000001 up to below 1e21,
// else as mantissa and exponent ("1e+21", "1.5e-7"). NaN and the infinities give
// "NaN", "Infinity" and "-Infinity".
std::string js_number_text(double value);

// As many characters as the mask, each fitting its place: 9 a decimal digit, A an
// ASCII letter, O an ASCII letter or digit, X anything, any other the same one.
bool matches_mask(std::string_view mask, std::string_view text);

struct ValueRefusal {
  enum class Kind : std::uint8_t { OutOfRange, NotANumber, NotADateOrTime, NotSpecial };
  Kind kind = Kind::NotANumber;
  model::RangeValidate range;  // OutOfRange
  std::string pattern;         // NotADateOrTime
  std::uint8_t special = 0;    // NotSpecial
  // The reason a refused value is reported with: "range" or "format".
  std::string_view reason_word() const { return kind == Kind::OutOfRange ? "range" : "format"; }
  friend bool operator==(const ValueRefusal&, const ValueRefusal&) = default;
};

// The text the check accepts (a number typed with a decimal comma rewritten with a
// point, everything else as given) or its refusal. A check of another kind, or
// none, accepts the value unchanged.
[[nodiscard]] std::expected<std::string, ValueRefusal> check_field_value(
    const std::optional<model::FormScript>& check, std::string_view value);

// The keystroke check on the value as given, then the validation on what it
// accepted; the first refusal ends them.
[[nodiscard]] std::expected<std::string, ValueRefusal> apply_value_checks(
    const std::optional<model::FormScript>& keystroke, const std::optional<model::FormScript>& validation,
    std::string_view value);

}  // namespace osmirapdf::ops
