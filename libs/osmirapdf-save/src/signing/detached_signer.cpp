#include "signing/detached_signer.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace osmirapdf::save::signing {

void OpenSslFree::operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
void OpenSslFree::operator()(X509* certificate) const noexcept { X509_free(certificate); }
void OpenSslFree::operator()(STACK_OF(X509) * chain) const noexcept {
  sk_X509_pop_free(chain, X509_free);
}
void OpenSslFree::operator()(CMS_ContentInfo* cms) const noexcept { CMS_ContentInfo_free(cms); }
void OpenSslFree::operator()(BIO* bio) const noexcept { BIO_free_all(bio); }

namespace detached_signer_detail {

using Reason = SaveError::Signing::Reason;

// OpenSSL reports failures on a per-thread queue that outlives the call; whatever a
// signing step leaves there is dropped when the step returns, so that a later,
// unrelated OpenSSL user on the thread does not read our failure as its own.
class ErrorQueueScope {
 public:
  ErrorQueueScope() { ERR_clear_error(); }
  ~ErrorQueueScope() { ERR_clear_error(); }
  ErrorQueueScope(const ErrorQueueScope&) = delete;
  ErrorQueueScope& operator=(const ErrorQueueScope&) = delete;
};

std::unexpected<SaveError> fail(Reason reason, std::string detail) {
  return std::unexpected(SaveError(SaveError::Signing{reason, std::move(detail)}));
}

std::unexpected<SaveError> signer_failed(std::string detail) {
  return fail(Reason::SignerFailed, std::move(detail));
}

struct Pkcs12Free {
  void operator()(PKCS12* p12) const noexcept { PKCS12_free(p12); }
};
struct Asn1TimeFree {
  void operator()(ASN1_TIME* time) const noexcept { ASN1_TIME_free(time); }
};

// The password as OpenSSL takes it, ended by a zero byte, and still secret.
std::optional<syntax::SecretBytes> c_password(const syntax::SecretBytes& password) {
  if (password.view().find('\0') != syntax::BytesView::npos) return std::nullopt;
  syntax::SecretBytes text;
  text.reserve(password.size() + 1);
  text.append(password.view());
  text.push_back('\0');
  return text;
}

// An empty password may have been applied as no password at all or as the empty
// string; the file's MAC tells which one it was.
bool mac_matches(PKCS12* p12, const syntax::SecretBytes& password) {
  if (PKCS12_mac_present(p12) == 0) return true;
  if (password.size() > 1) return PKCS12_verify_mac(p12, password.data(), -1) == 1;
  return PKCS12_verify_mac(p12, nullptr, 0) == 1 || PKCS12_verify_mac(p12, "", 0) == 1;
}

// OpenSSL opens a file without a MAC only under an empty password, though such files
// are made with one (their bags are still encrypted). Giving the file a MAC under the
// password at hand lets the bags be opened; the bags' own decryption then tells a
// wrong password, as it would without a MAC.
bool accept_missing_mac(PKCS12* p12, const syntax::SecretBytes& password) {
  if (PKCS12_mac_present(p12) != 0 || password.size() <= 1) return true;
  return PKCS12_set_mac(p12, password.data(), -1, nullptr, 0, 1, nullptr) == 1;
}

// Whether the failure queued is a cipher or digest this build cannot use: the RC2 and
// RC4 of older files need OpenSSL's legacy provider, which the sandboxed engine
// cannot load.
bool unsupported_algorithm_queued() {
  bool unsupported = false;
  for (unsigned long error = ERR_get_error(); error != 0; error = ERR_get_error()) {
    unsupported = unsupported || ERR_GET_REASON(error) == ERR_R_UNSUPPORTED;
  }
  return unsupported;
}

std::expected<void, SaveError> check_key(EVP_PKEY* key) {
  constexpr const char* kAccepted = "use RSA of 2048 bits or more, or EC on P-256, P-384 or P-521";
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA: {
      const int bits = EVP_PKEY_get_bits(key);
      if (bits >= 2048) return {};
      return fail(Reason::KeyUnsupported, "the RSA key has " + std::to_string(bits) +
                                              " bits, too few to sign: " + kAccepted);
    }
    case EVP_PKEY_EC: {
      char group[80] = {};
      std::size_t length = 0;
      if (EVP_PKEY_get_group_name(key, group, sizeof group, &length) == 1) {
        const int curve = OBJ_sn2nid(group);
        if (curve == NID_X9_62_prime256v1 || curve == NID_secp384r1 || curve == NID_secp521r1) {
          return {};
        }
      }
      return fail(Reason::KeyUnsupported,
                  std::string("the EC key is on a curve that cannot sign here: ") + kAccepted);
    }
    case EVP_PKEY_DSA:
      return fail(Reason::KeyUnsupported, std::string("a DSA key cannot sign: ") + kAccepted);
    default:
      return fail(Reason::KeyUnsupported,
                  std::string("the key is of a kind that cannot sign: ") + kAccepted);
  }
}

// The chain without the signer's certificate and without repeats: CMS refuses to
// hold one certificate twice, and some files list the signer's among the others.
std::expected<OpenSslPtr<STACK_OF(X509)>, SaveError> distinct_chain(X509* signer,
                                                                    STACK_OF(X509) * given) {
  OpenSslPtr<STACK_OF(X509)> chain(sk_X509_new_null());
  if (!chain) return signer_failed("out of memory reading the certificates");
  for (int i = 0; i < sk_X509_num(given); ++i) {
    X509* candidate = sk_X509_value(given, i);
    bool repeat = X509_cmp(candidate, signer) == 0;
    for (int j = 0; !repeat && j < sk_X509_num(chain.get()); ++j) {
      repeat = X509_cmp(candidate, sk_X509_value(chain.get(), j)) == 0;
    }
    if (repeat) continue;
    if (X509_up_ref(candidate) != 1) return signer_failed("out of memory reading the certificates");
    if (sk_X509_push(chain.get(), candidate) <= 0) {
      X509_free(candidate);
      return signer_failed("out of memory reading the certificates");
    }
  }
  return chain;
}

const EVP_MD* digest_of(records::DigestAlgorithm digest) {
  switch (digest) {
    case records::DigestAlgorithm::Sha256: return EVP_sha256();
    case records::DigestAlgorithm::Sha384: return EVP_sha384();
    case records::DigestAlgorithm::Sha512: return EVP_sha512();
  }
  return nullptr;
}

}  // namespace detached_signer_detail

std::expected<SigningIdentity, SaveError> SigningIdentity::load(
    const syntax::SecretBytes& pkcs12, const syntax::SecretBytes& password) {
  using namespace detached_signer_detail;
  const ErrorQueueScope errors;
  if (pkcs12.empty()) return signer_failed("the identity is not a readable PKCS#12 file");
  if (pkcs12.size() > static_cast<std::size_t>(INT_MAX)) {
    return signer_failed("the PKCS#12 file is too large");
  }
  // Read in place: the file holds the key, and a copy outside the secret's storage
  // would not be wiped.
  OpenSslPtr<BIO> source(BIO_new_mem_buf(pkcs12.data(), static_cast<int>(pkcs12.size())));
  if (!source) return signer_failed("out of memory reading the PKCS#12 file");
  std::unique_ptr<PKCS12, Pkcs12Free> p12(d2i_PKCS12_bio(source.get(), nullptr));
  if (!p12) return signer_failed("the identity is not a readable PKCS#12 file");

  const auto pass = c_password(password);
  if (!pass) return signer_failed("the PKCS#12 password holds a zero byte");
  if (!mac_matches(p12.get(), *pass)) {
    return signer_failed("the PKCS#12 password is wrong or the file is damaged");
  }
  const bool mac_checked = PKCS12_mac_present(p12.get()) != 0;
  if (!accept_missing_mac(p12.get(), *pass)) {
    return signer_failed("the PKCS#12 file without a MAC could not be opened");
  }
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  STACK_OF(X509)* chain = nullptr;
  const int parsed = PKCS12_parse(p12.get(), pass->data(), &key, &certificate, &chain);
  SigningIdentity identity;
  identity.key_.reset(key);
  identity.certificate_.reset(certificate);
  OpenSslPtr<STACK_OF(X509)> given(chain);
  if (parsed != 1) {
    if (unsupported_algorithm_queued()) {
      return signer_failed(
          "the PKCS#12 file is protected with a legacy cipher (such as RC2) that cannot be "
          "read here: export the identity again with AES");
    }
    // A verified MAC means the password was right: the fault is in the file.
    return signer_failed(mac_checked
                             ? "the PKCS#12 file is damaged: its contents could not be read"
                             : "the PKCS#12 password is wrong or the file is damaged");
  }
  if (!identity.key_) return signer_failed("the PKCS#12 file holds no private key");
  if (!identity.certificate_) return signer_failed("the PKCS#12 file holds no certificate for its key");
  if (X509_check_private_key(identity.certificate_.get(), identity.key_.get()) != 1) {
    return signer_failed("the PKCS#12 file's certificate is not the one of its key");
  }
  if (auto good = check_key(identity.key_.get()); !good) return std::unexpected(good.error());
  auto distinct = distinct_chain(identity.certificate_.get(), given.get());
  if (!distinct) return std::unexpected(std::move(distinct.error()));
  identity.chain_ = std::move(*distinct);
  return identity;
}

std::size_t SigningIdentity::certificates_der_length() const {
  std::size_t length = 0;
  if (const int own = i2d_X509(certificate_.get(), nullptr); own > 0) length += own;
  for (int i = 0; i < sk_X509_num(chain_.get()); ++i) {
    if (const int other = i2d_X509(sk_X509_value(chain_.get(), i), nullptr); other > 0) {
      length += other;
    }
  }
  return length;
}

std::expected<DetachedSigner, SaveError> DetachedSigner::start(
    const SigningIdentity& identity, records::SubFilter subfilter,
    records::DigestAlgorithm digest, const syntax::PdfDate& claimed_time) {
  using namespace detached_signer_detail;
  const ErrorQueueScope errors;
  constexpr unsigned kFlags = CMS_PARTIAL | CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP;
  DetachedSigner signer;
  signer.cms_.reset(CMS_sign(nullptr, nullptr, nullptr, nullptr, kFlags));
  if (!signer.cms_) return signer_failed("the signature could not be started");

  // The signing-certificate-v2 attribute is what makes the signature CAdES.
  const unsigned signer_flags =
      CMS_NOSMIMECAP | (subfilter == records::SubFilter::CadesDetached ? CMS_CADES : 0U);
  CMS_SignerInfo* info = CMS_add1_signer(signer.cms_.get(), identity.certificate(),
                                         identity.key(), digest_of(digest), signer_flags);
  if (info == nullptr) return signer_failed("the signer could not be added to the signature");
  for (int i = 0; i < sk_X509_num(identity.chain()); ++i) {
    if (CMS_add1_cert(signer.cms_.get(), sk_X509_value(identity.chain(), i)) != 1) {
      return signer_failed("the certificate chain could not be added to the signature");
    }
  }

  // UTCTime for 1950 to 2049 and GeneralizedTime otherwise, as CMS asks of a signing
  // time; a date without a zone is taken as UTC, as /M is read.
  const std::int64_t instant = syntax::date_instant(claimed_time);
  const auto seconds = static_cast<std::time_t>(instant);
  std::unique_ptr<ASN1_TIME, Asn1TimeFree> time(
      static_cast<std::int64_t>(seconds) == instant ? ASN1_TIME_set(nullptr, seconds) : nullptr);
  if (!time) return signer_failed("the claimed time cannot be written as a signing time");
  if (CMS_signed_add1_attr_by_NID(info, NID_pkcs9_signingTime, ASN1_STRING_type(time.get()),
                                  time.get(), -1) != 1) {
    return signer_failed("the signing time could not be added to the signature");
  }

  signer.content_.reset(CMS_dataInit(signer.cms_.get(), nullptr));
  if (!signer.content_) return signer_failed("the signed bytes could not be taken in");
  return signer;
}

bool DetachedSigner::feed(syntax::BytesView bytes) {
  const detached_signer_detail::ErrorQueueScope errors;
  if (failed_ || !content_) return false;
  while (!bytes.empty()) {
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    if (BIO_write(content_.get(), bytes.data(), chunk) != chunk) {
      failed_ = true;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(chunk));
  }
  return true;
}

std::expected<syntax::Bytes, SaveError> DetachedSigner::finish(std::size_t reserve) {
  using namespace detached_signer_detail;
  const ErrorQueueScope errors;
  if (failed_) return signer_failed("the signed bytes could not be digested");
  if (!content_) return signer_failed("the signature was already finished");
  const OpenSslPtr<BIO> content = std::move(content_);
  if (BIO_flush(content.get()) != 1 || CMS_dataFinal(cms_.get(), content.get()) != 1) {
    return signer_failed("the signature could not be computed");
  }
  const OpenSslPtr<BIO> out(BIO_new(BIO_s_mem()));
  if (!out || i2d_CMS_bio(out.get(), cms_.get()) != 1) {
    return signer_failed("the signature could not be encoded");
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  if (length <= 0 || data == nullptr) return signer_failed("the signature could not be encoded");
  if (static_cast<std::size_t>(length) > reserve) {
    return fail(Reason::PlaceholderTooSmall,
                "the signature takes " + std::to_string(length) + " bytes and " +
                    std::to_string(reserve) + " were reserved for it");
  }
  return syntax::Bytes(data, static_cast<std::size_t>(length));
}

}  // namespace osmirapdf::save::signing
