#pragma once

// Dropping the hidden layers nothing draws any more. A group the default
// configuration turns off and that only the optional-content properties name goes
// from every list of those properties; one that is off but still used stays, and is
// reported as kept. Whatever this writes is direct inside the rewritten properties:
// the objects that held the old lists are left as they were.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

using GroupSet = std::set<std::uint32_t>;

// Below the list being filtered, nesting beyond this many arrays fails.
inline constexpr std::size_t kMaxGroupListDepth = 64;

// The configuration keys that hold lists of groups, in the order they are filtered;
// the usage applications (AS) come after them.
inline constexpr std::array<std::string_view, 5> kOcConfigArrayKeys{"ON", "OFF", "Order", "RBGroups", "Locked"};

struct LayerPruning {
  GroupSet removed;  // off, and named only by the optional-content properties
  GroupSet in_use;   // off, and still named elsewhere
  friend bool operator==(const LayerPruning&, const LayerPruning&) = default;
};

// Which off groups go and which stay: the reachability walk skips the catalog's
// OCProperties. A document without a default configuration has none of either.
[[nodiscard]] std::expected<LayerPruning, OpError> decide_layer_pruning(const cos::ObjectStore& store,
                                                                      WorkBudget& budget);

// The value resolved into a copy; none when it is missing, resolves to nothing or
// cannot be read. Strict, data-pending and source failures come back.
[[nodiscard]] std::expected<std::optional<syntax::Object>, OpError> resolve_optional_value(
    const cos::ObjectStore& store, const syntax::Object* value);

// The items less the removed groups, nested lists filtered alike and kept only while
// they hold more than label strings. One unit per list.
[[nodiscard]] std::expected<syntax::Array, OpError> filter_ocg_array(const cos::ObjectStore& store,
                                                                   const syntax::Array& items,
                                                                   const GroupSet& removed, WorkBudget& budget,
                                                                   std::size_t depth);

// One configuration with its group lists and usage applications filtered, as a direct
// dictionary; a value that is no dictionary comes back as given.
[[nodiscard]] std::expected<syntax::Object, OpError> prune_oc_config(const cos::ObjectStore& store,
                                                                   const syntax::Object& config,
                                                                   const GroupSet& removed, WorkBudget& budget);

// The catalog's OCProperties without the removed groups, or without OCProperties when
// no group is left. Nothing is read for an empty set; nothing is written on failure.
[[nodiscard]] std::expected<void, OpError> prune_oc_properties(cos::ObjectStore& store, const GroupSet& removed,
                                                             WorkBudget& budget);

// One optional-content-group item per removed group, ascending.
void push_ocg_items(std::vector<SanitiseItem>& items, const GroupSet& removed);

// One layer-in-use entry with count 1 per group still used, ascending.
void push_layers_in_use(std::vector<HiddenKept>& kept, const GroupSet& in_use);

}  // namespace osmirapdf::ops
