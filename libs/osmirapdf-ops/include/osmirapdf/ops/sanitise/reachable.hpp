#pragma once

// Which objects a document still uses: those reached through references from the
// trailer. One catalog entry can be left out of the walk, so that what only that
// entry names (a group only the optional-content properties list) shows as unused.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string_view>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"

namespace osmirapdf::ops {

// The numbers reached, a reference to a missing or unreadable object included. One
// unit per container met directly and per object loaded; each object is loaded once.
// The excluded key applies only to a catalog that is an object of its own.
[[nodiscard]] std::expected<std::set<std::uint32_t>, OpError> reachable_objects(
    const cos::ObjectStore& store, WorkBudget& budget, std::optional<std::string_view> excluded_catalog_key = {});

}  // namespace osmirapdf::ops
