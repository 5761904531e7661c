/*
 * Carries out the two operations that change page order, moving pages to a position and reversing
 * a selection. Both list the pages, check the selection, change a page list in memory, write it to
 * the store and leave the rest to finish_reorder. That order matters: the listing may rewrite the
 * tree, so the page list is loaded after it, and the last step reads the new order from the store.
 */
#include <set>
#include <utility>
#include <vector>

#include "osmirapdf/model/page_list.hpp"
#include "osmirapdf/model/page_placement.hpp"
#include "osmirapdf/model/page_tree_writer.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/execute.hpp"
#include "osmirapdf/ops/pages/page_list.hpp"
#include "osmirapdf/ops/pages/reorder.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

// Where a page's leaf sits: the index of its node in the list, and its index among that node's
// kids.
struct KidSlot {
  std::size_t node = 0;
  std::size_t kid = 0;
};

// Each place that holds a selected page takes the selected pages in reverse document
// order, every other page staying where it is: one pass over the tree's leaves,
// whatever the number of pages.
void reverse_in_place(model::PageList& list, const std::set<std::size_t>& selected) {
  // Recorded before any kid is replaced, so the swaps below work from the original places.
  std::vector<KidSlot> slot_of(list.pages.size());
  for (std::size_t n = 0; n < list.nodes.size(); ++n) {
    const auto& kids = list.nodes[n].kids;
    for (std::size_t k = 0; k < kids.size(); ++k)
      if (const model::PageKid::Leaf* leaf = kids[k].as_leaf(); leaf && leaf->index < slot_of.size())
        slot_of[leaf->index] = KidSlot{n, k};
  }
  std::vector<std::size_t> held;
  for (const std::size_t page : model::page_order(list))
    if (selected.contains(page)) held.push_back(page);
  // With pages 0 to 4 and 1, 3 and 4 selected, the place of 1 takes 4, the place of 4 takes 1, and
  // 3 stays: the order becomes 0, 4, 2, 3, 1.
  for (std::size_t i = 0, j = held.size(); i < held.size(); ++i) {
    const std::size_t page = held[--j];
    // The middle page of an odd selection keeps its place and is not marked as moved.
    if (page == held[i]) continue;
    const KidSlot slot = slot_of[held[i]];
    list.nodes[slot.node].kids[slot.kid] = model::PageKid::leaf(page);
    list.nodes[slot.node].kids_changed = true;
    // The parent has to follow the leaf, because page_place looks a page up through it.
    list.pages[page].parent = slot.node;
    list.pages[page].moved = true;
  }
}

}  // namespace

ExecuteResult execute(EditContext& context, const MovePages& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const PageListing before, list_page_ids(store));
  OSMIRA_TRY(const std::vector<ElementId> selection, check_page_selection(before.pages, args.pages));
  if (selection.empty()) return nothing_changed(before);
  auto list = model::page_refs(store);
  if (!list) return std::unexpected(page_tree_error(std::move(list.error())));
  if (auto moved = model::move_pages(*list, selection, model_position(args.to)); !moved)
    return std::unexpected(page_tree_error(std::move(moved.error())));
  // The list is moved into the writer and must not be used after this.
  if (auto written = model::write_page_tree(std::move(*list)); !written)
    return std::unexpected(page_tree_error(std::move(written.error())));
  return finish_reorder(store, before, selection);
}

ExecuteResult execute(EditContext& context, const ReversePages& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const PageListing before, list_page_ids(store));
  OSMIRA_TRY(const std::vector<ElementId> selection, check_page_selection(before.pages, args.pages));
  // Repeats are already gone, so a request naming one page twice also counts as a single page,
  // with nothing to reverse.
  if (selection.size() < 2) return nothing_changed(before);
  auto list = model::page_refs(store);
  if (!list) return std::unexpected(page_tree_error(std::move(list.error())));
  const model::PageListIndex index = model::index_page_list(*list);
  // The set holds leaf indexes, so the order in which the caller named the pages has no effect on
  // the result.
  std::set<std::size_t> selected;
  for (const ElementId& page : selection) {
    const auto found = model::find_page(index, page);
    // The listing can contain pages written directly in Kids. A page that the index does not find
    // ends the operation before the reversed tree is written.
    if (!found) return std::unexpected(page_tree_error(model::UnknownPage{page}));
    selected.insert(*found);
  }
  reverse_in_place(*list, selected);
  if (auto written = model::write_page_tree(std::move(*list)); !written)
    return std::unexpected(page_tree_error(std::move(written.error())));
  return finish_reorder(store, before, selection);
}

}  // namespace osmirapdf::ops
