// Protecting a document and taking its protection off: the checks of setEncryption
// and removeEncryption in their order on small documents (encrypted ones made by
// qpdf), and what a batch leaves pending for the save.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using testing::ops_services;

// The pdfaid part and conformance entries are what make this packet a PDF/A claim.
constexpr std::string_view kPdfaPacket =
    R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>)"
    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
    R"(<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/">)"
    R"(<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>)"
    R"(</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";

// The same wrapper without the pdfaid entries, to show that a Metadata stream alone does not block
// encryption.
constexpr std::string_view kPlainPacket =
    R"(<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>)"
    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
    R"(<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/" dc:format="application/pdf"/>)"
    R"(</rdf:RDF></x:xmpmeta><?xpacket end="w"?>)";

// One page; with a packet, the catalog's Metadata stream holds it.
std::string protection_document(std::string_view packet = "") {
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, packet.empty() ? "<< /Type /Catalog /Pages 2 0 R >>"
                               : "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  // Length counts the packet alone, not the line breaks that set it off from the stream keywords.
  if (!packet.empty())
    pdf.object(4, "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) + " >>\nstream\n" +
                      std::string(packet) + "\nendstream");
  // Size is one more than the highest object number, so it follows whether object 4 was written.
  pdf.table(packet.empty() ? "/Size 4 /Root 1 0 R" : "/Size 5 /Root 1 0 R");
  return pdf.bytes();
}

Document open_protected(std::string bytes, std::string password = "") {
  auto document = ::osmirapdf::testing::open_session(std::move(bytes), ops_services(), std::move(password));
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message());
  return std::move(*document);
}

// The copy qpdf encrypts with the user password "u" and the owner password "o".
std::string encrypted_bytes(const std::vector<std::string>& restrictions) {
  const auto plain = ::osmirapdf::testing::kept_file(protection_document(), "protection-plain.pdf");
  // After --encrypt qpdf expects the user password, the owner password and the key length in that
  // order, then any restrictions, and a closing "--". The restrictions must therefore be added
  // between these two steps.
  std::vector<std::string> arguments{"--encrypt", "u", "o", "256"};
  arguments.insert(arguments.end(), restrictions.begin(), restrictions.end());
  arguments.push_back("--");
  const auto made = ::osmirapdf::testing::qpdf_copy(plain, arguments);
  EXPECT_FALSE(made.path.empty()) << made.made.output;
  // A failed qpdf run is reported above and yields an empty string in place of file contents.
  return made.path.empty() ? std::string() : ::osmirapdf::testing::read_file(made.path);
}

// Joins whole operations into one log, with a comma before each but the first, so two operations A
// and B become "ops":[A,B]. They are applied as a single batch.
std::string protection_log(std::initializer_list<std::string_view> ops) {
  std::string log = R"({"v":1,"ops":[)";
  bool first = true;
  for (const std::string_view op : ops) {
    if (!first) log += ',';
    first = false;
    log += op;
  }
  return log + "]}";
}

// These passwords differ from the "u" and "o" that qpdf sets and from those in the other logs, so
// a test can tell which operation left its settings.
constexpr std::string_view kSetOp = R"({"op":"setEncryption","args":{"user":"u2","owner":"o2"}})";
constexpr std::string_view kRemoveOp = R"({"op":"removeEncryption","args":{}})";

// Empty when the batch applied, else the error's code.
std::string apply_protection(Document& document, const std::string& log) {
  // The view borrows the log's bytes, which the caller's string keeps alive throughout the call.
  auto applied = apply_ops(document, syntax::BytesView(log.data(), log.size()));
  return applied ? std::string() : std::string(applied.error().code());
}

std::string set_args(std::string_view args) {
  return R"({"op":"setEncryption","args":)" + std::string(args) + "}";
}

TEST(ProtectionTest, ChecksComeInTheirOrder) {
  const std::string pdfa = protection_document(kPdfaPacket);
  struct Row {
    std::string_view name;
    std::string bytes;
    std::string log;
    std::string_view code;
  };
  // The first four rows use the PDF/A document, so each of the first three would also fail the
  // later PDF/A check; the code it gets instead proves the order. A null password counts as
  // withheld, while an empty or absent one is simply not set, which is refused only when neither
  // password is given.
  const Row rows[] = {
      {"a withheld user password", pdfa, protection_log({set_args(R"({"user":null,"owner":"o"})")}), "secret-missing"},
      {"a withheld owner password", pdfa, protection_log({set_args(R"({"user":"u","owner":null})")}), "secret-missing"},
      {"no password at all", pdfa, protection_log({set_args(R"({"user":"","permissions":{"copy":false}})")}),
       "encryption-no-password"},
      {"a PDF/A claim", pdfa, protection_log({set_args(R"({"user":"u"})")}), "encryption-pdfa-conflict"},
      {"removing what is not there", protection_document(), protection_log({kRemoveOp}), "not-encrypted"},
      {"a packet without a claim", protection_document(kPlainPacket), protection_log({set_args(R"({"user":"u"})")}), ""},
      {"an owner password alone", protection_document(), protection_log({set_args(R"({"owner":"o"})")}), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = open_protected(row.bytes);
    // Taken before the batch, so the check below is on the change: one step up when the batch
    // applies, none when it is refused.
    const std::uint64_t generation = document.history().generation;
    EXPECT_EQ(apply_protection(document, row.log), row.code);
    EXPECT_EQ(document.pending_protection().has_value(), row.code.empty());
    EXPECT_EQ(document.history().generation, generation + (row.code.empty() ? 1 : 0));
    // Protection is no step of the history.
    EXPECT_TRUE(document.history().undo.empty());
  }
}

TEST(ProtectionTest, ABatchLeavesItsLatestChangePending) {
  Document owner_only = open_protected(protection_document());
  ASSERT_EQ(apply_protection(owner_only, protection_log({set_args(
                                  R"({"owner":"o","permissions":{"print":"lowResolution","comment":false},)"
                                  R"("encryptMetadata":false})")})),
            "");
  ASSERT_TRUE(owner_only.pending_protection());
  const auto& settings = owner_only.pending_protection()->encryption;
  ASSERT_TRUE(settings);
  // No user password was given, so it reads as empty and the owner password alone is enough.
  EXPECT_TRUE(settings->user.empty());
  EXPECT_EQ(settings->owner.view(), "o");
  // Only print and comment were named in the arguments; the permissions left out default to
  // allowed. The single false is the one for comment.
  EXPECT_EQ(settings->permissions,
            (records::SecurityPermissions{records::PrintPermission::LowResolution, true, true, false, true}));
  EXPECT_FALSE(settings->encrypt_metadata);

  Document twice = open_protected(protection_document());
  // Both operations set passwords in one batch, and the second replaces the first, so "u2" is
  // pending and not "first".
  ASSERT_EQ(apply_protection(twice, protection_log({set_args(R"({"user":"first"})"), kSetOp})), "");
  ASSERT_TRUE(twice.pending_protection() && twice.pending_protection()->encryption);
  EXPECT_EQ(twice.pending_protection()->encryption->user.view(), "u2");

  // The file must really be encrypted here, since removeEncryption on a plain one gives
  // "not-encrypted". It is opened with the owner password, and the removal, coming last in the
  // batch, wins over the setEncryption before it.
  Document removed = open_protected(encrypted_bytes({}), "o");
  ASSERT_EQ(apply_protection(removed, protection_log({kSetOp, kRemoveOp})), "");
  ASSERT_TRUE(removed.pending_protection());
  EXPECT_TRUE(removed.pending_protection()->removes());
  // A refused batch leaves the earlier pending change as it was.
  EXPECT_EQ(apply_protection(removed, protection_log({set_args(R"({"user":null})")})), "secret-missing");
  EXPECT_TRUE(removed.pending_protection()->removes());
}

TEST(ProtectionTest, RestrictionsInForceNeedTheOwnerPassword) {
  struct Row {
    std::string_view name;
    std::vector<std::string> restrictions;
    std::string password;
    std::string_view code;  // of both setEncryption and removeEncryption
  };
  // The first row restricts nothing, so the user password is enough. A restriction on changes or
  // only on printing makes both operations ask for the owner password, and the last row shows that
  // opening with it lifts the refusal.
  const Row rows[] = {
      {"every permission, opened with the user password", {}, "u", ""},
      {"no changes allowed, opened with the user password", {"--modify=none"}, "u", "owner-password-required"},
      {"no printing, opened with the user password", {"--print=none"}, "u", "owner-password-required"},
      {"no changes allowed, opened with the owner password", {"--modify=none"}, "o", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string bytes = encrypted_bytes(row.restrictions);
    for (const std::string_view op : {kSetOp, kRemoveOp}) {
      // Each operation gets a newly opened document, so a change left pending by setEncryption
      // cannot affect the result of removeEncryption. The encrypted bytes are the same for both
      // and are made once per row.
      Document document = open_protected(bytes, row.password);
      EXPECT_EQ(apply_protection(document, protection_log({op})), row.code) << op;
    }
  }
}

}  // namespace
}  // namespace osmirapdf::ops
