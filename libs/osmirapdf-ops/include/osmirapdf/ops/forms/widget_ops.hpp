#pragma once

// One widget of a field moved, one more added or one of several removed. Check boxes
// and radio groups keep their states, export values and value in step with the
// widgets they have, and every widget is drawn for the field's value.

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/forms/field_records.hpp"

namespace osmirapdf::ops {

struct EditContext;

// The widget gets the rectangle as given, as reals, and is drawn again at its size.
[[nodiscard]] ExecuteResult execute(EditContext& context, const MoveWidget& args);

// A field that is its own widget is first split into a field and that widget, which
// keeps its object and with it its place on the page and in the structure tree.
[[nodiscard]] ExecuteResult execute(EditContext& context, const AddWidget& args);

// A field's only widget stays: deleting the field is what removes it.
[[nodiscard]] ExecuteResult execute(EditContext& context, const RemoveWidget& args);

}  // namespace osmirapdf::ops
