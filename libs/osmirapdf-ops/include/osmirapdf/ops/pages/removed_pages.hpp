#pragma once

// Settling what led to pages that leave the document: every outline item, link
// (or other annotation), named destination and open action whose destination
// targets a removed page gets [page /Fit] on the page that takes over, or loses its
// destination. The view of the old destination is never kept.

#include <expected>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/page_references.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

// One referrer settled: the page it leads to now, or none when it lost its target.
using ReferenceChange = StructureEntry;

enum class RemovedPageReferences : bool { Retarget, Remove };

// The first page after the target that stays, else the last before it that stays;
// none for a target not in the list or when no page stays.
std::optional<records::ElementId> retarget_page(std::span<const records::ElementId> pages_before,
                                                const std::set<records::ElementId>& removed,
                                                const records::ElementId& target);

// The referrers, listed before the pages left the tree, settled in list order: the
// holders with an explicit destination one by one (an annotation on a removed page
// goes with its page), every named destination once, a name met twice keeping its
// later referrer. A holder that reaches its page through a name follows the name.
[[nodiscard]] std::expected<std::vector<ReferenceChange>, cos::ReadError> remove_pages_and_references(
    cos::ObjectStore& store, std::span<const model::PageReference> referrers,
    std::span<const records::ElementId> pages_before, std::span<const records::ElementId> removed,
    RemovedPageReferences mode);

// A copy of the referrers that owns all it holds, entry by entry.
std::vector<model::PageReference> clone_entries(std::span<const model::PageReference> referrers);

}  // namespace osmirapdf::ops
