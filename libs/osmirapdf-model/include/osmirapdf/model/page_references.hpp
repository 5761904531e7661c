#pragma once

// Everything in a document that points at given pages: outline items, annotations,
// named destinations and the open action whose destination targets one of them,
// structure elements and their content references whose Pg is one of them, and the
// form-field widgets that sit on them. It only reads; page operations use the list
// to repair what would point at a removed or changed page.

#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/destination.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// The destination is a Dest value (or an open action that is a destination array).
struct FromDest {
  std::optional<syntax::Bytes> name;  // the name it was reached through
  friend bool operator==(const FromDest&, const FromDest&) = default;
};
// The destination is the D of a GoTo action.
struct FromAction {
  std::optional<syntax::Bytes> name;
  std::optional<syntax::ObjectId> action;  // when the action is an indirect object
  friend bool operator==(const FromAction&, const FromAction&) = default;
};
using DestSource = std::variant<FromDest, FromAction>;

// Whether the destination was reached through a name rather than given in place.
inline bool reached_through_name(const DestSource& source) {
  return std::visit([](const auto& from) { return from.name.has_value(); }, source);
}

namespace referrer {
struct OutlineItem {
  DestSource source;
  ElementId item;
  friend bool operator==(const OutlineItem&, const OutlineItem&) = default;
};
struct Annotation {
  DestSource source;
  ElementId page;  // the page whose Annots lists the annotation
  syntax::ObjectId annot;
  friend bool operator==(const Annotation&, const Annotation&) = default;
};
struct NamedDestination {
  syntax::Bytes name;
  bool in_dests_dictionary = false;  // false: the Dests name tree
  friend bool operator==(const NamedDestination&, const NamedDestination&) = default;
};
struct OpenAction {
  DestSource source;
  friend bool operator==(const OpenAction&, const OpenAction&) = default;
};
struct StructElement {
  std::optional<syntax::ObjectId> element;
  friend bool operator==(const StructElement&, const StructElement&) = default;
};
struct StructContentRef {
  std::optional<syntax::ObjectId> element;
  std::uint64_t kid_index = 0;  // position in the element's K list
  std::optional<syntax::ObjectId> kid;
  friend bool operator==(const StructContentRef&, const StructContentRef&) = default;
};
struct Widget {
  syntax::ObjectId widget;
  syntax::ObjectId field;
  bool via_annots = false;  // placed through a page's Annots, not through its P
  friend bool operator==(const Widget&, const Widget&) = default;
};
}  // namespace referrer

using PageReferrer =
    std::variant<referrer::OutlineItem, referrer::Annotation, referrer::NamedDestination,
                 referrer::OpenAction, referrer::StructElement, referrer::StructContentRef,
                 referrer::Widget>;

struct PageReference {
  PageReferrer referrer;
  ElementId page;  // one of the requested pages
  friend bool operator==(const PageReference&, const PageReference&) = default;
};

struct FoundDestination {
  Destination destination;
  DestSource source;
};

// Outline items, annotations, named destinations, the open action, the structure
// tree and the form fields, in that order. Pages compare as whole identifiers, so
// pass the ones the page tree gives.
[[nodiscard]] std::expected<std::vector<PageReference>, cos::ReadError> page_references(
    const cos::Reader& reader, const std::vector<ElementId>& pages);

// The destination of an outline item or annotation: its Dest, else its A.
[[nodiscard]] std::expected<std::optional<FoundDestination>, cos::ReadError> item_destination(
    DocModel& model, const syntax::Dictionary& dict);

// The D of a GoTo action; any other kind (its Next chain included) gives none.
[[nodiscard]] std::expected<std::optional<FoundDestination>, cos::ReadError> action_destination(
    DocModel& model, const syntax::Dictionary& action, std::optional<syntax::ObjectId> id);

// A copy of the dictionary (or stream dictionary) a value resolves to.
[[nodiscard]] std::expected<std::optional<syntax::Dictionary>, cos::ReadError> resolve_to_dict(
    const cos::Reader& reader, const syntax::Object& value);

bool looks_like_widget(const syntax::Dictionary& dict);

}  // namespace osmirapdf::model
