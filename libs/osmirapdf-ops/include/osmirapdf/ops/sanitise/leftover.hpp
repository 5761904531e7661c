#pragma once

// What a sanitise run checks of its own work: after every requested category ran,
// the document is scanned again and every object reachable from the trailer looked
// at, and whatever of those categories is still there is counted. Any count fails the
// run, which the transaction then rolls back whole.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/document_scan.hpp"
#include "osmirapdf/model/external_refs.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/category.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The trailer entries no walk over the document starts from: they describe the file,
// not its content.
inline constexpr std::array<std::string_view, 4> kWalkStartSkippedKeys{"XRefStm", "Prev", "Size", "ID"};

// What the scan still finds of the categories: metadata, attachments, active content
// and annotations.
std::uint64_t leftover_count_from_scan(std::span<const SanitiseCategory> categories, const cos::ObjectStore& store,
                                       const model::ScanReport& scan);

// The trailer entries outside the kept set.
std::uint64_t count_extra_trailer_entries(const syntax::Dictionary& trailer);

// The trailer entries a walk over the document starts from, in order.
std::vector<const syntax::DictEntry*> trailer_walk_entries(const syntax::Dictionary& trailer);

// A walk's stack points into the trailer and the objects it loaded, which it keeps
// alive, rather than copying every stream's data onto it.
using WalkStack = std::vector<const syntax::Object*>;

// Their values: the walk's first stack.
WalkStack trailer_root_values(const syntax::Dictionary& trailer);

// Onto the walk stack: what may lead further (arrays, dictionaries, streams and
// references), never a scalar.
void push_array_items(WalkStack& stack, const syntax::Array& array);
void push_dict_values(WalkStack& stack, const syntax::Dictionary& dict);

bool is_dict_or_stream(const syntax::Object& value);

// What one dictionary (a stream's own for a stream) still holds of the categories.
// The outside-reference tests of actions are paid from the budget.
[[nodiscard]] std::expected<std::uint64_t, OpError> count_removable_in_dict(
    const cos::ObjectStore& store, const syntax::Dictionary& dict, std::span<const SanitiseCategory> categories,
    model::FileWalkBudget& inspection, WorkBudget& budget);

// Every object reachable from the trailer once, each dictionary counted.
[[nodiscard]] std::expected<std::uint64_t, OpError> count_reachable_removable(
    const cos::ObjectStore& store, std::span<const SanitiseCategory> categories, model::FileWalkBudget& inspection,
    WorkBudget& budget);

// One more content operation counted; the count stays at its largest value.
void count_operation(std::uint64_t& counter);

}  // namespace osmirapdf::ops
