/*
 * Finds annotations whose rectangle lies outside the visible page and tells for each whether some
 * part of it still reaches the page. A first walk over the pages gives each annotation occurrence
 * a Placement, measured in view coordinates. A second pass merges occurrences by id, leaves out
 * popups that belong to another annotation, and drops ids that are on the page somewhere. In the
 * resulting map, true means the annotation reaches the page and false means it does not.
 */
#include "osmirapdf/model/off_page.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "annotations/page_annotations.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/model/attachments.hpp"
#include "osmirapdf/model/geometry.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/values.hpp"

namespace osmirapdf::model {

namespace {

// OnPage is also the answer when nothing can be measured: no Rect, an unusable Rect or no page
// geometry. ReachesPage means the Rect is outside, but an icon or the drawn shape is not.
enum class Placement : std::uint8_t { OnPage, ReachesPage, OffPage };

// Size of the page as displayed. Its origin is 0,0, which is why outside compares the far edges of
// a box with zero.
struct ViewArea {
  double width = 0;
  double height = 0;
};

// Touching an edge counts as outside for a proper box; a degenerate box lying on
// an edge still counts as inside, so a zero-width mark on the border is kept.
bool outside(const ViewArea& area, const Rect& box) {
  // With a width of 600, a box from x 600 to 620 is outside because 600 <= 600 holds. A box with
  // x1 and x2 both 600 takes the looser test below, where 600 < 600 fails, so it stays inside.
  // Having no extent in one direction is enough for the looser test.
  const bool proper = box.x2 - box.x1 > 0 && box.y2 - box.y1 > 0;
  if (proper) {
    return area.width <= box.x1 || area.height <= box.y1 || box.x2 <= 0 || box.y2 <= 0;
  }
  return area.width < box.x1 || area.height < box.y1 || box.x2 < 0 || box.y2 < 0;
}

// Smallest box around the points of the shape, in the coordinates the points came in. Empty when
// the geometry is of another kind or holds no points.
std::optional<Rect> geometry_bounds(const AnnotGeometry& geometry) {
  std::vector<Point> points;
  if (const auto* quads = std::get_if<QuadsGeometry>(&geometry)) {
    for (const Quad& q : quads->quads) {
      // A quad is eight numbers in x, y pairs, so i takes 0, 2, 4 and 6 and yields four corners.
      for (std::size_t i = 0; i < 8; i += 2) points.push_back(Point{q[i], q[i + 1]});
    }
  } else if (const auto* ink = std::get_if<InkGeometry>(&geometry)) {
    for (const auto& stroke : ink->strokes) points.insert(points.end(), stroke.begin(), stroke.end());
  } else if (const auto* vertices = std::get_if<VerticesGeometry>(&geometry)) {
    points = vertices->points;
  } else if (const auto* callout = std::get_if<CalloutGeometry>(&geometry)) {
    points = callout->points;
  } else if (const auto* line = std::get_if<LineGeometry>(&geometry)) {
    points = {line->from, line->to};
  }
  if (points.empty()) return std::nullopt;
  Rect box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const Point& p : points) {
    box.x1 = std::min(box.x1, p.x);
    box.y1 = std::min(box.y1, p.y);
    box.x2 = std::max(box.x2, p.x);
    box.y2 = std::max(box.y2, p.y);
  }
  return box;
}

std::expected<Placement, cos::ReadError> placement(const cos::Reader& reader,
                                                   const std::optional<PageGeometry>& geometry,
                                                   const AnnotRecord& record,
                                                   const syntax::Dictionary& annot) {
  const syntax::Object* rect_value = syntax::dict_get(annot, "Rect");
  if (rect_value == nullptr || !geometry) return Placement::OnPage;
  auto rect = read_rect(reader, *rect_value);
  if (!rect) return std::unexpected(std::move(rect.error()));
  if (!*rect) return Placement::OnPage;

  const PageGeometry& g = *geometry;
  ViewArea area{(g.x1 - g.x0) * g.user_unit, (g.y1 - g.y0) * g.user_unit};
  // An odd rotation lays the page on its side: 612 by 792 becomes 792 by 612. The swap has to
  // precede the first comparison with a box in view coordinates.
  if (g.rotation % 2 == 1) std::swap(area.width, area.height);
  const ViewTransform view = g;
  if (!outside(area, rect_to_view(view, **rect))) return Placement::OnPage;

  // Smallest side of a mark that hangs from the upper-left corner of its Rect whatever the zoom or
  // rotation. Text notes get at least 24; the NoZoom (8) and NoRotate (16) flags keep the Rect's
  // own size, hence 0. A Text note 10 wide with a user unit of 2 gets max(10, 24) * 2 = 48.
  std::optional<double> icon;
  if (record.kind.is(AnnotKindTag::Text)) {
    icon = 24;
  } else if ((record.flags & (8u | 16u)) != 0) {
    icon = 0;
  }
  if (icon) {
    const Point corner = point_to_view(view, Point{(*rect)->x1, (*rect)->y2});
    const double w = std::max((*rect)->x2 - (*rect)->x1, *icon) * g.user_unit;
    const double h = std::max((*rect)->y2 - (*rect)->y1, *icon) * g.user_unit;
    // The view's y axis runs downwards, so "down" from the corner is +y.
    if (!outside(area, Rect{corner.x, corner.y, corner.x + w, corner.y + h})) {
      return Placement::ReachesPage;
    }
  }

  // A normal appearance is drawn into the Rect, already found to be outside, so the shape's own
  // points no longer matter. This check must therefore come before the geometry is read. Only the
  // presence of N is tested.
  if (const syntax::Object* ap_value = syntax::dict_get(annot, "AP")) {
    auto ap = resolve_lenient(reader, *ap_value);
    if (!ap) return std::unexpected(std::move(ap.error()));
    if (*ap) {
      const syntax::Dictionary* ap_dict = dict_of(***ap);
      if (ap_dict != nullptr && syntax::dict_contains(*ap_dict, "N")) return Placement::OffPage;
    }
  }

  // Without a normal appearance the shape itself decides: a line with both ends on the page
  // reaches it even though its Rect is elsewhere.
  auto shape = read_annot_geometry(reader, record.kind, annot);
  if (!shape) return std::unexpected(std::move(shape.error()));
  const std::optional<Rect> bounds = geometry_bounds(*shape);
  if (!bounds) return Placement::OffPage;
  return outside(area, rect_to_view(view, *bounds)) ? Placement::OffPage : Placement::ReachesPage;
}

// One annotation as met on one page. An id can occur more than once, with a different verdict each
// time, when several pages list it.
struct Occurrence {
  ElementId id;
  AnnotKind kind;
  std::optional<ElementId> parent;
  std::optional<ElementId> popup;
  Placement verdict = Placement::OnPage;
};

}  // namespace

std::expected<OffPageMap, cos::ReadError> off_page_annotations(const cos::Reader& reader) {
  auto tree = read_page_tree(reader);
  if (!tree) return std::unexpected(std::move(tree.error()));
  return off_page_annotations(reader, *tree);
}

std::expected<OffPageMap, cos::ReadError> off_page_annotations(const cos::Reader& reader,
                                                               const PageTree& tree) {
  std::vector<Occurrence> occurrences;
  for (std::size_t p = 0; p < tree.page_count(); ++p) {
    const PageHandle page = page_at(tree, p);
    std::optional<PageGeometry> geometry;
    if (auto g = model::page_geometry(page)) {
      // A geometry failure that need not reach the caller leaves geometry empty, and placement
      // then counts this page's annotations as OnPage.
      geometry = *g;
    } else if (g.error().always_reaches_caller()) {
      return std::unexpected(std::move(g.error()));
    }

    auto walked = detail::for_each_page_annotation(
        reader, page.entry->dict, *page.id,
        [&](const detail::PageAnnotation& annot) -> std::expected<void, cos::ReadError> {
          auto record = read_annotation_record(reader, annot.id, annot.index, annot.dict);
          if (!record) return std::unexpected(std::move(record.error()));
          auto verdict = placement(reader, geometry, *record, annot.dict);
          if (!verdict) return std::unexpected(std::move(verdict.error()));
          occurrences.push_back(
              Occurrence{record->id, record->kind, record->parent, record->popup, *verdict});
          return {};
        });
    if (!walked) return std::unexpected(std::move(walked.error()));
  }

  // Both sets must be complete before the verdicts are merged, since a popup may come earlier in
  // the walk than its parent.
  std::set<ElementId> all;
  std::set<ElementId> popups_named;
  for (const Occurrence& o : occurrences) {
    all.insert(o.id);
    if (o.popup && *o.popup != o.id) popups_named.insert(*o.popup);
  }

  std::set<ElementId> on_page;
  OffPageMap result;
  for (const Occurrence& o : occurrences) {
    if (o.kind.is(AnnotKindTag::Popup)) {
      // A popup that names itself as parent is not owned, and neither is one whose parent was not
      // met on a page; such popups are judged like other annotations.
      const bool owned_by_parent = o.parent && *o.parent != o.id && all.contains(*o.parent);
      if (owned_by_parent || popups_named.contains(o.id)) continue;
    }
    if (o.verdict == Placement::OnPage) {
      on_page.insert(o.id);
      continue;
    }
    // Once true, the value stays true: OffPage followed by ReachesPage gives true, and so does the
    // reverse order.
    result[o.id] = result[o.id] || o.verdict == Placement::ReachesPage;
  }
  // Being on the page once outweighs verdicts from other pages. It is done last because the OnPage
  // occurrence may come after the others.
  for (const ElementId& id : on_page) result.erase(id);
  return result;
}

}  // namespace osmirapdf::model
