/*
 * Checks how a committed step is undone and redone when the document has changed since. The tests
 * open a small PDF built in memory, commit writes as one step, may write again straight to the
 * store, and then replay the entry, either directly with apply_history_entry or through the
 * session's undo and redo. Values are compared as serialised text, together with the outcome, the
 * conflicts and the inverse entry that serves as the redo. The last tests cover an entry without
 * records and one that fails halfway, which must leave the store and the history unchanged.
 */
#include "osmirapdf/ops/history/apply_entry.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/ops/change/step_record.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::ops {
namespace {

using records::Reversal;
using syntax::ObjectId;
using ::osmirapdf::testing::parse;

// Undo and redo through this library, each committed step carrying the change lists
// the test gives it.
struct HistoryEdits final : ::osmirapdf::testing::TestEdits {
  // Filled by a test before a commit and used up by that commit. It is mutable because
  // fold_committed is const and still has to empty it.
  mutable ChangeSets next;
  ChangeRecordHandle fold_committed(Document&, const osmirapdf::ChangeSets*) const override {
    auto record = std::make_shared<CommittedChanges>();
    // The exchange leaves empty lists behind, so a further commit does not record the same changes
    // again.
    record->sets = std::exchange(next, ChangeSets{});
    record->changed = true;
    return record;
  }
  std::expected<ReplayedEntry, DocumentError> apply_history_entry(
      Document& document, const HistoryEntry& entry) const override {
    return replay_history_entry(document, entry);
  }
};

// These numbers have to match the objects open_fixture writes.
constexpr ObjectId kDict{4, 0};
constexpr ObjectId kStream{5, 0};
constexpr ObjectId kTrailer{0, 0};  // stands for the trailer in the tables

// 4 a dictionary, 5 a stream, 7 a stream whose Length is wrong, which strict reading refuses.
Document open_fixture(std::shared_ptr<HistoryEdits> edits = std::make_shared<HistoryEdits>(),
                      bool strict = false) {
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [] /Count 0 >>")
      .object(4, "<< /A 1 /B 2 /C 3 >>")
      .object(5, "<< /Length 5 /Subtype /XML >>\nstream\nhello\nendstream")
      .object(7, "<< /Length 50 >>\nstream\nabc\nendstream");
  // Size is one above the highest object number, 7. The failure test relies on this when it names
  // object 50 as one never handed out.
  pdf.table("/Size 8 /Root 1 0 R");
  cos::OpenOptions options;
  options.strict = strict;
  // One edits object fills two of the service slots, as it does in the session. The last slot is
  // null, since no test here saves.
  auto document = open_document(::osmirapdf::testing::memory_source(pdf.bytes()), std::move(options),
                                DocumentServices{model::model_services(), edits, edits, nullptr});
  EXPECT_TRUE(document.has_value()) << document.error().message();
  return std::move(*document);
}

using Writes = std::function<void(cos::ObjectStore&)>;

// An ASSERT in a helper ends only the helper, so after a failed write the failure is reported but
// the calling test goes on.
void put(cos::ObjectStore& store, ObjectId id, std::string_view text) {
  ASSERT_TRUE(store.put_object(id, parse(text)).has_value()) << text;
}

// The dictionary with a second entry of the key appended, which parsing would fold.
void put_repeating(cos::ObjectStore& store, ObjectId id, std::string_view text, const char* key,
                   std::int64_t value) {
  // The pair goes straight onto the parsed dictionary's list of entries. For example, "<< /A 10 /B
  // 2 /C 3 >>" with the key B and the value 22 becomes A 10, B 2, C 3, B 22.
  syntax::Object dict = parse(text);
  dict.as_dictionary()->push_back(syntax::DictEntry{syntax::Name(key), syntax::Object(value)});
  ASSERT_TRUE(store.put_object(id, std::move(dict)).has_value());
}

// Writes object 5 whatever the case. Length is passed on as the text gives it and is not worked
// out from the data, which lets a case pair a Length of 99 with the five bytes of "world".
void put_stream(cos::ObjectStore& store, std::string_view dict, std::string data) {
  syntax::Object value = parse(dict);
  ASSERT_TRUE(store.put_object(kStream, syntax::Stream(*value.as_dictionary(), std::move(data))).has_value());
}

// The trailer is copied, changed and set again as a whole, so its other entries stay.
void set_trailer_entry(cos::ObjectStore& store, std::string_view key, std::int64_t value) {
  syntax::Dictionary trailer = store.trailer();
  syntax::dict_set_int(trailer, key, value);
  store.set_trailer(std::move(trailer));
}

// One committed step of the given writes.
void step(Document& document, const Writes& writes) {
  // The commit turns the writes into one entry at the back of the undo history. Writes made to the
  // store outside this pair play the part of later changes.
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
  writes(document.store());
  ASSERT_TRUE(commit(document).has_value());
}

// A dictionary as written; a stream as its dictionary and its data; the trailer.
std::string text_of(const Document& document, ObjectId id) {
  // Number 0 never names an ordinary object in a PDF, so the trailer can borrow it without a
  // clash.
  if (id == kTrailer) return syntax::object_to_bytes(syntax::Object(document.store().trailer()));
  auto value = document.store().get_object(id);
  // A failed read gives an error and an absent object an empty result. They get different words so
  // that a test expecting a deleted object cannot pass on a read that failed.
  if (!value) return "unreadable";
  if (!*value) return "none";
  if (const auto* stream = (**value)->as_stream())
    return syntax::object_to_bytes(syntax::Object(stream->dict())) + " " + stream->data();
  return syntax::object_to_bytes(***value);
}

// What the later changes kept: key names, "data" for a stream's data, "object" for
// the whole object.
std::vector<std::string> kept_of(const std::vector<HistoryConflict>& conflicts) {
  // The key is looked at first, then the stream flag, and a conflict with neither concerns the
  // whole object. The order is kept, so the cases also fix the order in which conflicts are
  // listed, such as "DecodeParms" before "data".
  std::vector<std::string> kept;
  for (const HistoryConflict& conflict : conflicts)
    kept.push_back(conflict.key ? conflict.key->to_bytes() : conflict.stream_data ? "data" : "object");
  return kept;
}

// One row of the undo table. The step runs between begin and commit, the later writes go straight
// to the store, and the undo comes last. The shown object is the one whose text is compared after
// the undo and again after the redo.
struct UndoCase {
  const char* label;
  Writes step;
  Writes later;  // between the step and its undo, outside any step
  ObjectId shown;
  Reversal outcome;
  std::string undone;  // the shown value after the undo
  std::vector<std::string> kept;
};

TEST(ApplyHistoryEntryTest, UndoKeepsLaterChangesKeyByKey) {
  // Left without its closing brackets so that the trailer case can append the entry that stays.
  const std::string trailer_base = "<< /Size 8 /Root 1 0 R";
  // A key goes back only if it still has the value the step left. In the second case the step
  // takes A from 1 to 10 and B from 2 to 20, then a later write makes B 30: A returns to 1, B
  // stays 30 and is listed as kept, and the outcome is Partial. With no key left to revert the
  // outcome is Skipped. In streams, Filter, DecodeParms and Length belong to the data: if the data
  // were rewritten later, these keys stay with them, while a key such as Subtype still goes back.
  const UndoCase cases[] = {
      {"undo right after the step", [](auto& s) { put(s, kDict, "<< /A 1 /B 20 /C 3 /D 4 >>"); },
       [](auto&) {}, kDict, Reversal::Applied, "<< /A 1 /B 2 /C 3 >>", {}},
      {"a key the step changed and a later change changed again",
       [](auto& s) { put(s, kDict, "<< /A 10 /B 20 /C 3 >>"); },
       [](auto& s) { put(s, kDict, "<< /A 10 /B 30 /C 3 >>"); }, kDict, Reversal::Partial,
       "<< /A 1 /B 30 /C 3 >>", {"B"}},
      {"B reverted after a later D", [](auto& s) { put(s, kDict, "<< /A 1 /B 20 /C 3 >>"); },
       [](auto& s) { put(s, kDict, "<< /A 1 /B 20 /C 3 /D 4 >>"); }, kDict, Reversal::Applied,
       "<< /A 1 /B 2 /C 3 /D 4 >>", {}},
      {"B removed by the later change stays removed",
       [](auto& s) { put(s, kDict, "<< /A 1 /B 20 /C 3 >>"); },
       [](auto& s) { put(s, kDict, "<< /A 1 /C 3 /D 4 >>"); }, kDict, Reversal::Skipped,
       "<< /A 1 /C 3 /D 4 >>", {"B"}},
      {"a key the step removed comes back after the last earlier key still there",
       [](auto& s) { put(s, kDict, "<< /A 1 /C 3 >>"); },
       [](auto& s) { put(s, kDict, "<< /A 1 /C 30 >>"); }, kDict, Reversal::Applied,
       "<< /A 1 /B 2 /C 30 >>", {}},
      {"two removed keys come back in their order", [](auto& s) { put(s, kDict, "<< /A 1 >>"); },
       [](auto& s) { put(s, kDict, "<< /A 1 /D 4 >>"); }, kDict, Reversal::Applied,
       "<< /A 1 /B 2 /C 3 /D 4 >>", {}},
      {"a removed key whose earlier keys went too comes back at the start",
       [](auto& s) { put(s, kDict, "<< /A 1 /C 3 >>"); },
       [](auto& s) { put(s, kDict, "<< /C 3 /D 4 >>"); }, kDict, Reversal::Applied,
       "<< /B 2 /C 3 /D 4 >>", {}},
      {"a key the step added goes with every entry of it",
       [](auto& s) { put(s, kDict, "<< /A 1 /B 2 /C 3 /E 5 >>"); },
       [](auto& s) { put_repeating(s, kDict, "<< /A 1 /E 5 /B 2 /C 30 >>", "E", 6); }, kDict, Reversal::Applied,
       "<< /A 1 /B 2 /C 30 >>", {}},
      {"a repeated key comes out once, at its first place, with its last value",
       [](auto& s) { put(s, kDict, "<< /A 10 /B 2 /C 3 >>"); },
       [](auto& s) { put_repeating(s, kDict, "<< /A 10 /B 2 /C 3 >>", "B", 22); }, kDict, Reversal::Applied,
       "<< /A 1 /B 22 /C 3 >>", {}},
      {"stream data rewritten later keep their new Filter and Length",
       [](auto& s) { put_stream(s, "<< /Length 5 /Subtype /Other >>", "world"); },
       [](auto& s) { put_stream(s, "<< /Length 11 /Subtype /Other /Filter /ASCIIHexDecode >>", "776f726c64>"); },
       kStream, Reversal::Partial, "<< /Length 11 /Subtype /XML /Filter /ASCIIHexDecode >> 776f726c64>",
       {"data"}},
      {"an encoding key the step changed stays with data rewritten later",
       [](auto& s) { put_stream(s, "<< /Length 5 /Subtype /XML /DecodeParms << /Columns 2 >> >>", "world"); },
       [](auto& s) { put_stream(s, "<< /Length 5 /Subtype /XML /DecodeParms << /Columns 2 >> >>", "WORLD"); },
       kStream, Reversal::Skipped, "<< /Length 5 /Subtype /XML /DecodeParms << /Columns 2 >> >> WORLD",
       {"DecodeParms", "data"}},
      {"stream data go back when only another key changed later",
       [](auto& s) { put_stream(s, "<< /Length 5 /Subtype /XML >>", "world"); },
       [](auto& s) { put_stream(s, "<< /Length 5 /Subtype /XML /Type /Metadata >>", "world"); }, kStream,
       Reversal::Applied, "<< /Length 5 /Subtype /XML /Type /Metadata >> hello", {}},
      {"a later change of Length alone is no change",
       [](auto& s) { put_stream(s, "<< /Length 5 /Subtype /XML >>", "world"); },
       [](auto& s) { put_stream(s, "<< /Length 99 /Subtype /XML >>", "world"); }, kStream,
       Reversal::Applied, "<< /Length 5 /Subtype /XML >> hello", {}},
      {"a dictionary that became something else is kept whole",
       [](auto& s) { put(s, kDict, "<< /A 1 /B 20 /C 3 >>"); }, [](auto& s) { put(s, kDict, "[1 2]"); },
       kDict, Reversal::Skipped, "[1 2]", {"object"}},
      {"the trailer merges like a dictionary", [](auto& s) { set_trailer_entry(s, "Extra", 1); },
       [](auto& s) { set_trailer_entry(s, "Other", 2); }, kTrailer, Reversal::Applied,
       trailer_base + " /Other 2 >>", {}},
  };
  for (const UndoCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new document for each case, so that no case sees the writes or the history of another.
    Document document = open_fixture();
    step(document, c.step);
    c.later(document.store());
    // Taken after the later writes, because the redo has to lead back to this state and not to the
    // one right after the step.
    const std::string before_undo = text_of(document, c.shown);
    // The entry is copied and applied directly, not through undo, so that the conflicts and the
    // inverse can be read from the result.
    const HistoryEntry entry = document.history().undo.back();

    auto undone = apply_history_entry(document, entry);
    ASSERT_TRUE(undone.has_value()) << undone.error().message();
    EXPECT_EQ(undone->outcome, c.outcome);
    EXPECT_EQ(text_of(document, c.shown), c.undone);
    EXPECT_EQ(kept_of(undone->conflicts), c.kept);
    // Skipped means that nothing was reverted, so the inverse has no records and there is no redo
    // to check.
    if (c.outcome == Reversal::Skipped) {
      EXPECT_TRUE(undone->inverse.empty());
      continue;
    }
    // Right after the undo nothing changed again, so its inverse redoes it whole.
    auto redone = apply_history_entry(document, HistoryEntry{undone->inverse, undone->inverse_record, std::nullopt, 0});
    ASSERT_TRUE(redone.has_value());
    // Applied even where the undo was Partial, because the inverse holds only what was reverted.
    // In the second case that is A going from 1 to 10, while B stays 30 through both the undo and
    // the redo.
    EXPECT_EQ(redone->outcome, Reversal::Applied);
    EXPECT_EQ(text_of(document, c.shown), before_undo);
  }
}

TEST(ApplyHistoryEntryTest, UndoAndRedoThroughTheSession) {
  auto edits = std::make_shared<HistoryEdits>();
  Document document = open_fixture(edits);
  // The fixture has no object 9. The id only has to travel with the entry and come out again in
  // the reports.
  const auto page = records::ElementId::of_object(records::IdKind::Page, {9, 0});
  // The lists have to be set before the step, whose commit takes them.
  edits->next.touched = {page};
  edits->next.annotation_changes = {ElementChange::Added};
  edits->next.attachment_changes = {ElementChange::Deleted, ElementChange::Updated};
  step(document, [](auto& s) {
    put(s, kDict, "<< /A 10 /B 20 /C 3 >>");
    put_stream(s, "<< /Length 5 /Subtype /XML >>", "world");
  });
  // B goes from the step's 20 to 30 outside any step, which makes the undo Partial. The stream is
  // not touched again, so its data go back in full.
  put(document.store(), kDict, "<< /A 10 /B 30 /C 3 >>");

  auto undone = undo(document);
  ASSERT_TRUE(undone.has_value() && undone->has_value());
  // The result is an expected around an optional around a pointer, hence the three stars. The
  // reference holds only as long as undone does.
  const records::EditReport& report = ***undone;
  EXPECT_TRUE(report.changed);
  EXPECT_EQ(report.reversal, Reversal::Partial);
  EXPECT_EQ(report.touched, std::vector<std::string>{model::element_id_text(page)});
  EXPECT_FALSE(report.page_order.has_value());
  EXPECT_EQ(text_of(document, kDict), "<< /A 1 /B 30 /C 3 >>");
  EXPECT_EQ(text_of(document, kStream), "<< /Length 5 /Subtype /XML >> hello");

  // The redo entry holds what the undo reverted, with the change kinds mirrored.
  ASSERT_EQ(document.history().redo.size(), 1u);
  // The pointer leads into the record held by the redo entry, so it is read before the redo below
  // runs.
  const ChangeSets* mirrored = step_change_sets(document.history().redo.back().change_record.get());
  ASSERT_NE(mirrored, nullptr);
  EXPECT_EQ(mirrored->annotation_changes, std::set{ElementChange::Deleted});
  // Mirroring swaps added and deleted and leaves updated alone, so Deleted and Updated become
  // Added and Updated.
  EXPECT_EQ(mirrored->attachment_changes, (std::set{ElementChange::Added, ElementChange::Updated}));
  EXPECT_EQ(mirrored->touched, std::set{page});

  auto redone = redo(document);
  ASSERT_TRUE(redone.has_value() && redone->has_value());
  EXPECT_EQ((**redone)->reversal, Reversal::Applied);
  EXPECT_EQ((**redone)->touched, std::vector<std::string>{model::element_id_text(page)});
  // B keeps 30: the undo did not revert it, so the redo has nothing to bring back for it.
  EXPECT_EQ(text_of(document, kDict), "<< /A 10 /B 30 /C 3 >>");
  EXPECT_EQ(text_of(document, kStream), "<< /Length 5 /Subtype /XML >> world");
  const ChangeSets* again = step_change_sets(document.history().undo.back().change_record.get());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->annotation_changes, std::set{ElementChange::Added}) << "mirrored back";
}

TEST(ApplyHistoryEntryTest, AnObjectTheStepCreatedAndALaterChangeDeletedIsSkipped) {
  Document document = open_fixture();
  // The number is known only once the step has run, so the lambda hands it out by reference for
  // the delete and the checks that follow.
  ObjectId added;
  step(document, [&](cos::ObjectStore& s) {
    auto made = s.add_object(parse("<< /New true >>"));
    ASSERT_TRUE(made.has_value());
    added = *made;
  });
  ASSERT_TRUE(document.store().delete_object(added).has_value());
  // Counted after the delete, so that a growth of the journal could come only from the undo.
  const auto journal = document.store().journal().size();

  auto undone = undo(document);
  ASSERT_TRUE(undone.has_value() && undone->has_value());
  EXPECT_FALSE((**undone)->changed);
  EXPECT_EQ((**undone)->reversal, Reversal::Skipped);
  EXPECT_EQ(text_of(document, added), "none");
  EXPECT_EQ(document.store().journal().size(), journal) << "nothing written";
  EXPECT_TRUE(document.history().undo.empty()) << "the entry is consumed";
  EXPECT_TRUE(document.history().redo.empty()) << "and nothing can be redone";
}

// Having nothing to revert is not the same as being skipped: with no record there is no conflict
// either, and the outcome is Applied.
TEST(ApplyHistoryEntryTest, AnEntryWithoutRecordsIsApplied) {
  Document document = open_fixture();
  auto applied = apply_history_entry(document, HistoryEntry{});
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(applied->outcome, Reversal::Applied);
  EXPECT_TRUE(applied->inverse.empty());
  EXPECT_TRUE(applied->conflicts.empty());
}

// The entry's newest record reverts, then an older one fails: the unreadable damaged
// object of a strict document, or a write the store refuses (a number that names no
// object and was never handed out).
TEST(ApplyHistoryEntryTest, AFailureHalfwayLeavesTheStoreAndTheHistoryAsTheyWere) {
  // Object 7 declares 50 bytes and holds 3, so reading it fails in a strict document. Number 50
  // lies beyond the fixture's Size of 8, so the store refuses to bring that object back.
  const struct {
    const char* label;
    cos::ObjectChange failing;
    std::string code;
  } cases[] = {
      {"a current value that cannot be read",
       cos::ObjectModified{{7, 0}, std::make_shared<const syntax::Object>(1), std::make_shared<const syntax::Object>(2)},
       "strict"},
      {"a store write that fails", cos::ObjectRemoved{{50, 0}, std::make_shared<const syntax::Object>(1)},
       "invalid-structure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Document document = open_fixture(std::make_shared<HistoryEdits>(), true);
    step(document, [](auto& s) { put(s, kDict, "<< /A 10 /B 2 /C 3 >>"); });
    std::vector<cos::ObjectChange>& records = document.history().undo.back().records;
    // Records are replayed from the back, so one at the front is reached only after the change to
    // object 4 has been reverted. That gives the rollback something to restore.
    records.insert(records.begin(), c.failing);
    const auto journal = document.store().journal().size();
    // Both counters are read after the step and before the undo, so the checks below see only what
    // the failed undo did.
    const auto generation = document.history().generation;

    auto undone = undo(document);
    ASSERT_FALSE(undone.has_value());
    EXPECT_EQ(undone.error().code(), c.code) << undone.error().message();
    EXPECT_EQ(text_of(document, kDict), "<< /A 10 /B 2 /C 3 >>") << "the reverted record rolled back";
    EXPECT_EQ(document.store().journal().size(), journal);
    ASSERT_EQ(document.history().undo.size(), 1u) << "the entry is back";
    // The step's own record and the inserted one: the entry returns whole, not cut down to the
    // part that was left to replay.
    EXPECT_EQ(document.history().undo.back().records.size(), 2u);
    EXPECT_TRUE(document.history().redo.empty());
    EXPECT_EQ(document.history().generation, generation);
  }
}

}  // namespace
}  // namespace osmirapdf::ops
