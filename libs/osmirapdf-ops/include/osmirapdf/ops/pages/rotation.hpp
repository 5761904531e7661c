#pragma once

// Turning one page: the page gets a /Rotate of its own, the values it inherits from
// the page tree are read and never rewritten.

#include <expected>
#include <vector>

#include "osmirapdf/document.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/records/document.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

// The pages written: none when the page already shows the wanted rotation (its own
// /Rotate, else the one it inherits; 450 reads as 90, 45 as no rotation at all), else
// the one page, whose /Rotate became 90 × the quarter turns (an existing key in its
// place). The page is found by walking up its /Parent chain when that chain is sound,
// else through the page tree: unknown-page, direct-page (both carrying the
// identifier) or the reader's error.
[[nodiscard]] std::expected<std::vector<records::ElementId>, OpError> set_page_rotation(
    Document& document, const RotatePage& request);

// The same for a page of a page tree read once for a whole selection, which walking up
// from each page would read again and again. The tree stays sound while pages of the
// selection are written: a page's own /Rotate is all that changes, and each page is
// written once.
[[nodiscard]] std::expected<std::vector<records::ElementId>, OpError> set_page_rotation(
    Document& document, const model::PageTree& tree, const RotatePage& request);

}  // namespace osmirapdf::ops
