#pragma once

// The read-only building blocks of the outline, page-information and page-label
// answers, and the conversion of a destination into a view of the displayed page
// (origin top left of the rotated visible box, y downwards, in points times
// UserUnit) that every answer carrying a destination uses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/destination.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/model/page_labels.hpp"
#include "osmirapdf/model/page_tree.hpp"

namespace osmirapdf::model::query {

struct ViewAt {
  std::optional<double> x, y, zoom;
  friend bool operator==(const ViewAt&, const ViewAt&) = default;
};
struct ViewFit {
  friend bool operator==(const ViewFit&, const ViewFit&) = default;
};
struct ViewFitWidth {
  std::optional<double> y;
  friend bool operator==(const ViewFitWidth&, const ViewFitWidth&) = default;
};
struct ViewFitHeight {
  std::optional<double> x;
  friend bool operator==(const ViewFitHeight&, const ViewFitHeight&) = default;
};
struct ViewFitRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x0 <= x1, y0 <= y1
  friend bool operator==(const ViewFitRect&, const ViewFitRect&) = default;
};
using TargetViewKind = std::variant<ViewAt, ViewFit, ViewFitWidth, ViewFitHeight, ViewFitRect>;

// "at", "fit", "fit-width", "fit-height", "fit-rect".
std::string_view target_view_name(const TargetViewKind& view);

struct TargetView {
  std::uint32_t page = 0;
  TargetViewKind view;
  friend bool operator==(const TargetView&, const TargetView&) = default;
};

// One outline item with its subtree, as the outline answer shows it.
struct OutlineNode {
  ElementId id;
  std::string title;
  bool open = false;
  std::optional<TargetView> target;
  std::optional<std::string> destination_name;
  std::optional<std::string> uri;
  std::optional<std::string> other_action;
  // A Named action that moves between pages (NextPage, PrevPage, FirstPage, LastPage),
  // for the viewer to perform; the first and last pages are also the target.
  std::optional<std::string> named_action;
  std::optional<std::array<std::uint8_t, 3>> color;
  bool bold = false;
  bool italic = false;
  std::vector<OutlineNode> children;
};

struct PageSummary {
  std::uint32_t index = 0;  // 0xFFFFFFFF when the index does not fit
  ElementId id;
  double width = 0;
  double height = 0;
  std::uint32_t rotation = 0;  // degrees
  std::optional<std::string> label;
};

struct LabelRangeEntry {
  ElementId page;
  std::uint8_t style = 255;  // the style's code; 255 for none
  std::string prefix;
  std::uint32_t first = 0;  // 0xFFFFFFFF when it does not fit
};

// The item and its subtree; none for an index outside the items. `transforms` are
// the pages' transforms in page order.
[[nodiscard]] std::expected<std::optional<OutlineNode>, cos::ReadError> outline_node(
    DocModel& model, std::size_t item, std::span<const ViewTransform> transforms);

// The item alone, its children left out: for writers that walk the items
// themselves. None for an index outside the items.
[[nodiscard]] std::expected<std::optional<OutlineNode>, cos::ReadError> outline_item_node(
    DocModel& model, std::size_t item, std::span<const ViewTransform> transforms);

// The destination's view on its page, whose transform the caller passes; none
// without a page index or when the index does not fit 32 bits.
std::optional<TargetView> destination_view(const Destination& destination,
                                           const ViewTransform& transform);

// Each component clamped to 0..1 and scaled to a byte, halves away from zero.
std::optional<std::array<std::uint8_t, 3>> outline_colour(const std::array<double, 3>& values);

// One summary per page in order, or the first error.
[[nodiscard]] std::expected<std::vector<PageSummary>, cos::ReadError> page_summaries(const PageTree& tree,
                                                                       PageLabelCache& labels);

// None when the range's first page is not in the tree.
std::optional<LabelRangeEntry> label_range_entry(const PageTree& tree, const PageLabelRange& range);

}  // namespace osmirapdf::model::query
