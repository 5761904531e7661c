/*
 * Cleans up structure elements, parent tree entries and form fields after pages are deleted.
 * struct_parent_keys_of_pages collects the keys to drop, and its result is passed to
 * prune_deleted_page_structure, which works out which elements have nothing left on a remaining
 * page, unhooks them from surviving parents and then drops the keys. remove_deleted_page_fields
 * handles widgets separately, working from the same list of referrers.
 */
#include "osmirapdf/ops/pages/deleted_pages.hpp"

#include <map>
#include <optional>
#include <utility>

#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/field_tree.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/pages/carry_fields.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

// Only an indirect Pg counts; a missing or direct one reads as no page.
std::optional<syntax::ObjectId> page_ref(const syntax::Dictionary& dict) {
  if (const syntax::Object* pg = syntax::dict_get(dict, "Pg"); pg && pg->is_reference()) return *pg->as_reference();
  return std::nullopt;
}

// Working state for finding the elements to remove. Elements enter the worklist once, guarded by
// listed, and move into removed when nothing holds them any more. The store is only borrowed and
// must outlive this.
struct Pruning {
  const cos::ObjectStore& store;
  std::set<syntax::ObjectId> deleted;
  std::vector<syntax::ObjectId> worklist;
  std::set<syntax::ObjectId> listed;
  std::set<syntax::ObjectId> removed;

  void enlist(syntax::ObjectId element) {
    if (listed.insert(element).second) worklist.push_back(element);
  }

  bool on_deleted_page(std::optional<syntax::ObjectId> page) const { return page && deleted.contains(*page); }

  // True means the kid gives no reason to keep its element. The page argument is the element's own
  // page, which applies to kids that name none themselves.
  std::expected<bool, cos::ReadError> kid_passes(const syntax::Object& kid, std::optional<syntax::ObjectId> page) const {
    // An integer kid is a marked-content id and carries no page, so the element's page decides.
    if (kid.is_integer()) return on_deleted_page(page);
    if (const syntax::Dictionary* dict = kid.as_dictionary()) return on_deleted_page(page_ref(*dict).or_else([&] { return page; }));
    const syntax::ObjectId* id = kid.as_reference();
    if (id == nullptr) return true;
    OSMIRA_TRY(const syntax::SharedObject target, store.load_base_object(id->number));
    const syntax::Dictionary* dict = model::dict_of(*target);
    if (dict == nullptr) return true;
    // These dictionaries refer to content instead of being elements, so they are judged by page,
    // with their own Pg taking precedence over the element's.
    if (const auto type = syntax::dict_get_name(*dict, "Type"); type && (*type == "OBJR" || *type == "MCR"))
      return on_deleted_page(page_ref(*dict).or_else([&] { return page; }));
    // A child element stops holding its parent only once it has been removed itself, so removal
    // works upwards from the leaves.
    return removed.contains(*id);
  }

  // Whether nothing of the element shows on a page that stays. A K held in an array
  // object of its own counts by that array's items.
  std::expected<bool, cos::ReadError> all_on_deleted_pages(syntax::ObjectId element) const {
    OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(element.number));
    const syntax::Dictionary* dict = model::dict_of(*loaded);
    if (dict == nullptr) return false;
    const std::optional<syntax::ObjectId> page = page_ref(*dict);
    // An element without kids is judged by its own Pg alone; if it names no page, it stays.
    if (!syntax::dict_contains(*dict, "K")) return on_deleted_page(page);
    OSMIRA_TRY(const std::vector<syntax::Object> kids, struct_kids(store, *dict));
    for (const syntax::Object& kid : kids) {
      OSMIRA_TRY(const bool passes, kid_passes(kid, page));
      if (!passes) return false;
    }
    return true;
  }

  // One walk over the worklist as it grows; whether it removed anything.
  std::expected<bool, cos::ReadError> pass() {
    bool grew = false;
    // Walks by index and copies the id, because enlist can append to the worklist during the loop
    // and reallocate it.
    for (std::size_t i = 0; i < worklist.size(); ++i) {
      const syntax::ObjectId element = worklist[i];
      if (removed.contains(element)) continue;
      OSMIRA_TRY(const bool gone, all_on_deleted_pages(element));
      if (!gone) continue;
      removed.insert(element);
      grew = true;
      OSMIRA_TRY(const ParentOf parent, parent_unless_root(store, element.number));
      // Losing a child may leave the parent with nothing, so it becomes a candidate. The structure
      // root is not enlisted.
      if (parent.below_root && parent.parent) enlist(*parent.parent);
    }
    return grew;
  }
};

// What one surviving element has to give up: kids by position in its list, and child elements by
// reference.
struct Unhook {
  std::set<std::uint64_t> indices;
  std::set<syntax::ObjectId> children;
};

std::expected<void, cos::ReadError> drop_keys_from_parent_tree(cos::ObjectStore& store, const ParentTreeKeys& keys) {
  if (keys.empty()) return {};
  OSMIRA_TRY(std::optional<ParentTreeState> state, parent_tree_of(store));
  if (!state || !syntax::dict_contains(state->root_dict, "ParentTree")) return {};
  const std::size_t before = state->entries.size();
  drop_parent_tree_keys(state->entries, keys);
  // Keys that were not in the tree leave the size unchanged, and then no new tree is written.
  if (state->entries.size() == before) return {};
  OSMIRA_TRY(const syntax::ObjectId tree, model::write_number_tree(store, state->entries));
  return set_parent_tree_ref(store, state->root, tree);
}

}  // namespace

// Collects StructParents from the pages and StructParent from their annotations. Pages that are
// not whole objects, or do not load as dictionaries, add nothing.
std::expected<ParentTreeKeys, cos::ReadError> struct_parent_keys_of_pages(const cos::ObjectStore& store,
                                                                          std::span<const records::ElementId> pages) {
  ParentTreeKeys keys;
  for (const records::ElementId& page : pages) {
    const std::optional<syntax::ObjectId> id = page.whole_object();
    if (!id) continue;
    OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(id->number));
    const syntax::Dictionary* dict = model::dict_of(*loaded);
    if (dict == nullptr) continue;
    if (const auto key = syntax::dict_get_int(*dict, "StructParents")) keys.insert(*key);
    const syntax::Object* annots_value = syntax::dict_get(*dict, "Annots");
    if (annots_value == nullptr) continue;
    // Annots may be an array of its own, held by reference. This pointer keeps the loaded array
    // alive while items points into it.
    syntax::SharedObject annots;
    if (const syntax::ObjectId* array = annots_value->as_reference()) {
      OSMIRA_TRY(annots, store.load_base_object(array->number));
    }
    const syntax::Array* items = annots ? annots->as_array() : annots_value->as_array();
    if (items == nullptr) continue;
    for (const syntax::Object& item : *items) {
      const syntax::ObjectId* annot = item.as_reference();
      if (annot == nullptr) continue;
      OSMIRA_TRY(const syntax::SharedObject annot_object, store.load_base_object(annot->number));
      if (const syntax::Dictionary* annot_dict = model::dict_of(*annot_object))
        if (const auto key = syntax::dict_get_int(*annot_dict, "StructParent")) keys.insert(*key);
    }
  }
  return keys;
}

std::expected<std::vector<ReferenceChange>, cos::ReadError> prune_deleted_page_structure(
    cos::ObjectStore& store, std::span<const model::PageReference> referrers,
    std::span<const records::ElementId> deleted_pages, const ParentTreeKeys& keys) {
  Pruning pruning{store, {}, {}, {}, {}};
  for (const records::ElementId& page : deleted_pages)
    if (const auto id = page.whole_object()) pruning.deleted.insert(*id);
  for (const model::PageReference& referrer : referrers)
    if (const auto* element = std::get_if<model::referrer::StructElement>(&referrer.referrer); element && element->element)
      pruning.enlist(*element->element);
  // Repeats until a pass removes nothing. With a parent listed before its child, the first pass
  // keeps the parent and removes the child, the second removes the parent, and the third finds
  // nothing and ends the loop. It must end, because removed only grows and elements are finite.
  for (;;) {
    OSMIRA_TRY(const bool grew, pruning.pass());
    if (!grew) break;
  }

  std::map<syntax::ObjectId, Unhook> plan;
  for (const syntax::ObjectId element : pruning.removed) {
    OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(element.number));
    const syntax::Dictionary* dict = model::dict_of(*loaded);
    const syntax::Object* p = dict ? syntax::dict_get(*dict, "P") : nullptr;
    // Only the top of a removed branch needs unhooking. If a section and its paragraph both go,
    // the paragraph's parent is removed too, so just the section is taken out of the element above
    // it.
    if (p && p->is_reference() && !pruning.removed.contains(*p->as_reference()))
      plan[*p->as_reference()].children.insert(element);
  }

  std::vector<ReferenceChange> changes;
  for (const model::PageReference& referrer : referrers) {
    if (const auto* element = std::get_if<model::referrer::StructElement>(&referrer.referrer)) {
      if (element->element && pruning.removed.contains(*element->element))
        changes.push_back(ReferenceChange{to_owned_entry(referrer), std::nullopt});
    } else if (const auto* content = std::get_if<model::referrer::StructContentRef>(&referrer.referrer)) {
      // Content inside an element that stays is cut by its index. Content of a removed element
      // goes with that element and gets no entry of its own.
      if (content->element && !pruning.removed.contains(*content->element)) {
        plan[*content->element].indices.insert(content->kid_index);
        changes.push_back(ReferenceChange{to_owned_entry(referrer), std::nullopt});
      }
    }
  }

  // All removals for one parent go in a single call, because the indexes refer to the kid list as
  // it was: taking out index 1 first would turn index 3 into 2.
  for (auto& [parent, unhook] : plan)
    OSMIRA_TRY_VOID(remove_struct_kids(
        store, parent, KidSelector::by_index_or_reference(std::move(unhook.indices), std::move(unhook.children))));
  OSMIRA_TRY_VOID(drop_keys_from_parent_tree(store, keys));
  return changes;
}

// Handles the widgets among the referrers. Signature fields are left as they are and not reported.
std::expected<std::vector<ReferenceChange>, OpError> remove_deleted_page_fields(
    cos::ObjectStore& store, std::span<const model::PageReference> referrers) {
  std::vector<ReferenceChange> changes;
  for (const model::PageReference& referrer : referrers) {
    const auto* widget = std::get_if<model::referrer::Widget>(&referrer.referrer);
    if (widget == nullptr) continue;
    OSMIRA_TRY(const bool signature, is_signature_field(store.reader(), widget->field));
    if (signature) continue;
    // Field and widget can be one object, in which case the field goes with its widget.
    bool detach = widget->widget == widget->field;
    if (!detach) {
      OSMIRA_TRY_VOID(remove_kid(store, widget->field, widget->widget));
      // A field with two widgets survives the loss of one. If both are on deleted pages, the first
      // round removes one kid, and the second finds none left and detaches the field.
      OSMIRA_TRY(const bool kept, has_kids(store, widget->field.number));
      detach = !kept;
    }
    if (detach) {
      // The parent is looked up before detaching, since that call needs it. Groups that end up
      // empty are kept.
      OSMIRA_TRY(const auto parent, field_parent_ref(store, widget->field));
      OSMIRA_TRY_VOID(detach_field(store, widget->field, parent, EmptiedGroups::Keep));
    }
    changes.push_back(ReferenceChange{to_owned_entry(referrer), std::nullopt});
  }
  return changes;
}

void drop_parent_tree_keys(ParentTreeMap& entries, const ParentTreeKeys& keys) {
  // Erasing an absent key does nothing, so keys without an entry in the tree are harmless here.
  for (const std::int64_t key : keys) entries.erase(key);
}

}  // namespace osmirapdf::ops
