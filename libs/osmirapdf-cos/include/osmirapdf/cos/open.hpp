#pragma once

// Opening a file: the "%PDF-" header, the last startxref, the chain of
// cross-reference sections that startxref and /Prev name, the check of every in-use
// offset, the security handler and the catalog. Stored cross-reference data that
// prove unusable hand the file over to the repair scan; only strict, data-pending
// and source failures, and the password and security-handler failures, end an open.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/cos/warning_sink.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::cos {

// The reader of a byte source, whose warning sink holds the warnings of the open. A
// previous security handler, given by callers that read again bytes they have just
// produced, is taken over instead of trying a password.
[[nodiscard]] std::expected<Reader, ReadError> open_reader(std::shared_ptr<SharedSource> source,
                                             const OpenOptions& options,
                                             const SecurityHandler* previous = nullptr);

// The version text after the first "%PDF-" in the first 1,024 bytes: the digits and
// dots that follow it, at most eight; nothing without a marker or such a character.
std::optional<std::string> find_header(syntax::BytesView bytes);

// The offset of the last occurrence of a nine-byte keyword in the source.
[[nodiscard]] std::expected<std::optional<std::uint64_t>, ReadError> find_last_keyword(const SharedSource& source,
                                                                         syntax::BytesView keyword);

// Reads the sections from the startxref offset along /Prev, newest first, and
// merges them: a newer section's entry wins, whatever its kind.
[[nodiscard]] std::expected<XrefChain, ReadError> read_section_chain(const SharedSource& source,
                                                       std::uint64_t startxref,
                                                       const Limits& limits, std::uint64_t& budget);

// Whether every in-use entry's offset holds the header "n g obj" of that number and
// generation.
[[nodiscard]] std::expected<bool, ReadError> verify_entries(const SharedSource& source, const XrefChain& chain,
                                              const Limits& limits);

}  // namespace osmirapdf::cos
