#pragma once

// A whole JSON text as a Value: exactly one value with whitespace around it.

#include <string_view>

#include "osmirapdf/json/read_error.hpp"
#include "osmirapdf/json/text_source.hpp"
#include "osmirapdf/json/value.hpp"

namespace osmirapdf::json {

// Numbers without fraction or exponent become integers (u64, or i64 when negative),
// all others and integers beyond 64 bits f64. The refusal ends with its position.
[[nodiscard]] ReadResult<Value> parse(std::string_view text, ParseOptions options = {});

}  // namespace osmirapdf::json
