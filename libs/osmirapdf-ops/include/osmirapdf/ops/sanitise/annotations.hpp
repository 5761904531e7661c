#pragma once

// Taking comments and markup out of a document, and the file attachments with it when
// attachments go: each phase selects annotations page by page, takes their pop-ups
// along, tells the replies that stay that their thread is gone, and removes the lot
// in one pass. Links, fields and redaction marks are no comments; an unapplied
// redaction mark left behind is reported, since the user may think it applied.

#include <expected>
#include <set>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

using AnnotationSelection = std::set<records::ElementId>;

// The pages' annotations, one unit per record.
[[nodiscard]] std::expected<std::vector<PageAnnotations>, OpError> read_annotations_for_sanitise(
    const cos::ObjectStore& store, WorkBudget& budget);

// Whether a subtype is one the annotations phase takes: every one but links, pop-ups,
// widgets and redaction marks, unknown ones included.
bool is_removable_annotation(const model::AnnotKind& kind);

// Adds the pop-ups that belong to a selected annotation: named by its Popup entry, or
// naming it as Parent. With `orphans`, also those whose Parent is themselves, is not
// given by reference or names no annotation of the document.
void select_popups(const std::vector<PageAnnotations>& inventory, AnnotationSelection& selection, bool orphans);

// One annotation item per selected record in page order; the replies that stay and
// whose thread is selected or names no annotation lose IRT; then the selection goes,
// its identifiers joining the touched set.
[[nodiscard]] std::expected<void, OpError> remove_selected_annotations(cos::ObjectStore& store,
                                                                     const std::vector<PageAnnotations>& inventory,
                                                                     const AnnotationSelection& selection,
                                                                     std::vector<SanitiseItem>& items,
                                                                     std::set<records::ElementId>& touched);

// The indirect redaction marks, in page order, each once.
std::vector<std::uint32_t> indirect_redaction_marks(const std::vector<PageAnnotations>& inventory);

// The whole annotations category; items go to the report's annotations list and the
// redaction marks that stay to its warnings.
[[nodiscard]] std::expected<void, OpError> strip_annotations(cos::ObjectStore& store, WorkBudget& budget,
                                                           SanitiseReport& report,
                                                           std::set<records::ElementId>& touched);

}  // namespace osmirapdf::ops
