/*
 * Links new field nodes into the form's tree and prepares the dictionaries and appearances that go
 * with them. A kid goes into its parent's Kids or, without a parent, into the form's Fields, and
 * new groups are hung in the same way from the top down. Dictionaries are edited as copies and put
 * back, and the array helper tells its caller whether the holder itself needs that write.
 */
#include <utility>

#include "osmirapdf/model/catalog.hpp"
#include "osmirapdf/model/document_scripts.hpp"
#include "osmirapdf/ops/forms/field_actions.hpp"
#include "osmirapdf/ops/forms/field_links.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;
using syntax::ObjectId;

// The kid appended to the array under the key. An array object the key refers to
// grows in place and the holder stays as it is (false); anything that is no array
// there is replaced by a new direct one, so the kid is never dropped.
std::expected<bool, OpError> append_kid(cos::ObjectStore& store, syntax::Dictionary& holder, std::string_view key,
                                        ObjectId kid) {
  Object* entry = syntax::dict_get(holder, key);
  if (entry != nullptr && entry->is_reference()) {
    const ObjectId array = *entry->as_reference();
    OSMIRA_TRY(const auto stored, store.get_object(array));
    if (stored && (*stored)->is_array()) {
      // The array is copied, extended and stored under its own id, so any other holder of that
      // reference sees the new kid too.
      syntax::Array items = *(*stored)->as_array();
      items.push_back(Object(kid));
      OSMIRA_TRY_VOID(store.put_object(array, Object(std::move(items))));
      return false;
    }
  }
  if (entry != nullptr && entry->is_array()) {
    // A direct array lives inside the holder, so the true answer obliges the caller to store the
    // holder; otherwise the kid is lost with the copy.
    entry->as_array()->push_back(Object(kid));
    return true;
  }
  syntax::dict_set_object(holder, key, Object(syntax::Array{Object(kid)}));
  return true;
}

// Succeeds without a write when the parent object is missing or is not a dictionary.
std::expected<void, OpError> add_to_parent(cos::ObjectStore& store, ObjectId parent, ObjectId kid) {
  OSMIRA_TRY(const auto stored, store.get_object(parent));
  if (!stored || !(*stored)->is_dictionary()) return {};
  Object copy = **stored;
  OSMIRA_TRY(const bool changed, append_kid(store, *copy.as_dictionary(), "Kids", kid));
  // When the kid went into a separate array object, that object is already stored and the parent
  // needs no write.
  if (changed) OSMIRA_TRY_VOID(store.put_object(parent, std::move(copy)));
  return {};
}

std::expected<void, OpError> add_to_top_level(cos::ObjectStore& store, ObjectId kid) {
  OSMIRA_TRY(FormDictSlot form, read_form_dict(store.reader()));
  if (!form.entries) {
    // No usable form: a new direct one, so that the node is reached at all. A
    // reference that leads to something else keeps that object as it is.
    syntax::Dictionary made;
    syntax::dict_set_object(made, "Fields", Object(syntax::Array{Object(kid)}));
    OSMIRA_TRY_VOID(model::set_catalog_entry(store, "AcroForm", Object(std::move(made))));
    return {};
  }
  OSMIRA_TRY(const bool changed, append_kid(store, *form.entries, "Fields", kid));
  // The slot's entry is handed back with the entries so that the form is written to the place it
  // was read from.
  if (changed) OSMIRA_TRY_VOID(write_form_dict(store, form.entry, std::move(*form.entries)));
  return {};
}

}  // namespace

// An empty parent stands for the top level of the form, not for an error.
std::expected<void, OpError> add_field_kid(cos::ObjectStore& store, FieldParent parent, ObjectId kid) {
  if (parent) return add_to_parent(store, *parent, kid);
  return add_to_top_level(store, kid);
}

// Returns the node under which the terminal field belongs. With the group a found and b and c to
// create, b is made under a and c under b, and c is returned. With nothing to create, the found
// group or the empty top-level parent comes back.
std::expected<FieldParent, OpError> create_group_chain(cos::ObjectStore& store, const NamePlacement& placement) {
  FieldParent parent = placement.found_group ? FieldParent(placement.parent) : std::nullopt;
  for (const std::string& partial : placement.groups_to_create) {
    syntax::Dictionary group;
    syntax::dict_set_object(group, "T", Object(syntax::pdf_text_string(partial)));
    syntax::dict_set_object(group, "Kids", Object(syntax::Array{}));
    if (parent) syntax::dict_set_object(group, "Parent", Object(*parent));
    OSMIRA_TRY(const ObjectId made, store.add_object(Object(std::move(group))));
    // The group must be stored before it is linked, because the link needs its object id, and
    // linked before it becomes the parent of the next one.
    OSMIRA_TRY_VOID(add_field_kid(store, parent, made));
    parent = made;
  }
  return parent;
}

// Makes a field's dictionary independent of its place in the tree by copying in the listed entries
// it would otherwise inherit. It has to run while the field still hangs under its old ancestors,
// since they are looked up through the reader.
std::expected<void, OpError> copy_down_inherited(const cos::Reader& reader, const model::FieldRecord& field,
                                                 syntax::Dictionary& dict) {
  OSMIRA_TRY(const ObjectId own, field_reference(field));
  OSMIRA_TRY(const std::vector<FieldAncestor> ancestors, field_ancestors(reader, own));
  for (const std::string_view key : {"FT", "DA", "Q", "MaxLen", "Opt", "V", "DV", "Ff"}) {
    // The field's own entry wins over an inherited one.
    if (syntax::dict_contains(dict, key)) continue;
    for (const FieldAncestor& ancestor : ancestors) {
      if (const Object* value = syntax::dict_get(ancestor.entries, key)) {
        syntax::dict_set_object(dict, key, clone_object(*value));
        // The first ancestor in the list that has the key supplies it. Going on would let a later
        // ancestor overwrite that value.
        break;
      }
    }
  }
  return {};
}

// Buttons are empty as the name Off, list boxes as an empty array, and the remaining kinds as an
// empty text string.
Object empty_field_value(model::FieldKind kind) {
  switch (kind) {
    case model::FieldKind::CheckBox:
    case model::FieldKind::RadioButton: return Object(syntax::Name("Off"));
    case model::FieldKind::ListBox: return Object(syntax::Array{});
    default: return Object(syntax::pdf_text_string(""));
  }
}

std::expected<void, OpError> refresh_new_widget_appearance(cos::ObjectStore& store, const records::ElementId& field,
                                                           ObjectId widget, std::optional<std::string> on_state,
                                                           AppearanceTools tools) {
  const cos::Reader& reader = store.reader();
  // The form is read again here so that a field just added to the store is found; a field that
  // still is not in the model is passed over without an error.
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(reader));
  const model::FieldRecord* record = model::find_field(form.fields, field);
  if (record == nullptr) return {};
  OSMIRA_TRY(const model::FieldScripts scripts, model::field_scripts(reader, *record));
  OSMIRA_TRY(const auto plan,
             plan_field_appearances(reader, *record, scripts.format,
                                    record->value.value_or(model::FieldValue{model::ClearValue{}}),
                                    AppearancePurpose::Refresh, WidgetFilter{widget, std::move(on_state)}, tools));
  if (!plan) return {};
  return write_field_appearances(store, *plan, tools);
}

}  // namespace osmirapdf::ops
