// A save that completes a held signing, through the session with the real saving
// services: what it refuses before writing anything, where the writer puts the
// signature, and base bytes that are no longer those the document was read from.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <filesystem>
#include <string>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/save_staging.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/signer.hpp"
#include "support/session.hpp"

namespace osmirapdf::save {
namespace {
namespace signed_save_test {

using testing::written_of;

// The session's edits hold the signing the test gives them.
struct SigningEdits final : osmirapdf::testing::TestEdits {
  std::optional<records::PendingSignature> held;
  std::optional<records::PendingSignature> pending_signature(const Document&) const override { return held; }
  void signing_completed(Document&) const override {}
};

// A file's bytes in memory that the test may still change: the document reads them in
// place, as it reads any file held whole.
class ChangingSource final : public cos::ByteSource {
 public:
  explicit ChangingSource(std::shared_ptr<std::string> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t length() const override { return bytes_->size(); }
  cos::ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override {
    if (offset >= bytes_->size()) return std::size_t{0};
    const std::size_t count = std::min<std::size_t>(buffer.size(), bytes_->size() - offset);
    std::copy_n(bytes_->data() + offset, count, buffer.data());
    return count;
  }
  std::optional<syntax::BytesView> whole_contents() const override { return syntax::BytesView(*bytes_); }

 private:
  std::shared_ptr<std::string> bytes_;
};

// One page and a signature field: its own object (3), or a direct dictionary in the
// form's /Fields (reached from object 5 by the key path).
std::string form_file(bool direct_field) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>")
      .object(2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>")
      .object(3, "<< /FT /Sig /T (own) /Rect [0 0 0 0] /Subtype /Widget /P 4 0 R >>")
      .object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [3 0 R] >>")
      .object(5, direct_field ? "<< /Fields [3 0 R << /FT /Sig /T (inner) >>] /SigFlags 1 >>"
                              : "<< /Fields [3 0 R] >>");
  pdf.table("/Size 6 /Root 1 0 R /ID [<0011> <2233>]");
  return pdf.bytes();
}

records::PendingSignature signing_of(records::ElementId field) {
  records::PendingSignature request{std::move(field), {}};
  request.params.claimed_time = *syntax::parse_pdf_date("D:20260101120000Z");
  request.params.reason = "Ready";
  return request;
}

class SignedSaveTest : public ::testing::Test {
 protected:
  void open(std::string bytes) {
    file = std::make_shared<std::string>(std::move(bytes));
    auto opened = open_document(cos::share_source(std::make_shared<const ChangingSource>(file)), {},
                                DocumentServices{nullptr, edits, edits, std::make_shared<SessionSaveServices>()});
    ASSERT_TRUE(opened) << opened.error().message();
    document.emplace(std::move(*opened));
  }
  // The DER length of the test identity's certificate.
  std::size_t signer_certificate_length() const {
    const auto der = osmirapdf::testing::run_command(
        {"openssl", "x509", "-in", (signer.dir() / "cert.pem").string(), "-outform", "DER", "-out",
         (signer.dir() / "cert.der").string()});
    EXPECT_EQ(der.exit_code, 0);
    return osmirapdf::testing::read_file(signer.dir() / "cert.der").size();
  }
  SaveChoices signed_choices() const {
    SaveChoices choices;
    choices.signing = std::make_shared<const SigningIdentityFile>(SigningIdentityFile{
        syntax::SecretBytes(osmirapdf::testing::read_file(signer.dir() / "id.p12")), syntax::SecretBytes("pw")});
    return choices;
  }

  osmirapdf::testing::Signer signer;
  std::shared_ptr<SigningEdits> edits = std::make_shared<SigningEdits>();
  std::shared_ptr<std::string> file;
  std::optional<Document> document;
};

TEST_F(SignedSaveTest, ASaveWithoutTheIdentityWritesNothing) {
  open(form_file(false));
  edits->held = signing_of(records::ElementId::of_object(records::IdKind::Field, {3, 0}));
  auto refused = handle_save(*document, SaveChoices{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "sign-signer-failed");
  EXPECT_EQ(refused.error().message(), "signing needs an identity: use WriteSigned");
  EXPECT_EQ(document->store().state().slot_count(), 0u);
  EXPECT_EQ(document->transaction(), nullptr);

  // Nothing held: a signed save has nothing to complete.
  edits->held.reset();
  if (!signer.ready()) GTEST_SKIP() << "no signing tools";
  auto nothing = handle_save(*document, signed_choices());
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().code(), "sign-signer-failed");
}

// The field reached through a key path gets /V where it stands; the placeholders lie
// where the writer reported them, and the staging leaves the document as it was.
TEST_F(SignedSaveTest, AFieldInsideItsFormIsSignedWhereItStands) {
  if (!signer.ready()) GTEST_SKIP() << "no signing tools";
  open(form_file(true));
  edits->held = signing_of(records::ElementId::of_object(
      records::IdKind::Field, {5, 0}, {records::PathStep::name("Fields"), records::PathStep::index(1)}));
  auto written = handle_save(*document, signed_choices());
  ASSERT_TRUE(written) << written.error().message();
  const WrittenSave& save = written_of(*written);
  EXPECT_TRUE(save.completes_signing);
  EXPECT_EQ(document->store().state().slot_count(), 0u);

  EXPECT_NE(save.bytes->find("/FT /Sig /T (inner) /V 6 0 R"), std::string::npos) << *save.bytes;
  EXPECT_NE(save.bytes->find("/SigFlags 3"), std::string::npos);

  // The ranges end at the file's end and leave out exactly the hex string, which
  // holds the DER of a SignedData padded with zeros; openssl verifies it over them.
  const std::string bytes = *file + *save.bytes;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(bytes, match, std::regex(R"(/ByteRange \[0 (\d+) (\d+) (\d+) *\])")));
  const std::size_t gap = std::stoull(match[1].str());
  const std::size_t after = std::stoull(match[2].str());
  EXPECT_EQ(after + std::stoull(match[3].str()), bytes.size());
  EXPECT_EQ(bytes.substr(gap, 3), "<30");
  EXPECT_EQ(bytes.substr(after - 3, 3), "00>");
  const auto der = bytes.substr(gap + 1, after - gap - 2);
  EXPECT_EQ(der.size(), 2 * default_signature_reserve(signer_certificate_length()));
  const std::filesystem::path sig = signer.dir() / "sig.der";
  const std::filesystem::path content = signer.dir() / "content";
  std::string binary;
  for (std::size_t i = 0; i + 1 < der.size(); i += 2) binary.push_back(static_cast<char>(std::stoi(der.substr(i, 2), nullptr, 16)));
  osmirapdf::testing::write_file(sig, binary);
  osmirapdf::testing::write_file(content, bytes.substr(0, gap) + bytes.substr(after));
  const auto verified = osmirapdf::testing::run_command(
      {"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", sig.string(), "-content", content.string(),
       "-CAfile", (signer.dir() / "cert.pem").string(), "-purpose", "any", "-out", "/dev/null"});
  EXPECT_EQ(verified.exit_code, 0) << verified.output;
}

TEST_F(SignedSaveTest, BaseBytesChangedSinceOpeningAreNotSigned) {
  if (!signer.ready()) GTEST_SKIP() << "no signing tools";
  open(form_file(false));
  // A first save takes the digest of the base as it was read.
  ASSERT_TRUE(document->store().add_object(syntax::Object(7)));
  ASSERT_TRUE(handle_save(*document, SaveChoices{}));
  const auto at = file->find("/MediaBox [0 0 200 200]");
  ASSERT_NE(at, std::string::npos);
  (*file)[at + 17] = '3';

  edits->held = signing_of(records::ElementId::of_object(records::IdKind::Field, {3, 0}));
  auto refused = handle_save(*document, signed_choices());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "sign-document-changed");
  EXPECT_EQ(document->transaction(), nullptr);
}

}  // namespace signed_save_test
}  // namespace
}  // namespace osmirapdf::save
