#pragma once

// The target's side of a structure carry: its StructTreeRoot, made when it has none,
// and the element the copied elements are attached to.

#include <expected>
#include <optional>
#include <string>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/struct_tree.hpp"
#include "osmirapdf/ops/pages/tags/struct_carry.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct TargetStructPrep {
  // The tree as read before any skeleton was made; empty when there was none.
  model::StructTree tree;
  syntax::ObjectId root;
  // The element (or the root) whose K receives the copied top-level elements.
  syntax::ObjectId attach_parent;
  // A Part element is still to be made under the attach parent.
  bool wrap = false;
  std::optional<std::string> title;
};

// Copied elements go inside the root's only kid when that is an indirect element
// whose type comes to Document; a target without an indirect root gets a root with
// one Document element and is marked tagged.
[[nodiscard]] std::expected<TargetStructPrep, cos::ReadError> prepare_target_struct_tree(
    cos::ObjectStore& target, const StructCarry& carry);

// The catalog's MarkInfo, stored directly, with Marked true; its other entries stay.
[[nodiscard]] std::expected<void, cos::ReadError> mark_tagged(cos::ObjectStore& document);

}  // namespace osmirapdf::ops
