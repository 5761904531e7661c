/*
 * Moves, adds and removes widgets of form fields. Each operation reads the form into records,
 * refuses a request that doesn't fit them before its first write, then edits the object store and
 * reports the pages and fields concerned. The records are a snapshot and don't follow the edits,
 * so later steps still see the positions, states and values from before. Only adding can change
 * which object is the field, when the field and its single widget share one dictionary.
 */
#include "osmirapdf/ops/forms/widget_ops.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/field_tree.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/annotations/page_annots.hpp"
#include "osmirapdf/ops/annotations/removal.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/forms/field_links.hpp"
#include "osmirapdf/ops/forms/field_references.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/ops/forms/widget_dict.hpp"
#include "osmirapdf/ops/forms/widget_workers.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/ops/structure/added_tags.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace widget_ops {

using model::FieldKind;
using syntax::Object;
using syntax::ObjectId;

std::unexpected<OpError> refuse(std::string_view message) {
  return std::unexpected(OpError(OpError::Kind::InvalidOp, std::string(message)));
}

OpError unknown_widget(const ElementId& widget) {
  return OpError(OpError::Kind::UnknownAnnotation, "no field of the document has this widget", widget);
}

bool has_states(FieldKind kind) { return kind == FieldKind::CheckBox || kind == FieldKind::RadioButton; }

// Empty for a missing value, a value of another kind and a button value without a state, so
// callers need only one test.
std::optional<std::string> button_state(const std::optional<model::FieldValue>& value) {
  const auto* button = value ? std::get_if<model::ButtonValue>(&*value) : nullptr;
  return button != nullptr ? button->state : std::nullopt;
}

OpTarget target_of(const model::FieldRecord& field, std::vector<std::string> names = {}) {
  return OpTarget{.names = std::move(names), .field = field.id, .category = ChangeCategory::structure};
}

}  // namespace widget_ops

ExecuteResult execute(EditContext& context, const MoveWidget& args) {
  using namespace widget_ops;
  cos::ObjectStore& store = context.document.store();
  if (!rect_is_valid(args.rect)) return refuse("a widget's rectangle is out of range");
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(store.reader()));
  OSMIRA_TRY(const model::FieldRecord* field, find_widget_field(form.fields, args.widget));
  // The edits below address the widget by its object id, so an id that doesn't stand for a whole
  // object can't be handled.
  const std::optional<ObjectId> widget = args.widget.whole_object();
  if (!widget) return std::unexpected(unknown_widget(args.widget));
  OpChangeRecord record;
  record.touched = widget_page_ids(field->widgets, args.widget);

  OSMIRA_TRY(auto dict, model::load_object_dict(store.reader(), *widget));
  if (dict) {
    syntax::Dictionary moved = *dict;
    const double corners[] = {args.rect.x0, args.rect.y0, args.rect.x1, args.rect.y1};
    syntax::dict_set_object(moved, "Rect", Object(reals_array(corners)));
    // An unchanged rectangle isn't stored again, though the appearance is refreshed either way.
    if (moved != *dict) OSMIRA_TRY_VOID(store.put_object(*widget, Object(std::move(moved))));
  }
  // This has to follow the write of /Rect, since the refresh is given the store and not the new
  // rectangle.
  OSMIRA_TRY_VOID(refresh_new_widget_appearance(store, field->id, *widget, std::nullopt,
                                                AppearanceTools{context.appearance, {}}));
  record.targets.push_back(target_of(*field));
  return record;
}

ExecuteResult execute(EditContext& context, const AddWidget& args) {
  using namespace widget_ops;
  cos::ObjectStore& store = context.document.store();
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(reader));
  const model::FieldRecord* found = model::find_field(form.fields, args.field);
  if (found == nullptr)
    return std::unexpected(OpError(OpError::Kind::UnknownField, "no field of the document has this id", args.field));
  const model::FieldRecord& field = *found;
  if (field.kind == FieldKind::Signature)
    return std::unexpected(OpError(OpError::Kind::FieldIsSignature, "a signature field has one widget", field.id));
  if (!widget_spec_in_range(args.widget, false)) return refuse("a widget's rectangle, border or turn is out of range");
  OSMIRA_TRY(const ObjectId own, field_reference(field));
  OSMIRA_TRY(const ObjectId page, page_ref_by_id(reader, args.widget.page));
  // The field reference, the page and the export value are all settled before the first write, so
  // a refusal here changes nothing.
  OSMIRA_TRY(const ExportChoice choice, choose_export_value(args.widget, field));

  // True only if the field's sole widget is the field object itself. A field whose widgets are
  // separate kids can take another kid directly.
  const bool split = field.widgets.size() == 1 && field.widgets.front().id.whole_object() == own;
  std::optional<std::string> caption;
  std::optional<Object> action;
  // A new push button copies the caption and action of the field's first widget; without one it
  // gets neither from here.
  if (field.kind == FieldKind::PushButton && !field.widgets.empty()) {
    const std::optional<ObjectId> first = field.widgets.front().id.whole_object();
    OSMIRA_TRY(caption, first_widget_caption(store, first));
    if (first) {
      OSMIRA_TRY(const auto first_dict, model::load_object_dict(reader, *first));
      if (first_dict) action = widget_action(*first_dict);
    }
  }
  // A check box joins in the state the field already has: if its value is "Yes" and the chosen
  // name is "Yes", it starts on. A radio button starts off, since its name must differ from the
  // others.
  const bool shows_on = field.kind == FieldKind::CheckBox && choice.state_name &&
                        button_state(field.value) == choice.state_name;

  OpChangeRecord record;
  // Lists the pages of all the field's widgets and the new one, each once: widgets on A, A and B
  // plus a new one on B give A, B.
  for (const model::WidgetRecord& widget : field.widgets) {
    if (widget.page && std::ranges::find(record.touched, *widget.page) == record.touched.end())
      record.touched.push_back(*widget.page);
  }
  if (std::ranges::find(record.touched, args.widget.page) == record.touched.end())
    record.touched.push_back(args.widget.page);

  // After a split the old id belongs to the widget, so the steps below must use these two
  // variables and not `own` or `field.id`.
  ObjectId parent = own;
  ElementId field_id = field.id;
  if (split) {
    OSMIRA_TRY(SplitField made, split_merged_field(store, own, field.name));
    parent = made.field;
    field_id = ElementId::of_object(model::IdKind::Field, made.field);
    record.created.push_back(field_id);
    record.reference_notes = reference_note_pairs(made.notes);
  }

  syntax::Dictionary dict = build_widget_dict(field.kind, args.widget, caption,
                                              shows_on ? choice.state_name : std::nullopt, page,
                                              Object(syntax::Dictionary{}));
  // Set before the dictionary is moved into the store; the link from field to kid can only follow
  // once the widget has an id.
  syntax::dict_set_object(dict, "Parent", Object(parent));
  if (action) syntax::dict_set_object(dict, "A", std::move(*action));
  OSMIRA_TRY(const ObjectId widget, store.add_object(Object(std::move(dict))));
  OSMIRA_TRY_VOID(add_field_kid(store, parent, widget));
  auto listed = append_to_page_annots(store, page, widget);
  if (!listed) return std::unexpected(OpError(std::move(listed.error())));
  // Written to `parent` because a split moves /Opt to the new field. A field without options gets
  // no list, so its state name alone carries the value.
  if (choice.opt_entry && !field.options.empty()) OSMIRA_TRY_VOID(append_field_opt(store, parent, *choice.opt_entry));
  // Tagging is left out only for an explicit false.
  if (args.tagged != false) {
    const ObjectId pages[] = {page};
    const ObjectId widgets[] = {widget};
    auto tagged = tag_widgets(store, pages, widgets);
    if (!tagged) return std::unexpected(OpError(std::move(tagged.error())));
  }
  // Comes last, when the widget is stored, linked to its field and listed on its page. Kinds
  // without states pass no state name.
  OSMIRA_TRY_VOID(refresh_new_widget_appearance(store, field_id, widget,
                                                has_states(field.kind) ? choice.state_name : std::nullopt,
                                                AppearanceTools{context.appearance, {}}));
  record.created_annotations.push_back(ElementId::of_object(model::IdKind::Annot, widget));
  // The target keeps the id from before the edit, so after a split the field's name is given as
  // well.
  record.targets.push_back(target_of(field, split ? std::vector<std::string>{field.name} : std::vector<std::string>{}));
  return record;
}

ExecuteResult execute(EditContext& context, const RemoveWidget& args) {
  using namespace widget_ops;
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(store.reader()));
  OSMIRA_TRY(const model::FieldRecord* found, find_widget_field(form.fields, args.widget));
  const model::FieldRecord& field = *found;
  OSMIRA_TRY(const ObjectId own, field_reference(field));
  const std::optional<ObjectId> widget = args.widget.whole_object();
  if (!widget) return std::unexpected(unknown_widget(args.widget));
  // A merged field is its own widget, and removing a last kid would leave a field with nothing to
  // show; both are refused.
  if (*widget == own || field.widgets.size() < 2) return refuse("the field's only widget: delete the field instead");
  const std::optional<std::size_t> position = widget_position(field.widgets, args.widget);
  if (!position) return std::unexpected(unknown_widget(args.widget));

  OpChangeRecord record;
  record.touched = widget_page_ids(field.widgets, args.widget);
  if (has_states(field.kind)) {
    // Only a list with one value per widget is matched by position. Otherwise /Opt stays whole and
    // no state is renamed.
    const bool shortened = field.options.size() == field.widgets.size();
    if (shortened) OSMIRA_TRY_VOID(remove_export_value(store, own, *position));
    const std::optional<std::string>& removed = field.widgets[*position].on_state;
    const bool still_used = other_widget_shares_state(field.widgets, *position, removed);
    std::vector<StateRename> renames;
    // Removing position 1 of four buttons named "0" to "3" drops /Opt entry 1, then renames "2" to
    // "1" and "3" to "2", so names and list positions agree again.
    for (std::size_t i = *position + 1; shortened && i < field.widgets.size(); ++i) {
      const model::WidgetRecord& later = field.widgets[i];
      const std::optional<ObjectId> object = later.id.whole_object();
      // A state that isn't the widget's own index doesn't depend on the position and keeps its
      // name.
      if (!object || later.on_state != index_text(i)) continue;
      OSMIRA_TRY_VOID(rename_appearance_state(store, *object, index_text(i), index_text(i - 1)));
      renames.push_back({index_text(i), index_text(i - 1)});
    }
    // The current and the default value name states too and must follow the same changes.
    const std::pair<std::string_view, const std::optional<model::FieldValue>*> entries[] = {
        {"V", &field.value}, {"DV", &field.default_value}};
    for (const auto& [key, value] : entries) {
      const std::optional<std::string> state = button_state(*value);
      if (!state) continue;
      // In the example above, a value of "1" becomes "Off" unless another widget still has that
      // state, a value of "2" becomes "1", and "0" isn't touched.
      if (*state == removed && !still_used) {
        OSMIRA_TRY_VOID(set_name_entry(store, own, key, "Off"));
      } else if (const auto renamed = find_rename(renames, *state)) {
        OSMIRA_TRY_VOID(set_name_entry(store, own, key, *renamed));
      }
    }
  }
  // Collected after the state edits, so the removal works from the store as it is now.
  OSMIRA_TRY(const auto inventory, collect_annotation_records(store.reader()));
  OSMIRA_TRY_VOID(remove_annotations_with_tags(store, inventory, {args.widget}));
  // Taking the annotation away is separate from the field tree, so the reference in the field's
  // kids is removed here.
  auto unlinked = remove_kid(store, own, *widget);
  if (!unlinked) return std::unexpected(OpError(std::move(unlinked.error())));
  record.targets.push_back(target_of(field));
  record.removes_data = true;
  return record;
}

}  // namespace osmirapdf::ops
