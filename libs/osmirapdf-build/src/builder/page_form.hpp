#pragma once

#include <cstdint>
#include <expected>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::build {

// A page of the source, drawn whole into a form of its own (its content, resources
// and group copied in) and placed by a second form onto the unit square as the page
// is displayed: turned by its rotation, top-left at the origin, y downward.
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> build_page_form(cos::ObjectStore& store,
                                                                              const cos::ObjectStore& source,
                                                                              std::uint32_t page_number);

}  // namespace osmirapdf::build
