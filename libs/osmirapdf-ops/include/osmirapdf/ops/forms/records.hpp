#pragma once

// The form operations' records and their executors: one execute(EditContext&, const
// Record&) per record, reached through the dispatch.

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/no_fields.hpp"

namespace osmirapdf::ops {

struct EditContext;

// Drops the form's XFA part and the catalog's /NeedsRendering, so that every reader
// shows the fields; the XFA streams themselves stay. invalid-op without an XFA part.
[[nodiscard]] ExecuteResult execute(EditContext& context, const RemoveXfa& args);

}  // namespace osmirapdf::ops
