#pragma once

// Alternate text that outlives the content it described: a marked-content property
// list removed with hidden content may still be an object of the file, or an equal
// dictionary may still be held by what stays. Such text is reported as kept, once
// per place; nothing is changed.

#include <expected>
#include <map>
#include <span>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/sanitise/hidden/findings.hpp"
#include "osmirapdf/ops/sanitise/report.hpp"
#include "osmirapdf/ops/sanitise/walks.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::ops {

// A removed direct property list, as the serialiser writes it (so key order counts),
// to whether an equal dictionary is still held somewhere.
using DirectPropertyLists = std::map<syntax::Bytes, bool>;

// Marks the lists equal to a dictionary that holds alternate text; never changes
// the dictionary.
DictVisitor mark_alt_text_dict(DirectPropertyLists& lists);

// One alternate-text-kept entry per (object, index) of the removed lists still
// present: a list of its own still reached from the trailer, or a direct one equal to
// a dictionary a reached object holds. An empty list reads nothing.
[[nodiscard]] std::expected<void, OpError> report_property_alt_text_kept(const cos::ObjectStore& store,
                                                                       std::span<const RemovedPropertyList> removed,
                                                                       SanitiseReport& report, WorkBudget& budget);

}  // namespace osmirapdf::ops
