/*
 * Checks the detached signer against the openssl command line, which makes the keys and
 * certificates, verifies the signatures and prints their structure for the tests to search. A test
 * loads an identity from PKCS#12 bytes and a password, starts a signer on it, feeds it the content
 * and finishes with the number of bytes reserved for the signature. Tests that use the shared
 * identities assert that these were made before touching them. Refusals are compared by error
 * code, and where the wording matters by a piece of the message.
 */
#include "signing/detached_signer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::save::signing {

namespace detached_signer_test {

using records::DigestAlgorithm;
using records::SubFilter;
using testing::read_file;
using testing::run_command;
using testing::write_file;

// Only the exit code counts here; tests that need what the command printed call run_command
// themselves.
bool run(const std::vector<std::string>& argv) { return run_command(argv).exit_code == 0; }

// Identities made once per run with the openssl command line, each a self-signed
// certificate with its key in a PKCS#12 file under the password "pw".
class Identities {
 public:
  // A constructor cannot use gtest's fatal assertions, so failures collect in `ready_` for the
  // tests to assert.
  Identities() {
    make("rsa2048", {"-newkey", "rsa:2048"});
    make("rsa1024", {"-newkey", "rsa:1024"});
    make("p256", {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"});
    make("p384", {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384"});
    // DSA takes two steps, parameters and then a key from them, so its key exists before the
    // certificate request, unlike the others, whose request makes the key.
    const std::string params = at("dsa-params.pem");
    const std::string key = at("dsa-key.pem");
    ready_ = ready_ &&
             run({"openssl", "genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt",
                  "dsa_paramgen_bits:1024", "-out", params}) &&
             run({"openssl", "genpkey", "-paramfile", params, "-out", key});
    make("dsa", {"-key", key});
  }

  bool ready() const { return ready_; }
  std::string at(const std::string& name) const { return (dir_.path() / name).string(); }
  syntax::SecretBytes pkcs12(const std::string& name) const {
    return syntax::SecretBytes(read_file(at(name + ".p12")));
  }
  std::string cert(const std::string& name) const { return at(name + ".pem"); }

 private:
  // `key_args` either asks for a new key or is {"-key", path} for one already there. The arguments
  // are appended last, so their front and back tell the two apart further down.
  void make(const std::string& name, std::vector<std::string> key_args) {
    std::vector<std::string> request = {"openssl", "req", "-x509", "-nodes", "-days", "30",
                                        "-subj", "/CN=" + name, "-keyout", at(name + "-key.pem"),
                                        "-out", cert(name)};
    request.insert(request.end(), key_args.begin(), key_args.end());
    // Once a step has failed, `ready_` short-circuits the later commands. With "-key" the request
    // reuses the given key, so the export reads that path instead of the -keyout one.
    ready_ = ready_ && run(request) &&
             run({"openssl", "pkcs12", "-export", "-inkey",
                  key_args.front() == "-key" ? key_args.back() : at(name + "-key.pem"), "-in",
                  cert(name), "-out", at(name + ".p12"), "-passout", "pass:pw", "-name", name});
  }

  testing::TempDir dir_;
  bool ready_ = true;
};

// A function-local static: the keys are generated at the first call and shared by later ones,
// which matters as RSA and DSA generation is slow.
const Identities& identities() {
  static const Identities made;
  return made;
}

// Has to stay equal to the "pass:pw" given to each PKCS#12 export.
const syntax::SecretBytes& password() {
  static const syntax::SecretBytes pw(std::string_view("pw"));
  return pw;
}

// 29 December at `hour`:05:07. `zone` is the offset from UTC in minutes, positive to the east, and
// may be left unset.
syntax::PdfDate date(std::uint16_t year, std::uint8_t hour, std::optional<std::int16_t> zone) {
  syntax::PdfDate d;
  d.year = year;
  d.month = 12;
  d.day = 29;
  d.hour = hour;
  d.minute = 5;
  d.second = 7;
  d.zone = zone;
  return d;
}

// The signed bytes go in as a signed save feeds them: the ranges before and after
// the placeholder, the second in pieces.
std::expected<syntax::Bytes, SaveError> sign(const std::string& identity, SubFilter subfilter,
                                             DigestAlgorithm digest, const syntax::PdfDate& when,
                                             const std::string& data, std::size_t reserve) {
  auto loaded = SigningIdentity::load(identities().pkcs12(identity), password());
  if (!loaded) return std::unexpected(loaded.error());
  auto signer = DetachedSigner::start(*loaded, subfilter, digest, when);
  if (!signer) return std::unexpected(signer.error());
  // An uneven split, so the digest has to carry over between calls. For the data of just over 5000
  // bytes used below, the first feed takes a third and the rest goes in as three pieces of 1000
  // and a shorter one.
  const std::size_t cut = data.size() / 3;
  EXPECT_TRUE(signer->feed(std::string_view(data).substr(0, cut)));
  for (std::size_t at = cut; at < data.size(); at += 1000) {
    EXPECT_TRUE(signer->feed(std::string_view(data).substr(at, 1000)));
  }
  return signer->finish(reserve);
}

// Signs "the signed bytes" into `dir` (as "sig", beside them as "data") and expects
// openssl to verify the signature under the trust anchor `ca`.
void sign_and_verify(const SigningIdentity& identity, const std::filesystem::path& dir,
                     const std::string& ca) {
  auto signer = DetachedSigner::start(identity, SubFilter::CadesDetached,
                                      DigestAlgorithm::Sha256, date(2026, 21, 0));
  // A fatal assertion leaves only this helper, not the test that called it, and requires the
  // helper to return void.
  ASSERT_TRUE(signer.has_value()) << signer.error().message();
  ASSERT_TRUE(signer->feed("the signed bytes"));
  const auto der = signer->finish(16384);
  ASSERT_TRUE(der.has_value()) << der.error().message();
  write_file((dir / "sig").string(), *der);
  write_file((dir / "data").string(), "the signed bytes");
  // The signature is detached, so the content is handed over separately. -binary keeps openssl
  // from translating line ends, which would change the digest, and "-purpose any" lifts the S/MIME
  // signing purpose that cms otherwise demands of the certificate.
  EXPECT_TRUE(run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in",
                   (dir / "sig").string(), "-content", (dir / "data").string(), "-CAfile", ca,
                   "-purpose", "any", "-out", (dir / "out").string()}));
}

TEST(DetachedSignerTest, SignaturesVerifyOverTheFedBytesAndCarryWhatWasAsked) {
  ASSERT_TRUE(identities().ready());
  struct Case {
    std::string identity;
    SubFilter subfilter;
    DigestAlgorithm digest;
    syntax::PdfDate claimed;
    std::string digest_name;
    std::string signing_time;  // as openssl prints it
  };
  // The 2026 rows all name one instant: 22:05 at +60 minutes and 16:05 at -300 minutes are both
  // 21:05 UTC, and a date without a zone is taken as UTC. UTCTime has two-digit years that end at
  // 2049, so 2051 must come out as GeneralizedTime. The rows also cover both subfilters, RSA and
  // EC keys, and three digest lengths.
  const Case cases[] = {
      {"rsa2048", SubFilter::CadesDetached, DigestAlgorithm::Sha256, date(2026, 21, 0), "sha256",
       "UTCTIME:Dec 29 21:05:07 2026 GMT"},
      {"rsa2048", SubFilter::CadesDetached, DigestAlgorithm::Sha384, date(2026, 22, 60),
       "sha384", "UTCTIME:Dec 29 21:05:07 2026 GMT"},
      {"rsa2048", SubFilter::CadesDetached, DigestAlgorithm::Sha512, date(2026, 21, {}),
       "sha512", "UTCTIME:Dec 29 21:05:07 2026 GMT"},
      {"rsa2048", SubFilter::Pkcs7Detached, DigestAlgorithm::Sha256, date(2026, 16, -300),
       "sha256", "UTCTIME:Dec 29 21:05:07 2026 GMT"},
      {"rsa2048", SubFilter::Pkcs7Detached, DigestAlgorithm::Sha384, date(2051, 21, 0),
       "sha384", "GENERALIZEDTIME:Dec 29 21:05:07 2051 GMT"},
      {"rsa2048", SubFilter::Pkcs7Detached, DigestAlgorithm::Sha512, date(2026, 21, 0),
       "sha512", "UTCTIME:Dec 29 21:05:07 2026 GMT"},
      {"p256", SubFilter::CadesDetached, DigestAlgorithm::Sha256, date(2026, 21, 0), "sha256",
       "UTCTIME:Dec 29 21:05:07 2026 GMT"},
      {"p384", SubFilter::Pkcs7Detached, DigestAlgorithm::Sha384, date(2026, 21, 0), "sha384",
       "UTCTIME:Dec 29 21:05:07 2026 GMT"},
  };
  std::string data = "%PDF-1.7\n";
  for (int i = 0; data.size() < 5000; ++i) data += std::to_string(i) + " 0 obj null endobj\n";
  const testing::TempDir dir;
  const auto file = [&](const char* name) { return (dir.path() / name).string(); };
  write_file(file("data"), data);
  // Same length as the original with only the last byte replaced, so a signature that missed the
  // end of the data would wrongly verify here.
  write_file(file("changed"), data.substr(0, data.size() - 1) + "!");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.identity + " " + c.digest_name + " " + c.signing_time);
    const auto der = sign(c.identity, c.subfilter, c.digest, c.claimed, data, 16384);
    ASSERT_TRUE(der.has_value()) << der.error().message();
    write_file(file("sig"), *der);
    // The identities are self-signed, so each certificate serves as its own trust anchor. The
    // lambda reads the "sig" file written just before, which every round overwrites.
    const auto verify = [&](const std::string& content) {
      return run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", file("sig"),
                  "-content", content, "-CAfile", identities().cert(c.identity), "-purpose",
                  "any", "-out", file("out")});
    };
    EXPECT_TRUE(verify(file("data")));
    EXPECT_FALSE(verify(file("changed")));

    const std::string printed =
        run_command({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", file("sig")})
            .output;
    // The trailing space ends the name, so that "sha256" is not found inside a signature algorithm
    // such as sha256WithRSAEncryption.
    EXPECT_NE(printed.find("algorithm: " + c.digest_name + " "), std::string::npos);
    // Checked both ways: the attribute binding the signer's certificate must be there for CAdES
    // and absent for the PKCS#7 subfilter.
    EXPECT_EQ(printed.find("signingCertificateV2") != std::string::npos,
              c.subfilter == SubFilter::CadesDetached);
    // OpenSSL's CMS signing adds this attribute by default, so its absence shows that it was
    // turned off.
    EXPECT_EQ(printed.find("SMIMECapabilities"), std::string::npos);
    EXPECT_NE(printed.find("signingTime"), std::string::npos);
    EXPECT_NE(printed.find(c.signing_time), std::string::npos) << printed;
  }
}

// A self-signed identity has a chain of one, so the length must equal the size of the DER openssl
// writes for that single certificate.
TEST(DetachedSignerTest, TheCertificatesLengthIsTheirDer) {
  ASSERT_TRUE(identities().ready());
  const auto identity = SigningIdentity::load(identities().pkcs12("p256"), password());
  ASSERT_TRUE(identity.has_value()) << identity.error().message();
  const auto der = run_command({"openssl", "x509", "-in", identities().cert("p256"), "-outform",
                                "DER"});
  EXPECT_EQ(identity->certificates_der_length(), der.output.size());
}

// A signer under an intermediate authority, its file listing the signer's own
// certificate among the others again, as some issuers' files do.
TEST(DetachedSignerTest, TheChainTravelsOnceWithTheSignature) {
  const testing::TempDir dir;
  const auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
  // Without these extensions the intermediate would not count as an authority, and verifying the
  // leaf through it would fail.
  write_file(at("ca.ext"), "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n");
  const auto request = [&](const std::string& name) {
    return std::vector<std::string>{"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
                                    "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=" + name,
                                    "-keyout", at(name + "-key.pem"), "-out", at(name + ".csr")};
  };
  // `by` names the issuer, whose certificate and key files must exist already. The leaf is issued
  // without the extension file, so it is not marked as an authority.
  const auto issue = [&](const std::string& name, const std::string& by, bool ca) {
    std::vector<std::string> argv = {"openssl", "x509", "-req", "-days", "30", "-in",
                                     at(name + ".csr"), "-CA", at(by + ".pem"), "-CAkey",
                                     at(by + "-key.pem"), "-out", at(name + ".pem")};
    if (ca) argv.insert(argv.end(), {"-extfile", at("ca.ext")});
    return argv;
  };
  // The order matters: a request comes before its certificate, and an issuer before whatever it
  // signs, so root, then intermediate, then leaf.
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
       "/CN=Root", "-keyout", at("root-key.pem"), "-out", at("root.pem")},
      request("int"),
      issue("int", "root", true),
      request("leaf"),
      issue("leaf", "int", false),
  };
  for (const auto& step : steps) ASSERT_TRUE(run(step)) << step[1];
  // The leaf enters the PKCS#12 file twice, once through -in and once through this bundle, where
  // it sits between the authorities rather than first.
  write_file(at("others.pem"), read_file(at("int.pem")) + read_file(at("leaf.pem")) +
                                   read_file(at("root.pem")));
  ASSERT_TRUE(run({"openssl", "pkcs12", "-export", "-inkey", at("leaf-key.pem"), "-in",
                   at("leaf.pem"), "-certfile", at("others.pem"), "-out", at("id.p12"),
                   "-passout", "pass:pw"}));

  const auto identity =
      SigningIdentity::load(syntax::SecretBytes(read_file(at("id.p12"))), password());
  ASSERT_TRUE(identity.has_value()) << identity.error().message();
  // Each certificate is counted once, so a leaf kept twice would make the identity's length larger
  // than this sum.
  std::size_t der_length = 0;
  for (const char* name : {"root", "int", "leaf"}) {
    der_length += run_command({"openssl", "x509", "-in", at(std::string(name) + ".pem"),
                               "-outform", "DER"})
                      .output.size();
  }
  EXPECT_EQ(identity->certificates_der_length(), der_length);

  // Only the root is trusted: the intermediate must come from the signature itself.
  sign_and_verify(*identity, dir.path(), at("root.pem"));
  const std::string printed =
      run_command({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", at("sig")})
          .output;
  // The label appears once for each certificate in the printed structure. Three means root,
  // intermediate and leaf, with the second copy of the leaf dropped.
  std::size_t certificates = 0;
  for (auto found = printed.find("d.certificate:"); found != std::string::npos;
       found = printed.find("d.certificate:", found + 1)) {
    ++certificates;
  }
  EXPECT_EQ(certificates, 3U);
}

// Each row spoils one thing and leaves the rest valid, so the code expected can only come from
// that one. The two unsupported keys open under the right password and are refused for their kind
// or size.
TEST(DetachedSignerTest, BadIdentitiesAndShortReservesAreRefused) {
  ASSERT_TRUE(identities().ready());
  struct Case {
    std::string name;
    syntax::SecretBytes pkcs12;
    syntax::SecretBytes password;
    std::size_t reserve;
    std::string code;
  };
  const syntax::SecretBytes good = identities().pkcs12("rsa2048");
  // Half of a valid file begins as proper PKCS#12 and then breaks off, unlike the row whose bytes
  // are no PKCS#12 from the start.
  const syntax::SecretBytes truncated(good.view().substr(0, good.size() / 2));
  const Case cases[] = {
      {"wrong password", good, syntax::SecretBytes(std::string_view("wrong")), 16384,
       "sign-signer-failed"},
      {"no password", good, syntax::SecretBytes(), 16384, "sign-signer-failed"},
      {"truncated", truncated, password(), 16384, "sign-signer-failed"},
      {"not pkcs12", syntax::SecretBytes(std::string_view("%PDF-1.7")), password(), 16384,
       "sign-signer-failed"},
      {"empty", syntax::SecretBytes(), password(), 16384, "sign-signer-failed"},
      {"dsa", identities().pkcs12("dsa"), password(), 16384, "sign-key-unsupported"},
      {"rsa 1024", identities().pkcs12("rsa1024"), password(), 16384, "sign-key-unsupported"},
      {"reserve of 100", good, password(), 100, "sign-placeholder-too-small"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading, starting and finishing are folded into one result, so whichever stage refuses first
    // supplies the error. Only the row with the short reserve is expected to get as far as finish:
    // an RSA-2048 signature value alone takes 256 bytes, more than the 100 reserved.
    auto result = [&]() -> std::expected<syntax::Bytes, SaveError> {
      auto identity = SigningIdentity::load(c.pkcs12, c.password);
      if (!identity) return std::unexpected(identity.error());
      auto signer = DetachedSigner::start(*identity, SubFilter::CadesDetached,
                                          DigestAlgorithm::Sha256, date(2026, 21, 0));
      if (!signer) return std::unexpected(signer.error());
      EXPECT_TRUE(signer->feed("bytes"));
      return signer->finish(c.reserve);
    }();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), c.code);
    EXPECT_FALSE(result.error().message().empty());
  }
}

// Files some tools still write: without a MAC (the bags encrypted all the same), and
// with the RC2 that needs OpenSSL's legacy provider. The first opens under its
// password; neither blames the password when it was right.
TEST(DetachedSignerTest, IdentitiesWithoutAMacOrUnderALegacyCipher) {
  ASSERT_TRUE(identities().ready());
  const testing::TempDir dir;
  const auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
  // Exports the shared RSA key and certificate again, changing nothing but the one option, so a
  // difference in loading comes from the file's form.
  const auto export_as = [&](const std::string& name, const std::string& option) {
    return run({"openssl", "pkcs12", "-export", "-inkey", identities().at("rsa2048-key.pem"),
                "-in", identities().cert("rsa2048"), "-out", at(name), "-passout", "pass:pw",
                option});
  };
  ASSERT_TRUE(export_as("nomac.p12", "-nomac"));
  ASSERT_TRUE(export_as("legacy.p12", "-legacy"));
  const syntax::SecretBytes no_mac(read_file(at("nomac.p12")));

  const auto identity = SigningIdentity::load(no_mac, password());
  ASSERT_TRUE(identity.has_value()) << identity.error().message();
  sign_and_verify(*identity, dir.path(), identities().cert("rsa2048"));

  // With no MAC to test the password against, a wrong one shows only when the encrypted bags fail
  // to open, and the message must still name it as the cause.
  const auto wrong = SigningIdentity::load(no_mac, syntax::SecretBytes(std::string_view("wrong")));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().code(), "sign-signer-failed");
  EXPECT_NE(wrong.error().message().find("password is wrong"), std::string::npos);

  // Loadable where the legacy provider is, which the sandboxed engine never has.
  const auto legacy =
      SigningIdentity::load(syntax::SecretBytes(read_file(at("legacy.p12"))), password());
  // Either outcome passes, as it depends on the providers this process can load. A failure has to
  // name the cipher, since the password given was correct.
  if (!legacy) {
    EXPECT_EQ(legacy.error().code(), "sign-signer-failed");
    EXPECT_NE(legacy.error().message().find("legacy cipher"), std::string::npos)
        << legacy.error().message();
  }
}

// Finishing uses the signer up. Nothing is fed before the first finish, so that call also shows
// that a signature over empty content is allowed; afterwards a feed reports failure and a second
// finish returns an error instead of another signature.
TEST(DetachedSignerTest, AFinishedSignerTakesNoMoreBytes) {
  ASSERT_TRUE(identities().ready());
  const auto identity = SigningIdentity::load(identities().pkcs12("p256"), password());
  ASSERT_TRUE(identity.has_value());
  auto signer = DetachedSigner::start(*identity, SubFilter::Pkcs7Detached,
                                      DigestAlgorithm::Sha256, date(2026, 21, 0));
  ASSERT_TRUE(signer.has_value());
  ASSERT_TRUE(signer->finish(16384).has_value());
  EXPECT_FALSE(signer->feed("more"));
  const auto again = signer->finish(16384);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code(), "sign-signer-failed");
}

}  // namespace detached_signer_test

}  // namespace osmirapdf::save::signing
