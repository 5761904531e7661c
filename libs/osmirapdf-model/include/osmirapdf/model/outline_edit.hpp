#pragma once

// The outline as an editable tree: loaded from the outline reader, changed by an
// edit operation, then written back whole. Writing recomputes every item's links
// and Count from the tree, so it also repairs stored links that disagree, and
// leaves unchanged item dictionaries alone.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

struct OutlineEditNode {
  std::optional<std::size_t> parent;
  std::vector<std::size_t> kids;
  // The item's own object, or a copy of a dictionary held inside another object.
  std::variant<syntax::ObjectId, syntax::Dictionary> object;
  ElementId id;  // kind OutlineItem
  bool open = false;
  bool removed = false;
};

struct EditableOutline {
  // Indices never change while the outline lives; removed nodes stay, flagged.
  std::vector<OutlineEditNode> nodes;
  std::vector<std::size_t> top;
  // The catalog's Outlines: none, a copy of a direct dictionary, or its object.
  std::variant<std::monostate, syntax::Dictionary, syntax::ObjectId> root;
  // The stored outline differs from what writing the tree would produce.
  bool needs_repair = false;
};

struct OutlineLinks {
  syntax::ObjectId object;
  std::optional<syntax::ObjectId> parent, prev, next, first, last;
  bool has_kids = false;
  std::int64_t count = 0;
  bool is_root = false;
  friend bool operator==(const OutlineLinks&, const OutlineLinks&) = default;
};

struct OutlinePosition {
  enum class Kind : std::uint8_t { First, Last, Before, After };
  Kind kind = Kind::Last;
  ElementId item;  // for Before and After

  static OutlinePosition first() { return {Kind::First, {}}; }
  static OutlinePosition last() { return {Kind::Last, {}}; }
  static OutlinePosition before(ElementId id) { return {Kind::Before, std::move(id)}; }
  static OutlinePosition after(ElementId id) { return {Kind::After, std::move(id)}; }
};

struct OutlineEditError {
  enum class Kind : std::uint8_t { UnknownItem, NotASibling };
  Kind kind = Kind::UnknownItem;
  ElementId id;  // as the caller gave it
  friend bool operator==(const OutlineEditError&, const OutlineEditError&) = default;
};

[[nodiscard]] std::expected<EditableOutline, cos::ReadError> load_outline(const cos::Reader& reader);

// The items shown below an open node (0 for a closed one or an index out of range).
std::size_t visible_descendants(const std::vector<OutlineEditNode>& nodes, std::size_t node);

// The links of the root and of every item object reachable through indirect nodes.
std::vector<OutlineLinks> outline_links(const EditableOutline& outline, syntax::ObjectId root);

// Sets Parent, Prev, Next (not on the root), First and Last, removing those with no
// object; Count is left alone.
syntax::Dictionary apply_outline_links(const OutlineLinks& links, syntax::Dictionary dict);

// Gives direct items and a direct or missing root objects of their own, then writes
// each item whose links or Count changed.
[[nodiscard]] std::expected<void, cos::ReadError> write_outline(EditableOutline& outline, cos::ObjectStore& store);

// The node, then its descendants depth first.
std::vector<std::size_t> outline_subtree(const std::vector<OutlineEditNode>& nodes, std::size_t node);

std::optional<std::size_t> find_outline_item(const std::vector<OutlineEditNode>& nodes,
                                             const ElementId& id);

[[nodiscard]] std::expected<void, OutlineEditError> set_outline_item_flag(std::vector<OutlineEditNode>& nodes,
                                                            const ElementId& id, bool open);

// The place within the parent's kids (or the top level) a position names.
[[nodiscard]] std::expected<std::size_t, OutlineEditError> outline_insert_index(const EditableOutline& outline,
                                                                  std::optional<std::size_t> parent,
                                                                  const OutlinePosition& position);

// Adds an item object the caller has already created, closed and without kids.
[[nodiscard]] std::expected<ElementId, OutlineEditError> insert_outline_node(EditableOutline& outline,
                                                               std::uint32_t number,
                                                               std::uint16_t generation,
                                                               const std::optional<ElementId>& parent,
                                                               const OutlinePosition& position);

}  // namespace osmirapdf::model
