/*
 * Replaces references inside a value with their targets down to a given depth, and builds stream
 * decoding on top of that. decode_stream gets its filter settings from filter_entries, which
 * resolves them first, then runs the filters under the reader's limits and budget. Damage that the
 * filters tolerated is reported through warn, which can still fail the call.
 */
#include "osmirapdf/cos/stream_data.hpp"

#include <utility>

#include "osmirapdf/cos/decrypt.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/syntax/filters.hpp"

namespace osmirapdf::cos {

using syntax::Bytes;
using syntax::BytesView;
using syntax::Dictionary;
using syntax::Object;

// `depth` counts the container levels opened below the value, and it also ends the recursion when
// references form a cycle. The value itself is resolved even at 0, but references nested in it
// then stay as they are. With 2, an array's elements and their direct children are resolved.
std::expected<Object, ReadError> resolve_deep(const Reader& reader, const Object& value,
                                              unsigned depth) {
  Object resolved;
  if (const syntax::ObjectId* id = value.as_reference()) {
    auto target = resolve_reference(reader, id->number, id->generation);
    if (!target) return std::unexpected(std::move(target.error()));
    resolved = **target;
  } else {
    resolved = value;
  }
  if (depth == 0) return resolved;
  // `dict` points into `resolved`, so the new dictionary is finished before it replaces the old
  // one. One entry that fails to resolve fails the whole value.
  const auto rebuild = [&](const Dictionary& dict) -> std::expected<Dictionary, ReadError> {
    Dictionary out;
    for (const auto& entry : dict) {
      auto inner = resolve_deep(reader, entry.value, depth - 1);
      if (!inner) return std::unexpected(std::move(inner.error()));
      syntax::dict_set_object(out, entry.key.bytes(), std::move(*inner));
    }
    return out;
  };
  if (syntax::Array* array = resolved.as_array()) {
    for (Object& element : *array) {
      auto inner = resolve_deep(reader, element, depth - 1);
      if (!inner) return std::unexpected(std::move(inner.error()));
      element = std::move(*inner);
    }
  } else if (const Dictionary* dict = resolved.as_dictionary()) {
    auto out = rebuild(*dict);
    if (!out) return std::unexpected(std::move(out.error()));
    resolved = Object(std::move(*out));
  } else if (syntax::Stream* stream = resolved.as_stream()) {
    // Only the dictionary is resolved; the stream's data stays untouched.
    auto out = rebuild(stream->dict());
    if (!out) return std::unexpected(std::move(out.error()));
    stream->dict() = std::move(*out);
  }
  return resolved;
}

std::expected<Dictionary, ReadError> filter_entries(const Reader& reader, const Dictionary& dict) {
  Dictionary entries;
  for (const BytesView key : {BytesView("Filter"), BytesView("DecodeParms")}) {
    const Object* value = syntax::dict_get(dict, key);
    if (value == nullptr) continue;
    // Depth 3 covers an array of parameter dictionaries: the array is opened at 3, each dictionary
    // at 2, and its values are resolved at 1.
    auto resolved = resolve_deep(reader, *value, 3);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    syntax::dict_set_object(entries, key, std::move(*resolved));
  }
  if (reader.security()) strip_crypt_filter(entries);
  return entries;
}

std::expected<Bytes, ReadError> decode_stream(const Reader& reader, const syntax::Stream& stream,
                                              std::optional<std::uint32_t> number) {
  auto entries = filter_entries(reader, stream.dict());
  if (!entries) return std::unexpected(std::move(entries.error()));
  auto decoded =
      syntax::decode_filters(*entries, stream.data(), reader.limits().max_decoded_stream_bytes,
                             reader.limits().max_filters, reader.budget);
  if (!decoded) {
    const syntax::SyntaxError& error = decoded.error();
    // A limit hit inside the filters keeps its own error kind, so callers can tell it from
    // malformed data.
    if (error.kind() == syntax::SyntaxError::Kind::LimitExceeded)
      return std::unexpected(ReadError::limit_exceeded(error.limit()));
    return std::unexpected(ReadError::syntax(error));
  }
  // The bytes decoded so far are still the result, unless recording the warning fails; then they
  // are dropped and its error is returned.
  if (decoded->flate_truncated) {
    if (auto pushed = warn(reader, warning::FlateTruncated{number}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  if (decoded->characters_skipped) {
    if (auto pushed = warn(reader, warning::FilterCharactersSkipped{number}); !pushed)
      return std::unexpected(std::move(pushed.error()));
  }
  return std::move(decoded->bytes);
}

std::optional<SecurityHandler> encryption_state(const Reader& reader) {
  if (!reader.security()) return std::nullopt;
  SecurityHandler copy = *reader.security();
  // Cleared on the copy only; the reader's own handler keeps its flag.
  copy.encrypt_is_ref = false;
  return copy;
}

}  // namespace osmirapdf::cos
