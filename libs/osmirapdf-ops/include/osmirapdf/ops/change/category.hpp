#pragma once

// How an operation is classed for the fold and the signature checks: its change
// category and the form elements it affects.

#include <span>
#include <string_view>
#include <vector>

#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/op.hpp"

namespace osmirapdf::ops {

// A kind's category by op_kinds.def; the signature test reads as structure here,
// where the record is not known.
ChangeCategory category_of_rule(ChangeRule rule);

// Whether a signature field with this name and these widget rectangles is an
// invisible signature: a plain top-level name, exactly one widget, and that
// widget's rectangle a single point. The caller has checked that it is a
// signature field.
bool is_invisible_signature(std::string_view name, std::span<const model::Rect> widgets);

// The category of an invisible signature, else structure.
ChangeCategory signature_category(std::string_view name, std::span<const model::Rect> widgets);

ChangeCategory op_category(const Op& op);

// The form elements the operation affects by name, field or widget; none for the
// kinds that affect no form element.
std::vector<OpTarget> op_targets(const Op& op);

}  // namespace osmirapdf::ops
