#pragma once

// The elements a run of journal changes touches, for a preview that keeps none of
// them: each changed object is judged by what it was or became, so that an element
// removed and one added are both named.

#include <set>
#include <span>

#include "osmirapdf/cos/journal.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

// Pages, annotations, fields, file specifications and outline items, each once.
std::set<records::ElementId> touched_element_ids(std::span<const cos::ObjectChange> changes);

}  // namespace osmirapdf::ops
