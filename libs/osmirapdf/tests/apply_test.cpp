/*
 * Exercises applying operation logs, saving, flattening of save errors, and registering source
 * documents, all through a Session with fake edit and save services. A test puts the operations to
 * run into next_log, and the save fake records what was planned and staged. Most tests then
 * compare object text, journal, undo history and the open transaction with what they were before
 * the call. The rule behind them is that a call either leaves one complete step or leaves the
 * document as it was.
 */
#include "osmirapdf/apply.hpp"

#include <gtest/gtest.h>

#include "osmirapdf/testing/corpus.hpp"
#include "support/session_fakes.hpp"

namespace osmirapdf {
namespace {

using testing::dict_v;
using testing::failing_op;
using testing::put_op;
using testing::Session;
using testing::text_of;

// The failing operation stands between two puts. Object 4 shows that work already done is
// reverted, and object 3 shows that the log stops at the failure.
TEST(ApplyOpsTest, FailingSecondOperationRollsTheWholeLogBack) {
  Session session;
  Document& doc = session.doc();
  const auto before = text_of(doc, 4);
  const auto counter = doc.change_counter();
  session.edit->next_log = {put_op(4, dict_v(2)), failing_op(), put_op(3, dict_v(3))};
  auto applied = apply_ops(doc, "log");
  ASSERT_FALSE(applied.has_value());
  EXPECT_EQ(applied.error().code(), "unknown-page");
  EXPECT_EQ(text_of(doc, 4), before);
  EXPECT_NE(text_of(doc, 3), "<< /V 3 >>") << "later operations are not run";
  EXPECT_EQ(doc.transaction(), nullptr);
  EXPECT_TRUE(doc.history().undo.empty());
  // An empty journal and the old counter matter as much as the object text: leftovers in either
  // would make an unchanged document look edited.
  EXPECT_EQ(doc.store().journal().size(), 0u);
  EXPECT_EQ(doc.change_counter(), counter);
}

TEST(ApplyOpsTest, CommitsOneStepAndInvalidatesOnlyOnChange) {
  Session session;
  Document& doc = session.doc();
  // A log that is rejected as a whole must not leave a transaction open, or the next apply_ops in
  // this test would start inside it.
  EXPECT_EQ(apply_ops(doc, "garbage").error().code(), "invalid-op-log");
  EXPECT_EQ(doc.transaction(), nullptr);

  // A log that changes nothing: an empty step.
  session.edit->next_log = {put_op(4, dict_v(1))};
  // Object 4 already reads << /V 1 >>, so this put succeeds without changing anything. It must add
  // no undo entry and leave the counter at 0, which keeps the caches valid.
  ASSERT_TRUE(apply_ops(doc, "log").has_value());
  EXPECT_TRUE(doc.history().undo.empty());
  EXPECT_EQ(doc.change_counter(), 0u);

  // This operation is queued twice, yet recalculations is expected to be 1: the recalculation runs
  // once for the log, not once for each operation that asks for it.
  auto field = put_op(3, dict_v(8), true);
  session.edit->next_log = {put_op(4, dict_v(2)), field, field};
  auto report = apply_ops(doc, "log");
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ((*report)->touched, std::vector<std::string>{"step"});
  EXPECT_EQ(session.edit->recalculations, 1);
  EXPECT_EQ(doc.history().undo.size(), 1u);
  EXPECT_EQ(doc.change_counter(), 1u);
  // The single undo has to revert both objects, because the three operations were committed as one
  // step.
  ASSERT_TRUE(undo(doc).has_value());
  EXPECT_EQ(text_of(doc, 4), "<< /V 1 >>");
  EXPECT_NE(text_of(doc, 3), "<< /V 8 >>");
}

// Covers two separate refusals. The transaction is aborted before the pending save is set, so that
// the second error cannot come from the first cause. An empty planned at the end shows that
// neither call got as far as planning.
TEST(HandleSaveTest, RefusedWhileEditingOrAwaitingAdoption) {
  Session session;
  Document& doc = session.doc();
  ASSERT_TRUE(begin(doc, std::nullopt, TagMark::Ordinary).has_value());
  auto nested = handle_save(doc, SaveChoices{});
  ASSERT_FALSE(nested.has_value());
  EXPECT_EQ(nested.error().code(), "nested-transaction");
  EXPECT_EQ(nested.error().kind(), DocumentError::Kind::Op);
  ASSERT_TRUE(abort(doc).has_value());

  doc.set_save_pending({records::SaveMode::Incremental});
  EXPECT_EQ(handle_save(doc, SaveChoices{}).error().code(), "saved-not-rebased");
  EXPECT_FALSE(session.save->planned.has_value());
}

// Metadata is staged in the document only for the time of the write and is rolled back on both
// outcomes. Without the check on staged, the unchanged object text could also mean that nothing
// had been staged at all.
TEST(HandleSaveTest, StagedMetadataNeverSurvivesTheSave) {
  for (const bool writer_fails : {false, true}) {
    SCOPED_TRACE(writer_fails ? "writer fails" : "writer succeeds");
    Session session;
    Document& doc = session.doc();
    session.save->writer_fails = writer_fails;
    const auto before = text_of(doc, 3);
    SaveChoices request;
    // The first member is the zone offset. Its 0 is what puts the Z at the end of the date
    // expected in the output.
    request.metadata_date = syntax::PdfDate{0, 2024, 3, 5, 7, 8, 9};
    auto answer = handle_save(doc, request);
    EXPECT_EQ(session.save->staged, true);
    EXPECT_EQ(text_of(doc, 3), before);
    EXPECT_EQ(doc.transaction(), nullptr);
    EXPECT_EQ(doc.store().journal().size(), 0u);
    EXPECT_TRUE(doc.history().undo.empty());
    if (writer_fails) {
      ASSERT_FALSE(answer.has_value());
      EXPECT_EQ(answer.error().code(), "sink");
    } else {
      ASSERT_TRUE(answer.has_value());
      EXPECT_NE(testing::output_of(*answer).bytes.find("(D:20240305070809Z)"), std::string::npos);
      EXPECT_NE(testing::output_of(*answer).bytes.find("(uuid:"), std::string::npos);
      // Object 3 had no uuid before the save, so the one found in the output must come from the
      // staged metadata.
      EXPECT_EQ(before.find("uuid:"), std::string::npos);
    }
  }
}

// A protection change without settings forces a full rewrite, while one that carries settings does
// not.
TEST(HandleSaveTest, RemovedProtectionForcesFullRewriteAndRefusedPlanStagesNothing) {
  Session session;
  Document& doc = session.doc();
  doc.set_pending_protection(records::ProtectionChange{});
  // The planner now declines to go on. handle_save still returns a value, since a declined plan is
  // an answer and not an error, and nothing may be staged for it.
  session.save->goes_ahead = false;
  ASSERT_TRUE(handle_save(doc, SaveChoices{}).has_value());
  ASSERT_TRUE(session.save->planned.has_value());
  EXPECT_TRUE(session.save->planned->full_rewrite);
  EXPECT_EQ(session.save->staged, false);

  doc.set_pending_protection(records::ProtectionChange{records::SecuritySettings{}});
  ASSERT_TRUE(handle_save(doc, SaveChoices{}).has_value());
  // The earlier call left full_rewrite true in the fake, so a false here also proves that the
  // second call planned afresh.
  EXPECT_FALSE(session.save->planned->full_rewrite);
}

// The kind follows the innermost error: a ReadError is reported as Read even when wrapped in an
// OpError inside a SaveError. Save is left for a failure of the save itself, such as NotRebased.
TEST(IntoDocumentErrorTest, FlattensHeldErrors) {
  const cos::ReadError read = cos::ReadError::invalid_structure("xref", "broken");
  EXPECT_EQ(into_document_error(SaveError(read)).kind(), DocumentError::Kind::Read);
  EXPECT_EQ(into_document_error(SaveError(OpError(read))).kind(), DocumentError::Kind::Read);
  EXPECT_EQ(into_document_error(SaveError(OpError(OpError::Kind::UnknownPage, "x"))).kind(),
            DocumentError::Kind::Op);
  EXPECT_EQ(into_document_error(SaveError(SaveError::NotRebased{})).kind(),
            DocumentError::Kind::Save);
}

// Sources are keyed by blob_id of their bytes. The same bytes give back the document already
// registered, and the variant with "/X 1 " counts as a second source.
TEST(RegisterSourcesTest, SameBytesAreOpenedOnceUnderTheTargetsLimits) {
  cos::OpenOptions options;
  // Set on the target only. Finding 3 again on the source's reader shows that register_source
  // passes the target's limits on.
  options.limits.max_filters = 3;
  Session session;
  auto opened = open_document(testing::memory_source(testing::fixture_pdf()), std::move(options),
                              session.services());
  ASSERT_TRUE(opened.has_value());
  Document& target = *opened;
  const auto first = register_source(target, testing::fixture_pdf(), std::nullopt);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ((*first)->reader().limits().max_filters, 3u);
  EXPECT_EQ(register_source(target, testing::fixture_pdf(), std::nullopt).value(), *first);
  ASSERT_TRUE(register_source(target, testing::fixture_pdf("/X 1 "), std::nullopt).has_value());
  EXPECT_EQ(target.edit_inputs().sources.size(), 2u);
  EXPECT_EQ(target.edit_inputs().sources.at(blob_id(testing::fixture_pdf())), *first);

  EXPECT_EQ(register_source(target, "not a pdf", std::nullopt).error().kind(),
            DocumentError::Kind::Read);
  // A source that fails to open must not leave an entry behind.
  EXPECT_EQ(target.edit_inputs().sources.size(), 2u);
}

// The key is made from the bytes and not from the password, so registering the file again with the
// owner password raises the rights of the document already held. Pointers to it stay valid and see
// the new rights.
TEST(RegisterSourcesTest, RepeatedProtectedSourceGainsOwnerRights) {
  osmirapdf::testing::TempDir dir;
  osmirapdf::testing::write_file(dir.path() / "in.pdf", testing::fixture_pdf());
  const auto out = (dir.path() / "out.pdf").string();
  // Needs the qpdf tool. The user and owner passwords differ, so opening with "user" gives access
  // without owner rights.
  ASSERT_EQ(osmirapdf::testing::run_command({"qpdf", "--encrypt", "user", "owner", "256",
                                             "--modify=none", "--",
                                             (dir.path() / "in.pdf").string(), out})
                .exit_code,
            0);
  const std::string bytes = osmirapdf::testing::read_file(out);
  const auto password = [](std::string_view text) {
    return std::optional<syntax::SecretBytes>(syntax::SecretBytes(text));
  };
  Session session;
  Document& target = session.doc();
  const auto first = register_source(target, bytes, password("user"));
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE((*first)->reader().security()->owner);

  ASSERT_TRUE(register_source(target, bytes, password("owner")).has_value());
  EXPECT_EQ(target.edit_inputs().sources.at(blob_id(bytes)), *first) << "the registered document is kept";
  EXPECT_TRUE((*first)->reader().security()->owner);
  // Once the file is registered no password is needed to get it again, although its bytes are
  // encrypted.
  EXPECT_EQ(register_source(target, bytes, std::nullopt).value(), *first);

  // Any other password opens the file again with it, which fails here; the
  // registered document stays.
  auto wrong = register_source(target, bytes, password("other"));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().code(), "wrong-password");
  EXPECT_EQ(target.edit_inputs().sources.at(blob_id(bytes)), *first);
}

// The sources have to be registered before the first operation runs: merge returns an error unless
// it finds exactly one. The two operations still end up as a single undo entry.
TEST(DocumentFromSourcesTest, OperationsSeeTheSourcesAndRunAsOneStep) {
  Session session;
  auto merge = testing::closure_op([](Document& document) -> std::expected<void, OpError> {
    const EditInputs& inputs = document.edit_inputs();
    if (inputs.sources.size() != 1)
      return std::unexpected(OpError(OpError::Kind::UnknownSource, "sources missing"));
    return {};
  });
  session.edit->next_log = {merge, put_op(4, dict_v(2))};
  std::vector<SourceDocument> sources;
  sources.push_back({testing::fixture_pdf(), std::nullopt});
  auto built = document_from_sources(std::move(sources), "log", session.services());
  ASSERT_TRUE(built.has_value()) << built.error().message();
  EXPECT_EQ(text_of(*built, 4), "<< /V 2 >>");
  EXPECT_EQ(built->history().undo.size(), 1u);
  EXPECT_EQ(built->transaction(), nullptr);

  // An empty source list is accepted, so the error seen here is the one from the failing
  // operation, passed on unchanged.
  session.edit->next_log = {put_op(4, dict_v(2)), failing_op()};
  auto failed = document_from_sources({}, "log", session.services());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code(), "unknown-page");
}


// An opened source is held under the id its caller gives, here 7, while a file is held under the
// id of its bytes. Both come from the same fixture and must still count as two entries.
TEST(DocumentFromSourcesTest, AnOpenedSourceIsHeldUnderItsOwnIdBesideTheFiles) {
  Session session;
  auto opened = register_source(session.doc(), testing::fixture_pdf(), std::nullopt);
  ASSERT_TRUE(opened.has_value());
  const BlobId id{7};
  // Captures id and opened by reference, which works because both locals outlive the
  // document_from_sources call that runs the operation.
  auto check = testing::closure_op([&](Document& document) -> std::expected<void, OpError> {
    const auto& sources = document.edit_inputs().sources;
    if (sources.size() != 2 || !sources.contains(id) || sources.at(id) != *opened ||
        !sources.contains(blob_id(testing::fixture_pdf())))
      return std::unexpected(OpError(OpError::Kind::UnknownSource, "sources missing"));
    return {};
  });
  session.edit->next_log = {check};
  std::vector<OpenedSource> made;
  made.push_back({id, *opened});
  std::vector<SourceDocument> files;
  files.push_back({testing::fixture_pdf(), std::nullopt});
  auto built = document_from_sources(std::move(made), std::move(files), "log", session.services());
  ASSERT_TRUE(built.has_value()) << built.error().message();
}

}  // namespace
}  // namespace osmirapdf
