/*
 * Turns a PKCS#12 file into a signing key and completes a staged signature inside the bytes a save
 * has written. The work runs in a fixed order: the byte ranges are filled in first because the
 * signature covers them, then the base and the written bytes outside the gap are digested, and
 * last the DER goes into the gap as hex. Offsets in the placeholders count from the start of the
 * whole file, so the base's length is taken off before they index the written bytes.
 */
#include "signing/signed_save.hpp"

#include <string>
#include <utility>

#include "osmirapdf/save/base_hash.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "signing/detached_signer.hpp"

namespace osmirapdf::save::signing {

namespace {
namespace completion {

SaveError signing_error(SaveError::Signing::Reason reason, std::string detail) {
  return SaveError(SaveError::Signing{reason, std::move(detail)});
}

SaveError signer_failed(std::string detail) {
  return signing_error(SaveError::Signing::Reason::SignerFailed, std::move(detail));
}

// Carries the move-only identity behind the SigningKey interface. complete_signature casts back to
// this type to reach the OpenSSL objects, so a key of another class is refused there.
class IdentityKey final : public SigningKey {
 public:
  explicit IdentityKey(SigningIdentity identity) : identity_(std::move(identity)) {}
  std::size_t certificates_der_length() const override { return identity_.certificates_der_length(); }
  const SigningIdentity& identity() const { return identity_; }

 private:
  SigningIdentity identity_;
};

// "[0 a b c" padded with spaces to the placeholder's width, then "]".
std::expected<syntax::Bytes, SaveError> byte_range_text(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                                        std::size_t width) {
  syntax::Bytes text = "[0 ";
  syntax::append_uint64(text, a);
  text.push_back(' ');
  syntax::append_uint64(text, b);
  text.push_back(' ');
  syntax::append_uint64(text, c);
  // The extra 1 is the closing bracket. With 1000, 17386 and 2614 the text so far is 18
  // characters; a width of 30 then gets 11 spaces and the bracket, which makes exactly 30.
  if (text.size() + 1 > width) return std::unexpected(signer_failed("the file is too long for its byte ranges"));
  text.append(width - 1 - text.size(), ' ');
  text.push_back(']');
  return text;
}

}  // namespace completion
}  // namespace

std::expected<std::shared_ptr<const SigningKey>, SaveError> read_signing_key(const SigningIdentityFile& file) {
  auto identity = SigningIdentity::load(file.pkcs12, file.password);
  if (!identity) return std::unexpected(std::move(identity.error()));
  return std::make_shared<const completion::IdentityKey>(std::move(*identity));
}

std::expected<void, SaveError> complete_signature(const SigningKey& key, const records::SignParams& params,
                                                  std::size_t reserve, const SignaturePlaceholders& at,
                                                  const std::shared_ptr<cos::SharedSource>& base,
                                                  syntax::Bytes& written) {
  using completion::signer_failed;
  const auto* identity_key = dynamic_cast<const completion::IdentityKey*>(&key);
  if (identity_key == nullptr) return std::unexpected(signer_failed("the signing identity was not read here"));
  // Without a base the written bytes are the whole file, and file offsets and offsets into them
  // are the same.
  const std::uint64_t base_length = base ? base->source().length() : 0;
  const std::uint64_t total = base_length + written.size();
  const std::uint64_t gap_start = at.contents;
  // The gap includes the two delimiters around the hex digits, hence a width of 2 * reserve + 2: a
  // reserve of 8192 gives 16386.
  const std::uint64_t gap_end = at.contents + at.contents_width;
  // Both placeholders lie in the written bytes, the signature's hex digits fitting it.
  if (at.byte_range < base_length || at.byte_range + at.byte_range_width > total || gap_start < base_length ||
      gap_end > total || at.contents_width != 2 * reserve + 2)
    return std::unexpected(signer_failed("the signature's placeholders were not written as staged"));

  // A gap from 1000 to 17386 in a file of 20000 bytes gives the ranges 0 to 1000 and 2614 bytes
  // from 17386.
  auto ranges = completion::byte_range_text(gap_start, gap_end, total - gap_end, at.byte_range_width);
  if (!ranges) return std::unexpected(std::move(ranges.error()));
  // The text has the placeholder's own width, so no later offset moves. This must come before the
  // feeding below, as these bytes are signed too.
  written.replace(static_cast<std::size_t>(at.byte_range - base_length), at.byte_range_width, *ranges);

  auto signer = DetachedSigner::start(identity_key->identity(), params.subfilter, params.digest, params.claimed_time);
  if (!signer) return std::unexpected(std::move(signer.error()));
  bool fed = true;
  if (base) {
    // The update continues the base the document was read from; bytes that differ
    // from those (the file changed under it) would be signed as if they were.
    auto expected = base_hash(base);
    if (!expected) return std::unexpected(SaveError(std::move(expected.error())));
    Sha256State passed;
    auto read = read_base_bytes(*base, [&](syntax::BytesView piece) {
      // The check digest takes each piece even after a feed has failed, so a changed base is
      // reported ahead of a digesting failure.
      passed.update(piece);
      fed = fed && signer->feed(piece);
    });
    if (!read) return std::unexpected(SaveError(std::move(read.error())));
    if (passed.digest() != expected->state.digest())
      return std::unexpected(completion::signing_error(SaveError::Signing::Reason::DocumentChanged,
                                                       "the document's file changed since it was opened"));
  }
  const syntax::BytesView bytes(written);
  const auto gap_at = static_cast<std::size_t>(gap_start - base_length);
  const auto after_gap = static_cast<std::size_t>(gap_end - base_length);
  // The feeding order is the file's order: base, written bytes before the gap, written bytes after
  // it. The gap itself is never fed.
  fed = fed && signer->feed(bytes.substr(0, gap_at)) && signer->feed(bytes.substr(after_gap));
  if (!fed) return std::unexpected(signer_failed("the signed bytes could not be digested"));
  auto der = signer->finish(reserve);
  if (!der) return std::unexpected(std::move(der.error()));

  constexpr char hex[] = "0123456789abcdef";
  // Steps over the opening delimiter. finish has held the DER to reserve bytes, so its digits end
  // before the closing delimiter; a shorter DER leaves the rest of the placeholder as it was
  // written.
  std::size_t digit = gap_at + 1;
  for (const char byte : *der) {
    // Goes through unsigned char because a negative char would shift to a negative index. The byte
    // 0x82 becomes the digits 8 and 2.
    const auto value = static_cast<unsigned char>(byte);
    written[digit++] = hex[value >> 4];
    written[digit++] = hex[value & 0x0F];
  }
  return {};
}

}  // namespace osmirapdf::save::signing
