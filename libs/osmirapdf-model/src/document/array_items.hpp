#pragma once

// Array helpers of the form and attachment readers, beside the lenient value
// readers they are used with.

#include <expected>
#include <utility>
#include <vector>

#include "osmirapdf/model/values.hpp"

namespace osmirapdf::model::detail {

// The elements of the array a value resolves to, as written (references inside are
// not followed); a missing value, a non-array or a broken reference gives none.
[[nodiscard]] inline std::expected<syntax::Array, cos::ReadError> array_items(const cos::Reader& reader,
                                                                const syntax::Object* value) {
  if (value == nullptr) return syntax::Array{};
  auto resolved = resolve_lenient(reader, *value);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved || !(**resolved)->is_array()) return syntax::Array{};
  return *(**resolved)->as_array();
}

// The references among the elements, in order; nothing is resolved.
inline std::vector<syntax::ObjectId> references_in_array(const syntax::Array& items) {
  std::vector<syntax::ObjectId> refs;
  for (const syntax::Object& item : items) {
    if (const syntax::ObjectId* ref = item.as_reference()) refs.push_back(*ref);
  }
  return refs;
}

}  // namespace osmirapdf::model::detail
