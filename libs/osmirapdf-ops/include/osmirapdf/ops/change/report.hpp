#pragma once

// The edit report of a request, but for its pages, which the engine fills from the
// document's page list after the request.

#include <set>
#include <string>
#include <vector>

#include "osmirapdf/ops/change/change_sets.hpp"
#include "osmirapdf/records/edit_report.hpp"

namespace osmirapdf::ops {

// The text forms of the identifiers, in their order.
std::vector<std::string> element_texts(const std::set<ElementId>& ids);
std::vector<std::string> element_texts(const std::vector<ElementId>& ids);

// After an operation log, from the committed transaction's change sets (null when
// nothing was folded) and whether its commit changed an object. A log that changed
// nothing reports no list and no page order.
records::EditReport report_after_log(const ChangeSets* sets, bool changed);

// After an undo or redo that replayed an entry: the entry's touched elements (their
// text forms, in element order) and how the replay went; a skipped entry changed
// nothing.
records::EditReport report_after_reversal(records::Reversal reversal, std::vector<std::string> touched);

// When there was nothing to undo or redo.
records::EditReport report_nothing_to_do();

}  // namespace osmirapdf::ops
