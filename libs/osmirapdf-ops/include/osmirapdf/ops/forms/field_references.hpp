#pragma once

// The places that name a form field besides the field tree: the field lists of
// reset-form and submit-form actions, the lock lists of signature fields and the
// calculations that read fields by name. When a field is deleted, renamed or its
// object replaced, the lists that may change are rewritten and every use left
// behind is answered, so that the edit can say what still names the field.

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/finding.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

namespace field_ref_change {
// Matching entries leave their list.
struct Delete {
  friend bool operator==(const Delete&, const Delete&) = default;
};
// Matching entries become a reference to the new object.
struct Replace {
  syntax::ObjectId object;
  friend bool operator==(const Replace&, const Replace&) = default;
};
// Matching entries become the new fully qualified name.
struct Rename {
  std::string name;
  friend bool operator==(const Rename&, const Rename&) = default;
};
// Nothing is rewritten; every list that names the target is answered.
struct ReportOnly {
  friend bool operator==(const ReportOnly&, const ReportOnly&) = default;
};
}  // namespace field_ref_change

using FieldRefChange = std::variant<field_ref_change::Delete, field_ref_change::Replace, field_ref_change::Rename,
                                    field_ref_change::ReportOnly>;

struct FieldRefTarget {
  FieldRefChange change;
  // The fully qualified name that list entries and calculations may give; an empty
  // name matches nothing.
  std::string name;
  // The objects that list entries may name by reference.
  std::vector<syntax::ObjectId> objects;
};

// Walks every field, widget and annotation object once, in object number order, then
// (for a deletion or renaming) the calculations in form order. Each use left behind
// is one entry naming the target and the holder as a field id: a list that would be
// left empty, a signed field's lock, a calculation, or any list under ReportOnly.
[[nodiscard]] std::expected<std::vector<finding::NameStillUsed>, OpError> clean_field_references(
    cos::ObjectStore& store, const FieldRefTarget& target);

// The entries as the change record's reference notes hold them: name, then holder.
std::vector<TextPair> reference_note_pairs(const std::vector<finding::NameStillUsed>& notes);

}  // namespace osmirapdf::ops
