/*
 * Edits the references that tie form fields together: the Kids array of a parent, and the Fields
 * and CO arrays of the AcroForm. Such an array may sit directly in its dictionary or be an object
 * of its own, and the AcroForm may sit in the catalog or apart from it, so the functions first
 * find where the array lives and then edit it there. The shared filter helpers work on a copy and
 * store it when something changed. Detaching a field can climb through parents it empties, while
 * tidy_acroform expects the fields to be gone already and clears what the form no longer needs.
 */
#include "osmirapdf/ops/annotations/field_tree.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using Result = std::expected<void, cos::ReadError>;

// Removes all entries equal to the reference, not just the first: [R, X, R] becomes [X] and the
// answer is true. The order of the rest is kept.
bool drop_references(syntax::Array& array, syntax::ObjectId reference) {
  return std::erase(array, syntax::Object(reference)) != 0;
}

// The array under the key through the filter; a value that is no array counts as an
// empty one, so the key is set whatever it held.
template <class Filter>
void set_filtered(syntax::Dictionary& dict, syntax::BytesView key, const Filter& filter) {
  syntax::Array array;
  // A reference to an array counts as no array here, so callers must follow it before coming this
  // way; otherwise the key would be overwritten with an empty array.
  if (const syntax::Object* value = syntax::dict_get(dict, key); value && value->as_array())
    array = *value->as_array();
  // The filter's own answer is ignored, because callers compare the whole dictionary before and
  // after.
  filter(array);
  syntax::dict_set_object(dict, std::string_view(key.data(), key.size()), syntax::Object(std::move(array)));
}

// The object's dictionary by its exact identifier, the key's array filtered, stored
// when it changed.
template <class Filter>
Result filter_dict_array(cos::ObjectStore& store, syntax::ObjectId holder, syntax::BytesView key,
                         const Filter& filter) {
  OSMIRA_TRY(const auto current, store.get_object(holder));
  if (!current || !(*current)->is_dictionary()) return {};
  syntax::Object copy = clone_object(**current);
  set_filtered(*copy.as_dictionary(), key, filter);
  // A key that was absent is now an empty array and counts as a change. Callers that must not
  // create the key check for it beforehand.
  if (copy == **current) return {};
  return store.put_object(holder, std::move(copy));
}

// An indirect array object filtered, stored when it changed.
template <class Filter>
Result filter_array_object(cos::ObjectStore& store, syntax::ObjectId array, const Filter& filter) {
  OSMIRA_TRY(const auto current, store.get_object(array));
  if (!current || !(*current)->is_array()) return {};
  syntax::Object copy = clone_object(**current);
  // Here the filter's answer decides, so it must be true whenever the array was altered, or the
  // change is lost.
  if (!filter(*copy.as_array())) return {};
  return store.put_object(array, std::move(copy));
}

// The key's array of an AcroForm that is an object of its own, filtered where the
// array lives.
template <class Filter>
Result filter_acroform_array(cos::ObjectStore& store, syntax::ObjectId acroform, syntax::BytesView key,
                             const Filter& filter) {
  OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(acroform.number));
  // With the array in an object of its own, the AcroForm dictionary stays untouched; only the
  // array object is rewritten.
  if (const syntax::Dictionary* dict = model::dict_of(*loaded))
    if (const syntax::Object* value = syntax::dict_get(*dict, key); value && value->is_reference())
      return filter_array_object(store, *value->as_reference(), filter);
  return filter_dict_array(store, acroform, key, filter);
}

// Captures the identifier by value, so the filter stays valid after the argument is gone.
auto dropping_reference(syntax::ObjectId reference) {
  return [reference](syntax::Array& array) { return drop_references(array, reference); };
}

// Holds the set by reference, so the set must outlive the filter. Comparing sizes is enough to
// detect a change because the filter does nothing but erase.
auto dropping_set(const std::set<syntax::ObjectId>& removed) {
  return [&removed](syntax::Array& array) {
    const std::size_t before = array.size();
    remove_references_in_set(array, removed);
    return array.size() != before;
  };
}

// Takes a top node off the form's Fields. Three layouts are handled: an AcroForm object of its
// own, a direct AcroForm whose Fields is a reference, and both direct. A missing AcroForm or
// Fields is success with nothing to do.
Result remove_from_fields(cos::ObjectStore& store, syntax::ObjectId node) {
  OSMIRA_TRY(const auto catalog, cos::catalog(store.reader()));
  const syntax::Object* acroform = syntax::dict_get(*catalog, "AcroForm");
  if (acroform == nullptr) return {};
  if (const syntax::ObjectId* id = acroform->as_reference()) {
    OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(id->number));
    const syntax::Dictionary* dict = model::dict_of(*loaded);
    // Without the check for the key, the filter below would give an empty Fields array to a form
    // that had none.
    if (dict == nullptr || !syntax::dict_contains(*dict, "Fields")) return {};
    return remove_from_acroform_fields(store, *id, node);
  }
  const syntax::Dictionary* dict = acroform->as_dictionary();
  if (dict == nullptr) return {};
  const syntax::Object* fields = syntax::dict_get(*dict, "Fields");
  if (fields == nullptr) return {};
  if (const syntax::ObjectId* array = fields->as_reference()) return remove_from_array_object(store, *array, node);
  if (!fields->is_array()) return {};
  // A direct AcroForm has no object number to store under, so the edited copy goes back as a whole
  // through the catalog entry.
  syntax::Dictionary copy = *dict;
  set_filtered(copy, "Fields", dropping_reference(node));
  if (copy == *dict) return {};
  return model::set_catalog_entry(store, "AcroForm", syntax::Object(std::move(copy)));
}

// The node leaves the parent's Kids array, where it lives; answers whether there was
// one and it is now empty. A parent without a Kids array is left alone.
std::expected<bool, cos::ReadError> leave_kids(cos::ObjectStore& store, syntax::ObjectId parent,
                                               syntax::ObjectId node) {
  OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(parent.number));
  const syntax::Dictionary* dict = model::dict_of(*loaded);
  const syntax::Object* kids = dict ? syntax::dict_get(*dict, "Kids") : nullptr;
  if (kids == nullptr) return false;
  if (const syntax::ObjectId* array = kids->as_reference()) {
    OSMIRA_TRY_VOID(remove_from_array_object(store, *array, node));
    // Read again, since emptiness is judged after the removal. An array that was empty beforehand
    // therefore also answers true, even if the node was not in it.
    OSMIRA_TRY(const auto current, store.get_object(*array));
    return current && (*current)->as_array() && (*current)->as_array()->empty();
  }
  if (!kids->is_array()) return false;
  OSMIRA_TRY_VOID(filter_dict_array(store, parent, "Kids", dropping_reference(node)));
  OSMIRA_TRY(const bool kept, has_kids(store, parent.number));
  return !kept;
}

}  // namespace

// Answers nullopt for a node without a Parent reference; a Parent written directly counts as none.
// detach_field takes that answer to mean the node hangs from Fields.
std::expected<std::optional<syntax::ObjectId>, cos::ReadError> field_parent_ref(const cos::ObjectStore& store,
                                                                              syntax::ObjectId node) {
  OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(node.number));
  const syntax::Dictionary* dict = model::dict_of(*loaded);
  const syntax::Object* parent = dict ? syntax::dict_get(*dict, "Parent") : nullptr;
  if (parent == nullptr || !parent->is_reference()) return std::nullopt;
  return *parent->as_reference();
}

// Climbs for as long as a removal leaves the parent's Kids empty. With Fields [G] and G's Kids
// [F], detaching F empties G, so G becomes the node and, having no parent, leaves Fields too. If G
// still has another kid, the walk stops there and G stays. EmptiedGroups::Delete also deletes the
// objects of the emptied parents, but not `object` itself.
Result detach_field(cos::ObjectStore& store, syntax::ObjectId object, std::optional<syntax::ObjectId> parent,
                    EmptiedGroups groups) {
  const std::uint64_t bound = chain_walk_bound(store);
  std::set<std::uint32_t> visited;
  syntax::ObjectId node = object;
  for (;;) {
    if (!parent) return remove_from_fields(store, node);
    OSMIRA_TRY(const bool emptied, leave_kids(store, *parent, node));
    if (!emptied) return {};
    // Parent links may form a loop in a damaged file; a parent met twice, or more steps than the
    // bound, ends the walk without an error.
    if (!visited.insert(parent->number).second || visited.size() > bound) return {};
    // Must be read before the deletion below, which takes the Parent entry away with the object.
    OSMIRA_TRY(const std::optional<syntax::ObjectId> above, field_parent_ref(store, *parent));
    if (groups == EmptiedGroups::Delete) OSMIRA_TRY_VOID(store.delete_object(*parent));
    node = *parent;
    parent = above;
  }
}

// One level only: unlike detach_field it neither climbs nor tells whether the parent is now empty.
Result remove_kid(cos::ObjectStore& store, syntax::ObjectId parent, syntax::ObjectId child) {
  OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(parent.number));
  const syntax::Dictionary* dict = model::dict_of(*loaded);
  const syntax::Object* kids = dict ? syntax::dict_get(*dict, "Kids") : nullptr;
  if (kids == nullptr) return {};
  if (const syntax::ObjectId* array = kids->as_reference()) return remove_from_array_object(store, *array, child);
  return filter_dict_array(store, parent, "Kids", dropping_reference(child));
}

// Answers false alike for no Kids, an empty array, and a value or referenced object that is no
// array.
std::expected<bool, cos::ReadError> has_kids(cos::ObjectStore& store, std::uint32_t number) {
  OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(number));
  const syntax::Dictionary* dict = model::dict_of(*loaded);
  const syntax::Object* kids = dict ? syntax::dict_get(*dict, "Kids") : nullptr;
  if (kids == nullptr) return false;
  if (const syntax::ObjectId* array = kids->as_reference()) {
    OSMIRA_TRY(const syntax::SharedObject target, store.load_base_object(array->number));
    return target->as_array() && !target->as_array()->empty();
  }
  return kids->as_array() && !kids->as_array()->empty();
}

Result remove_from_array_object(cos::ObjectStore& store, syntax::ObjectId array, syntax::ObjectId reference) {
  return filter_array_object(store, array, dropping_reference(reference));
}

// Callers make sure that the form has a Fields key, because a missing one would be created empty.
Result remove_from_acroform_fields(cos::ObjectStore& store, syntax::ObjectId acroform, syntax::ObjectId reference) {
  return filter_acroform_array(store, acroform, "Fields", dropping_reference(reference));
}

// Works in place. Items that are not references stay, whatever they hold, and the order is kept.
void remove_references_in_set(syntax::Array& list, const std::set<syntax::ObjectId>& removed) {
  std::erase_if(list, [&removed](const syntax::Object& item) {
    const syntax::ObjectId* id = item.as_reference();
    return id != nullptr && removed.contains(*id);
  });
}

Result filter_co_array_object(cos::ObjectStore& store, syntax::ObjectId array,
                              const std::set<syntax::ObjectId>& removed) {
  return filter_array_object(store, array, dropping_set(removed));
}

Result filter_acroform_co(cos::ObjectStore& store, syntax::ObjectId acroform,
                          const std::set<syntax::ObjectId>& removed) {
  return filter_acroform_array(store, acroform, "CO", dropping_set(removed));
}

namespace acroform_tidy {

// Walks the same three layouts as remove_from_fields, but drops a whole set of fields in one
// rewrite instead of one write per field.
Result filter_calculation_order(cos::ObjectStore& store, const std::set<syntax::ObjectId>& removed) {
  OSMIRA_TRY(const auto catalog, cos::catalog(store.reader()));
  const syntax::Object* acroform = syntax::dict_get(*catalog, "AcroForm");
  if (acroform == nullptr) return {};
  if (const syntax::ObjectId* id = acroform->as_reference()) {
    OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(id->number));
    const syntax::Dictionary* dict = model::dict_of(*loaded);
    if (dict == nullptr || !syntax::dict_contains(*dict, "CO")) return {};
    return filter_acroform_co(store, *id, removed);
  }
  const syntax::Dictionary* dict = acroform->as_dictionary();
  const syntax::Object* order = dict ? syntax::dict_get(*dict, "CO") : nullptr;
  if (order == nullptr) return {};
  if (const syntax::ObjectId* array = order->as_reference()) return filter_co_array_object(store, *array, removed);
  if (!order->is_array()) return {};
  syntax::Dictionary copy = *dict;
  set_filtered(copy, "CO", dropping_set(removed));
  if (copy == *dict) return {};
  return model::set_catalog_entry(store, "AcroForm", syntax::Object(std::move(copy)));
}

// XFA goes in either case; NeedAppearances and CO go only once no field remains that could use
// them. Answers whether a key was there to remove.
bool drop_form_keys(syntax::Dictionary& dict, bool fields_remain) {
  bool changed = syntax::dict_remove(dict, "XFA").has_value();
  if (!fields_remain) {
    // The removal stands to the left of the ||, since with `changed` first a true value would skip
    // it and leave the key in place.
    changed = syntax::dict_remove(dict, "NeedAppearances").has_value() || changed;
    changed = syntax::dict_remove(dict, "CO").has_value() || changed;
  }
  return changed;
}

}  // namespace acroform_tidy

// Call it after the fields have left the tree, because what remains is read from the store. The
// answer concerns XFA in a form that keeps fields. Example: with one signature field left beside
// an XFA entry, fields_remain is false, so XFA, NeedAppearances and CO are all dropped and the
// answer is false.
std::expected<bool, cos::ReadError> tidy_acroform(cos::ObjectStore& store, const std::set<syntax::ObjectId>& removed) {
  // Comes first because it may replace the catalog's AcroForm entry, which is read further down.
  OSMIRA_TRY_VOID(acroform_tidy::filter_calculation_order(store, removed));

  OSMIRA_TRY(const model::FormModel form, model::read_acroform(store.reader()));
  const bool fields_remain = std::ranges::any_of(
      form.fields, [](const model::FieldRecord& field) { return field.kind != model::FieldKind::Signature; });
  // Settled before the keys are removed, since has_xfa describes the form as it was read.
  const bool xfa_dropped = fields_remain && form.has_xfa;

  OSMIRA_TRY(const auto catalog, cos::catalog(store.reader()));
  const syntax::Object* entry = syntax::dict_get(*catalog, "AcroForm");
  if (entry == nullptr) return xfa_dropped;
  OSMIRA_TRY(const auto resolved, model::resolve_lenient(store.reader(), *entry));
  const syntax::Dictionary* dict = resolved ? model::dict_of(resolved->get()) : nullptr;
  if (dict == nullptr) return xfa_dropped;
  // Asks for the same keys that drop_form_keys removes, so the two conditions must change
  // together.
  const bool asks = syntax::dict_contains(*dict, "XFA") ||
                    (!fields_remain && (syntax::dict_contains(*dict, "NeedAppearances") ||
                                        syntax::dict_contains(*dict, "CO")));
  if (!asks) return xfa_dropped;

  // A copy of its own, so that the identifier or dictionary taken from it does not hang on the
  // catalog while the store is being written.
  const syntax::Object form_entry = clone_object(*entry);
  if (const syntax::ObjectId* id = form_entry.as_reference()) {
    OSMIRA_TRY(const auto current, store.get_object(*id));
    if (!current || !(*current)->is_dictionary()) return xfa_dropped;
    syntax::Object copy = clone_object(**current);
    if (!acroform_tidy::drop_form_keys(*copy.as_dictionary(), fields_remain)) return xfa_dropped;
    OSMIRA_TRY_VOID(store.put_object(*id, std::move(copy)));
  } else if (const syntax::Dictionary* direct = form_entry.as_dictionary()) {
    syntax::Dictionary copy = *direct;
    if (!acroform_tidy::drop_form_keys(copy, fields_remain)) return xfa_dropped;
    OSMIRA_TRY_VOID(model::set_catalog_entry(store, "AcroForm", syntax::Object(std::move(copy))));
  }
  return xfa_dropped;
}

}  // namespace osmirapdf::ops
