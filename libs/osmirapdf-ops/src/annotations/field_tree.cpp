#include "osmirapdf/ops/annotations/field_tree.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using Result = std::expected<void, cos::ReadError>;

bool drop_references(syntax::Array& array, syntax::ObjectId reference) {
  return std::erase(array, syntax::Object(reference)) != 0;
}

// The array under the key without the reference; a value that is no array counts as
// an empty one, so the key is set whatever it held.
void set_without(syntax::Dictionary& dict, syntax::BytesView key, syntax::ObjectId reference) {
  syntax::Array array;
  if (const syntax::Object* value = syntax::dict_get(dict, key); value && value->as_array())
    array = *value->as_array();
  drop_references(array, reference);
  syntax::dict_set_object(dict, std::string_view(key.data(), key.size()), syntax::Object(std::move(array)));
}

// The object's dictionary by its exact identifier, the key's array stripped of the
// reference, stored when it changed.
Result remove_from_dict_array(cos::ObjectStore& store, syntax::ObjectId holder, syntax::BytesView key,
                              syntax::ObjectId reference) {
  OSMIRA_TRY(const auto current, store.get_object(holder));
  if (!current || !(*current)->is_dictionary()) return {};
  syntax::Object copy = clone_object(**current);
  set_without(*copy.as_dictionary(), key, reference);
  if (copy == **current) return {};
  return store.put_object(holder, std::move(copy));
}

Result remove_from_fields(cos::ObjectStore& store, syntax::ObjectId node) {
  OSMIRA_TRY(const auto catalog, cos::catalog(store.reader()));
  const syntax::Object* acroform = syntax::dict_get(*catalog, "AcroForm");
  if (acroform == nullptr) return {};
  if (const syntax::ObjectId* id = acroform->as_reference()) {
    OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(id->number));
    const syntax::Dictionary* dict = model::dict_of(*loaded);
    if (dict == nullptr || !syntax::dict_contains(*dict, "Fields")) return {};
    return remove_from_acroform_fields(store, *id, node);
  }
  const syntax::Dictionary* dict = acroform->as_dictionary();
  if (dict == nullptr) return {};
  const syntax::Object* fields = syntax::dict_get(*dict, "Fields");
  if (fields == nullptr) return {};
  if (const syntax::ObjectId* array = fields->as_reference()) return remove_from_array_object(store, *array, node);
  if (!fields->is_array()) return {};
  syntax::Dictionary copy = *dict;
  set_without(copy, "Fields", node);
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
    OSMIRA_TRY(const auto current, store.get_object(*array));
    return current && (*current)->as_array() && (*current)->as_array()->empty();
  }
  if (!kids->is_array()) return false;
  OSMIRA_TRY_VOID(remove_from_dict_array(store, parent, "Kids", node));
  OSMIRA_TRY(const bool kept, has_kids(store, parent.number));
  return !kept;
}

}  // namespace

std::expected<std::optional<syntax::ObjectId>, cos::ReadError> field_parent_ref(const cos::ObjectStore& store,
                                                                              syntax::ObjectId node) {
  OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(node.number));
  const syntax::Dictionary* dict = model::dict_of(*loaded);
  const syntax::Object* parent = dict ? syntax::dict_get(*dict, "Parent") : nullptr;
  if (parent == nullptr || !parent->is_reference()) return std::nullopt;
  return *parent->as_reference();
}

Result detach_field(cos::ObjectStore& store, syntax::ObjectId object, std::optional<syntax::ObjectId> parent,
                    EmptiedGroups groups) {
  const std::uint64_t bound = chain_walk_bound(store);
  std::set<std::uint32_t> visited;
  syntax::ObjectId node = object;
  for (;;) {
    if (!parent) return remove_from_fields(store, node);
    OSMIRA_TRY(const bool emptied, leave_kids(store, *parent, node));
    if (!emptied) return {};
    if (!visited.insert(parent->number).second || visited.size() > bound) return {};
    OSMIRA_TRY(const std::optional<syntax::ObjectId> above, field_parent_ref(store, *parent));
    if (groups == EmptiedGroups::Delete) OSMIRA_TRY_VOID(store.delete_object(*parent));
    node = *parent;
    parent = above;
  }
}

Result remove_kid(cos::ObjectStore& store, syntax::ObjectId parent, syntax::ObjectId child) {
  OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(parent.number));
  const syntax::Dictionary* dict = model::dict_of(*loaded);
  const syntax::Object* kids = dict ? syntax::dict_get(*dict, "Kids") : nullptr;
  if (kids == nullptr) return {};
  if (const syntax::ObjectId* array = kids->as_reference()) return remove_from_array_object(store, *array, child);
  return remove_from_dict_array(store, parent, "Kids", child);
}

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
  OSMIRA_TRY(const auto current, store.get_object(array));
  if (!current || !(*current)->is_array()) return {};
  syntax::Object copy = clone_object(**current);
  if (!drop_references(*copy.as_array(), reference)) return {};
  return store.put_object(array, std::move(copy));
}

Result remove_from_acroform_fields(cos::ObjectStore& store, syntax::ObjectId acroform, syntax::ObjectId reference) {
  OSMIRA_TRY(const syntax::SharedObject loaded, store.load_base_object(acroform.number));
  if (const syntax::Dictionary* dict = model::dict_of(*loaded))
    if (const syntax::Object* fields = syntax::dict_get(*dict, "Fields"); fields && fields->is_reference())
      return remove_from_array_object(store, *fields->as_reference(), reference);
  return remove_from_dict_array(store, acroform, "Fields", reference);
}

}  // namespace osmirapdf::ops
