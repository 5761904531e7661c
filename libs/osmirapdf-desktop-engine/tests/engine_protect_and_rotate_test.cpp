// Protecting a document and turning one of its pages, end to end: the logs applied by
// the real engine program over pipes, with the Security answer, undo and redo and the
// refusals; and the same edits saved in this process over the engine's own services,
// the files checked by qpdf and pdfinfo.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/services/services.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"
#include "support/edit_session.hpp"
#include "support/engine_process.hpp"
#include "support/event_log.hpp"
#include "support/protection_tools.hpp"

namespace osmirapdf::engine {
namespace {

namespace fs = std::filesystem;
namespace event = protocol::event;
namespace request = protocol::request;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;
using testing::qpdf_encryption;
using testing::one_op_log;
using testing::secret_text;
using testing::saved_file_bytes;

// Edits are written as logs of one operation and tried in two ways. The fixture's tests send them
// to a running engine and look at the edit report, the Security answer or the name of the refusal.
// The save tests apply such logs to a Document opened in this process, write the saved bytes to a
// temporary folder and let qpdf and pdfinfo judge them. Protection is held as pending state beside
// the undo history and takes effect in the saved file, whereas a page rotation is an ordinary step
// that undo and redo move across.
constexpr std::string_view kProtect =
    R"({"user":"u","owner":"o","permissions":{"print":"lowResolution","copy":false,"comment":false}})";
const std::string kProtectLog = one_op_log("setEncryption", kProtect);
const std::string kRemoveLog = one_op_log("removeEncryption", "{}");

// A copy qpdf makes of `source` with the arguments before its two file names.
fs::path qpdf_variant(const fs::path& source, const fs::path& out, std::vector<std::string> arguments) {
  // The file names are appended right after the arguments, so a caller using --encrypt has to
  // close that option group with its own "--".
  std::vector<std::string> argv{"qpdf"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.insert(argv.end(), {source.string(), out.string()});
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(run_command(argv))) << out;
  return out;
}

class EngineProtectAndRotateTest : public testing::EngineEditSession {
 protected:
  // The ASSERT inside returns from this helper alone; the calling test goes on after a failed
  // unlock.
  void unlock(protocol::DocId doc, std::string_view password) {
    const auto unlocked = ask(request::Unlock{next_req++, doc, secret_text(password)});
    ASSERT_TRUE(std::holds_alternative<event::Unlocked>(unlocked)) << testing::answer_text(unlocked);
  }
  // This reads the protection state without editing. A report lacking the text fails the check and
  // yields JSON null instead of touching an empty optional.
  Json security(protocol::DocId doc) {
    const auto answered = report(doc, edit::Security{});
    EXPECT_TRUE(answered.security.has_value());
    return Json::parse(answered.security.value_or("null"));
  }
  // The sizes come from DescribePages and not from the edit report, so a test can see that both
  // agree after an edit. Another answer fails the check and gives an empty list.
  std::vector<records::PageDimensions> described_sizes(protocol::DocId doc) {
    const auto described = ask(request::DescribePages{next_req++, doc});
    const auto* info = std::get_if<event::PageInfo>(&described);
    EXPECT_NE(info, nullptr) << testing::answer_text(described);
    return info != nullptr ? info->sizes : std::vector<records::PageDimensions>{};
  }
};

TEST_F(EngineProtectAndRotateTest, ProtectionWaitsForTheSaveAndIsNoHistoryStep) {
  open(1, corpus_file("README.pdf"));
  const records::EditReport applied = report(1, edit::Apply{secret_text(kProtectLog)});
  // A pending protection leaves the document's content alone, so the report shows neither a change
  // nor a touched page.
  EXPECT_FALSE(applied.changed);
  EXPECT_TRUE(applied.touched.empty());
  // kProtect does not name assemble or fillForms, and both are expected as true: a permission left
  // out counts as granted. The user password "u" is what makes requireOpen true.
  const Json pending = Json::parse(R"({"encryptMetadata":true,"limit":true,"permissions":{"assemble":true,)"
                                   R"("comment":false,"copy":false,"fillForms":true,"print":"lowResolution"},)"
                                   R"("requireOpen":true})");
  Json described = security(1);
  EXPECT_EQ(described.at("pending"), "set");
  EXPECT_EQ(described.at("pendingProtection"), pending);
  // "info" describes the protection the opened file already has, and README.pdf has none.
  EXPECT_EQ(described.at("info"), nullptr);
  // Nothing to undo: the protection is cancelled and redone on its own.
  EXPECT_FALSE(report(1, edit::Undo{}).reversal.has_value());
  EXPECT_EQ(security(1).at("pending"), "set");
  described = Json::parse(report(1, edit::CancelEncryption{}).security.value_or("null"));
  EXPECT_EQ(described.at("pending"), nullptr);
  EXPECT_EQ(described.at("pendingProtection"), nullptr);
  // RedoProtection carries no passwords or permissions, so the engine has to bring back what the
  // cancel set aside.
  report(1, edit::RedoProtection{});
  EXPECT_EQ(security(1).at("pendingProtection"), pending);

  // Removal is refused while the file itself is open, whatever is pending.
  EXPECT_EQ(refusal(1, kRemoveLog), "not-encrypted");
  EXPECT_EQ(security(1).at("pending"), "set");
  // An owner password alone protects the permissions only.
  report(1, edit::Apply{secret_text(one_op_log("setEncryption", R"({"user":"","owner":"o"})"))});
  // The second log replaces the pending protection as a whole: the empty user password turns
  // requireOpen to false. "limit" stays true although this log names no permission.
  described = security(1);
  EXPECT_EQ(described.at("pendingProtection").at("requireOpen"), false);
  EXPECT_EQ(described.at("pendingProtection").at("limit"), true);
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST_F(EngineProtectAndRotateTest, ProtectionRefusalsReachTheWire) {
  // The PDF/A-2B document as pikepdf writes it, and the same without its packet.
  const fs::path pdfa = dir.path() / "pdfa.pdf";
  const fs::path without = dir.path() / "no-packet.pdf";
  for (const auto& [out, script] :
       {std::pair{pdfa, "pdf.save(sys.argv[2])"}, std::pair{without, "del pdf.Root.Metadata\npdf.save(sys.argv[2])"}}) {
    // After -c, argv[1] is the corpus file and argv[2] the output. The second script removes the
    // metadata stream before it saves.
    const auto made = run_command({osmirapdf::testing::python3(), "-c",
                                   std::string("import sys, pikepdf\npdf = pikepdf.open(sys.argv[1])\n") + script,
                                   corpus_file("l3pdfmeta.pdf").string(), out.string()});
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }
  open(1, pdfa);
  EXPECT_EQ(refusal(1, kProtectLog), "encryption-pdfa-conflict");
  EXPECT_EQ(security(1).at("pending"), nullptr);
  open(2, without);
  // The helper gives "not refused" when the edit went through, so this call really applies the log
  // and leaves a pending protection behind.
  EXPECT_EQ(refusal(2, kProtectLog), "not refused");
  EXPECT_EQ(security(2).at("pending"), "set");

  const fs::path plain = corpus_file("README.pdf");
  open(3, plain);
  EXPECT_EQ(refusal(3, kRemoveLog), "not-encrypted");
  // A null user password is a missing secret, unlike the empty one accepted in the test above. The
  // next line gives permissions with no password at all.
  EXPECT_EQ(refusal(3, one_op_log("setEncryption", R"({"user":null,"owner":"o"})")), "secret-missing");
  EXPECT_EQ(refusal(3, one_op_log("setEncryption", R"({"permissions":{"copy":false}})")), "encryption-no-password");

  const fs::path locked =
      qpdf_variant(plain, dir.path() / "locked.pdf", {"--encrypt", "u", "o", "256", "--modify=none", "--"});
  open(4, locked);
  unlock(4, "u");
  // Opened with the user password, the document refuses both removing and replacing the
  // protection, and neither attempt leaves anything pending.
  EXPECT_EQ(refusal(4, kRemoveLog), "owner-password-required");
  EXPECT_EQ(refusal(4, kProtectLog), "owner-password-required");
  EXPECT_EQ(security(4).at("pending"), nullptr);
  // The owner password lifts the restriction.
  report(4, edit::AuthenticateOwner{secret_text("o")});
  EXPECT_EQ(refusal(4, kRemoveLog), "not refused");
  EXPECT_EQ(security(4).at("pending"), "remove");
  EXPECT_TRUE(engine.wait().lines.empty());
}

// qpdf uses its exit code as the answer to a question: for --requires-password and --is-encrypted,
// 0 means yes and 2 means not encrypted. For --check, 0 means that no problem was found.
int exit_code_of(const std::vector<std::string>& argv) { return run_command(argv).exit_code; }

TEST(EngineProtectionSaveTest, RewritesCarryThePendingProtection) {
  TempDir dir;
  const fs::path source = corpus_file("README.pdf");
  const std::string original = read_file(source);
  auto opened = osmirapdf::testing::open_session(original, document_services());
  ASSERT_TRUE(opened) << opened.error().message();
  Document& document = *opened;
  ASSERT_TRUE(apply_ops(document, syntax::BytesView(kProtectLog.data(), kProtectLog.size())));
  // As in the engine test, the protection adds no undo step.
  EXPECT_TRUE(document.history().undo.empty());

  const fs::path out = dir.path() / "protected.pdf";
  write_file(out, saved_file_bytes(document, original, true));
  const auto shown = qpdf_encryption(out, "u");
  // Revision 6 is the AES-256 handler. In the value checked next, the granted bits give 4 + 256 +
  // 512 + 1024 and the reserved bits 7 and 8 give 64 + 128, so the low twelve bits are 1988, or
  // 4096 - 2108. The bits above them are set, which makes the number negative.
  EXPECT_EQ(shown.at("R"), "6");
  // Bits 3 (low-resolution printing), 9 (forms), 10 (accessibility) and 11 (assembly)
  // with the reserved ones: no copying, annotating, changing or high-resolution printing.
  EXPECT_EQ(shown.at("P"), "-2108");
  const std::pair<std::string, std::string> expected[] = {
      {"print low resolution", "allowed"},
      {"print high resolution", "not allowed"},
      {"extract for any purpose", "not allowed"},
      {"modify annotations", "not allowed"},
      {"modify forms", "allowed"},
      {"modify document assembly", "allowed"},
  };
  for (const auto& [line, value] : expected) EXPECT_EQ(shown.at(line), value) << line;
  // The user password "u" is needed to open the file, and the owner password "o" has to open it as
  // well.
  EXPECT_EQ(exit_code_of({"qpdf", "--requires-password", out.string()}), 0);
  EXPECT_EQ(exit_code_of({"qpdf", "--check", "--password=o", out.string()}), 0);

  // Cancelled, the rewrite is as open as the original; redone, protected again.
  ASSERT_TRUE(clear_pending(document));
  const fs::path cancelled = dir.path() / "cancelled.pdf";
  write_file(cancelled, saved_file_bytes(document, original, true));
  EXPECT_EQ(exit_code_of({"qpdf", "--is-encrypted", cancelled.string()}), 2);
  EXPECT_EQ(exit_code_of({"qpdf", "--check", cancelled.string()}), 0);
  // In this process the redo is done by applying the same log again. The three saves all come from
  // one Document, so a save must leave it usable.
  ASSERT_TRUE(apply_ops(document, syntax::BytesView(kProtectLog.data(), kProtectLog.size())));
  const fs::path redone = dir.path() / "redone.pdf";
  write_file(redone, saved_file_bytes(document, original, true));
  EXPECT_EQ(exit_code_of({"qpdf", "--requires-password", redone.string()}), 0);

  // Removing the protection of a file opened with its owner password.
  const fs::path encrypted = qpdf_variant(source, dir.path() / "encrypted.pdf", {"--encrypt", "u", "o", "256", "--"});
  const std::string encrypted_bytes = read_file(encrypted);
  // The session is opened with the owner password, because removal is refused with
  // "owner-password-required" when just the user password of a restricted file is known.
  auto owned = osmirapdf::testing::open_session(encrypted_bytes, document_services(), "o");
  ASSERT_TRUE(owned) << owned.error().message();
  ASSERT_TRUE(apply_ops(*owned, syntax::BytesView(kRemoveLog.data(), kRemoveLog.size())));
  const fs::path removed = dir.path() / "removed.pdf";
  // Asked as an incremental save, which removal turns into a rewrite.
  write_file(removed, saved_file_bytes(*owned, encrypted_bytes, false));
  EXPECT_EQ(exit_code_of({"qpdf", "--is-encrypted", removed.string()}), 2);
  EXPECT_EQ(exit_code_of({"qpdf", "--check", removed.string()}), 0);
}

TEST_F(EngineProtectAndRotateTest, RotatePageIsUndoneAndRedone) {
  open(1, corpus_file("auto-multiple-choice.en.pdf"));
  // With nothing to undo this changes nothing, but its report still lists the pages and so
  // supplies their ids.
  const std::vector<records::EditedPage> pages = report(1, edit::Undo{}).pages;
  ASSERT_GT(pages.size(), 3u);
  ASSERT_EQ(pages[2].size.rotate, 0);
  const std::string log = one_op_log("rotatePage", R"({"page":")" + pages[2].id + R"(","rotate":90})");
  const records::EditReport applied = report(1, edit::Apply{secret_text(log)});
  EXPECT_TRUE(applied.changed);
  EXPECT_EQ(applied.touched, std::vector{pages[2].id});
  ASSERT_EQ(applied.pages.size(), pages.size());
  EXPECT_EQ(applied.pages[2].size.rotate, 90);
  // The neighbouring page has to stay equal in every compared member, not just in its rotation.
  EXPECT_EQ(applied.pages[1], pages[1]);
  EXPECT_EQ(described_sizes(1).at(2).rotate, 90);

  const records::EditReport undone = report(1, edit::Undo{});
  EXPECT_EQ(undone.reversal, records::Reversal::Applied);
  // Undo is compared over the whole page list, so a leftover change on another page would fail as
  // well.
  EXPECT_EQ(undone.pages, pages);
  EXPECT_EQ(described_sizes(1).at(2).rotate, 0);
  const records::EditReport redone = report(1, edit::Redo{});
  EXPECT_EQ(redone.reversal, records::Reversal::Applied);
  EXPECT_EQ(redone.pages[2].size.rotate, 90);
  EXPECT_EQ(described_sizes(1).at(2).rotate, 90);
  // Asked again for what it shows, nothing is written.
  EXPECT_FALSE(report(1, edit::Apply{secret_text(log)}).changed);
  EXPECT_TRUE(engine.wait().lines.empty());
}

TEST(EngineRotatePageSaveTest, SavedFilesShowTheTurnedPage) {
  TempDir dir;
  const fs::path source = corpus_file("auto-multiple-choice.en.pdf");
  const std::string original = read_file(source);
  auto opened = osmirapdf::testing::open_session(original, document_services());
  ASSERT_TRUE(opened) << opened.error().message();
  Document& document = *opened;
  // No edit report is at hand here, so the page id is read from the page tree and turned into the
  // text form that logs use.
  auto tree = model::read_page_tree(document.reader());
  ASSERT_TRUE(tree);
  ASSERT_GT(tree->ids.size(), 3u);
  const std::string log =
      one_op_log("rotatePage", R"({"page":")" + model::element_id_text(tree->ids[2]) + R"(","rotate":90})");
  ASSERT_TRUE(apply_ops(document, syntax::BytesView(log.data(), log.size())));
  // Both kinds of save start from the same edited Document. The rewrite comes first and must not
  // use up the edit that the incremental save then has to write.
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "full rewrite" : "incremental");
    const fs::path out = dir.path() / (full ? "full.pdf" : "incremental.pdf");
    write_file(out, saved_file_bytes(document, original, full));
    EXPECT_EQ(exit_code_of({"qpdf", "--check", out.string()}), 0);
    // Index 2 in the page tree is page 3 for pdfinfo, which counts from one.
    std::string info = run_command({"pdfinfo", "-f", "3", "-l", "3", out.string()}).output;
    // pdfinfo pads its columns: "Page    3 rot:   90".
    std::erase(info, ' ');
    // The line breaks at both ends tie the match to one whole line, so a longer number beginning
    // with 90 would not pass.
    EXPECT_NE(info.find("\nPage3rot:90\n"), std::string::npos) << info;
  }
}

}  // namespace
}  // namespace osmirapdf::engine
