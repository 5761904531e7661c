#pragma once

// Registering the resources that added content names. A new name is the caller's
// two-byte prefix and the smallest counter from 1 that no key of the page's resource
// categories and no name anywhere in its content already uses; an object the category
// already holds keeps the name it has.

#include <expected>

#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content {

// The prefixes added content uses, by category: ExtGState "Gs", XObject "Fm" (forms)
// and "Im" (images), Font "Ft", Properties "Oc".
// The category becomes a private direct copy on the page and the page is stored;
// registering a value the category already holds stores nothing.
[[nodiscard]] std::expected<syntax::Name, cos::ReadError> add_page_resource(
    PageEdit& edit, syntax::BytesView category, syntax::BytesView prefix, syntax::Object value);

}  // namespace osmirapdf::content
