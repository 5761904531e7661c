#pragma once

// What a signing names and asks, as the signature checks read it before anything
// runs.

#include <vector>

#include "osmirapdf/ops/forms/sign_records.hpp"

namespace osmirapdf::ops {

// The existing field a signing aims at; none for a new one.
std::vector<ElementId> fields_named(const Sign& args);

// Whether its parameters carry a certification level.
bool certifies(const Sign& args);

}  // namespace osmirapdf::ops
