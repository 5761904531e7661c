#pragma once

// The bookmarks of a merged document: its outline items copied as new objects whose
// destinations and actions lead to the copied pages, items that can no longer lead
// anywhere dropped, and the copies placed in the target's outline.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/outline_edit.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/pages/carry.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

struct CarriedItem {
  syntax::ObjectId object;
  bool open = false;
  std::vector<CarriedItem> children;
  friend bool operator==(const CarriedItem&, const CarriedItem&) = default;
};

struct CarriedOutline {
  std::vector<CarriedItem> items;
  // Items that led to pages not copied and had no children to keep them.
  std::uint64_t dropped = 0;
};

// The source's outline items, children before their parent, as unlinked objects of
// the target. An item held directly inside another object is skipped and its
// children take its place.
[[nodiscard]] std::expected<CarriedOutline, OpError> carry_outline(cos::ObjectStore& target, CarryContext& context);

[[nodiscard]] std::expected<std::vector<CarriedItem>, OpError> carry_outline_items(
    cos::ObjectStore& target, CarryContext& context, std::span<const std::size_t> items, std::uint64_t& dropped);

// A source Dest (a name, an array or a dictionary's D) as it stands in the target;
// none when what it leads to was not copied.
[[nodiscard]] std::expected<std::optional<syntax::Object>, OpError> carry_item_destination(
    CarryContext& context, const cos::ObjectStore& target, const syntax::Object& destination);

// Only URI and GoTo actions are carried, each as a new dictionary of S and its value.
[[nodiscard]] std::expected<std::optional<syntax::Object>, OpError> carry_item_action(
    CarryContext& context, const cos::ObjectStore& target, const syntax::Object& action);

// Each item appended under the parent (or at the top level), its children under it,
// opened when the source had it open.
[[nodiscard]] std::expected<void, OpError> insert_carried_items(model::EditableOutline& outline,
                                                                const std::optional<records::ElementId>& parent,
                                                                std::span<const CarriedItem> items);

// The items' objects, each before its children.
std::vector<syntax::ObjectId> flatten_carried_items(std::span<const CarriedItem> items);

}  // namespace osmirapdf::ops
