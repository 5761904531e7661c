/*
 * Carries out two page operations: giving pages a new size, and making them portrait or landscape.
 * Both first resolve the whole selection to page ids and geometry, then describe a change as a
 * matrix from the old displayed page to the new one. transform_pages applies those matrices to the
 * content and to what is placed on the page. An orientation change by a method other than swapping
 * the box takes another path and adds a quarter turn to the page's rotation instead.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/execute.hpp"
#include "osmirapdf/ops/pages/page_boxes.hpp"
#include "osmirapdf/ops/pages/page_fields.hpp"
#include "osmirapdf/ops/pages/page_list.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/ops/pages/page_transform.hpp"
#include "osmirapdf/ops/pages/rotation.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

constexpr double kMaxPageSide = 14'400;
constexpr std::string_view kBadSize = "a page's width and height are above 0 and at most 14,400 points";

// Zero, negative, infinite and NaN sides are refused; exactly 14,400 passes.
bool valid_side(double side) { return std::isfinite(side) && side > 0 && side <= kMaxPageSide; }

// The shares of the free width put left of the old content and of the free height put
// above it, in the anchors' order.
constexpr std::array<std::array<double, 2>, 9> kAnchorFractions{{
    {0, 0}, {0.5, 0}, {1, 0}, {0, 0.5}, {0.5, 0.5}, {1, 0.5}, {0, 1}, {0.5, 1}, {1, 1},
}};

struct DisplayedSize {
  double width = 0;
  double height = 0;
};

// The size as a viewer shows it: the user unit scales it, and an odd number of quarter turns swaps
// the sides. A 612 by 792 box with rotation 1 and unit 1 is displayed as 792 by 612.
DisplayedSize displayed(const model::PageGeometry& g) {
  const double w = g.user_unit * (g.x1 - g.x0);
  const double h = g.user_unit * (g.y1 - g.y0);
  return g.rotation % 2 == 1 ? DisplayedSize{h, w} : DisplayedSize{w, h};
}

std::expected<model::PageTree, OpError> page_tree(const Document& document) {
  auto tree = model::read_page_tree(document.reader());
  if (!tree) return std::unexpected(OpError(std::move(tree.error())));
  return std::move(*tree);
}

// The two vectors run in parallel: geometry[i] belongs to pages[i].
struct Candidates {
  std::vector<ElementId> pages;
  std::vector<model::PageGeometry> geometry;
};

// The selection with each page's geometry, every page found before any is written.
std::expected<Candidates, OpError> selected_geometry(Document& document, const std::vector<ElementId>& requested) {
  OSMIRA_TRY(const PageListing listing, list_page_ids(document.store()));
  OSMIRA_TRY(std::vector<ElementId> selection, check_page_selection(listing.pages, requested));
  OSMIRA_TRY(const model::PageTree tree, page_tree(document));
  Candidates out;
  for (ElementId& page : selection) {
    const auto handle = model::page_by_id(tree, page);
    if (!handle) return std::unexpected(unknown_page(page));
    auto geometry = model::page_geometry(*handle);
    if (!geometry) return std::unexpected(OpError(std::move(geometry.error())));
    out.geometry.push_back(*geometry);
    out.pages.push_back(std::move(page));
  }
  return out;
}

// The frame of each page: where the old displayed page lands on the new one. "scale"
// fits it and centres it, each offset one fused product-and-difference before halving;
// "extend" keeps its size and shares the free space out by the anchor.
model::Matrix resize_frame(const ResizeMode& mode, double cw, double ch, double tw, double th) {
  if (const auto* extend = std::get_if<ResizeExtend>(&mode)) {
    // With the middle anchor (0.5, 0.5), going from 600 to 700 wide shifts the content by 0.5 *
    // 100 = 50. On a smaller page the free space is negative, so the content runs over the edges
    // by the same shares.
    const auto [fx, fy] = kAnchorFractions[extend->anchor.index()];
    return {1, 0, 0, 1, fx * (tw - cw), fy * (th - ch)};
  }
  // The smaller ratio wins so that both sides fit. For 600 by 800 onto 300 by 600, s = min(0.5,
  // 0.75) = 0.5, the content becomes 300 by 400, and the offsets are 0 and (600 - 400) / 2 = 100.
  const double s = std::min(tw / cw, th / ch);
  return {s, 0, 0, s, std::fma(-s, cw, tw) / 2, std::fma(-s, ch, th) / 2};
}

}  // namespace

ExecuteResult execute(EditContext& context, const ResizePages& args) {
  if (!valid_side(args.size.width) || !valid_side(args.size.height))
    return std::unexpected(OpError(OpError::Kind::InvalidOp, std::string(kBadSize)));
  Document& document = context.document;
  OSMIRA_TRY_VOID(check_own_page_objects(args.pages));
  OSMIRA_TRY(Candidates selected, selected_geometry(document, args.pages));
  std::vector<PageTransform> frames;
  frames.reserve(selected.pages.size());
  for (std::size_t i = 0; i < selected.pages.size(); ++i) {
    const model::PageGeometry& g = selected.geometry[i];
    const DisplayedSize current = displayed(g);
    const bool turned = g.rotation % 2 == 1;
    // The requested size describes the unturned page, so a page with an odd rotation gets it
    // swapped here: 600 by 800 is displayed as 800 by 600. transform_pages swaps it back before it
    // writes the box.
    const double tw = turned ? args.size.height : args.size.width;
    const double th = turned ? args.size.width : args.size.height;
    frames.push_back(
        PageTransform{selected.pages[i], resize_frame(args.mode, current.width, current.height, tw, th), tw, th});
  }
  return transform_pages(document, std::move(selected.pages), frames);
}

ExecuteResult execute(EditContext& context, const SetOrientation& args) {
  Document& document = context.document;
  OSMIRA_TRY_VOID(check_own_page_objects(args.pages));
  OSMIRA_TRY(const Candidates selected, selected_geometry(document, args.pages));
  const bool landscape = std::holds_alternative<Landscape>(args.orientation);
  std::vector<ElementId> candidates;
  std::vector<std::size_t> places;
  std::vector<PageTransform> turns;
  for (std::size_t i = 0; i < selected.pages.size(); ++i) {
    const DisplayedSize size = displayed(selected.geometry[i]);
    // Both comparisons are strict, so a square page does not differ from either orientation and is
    // left alone.
    const bool differs = landscape ? size.width < size.height : size.height < size.width;
    if (!differs) continue;
    candidates.push_back(selected.pages[i]);
    places.push_back(i);
    // The displayed width and height change places, the content a quarter turn
    // clockwise with them.
    turns.push_back(PageTransform{selected.pages[i], {0, 1, -1, 0, size.height, 0}, size.height, size.width});
  }
  if (std::holds_alternative<OrientSwapBox>(args.method)) return transform_pages(document, std::move(candidates), turns);

  OpChangeRecord record;
  if (candidates.empty()) return record;
  OSMIRA_TRY(const model::PageTree tree, page_tree(document));
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // places leads from the shortened candidate list back to the page's entry in the selection.
    // The remainder wraps a rotation of 3 round to 0.
    const auto quarter = static_cast<std::uint8_t>((selected.geometry[places[i]].rotation + 1) % 4);
    OSMIRA_TRY(std::vector<ElementId> written,
               set_page_rotation(document, tree, RotatePage{candidates[i], Angle{quarter}}));
    for (ElementId& page : written) record.touched.push_back(std::move(page));
  }
  // The fields are listed once all rotations are written, for the pages that set_page_rotation
  // returned.
  OSMIRA_TRY(record.fields_on_changed_pages,
             list_page_fields(document.reader(), record.touched, PageChangeReason::Reshaped));
  return record;
}

}  // namespace osmirapdf::ops
