#pragma once

// Annotations taken out of a document in one pass, with what ties them to it: their
// places in the pages' Annots, the Popup entries naming them, their OBJR kids in the
// structure tree and their ParentTree keys. Whatever is to go must be listed; IRT and
// Popup are never followed here.

#include <cstdint>
#include <expected>
#include <set>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// Removes the targets and answers the pages that held one, in inventory order, each
// once. A shared Annots array object is rewritten once, with the first page's
// positions. An element left without kids loses K and leaves its parent's K; its
// object stays. The structure work needs a StructTreeRoot and a ParentTree that are
// both indirect, as elements are found only through the ParentTree. direct-page and
// unknown-page for a page holding a target that can't be rewritten.
[[nodiscard]] std::expected<std::vector<records::ElementId>, OpError> remove_annotations_with_tags(
    cos::ObjectStore& store, const std::vector<PageAnnotations>& inventory,
    const std::vector<records::ElementId>& targets);

// The items whose position is not in the set, in order.
syntax::Array remove_positions(const syntax::Array& items, const std::set<std::uint64_t>& positions);

// The items less every reference to the object, in order.
syntax::Array without_reference(const syntax::Array& items, syntax::ObjectId object);

}  // namespace osmirapdf::ops
