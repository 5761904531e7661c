#pragma once

// What an operation names or asks before it runs, for the checks that weigh a log
// against the document's signatures without applying it. Each answer comes from an
// overload beside the kind's record (forms/reads.hpp, signing/reads.hpp,
// records/attachments.hpp); a kind without one names nothing.

#include <optional>
#include <vector>

#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/records/forms.hpp"

namespace osmirapdf::ops {

// The existing fields the operation names.
std::vector<ElementId> fields_named(const Op& op);

// A signing that certifies.
bool certifies(const Op& op);

// The attachment the operation deletes.
std::optional<ElementId> deleted_attachment(const Op& op);

// Whether the operation changes the form's structure: deleting a field, or creating
// one that is not an invisible signature.
bool changes_form_structure(const Op& op);

}  // namespace osmirapdf::ops
