#pragma once

// Lenient resolution that borrows instead of copying: a direct value is handed back
// as itself, a reference is followed, and of the failures only those that always
// reach the caller (strict, data-pending, source) come back as errors; every other
// failure reads as none.

#include <expected>
#include <optional>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model::detail {

inline std::expected<std::optional<cos::Resolved>, cos::ReadError> resolve_lenient(
    const cos::Reader& reader, const syntax::Object& value) {
  auto resolved = cos::resolve(reader, value);
  if (!resolved) {
    if (resolved.error().always_reaches_caller())
      return std::unexpected(std::move(resolved.error()));
    return std::optional<cos::Resolved>();
  }
  return std::optional<cos::Resolved>(std::move(*resolved));
}

// A dictionary's entries, or a stream's dictionary; null for anything else.
inline const syntax::Dictionary* dict_of(const syntax::Object& object) {
  if (const syntax::Dictionary* dict = object.as_dictionary()) return dict;
  if (const syntax::Stream* stream = object.as_stream()) return &stream->dict();
  return nullptr;
}

}  // namespace osmirapdf::model::detail
