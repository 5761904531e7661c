// The edit handler's applied paths over the real document session, with stand-in
// operations that write only what each case needs: what an applied log leaves behind
// is checked here apart from the operation library, whose operations the engine's
// end-to-end tests run.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/worker/worker.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/records/edit_report.hpp"
#include "osmirapdf/session_services.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "support/event_log.hpp"

namespace osmirapdf::engine {
namespace {

namespace request = protocol::request;
namespace event = protocol::event;
namespace edit = protocol::edit;
using Kind = protocol::ErrorKind;

// Writes the object under its number with generation 0, replacing what the fixture put there. A
// failure of the store is turned into an OpError, the only error type an operation may return.
std::expected<void, OpError> put(Document& document, std::uint32_t number, std::string_view text) {
  auto done =
      document.store().put_object(syntax::ObjectId{number, 0}, osmirapdf::testing::parse(text));
  if (!done) return std::unexpected(OpError(done.error()));
  return {};
}

// Operations chosen by what the log's text holds: "failing" fails with "invalid-op",
// "setEncryption" and "removeEncryption" ask for a protection change,
// "insertTwoPages" adds two pages; every other log changes the Info dictionary. With
// `replay_fails`, no undo or redo can be applied.
struct StandInEdits final : osmirapdf::testing::TestEdits {
  // Each log handed to parse_op_log, in order. Mutable because the services are shared as const,
  // while the tests still clear this list and set the flag below.
  mutable std::vector<std::string> parsed;
  mutable bool replay_fails = false;

  std::expected<ReplayedEntry, DocumentError> apply_history_entry(Document& document,
                                                                  const HistoryEntry& entry) const override {
    if (replay_fails) return std::unexpected(OpError(OpError::Kind::InvalidOp, "cannot replay"));
    return TestEdits::apply_history_entry(document, entry);
  }

  static OpHandle op(osmirapdf::testing::ClosureOp::Run run) {
    return osmirapdf::testing::closure_op(std::move(run));
  }
  // Only puts a protection change on the open transaction and writes no object. A change without
  // encryption stands for removal, one with it for setting protection. The passwords in the log
  // are not read here, so whatever a test finds kept comes from the edit handler.
  static OpHandle protection(bool removes) {
    return op([removes](Document& document) -> std::expected<void, OpError> {
      records::ProtectionChange change;
      if (!removes) change.encryption.emplace();
      document.transaction()->protection = std::move(change);
      return {};
    });
  }

  std::expected<std::vector<OpHandle>, OpError> parse_op_log(
      syntax::BytesView bytes) const override {
    const std::string text(bytes);
    // Recorded before the kind of log is chosen, so failing logs are listed too. An empty list
    // therefore proves that the handler turned a log away before it came here.
    parsed.push_back(text);
    // Looked for first, so a log that asks for encryption can still be made to fail by holding
    // this word anywhere, even as an argument.
    if (text.find("failing") != std::string::npos) {
      return std::vector{op([](Document&) -> std::expected<void, OpError> {
        return std::unexpected(OpError(OpError::Kind::InvalidOp, "refused"));
      })};
    }
    if (text.find("removeEncryption") != std::string::npos) return std::vector{protection(true)};
    if (text.find("setEncryption") != std::string::npos) return std::vector{protection(false)};
    if (text.find("insertTwoPages") != std::string::npos) {
      return std::vector{op([](Document& document) -> std::expected<void, OpError> {
        std::string kids = "3 0 R";
        for (const std::string_view page :
             {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 20] >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 30 40] >>"}) {
          auto added = document.store().add_object(osmirapdf::testing::parse(page));
          if (!added) return std::unexpected(OpError(added.error()));
          // The new pages are listed under whatever numbers the store gave them, after the first
          // page.
          kids += " " + std::to_string(added->number) + " 0 R";
        }
        // The count is fixed at 3, which is right only while the document holds the fixture's
        // single page.
        return put(document, 2, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
      })};
    }
    // Any other log counts as a valid edit of the Info dictionary, so names such as setInfo and
    // rotatePage in the tests have the same effect here.
    return std::vector{
        op([](Document& document) { return put(document, 4, "<< /Title (edited) >>"); })};
  }
  // The list of what to sanitise is ignored; one object is changed, so a preview has exactly one
  // change to report.
  std::expected<OpHandle, OpError> sanitise_op(syntax::BytesView) const override {
    return op([](Document& document) { return put(document, 4, "<< >>"); });
  }
  ChangeRecordHandle fold_committed(Document&, const ChangeSets*) const override {
    return std::make_shared<const osmirapdf::testing::LabelRecord>("step");
  }
  // The mark "touched" differs from the "previewed" of touched_elements, so a test can tell which
  // of the two an answer was built from.
  EditReportHandle report(const Document&, const ChangeRecord* record) const override {
    auto made = std::make_shared<records::EditReport>();
    made->changed = record != nullptr;
    made->touched = {"touched"};
    return made;
  }
  std::vector<std::string> touched_elements(
      const Document&, std::span<const cos::ObjectChange> changes) const override {
    // One entry for each changed object, so the length of the list shows how many objects were
    // changed.
    return std::vector<std::string>(changes.size(), "previewed");
  }
};

std::shared_ptr<Document> stand_in_document(std::shared_ptr<const StandInEdits> edits) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
      .object(4, "<< /Title (first) >>");
  pdf.table("/Size 5 /Root 1 0 R /Info 4 0 R");
  auto source = osmirapdf::testing::memory_source(pdf.bytes());
  auto opened = open_document(std::move(source), cos::OpenOptions{},
                              DocumentServices{model::model_services(), edits, edits, nullptr});
  // An ASSERT cannot be used in a function that returns a value, so a failed opening is reported
  // here and null is returned.
  EXPECT_TRUE(opened.has_value());
  return opened ? std::make_shared<Document>(std::move(*opened)) : nullptr;
}

std::vector<std::string> texts_of(const std::vector<syntax::SecretBytes>& list) {
  std::vector<std::string> out;
  // The length is passed along, so the copy does not depend on a terminating zero.
  for (const auto& entry : list) out.emplace_back(entry.data(), entry.size());
  return out;
}

// Names both a user and an owner password and denies copying; the tests expect requireOpen to be
// true after it.
constexpr std::string_view kEncrypt =
    R"({"v":1,"ops":[{"op":"setEncryption","args":{"user":"u1","owner":"o1","permissions":{"copy":false}}}]})";
// After this one requireOpen is false and only "o2" is added to the kept passwords, so the two
// logs can be told apart by their effects.
constexpr std::string_view kEncryptAgain =
    R"({"v":1,"ops":[{"op":"setEncryption","args":{"user":"","owner":"o2"}}]})";

// Runs jobs through run_job, as the worker loop does, against one open document with the id 1.
// Tests look at the answer sent to the log and at the state left in the OpenDocument.
class EditJobTest : public ::testing::Test {
 protected:
  EditJobTest() {
    auto document = std::make_unique<OpenDocument>();
    document->document = stand_in_document(edits);
    document->page_count = 1;
    // Taken before the move: the context then owns the document, but its address stays the same,
    // so the tests can go on reading its state through this pointer.
    open = document.get();
    context.documents.emplace(1, std::move(document));
  }

  // Sends one edit to document 1 under a fresh request number and returns its answer. Exactly one
  // event is expected, so a job that answers twice or not at all fails here.
  protocol::EngineEvent run(protocol::EditRequest edit) {
    const auto before = log.events().size();
    TakenJob taken{request::Edit{next_req++, 1, std::move(edit)},
                   std::make_shared<std::atomic<bool>>(false)};
    run_job(context, taken);
    const auto events = log.events();
    EXPECT_EQ(events.size(), before + 1);
    // A Heartbeat is neither an Edited nor an Error, so without an answer the checks that follow
    // fail instead of reading an empty list.
    return events.size() > before ? events.back() : protocol::EngineEvent{event::Heartbeat{}};
  }
  protocol::EngineEvent apply(std::string_view text) {
    return run(edit::Apply{syntax::SecretBytes(syntax::BytesView(text.data(), text.size()))});
  }
  // An answer of another kind fails with its text, and an empty report is returned so that the
  // test can go on.
  records::EditReport edited(const protocol::EngineEvent& answer) {
    const auto* done = std::get_if<event::Edited>(&answer);
    EXPECT_NE(done, nullptr) << "answered with " << testing::answer_text(answer);
    return done != nullptr ? done->report : records::EditReport{};
  }
  nlohmann::json security() {
    // Asks through a real Security edit. A report without a security text becomes a JSON null, on
    // which at() throws, so the test fails there.
    return nlohmann::json::parse(edited(run(edit::Security{})).security.value_or("null"));
  }
  // An Error by its kind and message, whatever request it answers.
  static std::pair<Kind, std::string> error_of(const protocol::EngineEvent& answer) {
    const auto* error = std::get_if<event::Error>(&answer);
    // Any other answer becomes a pair that matches no expected error, with its text as the
    // message, so the failure shows what was sent instead.
    if (error == nullptr) return {Kind::Invalid, testing::answer_text(answer)};
    return {error->kind, error->message};
  }
  static std::pair<Kind, std::string> edit_refused(std::string code) {
    return {Kind::EditRefused, std::move(code)};
  }

  // The order of these members matters: the constructor body hands edits to the document, and the
  // context is built from log.sink, so the log has to exist before it.
  std::shared_ptr<const StandInEdits> edits = std::make_shared<const StandInEdits>();
  testing::EventLog log;
  WorkerContext context{log.sink, std::make_shared<ReadRegistry>(log.sink), nullptr, nullptr, {}};
  OpenDocument* open = nullptr;
  protocol::ReqId next_req = 1;
};

TEST_F(EditJobTest, AnAppliedEncryptionKeepsItsPasswordsAndLog) {
  const auto report = edited(apply(kEncrypt));
  EXPECT_TRUE(report.changed);
  // The owner password is kept ahead of the user password, although the log names the user first.
  EXPECT_EQ(texts_of(open->kept_passwords), (std::vector<std::string>{"o1", "u1"}));
  EXPECT_EQ(texts_of(open->protection_history), std::vector<std::string>{std::string(kEncrypt)});
  const auto described = security();
  EXPECT_EQ(described.at("pending"), "set");
  // Only copying was denied in the log, so the other permissions must come out as granted. The
  // comparison is on parsed JSON, so the order of the keys does not matter.
  EXPECT_EQ(described.at("pendingProtection"),
            nlohmann::json::parse(
                R"({"encryptMetadata":true,"limit":true,"permissions":{"assemble":true,)"
                R"("comment":true,"copy":false,"fillForms":true,"print":"highResolution"},)"
                R"("requireOpen":true})"));
  // The security answer never carries the passwords.
  EXPECT_EQ(described.dump().find("o1"), std::string::npos);

  // Mixed with another operation it is refused before the session sees it.
  edits->parsed.clear();
  EXPECT_EQ(error_of(apply(R"({"ops":[{"op":"setEncryption"},{"op":"setInfo"}]})")),
            edit_refused("invalid-op"));
  EXPECT_TRUE(edits->parsed.empty());
  EXPECT_EQ(open->protection_history.size(), 1u);
}

// Follows two stacks. After both changes the history holds first and second; a cancel moves the
// second to the redo list and applies the first again, and a redo moves it back.
TEST_F(EditJobTest, CancellingAndRedoingWalkTheProtectionLogs) {
  ASSERT_TRUE(edited(apply(kEncrypt)).changed);
  ASSERT_TRUE(edited(apply(kEncryptAgain)).changed);
  // Passwords add up over the changes: the second one appends its own and drops none of the
  // earlier.
  EXPECT_EQ(texts_of(open->kept_passwords), (std::vector<std::string>{"o1", "u1", "o2"}));

  edits->parsed.clear();
  const auto cancelled = edited(run(edit::CancelEncryption{}));
  ASSERT_TRUE(cancelled.security.has_value());
  // The earlier change is asked for again.
  EXPECT_EQ(edits->parsed, std::vector<std::string>{std::string(kEncrypt)});
  EXPECT_EQ(texts_of(open->protection_history), std::vector<std::string>{std::string(kEncrypt)});
  EXPECT_EQ(texts_of(open->protection_redo), std::vector<std::string>{std::string(kEncryptAgain)});
  EXPECT_EQ(nlohmann::json::parse(*cancelled.security).at("pendingProtection").at("requireOpen"),
            true);

  // The redo puts the protection log back in the history, yet its report says that nothing
  // changed.
  EXPECT_FALSE(edited(run(edit::RedoProtection{})).changed);
  EXPECT_EQ(texts_of(open->protection_history),
            (std::vector<std::string>{std::string(kEncrypt), std::string(kEncryptAgain)}));
  EXPECT_EQ(security().at("pendingProtection").at("requireOpen"), false);
  // The single withdrawn change has been used up, so another redo has nothing to take.
  EXPECT_EQ(error_of(run(edit::RedoProtection{})), edit_refused("nothing-to-redo"));

  // Cancelling the last change leaves nothing pending; any applied log ends the redo.
  ASSERT_TRUE(edited(run(edit::CancelEncryption{})).security.has_value());
  ASSERT_TRUE(edited(run(edit::CancelEncryption{})).security.has_value());
  EXPECT_TRUE(open->protection_history.empty());
  // Both cancelled changes wait here, since a second cancel adds to the list and does not replace
  // it.
  EXPECT_EQ(open->protection_redo.size(), 2u);
  EXPECT_EQ(security().at("pending"), nullptr);
  // This log has nothing to do with protection, and it still empties the redo list.
  ASSERT_TRUE(edited(apply(R"({"ops":[{"op":"setInfo"}]})")).changed);
  EXPECT_TRUE(open->protection_redo.empty());
  EXPECT_EQ(error_of(run(edit::RedoProtection{})), edit_refused("nothing-to-redo"));
}

TEST_F(EditJobTest, TheSixtyFifthProtectionChangeIsRefused) {
  // All 64 must be accepted, so the limit lies between the 64th change and the 65th.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(edited(apply(kEncryptAgain)).changed) << i;
  EXPECT_EQ(error_of(apply(kEncrypt)), edit_refused("limit-exceeded"));
  // Removing protection counts as a change too and meets the same limit.
  EXPECT_EQ(error_of(apply(R"({"ops":[{"op":"removeEncryption"}]})")),
            edit_refused("limit-exceeded"));
  // The limit holds for protection changes only; other edits still go through and leave the
  // history at 64.
  EXPECT_TRUE(edited(apply(R"({"ops":[{"op":"rotatePage"}]})")).changed);
  EXPECT_EQ(open->protection_history.size(), 64u);
  // The same owner password is kept once, however often it is named.
  EXPECT_EQ(texts_of(open->kept_passwords), std::vector<std::string>{"o2"});
}

TEST_F(EditJobTest, AFailedLogRecordsNothing) {
  // A successful log would empty this list, so an entry put here by hand shows whether a failed
  // one leaves it alone.
  open->protection_redo.emplace_back(syntax::BytesView("withdrawn"));
  // The word "failing" stands where the owner password would, so the log asks for encryption and
  // fails only when its operation runs. Neither that password nor the log may be kept.
  EXPECT_EQ(error_of(apply(R"({"ops":[{"op":"setEncryption","args":{"owner":"failing"}}]})")),
            edit_refused("invalid-op"));
  EXPECT_TRUE(open->kept_passwords.empty());
  EXPECT_TRUE(open->protection_history.empty());
  EXPECT_EQ(texts_of(open->protection_redo), std::vector<std::string>{"withdrawn"});
  EXPECT_EQ(security().at("pending"), nullptr);
}

TEST_F(EditJobTest, PagesAndPageCountFollowTheEdit) {
  const auto report = edited(apply(R"({"ops":[{"op":"insertTwoPages"}]})"));
  // The page that was there before comes first, so the two inserted ones are at index 1 and 2,
  // with the sizes of their MediaBoxes.
  ASSERT_EQ(report.pages.size(), 3u);
  EXPECT_EQ(report.pages[1].size, (records::PageDimensions{10, 20, 0}));
  EXPECT_EQ(report.pages[2].size, (records::PageDimensions{30, 40, 0}));
  EXPECT_EQ(open->page_count, 3u);
  // An Unlock of a document that is already open answers with its page count, so this shows that
  // other jobs see the new count of 3 as well. The number 90 keeps this request apart from those
  // counted by next_req.
  TakenJob unlock{request::Unlock{90, 1, syntax::SecretBytes()},
                  std::make_shared<std::atomic<bool>>(false)};
  run_job(context, unlock);
  EXPECT_EQ(log.events().back(), (protocol::EngineEvent{event::Unlocked{90, 1, 3, false}}));

  const auto undone = edited(run(edit::Undo{}));
  EXPECT_TRUE(undone.changed);
  EXPECT_EQ(undone.reversal, records::Reversal::Applied);
  EXPECT_EQ(undone.pages.size(), 1u);
  // The count has to follow an undo as well: from 3 back to the single page of the fixture.
  EXPECT_EQ(open->page_count, 1u);
  EXPECT_EQ(edited(run(edit::Redo{})).pages.size(), 3u);
}

TEST_F(EditJobTest, RefusalsOfTheSessionAndOfADivergedDocument) {
  EXPECT_EQ(error_of(apply(R"({"ops":[{"op":"failing"}]})")), edit_refused("invalid-op"));
  const auto preview = edited(run(edit::PreviewSanitise{R"( [ "metadata", "history" ] )"}));
  EXPECT_EQ(preview.touched, std::vector<std::string>{"previewed"});
  EXPECT_FALSE(preview.changed);
  // Set by hand to test the refusal alone. Even a question about security is then refused, not
  // just edits that would write.
  open->diverged = true;
  EXPECT_EQ(error_of(run(edit::Security{})),
            std::make_pair(Kind::EditDiverged, std::string("diverged")));
}

// A copy with edits applies them to the document and takes them back after writing;
// when they cannot be taken back, the document has diverged and says so from then on.
TEST_F(EditJobTest, ACopyWhoseEditsCannotBeTakenBackLeavesTheDocumentDiverged) {
  // The log itself can still be applied; only taking it back afterwards goes through
  // apply_history_entry and fails.
  edits->replay_fails = true;
  const std::string_view info = R"({"ops":[{"op":"setInfo"}]})";
  TakenJob copy{request::Save{next_req++, 1,
                              protocol::save_job::WriteWithLog{syntax::SecretBytes(syntax::BytesView(info)), {}}},
                std::make_shared<std::atomic<bool>>(false)};
  run_job(context, copy);
  EXPECT_EQ(error_of(log.events().back()), std::make_pair(Kind::EditDiverged, std::string("diverged")));
  EXPECT_TRUE(open->diverged);
  // No output may be held for a copy that ended this way.
  EXPECT_FALSE(open->pending_output);
  // The same log would be accepted by a healthy document, so this refusal comes from the diverged
  // state alone.
  EXPECT_EQ(error_of(apply(info)), std::make_pair(Kind::EditDiverged, std::string("diverged")));
}

}  // namespace
}  // namespace osmirapdf::engine
