#include "osmirapdf/model/values.hpp"

#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "value_readers.hpp"

namespace osmirapdf::model {
namespace {

// Lenient resolution that borrows a direct value instead of copying it: the readers
// look at arrays element by element and keep nothing of them.
struct ReaderResolve {
  const cos::Reader& reader;
  ReadResult<cos::Resolved> operator()(const syntax::Object& value) const {
    if (!value.is_reference()) return cos::Resolved(value);
    auto owned = cos::resolve_owned(reader, value);
    if (!owned) return std::unexpected(std::move(owned.error()));
    if (!*owned) return std::nullopt;
    return cos::Resolved(std::move(**owned));
  }
};

}  // namespace

ReadResult<double> read_number(const cos::Reader& reader, const syntax::Object& value) {
  ReaderResolve resolve{reader};
  return detail::read_number_with(resolve, value);
}

ReadResult<Rect> read_rect(const cos::Reader& reader, const syntax::Object& value) {
  ReaderResolve resolve{reader};
  return detail::read_rect_with(resolve, value);
}

ReadResult<std::vector<double>> read_numbers(const cos::Reader& reader,
                                             const syntax::Object* value) {
  ReaderResolve resolve{reader};
  return detail::read_numbers_with(resolve, value);
}

ReadResult<std::vector<Point>> read_points(const cos::Reader& reader,
                                           const syntax::Object* value) {
  ReaderResolve resolve{reader};
  return detail::read_points_with(resolve, value);
}

ReadResult<syntax::Bytes> resolve_name(const cos::Reader& reader, const syntax::Object* value) {
  ReaderResolve resolve{reader};
  return detail::resolve_name_with(resolve, value);
}

ReadResult<syntax::Dictionary> load_object_dict(const cos::Reader& reader, syntax::ObjectId id) {
  ReaderResolve resolve{reader};
  return detail::load_object_dict_with(resolve, id);
}

}  // namespace osmirapdf::model
