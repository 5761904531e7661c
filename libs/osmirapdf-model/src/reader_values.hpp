#pragma once

// Short names for the lenient value readers, as the annotation, form and attachment
// readers use them.

#include "lenient.hpp"
#include "osmirapdf/model/values.hpp"

namespace osmirapdf::model::detail {

inline ReadResult<double> number(const cos::Reader& reader, const syntax::Object& value) {
  return read_number(reader, value);
}
inline ReadResult<Rect> rect(const cos::Reader& reader, const syntax::Object& value) {
  return read_rect(reader, value);
}
inline ReadResult<std::vector<double>> numbers(const cos::Reader& reader,
                                                const syntax::Object* value) {
  return read_numbers(reader, value);
}
inline ReadResult<std::vector<Point>> points(const cos::Reader& reader,
                                              const syntax::Object* value) {
  return read_points(reader, value);
}
inline ReadResult<syntax::Bytes> name(const cos::Reader& reader, const syntax::Object* value) {
  return resolve_name(reader, value);
}
inline ReadResult<syntax::Dictionary> object_dict(const cos::Reader& reader, syntax::ObjectId id) {
  return load_object_dict(reader, id);
}

// resolve, with every failure but the three that reach the caller reading as none.
inline std::expected<std::optional<cos::Resolved>, cos::ReadError> resolve_or_none(
    const cos::Reader& reader, const syntax::Object& value) {
  return resolve_lenient(reader, value);
}

}  // namespace osmirapdf::model::detail

namespace osmirapdf::model::detail {

// The elements of the array a value resolves to, as written (references inside are
// not followed); a missing value, a non-array or a broken reference gives none.
inline std::expected<syntax::Array, cos::ReadError> array_items(const cos::Reader& reader,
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
