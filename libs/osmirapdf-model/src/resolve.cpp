/*
 * Runs the value readers over an ObjectResolver: each public function wraps it in a
 * ResolverResolve and hands that to the matching detail function, so both kinds of source share
 * the reading rules.
 */
#include "osmirapdf/model/resolve.hpp"

#include <utility>

#include "value_readers.hpp"

namespace osmirapdf::model {
namespace {

// Holds the resolver by reference, so it must not outlive the call it is built for. A direct value
// is wrapped as it stands and never touches the resolver.
struct ResolverResolve {
  ObjectResolver& doc;
  ReadResult<cos::Resolved> operator()(const syntax::Object& value) const {
    const syntax::ObjectId* id = value.as_reference();
    if (id == nullptr) return cos::Resolved(value);
    auto object = doc.resolve_reference(*id);
    if (!object) {
      // Errors outside this group become none, so a broken reference reads the same as one whose
      // object is absent.
      if (object.error().always_reaches_caller()) return std::unexpected(std::move(object.error()));
      return std::nullopt;
    }
    if (!*object) return std::nullopt;
    return cos::Resolved(std::move(*object));
  }
};

}  // namespace

ReadResult<double> read_number(ObjectResolver& doc, const syntax::Object& value) {
  ResolverResolve resolve{doc};
  return detail::read_number_with(resolve, value);
}
ReadResult<Rect> read_rect(ObjectResolver& doc, const syntax::Object& value) {
  ResolverResolve resolve{doc};
  return detail::read_rect_with(resolve, value);
}
ReadResult<std::vector<double>> read_numbers(ObjectResolver& doc, const syntax::Object* value) {
  ResolverResolve resolve{doc};
  return detail::read_numbers_with(resolve, value);
}
ReadResult<std::vector<Point>> read_points(ObjectResolver& doc, const syntax::Object* value) {
  ResolverResolve resolve{doc};
  return detail::read_points_with(resolve, value);
}
ReadResult<syntax::Bytes> resolve_name(ObjectResolver& doc, const syntax::Object* value) {
  ResolverResolve resolve{doc};
  return detail::resolve_name_with(resolve, value);
}
ReadResult<syntax::Dictionary> load_object_dict(ObjectResolver& doc, syntax::ObjectId id) {
  ResolverResolve resolve{doc};
  return detail::load_object_dict_with(resolve, id);
}

}  // namespace osmirapdf::model
