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
