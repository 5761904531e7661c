#pragma once

// Writes changed objects as an incremental update of a file, so that the trusted tools
// can read what a test changed.

#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::testing {

// Appends the objects with a classic cross-reference section and a trailer whose
// /Root is root and whose /Prev is the base file's last startxref.
std::string append_update(std::string base,
                          const std::vector<std::pair<syntax::ObjectId, syntax::Object>>& objects,
                          syntax::ObjectId root);

}  // namespace osmirapdf::testing
