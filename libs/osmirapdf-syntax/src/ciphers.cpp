/*
 * Encrypts and decrypts object data, and provides the digests and seeded bytes this needs.
 * encrypt_data and decrypt_data choose by CryptMethod: object_key derives a key from the file key
 * and object id where the method needs one, then RC4 or padded AES-CBC transforms the bytes. The
 * AES functions share aes_cbc, and the *_parts digests share digest_parts. Object keys travel as
 * SecretBytes, while RC4 states and generator seeds wipe themselves on destruction. AES encryption
 * advances the caller's generator, so the order of calls decides which initialisation vector each
 * object gets.
 */
#include "osmirapdf/syntax/ciphers.hpp"

#include <openssl/evp.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace osmirapdf::syntax {

// ---------------------------------------------------------------------------
// RC4

namespace {

struct Rc4State {
  // Holds no usable permutation until rc4_init has filled it, so that call must come before
  // rc4_apply.
  std::array<unsigned char, 256> s;
  unsigned char i = 0;
  unsigned char j = 0;

  // The state is derived from the key: it is wiped like the key itself.
  ~Rc4State() { secure_wipe(s.data(), s.size()); }
};

// Key schedule with every key byte XORed with `mask` (0 for plain RC4).
void rc4_init(Rc4State& state, BytesView key, unsigned char mask) {
  for (std::size_t k = 0; k < 256; ++k) state.s[k] = static_cast<unsigned char>(k);
  unsigned char j = 0;
  for (std::size_t k = 0; k < 256; ++k) {
    // The key repeats over the 256 steps: with a 5-byte key, step 7 uses byte 2. The modulo needs
    // a non-empty key, which both callers check first.
    const auto key_byte = static_cast<unsigned char>(key[k % key.size()]) ^ mask;
    j = static_cast<unsigned char>(j + state.s[k] + key_byte);
    std::swap(state.s[k], state.s[j]);
  }
}

// XORs the keystream into the data, so the same call encrypts and decrypts. The indices are
// written back at the end, which lets a further call on the same state continue the stream.
void rc4_apply(Rc4State& state, std::span<char> data) {
  unsigned char i = state.i;
  unsigned char j = state.j;
  for (char& byte : data) {
    i = static_cast<unsigned char>(i + 1);
    j = static_cast<unsigned char>(j + state.s[i]);
    std::swap(state.s[i], state.s[j]);
    const unsigned char k = state.s[static_cast<unsigned char>(state.s[i] + state.s[j])];
    byte = static_cast<char>(static_cast<unsigned char>(byte) ^ k);
  }
  state.i = i;
  state.j = j;
}

}  // namespace

// An empty key leaves the data unchanged rather than failing, and rc4 then returns a plain copy of
// its input.
void rc4_in_place(BytesView key, std::span<char> data) {
  if (key.empty() || data.empty()) return;
  Rc4State state;
  rc4_init(state, key, 0);
  rc4_apply(state, data);
}

Bytes rc4(BytesView key, BytesView data) {
  Bytes out(data);
  rc4_in_place(key, out);
  return out;
}

void rc4_twenty_rounds_in_place(BytesView key, std::span<char> data, Rc4Direction direction) {
  if (key.empty() || data.empty()) return;
  for (int pass = 0; pass < 20; ++pass) {
    const int round = direction == Rc4Direction::Encrypt ? pass : 19 - pass;
    // A new state for every pass: the schedule must start from the identity permutation with this
    // round's mask, not from what the previous pass left behind.
    Rc4State state;
    rc4_init(state, key, static_cast<unsigned char>(round));
    rc4_apply(state, data);
  }
}

// ---------------------------------------------------------------------------
// Digests

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

[[noreturn]] void digest_unavailable() {
  throw std::runtime_error("the crypto library could not compute a digest");
}

// Hashes the parts back to back with no separator, so {"ab", "c"} and {"a", "bc"} give the same
// digest. A library failure throws, so callers never receive a partial digest.
SecretBytes digest_parts(const EVP_MD* md, std::span<const BytesView> parts) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || md == nullptr || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) {
    digest_unavailable();
  }
  for (const BytesView part : parts) {
    if (!part.empty() && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) {
      digest_unavailable();
    }
  }
  // Sized for the longest digest the library produces, then cut to the length it reports, such as
  // 16 bytes for MD5 or 32 for SHA-256.
  SecretBytes out(static_cast<std::size_t>(EVP_MAX_MD_SIZE));
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length) !=
      1) {
    digest_unavailable();
  }
  out.resize(length);
  return out;
}

}  // namespace

SecretBytes md5_parts(std::span<const BytesView> parts) { return digest_parts(EVP_md5(), parts); }
SecretBytes md5_parts(std::initializer_list<BytesView> parts) {
  return digest_parts(EVP_md5(), std::span(parts.begin(), parts.size()));
}
SecretBytes sha256_parts(std::span<const BytesView> parts) {
  return digest_parts(EVP_sha256(), parts);
}
SecretBytes sha256_parts(std::initializer_list<BytesView> parts) {
  return digest_parts(EVP_sha256(), std::span(parts.begin(), parts.size()));
}
Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
    digest_unavailable();
}

Sha256Stream::Sha256Stream(const Sha256Stream& other) : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  if (!context_ || EVP_MD_CTX_copy_ex(context_.get(), other.context_.get()) != 1)
    digest_unavailable();
}

// Copies into a temporary first and then moves it in, so a copy that throws leaves this stream as
// it was.
Sha256Stream& Sha256Stream::operator=(const Sha256Stream& other) {
  if (this != &other) *this = Sha256Stream(other);
  return *this;
}

// Finishes a copy, so this stream keeps its running state and can still be fed.
std::array<std::uint8_t, 32> Sha256Stream::digest() const { return Sha256Stream(*this).finish(); }

void Sha256Stream::feed(BytesView bytes) {
  if (!bytes.empty() && EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1)
    digest_unavailable();
}

// Finalises the context itself: feeding or finishing this stream afterwards is not valid. Use
// digest() for an intermediate value.
std::array<std::uint8_t, 32> Sha256Stream::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size())
    digest_unavailable();
  return digest;
}

SecretBytes sha384_parts(std::initializer_list<BytesView> parts) {
  return digest_parts(EVP_sha384(), std::span(parts.begin(), parts.size()));
}
SecretBytes sha512_parts(std::initializer_list<BytesView> parts) {
  return digest_parts(EVP_sha512(), std::span(parts.begin(), parts.size()));
}

// ---------------------------------------------------------------------------
// AES-CBC

namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Only 16- and 32-byte keys have a cipher here; any other length, 24 included, gives null, which
// callers turn into a failure.
const EVP_CIPHER* aes_cbc_for_key(std::size_t key_length) {
  if (key_length == 16) return EVP_aes_128_cbc();
  if (key_length == 32) return EVP_aes_256_cbc();
  return nullptr;
}

// CBC over whole blocks, without padding; `in` and `out` may be the same buffer.
// False when no cipher can be built.
bool aes_cbc(bool encrypt, BytesView key, BytesView iv, const char* in, std::size_t length,
             char* out) {
  const EVP_CIPHER* cipher = aes_cbc_for_key(key.size());
  if (cipher == nullptr || iv.size() != 16 || length % 16 != 0) return false;
  // Nothing to transform, but the key and vector lengths have already been checked, so a bad key
  // fails even for empty data.
  if (length == 0) return true;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return false;
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr,
                        reinterpret_cast<const unsigned char*>(key.data()),
                        reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return false;
  }
  // The library counts in int: feed large data in pieces of whole blocks.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  // The context carries the chaining block from one piece to the next, so splitting does not
  // change the result. A piece of 2^30 bytes is a multiple of 16 and fits an int.
  std::size_t done = 0;
  while (done < length) {
    const std::size_t piece = std::min(kPiece, length - done);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out + done), &written,
                         reinterpret_cast<const unsigned char*>(in + done),
                         static_cast<int>(piece)) != 1 ||
        static_cast<std::size_t>(written) != piece) {
      return false;
    }
    done += piece;
  }
  // With padding off and whole blocks fed, the final call has nothing left to write; any output
  // here counts as failure.
  unsigned char tail[16];
  int tail_length = 0;
  return EVP_CipherFinal_ex(ctx.get(), tail, &tail_length) == 1 && tail_length == 0;
}

}  // namespace

std::optional<SecretBytes> aes_cbc_decrypt_raw(BytesView key, BytesView iv, BytesView data) {
  SecretBytes out(data.size());
  if (!aes_cbc(false, key, iv, data.data(), data.size(), out.data())) return std::nullopt;
  return out;
}

bool aes_cbc_encrypt_in_place(BytesView key, BytesView iv, std::span<char> data) {
  return aes_cbc(true, key, iv, data.data(), data.size(), data.data());
}

// The stored form is a 16-byte vector followed by the blocks. Damaged input still yields bytes,
// with the result's flag false: the stored bytes when nothing could be decrypted, or the untrimmed
// plaintext when the padding is wrong.
DecryptResult aes_cbc_decrypt_padded(BytesView key, BytesView stored) {
  if (stored.size() < 16) return {Bytes(stored), stored.empty()};
  // A vector with no blocks after it is accepted as empty plaintext, before the key is looked at.
  if (stored.size() == 16) return {Bytes(), true};
  const BytesView iv = stored.substr(0, 16);
  // Trailing bytes short of a block are ignored but clear the flag: 50 stored bytes leave 34 after
  // the vector, of which 32 are decrypted.
  const std::size_t blocks_length = (stored.size() - 16) / 16 * 16;
  const bool whole = (stored.size() - 16) == blocks_length;
  Bytes out(blocks_length, '\0');
  if (!aes_cbc(false, key, iv, stored.data() + 16, blocks_length, out.data())) {
    return {Bytes(stored), false};
  }
  // The last byte gives the padding length, and that many final bytes must all hold the same
  // value: an ending of 03 03 03 loses three bytes. Empty output gives 0, which the range check
  // rejects.
  const auto last = out.empty() ? 0u : static_cast<unsigned char>(out.back());
  if (last < 1 || last > 16 || last > out.size()) return {std::move(out), false};
  const bool padded = std::all_of(out.end() - last, out.end(), [last](char byte) {
    return static_cast<unsigned char>(byte) == last;
  });
  if (!padded) return {std::move(out), false};
  out.erase(out.end() - last, out.end());
  return {std::move(out), whole};
}

std::optional<Bytes> aes_cbc_encrypt_padded(BytesView key, BytesView iv, BytesView plain) {
  if (aes_cbc_for_key(key.size()) == nullptr || iv.size() != 16) return std::nullopt;
  // Always 1 to 16, so there is always padding to remove: 20 bytes of plaintext get 12, and 16
  // bytes get a whole extra block.
  const std::size_t pad = 16 - plain.size() % 16;
  Bytes out;
  out.reserve(16 + plain.size() + pad);
  out.append(iv);
  out.append(plain);
  out.append(pad, static_cast<char>(pad));
  // Encrypts in place behind the vector, which stays readable at the front for
  // aes_cbc_decrypt_padded.
  if (!aes_cbc(true, key, iv, out.data() + 16, out.size() - 16, out.data() + 16)) {
    return std::nullopt;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Object keys and object data

SecretBytes object_key(CryptMethod method, BytesView file_key, ObjectId id) {
  // Low byte first, three bytes of the number and two of the generation: object 258, generation 0
  // gives 02 01 00 00 00.
  const char id_bytes[5] = {
      static_cast<char>(id.number & 0xFF),
      static_cast<char>((id.number >> 8) & 0xFF),
      static_cast<char>((id.number >> 16) & 0xFF),
      static_cast<char>(id.generation & 0xFF),
      static_cast<char>((id.generation >> 8) & 0xFF),
  };
  const BytesView id_view(id_bytes, sizeof id_bytes);
  switch (method) {
    case CryptMethod::None:
      return {};
    case CryptMethod::V2: {
      SecretBytes key = md5_parts({file_key, id_view});
      // The key is five bytes longer than the file key, up to the 16 that MD5 gives: a 5-byte file
      // key gives 10 bytes, a 16-byte one gives 16.
      key.resize(std::min<std::size_t>(file_key.size() + 5, 16));
      return key;
    }
    case CryptMethod::AESV2:
      // Not shortened as for V2: the full 16 bytes select AES-128 in aes_cbc_for_key.
      return md5_parts({file_key, id_view, BytesView("sAlT", 4)});
    case CryptMethod::AESV3:
      // The file key serves every object directly; the id plays no part.
      return SecretBytes(file_key);
  }
  return {};
}

DecryptResult decrypt_data(CryptMethod method, BytesView file_key, ObjectId id,
                           BytesView stored) {
  switch (method) {
    case CryptMethod::None:
      return {Bytes(stored), true};
    case CryptMethod::V2: {
      const SecretBytes key = object_key(method, file_key, id);
      // RC4 has no padding to check, so the flag is true whatever the bytes were.
      return {rc4(key.view(), stored), true};
    }
    case CryptMethod::AESV2: {
      const SecretBytes key = object_key(method, file_key, id);
      return aes_cbc_decrypt_padded(key.view(), stored);
    }
    case CryptMethod::AESV3:
      return aes_cbc_decrypt_padded(file_key, stored);
  }
  return {Bytes(stored), true};
}

// None and V2 draw nothing from the generator; each AES call that reaches generator_fill uses up
// one counter value.
std::expected<Bytes, EncryptError> encrypt_data(CryptMethod method, BytesView file_key,
                                                ObjectId id, SeededByteGenerator& generator,
                                                BytesView plain) {
  std::array<char, 16> iv{};
  std::optional<Bytes> out;
  switch (method) {
    case CryptMethod::None:
      return Bytes(plain);
    case CryptMethod::V2: {
      const SecretBytes key = object_key(method, file_key, id);
      return rc4(key.view(), plain);
    }
    case CryptMethod::AESV2: {
      const SecretBytes key = object_key(method, file_key, id);
      generator_fill(generator, iv);
      out = aes_cbc_encrypt_padded(key.view(), BytesView(iv.data(), iv.size()), plain);
      break;
    }
    case CryptMethod::AESV3:
      // Checked here because aes_cbc_for_key would also accept 16 bytes and choose AES-128. The
      // generator has not advanced when this fails.
      if (file_key.size() != 32) return std::unexpected(EncryptError::KeyNotAes256);
      generator_fill(generator, iv);
      out = aes_cbc_encrypt_padded(file_key, BytesView(iv.data(), iv.size()), plain);
      break;
  }
  if (!out) return std::unexpected(EncryptError::NoCipher);
  return std::move(*out);
}

// ---------------------------------------------------------------------------
// Seeded byte generator

SeededByteGenerator::SeededByteGenerator(SeededByteGenerator&& other) noexcept
    : seed(other.seed), counter(other.counter) {
  // The seed moves rather than being shared: two generators with the same seed and counter would
  // produce the same bytes.
  secure_wipe(other.seed.data(), other.seed.size());
}

SeededByteGenerator& SeededByteGenerator::operator=(SeededByteGenerator&& other) noexcept {
  // Without this test, a self-move would wipe the seed it had just kept.
  if (this != &other) {
    seed = other.seed;
    counter = other.counter;
    secure_wipe(other.seed.data(), other.seed.size());
  }
  return *this;
}

SeededByteGenerator::~SeededByteGenerator() { secure_wipe(seed.data(), seed.size()); }

std::optional<SeededByteGenerator> generator_from_os_entropy() {
  SeededByteGenerator generator;
  std::size_t filled = 0;
  while (filled < generator.seed.size()) {
    const ssize_t got =
        getrandom(generator.seed.data() + filled, generator.seed.size() - filled, 0);
    // An interrupted call is retried, and a short read continues from where it stopped. On any
    // other error the destructor wipes the partly filled seed.
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  return generator;
}

// Each 32-byte chunk is the SHA-256 of the seed and the counter, high byte first. Filling 40 bytes
// takes two chunks and drops the last 24 bytes, so two fills of 16 differ from one fill of 32.
void generator_fill(SeededByteGenerator& generator, std::span<char> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    char counter_bytes[8];
    for (int k = 0; k < 8; ++k) {
      counter_bytes[k] = static_cast<char>((generator.counter >> (56 - 8 * k)) & 0xFF);
    }
    const SecretBytes chunk =
        sha256_parts({BytesView(generator.seed.data(), generator.seed.size()),
                      BytesView(counter_bytes, sizeof counter_bytes)});
    ++generator.counter;
    const std::size_t take = std::min(chunk.size(), out.size() - done);
    std::memcpy(out.data() + done, chunk.data(), take);
    done += take;
  }
}

}  // namespace osmirapdf::syntax
