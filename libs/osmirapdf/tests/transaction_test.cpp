/*
 * Checks the rules of a session's transactions: begin, writes to the store, then commit or abort,
 * and undo and redo as replays of what was committed. The tests work on fresh sessions and mostly
 * write object 4, which starts as << /V 1 >>, then compare its text, the two history lists and the
 * counters. Most steps go through the helper step, whose /V value tells the states apart. The last
 * test runs a table of edge cases, each as a closure over its own session.
 */
#include "osmirapdf/transaction.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/document.hpp"
#include "support/session_fakes.hpp"

namespace osmirapdf {
namespace {

using testing::dict_v;
using testing::Session;
using testing::text_of;

// One recorded step that sets object 4's /V.
void step(Document& document, std::int64_t value, std::optional<std::string> key = std::nullopt) {
  // A failed ASSERT leaves this helper alone, and the calling test goes on. The key decides
  // merging: neighbouring steps under equal keys become one entry, while steps without a key stay
  // apart.
  ASSERT_TRUE(begin(document, std::move(key), TagMark::Ordinary).has_value());
  ASSERT_TRUE(document.store().put_object(syntax::ObjectId{4, 0}, dict_v(value)).has_value());
  ASSERT_TRUE(commit(document).has_value());
}

// Must match the serialiser's spacing exactly, as it is compared with text_of. v_text(1) is the
// fixture's own value.
std::string v_text(std::int64_t value) { return "<< /V " + std::to_string(value) + " >>"; }

TEST(TransactionTest, RefusalsChangeNothing) {
  Session session;
  Document& doc = session.doc();
  // With no transaction open there is nothing to end, and both calls answer with the same code.
  EXPECT_EQ(abort(doc).error().code(), "no-transaction");
  EXPECT_EQ(commit(doc).error().code(), "no-transaction");

  ASSERT_TRUE(begin(doc, std::nullopt, TagMark::Ordinary).has_value());
  ASSERT_TRUE(doc.store().put_object(syntax::ObjectId{4, 0}, dict_v(7)).has_value());
  EXPECT_EQ(begin(doc, std::nullopt, TagMark::Ordinary).error().code(), "nested-transaction");
  // Undo and redo replay into the store, so they are refused with the same code as a second begin
  // while a transaction is open.
  EXPECT_EQ(undo(doc).error().code(), "nested-transaction");
  EXPECT_EQ(redo(doc).error().code(), "nested-transaction");
  // The open transaction survived the refused begin: aborting it rolls the write back.
  ASSERT_TRUE(abort(doc).has_value());
  EXPECT_EQ(text_of(doc, 4), v_text(1));

  step(doc, 2);
  // From here no transaction is open, but the pending save alone blocks begin, undo and redo. The
  // step made before it stays in the history and its value 2 stays in the store.
  doc.set_save_pending({records::SaveMode::Incremental});
  EXPECT_EQ(begin(doc, std::nullopt, TagMark::Ordinary).error().code(), "saved-not-rebased");
  EXPECT_EQ(undo(doc).error().code(), "saved-not-rebased");
  EXPECT_EQ(redo(doc).error().code(), "saved-not-rebased");
  EXPECT_EQ(doc.history().undo.size(), 1u);
  EXPECT_EQ(text_of(doc, 4), v_text(2));
}

TEST(TransactionTest, CommitWithoutChangeRecordsNoStep) {
  Session session;
  Document& doc = session.doc();
  step(doc, 2);
  // Puts object 4 back to 1 and leaves one entry on the redo list, which the empty commit below
  // must not drop.
  ASSERT_TRUE(undo(doc).has_value());
  const auto generation = doc.history().generation;
  ASSERT_TRUE(begin(doc, std::nullopt, TagMark::Ordinary).has_value());
  // Writing the value the object already has writes no record.
  ASSERT_TRUE(doc.store().put_object(syntax::ObjectId{4, 0}, dict_v(1)).has_value());
  auto committed = commit(doc);
  ASSERT_TRUE(committed.has_value());
  EXPECT_FALSE(committed->changed);
  EXPECT_EQ(doc.history().generation, generation);
  EXPECT_TRUE(doc.history().undo.empty());
  EXPECT_EQ(doc.history().redo.size(), 1u) << "the redo list stays";
}

TEST(TransactionTest, UndoAndRedoReplayAddsChangesAndRemovals) {
  Session session;
  Document& doc = session.doc();
  ASSERT_TRUE(begin(doc, std::nullopt, TagMark::Ordinary).has_value());
  auto added = doc.store().add_object(dict_v(9));
  ASSERT_TRUE(added.has_value());
  ASSERT_TRUE(doc.store().put_object(syntax::ObjectId{4, 0}, dict_v(5)).has_value());
  ASSERT_TRUE(doc.store().delete_object(syntax::ObjectId{5, 0}).has_value());
  // The trailer is changed on a copy and set back as a whole. With this the step covers an added
  // object, a changed one, a deleted one and a changed trailer, and the replay has to reverse them
  // all.
  syntax::Dictionary trailer = doc.store().trailer();
  syntax::dict_set_int(trailer, "Extra", 1);
  doc.store().set_trailer(trailer);
  ASSERT_TRUE(commit(doc).has_value());
  const auto counter = doc.change_counter();

  auto undone = undo(doc);
  // The result has two layers: the outer one is empty when the undo failed, the inner one when
  // there was nothing to undo.
  ASSERT_TRUE(undone.has_value() && undone->has_value());
  // The replay's own report, not that of a log of the entry's record.
  EXPECT_EQ((**undone)->reversal, records::Reversal::Applied);
  EXPECT_TRUE((**undone)->touched.empty());
  EXPECT_EQ(text_of(doc, added->number), "none");
  EXPECT_EQ(text_of(doc, 4), v_text(1));
  EXPECT_NE(text_of(doc, 5), "none");
  EXPECT_EQ(syntax::dict_get(doc.store().trailer(), "Extra"), nullptr);
  // An undo is a change like any other to this counter: it goes up although the content goes back.
  // The generation does the same, with 1 after the commit, 2 after the undo and 3 after the redo.
  EXPECT_EQ(doc.change_counter(), counter + 1);
  EXPECT_EQ(doc.history().generation, 2u);

  ASSERT_TRUE(redo(doc).has_value());
  EXPECT_EQ(text_of(doc, added->number), v_text(9));
  EXPECT_EQ(text_of(doc, 4), v_text(5));
  EXPECT_EQ(text_of(doc, 5), "none");
  EXPECT_NE(syntax::dict_get(doc.store().trailer(), "Extra"), nullptr);
  EXPECT_EQ(doc.history().generation, 3u);
  EXPECT_EQ(doc.history().undo.back().id, 1u) << "replays keep the entry's id";
  // A replayed step is folded, then the document forgets its change tracking if the
  // replay brought it back to its base.
  EXPECT_EQ(session.edit->folds,
            (std::vector<std::string>{"commit", "undo", "release", "redo", "release"}));

  // Undo again, then a new step: the redo list is gone.
  ASSERT_TRUE(undo(doc).has_value());
  step(doc, 3);
  EXPECT_TRUE(doc.history().redo.empty());
  // Takes back the step with value 3 and empties the undo list, so the next undo has no entry to
  // work on.
  ASSERT_TRUE(undo(doc).has_value());
  const auto generation = doc.history().generation;
  // An undo on an empty list succeeds with an empty result and leaves the generation alone, so
  // callers can tell it from a failure.
  auto nothing = undo(doc);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_FALSE(nothing->has_value());
  EXPECT_EQ(doc.history().generation, generation);
}

TEST(TransactionTest, FailedReplayLeavesStoreAndEntry) {
  Session session;
  Document& doc = session.doc();
  ASSERT_TRUE(begin(doc, std::nullopt, TagMark::Ordinary).has_value());
  auto added = doc.store().add_object(dict_v(9));
  ASSERT_TRUE(doc.store().put_object(syntax::ObjectId{4, 0}, dict_v(5)).has_value());
  ASSERT_TRUE(commit(doc).has_value());
  // A later step deleted the added object, and its entry is gone from the list: the
  // undo of the first step restores object 4, then cannot remove the object again.
  ASSERT_TRUE(begin(doc, std::nullopt, TagMark::Ordinary).has_value());
  ASSERT_TRUE(doc.store().delete_object(*added).has_value());
  ASSERT_TRUE(commit(doc).has_value());
  // Removing the entry by hand leaves the store as it is, so history and store no longer agree.
  // That is what makes the next undo fail halfway.
  doc.history().undo.pop_back();
  const auto generation = doc.history().generation;
  const auto counter = doc.change_counter();

  EXPECT_FALSE(undo(doc).has_value());
  // Object 4 went from 5 back to 1 during the replay, so reading 5 here shows that the failed undo
  // took back its own write.
  EXPECT_EQ(text_of(doc, 4), v_text(5)) << "the partial replay was rolled back";
  EXPECT_EQ(doc.history().undo.size(), 1u);
  EXPECT_TRUE(doc.history().redo.empty());
  EXPECT_EQ(doc.history().generation, generation);
  EXPECT_EQ(doc.change_counter(), counter);
  // The journal is empty too: the records written by the failed replay were dropped with it.
  EXPECT_EQ(doc.store().journal().size(), 0u);
}

TEST(TransactionTest, StepsMergeOnlyUnderEqualKeys) {
  Session session;
  Document& doc = session.doc();
  step(doc, 2, "typing");
  // The second step joins the first: one entry remains, it takes the later id 2, and its record
  // combines both, older first. One undo therefore goes from 3 straight to 1, past 2.
  step(doc, 3, "typing");
  ASSERT_EQ(doc.history().undo.size(), 1u);
  EXPECT_EQ(doc.history().undo.back().id, 2u);
  EXPECT_EQ(testing::label_of(doc.history().undo.back().change_record.get()), "step+step");
  ASSERT_TRUE(undo(doc).has_value());
  EXPECT_EQ(text_of(doc, 4), v_text(1));

  step(doc, 4);
  step(doc, 5);
  EXPECT_EQ(doc.history().undo.size(), 2u);
  // An undo disarms merging: the next keyed step stands alone.
  step(doc, 6, "k");
  ASSERT_TRUE(undo(doc).has_value());
  step(doc, 7, "k");
  // Steps 4, 5 and 6 make three entries, the undo leaves two, and step 7 makes three again.
  EXPECT_EQ(doc.history().undo.size(), 3u);
}

TEST(TransactionTest, SaveMetadataCommitRecordsNoStep) {
  Session session;
  Document& doc = session.doc();
  step(doc, 2, "k");
  // A commit under this mark changes the store but adds no entry, so the list keeps its one step.
  ASSERT_TRUE(begin(doc, std::nullopt, TagMark::SaveMetadata).has_value());
  ASSERT_TRUE(doc.store().put_object(syntax::ObjectId{4, 0}, dict_v(3)).has_value());
  ASSERT_TRUE(commit(doc).has_value());
  EXPECT_EQ(doc.history().undo.size(), 1u);
  // Merging is disarmed although the last entry has key "k", so a later step under that key cannot
  // reach back across the save.
  EXPECT_FALSE(doc.history().merge_armed);
}

TEST(TransactionTest, HistoryKeepsFiveHundredStepsAndTheSavedState) {
  Session session;
  Document& doc = session.doc();
  mark_saved_here(doc);  // saved before the first step
  step(doc, 1000);
  Session later;
  Document& other = later.doc();
  step(other, 1000);
  mark_saved_here(other);  // saved after the first step
  // Adds 500 steps to the one already there. That makes 501, one more than the history keeps, so
  // the entry with id 1 is dropped from both documents.
  for (std::int64_t i = 1001; i <= 1500; ++i) {
    step(doc, i);
    step(other, i);
  }
  ASSERT_EQ(doc.history().undo.size(), 500u);
  EXPECT_EQ(doc.history().undo.front().id, 2u);
  // The first document was saved before the dropped step, so no undo leads there now. The other
  // was saved right after it, which is exactly the state in front of its oldest entry.
  EXPECT_EQ(doc.history().saved.kind, SavedPosition::Kind::Unreachable);
  EXPECT_EQ(other.history().saved.kind, SavedPosition::Kind::BeforeOldest);

  // Undo everything the history holds: the state after the dropped first step.
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(undo(other).has_value() && undo(doc).has_value());
  // The loop would also pass on an empty list, because undo still succeeds there. This call shows
  // that the 500 undos used up the list.
  EXPECT_FALSE(undo(other)->has_value());
  EXPECT_EQ(text_of(other, 4), v_text(1000));
  EXPECT_TRUE(at_saved_state(other)) << "undone back to the saved state";
  EXPECT_FALSE(at_saved_state(doc));

  for (int i = 0; i < 500; ++i) ASSERT_TRUE(redo(other).has_value());
  EXPECT_EQ(text_of(other, 4), v_text(1500));
  EXPECT_EQ(other.history().undo.size(), 500u);
  EXPECT_FALSE(at_saved_state(other));

  // One more step drops the oldest again: the saved state is now out of reach.
  step(other, 2000);
  EXPECT_EQ(other.history().saved.kind, SavedPosition::Kind::Unreachable);
}

TEST(TransactionTest, SavedStateFollowsUndoAndIsLostWithTheRedoList) {
  Session session;
  Document& doc = session.doc();
  step(doc, 2);
  mark_saved_here(doc);
  EXPECT_TRUE(at_saved_state(doc));
  ASSERT_TRUE(undo(doc).has_value());
  EXPECT_FALSE(at_saved_state(doc));
  ASSERT_TRUE(redo(doc).has_value());
  EXPECT_TRUE(at_saved_state(doc));
  ASSERT_TRUE(undo(doc).has_value());
  // The saved state, value 2, could be reached through the redo list alone. The new step clears
  // that list, so the state is lost even though the step count is the same as at the save.
  step(doc, 3);
  EXPECT_EQ(doc.history().saved.kind, SavedPosition::Kind::Unreachable);
}

TEST(TransactionTest, SanitisePreviewReportsAndChangesNothing) {
  Session session;
  Document& doc = session.doc();
  step(doc, 2);
  const auto before4 = text_of(doc, 4);
  const auto journal = doc.store().journal().size();
  auto preview = preview_sanitise(doc, "args");
  ASSERT_TRUE(preview.has_value());
  // The elements are those the sanitise operation would touch: it empties object 4 and deletes
  // object 5.
  EXPECT_EQ(preview->touched, (std::vector<std::string>{"o4", "o5"}));
  EXPECT_EQ(preview->sanitised, "sanitise");
  // The report lists touched elements, yet changed is false, because the preview rolls its work
  // back. The checks below confirm it for the transaction, the objects, the journal and the
  // history.
  EXPECT_FALSE(preview->changed);
  EXPECT_EQ(doc.transaction(), nullptr);
  EXPECT_EQ(text_of(doc, 4), before4);
  EXPECT_NE(text_of(doc, 5), "none");
  EXPECT_EQ(doc.store().journal().size(), journal);
  EXPECT_EQ(doc.history().undo.size(), 1u);
}

// What an operation's change sets may hold besides written objects.
struct HeldSets final : ChangeSets {};

// Edge cases of the seam: each leaves the history and the store as the session's
// rules say, and none is answered by a crash.
TEST(SessionSeamTest, HeldChangesFailedReplaysAndMissingSaving) {
  // Each check is a function of its own, so a failed ASSERT ends that case and the loop goes on
  // with the next.
  struct Case {
    std::string name;
    std::function<void(Session&)> check;
  };
  const std::vector<Case> cases = {
      {"a commit holding only a pending signature",
       [](Session& session) {
         Document& doc = session.doc();
         session.edit->held.pending_signature = true;
         ASSERT_TRUE(begin(doc, std::nullopt, TagMark::Ordinary).has_value());
         // HeldSets has no content: the fake ignores its argument and answers with edit->held,
         // which was set above.
         doc.transaction()->change_sets = std::make_unique<HeldSets>();
         auto committed = commit(doc);
         ASSERT_TRUE(committed.has_value());
         EXPECT_TRUE(committed->changed);
         // The pending signature counts as a change and raises the generation, although there is
         // no object change that an undo could replay.
         EXPECT_EQ(doc.history().generation, 1u);
         EXPECT_TRUE(doc.history().undo.empty()) << "no object changed: no step";
       }},
      {"change sets that hold nothing",
       [](Session& session) {
         Document& doc = session.doc();
         ASSERT_TRUE(begin(doc, std::nullopt, TagMark::Ordinary).has_value());
         doc.transaction()->change_sets = std::make_unique<HeldSets>();
         auto committed = commit(doc);
         ASSERT_TRUE(committed.has_value());
         EXPECT_FALSE(committed->changed);
         EXPECT_EQ(doc.history().generation, 0u);
       }},
      {"a replay failing after it wrote",
       [](Session& session) {
         Document& doc = session.doc();
         step(doc, 2);
         // The entry claims an object added before object 4 changed: the restore puts
         // object 4 back first, then fails on the object it cannot delete.
         HistoryEntry& entry = doc.history().undo.back();
         // Undo works from the last record to the first, so a record placed in front is replayed
         // last. The fixture has no object 40, so deleting it fails after object 4 has been
         // written.
         entry.records.insert(entry.records.begin(), cos::ObjectAdded{syntax::ObjectId{40, 0}, nullptr});
         const auto journal = doc.store().journal().size();
         EXPECT_FALSE(undo(doc).has_value());
         EXPECT_EQ(text_of(doc, 4), v_text(2)) << "the store is back at its mark";
         EXPECT_EQ(doc.store().journal().size(), journal);
         EXPECT_EQ(doc.history().undo.size(), 1u) << "the entry is back on its list";
         // The step's own record and the inserted one: a failed undo puts the entry back whole.
         EXPECT_EQ(doc.history().undo.back().records.size(), 2u);
         EXPECT_TRUE(doc.history().redo.empty());
         EXPECT_EQ(doc.history().generation, 1u);
       }},
      {"a save without saving services",
       [](Session& session) {
         auto services = session.services();
         // Clears the slot in a copy, so the session's own document keeps its saving service. The
         // save is tried on a second document.
         services.save = nullptr;
         auto document = testing::open_session(testing::fixture_pdf(), services);
         ASSERT_TRUE(document.has_value());
         auto refused = handle_save(*document, SaveChoices{});
         ASSERT_FALSE(refused.has_value());
         EXPECT_EQ(refused.error().code(), "invalid-op");
         // The refusal must not leave a transaction open, or the next begin would be refused as
         // nested.
         EXPECT_EQ(document->transaction(), nullptr);
       }},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // A fresh session for each case, since the cases change the fake's flags and the history.
    Session session;
    item.check(session);
  }
}

}  // namespace
}  // namespace osmirapdf
