#pragma once

// Making the detached CMS signature a signed save writes into its placeholder. All
// cryptography is OpenSSL's; this layer owns its objects, checks the key and maps
// every failure onto the save's signing errors.

#include <cstddef>
#include <expected>
#include <memory>

#include <openssl/cms.h>
#include <openssl/types.h>

#include "osmirapdf/records/signing.hpp"
#include "osmirapdf/save_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/date.hpp"
#include "osmirapdf/syntax/secret_bytes.hpp"

namespace osmirapdf::save::signing {

// Releases through OpenSSL's own free functions, which clear private key material
// before the memory goes back.
struct OpenSslFree {
  void operator()(EVP_PKEY* key) const noexcept;
  void operator()(X509* certificate) const noexcept;
  void operator()(STACK_OF(X509) * chain) const noexcept;
  void operator()(CMS_ContentInfo* cms) const noexcept;
  void operator()(BIO* bio) const noexcept;
};

template <class T>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree>;

// A signing identity read from a PKCS#12 file: the key, its certificate and chain.
// Move-only; the key is freed and wiped on release.
class SigningIdentity {
 public:
  // sign-signer-failed for a file that is not PKCS#12, a wrong password, or a file
  // without a key and its certificate; sign-key-unsupported for any key but RSA of
  // 2048 bits or more and EC on P-256, P-384 or P-521.
  static std::expected<SigningIdentity, SaveError> load(const syntax::SecretBytes& pkcs12,
                                                         const syntax::SecretBytes& password);

  SigningIdentity(SigningIdentity&&) noexcept = default;
  SigningIdentity& operator=(SigningIdentity&&) noexcept = default;
  SigningIdentity(const SigningIdentity&) = delete;
  SigningIdentity& operator=(const SigningIdentity&) = delete;
  ~SigningIdentity() = default;

  // DER length of the certificate and chain, for the default reserve.
  std::size_t certificates_der_length() const;

  EVP_PKEY* key() const { return key_.get(); }
  X509* certificate() const { return certificate_.get(); }
  // The other certificates, the signer's own and repeats left out.
  STACK_OF(X509) * chain() const { return chain_.get(); }

 private:
  SigningIdentity() = default;

  OpenSslPtr<EVP_PKEY> key_;
  OpenSslPtr<X509> certificate_;
  OpenSslPtr<STACK_OF(X509)> chain_;
};

// One detached signature made over bytes fed in order. The signature holds its own
// references to the identity's key and certificates, so it may outlive the identity.
class DetachedSigner {
 public:
  // The claimed time becomes the signing-time attribute, so that it agrees with the
  // signature dictionary's /M rather than with the clock of the moment of signing.
  static std::expected<DetachedSigner, SaveError> start(const SigningIdentity& identity,
                                                        records::SubFilter subfilter,
                                                        records::DigestAlgorithm digest,
                                                        const syntax::PdfDate& claimed_time);

  DetachedSigner(DetachedSigner&&) noexcept = default;
  DetachedSigner& operator=(DetachedSigner&&) noexcept = default;
  DetachedSigner(const DetachedSigner&) = delete;
  DetachedSigner& operator=(const DetachedSigner&) = delete;
  ~DetachedSigner() = default;

  bool feed(syntax::BytesView bytes);  // false on an OpenSSL failure

  // The DER of the CMS SignedData; sign-placeholder-too-small when it is longer than
  // reserve, sign-signer-failed on any other failure, a failed feed or a second call.
  std::expected<syntax::Bytes, SaveError> finish(std::size_t reserve);

 private:
  DetachedSigner() = default;

  OpenSslPtr<CMS_ContentInfo> cms_;
  OpenSslPtr<BIO> content_;  // the digesting chain the signed bytes go through
  bool failed_ = false;
};

}  // namespace osmirapdf::save::signing
