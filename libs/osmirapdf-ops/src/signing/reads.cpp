#include "osmirapdf/ops/signing/reads.hpp"

#include <utility>

#include "osmirapdf/ops/forms/reads.hpp"

namespace osmirapdf::ops {

std::vector<ElementId> fields_named(const CapturedOf<OpKind::Sign>& args) {
  const json::Value* target = captured_argument(args, "target", 0);
  const json::Value* kind = captured_argument(target, "kind", 0);
  if (kind == nullptr || kind->as_text() == nullptr || kind->as_text()->view() != "field") return {};
  if (auto id = field_id_argument(captured_argument(target, "field", 1))) return {std::move(*id)};
  return {};
}

bool certifies(const CapturedOf<OpKind::Sign>& args) {
  const json::Value* certify = captured_argument(captured_argument(args, "params", 1), "certify", 0);
  return certify != nullptr && !certify->is_null();
}

}  // namespace osmirapdf::ops
