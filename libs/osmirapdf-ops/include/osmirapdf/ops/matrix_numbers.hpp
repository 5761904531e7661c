#pragma once

// Matrices as content and object numbers: the six entries of a matrix as the operands
// of a content operator, and a matrix read back from an array.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// "a b c d e f", each entry as a real number of content (six digits after the point
// at most, a negative zero and a value that is not finite as 0).
std::string matrix_array(const model::Matrix& matrix);

// The values of an array's elements or an operator's operands, in order, when every
// one is an integer or a real; none otherwise. No elements give no values.
std::optional<std::vector<double>> numbers_of_array(std::span<const syntax::Object> items);

// An array of exactly six numbers; none for anything else.
std::optional<model::Matrix> matrix_of_array(const syntax::Object& value);

}  // namespace osmirapdf::ops
