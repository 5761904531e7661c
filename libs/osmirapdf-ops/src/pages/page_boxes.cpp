/*
 * Measures the visible area of pages, converts display points to page coordinates, and reports
 * what a change of page boxes did. The boxes must be measured once before the edit and handed to
 * the change record, which measures them again afterwards and compares the two. The number writer
 * and the point conversion are plain calculations that need no document.
 */
#include "osmirapdf/ops/pages/page_boxes.hpp"

#include <cmath>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/pages/page_fields.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

// An edge that moves inwards by no more than this counts as unmoved, so rounding alone does not
// report a page as showing less.
constexpr double kShowingLessTolerance = 1e-6;
// Below this limit a whole double is exact and fits a 64-bit integer, so the cast in number_array
// loses nothing.
constexpr double kLargestWrittenInteger = 1e15;

// True as soon as one edge has moved inwards. A right edge going from 612 to 600 counts, and so
// does a box of the same size shifted sideways; a box that only grew does not.
bool shows_less(const model::Rect& before, const model::Rect& after) {
  return after.x1 > before.x1 + kShowingLessTolerance || after.y1 > before.y1 + kShowingLessTolerance ||
         after.x2 < before.x2 - kShowingLessTolerance || after.y2 < before.y2 - kShowingLessTolerance;
}

}  // namespace

std::expected<VisibleBoxes, OpError> visible_boxes(const cos::Reader& reader,
                                                   std::span<const records::ElementId> pages) {
  const std::set<records::ElementId> wanted(pages.begin(), pages.end());
  auto tree = model::read_page_tree(reader);
  if (!tree) return std::unexpected(OpError(std::move(tree.error())));
  VisibleBoxes boxes;
  for (std::size_t i = 0; i < tree->page_count(); ++i) {
    const model::PageHandle page = model::page_at(*tree, i);
    // Geometry is worked out for the wanted pages only, so an unreadable box on another page does
    // not fail the call. A wanted ID that the tree lacks gets no entry in the result.
    if (!wanted.contains(*page.id)) continue;
    auto geometry = model::page_geometry(page);
    if (!geometry) return std::unexpected(OpError(std::move(geometry.error())));
    boxes.insert_or_assign(*page.id, model::Rect{geometry->x0, geometry->y0, geometry->x1, geometry->y1});
  }
  return boxes;
}

// Judges the ID alone, without reading the document: success does not mean that such a page
// exists.
std::expected<syntax::ObjectId, OpError> page_object_ref(const records::ElementId& page) {
  const auto object = page.holder_object();
  if (page.path.empty() && object) return *object;
  return std::unexpected(OpError(OpError::Kind::DirectPage,
                                 fmt::format("page {} is not an object of its own", model::element_id_text(page)),
                                 page));
}

std::expected<void, OpError> check_own_page_objects(std::span<const records::ElementId> pages) {
  for (const records::ElementId& page : pages) OSMIRA_TRY_VOID(page_object_ref(page));
  return {};
}

// The display point counts from the top left with y going down, page coordinates from the bottom
// left with y going up. For a box from (0, 0) to (612, 792) at scale 2, display (100, 50) is (50,
// 767) unrotated and (25, 50) after one quarter turn. Rotation counts quarter turns, and the mask
// makes 5 act as 1.
model::Point rotated_box_point(const model::ViewTransform& placement, model::Point display) {
  const double g = 1 / placement.scale;
  const double a = display.x * g;
  const double b = display.y * g;
  switch (placement.rotation & 3U) {
    case 1: return {placement.x0 + b, placement.y0 + a};
    case 2: return {placement.x1 - a, placement.y0 + b};
    case 3: return {placement.x1 - b, placement.y1 - a};
    default: return {placement.x0 + a, placement.y1 - b};
  }
}

syntax::Array number_array(std::span<const double> numbers) {
  syntax::Array array;
  array.reserve(numbers.size());
  for (const double v : numbers) {
    // PDF has no notation for infinity or NaN, so these become 0. Whole values such as 612.0 go
    // out as integers, 0.5 as a real.
    if (!std::isfinite(v))
      array.emplace_back(0);
    else if (v == std::trunc(v) && std::fabs(v) < kLargestWrittenInteger)
      array.emplace_back(static_cast<std::int64_t>(v));
    else
      array.emplace_back(v);
  }
  return array;
}

std::expected<OpChangeRecord, OpError> box_change_record(const cos::Reader& reader,
                                                         std::vector<records::ElementId> selection,
                                                         const VisibleBoxes& before) {
  OSMIRA_TRY(const VisibleBoxes after, visible_boxes(reader, selection));
  OpChangeRecord record;
  for (const records::ElementId& page : selection) {
    const auto old_box = before.find(page);
    const auto new_box = after.find(page);
    if (old_box != before.end() && new_box != after.end() && shows_less(old_box->second, new_box->second))
      record.pages_showing_less.push_back(page);
  }
  OSMIRA_TRY(record.fields_on_changed_pages, list_page_fields(reader, selection, PageChangeReason::Reshaped));
  // Moved last, because the loop and the field listing above still read the selection.
  record.touched = std::move(selection);
  return record;
}

}  // namespace osmirapdf::ops
