#pragma once

// Completing the signing a save staged, over the bytes the writer wrote: the ranges
// outside the /Contents placeholder are fixed in /ByteRange, fed to the signer (the
// base's bytes checked against the digest the document was saved from as they pass)
// and the signature goes into the placeholder.

#include <cstddef>
#include <expected>
#include <memory>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/records/signing.hpp"
#include "osmirapdf/save/write_save.hpp"
#include "osmirapdf/save_error.hpp"
#include "osmirapdf/session_services.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::save::signing {

// The identity of the file, read for the one save that signs with it.
[[nodiscard]] std::expected<std::shared_ptr<const SigningKey>, SaveError> read_signing_key(
    const SigningIdentityFile& file);

// `written` holds the file's bytes after those of `base` (none for a whole file);
// `at` is where its placeholders landed, counted in the whole file.
[[nodiscard]] std::expected<void, SaveError> complete_signature(const SigningKey& key,
                                                                const records::SignParams& params,
                                                                std::size_t reserve,
                                                                const SignaturePlaceholders& at,
                                                                const std::shared_ptr<cos::SharedSource>& base,
                                                                syntax::Bytes& written);

}  // namespace osmirapdf::save::signing
