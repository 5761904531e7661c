/*
 * Checks a password against the encryption values of a PDF and yields the file key when it fits.
 * The password is turned into one or two byte forms, which authenticate_password tries in the role
 * of user or owner until one fits. In revisions 2 to 4 the key comes from MD5 and is checked with
 * RC4, and an owner password only recovers the user password, which then takes the user path.
 * Revisions 5 and 6 compare salted hashes and unwrap a stored key with AES. A password that does
 * not fit and values that are too short both give an empty result.
 */
#include "osmirapdf/cos/password.hpp"

#include <unicode/usprep.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "osmirapdf/syntax/ciphers.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::cos {

using syntax::BytesView;
using syntax::SecretBytes;

namespace {

// The password padding of the standard security handler.
constexpr std::array<unsigned char, 32> kPaddingBytes = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

BytesView padding() {
  return {reinterpret_cast<const char*>(kPaddingBytes.data()), kPaddingBytes.size()};
}

// Counted in bytes, not characters, so the cut may fall inside a multi-byte character.
constexpr std::size_t kMaxPasswordR6 = 127;

// ---------------------------------------------------------------------------
// Candidates

bool is_printable_ascii(BytesView bytes) {
  // Holds for an empty password too, which therefore skips SASLprep. Bytes from 0x80 up fail
  // whether char is signed or not.
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// The password as Latin-1, one byte per character, when it is UTF-8 with at least
// one non-ASCII character and none above U+00FF.
std::optional<SecretBytes> latin1_form(BytesView password) {
  // The two bytes C3 A9 become the single byte E9. Plain ASCII gives nothing, because its Latin-1
  // form would only repeat the candidate already there.
  if (!syntax::is_valid_utf8(password)) return std::nullopt;
  SecretBytes out;
  out.reserve(password.size());
  bool non_ascii = false;
  BytesView rest = password;
  while (!rest.empty()) {
    const syntax::Utf8Unit unit = syntax::utf8_decode_unit(rest);
    if (unit.code_point > 0xFF) return std::nullopt;
    non_ascii = non_ascii || unit.code_point > 0x7F;
    out.push_back(static_cast<char>(static_cast<unsigned char>(unit.code_point)));
    rest.remove_prefix(unit.length);
  }
  if (!non_ascii) return std::nullopt;
  return out;
}

using Utf16Buffer = std::vector<UChar, syntax::WipingAllocator<UChar>>;

// Lets unique_ptr close the profile on each way out of saslprep.
struct ProfileClose {
  void operator()(UStringPrepProfile* profile) const { usprep_close(profile); }
};

// SASLprep of well-formed UTF-8 text, unassigned code points refused; nothing when
// the profile refuses the text or cannot be loaded.
std::optional<SecretBytes> saslprep(BytesView utf8) {
  // ICU takes lengths as int32_t; a quarter of the range leaves room for the doubled buffer below.
  if (utf8.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
  const auto utf8_length = static_cast<int32_t>(utf8.size());

  UErrorCode status = U_ZERO_ERROR;
  // UTF-16 text never has more units than its UTF-8 form has bytes; the extra one is for the
  // terminator.
  Utf16Buffer source(utf8.size() + 1);
  int32_t source_length = 0;
  u_strFromUTF8(source.data(), static_cast<int32_t>(source.size()), &source_length, utf8.data(),
                utf8_length, &status);
  if (U_FAILURE(status)) return std::nullopt;

  // ICU functions do nothing when the status already holds a failure, so it is set back before
  // each call.
  status = U_ZERO_ERROR;
  std::unique_ptr<UStringPrepProfile, ProfileClose> profile(
      usprep_openByType(USPREP_RFC4013_SASLPREP, &status));
  if (U_FAILURE(status) || !profile) return std::nullopt;

  // Normalisation may lengthen the text: retry once with the size the profile asks.
  Utf16Buffer prepared(static_cast<std::size_t>(source_length) * 2 + 16);
  int32_t prepared_length = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    UParseError parse_error{};
    prepared_length =
        usprep_prepare(profile.get(), source.data(), source_length, prepared.data(),
                       static_cast<int32_t>(prepared.size()), USPREP_DEFAULT, &parse_error, &status);
    // After an overflow prepared_length holds the size needed. A second overflow leaves the loop
    // with the failure status and is refused below.
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    prepared.assign(static_cast<std::size_t>(prepared_length) + 1, 0);
  }
  if (U_FAILURE(status)) return std::nullopt;

  // A UTF-16 unit becomes at most three bytes of UTF-8, and a surrogate pair becomes four for its
  // two units.
  SecretBytes out(static_cast<std::size_t>(prepared_length) * 3 + 1);
  int32_t out_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, prepared.data(),
              prepared_length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

SecretBytes prefix(BytesView bytes, std::size_t max) {
  return SecretBytes(bytes.substr(0, std::min(bytes.size(), max)));
}

// ---------------------------------------------------------------------------
// Revisions 2 to 4

unsigned rc4_key_length(const AuthInput& input) {
  // In bytes: revision 2 is fixed at 5, and for the others a length of 3 counts as 5 and one of 20
  // as 16.
  return input.r == 2 ? 5u : std::clamp(input.key_length, 5u, 16u);
}

std::optional<SecretBytes> user_key_r4(const AuthInput& input, BytesView candidate) {
  const SecretBytes padded = pad_password(candidate);
  // A key cannot be judged by itself, so it is derived in full and then tested against /U.
  SecretBytes key = compute_file_key(input, padded.view());
  if (!check_user_key(input, key.view())) return std::nullopt;
  return key;
}

std::optional<SecretBytes> owner_key_r4(const AuthInput& input, BytesView candidate) {
  if (input.o.size() < 32) return std::nullopt;
  const SecretBytes padded = pad_password(candidate);
  SecretBytes digest = syntax::md5_parts({padded.view()});
  if (input.r >= 3) {
    // These rounds hash the whole digest again, while compute_file_key hashes only its first n
    // bytes.
    for (int i = 0; i < 50; ++i) digest = syntax::md5_parts({digest.view()});
  }
  const SecretBytes rc4_key = prefix(digest.view(), rc4_key_length(input));
  SecretBytes user_padded(input.o.substr(0, 32));
  // /O holds the padded user password encrypted under the owner's key: once with RC4 in revision
  // 2, where the same operation undoes it, and in twenty rounds from revision 3 on.
  if (input.r == 2) {
    syntax::rc4_in_place(rc4_key.view(), user_padded.span());
  } else {
    syntax::rc4_twenty_rounds_in_place(rc4_key.view(), user_padded.span(),
                                       syntax::Rc4Direction::Decrypt);
  }
  if (user_padded.size() != 32) return std::nullopt;
  // A wrong owner password shows only here, as a user password that does not fit. The 32 bytes
  // pass through pad_password unchanged.
  return user_key_r4(input, user_padded.view());
}

// ---------------------------------------------------------------------------
// Revisions 5 and 6

SecretBytes hash_for_revision(std::uint8_t r, BytesView password, BytesView salt,
                              BytesView data) {
  if (r == 5) return syntax::sha256_parts({password, salt, data});
  return hash_r6(password, salt, data);
}

std::optional<SecretBytes> unwrap_file_key(BytesView intermediate, BytesView wrapped) {
  if (wrapped.size() < 32) return std::nullopt;
  static constexpr char kZeroIv[16] = {};
  // The stored key is exactly two AES blocks, so it is decrypted without padding. Nothing here can
  // tell a wrong key; the callers compare the password hash first.
  return syntax::aes_cbc_decrypt_raw(intermediate, BytesView(kZeroIv, 16), wrapped.substr(0, 32));
}

std::optional<SecretBytes> owner_key_r6(const AuthInput& input, BytesView candidate) {
  if (input.o.size() < 48 || input.u.size() < 48) return std::nullopt;
  // The owner hashes also take in the first 48 bytes of /U, which ties /O to that user entry. In
  // /O itself, bytes 0 to 31 are the hash, 32 to 39 the salt for checking and 40 to 47 the salt
  // for the key.
  const BytesView user_data = input.u.substr(0, 48);
  const SecretBytes check = hash_for_revision(input.r, candidate, input.o.substr(32, 8), user_data);
  if (!syntax::secure_equal(check.view(), input.o.substr(0, 32))) return std::nullopt;
  if (!input.oe) return std::nullopt;
  const SecretBytes intermediate =
      hash_for_revision(input.r, candidate, input.o.substr(40, 8), user_data);
  return unwrap_file_key(intermediate.view(), *input.oe);
}

std::optional<SecretBytes> user_key_r6(const AuthInput& input, BytesView candidate) {
  if (input.u.size() < 48) return std::nullopt;
  // The same layout as in the owner's case, but read from /U and with no further data in the hash.
  const SecretBytes check = hash_for_revision(input.r, candidate, input.u.substr(32, 8), {});
  if (!syntax::secure_equal(check.view(), input.u.substr(0, 32))) return std::nullopt;
  // Without the wrapped key a fitting password still gives nothing, since the file key cannot be
  // derived from it.
  if (!input.ue) return std::nullopt;
  const SecretBytes intermediate = hash_for_revision(input.r, candidate, input.u.substr(40, 8), {});
  return unwrap_file_key(intermediate.view(), *input.ue);
}

// Compares the encrypted copy of the permissions with the plain values. The outcome is only
// reported in the result and does not refuse the key.
PermsCheck check_perms(const AuthInput& input, BytesView file_key) {
  if (input.r < 5 || !input.perms) return PermsCheck::NotChecked;
  if (input.perms->size() < 16) return PermsCheck::Mismatch;
  static constexpr char kZeroIv[16] = {};
  const auto plain =
      syntax::aes_cbc_decrypt_raw(file_key, BytesView(kZeroIv, 16), input.perms->substr(0, 16));
  if (!plain || plain->size() != 16) return PermsCheck::Mismatch;
  const BytesView b = plain->view();
  std::uint32_t p = 0;
  // The number is stored lowest byte first, so the loop starts at byte 3: FC FF FF FF gives
  // 0xFFFFFFFC, which is -4 as a signed value.
  for (int k = 3; k >= 0; --k) p = (p << 8) | static_cast<unsigned char>(b[k]);
  const bool matches = static_cast<std::int32_t>(p) == input.p &&
                       b[8] == (input.encrypt_metadata ? 'T' : 'F') && b.substr(9, 3) == "adb";
  return matches ? PermsCheck::Match : PermsCheck::Mismatch;
}

}  // namespace

SecretBytes pad_password(BytesView password) {
  // A password of three bytes gets the first 29 padding bytes, an empty one all 32, and one longer
  // than 32 is cut and gets none.
  SecretBytes padded = prefix(password, 32);
  padded.append(padding().substr(0, 32 - padded.size()));
  return padded;
}

std::vector<SecretBytes> password_candidates(BytesView password, std::uint8_t revision) {
  std::vector<SecretBytes> candidates;
  if (revision < 5) {
    candidates.emplace_back(password);
    if (auto latin1 = latin1_form(password)) candidates.push_back(std::move(*latin1));
    return candidates;
  }
  std::optional<SecretBytes> prepared;
  if (syntax::is_valid_utf8(password) && !is_printable_ascii(password)) {
    prepared = saslprep(password);
  }
  // The prepared form comes first and is cut after preparation, not before. The list is never
  // empty, which prepare_password_r6 relies on when it takes the front.
  candidates.push_back(prefix(prepared ? prepared->view() : password, kMaxPasswordR6));
  SecretBytes raw = prefix(password, kMaxPasswordR6);
  // Added only when it differs, so that the costly hash is not run twice on the same bytes.
  if (raw != candidates.front()) candidates.push_back(std::move(raw));
  return candidates;
}

SecretBytes prepare_password_r6(BytesView password) {
  std::vector<SecretBytes> candidates = password_candidates(password, 6);
  return std::move(candidates.front());
}

SecretBytes hash_r6(BytesView password, BytesView salt, BytesView user_data) {
  SecretBytes k = syntax::sha256_parts({password, salt, user_data});
  // K is at most 64 bytes (SHA-512), so 64 copies fit in this one buffer.
  SecretBytes k1;
  k1.reserve(4096 + 64 * (password.size() + user_data.size()));
  for (unsigned rounds = 0;;) {
    const std::size_t unit = password.size() + k.size() + user_data.size();
    // K changes between 32, 48 and 64 bytes from round to round, so the size is set anew.
    // Sixty-four copies always make a multiple of the 16-byte AES block, and no padding is needed.
    k1.resize(64 * unit);
    char* out = k1.data();
    for (int copy = 0; copy < 64; ++copy) {
      for (const BytesView part : {password, k.view(), user_data}) {
        // memcpy must not be given a null pointer even for zero bytes, and an empty view may hold
        // one.
        if (!part.empty()) std::memcpy(out, part.data(), part.size());
        out += part.size();
      }
    }
    // The first 16 bytes of K are the key and the next 16 the initial vector. The encryption
    // overwrites k1, which is then read as E.
    if (!syntax::aes_cbc_encrypt_in_place(k.view().substr(0, 16), k.view().substr(16, 16),
                                          k1.span())) {
      return {};
    }
    const SecretBytes& e = k1;
    unsigned sum = 0;
    // The choice depends on the first 16 bytes as one big number modulo 3. Since 256 leaves 1 when
    // divided by 3, the sum of the bytes gives the same remainder: bytes 1 and 2 make 258, and
    // both 258 and 3 leave 0.
    for (std::size_t i = 0; i < 16; ++i) sum += static_cast<unsigned char>(e[i]);
    switch (sum % 3) {
      case 0:
        k = syntax::sha256_parts({e.view()});
        break;
      case 1:
        k = syntax::sha384_parts({e.view()});
        break;
      default:
        k = syntax::sha512_parts({e.view()});
        break;
    }
    ++rounds;
    const unsigned last = static_cast<unsigned char>(e[e.size() - 1]);
    // At least 64 rounds are run. Round 64 ends the loop if the last byte is at most 32; even a
    // last byte of 255 ends it at round 287.
    if (rounds >= 64 && last + 32 <= rounds) break;
  }
  // The last digest may have 48 or 64 bytes, of which only the first 32 are the result.
  k.resize(32);
  return k;
}

SecretBytes compute_file_key(const AuthInput& input, BytesView padded_password) {
  const unsigned n = rc4_key_length(input);
  const auto p = static_cast<std::uint32_t>(input.p);
  // The permissions go in lowest byte first whatever the machine's byte order, so -4 becomes FC FF
  // FF FF.
  const char p_bytes[4] = {static_cast<char>(p & 0xFF), static_cast<char>((p >> 8) & 0xFF),
                           static_cast<char>((p >> 16) & 0xFF), static_cast<char>(p >> 24)};
  const bool metadata_marker = input.r >= 4 && !input.encrypt_metadata;
  const BytesView parts[] = {padded_password, input.o.substr(0, 32), BytesView(p_bytes, 4),
                             input.id0, metadata_marker ? BytesView("\xFF\xFF\xFF\xFF", 4)
                                                        : BytesView()};
  SecretBytes digest = syntax::md5_parts(std::span<const BytesView>(parts));
  if (input.r >= 3) {
    // Only the first n bytes go into each round, so the key length changes the whole result and
    // not just where it is cut.
    for (int i = 0; i < 50; ++i) digest = syntax::md5_parts({digest.view().substr(0, n)});
  }
  digest.resize(n);
  return digest;
}

bool check_user_key(const AuthInput& input, BytesView key) {
  // Revision 2 encrypts the padding itself and compares all 32 bytes.
  if (input.r == 2) {
    if (input.u.size() < 32) return false;
    SecretBytes expected(padding());
    syntax::rc4_in_place(key, expected.span());
    return syntax::secure_equal(expected.view(), input.u.substr(0, 32));
  }
  if (input.u.size() < 16) return false;
  // Later revisions encrypt a digest of the padding and the file identifier. It fills only the
  // first 16 bytes of /U, and the rest are not compared.
  SecretBytes expected = syntax::md5_parts({padding(), input.id0});
  syntax::rc4_twenty_rounds_in_place(key, expected.span(), syntax::Rc4Direction::Encrypt);
  return syntax::secure_equal(expected.view(), input.u.substr(0, 16));
}

std::optional<AuthResult> authenticate_password(const AuthInput& input, BytesView password,
                                                PasswordMode mode) {
  if (input.r < 2 || input.r > 6) return std::nullopt;
  const std::vector<SecretBytes> candidates = password_candidates(password, input.r);
  const bool modern = input.r >= 5;
  const auto as_user = [&](const SecretBytes& c) {
    return modern ? user_key_r6(input, c.view()) : user_key_r4(input, c.view());
  };
  const auto as_owner = [&](const SecretBytes& c) {
    return modern ? owner_key_r6(input, c.view()) : owner_key_r4(input, c.view());
  };
  // Tries all forms of the password in one role before the other role has its turn.
  const auto first_match = [&](auto&& attempt) -> std::optional<SecretBytes> {
    for (const SecretBytes& candidate : candidates) {
      if (auto key = attempt(candidate)) return key;
    }
    return std::nullopt;
  };

  std::optional<SecretBytes> key;
  bool owner = false;
  // The user role is not tried in this mode, so a password that fits only as user gives nothing.
  if (mode == PasswordMode::OwnerOnly) {
    key = first_match(as_owner);
    owner = true;
  } else if (modern) {
    // The order decides the report when a password fits both roles: revisions 5 and 6 call it the
    // owner's, earlier ones the user's.
    key = first_match(as_owner);
    owner = key.has_value();
    if (!key) key = first_match(as_user);
  } else {
    key = first_match(as_user);
    if (!key) {
      key = first_match(as_owner);
      owner = key.has_value();
    }
  }
  if (!key) return std::nullopt;
  AuthResult result;
  // Has to come before the key is moved into the result.
  result.perms_check = check_perms(input, key->view());
  result.file_key = std::move(*key);
  result.owner = owner;
  return result;
}

}  // namespace osmirapdf::cos
