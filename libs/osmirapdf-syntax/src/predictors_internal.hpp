#pragma once

// The predictors as the filter chain applies them after LZWDecode and FlateDecode.

#include <cstddef>
#include <expected>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/syntax_error.hpp"

namespace osmirapdf::syntax {

// Applies the predictor that `params` (a stage's /DecodeParms, or null) names to
// `data`, in place: neither predictor makes data longer.
[[nodiscard]] std::expected<void, SyntaxError> apply_predictor(const Dictionary* params, Bytes& data);

// Rows of 1 + row_length bytes, each led by its filter type, decoded in place into
// the concatenated rows without their type bytes.
[[nodiscard]] std::expected<void, SyntaxError> png_unfilter_rows(Bytes& data, std::size_t row_length,
                                                   std::size_t bytes_per_pixel);

}  // namespace osmirapdf::syntax
