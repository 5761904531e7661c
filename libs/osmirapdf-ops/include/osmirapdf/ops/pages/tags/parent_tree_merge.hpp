#pragma once

// The copied objects' StructParents and StructParent keys made valid in the target:
// each gets a fresh key above all the target uses, its source entry translated to the
// copied elements, and keys that lead to no copied element go.

#include <expected>
#include <map>
#include <optional>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/ops/pages/tags/struct_carry.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// Keys are given in entry order; the target root gets a new ParentTree and its
// ParentTreeNextKey. The old tree's objects stay, unreferenced.
[[nodiscard]] std::expected<void, cos::ReadError> merge_parent_tree(
    cos::ObjectStore& target, syntax::ObjectId root, const std::vector<StructParentEntry>& entries,
    const ParentTreeMap& source_parent_tree, const std::map<syntax::ObjectId, syntax::ObjectId>& element_map,
    const cos::Reader& source);

// The entry's key on its object (a dictionary, or a stream's dictionary) set to the
// value, or removed for none; written only when it changed, a missing object skipped.
[[nodiscard]] std::expected<void, cos::ReadError> set_struct_parent_key(cos::ObjectStore& target,
                                                                       const StructParentEntry& entry,
                                                                       std::optional<std::int64_t> value);

}  // namespace osmirapdf::ops
