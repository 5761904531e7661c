/*
 * Turns an operation's wire name into its kind, and checks at compile time that the kind table
 * fits the enum.
 */
#include "osmirapdf/ops/op_kinds.hpp"

#include <algorithm>

#include "osmirapdf/json/messages.hpp"

namespace osmirapdf::ops {

namespace {

static_assert(kOpKinds.size() == kOpKindCount);
static_assert(op_kind_info(OpKind::SetAlt).kind == OpKind::SetAlt, "the table is in kind order");
static_assert(!op_kind_info(OpKind::UpdateSaveMetadata).on_wire);
static_assert(static_cast<std::size_t>(OpKind::UpdateSaveMetadata) == 36);
// Enum value 36 is a kind kept off the wire, so wire position 36 already means another kind; never
// cast one to the other.
static_assert(op_kind_at_wire_position(36) == OpKind::AddAnnot);

}  // namespace

std::expected<OpKind, std::string> op_kind_by_name(std::string_view name) {
  const auto found = std::ranges::find(kOpWireNames, name);
  if (found == kOpWireNames.end()) return std::unexpected(json::unknown_variant(name, kOpWireNames));
  return op_kind_at_wire_position(static_cast<std::size_t>(found - kOpWireNames.begin()));
}

}  // namespace osmirapdf::ops
