#pragma once

// The one way an executor finds the page an operation names: the page tree read from
// the document as it stands, the page looked up by its identifier.

#include <expected>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The page object's identifier; unknown-page when no page has the identifier,
// direct-page when the page is written inside another object (both carrying it), or
// the page tree's read error.
[[nodiscard]] std::expected<syntax::ObjectId, OpError> page_ref_by_id(const cos::Reader& reader,
                                                                      const records::ElementId& page);

}  // namespace osmirapdf::ops
