// Signed saves through the real engine program over pipes, checked as a user checks a
// signed file: pdfsig calls each signature valid over the whole document, openssl
// verifies the CMS pdfsig dumps over the file's bytes outside /Contents and shows the
// digest asked for, and pikepdf reads the signature dictionary's entries. Bad
// identities and a plain save are refused with nothing pending and the signing still
// held; an output dropped keeps it, one adopted consumes it.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/signer.hpp"
#include "support/edit_session.hpp"
#include "support/form_checks.hpp"

namespace osmirapdf::engine::signed_save_test {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
namespace save_job = protocol::save_job;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using testing::log_of;
using testing::secret_text;

// The ranges /ByteRange names, read from the last one in the file.
struct Ranges {
  std::uint64_t gap_start = 0;
  std::uint64_t gap_end = 0;
  std::uint64_t tail = 0;
};
std::optional<Ranges> last_byte_range(const std::string& bytes) {
  const auto at = bytes.rfind("/ByteRange [");
  if (at == std::string::npos) return std::nullopt;
  std::smatch match;
  const std::string text = bytes.substr(at, 100);
  if (!std::regex_search(text, match, std::regex(R"(\[0 (\d+) (\d+) (\d+)\s*\])"))) return std::nullopt;
  return Ranges{std::stoull(match[1].str()), std::stoull(match[2].str()), std::stoull(match[3].str())};
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::string new_field_op(const std::string& page, const std::string& name, const std::string& rect,
                         const std::string& params = "") {
  return R"({"op":"sign","args":{"target":{"kind":"newField","page":")" + page + R"(","rect":)" + rect +
         R"(,"name":")" + name + R"("},"params":{"claimedTime":"D:20260101120000Z")" + (params.empty() ? "" : ",") +
         params + "}}}";
}

class EngineSignedSaveTest : public testing::EngineEditSession {
 protected:
  void SetUp() override {
    EngineEditSession::SetUp();
    if (!signer.ready()) GTEST_SKIP() << "no signing tools";
  }

  syntax::SecretBytes identity() const { return secret_text(read_file(signer.dir() / "id.p12")); }

  // The WriteSigned answer: the bytes written, or the refusal's code.
  struct Outcome {
    std::optional<std::string> section;
    std::string code;
  };
  Outcome write_signed(protocol::DocId doc, const records::SaveRequest& request, syntax::SecretBytes pkcs12,
                       std::string_view password = "pw") {
    const auto answer = save(doc, save_job::WriteSigned{request, std::move(pkcs12), secret_text(password)});
    if (const auto* error = std::get_if<protocol::event::Error>(&answer)) return {std::nullopt, error->message};
    const auto* done = std::get_if<protocol::event::Saved>(&answer);
    const auto* written = done != nullptr ? std::get_if<records::answer::Written>(&done->answer) : nullptr;
    EXPECT_NE(written, nullptr) << testing::answer_text(answer);
    if (written == nullptr) return {std::nullopt, "no answer"};
    return {fetch_all(doc, written->written.len, 16u << 20), ""};
  }
  // The signed file made of `original` and the signed update, adopted.
  fs::path signed_file(protocol::DocId doc, const fs::path& original, const std::string& name,
                       const records::SaveRequest& request = {}) {
    const Outcome outcome = write_signed(doc, request, identity());
    EXPECT_TRUE(outcome.section) << outcome.code;
    EXPECT_TRUE(std::holds_alternative<records::answer::Adopted>(saved(doc, save_job::Adopt{})));
    const fs::path path = dir.path() / name;
    osmirapdf::testing::write_file(path, request.rewrite ? outcome.section.value_or("")
                                                         : read_file(original) + outcome.section.value_or(""));
    return path;
  }
  // No output awaits a fetch, and the signing is still held.
  void expect_nothing_pending_and_held(protocol::DocId doc) {
    const auto fetched = save(doc, save_job::Fetch{0, 16});
    const auto* error = std::get_if<protocol::event::Error>(&fetched);
    EXPECT_TRUE(error != nullptr && error->message == "no-pending-save") << testing::answer_text(fetched);
    EXPECT_FALSE(plan_unchanged(doc));
  }

  std::string pdfsig(const fs::path& file, const std::string& user_password = "") {
    std::vector<std::string> argv = {"pdfsig", "-nssdir", "sql:" + (signer.dir() / "nss").string(), "-nocert"};
    if (!user_password.empty()) argv.insert(argv.end(), {"-upw", user_password});
    argv.push_back(file.string());
    return run_command(argv).output;
  }

  struct Expected {
    std::string digest;     // as openssl names it
    bool cades = true;
    std::string user_password;
  };
  // What pdfsig, openssl and qpdf make of the file's last signature.
  void expect_verified(const fs::path& file, const Expected& expected) {
    SCOPED_TRACE(file.filename().string());
    std::vector<std::string> check = {"qpdf", "--check"};
    if (!expected.user_password.empty()) check.push_back("--password=" + expected.user_password);
    check.push_back(file.string());
    EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(run_command(check)));

    const std::string report = pdfsig(file, expected.user_password);
    EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << report;
    EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;

    const std::string bytes = read_file(file);
    const auto ranges = last_byte_range(bytes);
    ASSERT_TRUE(ranges);
    EXPECT_EQ(ranges->gap_end + ranges->tail, bytes.size());
    EXPECT_EQ(bytes.substr(ranges->gap_start, 1) + bytes.substr(ranges->gap_end - 1, 1), "<>");

    // pdfsig dumps each signature's CMS into the folder it runs in, named after the
    // file; the last is the new one. It stops at a field not yet signed, so for a form
    // holding one the CMS is read from /Contents, zeros after the DER and all.
    std::vector<std::string> dump = {"env", "-C", file.parent_path().string(), "pdfsig", "-nssdir",
                                     "sql:" + (signer.dir() / "nss").string(), "-dump"};
    if (!expected.user_password.empty()) dump.insert(dump.end(), {"-upw", expected.user_password});
    dump.push_back(file.string());
    (void)run_command(dump);
    fs::path cms;
    for (std::size_t n = 0; n < occurrences(report, "Signature #"); ++n)
      if (const fs::path dumped = file.string() + ".sig" + std::to_string(n); fs::exists(dumped)) cms = dumped;
    if (report.find("is not signed") != std::string::npos) {
      cms = file.string() + ".contents";
      std::string der;
      for (auto at = ranges->gap_start + 1; at + 2 < ranges->gap_end; at += 2)
        der.push_back(static_cast<char>(std::stoi(bytes.substr(at, 2), nullptr, 16)));
      osmirapdf::testing::write_file(cms, der);
    }
    ASSERT_TRUE(fs::exists(cms)) << report;

    const fs::path content = file.string() + ".ranges";
    osmirapdf::testing::write_file(content, bytes.substr(0, ranges->gap_start) + bytes.substr(ranges->gap_end));
    const auto verified = run_command({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", cms.string(),
                                       "-content", content.string(), "-CAfile", (signer.dir() / "cert.pem").string(),
                                       "-purpose", "any", "-out", "/dev/null"});
    EXPECT_EQ(verified.exit_code, 0) << verified.output;
    const std::string printed =
        run_command({"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", cms.string()}).output;
    EXPECT_NE(printed.find("algorithm: " + expected.digest), std::string::npos) << printed.substr(0, 2000);
    EXPECT_EQ(printed.find("signingCertificateV2") != std::string::npos, expected.cades);
  }

  // The last signature's /M, /Reason, /Location and /ContactInfo as pikepdf reads them.
  std::string signature_entries(const fs::path& file, const std::string& password = "") {
    const auto ran = run_command(
        {osmirapdf::testing::python3(), "-c",
         "import pikepdf,sys\npdf=pikepdf.open(sys.argv[1],password=sys.argv[2])\n"
         "v=[f.V for f in pdf.Root.AcroForm.Fields if '/V' in f and f.get('/FT')=='/Sig'][-1]\n"
         "print('|'.join(str(v.get(k,'-')) for k in ('/M','/Reason','/Location','/ContactInfo')), int(pdf.Root.AcroForm.SigFlags))",
         file.string(), password});
    EXPECT_EQ(ran.exit_code, 0) << ran.output;
    return ran.output.substr(0, ran.output.find_last_not_of('\n') + 1);
  }

  osmirapdf::testing::Signer signer;
};

// Every sub-filter with every digest, on corpus files of both kinds of cross-reference,
// a point and a visible rectangle, as an update and as a whole new file.
TEST_F(EngineSignedSaveTest, EverySubFilterAndDigestVerifiesOverTheWholeFile) {
  struct Row {
    std::string file;
    std::string subfilter;
    std::string digest;
    std::string rect;
    bool rewrite = false;
  };
  const std::vector<Row> rows = {
      {"dps.pdf", "ETSI.CAdES.detached", "sha256", "[40,40,40,40]"},
      {"Versions.pdf", "ETSI.CAdES.detached", "sha384", "[72,600,272,660]"},
      {"reportlab-userguide.pdf", "ETSI.CAdES.detached", "sha512", "[40,40,40,40]"},
      {"lbxalg.pdf", "adbe.pkcs7.detached", "sha256", "[72,600,272,660]"},
      {"appgroup.pdf", "adbe.pkcs7.detached", "sha384", "[40,40,40,40]"},
      {"dps.pdf", "adbe.pkcs7.detached", "sha512", "[72,600,272,660]", true},
  };
  protocol::DocId doc = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file + " " + row.subfilter + " " + row.digest);
    const fs::path original = osmirapdf::testing::corpus_file(row.file);
    open(doc, original);
    const std::string params = R"("subfilter":")" + std::string(row.subfilter == "ETSI.CAdES.detached" ? "cadesDetached" : "pkcs7Detached") +
                               R"(","digest":")" + row.digest + R"(","reason":"Approved","location":"Zürich","contact":"a@b.example")";
    EXPECT_TRUE(report(doc, edit::Apply{secret_text(log_of({new_field_op(page_id(doc), "seal", row.rect, params)}))}).changed);
    records::SaveRequest request;
    request.rewrite = row.rewrite;
    const fs::path made = signed_file(doc, original, std::to_string(doc) + "-" + row.file, request);
    expect_verified(made, {row.digest, row.subfilter == "ETSI.CAdES.detached", ""});
    EXPECT_EQ(signature_entries(made), "D:20260101120000Z|Approved|Zürich|a@b.example 3");
    // Adopting the signed file consumed the signing.
    EXPECT_TRUE(plan_unchanged(doc));
    ++doc;
  }
}

// A reportlab form's signed copy, then its text field filled and saved as an update:
// the first signed bytes stay as they were and pdfsig still calls the signature valid.
TEST_F(EngineSignedSaveTest, ALaterUpdateKeepsTheSignedBytes) {
  const fs::path form = dir.path() / "reportlab.pdf";
  const auto fields = testing::numbers_in(testing::form_check("widget_ops_check.py", {"reportlab", form.string()}));
  ASSERT_EQ(fields.size(), 2u);
  open(1, form);
  EXPECT_TRUE(report(1, edit::Apply{secret_text(log_of({new_field_op(page_id(1), "seal", "[220,20,380,80]")}))}).changed);
  const fs::path made = signed_file(1, form, "signed.pdf");
  expect_verified(made, {"sha256", true, ""});
  const auto first = signer.report(made);
  ASSERT_EQ(first.size(), 1u);

  EXPECT_TRUE(report(1, edit::Apply{secret_text(log_of({R"({"op":"setFieldValue","args":{"field":"f)" +
                                                       std::to_string(fields[0]) + R"(.0","value":{"type":"text","value":"Grace"}}})"}))})
                  .changed);
  const fs::path filled = write_update(1, made, "filled.pdf");
  EXPECT_EQ(read_file(filled).substr(0, first[0].signed_end), read_file(made).substr(0, first[0].signed_end));
  const std::string report_text = pdfsig(filled);
  EXPECT_NE(report_text.find("Signature is Valid."), std::string::npos) << report_text;
  EXPECT_EQ(report_text.find("Total document signed"), std::string::npos) << report_text;
}

// An encrypted copy opened with its user password: the signature's /Contents stays in
// the clear, so that the signature verifies, while its other strings are encrypted.
TEST_F(EngineSignedSaveTest, AnEncryptedDocumentIsSignedWithContentsInTheClear) {
  const fs::path encrypted = dir.path() / "encrypted.pdf";
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(
      run_command({"qpdf", "--encrypt", "u", "o", "256", "--", osmirapdf::testing::corpus_file("Versions.pdf").string(),
                   encrypted.string()})));
  open(1, encrypted);
  ASSERT_TRUE(std::holds_alternative<protocol::event::Unlocked>(
      ask(protocol::request::Unlock{next_req++, 1, secret_text("u")})));
  EXPECT_TRUE(report(1, edit::Apply{secret_text(log_of({new_field_op(page_id(1), "seal", "[72,600,272,660]",
                                                                      R"("reason":"Checked")")}))})
                  .changed);
  const fs::path made = signed_file(1, encrypted, "signed.pdf");
  expect_verified(made, {"sha256", true, "u"});
  EXPECT_EQ(signature_entries(made, "u"), "D:20260101120000Z|Checked|-|- 3");
  EXPECT_EQ(read_file(made).find("Checked"), std::string::npos);
}

// Two signings in one log: the saved signature is the second's, in its own field.
TEST_F(EngineSignedSaveTest, TheLatestSigningOfALogIsTheOneSigned) {
  const fs::path form = dir.path() / "signatures.pdf";
  ASSERT_FALSE(testing::form_check("field_definition_check.py", {"signatures", form.string()}).empty());
  open(1, form);
  const std::string page = page_id(1);
  EXPECT_TRUE(report(1, edit::Apply{secret_text(log_of({new_field_op(page, "first", "[30,30,30,30]"),
                                                        new_field_op(page, "second", "[30,30,30,30]",
                                                                     R"("digest":"sha384")")}))})
                  .changed);
  const fs::path made = signed_file(1, form, "signed.pdf");
  // pdfsig lists the form's unsigned signature fields too; one field is signed.
  std::vector<std::string> signed_fields;
  for (const auto& reported : signer.report(made))
    if (reported.signed_end != 0) signed_fields.push_back(reported.field);
  EXPECT_EQ(signed_fields, std::vector<std::string>{"second"});
  expect_verified(made, {"sha384", true, ""});
}

// An identity that cannot sign, a reserve too small and a save without an identity are
// refused with nothing pending and the signing still held; a dropped output keeps it.
TEST_F(EngineSignedSaveTest, BadIdentitiesAndPlainSavesLeaveTheSigningHeld) {
  // The key made by genpkey from its options (from parameters made first when given).
  const auto made_identity = [&](const std::string& name, const std::vector<std::string>& key_options,
                                 const std::vector<std::string>& parameter_options = {}) {
    const std::string key = (dir.path() / (name + ".key")).string();
    const std::string cert = (dir.path() / (name + ".pem")).string();
    const std::string p12 = (dir.path() / (name + ".p12")).string();
    std::vector<std::string> generate = {"openssl", "genpkey"};
    if (!parameter_options.empty()) {
      const std::string parameters = (dir.path() / (name + ".param")).string();
      std::vector<std::string> make_parameters = {"openssl", "genpkey", "-genparam", "-out", parameters};
      make_parameters.insert(make_parameters.end(), parameter_options.begin(), parameter_options.end());
      EXPECT_EQ(run_command(make_parameters).exit_code, 0);
      generate.insert(generate.end(), {"-paramfile", parameters});
    }
    generate.insert(generate.end(), key_options.begin(), key_options.end());
    generate.insert(generate.end(), {"-out", key});
    EXPECT_EQ(run_command(generate).exit_code, 0);
    EXPECT_EQ(run_command({"openssl", "req", "-x509", "-new", "-key", key, "-out", cert, "-days", "30", "-subj",
                           "/CN=Weak", "-sha256"})
                  .exit_code,
              0);
    EXPECT_EQ(run_command({"openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12, "-passout",
                           "pass:pw"})
                  .exit_code,
              0);
    return secret_text(read_file(p12));
  };
  const std::string whole = read_file(signer.dir() / "id.p12");

  const fs::path original = osmirapdf::testing::corpus_file("dps.pdf");
  open(1, original);
  const std::string page = page_id(1);
  EXPECT_TRUE(report(1, edit::Apply{secret_text(log_of({new_field_op(page, "seal", "[40,40,40,40]")}))}).changed);

  struct Row {
    std::string what;
    syntax::SecretBytes pkcs12;
    std::string password;
    std::string code;
  };
  const std::vector<Row> rows = {
      {"a wrong password", identity(), "wrong", "sign-signer-failed"},
      {"a truncated file", secret_text(whole.substr(0, whole.size() / 2)), "pw", "sign-signer-failed"},
      {"no PKCS#12 at all", secret_text("not a key"), "pw", "sign-signer-failed"},
      {"a DSA key", made_identity("dsa", {}, {"-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:2048"}), "pw",
       "sign-key-unsupported"},
      {"a 1024-bit RSA key", made_identity("rsa1024", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024"}), "pw",
       "sign-key-unsupported"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(write_signed(1, {}, syntax::SecretBytes(row.pkcs12.view()), row.password).code, row.code);
    expect_nothing_pending_and_held(1);
  }

  // A save with no identity would write the document unsigned.
  const auto refused_code = [&](protocol::SaveJob job) {
    const auto answer = save(1, std::move(job));
    const auto* error = std::get_if<protocol::event::Error>(&answer);
    return error != nullptr ? error->message : testing::answer_text(answer);
  };
  EXPECT_EQ(refused_code(save_job::Write{{}}), "sign-signer-failed");
  expect_nothing_pending_and_held(1);
  EXPECT_EQ(refused_code(save_job::WriteWithLog{secret_text(R"({"v":1,"ops":[{"op":"setPageLabels","args":{"ranges":[]}}]})"), {}}),
            "sign-signer-failed");
  expect_nothing_pending_and_held(1);

  // A dropped output keeps the signing for the next save.
  EXPECT_TRUE(write_signed(1, {}, identity()).section);
  EXPECT_TRUE(std::holds_alternative<records::answer::Dropped>(saved(1, save_job::Drop{})));
  expect_nothing_pending_and_held(1);

  // The latest signing asks for 100 bytes, which no signature fits.
  EXPECT_TRUE(report(1, edit::Apply{secret_text(log_of({new_field_op(page, "small", "[40,40,40,40]", R"("reserve":100)")}))})
                  .changed);
  EXPECT_EQ(write_signed(1, {}, identity()).code, "sign-placeholder-too-small");
  expect_nothing_pending_and_held(1);

  // With no signing held, a signed save has nothing to complete.
  open(2, original);
  EXPECT_EQ(write_signed(2, {}, identity()).code, "sign-signer-failed");
}

}  // namespace
}  // namespace osmirapdf::engine::signed_save_test
