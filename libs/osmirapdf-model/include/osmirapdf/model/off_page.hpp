#pragma once

// Annotations placed wholly outside the visible area of their page, and whether
// something of what they draw can still reach the page (a note icon, a drawing
// without a normal appearance).

#include <expected>
#include <map>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/page_tree.hpp"

namespace osmirapdf::model {

// Annotation id to `reaches_page`. An annotation listed in several places is in
// the map only when every occurrence lies off its page; popups that belong to
// another annotation are never in it.
using OffPageMap = std::map<ElementId, bool>;

[[nodiscard]] std::expected<OffPageMap, cos::ReadError> off_page_annotations(const cos::Reader& reader);
// The same over a page tree the caller has already read.
[[nodiscard]] std::expected<OffPageMap, cos::ReadError> off_page_annotations(const cos::Reader& reader,
                                                               const PageTree& tree);

}  // namespace osmirapdf::model
