#pragma once

// The widths of a CIDFont: the default width and the W array of the CIDs that
// differ from it. Widths are thousandths of a glyph-space unit.

#include <cstdint>
#include <map>

#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::text {

// The width most CIDs have, the smallest on a tie; 0 without CIDs.
std::int64_t default_width(const std::map<std::uint16_t, std::int64_t>& widths);

// Runs of three or more equal widths of consecutive CIDs as first, last, width; other
// consecutive CIDs as first and an array of widths.
syntax::Array width_array(const std::map<std::uint16_t, std::int64_t>& widths, std::int64_t dw);

// A width as PDF writes it: an integer when whole.
syntax::Object width_object(std::int64_t thousandths);

}  // namespace osmirapdf::text
