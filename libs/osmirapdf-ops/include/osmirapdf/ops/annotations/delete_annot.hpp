#pragma once

// Deleting an annotation together with its family: its popup, the annotations that
// answer it, the rest of its group and their popups.

#include <expected>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

// annotation-locked carrying the locked annotation's identifier.
OpError annotation_locked(const records::ElementId& id);

// Refused before anything is written: unknown-annotation and annotation-not-editable
// from the lookup, invalid-op when a redaction mark other than the annotation would
// go with it, annotation-locked naming the first locked member in inventory order.
// The record's touched lists the pages that held a member, further_elements the
// members deleted besides the annotation, and removes_data is set.
[[nodiscard]] std::expected<OpChangeRecord, OpError> delete_annot(cos::ObjectStore& store,
                                                                 const records::ElementId& id);

// The family less every entry equal to the target, in order.
std::vector<records::ElementId> family_without_target(const std::vector<records::ElementId>& family,
                                                      const records::ElementId& target);

}  // namespace osmirapdf::ops
