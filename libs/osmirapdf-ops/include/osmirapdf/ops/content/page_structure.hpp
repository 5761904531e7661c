#pragma once

// What a page's content reaches of the structure tree: the XObjects that carry
// structure of their own, and the page's array in the ParentTree. Reads only.

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "osmirapdf/content/edit/resource_usage.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The resources' /XObject dictionary, through a reference; none when the resources
// are missing or no dictionary, or hold no /XObject dictionary.
[[nodiscard]] std::expected<std::optional<syntax::Dictionary>, cos::ReadError> page_xobject_dictionary(
    const cos::Reader& reader, const syntax::Object* resources);

// Of the XObjects the usages name (each name once, in name order), those given by
// reference whose dictionary carries /StructParents or /StructParent.
[[nodiscard]] std::expected<std::vector<syntax::ObjectId>, cos::ReadError> structure_parented_xobjects(
    const cos::Reader& reader, const syntax::Object* resources, std::span<const content::ResourceUsage> usages);

// The page's array in the ParentTree and where it is kept; none for an identifier
// that is not a page's own object, a page without an integer /StructParents, no
// structure tree root by reference, no ParentTree, or a value under the key that is
// no array.
[[nodiscard]] std::expected<std::optional<PageStructArray>, cos::ReadError> page_parent_tree_array(
    const cos::ObjectStore& store, const records::ElementId& page);

}  // namespace osmirapdf::ops
