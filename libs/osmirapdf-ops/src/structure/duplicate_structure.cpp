/*
 * Gives duplicated pages their own structure elements, so a copy's content and annotations do not
 * point at the elements of its source page. For each page it follows the source's StructParents
 * and its annotations' StructParent into the parent tree, copies the elements found there, and
 * files the copies under new keys. Each copy sits beside its original under the same parent. A
 * memo shared by both walks keeps an element from being copied twice for one page. The parent tree
 * is held in memory throughout and written once at the end.
 */
#include "osmirapdf/ops/structure/duplicate_structure.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;
using syntax::ObjectId;
using syntax::SharedObject;

// The object as the store holds it; null when missing.
std::expected<SharedObject, cos::ReadError> load(const cos::ObjectStore& store, ObjectId id) {
  OSMIRA_TRY(const std::optional<SharedObject> value, store.get_object(id));
  return value ? *value : nullptr;
}

// A direct value as it is, a reference as what it leads to (null when missing).
std::expected<SharedObject, cos::ReadError> resolved(const cos::ObjectStore& store, const Object& value) {
  if (const ObjectId* ref = value.as_reference()) return load(store, *ref);
  return std::make_shared<const Object>(value);
}

std::optional<ObjectId> reference_of(const Object* value) {
  if (value == nullptr || !value->is_reference()) return std::nullopt;
  return *value->as_reference();
}

// An integer held through a reference counts as absent here.
std::optional<std::int64_t> direct_int(const syntax::Dictionary& dict, syntax::BytesView key) {
  const Object* value = syntax::dict_get(dict, key);
  if (value == nullptr || !value->is_integer()) return std::nullopt;
  return *value->as_integer();
}

void insert_after(syntax::Array& items, ObjectId element, ObjectId copy) {
  const auto found = std::ranges::find(items, Object(element));
  items.insert(found == items.end() ? items.end() : found + 1, Object(copy));
}

// K may be missing, a single kid, an array, or a reference to an array; all become one list. A
// reference to anything other than an array is itself the single kid and is returned unfollowed.
std::expected<std::vector<Object>, cos::ReadError> element_kids(const cos::ObjectStore& store,
                                                                const syntax::Dictionary& element) {
  const Object* k = syntax::dict_get(element, "K");
  if (k == nullptr) return std::vector<Object>{};
  if (const syntax::Array* items = k->as_array()) return *items;
  if (const ObjectId* ref = k->as_reference()) {
    OSMIRA_TRY(const SharedObject target, load(store, *ref));
    if (target && target->is_array()) return *target->as_array();
  }
  return std::vector<Object>{*k};
}

// Sets the key on the object's dictionary, written only when it changed; a missing
// object or one that is no dictionary is left alone.
std::expected<void, cos::ReadError> set_key(cos::ObjectStore& store, ObjectId id, std::string_view key,
                                            std::int64_t value) {
  return edit_dictionary_object(store, id, [&](syntax::Dictionary& dict) { syntax::dict_set_int(dict, key, value); });
}

}  // namespace

// Returns the kid rewritten for the new page, or nothing when it does not belong there. Marked
// content ids stay as they are, since the new page's array keeps the source's positions.
std::optional<syntax::Dictionary> carry_content_item(const syntax::Dictionary& kid,
                                                     std::optional<ObjectId> element_page,
                                                     const DuplicatedPage& page) {
  const std::optional<ObjectId> own_page = reference_of(syntax::dict_get(kid, "Pg"));
  // The kid's own Pg outranks the element's. With the element on page 5 and a kid on page 7, the
  // kid is carried when 7 is duplicated and dropped when 5 is. If neither names a page, the kid
  // passes.
  if (const std::optional<ObjectId> on = own_page ? own_page : element_page; on && *on != page.source_page)
    return std::nullopt;
  syntax::Dictionary copy = kid;
  const std::optional<syntax::BytesView> type = syntax::dict_get_name(kid, "Type");
  if (type == syntax::BytesView("OBJR")) {
    const std::optional<ObjectId> annotation = reference_of(syntax::dict_get(kid, "Obj"));
    // A kid with no annotation reference and one whose annotation was not copied both end at the
    // same end iterator, so one test drops both.
    const auto copied = annotation ? page.annotation_copies.find(*annotation) : page.annotation_copies.end();
    if (copied == page.annotation_copies.end()) return std::nullopt;
    syntax::dict_set_ref(copy, "Obj", copied->second.number, copied->second.generation);
  } else if (type != syntax::BytesView("MCR") && !syntax::dict_contains(kid, "MCID")) {
    // Child structure elements end here: only content items are carried, not the subtree below an
    // element.
    return std::nullopt;
  }
  // A kid without its own Pg needs none, because the copied element's Pg names the new page.
  if (own_page) syntax::dict_set_ref(copy, "Pg", page.new_page.number, page.new_page.generation);
  return copy;
}

// Used when the parent's K refers to a separate array object. The array is rewritten under its own
// id, so the parent's reference stays valid and the parent is not edited.
std::expected<void, cos::ReadError> insert_after_in_array_object(cos::ObjectStore& store, ObjectId array,
                                                                 ObjectId element, ObjectId copy) {
  OSMIRA_TRY(const SharedObject current, load(store, array));
  if (!current || !current->is_array()) return {};
  syntax::Array items = *current->as_array();
  insert_after(items, element, copy);
  return store.put_object(array, Object(std::move(items)));
}

// Handles a K held in the parent itself. A single kid E becomes [E, copy], and a missing K becomes
// [copy]. A K that refers to an array object must go through insert_after_in_array_object, or the
// whole array would be wrapped as one kid.
std::expected<void, cos::ReadError> insert_after_in_parent_k(cos::ObjectStore& store, ObjectId parent,
                                                             ObjectId element, ObjectId copy) {
  return edit_dictionary_object(store, parent, [&](syntax::Dictionary& dict) {
    syntax::Array items;
    if (const Object* k = syntax::dict_get(dict, "K")) {
      if (const syntax::Array* array = k->as_array())
        items = *array;
      else
        items.push_back(*k);
    }
    insert_after(items, element, copy);
    syntax::dict_set_object(dict, "K", Object(std::move(items)));
  });
}

// Copies one element with the content it has on the source page and links the copy after the
// original. Nothing is returned for an element that is no dictionary or has no P reference, as
// there is no parent to hold a copy. That outcome is memoised too.
std::expected<std::optional<ObjectId>, cos::ReadError> copy_element_for_page(ElementCopyMemo& memo,
                                                                            cos::ObjectStore& store,
                                                                            ObjectId element,
                                                                            const DuplicatedPage& page) {
  const auto key = std::pair{element, page.new_page};
  if (const auto known = memo.find(key); known != memo.end()) return known->second;
  OSMIRA_TRY(const SharedObject loaded, load(store, element));
  const syntax::Dictionary* source = loaded ? model::dict_of(*loaded) : nullptr;
  const std::optional<ObjectId> parent = source ? reference_of(syntax::dict_get(*source, "P")) : std::nullopt;
  if (!parent) {
    memo.emplace(key, std::nullopt);
    return std::nullopt;
  }

  const std::optional<ObjectId> element_page = reference_of(syntax::dict_get(*source, "Pg"));
  OSMIRA_TRY(const std::vector<Object> kids, element_kids(store, *source));
  syntax::Array kept;
  for (const Object& kid : kids) {
    if (kid.is_integer()) {
      // A bare integer is a marked content id on the element's own page, so it is kept only if
      // that page is the source, or if the element names no page.
      if (!element_page || *element_page == page.source_page) kept.push_back(kid);
    } else if (const syntax::Dictionary* item = kid.as_dictionary()) {
      if (auto carried = carry_content_item(*item, element_page, page)) kept.push_back(Object(std::move(*carried)));
    } else if (const ObjectId* ref = kid.as_reference()) {
      OSMIRA_TRY(const SharedObject target, load(store, *ref));
      const syntax::Dictionary* item_dict = target ? model::dict_of(*target) : nullptr;
      if (item_dict == nullptr) continue;
      // An indirect item gets a new object; changing the existing one would move the original
      // element's content to the new page.
      if (auto carried = carry_content_item(*item_dict, element_page, page)) {
        OSMIRA_TRY(const ObjectId stored, store.add_object(Object(std::move(*carried))));
        kept.push_back(Object(stored));
      }
    }
  }

  syntax::Dictionary copy = *source;
  syntax::dict_set_ref(copy, "Pg", page.new_page.number, page.new_page.generation);
  // An element's ID has to be unique in the document, so the copy cannot share it.
  syntax::dict_remove(copy, "ID");
  if (kept.empty())
    syntax::dict_remove(copy, "K");
  else if (kept.size() == 1)
    syntax::dict_set_object(copy, "K", std::move(kept.front()));
  else
    syntax::dict_set_object(copy, "K", Object(std::move(kept)));
  OSMIRA_TRY(const ObjectId stored, store.add_object(Object(std::move(copy))));

  OSMIRA_TRY(const SharedObject parent_object, load(store, *parent));
  const syntax::Dictionary* parent_dict = parent_object ? model::dict_of(*parent_object) : nullptr;
  const std::optional<ObjectId> k_object = parent_dict ? reference_of(syntax::dict_get(*parent_dict, "K")) : std::nullopt;
  bool in_array_object = false;
  // K being a reference does not settle its shape: it may lead to an array or directly to a lone
  // kid. Only the array case is edited in place.
  if (k_object) {
    OSMIRA_TRY(const SharedObject k_value, load(store, *k_object));
    in_array_object = k_value && k_value->is_array();
  }
  if (in_array_object)
    OSMIRA_TRY_VOID(insert_after_in_array_object(store, *k_object, element, stored));
  else
    OSMIRA_TRY_VOID(insert_after_in_parent_k(store, *parent, element, stored));
  memo.emplace(key, stored);
  return stored;
}

// Returns the new pages whose structure could not be carried over in full. Without a parent tree
// there is nothing to carry and the set is empty. One state serves all pages, so keys given out
// for one page are not reused for the next.
std::expected<std::set<ObjectId>, cos::ReadError> carry_duplicate_structure(cos::ObjectStore& store,
                                                                           std::span<const DuplicatedPage> pages) {
  std::set<ObjectId> incomplete;
  OSMIRA_TRY(std::optional<ParentTreeState> state, parent_tree_of(store));
  if (!state) return incomplete;
  const std::int64_t first_key = state->next_key;
  ElementCopyMemo memo;
  for (const DuplicatedPage& page : pages) {
    // A page flagged with tagged_forms is reported as incomplete even when all its elements copy
    // well.
    bool complete = !page.tagged_forms;
    OSMIRA_TRY(const SharedObject source, load(store, page.source_page));
    const syntax::Dictionary* source_dict = source ? model::dict_of(*source) : nullptr;
    const std::optional<std::int64_t> key = source_dict ? direct_int(*source_dict, "StructParents") : std::nullopt;
    const auto entry = key ? state->entries.find(*key) : state->entries.end();
    SharedObject listed;
    if (entry != state->entries.end()) {
      OSMIRA_TRY(listed, resolved(store, entry->second));
    }
    if (listed && listed->is_array()) {
      syntax::Array copies;
      for (const Object& item : *listed->as_array()) {
        const ObjectId* element = item.as_reference();
        std::optional<ObjectId> copy;
        if (element != nullptr) {
          OSMIRA_TRY(copy, copy_element_for_page(memo, store, *element, page));
        }
        // Only a reference that gave no copy makes the page incomplete; a slot that held no
        // reference does not. An empty slot is still pushed, so [E0, null, E2] becomes [E0', null,
        // E2'] and id 2 still finds its element.
        if (element != nullptr && !copy) complete = false;
        copies.push_back(copy ? Object(*copy) : Object());
      }
      const std::int64_t new_key = next_marked_content_id(*state, Object(std::move(copies)));
      OSMIRA_TRY_VOID(set_key(store, page.new_page, "StructParents", new_key));
    }

    for (const auto& [annotation, copy] : page.annotation_copies) {
      OSMIRA_TRY(const SharedObject loaded, load(store, annotation));
      const syntax::Dictionary* dict = loaded ? model::dict_of(*loaded) : nullptr;
      const std::optional<std::int64_t> annotation_key = dict ? direct_int(*dict, "StructParent") : std::nullopt;
      // An annotation without a key was never tagged, so its copy needs nothing. One whose key
      // leads to no element reference does make the page incomplete.
      if (!annotation_key) continue;
      const auto found = state->entries.find(*annotation_key);
      const ObjectId* element = found != state->entries.end() ? found->second.as_reference() : nullptr;
      std::optional<ObjectId> element_copy;
      if (element != nullptr) {
        // If the page's array already led to this element, the memo returns that copy, and content
        // and annotation share it.
        OSMIRA_TRY(element_copy, copy_element_for_page(memo, store, *element, page));
      }
      if (!element_copy) {
        complete = false;
        continue;
      }
      const std::int64_t new_key = next_marked_content_id(*state, Object(*element_copy));
      OSMIRA_TRY_VOID(set_key(store, copy, "StructParent", new_key));
    }
    if (!complete) incomplete.insert(page.new_page);
  }
  // An unmoved next_key means no new entry was filed, so the tree is not rewritten.
  if (state->next_key != first_key) OSMIRA_TRY_VOID(write_parent_tree(store, *state));
  return incomplete;
}

}  // namespace osmirapdf::ops
