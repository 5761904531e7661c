#pragma once

// The executors of the pages operations: one execute(EditContext&, const Record&)
// per record, reached through the dispatch. A record without one meets the
// dispatch's refusal.

#include "osmirapdf/ops/dispatch/execute.hpp"

namespace osmirapdf::ops {}  // namespace osmirapdf::ops
