/*
 * Reads the interactive form dictionary out of the catalog, writes it back to where it came from,
 * and keeps its calculation order in step with the fields. A change works on a copy of the entries
 * held in a slot, and nothing reaches the store until that copy is written. The slot also
 * remembers the raw catalog value, which tells the writer whether the form is an object of its
 * own.
 */
#include "osmirapdf/ops/forms/form_dict.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/ocg_registration.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;
using syntax::ObjectId;

bool refers_to(const Object& item, ObjectId field) {
  const ObjectId* ref = item.as_reference();
  return ref != nullptr && *ref == field;
}

// /CO replaced by the items, or removed when there are none, and the form written.
std::expected<void, OpError> store_order(cos::ObjectStore& store, const FormDictSlot& slot, syntax::Array items) {
  syntax::Dictionary entries = *slot.entries;
  // The resolved items go in as a direct array, so a /CO that was a reference no longer points at
  // its old object after a change.
  model::apply_entry(entries, "CO", items.empty() ? std::nullopt : std::optional<Object>(Object(std::move(items))));
  return write_form_dict(store, slot.entry, std::move(entries));
}

}  // namespace

std::expected<FormDictSlot, OpError> read_form_dict(const cos::Reader& reader) {
  OSMIRA_TRY(const auto catalog, cos::catalog(reader));
  FormDictSlot slot;
  const Object* entry = syntax::dict_get(*catalog, "AcroForm");
  if (entry == nullptr) return slot;
  slot.entry = *entry;
  OSMIRA_TRY(const auto form, model::resolve_dict(reader, *entry));
  // An /AcroForm that does not resolve to a dictionary leaves entry set and entries empty; callers
  // test entries to learn whether there is a form.
  if (form) slot.entries = **form;
  return slot;
}

std::expected<void, OpError> write_form_dict(cos::ObjectStore& store, const std::optional<Object>& entry,
                                             syntax::Dictionary entries) {
  // A referenced form is replaced under its own object number, which leaves the catalog untouched.
  // A direct or absent one is set in the catalog.
  if (entry && entry->as_reference() != nullptr) {
    OSMIRA_TRY_VOID(store.put_object(*entry->as_reference(), Object(std::move(entries))));
    return {};
  }
  OSMIRA_TRY_VOID(model::set_catalog_entry(store, "AcroForm", Object(std::move(entries))));
  return {};
}

std::expected<syntax::Array, OpError> resolve_array_items(const cos::Reader& reader, const Object* value) {
  auto items = model::resolved_array_items(reader, value);
  if (!items) {
    // Other failures read as an empty array, so a caller that then stores the items replaces the
    // unreadable array.
    if (items.error().always_reaches_caller()) return std::unexpected(OpError(std::move(items.error())));
    return syntax::Array{};
  }
  return std::move(*items);
}

bool same_reference_set(const ReferenceSet& a, const ReferenceSet& b) { return a == b; }

std::expected<ObjectId, OpError> field_reference(const model::FieldRecord& field) {
  const auto object = field.id.holder_object();
  // An id with a path names something inside an object, which a reference cannot point to.
  if (!object || !field.id.path.empty()) {
    return std::unexpected(OpError(OpError::Kind::UnknownField, "no field of the document has this id", field.id));
  }
  return *object;
}

std::expected<void, OpError> add_to_calculation_order(cos::ObjectStore& store, ObjectId field) {
  OSMIRA_TRY(const FormDictSlot slot, read_form_dict(store.reader()));
  // Without a form there is no order to keep, and none is created.
  if (!slot.entries) return {};
  const Object* order = syntax::dict_get(*slot.entries, "CO");
  OSMIRA_TRY(syntax::Array items, resolve_array_items(store.reader(), order));
  if (std::any_of(items.begin(), items.end(), [&](const Object& item) { return refers_to(item, field); })) {
    // Listed already: a /CO held as its own array is written out only when it must
    // change.
    if (order != nullptr) return {};
  } else {
    items.push_back(Object(field));
  }
  return store_order(store, slot, std::move(items));
}

std::expected<void, OpError> remove_from_calculation_order(cos::ObjectStore& store, ObjectId field) {
  OSMIRA_TRY(const FormDictSlot slot, read_form_dict(store.reader()));
  if (!slot.entries) return {};
  OSMIRA_TRY(syntax::Array items, resolve_array_items(store.reader(), syntax::dict_get(*slot.entries, "CO")));
  // Takes out every listing of the field, including repeats; when nothing else remains,
  // store_order drops /CO altogether.
  const auto removed = std::remove_if(items.begin(), items.end(), [&](const Object& item) { return refers_to(item, field); });
  if (removed == items.end()) return {};
  items.erase(removed, items.end());
  return store_order(store, slot, std::move(items));
}

}  // namespace osmirapdf::ops
