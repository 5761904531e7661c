#pragma once

// Destinations, wherever the document holds them (an outline item's Dest, a GoTo
// action's D, a link's Dest, the OpenAction), read into one record; and the map of
// named destinations from the Dests name tree and the catalog's Dests dictionary.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

namespace dest {
struct XYZ {
  std::optional<double> left, top, zoom;
  friend bool operator==(const XYZ&, const XYZ&) = default;
};
struct Fit {
  friend bool operator==(const Fit&, const Fit&) = default;
};
struct FitH {
  std::optional<double> top;
  friend bool operator==(const FitH&, const FitH&) = default;
};
struct FitV {
  std::optional<double> left;
  friend bool operator==(const FitV&, const FitV&) = default;
};
struct FitR {
  Rect rect;  // lower-left corner first
  friend bool operator==(const FitR&, const FitR&) = default;
};
struct FitB {
  friend bool operator==(const FitB&, const FitB&) = default;
};
struct FitBH {
  std::optional<double> top;
  friend bool operator==(const FitBH&, const FitBH&) = default;
};
struct FitBV {
  std::optional<double> left;
  friend bool operator==(const FitBV&, const FitBV&) = default;
};
}  // namespace dest

using DestView = std::variant<dest::XYZ, dest::Fit, dest::FitH, dest::FitV, dest::FitR, dest::FitB,
                              dest::FitBH, dest::FitBV>;

struct Destination {
  std::optional<std::uint64_t> page_index;  // 0-based, document order
  std::optional<ElementId> page;            // kind Page
  std::optional<DestView> view;
  // The name (or string bytes) the destination was reached through.
  std::optional<syntax::Bytes> name;
  // The explicit array; for a name whose value is no array, that value; null for a
  // name that is not defined.
  syntax::Object value;
};

struct PageTarget {
  std::optional<std::uint64_t> page_index;
  std::optional<ElementId> page;
};

// A destination value: an array, a name, a string, or a dictionary with D. None when
// the value is absent or holds no destination and no name.
[[nodiscard]] std::expected<std::optional<Destination>, cos::ReadError> read_destination(
    DocModel& model, const syntax::Object& value);

// The named-destination map, built on first use and kept in the model.
[[nodiscard]] std::expected<const NamedDestinationMap*, cos::ReadError> named_destinations(DocModel& model);

// None when the map has no such name.
[[nodiscard]] std::expected<std::optional<Destination>, cos::ReadError> find_named_destination(
    DocModel& model, syntax::BytesView name);

// The page a destination array's first element (as stored) names.
[[nodiscard]] std::expected<PageTarget, cos::ReadError> dest_page_target(DocModel& model,
                                                           const syntax::Object* first);

// The view of a destination array's elements.
[[nodiscard]] std::expected<std::optional<DestView>, cos::ReadError> dest_view(
    const cos::Reader& reader, std::span<const syntax::Object> elements);

// A destination that reads no page: with a name, only the name and the value are set;
// without one, none.
std::optional<Destination> unresolved_destination(std::optional<syntax::Bytes> name,
                                                  syntax::Object value);

}  // namespace osmirapdf::model
