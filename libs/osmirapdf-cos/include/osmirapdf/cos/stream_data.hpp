#pragma once

// What happens to a stream between the file and its user: its data decoded on
// demand within the limits and the request's budget, its filter entries resolved,
// and the security state that writers take a copy of. Decoding resolves references
// (an indirect /Filter), so this sits above object access; object access comes
// back here only to decode the containers of object streams.

#include <cstdint>
#include <expected>
#include <optional>

#include "osmirapdf/cos/object_read.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::cos {

// The stream's data through its filters, under the per-stream cap and the reader's
// remaining budget. The object number, when known, goes into the warnings.
[[nodiscard]] std::expected<syntax::Bytes, ReadError> decode_stream(const Reader& reader,
                                                      const syntax::Stream& stream,
                                                      std::optional<std::uint32_t> number);

// /Filter and /DecodeParms of a stream dictionary, resolved, without a leading /Crypt
// filter when the file is encrypted.
[[nodiscard]] std::expected<syntax::Dictionary, ReadError> filter_entries(const Reader& reader,
                                                            const syntax::Dictionary& dict);

// The value with its references resolved, and those in its arrays and dictionaries
// down to that many levels.
[[nodiscard]] std::expected<syntax::Object, ReadError> resolve_deep(const Reader& reader,
                                                      const syntax::Object& value, unsigned depth);

// Nothing for a file that is not encrypted; else a copy of its security state that is
// never taken to be the Encrypt dictionary's own object.
std::optional<SecurityHandler> encryption_state(const Reader& reader);

}  // namespace osmirapdf::cos
