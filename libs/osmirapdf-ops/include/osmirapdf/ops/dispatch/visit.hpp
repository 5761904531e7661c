#pragma once

// An operation's record as its kind's type, for the questions whose answers sit
// beside the records: one case per row of op_kinds.def, so that no caller switches
// on kinds.

#include <utility>

#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/records/args.hpp"

namespace osmirapdf::ops {

// f called with the record; every call answers the same type.
template <class F>
decltype(auto) visit_args(const Op& op, F&& f) {
  switch (op.kind()) {
#define OSMIRA_OP(kind, name, record, permission, change, facts) \
  case OpKind::kind:                                             \
    return std::forward<F>(f)(op_as<OpKind::kind>(op)->args());
#include "osmirapdf/ops/op_kinds.def"
#undef OSMIRA_OP
  }
  std::unreachable();
}

}  // namespace osmirapdf::ops
