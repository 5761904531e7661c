#pragma once

// The argument records of the outline operations. They check form only: whether
// the items named exist and sit where the operation needs them is the executor's
// to say.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/id_ref.hpp"
#include "osmirapdf/ops/records/link_target.hpp"
#include "osmirapdf/ops/records/record.hpp"

namespace osmirapdf::ops {

// Where among a parent's children an item goes: "first", "last", {"before": item}
// or {"after": item}, the item a sibling under the same parent. The two anchored
// variants hold the same type; they are told apart by their place.
struct OutlineFirst : json::UnitVariant {};
struct OutlineLast : json::UnitVariant {};
using OutlineAnchor = json::Newtype<IdRef<IdKind::OutlineItem>>;
using OutlinePosition = std::variant<OutlineFirst, OutlineLast, OutlineAnchor, OutlineAnchor>;
inline constexpr std::size_t kOutlineBefore = 2;
inline constexpr std::size_t kOutlineAfter = 3;

constexpr auto json_enum(json::Tag<OutlinePosition>) {
  return json::externally_tagged<OutlinePosition>("OutlinePosition", {"first", "last", "before", "after"});
}

// What becomes of a deleted item's children: removed with it, or put in its place.
enum class OutlineChildrenMode : std::uint8_t { Delete, Promote };

constexpr auto json_enum(json::Tag<OutlineChildrenMode>) {
  return json::plain_enum<OutlineChildrenMode>(
      {{"delete", OutlineChildrenMode::Delete}, {"promote", OutlineChildrenMode::Promote}});
}

// No colour leaves the item's colour entry out.
struct OutlineStyle {
  std::optional<Rgb> color;
  bool bold = false;
  bool italic = false;
  friend bool operator==(const OutlineStyle&, const OutlineStyle&) = default;
};
constexpr auto json_record(json::Tag<OutlineStyle>) {
  return args_record<OutlineStyle>("OutlineStyle",
                                   json::defaulted<json::NullOr<ColourForm>>("color", &OutlineStyle::color),
                                   json::defaulted("bold", &OutlineStyle::bold),
                                   json::defaulted("italic", &OutlineStyle::italic));
}

// No parent: the outline's top level.
struct AddOutlineItem {
  std::optional<ElementId> parent;
  OutlinePosition at;
  std::string title;
  LinkTarget target;
  OutlineStyle style;
  friend bool operator==(const AddOutlineItem&, const AddOutlineItem&) = default;
};
constexpr auto json_record(json::Tag<AddOutlineItem>) {
  return args_record<AddOutlineItem>(
      "AddOutlineItem", json::defaulted<json::NullOr<OutlineItemIdForm>>("parent", &AddOutlineItem::parent),
      json::required("at", &AddOutlineItem::at), json::required("title", &AddOutlineItem::title),
      json::required("target", &AddOutlineItem::target), json::defaulted("style", &AddOutlineItem::style));
}

// Each property not given (absent or null) is kept; none is removed. A style given
// replaces the colour and both flags together.
struct UpdateOutlineItem {
  ElementId item;
  std::optional<std::string> title;
  std::optional<LinkTarget> target;
  std::optional<OutlineStyle> style;
  std::optional<bool> open;
  friend bool operator==(const UpdateOutlineItem&, const UpdateOutlineItem&) = default;
};
constexpr auto json_record(json::Tag<UpdateOutlineItem>) {
  return args_record<UpdateOutlineItem>(
      "UpdateOutlineItem", json::required<OutlineItemIdForm>("item", &UpdateOutlineItem::item),
      json::defaulted("title", &UpdateOutlineItem::title), json::defaulted("target", &UpdateOutlineItem::target),
      json::defaulted("style", &UpdateOutlineItem::style), json::defaulted("open", &UpdateOutlineItem::open));
}

// The item moves with its descendants; no parent: the outline's top level.
struct MoveOutlineItem {
  ElementId item;
  std::optional<ElementId> parent;
  OutlinePosition at;
  friend bool operator==(const MoveOutlineItem&, const MoveOutlineItem&) = default;
};
constexpr auto json_record(json::Tag<MoveOutlineItem>) {
  return args_record<MoveOutlineItem>(
      "MoveOutlineItem", json::required<OutlineItemIdForm>("item", &MoveOutlineItem::item),
      json::defaulted<json::NullOr<OutlineItemIdForm>>("parent", &MoveOutlineItem::parent),
      json::required("at", &MoveOutlineItem::at));
}

// What becomes of the children has no default.
struct DeleteOutlineItem {
  ElementId item;
  OutlineChildrenMode children = OutlineChildrenMode::Delete;
  friend bool operator==(const DeleteOutlineItem&, const DeleteOutlineItem&) = default;
};
constexpr auto json_record(json::Tag<DeleteOutlineItem>) {
  return args_record<DeleteOutlineItem>("DeleteOutlineItem",
                                        json::required<OutlineItemIdForm>("item", &DeleteOutlineItem::item),
                                        json::required("children", &DeleteOutlineItem::children));
}

}  // namespace osmirapdf::ops
