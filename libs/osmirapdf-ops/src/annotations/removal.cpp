/*
 * Removes annotations from a document and clears what still points at them: page array entries,
 * Popup entries of annotations that stay, kids in the structure tree and leaves of the ParentTree.
 * The entry point reads the ParentTree before any edit, goes through the pages, then unhooks and
 * deletes the targets one by one, and last strips the collected keys from the tree. Unhooking must
 * come before deletion, because it reads StructParent from the annotation's own dictionary. A
 * returned error ends the run at once, and nothing here undoes the edits made before it.
 */
#include "osmirapdf/ops/annotations/removal.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using records::ElementId;
using syntax::Array;
using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;
using Written = std::expected<void, OpError>;

// The ParentTree as removal reads it: its root node and its values by key, the
// first of a repeated key kept.
struct ParentTreeLeaves {
  ObjectId root;
  std::map<std::int64_t, Object> values;
};

// Only a StructTreeRoot and a ParentTree that are both indirect have one.
std::expected<std::optional<ParentTreeLeaves>, cos::ReadError> read_parent_tree(const cos::Reader& reader) {
  OSMIRA_TRY(const auto catalog, cos::catalog(reader));
  const std::optional<ObjectId> root = reference_at(*catalog, "StructTreeRoot");
  // An empty result is no error: the caller then skips all structure work and still removes the
  // annotations.
  if (!root) return std::nullopt;
  OSMIRA_TRY(const auto root_dict, resolve_ref(reader, root->number, root->generation));
  if (!root_dict) return std::nullopt;
  const std::optional<ObjectId> tree = reference_at(*root_dict, "ParentTree");
  if (!tree) return std::nullopt;
  OSMIRA_TRY(auto entries, model::number_tree_entries(reader, Object(*tree)));
  ParentTreeLeaves leaves{*tree, {}};
  for (model::NumberTreeEntry& entry : entries) leaves.values.try_emplace(entry.key, std::move(entry.value));
  return leaves;
}

// Takes the given positions out of the page's Annots, which may sit in the page dictionary or in
// an array object of its own. The page must be a whole object, or there is nothing to write back
// to. `handled` has to be the same set for all pages of one run.
Written remove_from_page_annots(cos::ObjectStore& store, const ElementId& page,
                                const std::set<std::uint64_t>& positions, std::set<ObjectId>& handled) {
  const std::optional<ObjectId> id = page.whole_object();
  if (!id) return std::unexpected(direct_page(page));
  OSMIRA_TRY(const auto dict, resolve_ref(store.reader(), id->number, id->generation));
  if (!dict) return std::unexpected(unknown_page(page));
  const Object* annots = syntax::dict_get(*dict, "Annots");
  if (annots == nullptr) return {};
  if (annots->is_array()) {
    return edit_dictionary_object(store, *id, [&](Dictionary& stored) {
      // The edit works on the stored dictionary, not on the copy read above, so the entry is
      // looked up and tested again here.
      if (const Object* own = syntax::dict_get(stored, "Annots"); own && own->is_array())
        syntax::dict_set_object(stored, "Annots", Object(remove_positions(*own->as_array(), positions)));
    });
  }
  const ObjectId* array = annots->as_reference();
  // Pages can share one array object, and a second pass would hit the wrong items: with [A B C]
  // and position 0, the first pass leaves [B C] and another would take B. The id goes in before
  // the read, so an array that can't be read isn't tried again either.
  if (array == nullptr || !handled.insert(*array).second) return {};
  // An array object that can't be read, or is no array, keeps what it holds.
  const auto current = store.get_object(*array);
  if (!current) {
    if (current.error().always_reaches_caller()) return std::unexpected(OpError(current.error()));
    return {};
  }
  if (!*current || !**current || !(**current)->is_array()) return {};
  OSMIRA_TRY_VOID(store.put_object(*array, Object(remove_positions(*(**current)->as_array(), positions))));
  return {};
}

// Annotations that stay lose a Popup naming a popup that goes.
Written drop_popup_entries(cos::ObjectStore& store, const PageAnnotations& page, const std::set<ElementId>& targets) {
  for (const model::AnnotRecord& record : page.annotations) {
    // An annotation that goes itself needs no edit, since its dictionary is deleted later.
    if (targets.contains(record.id) || !record.popup || !targets.contains(*record.popup)) continue;
    const std::optional<ObjectId> id = record.id.whole_object();
    if (!id) continue;
    OSMIRA_TRY_VOID(edit_dictionary_object(store, *id, [](Dictionary& dict) { syntax::dict_remove(dict, "Popup"); }));
  }
  return {};
}

// A kid that is an OBJR of the annotation, given directly or by reference.
std::expected<bool, cos::ReadError> is_objr_of(const cos::Reader& reader, const Object& kid, ObjectId annotation) {
  std::optional<Dictionary> dict;
  if (const Dictionary* direct = kid.as_dictionary()) {
    dict = *direct;
  } else if (const ObjectId* id = kid.as_reference()) {
    OSMIRA_TRY(dict, resolve_ref(reader, id->number, id->generation));
  }
  // The match rests on Obj alone; Type is not looked at. A kid that is neither a dictionary nor a
  // reference, such as a marked-content number, leaves `dict` empty and gives false, as does a
  // missing Obj.
  return dict && reference_at(*dict, "Obj") == annotation;
}

// The element that its ParentTree key names loses the annotation's OBJR; emptied, it
// loses K and leaves its parent's K.
Written unhook_from_structure(cos::ObjectStore& store, const ParentTreeLeaves& tree, ObjectId annotation,
                              std::set<std::int64_t>& queued) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const auto dict, resolve_ref(reader, annotation.number, annotation.generation));
  if (!dict) return {};
  const std::optional<std::int64_t> key = syntax::dict_get_int(*dict, "StructParent");
  if (!key) return {};
  // Queued before the element is looked up, so the leaf goes even where the element can't be
  // resolved or has no matching kid.
  queued.insert(*key);
  const auto value = tree.values.find(*key);
  // An annotation's leaf is a reference to one element; a value of another kind leads to no
  // element to edit.
  if (value == tree.values.end() || !value->second.is_reference()) return {};
  const ObjectId element = *value->second.as_reference();
  OSMIRA_TRY(const auto element_dict, resolve_ref(reader, element.number, element.generation));
  if (!element_dict || !syntax::dict_contains(*element_dict, "K")) return {};

  OSMIRA_TRY(const std::vector<Object> kids, struct_kids(store, *element_dict));
  std::set<std::uint64_t> objrs;
  for (std::uint64_t i = 0; i < kids.size(); ++i) {
    OSMIRA_TRY(const bool objr, is_objr_of(reader, kids[i], annotation));
    if (objr) objrs.insert(i);
  }
  if (objrs.empty()) return {};
  // Other kids remain, so the element stays in the tree. With three kids and the OBJR at index 1,
  // `objrs` is {1} and only that kid is removed. With a single kid that is the OBJR, the sizes are
  // equal and the element is emptied below.
  if (objrs.size() < kids.size()) {
    OSMIRA_TRY_VOID(remove_struct_kids(store, element, KidSelector::by_index(std::move(objrs))));
    return {};
  }
  OSMIRA_TRY_VOID(edit_dictionary_object(store, element, [](Dictionary& stored) { syntax::dict_remove(stored, "K"); }));

  // P comes from the dictionary read before K was removed, an edit that leaves P alone. The climb
  // ends at this parent: if it is emptied in turn, it keeps its own place.
  const std::optional<ObjectId> parent = reference_at(*element_dict, "P");
  if (!parent) return {};
  OSMIRA_TRY(const auto parent_dict, resolve_ref(reader, parent->number, parent->generation));
  if (!parent_dict) return {};
  const Object* parent_k = syntax::dict_get(*parent_dict, "K");
  if (parent_k == nullptr) return {};
  // K may be the element's reference itself with no array around it, so there is no list to take
  // an item from and an empty array replaces it.
  if (parent_k->as_reference() != nullptr && *parent_k->as_reference() == element) {
    OSMIRA_TRY_VOID(edit_dictionary_object(store, *parent,
                                           [](Dictionary& stored) { syntax::dict_set_object(stored, "K", Object(Array{})); }));
    return {};
  }
  // A K array, direct or in an object of its own.
  OSMIRA_TRY_VOID(remove_struct_kids(store, *parent, KidSelector::by_reference(element)));
  return {};
}

// The queued keys leave every Nums of the tree's nodes, walked to the depth limit.
Written drop_parent_tree_leaves(cos::ObjectStore& store, ObjectId root, const std::set<std::int64_t>& queued) {
  const std::uint64_t depth_limit = store.reader().limits().max_reference_depth;
  std::vector<std::pair<ObjectId, std::uint64_t>> stack{{root, 0}};
  std::set<ObjectId> visited;
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    // `visited` ends loops in Kids and keeps a node reached by two paths from being handled twice;
    // the depth limit bounds the walk as well.
    if (depth > depth_limit || !visited.insert(node).second) continue;
    OSMIRA_TRY(const auto dict, resolve_ref(store.reader(), node.number, node.generation));
    if (!dict) continue;
    if (const Object* kids = syntax::dict_get(*dict, "Kids"); kids && kids->is_array())
      for (const Object& kid : *kids->as_array())
        if (const ObjectId* id = kid.as_reference()) stack.emplace_back(*id, depth + 1);
    const Object* nums = syntax::dict_get(*dict, "Nums");
    if (nums == nullptr || !nums->is_array()) continue;
    const Array& pairs = *nums->as_array();
    Array kept;
    // Nums alternates key and value, so both go or stay together: [3 a 7 b] with 3 queued becomes
    // [7 b]. An unpaired last item is not copied. A key that isn't an integer matches nothing and
    // is kept with its value.
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
      const std::int64_t* key = pairs[i].as_integer();
      if (key != nullptr && queued.contains(*key)) continue;
      kept.push_back(pairs[i]);
      kept.push_back(pairs[i + 1]);
    }
    // Equal sizes mean nothing was left out, so the node is not written.
    if (kept.size() == pairs.size()) continue;
    OSMIRA_TRY_VOID(edit_dictionary_object(store, node, [&](Dictionary& stored) {
      syntax::dict_set_object(stored, "Nums", Object(std::move(kept)));
    }));
  }
  return {};
}

}  // namespace

// Positions count from 0 in the original order, which is why they are all removed in one pass
// instead of one after another. A position past the end has no effect.
Array remove_positions(const Array& items, const std::set<std::uint64_t>& positions) {
  Array kept;
  kept.reserve(items.size());
  for (std::uint64_t i = 0; i < items.size(); ++i)
    if (!positions.contains(i)) kept.push_back(items[i]);
  return kept;
}

// Drops every item that is a reference to `object`, repeats included; direct items stay.
Array without_reference(const Array& items, ObjectId object) {
  Array kept;
  kept.reserve(items.size());
  for (const Object& item : items)
    if (item.as_reference() == nullptr || *item.as_reference() != object) kept.push_back(item);
  return kept;
}

// The inventory must match the store as it stands, because each record's index is used as a
// position in Annots. Returns the pages that listed a target, in inventory order. A target that is
// no object of its own only loses its array entry, as there is nothing to unhook or delete.
std::expected<std::vector<ElementId>, OpError> remove_annotations_with_tags(
    cos::ObjectStore& store, const std::vector<PageAnnotations>& inventory, const std::vector<ElementId>& targets) {
  OSMIRA_TRY(const std::optional<ParentTreeLeaves> tree, read_parent_tree(store.reader()));
  const std::set<ElementId> target_set(targets.begin(), targets.end());

  std::vector<ElementId> pages;
  std::set<ObjectId> handled_arrays;
  for (const PageAnnotations& page : inventory) {
    std::set<std::uint64_t> positions;
    for (const model::AnnotRecord& record : page.annotations)
      if (target_set.contains(record.id)) positions.insert(record.index);
    if (!positions.empty()) {
      OSMIRA_TRY_VOID(remove_from_page_annots(store, page.page, positions, handled_arrays));
      pages.push_back(page.page);
    }
    OSMIRA_TRY_VOID(drop_popup_entries(store, page, target_set));
  }

  std::set<std::int64_t> queued;
  for (const ElementId& target : targets) {
    const std::optional<ObjectId> id = target.whole_object();
    if (!id) continue;
    if (tree) OSMIRA_TRY_VOID(unhook_from_structure(store, *tree, *id, queued));
    OSMIRA_TRY_VOID(store.delete_object(*id));
  }

  // The walk through the tree is skipped when none of the queued keys has a leaf in it.
  if (tree && std::ranges::any_of(queued, [&](std::int64_t key) { return tree->values.contains(key); }))
    OSMIRA_TRY_VOID(drop_parent_tree_leaves(store, tree->root, queued));
  return pages;
}

}  // namespace osmirapdf::ops
