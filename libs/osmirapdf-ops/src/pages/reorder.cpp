/*
 * Closes a page reorder once the new tree is in the store: it reads the order again, shifts the
 * page labels to match, and builds the change record.
 */
#include "osmirapdf/ops/pages/reorder.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/ops/pages/labels.hpp"
#include "osmirapdf/ops/pages/page_fields.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

bool page_ids_equal(std::span<const ElementId> a, std::span<const ElementId> b) { return std::ranges::equal(a, b); }

ExecuteResult finish_reorder(cos::ObjectStore& store, const PageListing& before, std::span<const ElementId> moved) {
  OSMIRA_TRY(std::vector<ElementId> after, collect_pages(store.reader()));
  // Moving a page to where it already stands ends here, with the labels left alone.
  if (page_ids_equal(after, before.pages)) return nothing_changed(before);
  OSMIRA_TRY_VOID(shift_page_labels(store, before.pages, after));
  OpChangeRecord record;
  OSMIRA_TRY(record.fields_on_changed_pages, list_page_fields(store.reader(), moved, PageChangeReason::Moved));
  record.touched.assign(moved.begin(), moved.end());
  // Moved only now, because the label shift above needs both orders.
  record.page_order = std::move(after);
  return record;
}

}  // namespace osmirapdf::ops
