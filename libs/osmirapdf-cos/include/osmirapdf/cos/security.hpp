#pragma once

// The standard security handler: validating a file's Encrypt dictionary, turning
// the password into the file key, and the security state a Reader keeps for the
// life of the parsed file.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>

#include "osmirapdf/cos/password.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/ciphers.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::cos {

// A password given to an open or an owner check. Absent bytes mean that no password
// was given (the empty password is then tried).
struct Password {
  PasswordMode mode = PasswordMode::UserOrOwner;
  std::optional<syntax::SecretBytes> bytes;
};

struct SecurityHandler {
  // 5 to 16 bytes for revisions 2 to 4, 32 for 5 and 6; wiped when dropped.
  syntax::SecretBytes file_key;
  // The /Encrypt entries, kept so that an owner check can derive the key again.
  syntax::Dictionary encrypt_entries;
  syntax::Bytes id0;  // first /ID string, empty when there is none
  // The object that holds the Encrypt dictionary is never decrypted.
  bool encrypt_is_ref = false;
  std::uint32_t encrypt_ref_number = 0;
  std::uint16_t key_bits = 0;  // 0xFFFF for keys of 8,192 bytes or more
  std::uint8_t v = 0;
  std::uint8_t r = 0;
  syntax::CryptMethod string_method = syntax::CryptMethod::V2;
  syntax::CryptMethod stream_method = syntax::CryptMethod::V2;
  syntax::CryptMethod embedded_file_method = syntax::CryptMethod::V2;
  bool encrypt_metadata = true;
  std::int32_t p = 0;  // the low 32 bits of /P
  // The /CF filters by name (empty for V 1 and 2), for streams that name their own.
  std::map<syntax::Bytes, syntax::CryptMethod> crypt_filters;
  // Opened, or later confirmed, with the owner password.
  bool owner = false;
  PermsCheck perms_check = PermsCheck::NotChecked;

  // The method of a filter of /CF; nothing when /CF has no such filter.
  std::optional<syntax::CryptMethod> crypt_filter(syntax::BytesView name) const;
};

// Validates the /Encrypt entries (as the opener resolved them; an indirect value
// inside counts as missing) and authenticates the password. With a previous handler
// for the same bytes, its key and rights are taken over and no password is tried.
[[nodiscard]] std::expected<SecurityHandler, ReadError> read_encrypt_dictionary(
    const syntax::Dictionary& entries, bool encrypt_is_ref, std::uint32_t encrypt_ref_number,
    syntax::BytesView id0, const Password& password, const SecurityHandler* previous = nullptr);

// Tries the password as the owner password of the open file and, on success, sets
// `owner` on the handler. Without a handler (a file that is not encrypted) there is
// nothing to check.
[[nodiscard]] std::expected<void, ReadError> check_owner_password(SecurityHandler* handler,
                                                    syntax::BytesView password);

// Whether every permission bit of the revision is granted, or the owner password was
// given. Under revisions 5 and 6 /P is trusted only when /Perms matched.
bool permissions_unrestricted(const SecurityHandler* handler);

// Whether pages may be copied out of the document: it is not encrypted, was opened
// with the owner password, or /P grants copying (bit 5) and is to be trusted, which
// under revisions 5 and 6 takes a /Perms that matched.
bool copy_permitted(const SecurityHandler* handler);

}  // namespace osmirapdf::cos
