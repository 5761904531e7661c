#pragma once

// The common end of movePages and reversePages, once the page tree is written in
// its new order: whether the order really changed, the labels kept with their
// pages, and the change record, the one place that reports the new order.

#include <span>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/ops/dispatch/execute.hpp"
#include "osmirapdf/ops/pages/page_list.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

// Same length and equal IDs place by place.
bool page_ids_equal(std::span<const records::ElementId> a, std::span<const records::ElementId> b);

// The moved pages as touched, the fields with widgets on them (moved), the order
// after; what nothing_changed answers when the order came out the same.
[[nodiscard]] ExecuteResult finish_reorder(cos::ObjectStore& store, const PageListing& before,
                                           std::span<const records::ElementId> moved);

}  // namespace osmirapdf::ops
