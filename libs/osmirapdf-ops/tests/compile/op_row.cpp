// Compiled, never run: the dispatch unit's check of one row of op_kinds.def. A kind
// compiles when it has its executor or is marked pending, and fails when it has
// neither, or both.

#include "osmirapdf/ops/dispatch/execute.hpp"

namespace osmirapdf::ops {

struct ProbeRecord {};

#if defined(OSMIRA_PROBE_EXECUTOR)
ExecuteResult execute(EditContext& context, const ProbeRecord& record);
#endif

// The probe's row, marked pending or not: every kind has its executor now, so the
// pending half of the rule is checked on the probe alone.
#if defined(OSMIRA_PROBE_PENDING)
constexpr bool kProbePending = true;
#else
constexpr bool kProbePending = false;
#endif
OSMIRA_CHECK_ROW(kProbePending, ProbeRecord, "the probe");

// And a real row, setInfo's, through the macro the dispatch unit uses, wherever the
// probe has an executor for it.
#if defined(OSMIRA_PROBE_EXECUTOR)
OSMIRA_CHECK_OP_ROW(OpKind::SetInfo, ProbeRecord);
#endif

}  // namespace osmirapdf::ops
