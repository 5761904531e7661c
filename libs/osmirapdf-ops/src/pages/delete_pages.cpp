/*
 * Deletes the selected pages and cleans up what pointed at them. The execute function first
 * gathers the references, fields and parent tree keys while the pages are still in place, then
 * takes the pages off the tree, and then removes or retargets references, prunes tags, drops
 * fields and shifts page labels. What each step changed is collected in one change record.
 */
#include <utility>
#include <vector>

#include "osmirapdf/model/page_list.hpp"
#include "osmirapdf/model/page_placement.hpp"
#include "osmirapdf/model/page_references.hpp"
#include "osmirapdf/model/page_tree_writer.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/deleted_pages.hpp"
#include "osmirapdf/ops/pages/execute.hpp"
#include "osmirapdf/ops/pages/labels.hpp"
#include "osmirapdf/ops/pages/page_fields.hpp"
#include "osmirapdf/ops/pages/page_list.hpp"
#include "osmirapdf/ops/pages/removed_pages.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

// The pages off the tree, which is then written once; the page objects stay in the
// store, unreached.
std::expected<void, OpError> take_off_tree(cos::ObjectStore& store, const std::vector<ElementId>& selection) {
  auto list = model::page_refs(store);
  if (!list) return std::unexpected(page_tree_error(std::move(list.error())));
  // One index for every page: looking each page up afresh would cost the whole tree
  // per page.
  const model::PageListIndex index = model::index_page_list(*list);
  for (const ElementId& page : selection) {
    const auto found = model::find_page(index, page);
    // An unknown page returns before the tree is written, so the pages unlinked so far are gone
    // only from the local list.
    if (!found) return std::unexpected(page_tree_error(model::UnknownPage{page}));
    model::unlink_page(*list, *found);
  }
  if (auto written = model::write_page_tree(std::move(*list)); !written)
    return std::unexpected(page_tree_error(std::move(written.error())));
  return {};
}

void append(std::vector<StructureEntry>& to, std::vector<ReferenceChange> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

ExecuteResult execute(EditContext& context, const DeletePages& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const PageListing before, list_page_ids(store));
  OSMIRA_TRY(const std::vector<ElementId> selection, check_page_selection(before.pages, args.pages));
  // An empty selection ends here with the listing unchanged. The next test refuses a selection
  // that covers the document, such as 3 pages out of 3, so at least one page stays.
  if (selection.empty()) return nothing_changed(before);
  if (selection.size() >= before.pages.size()) return std::unexpected(OpError(OpError::Kind::NoPagesLeft, ""));

  OSMIRA_TRY(const std::vector<model::PageReference> listed, model::page_references(store.reader(), selection));
  // The later steps work from this cloned list while they change the store it was read from.
  const std::vector<model::PageReference> referrers = clone_entries(listed);
  OpChangeRecord record;
  OSMIRA_TRY(record.fields_on_changed_pages,
             list_page_fields(store.reader(), selection, PageChangeReason::Deleted));
  // Read up front because the clean-up below may alter the page and annotation entries that hold
  // these keys.
  OSMIRA_TRY(const ParentTreeKeys keys, struct_parent_keys_of_pages(store, selection));

  OSMIRA_TRY_VOID(take_off_tree(store, selection));
  // Anything other than an explicit request to remove references means they are retargeted.
  const RemovedPageReferences mode = std::holds_alternative<ReferencesRemove>(args.references)
                                         ? RemovedPageReferences::Remove
                                         : RemovedPageReferences::Retarget;
  OSMIRA_TRY(record.structure_entries,
             remove_pages_and_references(store, referrers, before.pages, selection, mode));
  // The entries are appended in the order of the steps: references first, then structure, then
  // fields.
  OSMIRA_TRY(std::vector<ReferenceChange> structure,
             prune_deleted_page_structure(store, referrers, selection, keys));
  append(record.structure_entries, std::move(structure));
  OSMIRA_TRY(std::vector<ReferenceChange> fields, remove_deleted_page_fields(store, referrers));
  append(record.structure_entries, std::move(fields));

  // Read back from the store after the tree was written. The label shift needs both lists, old and
  // new, to tell which positions moved.
  OSMIRA_TRY(std::vector<ElementId> after, collect_pages(store.reader()));
  OSMIRA_TRY_VOID(shift_page_labels(store, before.pages, after));
  record.touched = selection;
  record.page_order = std::move(after);
  record.removes_data = true;
  return record;
}

}  // namespace osmirapdf::ops
