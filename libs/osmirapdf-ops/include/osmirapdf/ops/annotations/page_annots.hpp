#pragma once

// A page's Annots as the operations that add annotations extend it.

#include <expected>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The references among the values, in order; every other value skipped.
std::vector<syntax::ObjectId> references_in_array(const syntax::Array& items);

// Appends a reference to the annotation to the page's Annots where the array lives:
// in the page, or in the array object Annots refers to. A page without an array (or
// with an Annots of another kind) gets a new direct one; a missing page is left alone.
[[nodiscard]] std::expected<void, cos::ReadError> append_to_page_annots(cos::ObjectStore& store,
                                                                       syntax::ObjectId page,
                                                                       syntax::ObjectId annotation);

}  // namespace osmirapdf::ops
