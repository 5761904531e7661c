#pragma once

// Passwords of the standard security handler: which byte strings one password is
// tried as, the file-key derivations of revisions 2 to 6, and whether a password is
// the user or the owner password. Every candidate, padded password and derived key
// lives in a SecretBytes; nothing here logs or prints them.

#include <cstdint>
#include <optional>
#include <vector>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::cos {

// The outcome of the /Perms test of revisions 5 and 6.
enum class PermsCheck : std::uint8_t {
  Mismatch = 0,
  Match = 1,
  NotChecked = 2,  // revision below 5, or no /Perms string
};

enum class PasswordMode : std::uint8_t {
  UserOrOwner = 0,
  OwnerOnly = 1,
};

// What the validated Encrypt dictionary says about the keys. The views point into
// the dictionary, which the caller keeps alive.
struct AuthInput {
  syntax::BytesView o;  // at least 32 bytes, 48 for revisions 5 and 6
  syntax::BytesView u;
  std::optional<syntax::BytesView> oe;  // revisions 5 and 6; absent when shorter than 32
  std::optional<syntax::BytesView> ue;
  std::optional<syntax::BytesView> perms;
  syntax::BytesView id0;            // the first /ID string, possibly empty
  unsigned key_length = 5;          // in bytes: 5 to 16, or 32
  std::int32_t p = 0;
  std::uint8_t r = 0;
  bool encrypt_metadata = true;
};

struct AuthResult {
  syntax::SecretBytes file_key;
  bool owner = false;
  PermsCheck perms_check = PermsCheck::NotChecked;
};

// Tries the password (empty when none was given) in the order of the revision and
// the mode; nothing when no candidate opens the file.
std::optional<AuthResult> authenticate_password(const AuthInput& input,
                                                syntax::BytesView password, PasswordMode mode);

// The byte strings one password is tried as, in order.
std::vector<syntax::SecretBytes> password_candidates(syntax::BytesView password,
                                                     std::uint8_t revision);

// The byte string a revision 6 Encrypt dictionary is built from.
syntax::SecretBytes prepare_password_r6(syntax::BytesView password);

// The revision 6 hash of a password with an 8-byte salt and the user data (the first
// 48 bytes of /U, or nothing): 32 bytes.
syntax::SecretBytes hash_r6(syntax::BytesView password, syntax::BytesView salt,
                            syntax::BytesView user_data);

// Revisions 2 to 4: the file key from a 32-byte padded password, and whether a key
// reproduces /U.
syntax::SecretBytes compute_file_key(const AuthInput& input, syntax::BytesView padded_password);
bool check_user_key(const AuthInput& input, syntax::BytesView key);

// The first 32 bytes of the password followed by as much of the standard padding as
// makes 32 bytes.
syntax::SecretBytes pad_password(syntax::BytesView password);

}  // namespace osmirapdf::cos
