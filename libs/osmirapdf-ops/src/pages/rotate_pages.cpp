/*
 * Sets the selected pages to an angle, or turns them by one, and reports the pages that were
 * written. The request is checked first, then the page tree is read once, and the angle of each
 * page is settled before the first write. That same tree is passed on to the writing step, so the
 * pages are not looked up afresh in the document. The pages written then decide which form fields
 * are listed in the change record.
 */
#include <cstdint>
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
#include "osmirapdf/ops/pages/rotation.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

// The quarter turns each selected page is to show, in selection order. A turn starts
// from what the page shows now, read before any page is written: a /Rotate that is
// no multiple of 90 shows as none.
std::expected<std::vector<Angle>, OpError> wanted_rotations(const model::PageTree& tree,
                                                            const std::vector<ElementId>& selection,
                                                            const RotatePages& args) {
  std::vector<Angle> wanted(selection.size(), args.angle);
  // In the other modes the angle is absolute, so each page gets the same value.
  if (!std::holds_alternative<RotateTurn>(args.mode)) return wanted;
  for (std::size_t i = 0; i < selection.size(); ++i) {
    const auto page = model::page_by_id(tree, selection[i]);
    if (!page) return std::unexpected(unknown_page(selection[i]));
    auto current = model::page_rotation(tree, *page->entry);
    if (!current) return std::unexpected(OpError(std::move(current.error())));
    // Turns wrap at four: a page showing 3 (270 degrees) turned by 2 ends at 1 (90 degrees).
    wanted[i].quarter_turns = static_cast<std::uint8_t>((*current + args.angle.quarter_turns) % 4);
  }
  return wanted;
}

}  // namespace

ExecuteResult execute(EditContext& context, const RotatePages& args) {
  Document& document = context.document;
  OSMIRA_TRY_VOID(check_own_page_objects(args.pages));
  OSMIRA_TRY(const PageListing listing, list_page_ids(document.store()));
  OSMIRA_TRY(const std::vector<ElementId> selection, check_page_selection(listing.pages, args.pages));
  auto tree = model::read_page_tree(document.reader());
  if (!tree) return std::unexpected(OpError(std::move(tree.error())));
  OSMIRA_TRY(const std::vector<Angle> wanted, wanted_rotations(*tree, selection, args));
  OpChangeRecord record;
  for (std::size_t i = 0; i < selection.size(); ++i) {
    OSMIRA_TRY(std::vector<ElementId> written,
               set_page_rotation(document, *tree, RotatePage{selection[i], wanted[i]}));
    for (ElementId& page : written) record.touched.push_back(std::move(page));
  }
  // A page that already shows its wanted angle adds nothing to the list, so an empty list means no
  // page was written.
  if (record.touched.empty()) return nothing_changed(listing);
  OSMIRA_TRY(record.fields_on_changed_pages,
             list_page_fields(document.reader(), record.touched, PageChangeReason::Reshaped));
  if (listing.rewritten) record.page_order = listing.pages;
  return record;
}

}  // namespace osmirapdf::ops
