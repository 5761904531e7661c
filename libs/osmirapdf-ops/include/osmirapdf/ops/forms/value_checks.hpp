#pragma once

// The pieces of a field's value checks that need no format: the number text the
// form's scripts would write, and whether a text fits a special format's mask.

#include <string>
#include <string_view>

namespace osmirapdf::ops {

// As a scripting engine writes a number: 0 for either zero; the shortest digits
// that read back to the number, in plain decimals from 0.000001 up to below 1e21,
// else as mantissa and exponent ("1e+21", "1.5e-7"). NaN and the infinities give
// "NaN", "Infinity" and "-Infinity".
std::string js_number_text(double value);

// As many characters as the mask, each fitting its place: 9 a decimal digit, A an
// ASCII letter, O an ASCII letter or digit, X anything, any other the same one.
bool matches_mask(std::string_view mask, std::string_view text);

}  // namespace osmirapdf::ops
