#pragma once

// The executors of the document operations: one execute(EditContext&, const Record&)
// per record, reached through the dispatch. A record without one meets the
// dispatch's refusal.

#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/document/initial_view.hpp"
#include "osmirapdf/ops/document/named_destinations.hpp"
#include "osmirapdf/ops/document/outline.hpp"
#include "osmirapdf/ops/document/protection.hpp"
#include "osmirapdf/ops/document/rotate_page.hpp"
