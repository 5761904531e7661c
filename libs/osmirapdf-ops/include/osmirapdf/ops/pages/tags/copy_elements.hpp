#pragma once

// The needed source structure elements copied into the target under new numbers:
// references into what was not copied dropped, the plan's renames applied, clashing
// IDs renamed, and the copies attached to the target's tree. The source's top-level
// Document elements are not copied; their kids take their place.

#include <expected>
#include <map>
#include <optional>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/graph_copy.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/pages/tags/merge_plan.hpp"
#include "osmirapdf/ops/pages/tags/struct_carry.hpp"
#include "osmirapdf/ops/pages/tags/target_tree.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// An element ID given out to a reference to the target element carrying it.
using StructIdMap = std::map<syntax::Bytes, syntax::Object>;

// Fills the context's element map and answers the IDs the copies carry. A wrap still
// pending in the prep is made here (and cleared) when any element is copied.
[[nodiscard]] std::expected<StructIdMap, OpError> copy_struct_elements(StructCarryContext& context,
                                                                       cos::ObjectStore& target,
                                                                       model::CopyContext& copy,
                                                                       TargetStructPrep& prep,
                                                                       const StructMergePlan& plan);

// References to the elements appended to the parent's K; a K that refers to an array
// object grows that array and leaves the parent as it is.
[[nodiscard]] std::expected<void, cos::ReadError> append_struct_kids(cos::ObjectStore& document,
                                                                    syntax::ObjectId parent,
                                                                    const std::vector<syntax::ObjectId>& kids);

// Appends to an array object; anything else is left alone.
[[nodiscard]] std::expected<void, cos::ReadError> append_to_array_object(cos::ObjectStore& document,
                                                                        syntax::ObjectId array,
                                                                        const std::vector<syntax::Object>& values);

// A K value as its list of kids: an array's items (a referenced array's too), else
// the value alone.
[[nodiscard]] std::expected<std::vector<syntax::Object>, cos::ReadError> normalise_kids(const cos::Reader& reader,
                                                                                      const syntax::Object& k);

// An MCR or OBJR kid as it stands in the target, or none when what it names (its
// page, annotation or stream) was not copied.
std::optional<syntax::Dictionary> rewrite_content_item(const model::CopyContext& copy, const syntax::Dictionary& kid,
                                                       std::optional<syntax::ObjectId> element_page);

syntax::Array rename_class_list(const syntax::Array& classes, const std::map<syntax::Bytes, syntax::Bytes>& renames);

// Only the references to copied elements, rewritten to their copies.
syntax::Array map_element_refs(const syntax::Array& refs,
                               const std::map<syntax::ObjectId, syntax::ObjectId>& element_map);

}  // namespace osmirapdf::ops
