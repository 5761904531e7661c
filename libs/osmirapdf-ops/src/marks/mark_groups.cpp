/*
 * Finds the layer a placed item draws in and releases layers that no placed item uses any more.
 * The release works from the store's present state, so callers commit their page edits first.
 */
#include "marks/mark_groups.hpp"

#include <vector>

#include "osmirapdf/model/ocg_registration.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

std::optional<syntax::ObjectId> item_group(const PlacedItem& item) {
  const syntax::Object* group = syntax::dict_get(item.form_dict, "OC");
  // A group written directly in the dictionary has no object id to compare or release, so it
  // counts as none.
  if (group == nullptr || group->as_reference() == nullptr) return std::nullopt;
  return *group->as_reference();
}

std::expected<void, cos::ReadError> release_mark_groups(cos::ObjectStore& store,
                                                        const std::set<syntax::ObjectId>& groups) {
  if (groups.empty()) return {};
  // Releasing changes no page, so what the items draw in holds for every group.
  OSMIRA_TRY(const model::PageTree tree, model::read_page_tree(store.reader()));
  // Gathered over every page and every placed item, not just marks, before the first release.
  std::set<syntax::ObjectId> in_use;
  for (const model::PageEntry& page : tree.pages) {
    OSMIRA_TRY(const std::vector<PlacedItem> items, find_placed_items(store, page));
    for (const PlacedItem& item : items) {
      if (const auto group = item_group(item)) in_use.insert(*group);
    }
  }
  for (const syntax::ObjectId group : groups) OSMIRA_TRY_VOID(model::release_ocg(store, group, in_use));
  return {};
}

}  // namespace osmirapdf::ops
