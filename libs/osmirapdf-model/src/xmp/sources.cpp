/*
 * Fetches a PDF's two metadata sources: the XMP packet in the catalog's Metadata stream and the
 * trailer's Info dictionary. A missing entry gives an empty result, not an error.
 * read_xmp_metadata takes its bytes from read_metadata_bytes, parses them and reports problems
 * through cos::warn.
 */
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/xmp_reader.hpp"

namespace osmirapdf::model {

namespace {

// A direct object has no number, so the result is empty for it as well as for a null entry.
std::optional<std::uint32_t> reference_number(const syntax::Object* entry) {
  if (entry == nullptr) return std::nullopt;
  if (const syntax::ObjectId* id = entry->as_reference()) return id->number;
  return std::nullopt;
}

}  // namespace

std::expected<std::optional<syntax::Bytes>, cos::ReadError> read_metadata_bytes(
    const cos::Reader& reader) {
  auto root = cos::catalog(reader);
  if (!root) return std::unexpected(std::move(root.error()));
  const syntax::Object* entry = syntax::dict_get(**root, "Metadata");
  if (entry == nullptr) return std::nullopt;
  auto resolved = cos::resolve_owned(reader, *entry);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const syntax::Stream* stream = *resolved ? (**resolved)->as_stream() : nullptr;
  if (stream == nullptr) return std::nullopt;
  auto bytes = cos::decode_stream(reader, *stream, reference_number(entry));
  if (!bytes) {
    // Errors that must reach the caller are passed on; other decoding failures count as having no
    // metadata.
    if (bytes.error().always_reaches_caller()) return std::unexpected(std::move(bytes.error()));
    return std::nullopt;
  }
  return std::move(*bytes);
}

std::expected<XmpReading, cos::ReadError> read_xmp_metadata(const cos::Reader& reader) {
  auto bytes = read_metadata_bytes(reader);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return XmpReading{};
  std::optional<std::uint32_t> number;
  // The catalog is read again just to label warnings, so a failure here leaves the number empty
  // instead of ending the read.
  if (auto root = cos::catalog(reader))
    number = reference_number(syntax::dict_get(**root, "Metadata"));

  auto packet = parse_xmp_packet(**bytes);
  if (!packet) {
    const XmpParseError& error = packet.error();
    std::optional<std::uint64_t> position;
    if (error.position) position = *error.position;
    // A warning can itself fail, and that failure then replaces the reading as the result.
    if (auto w = cos::warn(reader, cos::warning::XmpInvalid{position, number,
                                                            xmp_error_name(error.kind)});
        !w)
      return std::unexpected(std::move(w.error()));
    return XmpReading{XmpUnreadable{error.kind, error.position, std::move(**bytes)}};
  }
  if (packet->header_repaired) {
    if (auto w = cos::warn(reader, cos::warning::XmpRepaired{number, "header-encoding"}); !w)
      return std::unexpected(std::move(w.error()));
  }
  if (packet->undeclared_prefix) {
    if (auto w = cos::warn(reader, cos::warning::XmpRepaired{number, "undeclared-prefix"}); !w)
      return std::unexpected(std::move(w.error()));
  }
  return XmpReading{std::move(*packet)};
}

std::expected<std::optional<InfoDict>, cos::ReadError> read_info_dict(const cos::Reader& reader) {
  const syntax::Dictionary& trailer = cos::current_trailer(reader);
  const syntax::Object* entry = syntax::dict_get(trailer, "Info");
  if (entry == nullptr) return std::nullopt;
  auto resolved = cos::resolve_owned(reader, *entry);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const std::optional<std::uint32_t> number = reference_number(entry);
  if (*resolved) {
    const syntax::SharedObject& object = **resolved;
    // Null counts as absent and gives no warning; another non-dictionary, or an entry that
    // resolves to nothing, falls through to InvalidEntry.
    if (object->is_null()) return std::nullopt;
    // The pointer shares ownership of the whole object while pointing at the dictionary inside it,
    // which keeps that dictionary alive.
    if (const syntax::Dictionary* dict = object->as_dictionary())
      return InfoDict{std::shared_ptr<const syntax::Dictionary>(object, dict), number};
  }
  if (auto w = cos::warn(reader, cos::warning::InvalidEntry{number, "Info"}); !w)
    return std::unexpected(std::move(w.error()));
  return std::nullopt;
}

}  // namespace osmirapdf::model
