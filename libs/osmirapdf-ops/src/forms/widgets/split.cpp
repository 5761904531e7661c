/*
 * Parts a dictionary that is both field and widget into a new field object and a widget that is
 * its only kid. The widget keeps the old object id, so whatever lists it as an annotation still
 * finds it, while references to it as a field are moved to the new id. The new object is therefore
 * created first, then the keys are divided, and last the parent's /Kids or the form's /Fields and
 * the calculation order are swapped.
 */
#include <utility>

#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/field_tree.hpp"
#include "osmirapdf/ops/forms/field_actions.hpp"
#include "osmirapdf/ops/forms/field_references.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/ops/forms/widget_workers.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace field_split {

using syntax::Object;
using syntax::ObjectId;

// These keys go to the new field; what isn't listed, such as /Rect or /AP, stays with the widget.
// /Parent and /AA are dealt with apart from this list.
constexpr std::string_view kFieldKeys[] = {"FT", "T",  "TU", "TM", "Ff", "V",    "DV", "DA", "DS",
                                           "Q",  "MaxLen", "Opt", "I", "TI", "Lock", "SV", "RV"};

// Keystroke, format, validate and calculate triggers belong to the field; the others, such as
// mouse and focus triggers, belong to the widget.
bool is_field_trigger(std::string_view key) { return key == "K" || key == "F" || key == "V" || key == "C"; }

// The array under the key swapped where it lives: in the holder, which is then
// written back by `write_back`, or in the array object it refers to.
template <class WriteBack>
std::expected<void, OpError> swap_in(cos::ObjectStore& store, syntax::Dictionary holder, std::string_view key,
                                     ObjectId old_object, ObjectId new_object, WriteBack write_back) {
  Object* value = syntax::dict_get(holder, key);
  if (value == nullptr) return {};
  // The pointer leads into the holder, so the swap is already part of the dictionary that is then
  // handed to the write.
  if (syntax::Array* items = value->as_array()) {
    swap_references_in_array(old_object, new_object, *items);
    return write_back(std::move(holder));
  }
  // With an indirect array only that array object is stored; the holder still refers to it and
  // needs no write.
  if (const ObjectId* held = value->as_reference()) {
    OSMIRA_TRY(const auto stored, store.get_object(*held));
    if (!stored || !*stored || !(*stored)->is_array()) return {};
    syntax::Array items = *(*stored)->as_array();
    swap_references_in_array(old_object, new_object, items);
    OSMIRA_TRY_VOID(store.put_object(*held, Object(std::move(items))));
  }
  return {};
}

std::expected<void, OpError> swap_in_form(cos::ObjectStore& store, std::string_view key, ObjectId old_object,
                                          ObjectId new_object) {
  OSMIRA_TRY(FormDictSlot form, read_form_dict(store.reader()));
  if (!form.entries) return {};
  return swap_in(store, std::move(*form.entries), key, old_object, new_object,
                 [&](syntax::Dictionary entries) { return write_form_dict(store, form.entry, std::move(entries)); });
}

}  // namespace field_split

// Every match is replaced in place, so the order survives: swapping 7 for 12 in [5, 7, 9] gives
// [5, 12, 9].
void swap_references_in_array(syntax::ObjectId old_object, syntax::ObjectId new_object, syntax::Array& items) {
  for (syntax::Object& item : items) {
    const syntax::ObjectId* ref = item.as_reference();
    if (ref != nullptr && *ref == old_object) item = syntax::Object(new_object);
  }
}

std::expected<void, OpError> swap_field_reference(cos::ObjectStore& store, std::optional<syntax::ObjectId> parent,
                                                  std::string_view key, syntax::ObjectId old_object,
                                                  syntax::ObjectId new_object) {
  // A field without a parent is listed by the form dictionary itself.
  if (!parent) return field_split::swap_in_form(store, key, old_object, new_object);
  OSMIRA_TRY(auto dict, model::load_object_dict(store.reader(), *parent));
  if (!dict) return {};
  return field_split::swap_in(store, std::move(*dict), key, old_object, new_object,
                              [&](syntax::Dictionary entries) -> std::expected<void, OpError> {
                                OSMIRA_TRY_VOID(store.put_object(*parent, syntax::Object(std::move(entries))));
    return {};
                              });
}

// /CO has to name the object that now carries the calculate trigger, at the same place in the
// order.
std::expected<void, OpError> swap_calculation_order_reference(cos::ObjectStore& store, syntax::ObjectId old_object,
                                                              syntax::ObjectId new_object) {
  return field_split::swap_in_form(store, "CO", old_object, new_object);
}

std::expected<SplitField, OpError> split_merged_field(cos::ObjectStore& store, syntax::ObjectId merged,
                                                      std::string_view name) {
  using syntax::Object;
  // This must be read before the split, because afterwards the /Parent of the merged object is the
  // new field.
  auto parent = field_parent_ref(store, merged);
  if (!parent) return std::unexpected(OpError(std::move(parent.error())));
  // Stored empty for now: its id is needed for the replaced references and for the widget's
  // /Parent before its entries are known.
  OSMIRA_TRY(const syntax::ObjectId field, store.add_object(Object(syntax::Dictionary{})));
  SplitField split{field, {}};
  OSMIRA_TRY(split.notes,
             clean_field_references(store, FieldRefTarget{field_ref_change::Replace{field}, std::string(), {merged}}));
  // The target above was given an empty name, so the notes receive the field's name here.
  for (finding::NameStillUsed& note : split.notes) note.name = std::string(name);

  // Loaded only after the references were handled, so that any change made there to this
  // dictionary isn't overwritten by an older copy.
  OSMIRA_TRY(auto loaded, model::load_object_dict(store.reader(), merged));
  if (!loaded) return std::unexpected(OpError(OpError::Kind::InvalidOp, "the field has no dictionary"));
  syntax::Dictionary widget = std::move(*loaded);
  syntax::Dictionary entries;
  const auto move_key = [&](std::string_view key) {
    if (auto value = syntax::dict_remove(widget, key)) syntax::dict_set_object(entries, key, std::move(*value));
  };
  for (const std::string_view key : field_split::kFieldKeys) move_key(key);
  // The new field takes the old place in the tree; the widget gets a /Parent of its own below.
  move_key("Parent");

  if (auto actions = syntax::dict_remove(widget, "AA")) {
    OSMIRA_TRY(const syntax::Dictionary triggers, additional_actions_entries(store.reader(), &*actions));
    syntax::Dictionary field_triggers;
    syntax::Dictionary widget_triggers;
    // An /AA with K, E and Fo leaves K with the field and E and Fo with the widget. A side that
    // receives no trigger gets no /AA.
    for (const syntax::DictEntry& entry : triggers.entries()) {
      syntax::Dictionary& to = field_split::is_field_trigger(entry.key.bytes()) ? field_triggers : widget_triggers;
      syntax::dict_set_object(to, entry.key.bytes(), clone_object(entry.value));
    }
    if (!field_triggers.empty()) syntax::dict_set_dict(entries, "AA", std::move(field_triggers));
    if (!widget_triggers.empty()) syntax::dict_set_dict(widget, "AA", std::move(widget_triggers));
  }
  // Both directions of the link are needed: /Kids here and /Parent in the widget.
  syntax::dict_set_object(entries, "Kids", Object(syntax::Array{Object(merged)}));
  OSMIRA_TRY_VOID(store.put_object(field, Object(std::move(entries))));
  syntax::dict_set_object(widget, "Parent", Object(field));
  OSMIRA_TRY_VOID(store.put_object(merged, Object(std::move(widget))));

  OSMIRA_TRY_VOID(swap_field_reference(store, *parent, *parent ? "Kids" : "Fields", merged, field));
  OSMIRA_TRY_VOID(swap_calculation_order_reference(store, merged, field));
  return split;
}

}  // namespace osmirapdf::ops
