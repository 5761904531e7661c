#pragma once

// The rotatePage executor.

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/document.hpp"

namespace osmirapdf::ops {

struct EditContext;

// Turns the page; touched is the page when it changed, and every form field with a
// widget on it is a target whose page changed shape.
[[nodiscard]] ExecuteResult execute(EditContext& context, const RotatePage& args);

}  // namespace osmirapdf::ops
