#pragma once

// How a save's output is encrypted: not at all, as the base file was, or anew under
// the standard security handler at revision 6 (AES-256) from security settings.

#include <cstdint>
#include <expected>
#include <optional>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/save/options.hpp"
#include "osmirapdf/save_error.hpp"
#include "osmirapdf/syntax/ciphers.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::save {

// The output's security state. Move-only: two copies would draw the same IVs.
class EncryptionContext {
 public:
  // File key (wiped on release), V, R, the crypt methods and filters, P, whether
  // metadata are encrypted, and as id0 the first file ID the key was derived from.
  // The writer sets encrypt_ref_number to the number the output's Encrypt dictionary
  // is written under, so that only that object stays in the clear.
  cos::SecurityHandler handler;
  // The Encrypt dictionary the output carries: the new one, or the base's own with
  // its references resolved.
  syntax::Dictionary encrypt_dict;
  std::optional<syntax::SecretBytes> generated_owner_password;
  syntax::SeededByteGenerator generator;
  // New encryption from settings, rather than the base's continued.
  bool is_new = false;
  // Set while one object is being encrypted.
  bool borrowed = false;
};

// The P value of new encryption for the permissions; `generated_owner` adds 0x8.
std::int32_t permissions_value(const SecurityPermissions& permissions, bool generated_owner);

// Decides the output's encryption: none, the base's kept, or new from the settings.
[[nodiscard]] std::expected<std::optional<EncryptionContext>, SaveError> write_encrypt_dict(
    const cos::ObjectStore& document, const SaveOptions& options,
    const SecuritySettings* settings);

}  // namespace osmirapdf::save
