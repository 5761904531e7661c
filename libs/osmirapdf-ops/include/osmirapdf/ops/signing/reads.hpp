#pragma once

// What a signing names and asks, as the fold and the signature checks read it
// before anything runs.

#include <vector>

#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/forms/sign_records.hpp"

namespace osmirapdf::ops {

// The existing field a signing aims at; none for a new one.
std::vector<ElementId> fields_named(const Sign& args);

// Whether its parameters carry a certification level.
bool certifies(const Sign& args);

// Signing an existing field signs; making a field for the signing signs only when
// the new field is an invisible signature, else it changes the structure.
ChangeCategory op_category(const Sign& args);

// The new field by its name; none for an existing field.
std::vector<OpTarget> op_targets(const Sign& args);

}  // namespace osmirapdf::ops
