#pragma once

// The layers that replaced and removed page marks leave behind: each leaves the
// document's layer list once nothing added to any page draws in it any more.

#include <expected>
#include <optional>
#include <set>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The layer an item's form draws in, when its /OC names one by reference.
[[nodiscard]] std::optional<syntax::ObjectId> item_group(const PlacedItem& item);

// The groups in ascending object order, each released unless an added item on some
// page still draws in it. The document's items are read once for all of them.
[[nodiscard]] std::expected<void, cos::ReadError> release_mark_groups(cos::ObjectStore& store,
                                                                      const std::set<syntax::ObjectId>& groups);

}  // namespace osmirapdf::ops
