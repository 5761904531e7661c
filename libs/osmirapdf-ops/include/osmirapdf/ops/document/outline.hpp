#pragma once

// The bookmark operations: each loads the whole outline, changes it and writes it
// back, so that any of them also mends links and counts that disagree with the tree.

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/outline.hpp"

namespace osmirapdf::ops {

struct EditContext;

// The new item is a closed one without children, listed in created_outline_items.
[[nodiscard]] ExecuteResult execute(EditContext& context, const AddOutlineItem& args);
[[nodiscard]] ExecuteResult execute(EditContext& context, const UpdateOutlineItem& args);
// The item moves with its children; it can go neither under nor beside itself.
[[nodiscard]] ExecuteResult execute(EditContext& context, const MoveOutlineItem& args);
// The removed dictionaries stay in the file, unreferenced.
[[nodiscard]] ExecuteResult execute(EditContext& context, const DeleteOutlineItem& args);

}  // namespace osmirapdf::ops
