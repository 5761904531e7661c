#pragma once

// Calculated fields follow the values they add up, average, multiply or compare,
// inside the batch that set those values, so that one undo takes back both.

#include <expected>
#include <optional>
#include <string_view>

#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"

namespace osmirapdf::ops {

// Each calculated field of the calculation order, in that order, given its new value
// as a calculated fill; a field the gate withholds is listed in the batch instead. A
// batch that is not the user's own edit recalculates nothing.
[[nodiscard]] std::expected<void, OpError> recalculate_fields(EditContext& context);

// The gate the engine installs: it withholds the calculated fields that the lock of
// a signed signature field covers.
const CalculationGate& signature_lock_gate();

// A simple calculation over the operand values; none when the result is not a finite
// number (a product or a sum of huge values), which leaves the field as it is.
std::optional<double> calculate(model::CalculateOperation operation, std::span<const double> operands);

}  // namespace osmirapdf::ops
