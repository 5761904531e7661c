// Compiled, never run: the dispatch unit's check of one row of op_kinds.def. A kind
// compiles when it has its executor or is marked pending, and fails when it has
// neither, or both.

#include "osmirapdf/ops/dispatch/execute.hpp"

namespace osmirapdf::ops {

struct ProbeRecord {};

#if defined(OSMIRA_PROBE_EXECUTOR)
ExecuteResult execute(EditContext& context, const ProbeRecord& record);
#endif

// setTextStyle is pending, setInfo is not.
#if defined(OSMIRA_PROBE_PENDING)
OSMIRA_CHECK_OP_ROW(OpKind::SetTextStyle, ProbeRecord);
#else
OSMIRA_CHECK_OP_ROW(OpKind::SetInfo, ProbeRecord);
#endif

}  // namespace osmirapdf::ops
