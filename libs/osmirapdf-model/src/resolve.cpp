#include "osmirapdf/model/resolve.hpp"

namespace osmirapdf::model {

std::expected<std::optional<Resolved>, cos::ReadError> resolve_lenient(
    ObjectResolver& resolver, const syntax::Object& value) {
  const syntax::ObjectId* reference = value.as_reference();
  if (reference == nullptr) return Resolved::borrowed(value);
  auto object = resolver.resolve_reference(*reference);
  if (!object) {
    if (object.error().always_reaches_caller()) return std::unexpected(std::move(object.error()));
    return std::nullopt;
  }
  if (!*object) return std::nullopt;
  return Resolved::shared(std::move(*object));
}

}  // namespace osmirapdf::model
