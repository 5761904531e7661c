/*
 * Works out which pages, annotations, fields, attachments and outline items a list of object
 * changes concerns. Each changed object is judged by the keys of its own dictionary, without
 * following references, and the identifiers gather in one set. An object that matches no test adds
 * nothing.
 */
#include "osmirapdf/ops/change/touched_elements.hpp"

#include <optional>
#include <variant>

namespace osmirapdf::ops {
namespace {

using records::ElementId;
using records::IdKind;

// A stream is judged by its dictionary; a null value or another kind of object, such as an array,
// gives null and is passed over.
const syntax::Dictionary* changed_dictionary(const syntax::SharedObject& value) {
  if (value == nullptr) return nullptr;
  if (const syntax::Dictionary* dict = value->as_dictionary()) return dict;
  if (const syntax::Stream* stream = value->as_stream()) return &stream->dict();
  return nullptr;
}

bool holds_key(const syntax::Dictionary& dict, std::string_view key) { return syntax::dict_get(dict, key) != nullptr; }

bool typed_as(const syntax::Dictionary& dict, std::string_view type) {
  const auto name = syntax::dict_get_name(dict, "Type");
  return name && std::string_view(name->data(), name->size()) == type;
}

// A widget merged with its field is both.
void judge_element(const syntax::ObjectId& id, const syntax::SharedObject& value, std::set<ElementId>& touched) {
  const syntax::Dictionary* dict = changed_dictionary(value);
  if (dict == nullptr) return;
  if (typed_as(*dict, "Page")) touched.insert(ElementId::of_object(IdKind::Page, id));
  // Type is optional on an annotation, so Subtype together with Rect stands in for it.
  if (typed_as(*dict, "Annot") || (!holds_key(*dict, "Type") && holds_key(*dict, "Subtype") && holds_key(*dict, "Rect")))
    touched.insert(ElementId::of_object(IdKind::Annot, id));
  // FT can be inherited, so a field without it is known by T and Kids, provided no Type says it is
  // something else.
  if (holds_key(*dict, "FT") || (holds_key(*dict, "T") && holds_key(*dict, "Kids") && !holds_key(*dict, "Type")))
    touched.insert(ElementId::of_object(IdKind::Field, id));
  if (typed_as(*dict, "Filespec") || holds_key(*dict, "EF")) touched.insert(ElementId::of_object(IdKind::Attachment, id));
  if (holds_key(*dict, "Title") && holds_key(*dict, "Parent") && !holds_key(*dict, "Type"))
    touched.insert(ElementId::of_object(IdKind::OutlineItem, id));
}

}  // namespace

std::set<ElementId> touched_element_ids(std::span<const cos::ObjectChange> changes) {
  std::set<ElementId> touched;
  for (const cos::ObjectChange& change : changes) {
    if (const auto* added = std::get_if<cos::ObjectAdded>(&change)) {
      judge_element(added->id, added->value, touched);
    } else if (const auto* modified = std::get_if<cos::ObjectModified>(&change)) {
      // Both states are judged, since an edit can remove the very keys that mark an element; the
      // set merges identifiers found twice.
      judge_element(modified->id, modified->before, touched);
      judge_element(modified->id, modified->after, touched);
    } else if (const auto* removed = std::get_if<cos::ObjectRemoved>(&change)) {
      judge_element(removed->id, removed->before, touched);
    }
  }
  return touched;
}

}  // namespace osmirapdf::ops
