/*
 * Sets or clears page boxes, and crops pages by margins measured on the page as it is seen. Both
 * edits take the same path: select the pages, note their visible boxes, check each page and gather
 * its new entries, write them, and build the change record. All checks come before the first
 * write, so a bad box on the last page leaves the first one unchanged. The visible boxes must be
 * noted before the write, because the change record needs the earlier state.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/execute.hpp"
#include "osmirapdf/ops/pages/page_boxes.hpp"
#include "osmirapdf/ops/pages/page_list.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

// One page's new entries, decided before anything is written.
struct PageWrite {
  syntax::ObjectId object;
  // The keys are views, so they must point to text that outlives the write, as the string literals
  // used below do.
  std::vector<std::pair<std::string_view, syntax::Patch<PageRect>>> boxes;
};

OpError invalid_op(std::string_view message) { return OpError(OpError::Kind::InvalidOp, std::string(message)); }

constexpr std::string_view kBoxWithoutArea = "a page box must be finite and have an area";
constexpr std::string_view kBoxOutsideMedia = "a page box must lie inside the media box";

// The corners must come in order: 100 0 0 100 is refused, not turned round. The finite test is
// needed as well, because an infinite x1 would pass the comparison with x0.
bool finite_with_area(const PageRect& box) {
  return std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) && std::isfinite(box.y1) &&
         box.x1 > box.x0 && box.y1 > box.y0;
}

// Compared exactly: a box larger by any amount leaves the media box.
bool inside(const PageRect& box, const PageRect& media) {
  // Shared edges count as inside, so a box equal to the media box passes.
  return box.x0 >= media.x0 && box.y0 >= media.y0 && box.x1 <= media.x1 && box.y1 <= media.y1;
}

// The corners are taken over as they stand, without sorting, so the order has to be tested by the
// caller.
PageRect page_rect(const model::Rect& rect) { return PageRect{rect.x1, rect.y1, rect.x2, rect.y2}; }

syntax::Object box_object(const PageRect& box) {
  const std::array numbers{box.x0, box.y0, box.x1, box.y1};
  return syntax::Object(number_array(numbers));
}

// The pages the record names, checked against the document's: the listing, the
// selection in its order and the tree to read them from.
struct Selected {
  PageListing listing;
  std::vector<ElementId> pages;
  model::PageTree tree;
};

std::expected<Selected, OpError> select_pages(cos::ObjectStore& store, const std::vector<ElementId>& requested) {
  OSMIRA_TRY_VOID(check_own_page_objects(requested));
  OSMIRA_TRY(PageListing listing, list_page_ids(store));
  OSMIRA_TRY(std::vector<ElementId> pages, check_page_selection(listing.pages, requested));
  auto tree = model::read_page_tree(store.reader());
  if (!tree) return std::unexpected(OpError(std::move(tree.error())));
  return Selected{std::move(listing), std::move(pages), std::move(*tree)};
}

std::expected<model::PageGeometry, OpError> geometry_of(const model::PageHandle& page) {
  auto geometry = model::page_geometry(page);
  if (!geometry) return std::unexpected(OpError(std::move(geometry.error())));
  return *geometry;
}

std::expected<model::PageHandle, OpError> page_of(const model::PageTree& tree, const ElementId& id) {
  const auto page = model::page_by_id(tree, id);
  if (!page) return std::unexpected(unknown_page(id));
  return *page;
}

// The media box the page's other boxes must lie in: the new one, else the page's
// own or inherited one when it has an area, else what the page shows.
std::expected<PageRect, OpError> reference_media_box(const model::PageHandle& page, const PageBoxes& boxes) {
  // A new media box is returned untested here; check_boxes looks at its area.
  if (boxes.media) return *boxes.media;
  auto effective = model::page_boxes(page);
  if (!effective) return std::unexpected(OpError(std::move(effective.error())));
  // A box such as 0 0 0 0 has no area and could hold no other box, so the shown geometry stands in
  // for it.
  if (effective->media && effective->media->x1 < effective->media->x2 && effective->media->y1 < effective->media->y2)
    return page_rect(*effective->media);
  OSMIRA_TRY(const model::PageGeometry geometry, geometry_of(page));
  return PageRect{geometry.x0, geometry.y0, geometry.x1, geometry.y1};
}

// The media box is tested even if the request does not set it, since the others are measured
// against it. With media 0 0 612 792, a crop of 10 10 612 792 passes and one of 10 10 612.5 792
// fails.
std::expected<void, OpError> check_boxes(const model::PageHandle& page, const PageBoxes& boxes) {
  OSMIRA_TRY(const PageRect media, reference_media_box(page, boxes));
  if (!finite_with_area(media)) return std::unexpected(invalid_op(kBoxWithoutArea));
  for (const syntax::Patch<PageRect>* box : {&boxes.crop, &boxes.bleed, &boxes.trim, &boxes.art}) {
    // A box that is cleared or left alone brings no numbers to test.
    if (!box->is_set()) continue;
    if (!finite_with_area(box->value())) return std::unexpected(invalid_op(kBoxWithoutArea));
    if (!inside(box->value(), media)) return std::unexpected(invalid_op(kBoxOutsideMedia));
  }
  return {};
}

// Each page's object written from a changed copy only: a page that already holds
// the boxes is not journaled. A page object that is gone is passed over.
std::expected<void, OpError> write_boxes(cos::ObjectStore& store, const std::vector<PageWrite>& writes) {
  for (const PageWrite& write : writes) {
    auto stored = store.get_object(write.object);
    if (!stored) return std::unexpected(OpError(std::move(stored.error())));
    if (!*stored || !**stored) continue;
    // The edits go to a copy, because the stored object is needed unchanged for the comparison
    // below.
    syntax::Object copy = ***stored;
    syntax::Dictionary* dict = copy.as_dictionary();
    if (dict == nullptr) continue;
    for (const auto& [key, box] : write.boxes) {
      // A patch has three states: set writes the box, clear removes the key, and neither leaves
      // the entry as it is.
      if (box.is_set())
        syntax::dict_set_object(*dict, key, box_object(box.value()));
      else if (box.is_clear())
        syntax::dict_remove(*dict, key);
    }
    if (copy == ***stored) continue;
    if (auto put = store.put_object(write.object, std::move(copy)); !put)
      return std::unexpected(OpError(std::move(put.error())));
  }
  return {};
}

std::expected<OpChangeRecord, OpError> finish(const cos::ObjectStore& store, Selected selected,
                                              const VisibleBoxes& before) {
  // The pages are moved out here and the listing just after. They are separate members, so the
  // listing is still whole when it is read.
  OSMIRA_TRY(OpChangeRecord record, box_change_record(store.reader(), std::move(selected.pages), before));
  if (selected.listing.rewritten) record.page_order = std::move(selected.listing.pages);
  return record;
}

}  // namespace

ExecuteResult execute(EditContext& context, const SetPageBoxes& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(Selected selected, select_pages(store, args.pages));
  if (selected.pages.empty()) return nothing_changed(selected.listing);
  OSMIRA_TRY(const VisibleBoxes before, visible_boxes(store.reader(), selected.pages));
  // This pass over all pages does nothing but check. The entries are built in the second loop,
  // once no page can be refused for its boxes.
  for (const ElementId& id : selected.pages) {
    OSMIRA_TRY(const model::PageHandle page, page_of(selected.tree, id));
    OSMIRA_TRY_VOID(check_boxes(page, args.boxes));
  }
  std::vector<PageWrite> writes;
  writes.reserve(selected.pages.size());
  for (const ElementId& id : selected.pages) {
    OSMIRA_TRY(const syntax::ObjectId object, page_object_ref(id));
    PageWrite write{object, {}};
    // The media box can be replaced but not cleared, so it is wrapped as a set patch or left out.
    // The other four pass on whatever state the request gave them.
    if (args.boxes.media) write.boxes.emplace_back("MediaBox", syntax::Patch<PageRect>::set(*args.boxes.media));
    write.boxes.emplace_back("CropBox", args.boxes.crop);
    write.boxes.emplace_back("BleedBox", args.boxes.bleed);
    write.boxes.emplace_back("TrimBox", args.boxes.trim);
    write.boxes.emplace_back("ArtBox", args.boxes.art);
    writes.push_back(std::move(write));
  }
  OSMIRA_TRY_VOID(write_boxes(store, writes));
  return finish(store, std::move(selected), before);
}

ExecuteResult execute(EditContext& context, const CropPages& args) {
  const CropMargins& m = args.margins;
  for (const double margin : {m.top, m.right, m.bottom, m.left})
    if (!std::isfinite(margin) || margin < 0)
      return std::unexpected(invalid_op("margins must be finite and not negative"));
  // Two huge margins may add up to infinity; the comparison with the page's size below then
  // refuses them.
  const double h = m.left + m.right;
  const double v = m.top + m.bottom;

  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(Selected selected, select_pages(store, args.pages));
  if (selected.pages.empty()) return nothing_changed(selected.listing);
  OSMIRA_TRY(const VisibleBoxes before, visible_boxes(store.reader(), selected.pages));
  std::vector<PageWrite> writes;
  writes.reserve(selected.pages.size());
  for (const ElementId& id : selected.pages) {
    OSMIRA_TRY(const model::PageHandle page, page_of(selected.tree, id));
    OSMIRA_TRY(const model::PageGeometry g, geometry_of(page));
    // After an odd number of quarter turns the page is seen on its side, so width and height
    // change places. A 612 by 792 box with rotation 1 and user unit 1 is seen 792 wide and 612
    // high.
    const bool upright = g.rotation % 2 == 0;
    const double width = (upright ? g.x1 - g.x0 : g.y1 - g.y0) * g.user_unit;
    const double height = (upright ? g.y1 - g.y0 : g.x1 - g.x0) * g.user_unit;
    // Margins that use up the page exactly are refused too: 306 left and 306 right on a width of
    // 612 leave nothing.
    if (h >= width || v >= height) return std::unexpected(invalid_op("the margins leave no page to show"));
    // Both points are given as seen, from the top left corner downwards. At 612 by 792 with
    // margins top 10, right 20, bottom 30 and left 40 they are (40, 10) and (592, 762), which are
    // then taken back to page coordinates.
    const model::Point a = rotated_box_point(g, {m.left, m.top});
    const model::Point b = rotated_box_point(g, {width - m.right, height - m.bottom});
    // Which of the two points has the smaller x or y depends on the rotation, so the corners are
    // sorted for the box.
    const PageRect crop{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    OSMIRA_TRY(const syntax::ObjectId object, page_object_ref(id));
    writes.push_back(PageWrite{object, {{"CropBox", syntax::Patch<PageRect>::set(crop)}}});
  }
  OSMIRA_TRY_VOID(write_boxes(store, writes));
  return finish(store, std::move(selected), before);
}

}  // namespace osmirapdf::ops
