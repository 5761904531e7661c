#pragma once

// What happens to an object between the file and its user: parsing it at an offset
// with its stream data (the stored /Length is trusted only when endstream follows
// it), decoding stream data on demand within the limits and the request's budget,
// and the security state that writers take a copy of.

#include <cstdint>
#include <expected>
#include <optional>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/parser.hpp"

namespace osmirapdf::cos {

struct ObjectRead {
  // The "n g obj" header found at the offset.
  syntax::ObjectId id;
  syntax::Object object;
  // The data end was found by searching for endstream.
  bool length_recovered = false;
  // The parser skipped a dictionary entry whose key was not a name.
  bool key_skipped = false;
};

// Parses the indirect object at a file offset with its stream data. The resolver is
// asked for an indirect /Length.
[[nodiscard]] std::expected<ObjectRead, ReadError> read_object_at(const SharedSource& source,
                                                    std::uint64_t offset, const Limits& limits,
                                                    syntax::LengthResolver resolve_length = {});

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
