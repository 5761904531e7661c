/*
 * Copies the annotations of one page onto its duplicate and gives the copied widgets form fields
 * under free names. Control runs through four passes: widgets are matched to their fields, object
 * numbers are reserved for the copies, fields are named and created, and finally the annotation
 * dictionaries are written and listed in the new page's Annots. Numbers come before contents, so
 * that annotations which refer to each other can point at copies not stored yet. Signature fields
 * get no copy, only a note for the change record.
 */
#include "osmirapdf/ops/pages/duplicate_annotations.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/pages/carry_annotations.hpp"
#include "osmirapdf/ops/pages/carry_fields.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

using records::ElementId;
using records::IdKind;
using syntax::Object;
using syntax::ObjectId;

// The entries of a dictionary or a stream's dictionary; none for anything else or a
// missing object.
std::expected<std::optional<syntax::Dictionary>, OpError> load_dict(const cos::ObjectStore& store, ObjectId id) {
  OSMIRA_TRY(const std::optional<syntax::SharedObject> value, store.get_object(id));
  if (!value || !*value) return std::nullopt;
  const syntax::Dictionary* dict = model::dict_of(**value);
  if (dict == nullptr) return std::nullopt;
  return *dict;
}

// A widget that is its own field is renamed in place; otherwise its copy hangs under
// a new field.
using FieldCopy = std::variant<std::string, ObjectId>;

// The source page's widgets by kind of field. Several ordinary widgets may map to one field, as
// radio buttons do; signature widgets are kept only so that the copying can leave them out.
struct FieldPlan {
  std::map<ObjectId, ObjectId> widget_field;  // source widget -> its (ordinary) field
  std::set<ObjectId> signature_widgets;
};

std::expected<FieldPlan, OpError> plan_fields(const cos::ObjectStore& store, const ElementId& source_page,
                                              const ElementId& new_page, std::vector<CarriedField>& notes) {
  const cos::Reader& reader = store.reader();
  auto widgets = model::page_widgets(reader, source_page);
  if (!widgets) return std::unexpected(OpError(std::move(widgets.error())));
  FieldPlan plan;
  std::set<ObjectId> signature_fields;
  for (const model::WidgetLink& link : *widgets) {
    const ObjectId widget{link.widget_number, link.widget_generation};
    const ObjectId field{link.field_number, link.field_generation};
    OSMIRA_TRY(const bool signature, is_signature_field(reader, field));
    if (!signature) {
      plan.widget_field.emplace(widget, field);
      continue;
    }
    plan.signature_widgets.insert(widget);
    // The insertion succeeds only for the first widget of a signature field, so a field with two
    // widgets on the page yields one note. The empty outcome tells that no new field stands for
    // it.
    if (signature_fields.insert(field).second)
      notes.push_back(CarriedField{
          .outcome = std::monostate{}, .source_field = ElementId::of_object(IdKind::Field, field), .page = new_page});
  }
  return plan;
}

// The parent's qualified name, none when the field has no referenced parent.
std::expected<std::optional<std::string>, OpError> parent_name(const cos::Reader& reader,
                                                               std::optional<ObjectId> parent) {
  if (!parent) return std::nullopt;
  auto name = model::field_qualified_name(reader, *parent);
  if (!name) return std::unexpected(OpError(std::move(name.error())));
  // An empty name counts as none; otherwise the caller would build a full name that starts with a
  // dot.
  if (!*name || (*name)->empty()) return std::nullopt;
  return std::move(**name);
}

// A missing T, or one that is not a string, gives an empty name rather than an error; only a
// failed read is passed on.
std::expected<std::string, OpError> partial_name(const cos::Reader& reader, const syntax::Dictionary& field) {
  const Object* entry = syntax::dict_get(field, "T");
  if (entry == nullptr) return std::string{};
  auto resolved = model::resolve_lenient(reader, *entry);
  if (!resolved) return std::unexpected(OpError(std::move(resolved.error())));
  if (!*resolved || !(**resolved)->is_string()) return std::string{};
  return syntax::decode_text_string((**resolved)->as_string()->bytes());
}

// The source field's entries but Kids, Parent and T, then the new T and the source's
// Parent.
syntax::Dictionary new_field_dict(const syntax::Dictionary& source, std::string_view name,
                                  std::optional<ObjectId> parent) {
  syntax::Dictionary dict;
  for (const syntax::DictEntry& entry : source) {
    // Copied Kids would tie the new field to the source's widgets. The field gets its own Kids
    // later, once its widget copies are known.
    if (entry.key == syntax::BytesView("Kids") || entry.key == syntax::BytesView("Parent") ||
        entry.key == syntax::BytesView("T"))
      continue;
    dict.push_back(syntax::DictEntry{entry.key, clone_object(entry.value)});
  }
  syntax::dict_set_string(dict, "T", syntax::pdf_text_string(name));
  if (parent) syntax::dict_set_ref(dict, "Parent", parent->number, parent->generation);
  return dict;
}

// Redirects an entry only if it refers to an annotation that was copied. With 12 mapped to 40, a
// Popup of 12 0 R becomes 40 0 R; a reference to anything else, or a direct value, stays.
void point_at_copy(syntax::Dictionary& dict, std::string_view key, const AnnotationCopyMap& copies) {
  const Object* value = syntax::dict_get(dict, key);
  if (value == nullptr || !value->is_reference()) return;
  const auto copy = copies.find(*value->as_reference());
  if (copy != copies.end()) syntax::dict_set_ref(dict, key, copy->second.number, copy->second.generation);
}

}  // namespace

std::expected<PageAnnotationCopies, OpError> copy_page_annotations(cos::ObjectStore& store,
                                                                   const ElementId& source_page,
                                                                   std::span<const ObjectId> annotations,
                                                                   ObjectId new_page,
                                                                   std::set<std::string>& field_names) {
  PageAnnotationCopies result;
  // Without annotations the new page is left as it is and gets no Annots entry here.
  if (annotations.empty()) return result;
  const cos::Reader& reader = store.reader();
  const ElementId new_page_id = ElementId::of_object(IdKind::Page, new_page);
  OSMIRA_TRY(const FieldPlan plan, plan_fields(store, source_page, new_page_id, result.notes));

  for (const ObjectId annotation : annotations) {
    // An annotation listed twice keeps the one number it was given first.
    if (plan.signature_widgets.contains(annotation) || result.copies.contains(annotation)) continue;
    OSMIRA_TRY(const std::optional<syntax::Dictionary> dict, load_dict(store, annotation));
    // What is missing or no dictionary gets no number, and since the later passes look in the
    // copies map, they skip it too.
    if (!dict) continue;
    // Only the number is taken now; the object is stored in the last pass, when each link can be
    // resolved through the finished map.
    OSMIRA_TRY(const ObjectId reserved, store.reserve_object_number());
    result.copies.emplace(annotation, reserved);
  }

  // By source field: a string is the new T for a widget that is its own field, an object id is a
  // separate new field that the widget copies hang under.
  std::map<ObjectId, FieldCopy> field_copies;
  std::map<ObjectId, std::vector<Object>> kids;
  // Fields are named in the map's order of widget ids, not in the order of the page's annotations.
  for (const auto& [widget, field] : plan.widget_field) {
    const auto widget_copy = result.copies.find(widget);
    if (widget_copy == result.copies.end()) continue;
    const Object widget_ref(widget_copy->second);
    // A further widget of a field already copied joins that copy, so the field is named, added to
    // the form and noted once.
    if (field_copies.contains(field)) {
      kids[field].push_back(widget_ref);
      continue;
    }
    OSMIRA_TRY(const std::optional<syntax::Dictionary> field_dict, load_dict(store, field));
    if (!field_dict) continue;
    const std::optional<ObjectId> parent = reference_at(*field_dict, "Parent");
    OSMIRA_TRY(const std::optional<std::string> prefix, parent_name(reader, parent));
    OSMIRA_TRY(const std::string partial, partial_name(reader, *field_dict));
    const std::string renamed = model::free_partial_name(field_names, prefix, partial);
    // With prefix a and new partial name b the full name is a.b; without a prefix it is b alone.
    // The note carries the full name, the field's T only the partial one.
    const std::string full_name = prefix ? *prefix + "." + renamed : renamed;

    // Right for a widget that is its own field, whose copy is the new field as well. Otherwise the
    // number is replaced below by one reserved for a separate field.
    ObjectId copy = widget_copy->second;
    if (widget == field) {
      field_copies.emplace(field, renamed);
    } else {
      OSMIRA_TRY(copy, store.reserve_object_number());
      OSMIRA_TRY_VOID(store.put_object(copy, Object(new_field_dict(*field_dict, renamed, parent))));
      field_copies.emplace(field, copy);
      kids[field].push_back(widget_ref);
    }
    // The new field goes under the source field's parent. For a widget that is its own field, this
    // is a number whose object is stored only in the last pass.
    OSMIRA_TRY_VOID(add_field_to_form(store, parent, copy));
    result.notes.push_back(
        CarriedField{.outcome = NamedField{.field = ElementId::of_object(IdKind::Field, copy), .name = full_name},
                     .source_field = ElementId::of_object(IdKind::Field, field),
                     .page = new_page_id});
  }

  // Kids are set after the loop above because only then is each list complete. A list is started
  // only for a field that has an entry in field_copies, so the lookup with at() finds it.
  for (auto& [field, refs] : kids) {
    const ObjectId* copy = std::get_if<ObjectId>(&field_copies.at(field));
    if (copy == nullptr) continue;
    OSMIRA_TRY_VOID(edit_dictionary_object(store, *copy, [&refs](syntax::Dictionary& dict) {
      syntax::dict_set_object(dict, "Kids", Object(std::move(refs)));
    }));
  }

  syntax::Array new_annots;
  for (const ObjectId annotation : annotations) {
    const auto copy = result.copies.find(annotation);
    if (copy == result.copies.end()) continue;
    // Loaded as a copy of the entries, so the changes below do not reach the source annotation.
    OSMIRA_TRY(std::optional<syntax::Dictionary> dict, load_dict(store, annotation));
    if (!dict) continue;
    syntax::dict_set_ref(*dict, "P", new_page.number, new_page.generation);
    // Parent may lead to an annotation, as in a popup, or to a field. Links to annotations are
    // redirected here; a widget's link to a field is set further down, and has to come after this.
    for (const std::string_view key : {"Popup", "Parent", "IRT"}) point_at_copy(*dict, key, result.copies);
    rewrite_annotation_name(*dict, copy->second.number);
    // StructParent is a key into the structure's parent tree, and a copy that kept it would share
    // the source annotation's entry.
    syntax::dict_remove(*dict, "StructParent");
    // A widget that is its own field takes the new name, any other one the new field as its
    // parent. A widget whose field could not be loaded has no entry here and keeps what it has.
    if (const auto field = plan.widget_field.find(annotation); field != plan.widget_field.end())
      if (const auto field_copy = field_copies.find(field->second); field_copy != field_copies.end()) {
        if (const std::string* name = std::get_if<std::string>(&field_copy->second))
          syntax::dict_set_string(*dict, "T", syntax::pdf_text_string(*name));
        else if (const ObjectId* parent = std::get_if<ObjectId>(&field_copy->second))
          syntax::dict_set_ref(*dict, "Parent", parent->number, parent->generation);
      }
    OSMIRA_TRY_VOID(store.put_object(copy->second, Object(std::move(*dict))));
    new_annots.push_back(Object(copy->second));
  }

  // Written once all copies are stored, in the order of the source's annotations. The array is
  // moved into the page, so it is spent after this edit.
  OSMIRA_TRY_VOID(edit_dictionary_object(store, new_page, [&new_annots](syntax::Dictionary& dict) {
    syntax::dict_set_object(dict, "Annots", Object(std::move(new_annots)));
  }));
  return result;
}

}  // namespace osmirapdf::ops
