#pragma once

// What the structure tree and the form still hold of deleted pages, taken out once
// the pages have left the page tree: structure elements whose content lay only on
// them (and parents that empty out in turn), kids that point into them, the pages'
// keys in the ParentTree, and form fields whose widgets sat on them. Removed
// elements and fields are only unhooked; their objects stay in the file,
// unreferenced. Malformed structure is no error: what doesn't fit is kept.

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/page_references.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/pages/removed_pages.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

using ParentTreeKeys = std::set<std::int64_t>;

// The StructParents of the pages and the StructParent of their annotations, read
// while the pages are still in the tree.
[[nodiscard]] std::expected<ParentTreeKeys, cos::ReadError> struct_parent_keys_of_pages(
    const cos::ObjectStore& store, std::span<const records::ElementId> pages);

// Removes, in passes until none removes more, the elements whose every kid lies on a
// deleted page (or is an element already removed), unhooks them and the content
// items on deleted pages from the parents that stay, and drops the keys from the
// ParentTree (ParentTreeNextKey unchanged). One record per structure referrer
// settled, in referrer order.
[[nodiscard]] std::expected<std::vector<ReferenceChange>, cos::ReadError> prune_deleted_page_structure(
    cos::ObjectStore& store, std::span<const model::PageReference> referrers,
    std::span<const records::ElementId> deleted_pages, const ParentTreeKeys& keys);

// Each widget on a deleted page leaves its field; a field left without widgets
// leaves the form. Signature fields keep their place, and get no record.
[[nodiscard]] std::expected<std::vector<ReferenceChange>, OpError> remove_deleted_page_fields(
    cos::ObjectStore& store, std::span<const model::PageReference> referrers);

void drop_parent_tree_keys(ParentTreeMap& entries, const ParentTreeKeys& keys);

}  // namespace osmirapdf::ops
