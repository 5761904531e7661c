// Compiled, never run: the dispatch unit's check of one row of op_kinds.def. A kind
// compiles when it has its executor or is marked pending, and fails when it has
// neither, or both.

#include "osmirapdf/ops/dispatch/execute.hpp"

namespace osmirapdf::ops {

struct ProbeRecord {};

#if defined(OSMIRA_PROBE_EXECUTOR)
ExecuteResult execute(EditContext& context, const ProbeRecord& record);
#endif

// The first kind still marked pending (whichever it is as kinds get built), and
// setInfo, which is not.
constexpr OpKind first_pending_kind() {
  for (std::size_t i = 0; i < kOpKindCount; ++i) {
    if (has_fact(static_cast<OpKind>(i), KindFact::pending)) return static_cast<OpKind>(i);
  }
  return OpKind::SetInfo;
}
static_assert(has_fact(first_pending_kind(), KindFact::pending), "no kind is pending: this probe has no row to check");

#if defined(OSMIRA_PROBE_PENDING)
OSMIRA_CHECK_OP_ROW(first_pending_kind(), ProbeRecord);
#else
OSMIRA_CHECK_OP_ROW(OpKind::SetInfo, ProbeRecord);
#endif

}  // namespace osmirapdf::ops
