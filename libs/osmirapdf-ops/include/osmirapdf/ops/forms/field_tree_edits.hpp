#pragma once

// Deleting a form field with all its widgets, and giving a field a new fully
// qualified name that may move it in the field tree. The lists and calculations that
// named the field follow where they may; the uses left behind go into the change
// record's reference notes.

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/forms/field_records.hpp"

namespace osmirapdf::ops {

struct EditContext;

// Every dictionary of the field's name, its widgets (with their page, popup and
// structure links) and the groups left empty above it go; /CO and the lists that
// named it lose it.
[[nodiscard]] ExecuteResult execute(EditContext& context, const DeleteField& args);

// Every refusal comes before the first write. A field that changes parent takes its
// inherited entries with it, and the groups it leaves empty go.
[[nodiscard]] ExecuteResult execute(EditContext& context, const RenameField& args);

}  // namespace osmirapdf::ops
