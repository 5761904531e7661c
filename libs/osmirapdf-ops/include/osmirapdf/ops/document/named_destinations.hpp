#pragma once

// The named-destination operations, over both places a document keeps the names: the
// Names tree and the catalog's older Dests dictionary.

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/named_destinations.hpp"

namespace osmirapdf::ops {

struct EditContext;

// A name the Dests dictionary alone holds is set there; any other goes to the tree.
[[nodiscard]] ExecuteResult execute(EditContext& context, const SetNamedDestination& args);
// The name stays in its place; with follow, every link, outline item and action that
// named it names the new one, in the same form.
[[nodiscard]] ExecuteResult execute(EditContext& context, const RenameNamedDestination& args);
// Removed from both places; the references that named it are listed, not changed.
[[nodiscard]] ExecuteResult execute(EditContext& context, const DeleteNamedDestination& args);

}  // namespace osmirapdf::ops
