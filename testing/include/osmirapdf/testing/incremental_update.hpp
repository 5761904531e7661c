#pragma once

// Writes changed objects as an incremental update of a file, so that the trusted tools
// can read what a test changed.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::testing {

// Appends the objects with a classic cross-reference section and a trailer whose
// /Root is root and whose /Prev is the base file's last startxref, followed by the
// extra entries as written.
std::string append_update(std::string base,
                          const std::vector<std::pair<syntax::ObjectId, syntax::Object>>& objects,
                          syntax::ObjectId root, std::string_view extra_trailer_entries = {});

}  // namespace osmirapdf::testing
