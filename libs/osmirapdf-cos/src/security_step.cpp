/*
 * Builds the security handler from values that are resolved through the reader before
 * read_encrypt_dictionary sees them. An empty optional means that no encryption applies; a failed
 * resolve, a wrong type or a refused dictionary comes back as an error.
 */
#include "security_step.hpp"

#include <utility>

#include "osmirapdf/cos/stream_data.hpp"

namespace osmirapdf::cos {

using syntax::Dictionary;
using syntax::Object;

std::expected<std::optional<SecurityHandler>, ReadError> read_security(
    const Reader& reader, const OpenOptions& options, const SecurityHandler* previous) {
  const Object* encrypt = syntax::dict_get(reader.trailer(), "Encrypt");
  if (encrypt == nullptr) return std::optional<SecurityHandler>();
  NestingGuard guard(reader);
  auto resolved = resolve_deep(reader, *encrypt, 4);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // A reference that resolves to null counts as no encryption, just like a missing key.
  if (resolved->is_null()) return std::optional<SecurityHandler>();
  const Dictionary* dict = resolved->as_dictionary();
  if (dict == nullptr)
    return std::unexpected(
        ReadError::invalid_structure("encryption dictionary", "/Encrypt is not a dictionary"));
  // Stays empty when /ID is missing, is not an array, is empty or does not begin with a string.
  // Only a failed resolve is an error.
  syntax::Bytes id0;
  if (const Object* id = syntax::dict_get(reader.trailer(), "ID")) {
    auto ids = resolve_deep(reader, *id, 2);
    if (!ids) return std::unexpected(std::move(ids.error()));
    if (const syntax::Array* array = ids->as_array(); array != nullptr && !array->empty()) {
      if (const syntax::PdfString* first = array->front().as_string()) id0 = first->bytes();
    }
  }
  // Taken from the unresolved trailer value, because `resolved` no longer tells which object it
  // came from.
  const syntax::ObjectId* ref = encrypt->as_reference();
  Password password;
  if (options.password) password.bytes = *options.password;
  auto handler = read_encrypt_dictionary(*dict, ref != nullptr, ref != nullptr ? ref->number : 0,
                                         id0, password, previous);
  if (!handler) return std::unexpected(std::move(handler.error()));
  return std::optional<SecurityHandler>(std::move(*handler));
}

}  // namespace osmirapdf::cos
