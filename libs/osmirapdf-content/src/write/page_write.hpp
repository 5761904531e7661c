#pragma once

// The write-backs shared by the page edit operations.

#include <expected>

#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content::detail {

// Stores the page object with /Resources (a direct dictionary of the edit's resources)
// and /Contents set, for operations that touched resources.
[[nodiscard]] std::expected<void, cos::ReadError> write_page_resources(PageEdit& edit);

// The dictionary of a category or resources value, a reference followed with its
// errors passed on; null for a value of another kind. The result keeps it alive.
struct CategoryDict {
  cos::Resolved holder;
  const syntax::Dictionary* dict = nullptr;
};
[[nodiscard]] std::expected<CategoryDict, cos::ReadError> resolve_category(
    const cos::Reader& reader, const syntax::Object& value);

}  // namespace osmirapdf::content::detail
