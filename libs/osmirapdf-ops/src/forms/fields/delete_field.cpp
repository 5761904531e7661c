/*
 * Deletes one form field together with its widgets, its place in the field tree and the references
 * to it. The work goes from reading the form, through removing annotations and dictionaries, to
 * cleaning up what still names the field. The change record then collects the touched pages and
 * the notes on references that could not be cleaned.
 */
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/annotations/field_tree.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/annotations/removal.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/forms/field_references.hpp"
#include "osmirapdf/ops/forms/field_tree_edits.hpp"
#include "osmirapdf/ops/forms/form_dict.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using syntax::ObjectId;

// A dictionary of the field, paired with the parent it named before anything was written.
struct DoomedDictionary {
  ObjectId object;
  std::optional<ObjectId> parent;
};

}  // namespace

ExecuteResult execute(EditContext& context, const DeleteField& args) {
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const model::FormModel form, model::read_acroform(store.reader()));
  // The pointer leads into the form model read above, a snapshot that must stay alive: the field's
  // name and ids are still used after its objects are gone.
  const model::FieldRecord* found = model::find_field(form.fields, args.field);
  if (found == nullptr)
    return std::unexpected(OpError(OpError::Kind::UnknownField, "no field of the document has this id", args.field));
  const model::FieldRecord& field = *found;

  // Every parent is read before the first write: the dictionaries go before they
  // leave their parents.
  std::vector<DoomedDictionary> dictionaries;
  // Merged ids are further dictionaries that belong to the same field record, so they are deleted
  // and detached along with the main one.
  std::vector<records::ElementId> ids{field.id};
  ids.insert(ids.end(), field.merged_ids.begin(), field.merged_ids.end());
  for (const WholeObject& whole : objects_of_ids(ids)) {
    const ObjectId object{whole.number, whole.generation};
    OSMIRA_TRY(const auto parent, field_parent_ref(store, object));
    dictionaries.push_back({object, parent});
  }
  std::vector<records::ElementId> widgets;
  for (const model::WidgetRecord& widget : field.widgets) widgets.push_back(widget.id);
  const std::vector<WholeObject> widget_objects = objects_of_ids(widgets);

  OSMIRA_TRY(const auto inventory, collect_annotation_records(store.reader()));
  OSMIRA_TRY(std::vector<ElementId> pages, remove_annotations_with_tags(store, inventory, widgets));
  std::vector<ObjectId> references;
  for (const DoomedDictionary& dictionary : dictionaries) {
    const bool is_widget = std::ranges::any_of(widget_objects, [&](const WholeObject& widget) {
      return widget.number == dictionary.object.number && widget.generation == dictionary.object.generation;
    });
    // A dictionary that is field and widget at once was already handed to the annotation removal,
    // so it is not deleted a second time here. It still has to be detached below.
    if (!is_widget) OSMIRA_TRY_VOID(store.delete_object(dictionary.object));
    // The saved parent is passed in because the dictionary that named it may no longer be
    // readable.
    OSMIRA_TRY_VOID(detach_field(store, dictionary.object, dictionary.parent, EmptiedGroups::Delete));
    OSMIRA_TRY_VOID(remove_from_calculation_order(store, dictionary.object));
    references.push_back(dictionary.object);
  }
  // This comes after the loop because the cleanup reads the form anew and should walk what is
  // left. It gets the object ids as well as the name, since a list can point at a field by either.
  OSMIRA_TRY(const auto notes,
             clean_field_references(store, FieldRefTarget{field_ref_change::Delete{}, field.name, references}));

  OpChangeRecord record = empty_change_record();
  record.touched = std::move(pages);
  record.targets.push_back(OpTarget{.names = {field.name}, .field = field.id, .category = ChangeCategory::structure});
  record.reference_notes = reference_note_pairs(notes);
  record.removes_data = true;
  return record;
}

}  // namespace osmirapdf::ops
