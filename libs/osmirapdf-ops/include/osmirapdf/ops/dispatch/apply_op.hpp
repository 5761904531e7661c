#pragma once

// One operation of a batch carried out on the open document: under its own journal
// mark, by its kind's executor; a failure rolls the store back to that mark and
// leaves the transaction's change sets untouched, a success folds the change
// record into them.

#include <expected>

#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/op.hpp"

namespace osmirapdf::ops {

// The record is given back once folded. When the rollback after a failure fails
// itself, its error is answered in place of the executor's: the store is then in
// an uncertain state that only the rollback of the whole transaction settles.
[[nodiscard]] std::expected<ChangeRecordHandle, OpError> apply_op(EditContext& context, const Op& op);

}  // namespace osmirapdf::ops
