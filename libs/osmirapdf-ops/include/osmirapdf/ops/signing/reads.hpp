#pragma once

// What a signing names and asks, as the signature checks read it before anything
// runs; read from the arguments as the log gave them until signing's record lands,
// when these overloads change here.

#include <vector>

#include "osmirapdf/ops/op_kinds.hpp"
#include "osmirapdf/ops/records/captured.hpp"
#include "osmirapdf/ops/records/forms.hpp"

namespace osmirapdf::ops {

// The existing field a signing aims at: {"kind":"field","field":F} or ["field",F].
std::vector<ElementId> fields_named(const CapturedOf<OpKind::Sign>& args);

// Whether its parameters carry a certification level.
bool certifies(const CapturedOf<OpKind::Sign>& args);

}  // namespace osmirapdf::ops
