#pragma once

// The ciphers and digests of the standard security handler, the keys of single
// objects derived from the file key, and the deterministic byte generator that
// supplies initialisation vectors, salts and keys when a file is encrypted.
//
// Keys are taken as views and may come from a SecretBytes; anything derived from a
// key or a password is returned in a SecretBytes. Nothing here logs or prints.

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

// The crypto library's digest context, kept opaque here.
struct evp_md_ctx_st;

namespace osmirapdf::syntax {

// How one class of data (strings, streams, embedded files) is encrypted.
enum class CryptMethod : std::uint8_t {
  None = 0,   // data pass unchanged
  V2 = 1,     // RC4 with the object key
  AESV2 = 2,  // AES-128-CBC with the object key
  AESV3 = 3,  // AES-256-CBC with the file key
};

// RC4 of the data under the key (any key length from 1 to 256 bytes; longer keys
// use their first 256 bytes, an empty key leaves the data unchanged).
void rc4_in_place(BytesView key, std::span<char> data);
Bytes rc4(BytesView key, BytesView data);

enum class Rc4Direction : std::uint8_t { Encrypt, Decrypt };

// Twenty RC4 passes, each over the previous one's output; pass k uses the key with
// every byte XORed with k, k running 0 to 19 to encrypt and 19 down to 0 to decrypt.
void rc4_twenty_rounds_in_place(BytesView key, std::span<char> data, Rc4Direction direction);

// Digests of the concatenation of the parts. The digest of a password or a key is
// itself secret, hence the return type. A crypto library that cannot compute a
// standard digest is a broken installation, reported by a std::runtime_error.
SecretBytes md5_parts(std::span<const BytesView> parts);
SecretBytes md5_parts(std::initializer_list<BytesView> parts);
SecretBytes sha256_parts(std::span<const BytesView> parts);
SecretBytes sha256_parts(std::initializer_list<BytesView> parts);
SecretBytes sha384_parts(std::initializer_list<BytesView> parts);
SecretBytes sha512_parts(std::initializer_list<BytesView> parts);

// SHA-256 fed piece by piece, for data never gathered whole (a digest of every object
// of a document). Its digest is not secret. Errors as for the digests above.
class Sha256Stream {
 public:
  Sha256Stream();
  // A copy goes on from the same state: a writer takes the digest of what it has
  // written so far and keeps writing.
  Sha256Stream(const Sha256Stream& other);
  Sha256Stream& operator=(const Sha256Stream& other);
  Sha256Stream(Sha256Stream&&) noexcept = default;
  Sha256Stream& operator=(Sha256Stream&&) noexcept = default;
  ~Sha256Stream() = default;

  void feed(BytesView bytes);
  // The digest of everything fed; the stream is spent afterwards.
  std::array<std::uint8_t, 32> finish();
  // The digest of everything fed so far; the stream goes on unchanged.
  [[nodiscard]] std::array<std::uint8_t, 32> digest() const;

 private:
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};

// AES-CBC without padding. An AES cipher is built only from a 16-byte (AES-128) or
// a 32-byte (AES-256) key; the IV must have 16 bytes.
//
// Decrypts every block; nothing when no cipher can be built or the data length is
// not a multiple of 16.
std::optional<SecretBytes> aes_cbc_decrypt_raw(BytesView key, BytesView iv, BytesView data);
// Encrypts the data in place; false when no cipher can be built or the length is not
// a multiple of 16. Empty data succeed.
bool aes_cbc_encrypt_in_place(BytesView key, BytesView iv, std::span<char> data);

// Decrypted data. intact is false when AES data did not have the expected block
// structure or padding; the bytes are then still the best reading of them.
struct DecryptResult {
  Bytes bytes;
  bool intact = true;

  friend bool operator==(const DecryptResult&, const DecryptResult&) = default;
};

// Stored AES data: a 16-byte IV, then CBC blocks whose plain text ends in padding.
DecryptResult aes_cbc_decrypt_padded(BytesView key, BytesView stored);
// The IV followed by the encrypted data and its padding; nothing when no cipher can
// be built from the key or the IV is not 16 bytes.
std::optional<Bytes> aes_cbc_encrypt_padded(BytesView key, BytesView iv, BytesView plain);

// The key one object's strings and streams are encrypted with: for V2 and AESV2
// derived from the file key, the object's number (low 24 bits) and generation; for
// AESV3 the file key itself; empty for None.
SecretBytes object_key(CryptMethod method, BytesView file_key, ObjectId id);

// Never fails: damaged AES data come back with intact false.
DecryptResult decrypt_data(CryptMethod method, BytesView file_key, ObjectId id,
                           BytesView stored);

// A deterministic generator: the output is SHA-256 of the seed and a big-endian
// counter, one 32-byte chunk per counter value, so the same seed and counter always
// give the same bytes.
//
// Every caller that makes keys, salts or IVs for a file MUST seed it from the
// operating system's entropy (generator_from_os_entropy), never from a constant,
// the time, or anything taken from the document; a fixed seed is for tests only.
// The seed is wiped when the generator is dropped. It is move-only, because two
// copies would hand out the same IVs and keys.
struct SeededByteGenerator {
  std::array<char, 32> seed{};
  std::uint64_t counter = 0;

  SeededByteGenerator() = default;
  SeededByteGenerator(const std::array<char, 32>& seed_bytes, std::uint64_t start)
      : seed(seed_bytes), counter(start) {}
  SeededByteGenerator(const SeededByteGenerator&) = delete;
  SeededByteGenerator& operator=(const SeededByteGenerator&) = delete;
  SeededByteGenerator(SeededByteGenerator&& other) noexcept;
  SeededByteGenerator& operator=(SeededByteGenerator&& other) noexcept;
  ~SeededByteGenerator();
};

// A generator seeded with 32 bytes from getrandom, counter 0; nothing when the
// operating system cannot supply entropy.
std::optional<SeededByteGenerator> generator_from_os_entropy();

// Fills the output with the next bytes; a request that ends inside a chunk still
// uses up that chunk's counter value.
void generator_fill(SeededByteGenerator& generator, std::span<char> out);

enum class EncryptError : std::uint8_t {
  KeyNotAes256,  // AESV3 needs a 32-byte file key
  NoCipher,      // no AES cipher could be built
};

// The bytes to store for plain data of the object (AES data get a fresh IV from the
// generator).
[[nodiscard]] std::expected<Bytes, EncryptError> encrypt_data(CryptMethod method, BytesView file_key,
                                                ObjectId id, SeededByteGenerator& generator,
                                                BytesView plain);

}  // namespace osmirapdf::syntax
