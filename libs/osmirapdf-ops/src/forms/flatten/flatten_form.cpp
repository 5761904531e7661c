/*
 * Flattens the chosen form fields: their visible widgets are painted onto the pages, and then the
 * fields and widgets are removed from the document. flatten_form drives the work, setting aside
 * fields whose missing appearances it will not draw, drawing the others from their values, and
 * handing the widget ids to flatten_widgets for painting. Painting has to come before removal
 * because it reads the widgets' dictionaries. The field records come from one reading of the form
 * at the start, while the list of annotations is collected again after the store has changed.
 */
#include "osmirapdf/ops/forms/flatten/flatten_form.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "osmirapdf/model/conformance.hpp"
#include "osmirapdf/model/document_scripts.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/field_tree.hpp"
#include "osmirapdf/ops/annotations/flatten/placement.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/annotations/inventory_index.hpp"
#include "osmirapdf/ops/annotations/removal.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/forms/flattening.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace form_flattening {

using model::FieldKind;
using records::ElementId;
using syntax::ObjectId;

// Keeps the order of the request. The pointers lead into form.fields, so the form must outlive the
// result. One unknown or signature field fails the whole request, and this runs before anything is
// written.
std::expected<std::vector<const model::FieldRecord*>, OpError> selected_fields(const model::FormModel& form,
                                                                                const std::vector<ElementId>& named) {
  std::vector<const model::FieldRecord*> selection;
  std::set<ElementId> seen;
  for (const ElementId& id : named) {
    const model::FieldRecord* field = model::find_field(form.fields, id);
    if (field == nullptr)
      return std::unexpected(OpError(OpError::Kind::UnknownField,
                                     fmt::format("no field of the document is {}", model::element_id_text(id)), id));
    if (field->kind == FieldKind::Signature)
      return std::unexpected(OpError(OpError::Kind::FieldIsSignature,
                                     fmt::format("field {} is a signature field, which is never flattened",
                                                 model::element_id_text(id)),
                                     id));
    // Compared by the field's own id and not the id given, so two ids that lead to one field add
    // it once.
    if (seen.insert(field->id).second) selection.push_back(field);
  }
  return selection;
}

// Whether the widget has a normal appearance of any value; an /AP that cannot be
// followed counts as none.
std::expected<bool, OpError> has_normal_appearance(const cos::Reader& reader, const syntax::Dictionary& widget) {
  const syntax::Object* entry = syntax::dict_get(widget, "AP");
  if (entry == nullptr) return false;
  OSMIRA_TRY(const auto resolved, model::resolve_lenient(reader, *entry));
  const syntax::Dictionary* appearance = resolved ? model::dict_of(resolved->get()) : nullptr;
  // Only the presence of /N is tested; what it refers to is not followed.
  return appearance != nullptr && syntax::dict_contains(*appearance, "N");
}

// The widgets of the field that the intent shows and that have nothing to show.
std::expected<std::vector<ElementId>, OpError> missing_appearances(const cos::Reader& reader,
                                                                   const AnnotationIndex& annotations,
                                                                   const model::FieldRecord& field,
                                                                   FlattenIntent intent) {
  std::vector<ElementId> missing;
  for (const model::WidgetRecord& widget : field.widgets) {
    // A widget with no annotation record is not reported as missing, as flatten_widgets would skip
    // it too.
    const auto located = locate_annotation_record(annotations, widget.id);
    if (!located) continue;
    OSMIRA_TRY(const auto dict, annotation_dict_of_record(reader, *located->record));
    if (!dict) continue;
    OSMIRA_TRY(const bool drawn, has_normal_appearance(reader, *dict));
    if (drawn) continue;
    OSMIRA_TRY(const bool shown, annotation_visible_for_intent(reader, *dict, located->record->flags, intent));
    if (shown) missing.push_back(widget.id);
  }
  return missing;
}

// A two-state widget drawn here without a state of its own would show nothing: it
// takes the state the field's value names, or Off.
std::expected<void, OpError> set_missing_states(cos::ObjectStore& store, const FieldAppearancePlan& plan,
                                                const model::FieldValue& value) {
  if (!plan.two_state) return {};
  const auto* button = std::get_if<model::ButtonValue>(&value);
  for (const WidgetAppearancePlan& widget : plan.widgets) {
    OSMIRA_TRY(auto dict, model::load_object_dict(store.reader(), widget.widget));
    // An /AS that is already there is kept, whatever the value says.
    if (!dict || syntax::dict_contains(*dict, "AS")) continue;
    // The widget's own on state comes before the name shared by the plan. If it is "Yes" and the
    // value's state is "Yes", /AS becomes Yes; a cleared value is no button value, so /AS becomes
    // Off.
    const std::optional<std::string> on = widget.on_state ? widget.on_state : plan.on_name;
    const bool is_on = on && button != nullptr && button->state == on;
    syntax::dict_set_name(*dict, "AS", is_on ? *on : std::string("Off"));
    OSMIRA_TRY_VOID(store.put_object(widget.widget, syntax::Object(std::move(*dict))));
  }
  return {};
}

// The field's widgets drawn from its current value. A check box's widgets that have
// an on state already are drawn again only when every reader is asked to draw them;
// radio groups and push buttons keep theirs.
std::expected<void, OpError> draw_field(cos::ObjectStore& store, const model::FieldRecord& field,
                                        bool need_appearances, AppearanceTools tools) {
  const cos::Reader& reader = store.reader();
  OSMIRA_TRY(const model::FieldScripts scripts, model::field_scripts(reader, field));
  // A field without a value is drawn as a cleared one.
  const model::FieldValue value = field.value.value_or(model::FieldValue(model::ClearValue{}));
  std::vector<AppearancePurpose> purposes{AppearancePurpose::ValueChange};
  // The second pass is added just for check boxes, and runs after the first has been written. A
  // purpose that yields no plan is skipped.
  if (need_appearances && field.kind == FieldKind::CheckBox) purposes.push_back(AppearancePurpose::Refresh);
  for (const AppearancePurpose purpose : purposes) {
    OSMIRA_TRY(const auto plan, plan_field_appearances(reader, field, scripts.format, value, purpose, std::nullopt,
                                                       tools));
    if (!plan) continue;
    OSMIRA_TRY_VOID(write_field_appearances(store, *plan, tools));
    OSMIRA_TRY_VOID(set_missing_states(store, *plan, value));
  }
  return {};
}

void add_once(std::vector<ElementId>& list, const ElementId& id) {
  if (std::ranges::find(list, id) == list.end()) list.push_back(id);
}

}  // namespace form_flattening

// Lists the widgets of all the fields, whether or not they are visible, so that hidden ones are
// removed along with the rest.
std::vector<records::ElementId> flattened_widget_ids(const std::vector<FieldToFlatten>& fields) {
  std::vector<records::ElementId> widgets;
  for (const FieldToFlatten& entry : fields)
    for (const model::WidgetRecord& widget : entry.field->widgets) widgets.push_back(widget.id);
  return widgets;
}

// A field and its widget are often one object, and the set keeps that object once. Ids that do not
// stand for a whole object are left out, since they cannot be deleted on their own.
std::set<syntax::ObjectId> field_object_ids(const std::vector<FieldToFlatten>& fields) {
  std::set<syntax::ObjectId> objects;
  const auto add = [&objects](const records::ElementId& id) {
    if (const auto object = id.whole_object()) objects.insert(*object);
  };
  for (const FieldToFlatten& entry : fields) {
    add(entry.field->id);
    for (const records::ElementId& merged : entry.field->merged_ids) add(merged);
    for (const model::WidgetRecord& widget : entry.field->widgets) add(widget.id);
  }
  return objects;
}

std::vector<NamedField> flattened_field_entries(const std::vector<FieldToFlatten>& fields) {
  std::vector<NamedField> entries;
  entries.reserve(fields.size());
  for (const FieldToFlatten& entry : fields) entries.push_back(NamedField{entry.field->id, entry.field->name});
  return entries;
}

// Gathers the placements of all widgets first and hands them over in one batch. Widgets that
// cannot be located, are not shown for the intent or yield no placement are skipped without an
// error.
std::expected<PaintedWidgets, OpError> flatten_widgets(cos::ObjectStore& store,
                                                       const std::vector<records::ElementId>& widgets,
                                                       FlattenIntent intent) {
  const cos::Reader& reader = store.reader();
  // Collected here and not passed in, so that it reflects the appearances just drawn.
  OSMIRA_TRY(const auto inventory, collect_annotation_records(reader));
  const AnnotationIndex annotations(inventory);
  OSMIRA_TRY(const model::MetadataClaims claims, model::read_conformance_claims(reader));
  PaintedWidgets painted;
  std::vector<Placement> batch;
  for (const records::ElementId& widget : widgets) {
    const auto located = locate_annotation_record(annotations, widget);
    if (!located) continue;
    OSMIRA_TRY(const auto dict, annotation_dict_of_record(reader, *located->record));
    if (!dict) continue;
    OSMIRA_TRY(const bool shown, annotation_visible_for_intent(reader, *dict, located->record->flags, intent));
    if (!shown) continue;
    OSMIRA_TRY(const std::uint16_t rotation, page_rotation_degrees(reader, located->page->page));
    OSMIRA_TRY(auto placement, build_placement(store, *dict, located->record->flags, rotation));
    if (!placement) continue;
    // Fonts that are not embedded are noted only when the document claims PDF/A.
    if (claims.pdfa && !placement->fonts_embedded) painted.fonts_not_embedded.push_back(widget);
    // The placement was built from the dictionary, flags and rotation alone, so its position in
    // the document is filled in here.
    placement->page = located->page->page;
    placement->page_index = located->page_index;
    placement->annot_index = located->record->index;
    batch.push_back(std::move(*placement));
  }
  OSMIRA_TRY(painted.pages, place_appearances(store, std::move(batch)));
  return painted;
}

std::expected<OpChangeRecord, OpError> flatten_form(cos::ObjectStore& store, const FlattenFormArgs& args,
                                                    AppearanceTools tools) {
  namespace work = form_flattening;
  using model::FieldKind;
  using records::ElementId;
  using syntax::ObjectId;
  // Must stay alive to the end: the selection and the list of fields to flatten hold pointers into
  // it.
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(store.reader()));
  OSMIRA_TRY(const auto selection, work::selected_fields(form, args.fields));
  OSMIRA_TRY(const auto inventory, collect_annotation_records(store.reader()));
  const AnnotationIndex annotations(inventory);

  OpChangeRecord record = empty_change_record();
  std::vector<FieldToFlatten> to_flatten;
  for (const model::FieldRecord* field : selection) {
    OSMIRA_TRY(const auto missing, work::missing_appearances(store.reader(), annotations, *field, args.intent));
    // One visible widget without an appearance keeps the whole radio or push button field. Of
    // three radio widgets with one lacking /N, all three stay in the form and that one is
    // reported.
    if (!missing.empty() && (field->kind == FieldKind::RadioButton || field->kind == FieldKind::PushButton)) {
      record.left_without_appearance.insert(record.left_without_appearance.end(), missing.begin(), missing.end());
      continue;
    }
    to_flatten.push_back(FieldToFlatten{field, !missing.empty()});
  }
  // Nothing has been written up to this point.
  if (to_flatten.empty()) return record;

  for (const FieldToFlatten& entry : to_flatten) {
    // When the form asks for new appearances, fields that already have theirs go through drawing
    // too.
    if (entry.had_missing || form.need_appearances)
      OSMIRA_TRY_VOID(work::draw_field(store, *entry.field, form.need_appearances, tools));
  }

  // Both lists are taken before anything is detached and serve all the steps below.
  const std::vector<ElementId> flattened = flattened_widget_ids(to_flatten);
  const std::set<ObjectId> objects = field_object_ids(to_flatten);
  OSMIRA_TRY(PaintedWidgets painted, flatten_widgets(store, flattened, args.intent));
  record.touched = std::move(painted.pages);

  // Detaching needs the parent, which is read from the object itself, so this must precede the
  // deletion. Emptied groups are kept here; the field objects go in the later loop.
  for (const ObjectId object : objects) {
    OSMIRA_TRY(const auto parent, field_parent_ref(store, object));
    OSMIRA_TRY_VOID(detach_field(store, object, parent, EmptiedGroups::Keep));
  }
  // The first inventory predates the drawing, painting and detaching, so the removal works from a
  // new one.
  OSMIRA_TRY(const auto current, collect_annotation_records(store.reader()));
  OSMIRA_TRY(const auto pages, remove_annotations_with_tags(store, current, flattened));
  // A page whose flattened widgets were all hidden had nothing painted, and enters the record
  // here.
  for (const ElementId& page : pages) work::add_once(record.touched, page);
  for (const ObjectId object : objects) {
    // An object that is already gone, as a widget removed above may be, or that is no dictionary
    // is passed over.
    OSMIRA_TRY(const auto value, store.get_object(object));
    if (value && *value && model::dict_of(**value) != nullptr) OSMIRA_TRY_VOID(store.delete_object(object));
  }
  // Runs last, when the objects it is told about have been detached and deleted.
  OSMIRA_TRY(record.xfa_dropped, tidy_acroform(store, objects));

  record.flattened_untagged = flattened;
  record.flattened_fields = flattened_field_entries(to_flatten);
  record.elements_with_unembedded_fonts = std::move(painted.fonts_not_embedded);
  record.removes_data = true;
  return record;
}

// No extra fonts are passed, so the appearance tools get an empty list.
ExecuteResult execute(EditContext& context, const FlattenFormArgs& args) {
  return flatten_form(context.document.store(), args, AppearanceTools{context.appearance, {}});
}

}  // namespace osmirapdf::ops
