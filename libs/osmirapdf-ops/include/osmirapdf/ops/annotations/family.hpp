#pragma once

// The annotations that go with one when it is deleted or flattened: its popup, the
// annotations answering it, the rest of its group, and the popups of all of them.

#include <span>
#include <vector>

#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/ops/annotations/inventory_index.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

// The starting annotation first, then the others in the order the passes over the
// inventory meet them, each once. A group reply brings its group's primary
// annotation; every annotation whose IRT or Parent names a member joins, and so does
// a member's popup when the inventory lists it.
std::vector<records::ElementId> annotation_family(const model::AnnotRecord& start, const AnnotationIndex& index);

// A redaction mark of the family other than the target itself.
bool is_family_redaction(const records::ElementId& target, std::span<const records::ElementId> family,
                         const model::AnnotRecord& record);

// Whether the family holds a redaction mark other than the starting annotation.
bool family_has_other_redaction(const model::AnnotRecord& start, const std::vector<records::ElementId>& family,
                                const AnnotationIndex& index);

}  // namespace osmirapdf::ops
