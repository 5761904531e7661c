#pragma once

// The Figure elements that own marked content of a page, and their alternate text.

#include <cstdint>
#include <expected>
#include <set>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/struct_tree.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// For each MCID in ascending order, the nearest element from its owner in the page's
// array upward (through P) whose type the role map takes to Figure; each figure once,
// in the order first reached. The walk is bounded by the document's chain bound and
// ends at a P cycle, an element that does not resolve, or one without a P reference.
[[nodiscard]] std::expected<std::vector<syntax::ObjectId>, cos::ReadError> figures_of_mcids(
    const model::StructTree& tree, const PageStructArray& array, const cos::ObjectStore& store,
    const std::set<std::int64_t>& mcids);

// Sets the element's Alt (in place when it has one), storing it only when it changed;
// an element that is missing or no dictionary is left alone.
[[nodiscard]] std::expected<void, cos::ReadError> set_element_alt(cos::ObjectStore& store, syntax::ObjectId element,
                                                                 const syntax::PdfString& alt);

}  // namespace osmirapdf::ops
