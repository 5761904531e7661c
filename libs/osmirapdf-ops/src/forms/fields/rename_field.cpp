/*
 * Renames a form field by its full name, which can also move it to another place in the field
 * tree. The rename handler finds the field, works out where the new name belongs, has references
 * to the old name changed, and then writes the new last part of the name into the field's
 * dictionary. If the parent changes too, move_field makes the field independent of its old place,
 * builds the groups it needs and relinks it. The checks on the new name and place run before the
 * first write.
 */
#include <utility>
#include <vector>

#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/annotations/field_tree.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/forms/field_links.hpp"
#include "osmirapdf/ops/forms/field_names.hpp"
#include "osmirapdf/ops/forms/field_references.hpp"
#include "osmirapdf/ops/forms/field_tree_edits.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::Object;
using syntax::ObjectId;

OpChangeRecord renaming_record(const model::FieldRecord& field, const RenameField& args) {
  OpChangeRecord record = empty_change_record();
  record.touched = model::widget_pages(field.widgets);
  record.targets.push_back(
      OpTarget{.names = {field.name, args.name}, .field = field.id, .category = ChangeCategory::structure});
  return record;
}

// The entries the new place's groups set and the field would otherwise inherit,
// given the field's own present values, so that it keeps behaving as it did.
void pin_inherited_entries(syntax::Dictionary& dict, const model::FieldRecord& field,
                           std::span<const std::string> inherited) {
  // Push buttons and signature fields get no /V or /DV pinned. For them a group's value entry is
  // passed over without writing anything.
  const bool holds_value = field.kind != model::FieldKind::PushButton && field.kind != model::FieldKind::Signature;
  for (const std::string_view key : {"Q", "V", "DV", "Ff", "DA"}) {
    // A key the dictionary already holds is left alone, so entries set earlier, such as those
    // copied down from the old place, win over the defaults written here.
    if (!list_contains_text(inherited, key) || syntax::dict_contains(dict, key)) continue;
    if (key == "Q") {
      syntax::dict_set_object(dict, key, Object(std::int64_t{field.quadding}));
    } else if (key == "Ff") {
      syntax::dict_set_object(dict, key, Object(std::int64_t{field.flags}));
    } else if (key == "DA") {
      if (field.da) syntax::dict_set_object(dict, key, Object(syntax::pdf_text_string(*field.da)));
    } else if (holds_value) {
      syntax::dict_set_object(dict, key, empty_field_value(field.kind));
    }
  }
}

std::expected<void, OpError> move_field(cos::ObjectStore& store, const model::FieldRecord& field, ObjectId object,
                                        syntax::Dictionary dict, const NamePlacement& placement,
                                        FieldParent old_parent) {
  // Copying down has to come before pinning, because pinning fills just the keys that are still
  // absent.
  OSMIRA_TRY_VOID(copy_down_inherited(store.reader(), field, dict));
  pin_inherited_entries(dict, field, placement.inherited_keys);
  OSMIRA_TRY(const FieldParent parent, create_group_chain(store, placement));
  if (parent) {
    syntax::dict_set_object(dict, "Parent", Object(*parent));
  } else {
    // The loop runs until nothing is removed, so a dictionary that repeats /Parent keeps none of
    // them. A field at the top level must not point to a parent.
    while (syntax::dict_remove(dict, "Parent")) {
    }
  }
  // The object is stored with its new /Parent first, then linked into the new parent's kids, then
  // taken out of the old one. The old parent is passed in because the dictionary no longer names
  // it by now.
  OSMIRA_TRY_VOID(store.put_object(object, Object(std::move(dict))));
  OSMIRA_TRY_VOID(add_field_kid(store, parent, object));
  OSMIRA_TRY_VOID(detach_field(store, object, old_parent, EmptiedGroups::Delete));
  return {};
}

}  // namespace

ExecuteResult execute(EditContext& context, const RenameField& args) {
  cos::ObjectStore& store = context.document.store();
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(reader));
  const model::FieldRecord* found = model::find_field(form.fields, args.field);
  if (found == nullptr)
    return std::unexpected(OpError(OpError::Kind::UnknownField, "no field of the document has this id", args.field));
  const model::FieldRecord& field = *found;
  OpChangeRecord record = renaming_record(field, args);
  // An unchanged name succeeds without a write, yet the record still lists the field's pages and
  // both names.
  if (args.name == field.name) return record;
  if (!field.merged_ids.empty())
    return std::unexpected(OpError(OpError::Kind::InvalidOp,
                                   "other objects share this field's name: rename them together by deleting the extras"));
  OSMIRA_TRY(const NamePlacement placement, place_field_name(reader, form.fields, args.name));
  OSMIRA_TRY(const ObjectId object, field_reference(field));
  // Read before any write, since a move replaces /Parent.
  OSMIRA_TRY(const FieldParent old_parent, field_parent_ref(store, object));
  const FieldParent new_parent = placement.found_group ? FieldParent(placement.parent) : std::nullopt;
  // From "a.b" to "a.c" under the same group, nothing is to be created and the parents are equal,
  // so just /T changes. From "a.b" to "x.y" with no group x, there is a group to create and the
  // field moves.
  const bool moves = !placement.groups_to_create.empty() || new_parent != old_parent;
  // A text field without a limit cannot be pinned against an inherited /MaxLen:
  // pin_inherited_entries has no entry to write that means "no limit", so the move is refused
  // instead.
  if (moves && field.kind == model::FieldKind::Text && !field.max_len &&
      list_contains_text(placement.inherited_keys, "MaxLen"))
    return std::unexpected(
        OpError(OpError::Kind::InvalidOp, "a field above the new place sets /MaxLen, which the field would inherit"));
  OSMIRA_TRY(auto dict, resolve_ref(reader, object.number, object.generation));
  if (!dict)
    return std::unexpected(OpError(OpError::Kind::UnknownField, "no field of the document has this id", args.field));

  OSMIRA_TRY(auto notes, clean_field_references(
                             store, FieldRefTarget{field_ref_change::Rename{args.name}, field.name, {}}));
  // Groups the rename leaves behind are reported, not rewritten; their notes join those of the
  // field itself.
  for (const std::string& group : groups_left_by_rename(field.name, args.name)) {
    OSMIRA_TRY(const auto left, clean_field_references(store, FieldRefTarget{field_ref_change::ReportOnly{}, group, {}}));
    notes.insert(notes.end(), left.begin(), left.end());
  }
  record.reference_notes = reference_note_pairs(notes);

  // The references may have rewritten the field's own actions.
  OSMIRA_TRY(dict, resolve_ref(store.reader(), object.number, object.generation));
  if (!dict)
    return std::unexpected(OpError(OpError::Kind::UnknownField, "no field of the document has this id", args.field));
  // /T holds the last part of the name alone; the parts before it come from the chain of parents.
  syntax::dict_set_object(*dict, "T", Object(syntax::pdf_text_string(placement.terminal_name)));
  if (!moves) {
    OSMIRA_TRY_VOID(store.put_object(object, Object(std::move(*dict))));
    return record;
  }
  OSMIRA_TRY_VOID(move_field(store, field, object, std::move(*dict), placement, old_parent));
  return record;
}

}  // namespace osmirapdf::ops
