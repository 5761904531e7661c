#pragma once

// A new document made of chosen pages of another: a fresh store at the source's
// version and limits, the pages copied and carried as an import carries them, then
// placed in order with their labels and the bookmarks that lead to them.

#include <expected>
#include <span>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

// The pages in the order asked, a page asked again copied once (unknown-page for one
// the source lacks). Signature fields come without their values, the structure tree
// when the source is marked, and the bookmarks as one level. The source is only read.
[[nodiscard]] std::expected<cos::ObjectStore, OpError> assemble_pages(const cos::Reader& source,
                                                                      std::span<const records::ElementId> pages);

}  // namespace osmirapdf::ops
