#pragma once

// What the document holds since its base, as the edit operations record it after
// every edit step, undo and redo, and the saving code weighs it against signatures.
// A plain value: the saving code only reads it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::records {

// What an edit did to an annotation or an attachment, and to a form field, in the
// order of the usage rights' operation codes (create, modify, delete; add, delete).
enum class ElementChange : std::uint8_t { Added, Updated, Deleted };
enum class FieldChange : std::uint8_t { Created, Deleted };

// A changed field object and what kind of change it was.
struct ChangedFieldObject {
  syntax::ObjectId object;
  std::vector<std::string> names;
  // A ChangeClass code; none when the change does not count against locks.
  std::optional<std::uint8_t> change_class;
  friend bool operator==(const ChangedFieldObject&, const ChangedFieldObject&) = default;
};

// A form field added, removed or renamed.
struct FieldChangeRecord {
  std::vector<std::string> names;
  bool flagged = false;
  // A second value the record carries (the field's other name, say).
  bool has_second_value = false;
  std::optional<std::uint32_t> object_number;
  // The element the record concerns, whose field name also counts.
  std::optional<ElementId> element;
  friend bool operator==(const FieldChangeRecord&, const FieldChangeRecord&) = default;
};

struct ChangeState {
  std::set<std::uint8_t> classes;                 // ChangeClass codes touched
  std::set<ElementChange> annotation_operations;
  std::set<FieldChange> field_operations;
  std::set<ElementChange> attachment_operations;
  std::set<ElementId> form_filled;         // elements changed by form filling
  std::set<ElementId> changed_annotations;
  std::map<ElementId, std::string> appearance_changed;  // element → field name
  std::map<ElementId, ChangedFieldObject> changed_field_objects;
  std::vector<FieldChangeRecord> field_changes;
  std::set<std::uint8_t> edited_metadata;
  bool rewrite = false;         // set, among other cases, while a protection change is pending
  bool second_rewrite = false;  // passed on by the planner to the writer
  // Form-fill and annotation changes count against locks and rights without exception.
  bool strict_shared_form = false;
  bool strict_form_fill = false;
  bool strict_annotation = false;
  bool document_changes_are_attachments = false;
  friend bool operator==(const ChangeState&, const ChangeState&) = default;
};

}  // namespace osmirapdf::records
