#pragma once

// The form fields whose widgets stand on pages an operation changed, for the
// signature checks.

#include <expected>
#include <span>
#include <vector>

#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

// Each field once, at its first widget on the pages in their order (widgets in
// /Annots order), marked with the reason. No page reads nothing.
[[nodiscard]] std::expected<std::vector<FieldOnChangedPage>, OpError> list_page_fields(
    const cos::Reader& reader, std::span<const records::ElementId> pages, PageChangeReason reason);

// The same fields as targets of the pages category, carrying the reason.
[[nodiscard]] std::expected<std::vector<OpTarget>, OpError> page_field_targets(
    const cos::Reader& reader, std::span<const records::ElementId> pages, PageChangeReason reason);

}  // namespace osmirapdf::ops
