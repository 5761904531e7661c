#pragma once

// Making a form field of any kind with its widgets on their pages, under any dotted
// name. Every check comes before the first write; the widgets are drawn at once and,
// in a tagged document, tagged page by page.

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/forms/field_records.hpp"

namespace osmirapdf::ops {

struct EditContext;

// The change record names the widgets' pages, the widgets as created annotations and
// the field as created. For any operation that makes a field as part of its own work.
[[nodiscard]] ExecuteResult create_field(EditContext& context, const CreateField& args);

[[nodiscard]] ExecuteResult execute(EditContext& context, const CreateField& args);

}  // namespace osmirapdf::ops
