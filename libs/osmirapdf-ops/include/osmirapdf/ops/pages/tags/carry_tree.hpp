#pragma once

// The structure of copied pages settled once their objects are in the target: the
// part of the source tree their StructParents and StructParent keys lead to is
// carried into the target's tree with new keys, or, when the tree is not carried,
// those keys are removed and the pages that held them are reported.

#include <expected>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/graph_copy.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/pages/tags/struct_carry.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The tree is carried when the source's root is indirect and has a ParentTree and
// the mode is not Skip; nothing is written when no copied object holds a key.
[[nodiscard]] std::expected<StructCarryResult, OpError> carry_struct_tree(cos::ObjectStore& target,
                                                                          const cos::Reader& source,
                                                                          model::CopyContext& copy,
                                                                          const ImportSpan& span,
                                                                          const StructCarry& carry);

// The references of the page's Annots array; none for anything else.
[[nodiscard]] std::expected<std::vector<syntax::ObjectId>, cos::ReadError> page_annot_refs(
    const cos::ObjectStore& document, std::uint32_t page);

// The elements a ParentTree value names: an array's references, or the reference
// through which a dictionary was reached.
[[nodiscard]] std::expected<std::vector<syntax::ObjectId>, cos::ReadError> parent_tree_value_refs(
    const cos::Reader& source, const syntax::Object& value);

[[nodiscard]] std::expected<void, cos::ReadError> strip_struct_parent_keys(
    cos::ObjectStore& target, const std::vector<StructParentEntry>& entries);

}  // namespace osmirapdf::ops
