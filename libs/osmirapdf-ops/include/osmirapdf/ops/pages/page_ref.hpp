#pragma once

// The one way an executor finds the page an operation names: the page tree read from
// the document as it stands, the page looked up by its identifier.

#include <expected>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/records/element_id.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// unknown-page carrying the identifier.
OpError unknown_page(const records::ElementId& page);
// direct-page carrying the identifier.
OpError direct_page(const records::ElementId& page);

// The page of the tree with the identifier, which is an object of its own;
// unknown-page when no page has the identifier, direct-page when the page is written
// inside another object (both carrying it).
[[nodiscard]] std::expected<model::PageHandle, OpError> own_page_by_id(const model::PageTree& tree,
                                                                       const records::ElementId& page);

// The page object's identifier, found as own_page_by_id finds it in the page tree of the
// document as it stands, or the page tree's read error.
[[nodiscard]] std::expected<syntax::ObjectId, OpError> page_ref_by_id(const cos::Reader& reader,
                                                                      const records::ElementId& page);

}  // namespace osmirapdf::ops
