/*
 * Prepares the encryption a save writes with: none, the base's own carried on, or a new AES-256
 * one of revision 6. `write_encrypt_dict` picks the case after checking the owner's rights, and
 * both building paths seed the context's byte generator from the caller's entropy. A new context
 * draws a random file key, wraps it once under each password, and states the permissions both
 * openly and encrypted. The dictionary and the handler are filled from the same values, so the
 * written description matches the key and methods used to encrypt.
 */
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "osmirapdf/cos/password.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/save/encrypt.hpp"
#include "osmirapdf/save/xref.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::save {

using syntax::Bytes;
using syntax::BytesView;
using syntax::Object;
using syntax::SecretBytes;

namespace {

// A nesting bound for resolving the base's Encrypt dictionary: deep enough for /CF.
constexpr unsigned encrypt_dict_depth = 8;

SecretBytes draw(syntax::SeededByteGenerator& generator, std::size_t count) {
  SecretBytes bytes(count);
  syntax::generator_fill(generator, bytes.span());
  return bytes;
}

SecretBytes concat(std::initializer_list<BytesView> parts) {
  std::size_t size = 0;
  for (BytesView part : parts) size += part.size();
  SecretBytes out(size);
  std::size_t at = 0;
  for (BytesView part : parts) {
    // An empty view may hold a null pointer, which `memcpy` must not be given even for zero bytes.
    if (part.empty()) continue;
    std::memcpy(out.data() + at, part.data(), part.size());
    at += part.size();
  }
  return out;
}

// The file key under a password-derived key: AES-256-CBC, zero IV, no padding.
std::optional<Bytes> wrap_key(BytesView intermediate, BytesView file_key) {
  // The cipher works in place, so it gets a copy; the caller needs the plain file key again for
  // the second wrap and for Perms. A 32-byte key fills two AES blocks exactly, which is why it can
  // go without padding.
  SecretBytes data(file_key);
  const std::array<char, 16> zero_iv{};
  if (!syntax::aes_cbc_encrypt_in_place(intermediate, BytesView(zero_iv.data(), 16), data.span()))
    return std::nullopt;
  return Bytes(data.view());
}

Object hex(BytesView bytes) { return Object(syntax::PdfString{Bytes(bytes), true}); }

SaveError owner_password_required() {
  return OpError(OpError::Kind::OwnerPasswordRequired,
                 "changing or removing the encryption needs the owner password");
}

std::expected<std::optional<EncryptionContext>, SaveError> keep_base(
    const cos::ObjectStore& document, const std::array<char, 32>& entropy) {
  // An unencrypted base yields an empty optional, which is a success and not an error.
  std::optional<cos::SecurityHandler> state = cos::encryption_state(document.reader());
  if (!state) return std::nullopt;
  // The entries are resolved before the handler is moved into the context, because they are read
  // from that same handler.
  OSMIRA_TRY(Object resolved, cos::resolve_deep(document.reader(), Object(state->encrypt_entries),
                                                encrypt_dict_depth));
  std::optional<EncryptionContext> context(std::in_place);
  context->handler = std::move(*state);
  if (syntax::Dictionary* dict = resolved.as_dictionary()) context->encrypt_dict = std::move(*dict);
  context->generator = syntax::SeededByteGenerator(entropy, 0);
  return context;
}

std::expected<std::optional<EncryptionContext>, SaveError> encrypt_anew(
    const SecuritySettings& settings, const std::array<char, 32>& entropy) {
  std::optional<EncryptionContext> context(std::in_place);
  EncryptionContext& out = *context;
  out.generator = syntax::SeededByteGenerator(entropy, 0);
  out.is_new = true;

  // Every random value comes from one seeded generator, so the order of the draws decides which
  // bytes each value gets. Adding or moving a draw changes all those after it for the same
  // entropy.
  SecretBytes file_key = draw(out.generator, 32);
  const bool generated = settings.owner.empty();
  SecretBytes owner_text;
  // With no owner password given, 16 random bytes become 32 lowercase hex digits, high half first:
  // the byte 0xA7 becomes "a7".
  if (generated) {
    const SecretBytes raw = draw(out.generator, 16);
    static constexpr char digits[] = "0123456789abcdef";
    owner_text = SecretBytes(32);
    for (std::size_t i = 0; i < 16; ++i) {
      const auto byte = static_cast<unsigned char>(raw[i]);
      owner_text[2 * i] = digits[byte >> 4];
      owner_text[2 * i + 1] = digits[byte & 0xF];
    }
  }
  const SecretBytes user = cos::prepare_password_r6(settings.user.view());
  const SecretBytes owner =
      cos::prepare_password_r6(generated ? owner_text.view() : settings.owner.view());

  const SecretBytes user_validation = draw(out.generator, 8);
  const SecretBytes user_key_salt = draw(out.generator, 8);
  const SecretBytes user_hash = cos::hash_r6(user.view(), user_validation.view(), {});
  // U is 48 bytes: a 32-byte hash, the 8-byte validation salt and the 8-byte key salt. A reader
  // checks the password with the first salt and derives the key that unwraps UE with the second,
  // so the order is fixed.
  const Bytes u(
      concat({user_hash.view(), user_validation.view(), user_key_salt.view()}).view());
  const SecretBytes user_key = cos::hash_r6(user.view(), user_key_salt.view(), {});
  std::optional<Bytes> ue = wrap_key(user_key.view(), file_key.view());

  const SecretBytes owner_validation = draw(out.generator, 8);
  const SecretBytes owner_key_salt = draw(out.generator, 8);
  // The owner's hashes also take in the finished U, so U has to be built first. A change to U
  // alone would leave O and OE no longer matching.
  const SecretBytes owner_hash = cos::hash_r6(owner.view(), owner_validation.view(), u);
  const Bytes o(
      concat({owner_hash.view(), owner_validation.view(), owner_key_salt.view()}).view());
  const SecretBytes owner_key = cos::hash_r6(owner.view(), owner_key_salt.view(), u);
  std::optional<Bytes> oe = wrap_key(owner_key.view(), file_key.view());

  const std::int32_t p = permissions_value(settings.permissions, generated);
  const SecretBytes tail = draw(out.generator, 4);
  SecretBytes perms(16);
  const auto p_bits = static_cast<std::uint32_t>(p);
  // The permissions go in lowest byte first: 0xFFFFFAD4 is stored as D4 FA FF FF. A reader can
  // decrypt Perms and compare it with the plain P entry, which shows whether P was altered.
  for (int i = 0; i < 4; ++i) perms[i] = static_cast<char>((p_bits >> (8 * i)) & 0xFF);
  for (int i = 4; i < 8; ++i) perms[i] = static_cast<char>(0xFF);
  perms[8] = settings.encrypt_metadata ? 'T' : 'F';
  perms[9] = 'a';
  perms[10] = 'd';
  perms[11] = 'b';
  std::memcpy(perms.data() + 12, tail.data(), 4);
  const std::array<char, 16> zero_iv{};
  // Both wraps are checked here too, so `*ue` and `*oe` can be read below. Perms is a single
  // 16-byte block, for which CBC with a zero IV gives the same result as the ECB mode the format
  // asks for.
  if (!ue || !oe ||
      !syntax::aes_cbc_encrypt_in_place(file_key.view(), BytesView(zero_iv.data(), 16),
                                        perms.span()))
    return std::unexpected(SaveError(SaveError::EncryptionIncomplete{}));

  syntax::Dictionary filter;
  syntax::dict_set_object(filter, "AuthEvent", Object(syntax::new_name("DocOpen")));
  syntax::dict_set_object(filter, "CFM", Object(syntax::new_name("AESV3")));
  // This length counts bytes while the one in the outer dictionary counts bits: 32 and 256
  // describe the same key.
  syntax::dict_set_object(filter, "Length", Object(32));
  syntax::Dictionary filters;
  syntax::dict_set_object(filters, "StdCF", Object(std::move(filter)));
  syntax::Dictionary& dict = out.encrypt_dict;
  syntax::dict_set_object(dict, "Filter", Object(syntax::new_name("Standard")));
  syntax::dict_set_object(dict, "V", Object(5));
  syntax::dict_set_object(dict, "R", Object(6));
  syntax::dict_set_object(dict, "Length", Object(256));
  syntax::dict_set_object(dict, "CF", Object(std::move(filters)));
  syntax::dict_set_object(dict, "StmF", Object(syntax::new_name("StdCF")));
  syntax::dict_set_object(dict, "StrF", Object(syntax::new_name("StdCF")));
  syntax::dict_set_object(dict, "O", hex(o));
  syntax::dict_set_object(dict, "U", hex(u));
  syntax::dict_set_object(dict, "OE", hex(*oe));
  syntax::dict_set_object(dict, "UE", hex(*ue));
  syntax::dict_set_object(dict, "P", Object(std::int64_t{p}));
  syntax::dict_set_object(dict, "Perms", hex(perms.view()));
  syntax::dict_set_object(dict, "EncryptMetadata", Object(settings.encrypt_metadata));

  cos::SecurityHandler& handler = out.handler;
  // The file key is moved away only now, after the two wraps and Perms have used it.
  handler.file_key = std::move(file_key);
  handler.encrypt_entries = dict;
  handler.key_bits = 256;
  handler.v = 5;
  handler.r = 6;
  handler.string_method = syntax::CryptMethod::AESV3;
  handler.stream_method = syntax::CryptMethod::AESV3;
  handler.embedded_file_method = syntax::CryptMethod::AESV3;
  handler.encrypt_metadata = settings.encrypt_metadata;
  handler.p = p;
  handler.crypt_filters.emplace(Bytes("StdCF"), syntax::CryptMethod::AESV3);
  handler.owner = true;
  handler.perms_check = cos::PermsCheck::Match;
  // The drawn password is handed back so the caller can learn it; one supplied in the settings is
  // not returned.
  if (generated) out.generated_owner_password = std::move(owner_text);
  return context;
}

}  // namespace

std::int32_t permissions_value(const SecurityPermissions& permissions, bool generated_owner) {
  // The optional bits all start at 0 and each is added at most once, so the sums never carry.
  // High-resolution printing and copying with a given owner password make 0xFFFFF2C0 + 0x804 +
  // 0x10 = 0xFFFFFAD4, which is -1324 as the signed value P holds.
  std::uint32_t p = 0xFFFFF2C0u;
  if (permissions.print == PrintPermission::LowResolution) p += 0x4;
  if (permissions.print == PrintPermission::HighResolution) p += 0x804;
  if (generated_owner) p += 0x8;
  if (permissions.copy) p += 0x10;
  if (permissions.comment) p += 0x20;
  if (permissions.fill_forms) p += 0x100;
  if (permissions.assemble) p += 0x400;
  return static_cast<std::int32_t>(p);
}

std::expected<std::optional<EncryptionContext>, SaveError> write_encrypt_dict(
    const cos::ObjectStore& document, const SaveOptions& options,
    const SecuritySettings* settings) {
  const auto& base = document.reader().security();
  // Replacing or removing the base's encryption needs unrestricted rights, while merely keeping it
  // does not. The check comes first, so lacking rights are reported even when the entropy is
  // missing as well.
  if (base && (settings != nullptr || options.remove_encryption) &&
      !cos::permissions_unrestricted(&*base))
    return std::unexpected(owner_password_required());
  // New settings take precedence: when they come together with `remove_encryption`, the file is
  // encrypted anew. Keeping the base's encryption needs entropy too, as its context gets a
  // generator of its own.
  if (settings == nullptr) {
    if (!base || options.remove_encryption) return std::nullopt;
    if (!options.entropy) return std::unexpected(SaveError(SaveError::EncryptionNoEntropy{}));
    return keep_base(document, *options.entropy);
  }
  if (!options.entropy) return std::unexpected(SaveError(SaveError::EncryptionNoEntropy{}));
  return encrypt_anew(*settings, *options.entropy);
}

}  // namespace osmirapdf::save
