#pragma once

// The argument records of the link operations and the values they share with the
// annotation records: the rectangle, the point, the quadrilateral and the list of
// marked-content identifiers. They check form only: whether the page, the link or a
// named destination exists is the executor's to say.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/ops/records/forms.hpp"
#include "osmirapdf/ops/records/link_target.hpp"
#include "osmirapdf/ops/records/record.hpp"
#include "osmirapdf/syntax/patch.hpp"

namespace osmirapdf::ops {

using build::NormalRectForm;
using build::WireRect;

using build::Point;

using build::Quad;

// quads and marked have defaults but are no optional values: null is refused.
struct AddLink {
  ElementId page;
  WireRect rect;
  std::vector<Quad> quads;
  LinkTarget target;
  std::optional<std::string> contents;
  std::optional<std::string> nm;
  std::vector<std::uint32_t> marked;
  friend bool operator==(const AddLink&, const AddLink&) = default;
};
constexpr auto json_record(json::Tag<AddLink>) {
  return args_record<AddLink>(
      "AddLink", json::required<PageIdForm>("page", &AddLink::page),
      json::required<NormalRectForm>("rect", &AddLink::rect), json::defaulted("quads", &AddLink::quads),
      json::required("target", &AddLink::target), json::defaulted("contents", &AddLink::contents),
      json::defaulted("nm", &AddLink::nm), json::defaulted("marked", &AddLink::marked));
}

// For rect, quads and target absent and null both give nothing new; an empty quads
// list is a list given. contents: absent keeps, null removes, a text sets.
struct UpdateLink {
  ElementId link;
  std::optional<WireRect> rect;
  std::optional<std::vector<Quad>> quads;
  std::optional<LinkTarget> target;
  syntax::Patch<std::string> contents;
  friend bool operator==(const UpdateLink&, const UpdateLink&) = default;
};
constexpr auto json_record(json::Tag<UpdateLink>) {
  return args_record<UpdateLink>(
      "UpdateLink", json::required<AnnotIdForm>("link", &UpdateLink::link),
      json::defaulted<json::NullOr<NormalRectForm>>("rect", &UpdateLink::rect),
      json::defaulted("quads", &UpdateLink::quads), json::defaulted("target", &UpdateLink::target),
      json::defaulted("contents", &UpdateLink::contents));
}

struct DeleteLink {
  ElementId link;
  friend bool operator==(const DeleteLink&, const DeleteLink&) = default;
};
constexpr auto json_record(json::Tag<DeleteLink>) {
  return args_record<DeleteLink>("DeleteLink", json::required<AnnotIdForm>("link", &DeleteLink::link));
}

}  // namespace osmirapdf::ops
