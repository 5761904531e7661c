/*
 * Answers each request with an InvalidOp error that names the kind, without touching a document.
 */
#include <fmt/format.h>

#include "osmirapdf/ops/op.hpp"

namespace osmirapdf::ops {

std::expected<ChangeRecordHandle, OpError> apply_unavailable(OpKind kind) {
  return std::unexpected(
      OpError(OpError::Kind::InvalidOp, fmt::format("{} can't be applied by this engine yet", op_name(kind))));
}

}  // namespace osmirapdf::ops
