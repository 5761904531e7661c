#pragma once

// The executors of the pages operations: one execute(EditContext&, const Record&)
// per record, reached through the dispatch. A record without one meets the
// dispatch's refusal.

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/records/labels.hpp"
#include "osmirapdf/ops/records/pages.hpp"

namespace osmirapdf::ops {

struct EditContext;

// 1 to 10,000 pages, each above 0 and at most 14,400 points wide and high, stored as
// one block; touched is the new pages, the page order all pages after.
[[nodiscard]] ExecuteResult execute(EditContext& context, const InsertBlankPages& args);

// The selected pages as one block at `to`, told against the pages that stay.
[[nodiscard]] ExecuteResult execute(EditContext& context, const MovePages& args);

// The selected pages' order reversed among the places they hold.
[[nodiscard]] ExecuteResult execute(EditContext& context, const ReversePages& args);

// The ranges replace the document's labels.
[[nodiscard]] PlainResult execute(EditContext& context, const SetPageLabels& args);

}  // namespace osmirapdf::ops
