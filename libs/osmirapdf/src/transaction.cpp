#include "osmirapdf/transaction.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/document.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/syntax/scope_guard.hpp"

namespace osmirapdf {

namespace {

DocumentError transaction_failure(OpError::Kind kind, std::string message) {
  return DocumentError(OpError(kind, std::move(message)));
}

std::expected<void, DocumentError> check_may_start(const Document& document) {
  if (document.transaction() != nullptr)
    return std::unexpected(
        transaction_failure(OpError::Kind::NestedTransaction, "an edit transaction is already open"));
  if (document.save_pending())
    return std::unexpected(transaction_failure(OpError::Kind::SavedNotRebased,
                                      "a saved file awaits adoption before the next edit"));
  return {};
}

bool is_ordinary(const TransactionTag& tag) {
  const auto* mark = std::get_if<TagMark>(&tag);
  return mark != nullptr && *mark == TagMark::Ordinary;
}

// The entry replayed against the store by the operations: the entry of the other list
// and the report of the step, or the failure with the store as it was.
struct Replay {
  HistoryEntry inverse;
  EditReportHandle report;
};

std::expected<Replay, DocumentError> replay(Document& document, const HistoryEntry& entry,
                                            StepDirection direction) {
  const ChangeRecordServices& changes = *document.services().changes;
  auto replayed = changes.apply_history_entry(document, entry);
  if (!replayed) return std::unexpected(std::move(replayed.error()));
  // The report's page list is read before the lists change: a replay that leaves the
  // page tree unreadable is put back, and the entry stays where it was.
  document.invalidate_caches();
  if (auto pages = document.pages(); !pages) {
    const HistoryEntry written{std::move(replayed->inverse), std::move(replayed->change_record), entry.key,
                               entry.id};
    auto restored = changes.apply_history_entry(document, written);
    document.invalidate_caches();
    if (!restored) return std::unexpected(std::move(restored.error()));
    return std::unexpected(std::move(pages.error()));
  }
  document.history().merge_armed = false;
  changes.fold_replayed(document, entry.change_record.get(), direction);
  return Replay{HistoryEntry{std::move(replayed->inverse), std::move(replayed->change_record),
                             entry.key, entry.id},
                std::make_shared<const records::EditReport>(std::move(replayed->report))};
}

// After a replay, which read the pages, fields and outline again before the lists
// changed: a document back at its base forgets what it tracked of its changes.
void settle_after_replay(Document& document) {
  document.services().changes->release_transient_state(document);
}

}  // namespace

std::expected<void, DocumentError> begin(Document& document, std::optional<std::string> merge_key,
                                         TransactionTag tag) {
  if (auto allowed = check_may_start(document); !allowed) return allowed;
  EditTransaction transaction;
  transaction.mark = document.store().take_mark();
  transaction.merge_key = std::move(merge_key);
  transaction.tag = std::move(tag);
  document.transaction_ = std::move(transaction);
  return {};
}

std::expected<void, DocumentError> abort(Document& document) {
  if (!document.transaction_)
    return std::unexpected(transaction_failure(OpError::Kind::NoTransaction, "no edit transaction is open"));
  const cos::JournalMark mark = document.transaction_->mark;
  document.transaction_.reset();
  if (auto rolled = document.store().rollback_to_mark(mark); !rolled)
    return std::unexpected(DocumentError(std::move(rolled.error())));
  return {};
}

std::expected<CommitResult, DocumentError> commit(Document& document) {
  if (!document.transaction_)
    return std::unexpected(transaction_failure(OpError::Kind::NoTransaction, "no edit transaction is open"));
  // A stale mark leaves the transaction open, for its owner to abort.
  auto records = document.store().take_since_mark(document.transaction_->mark);
  if (!records) return std::unexpected(DocumentError(std::move(records.error())));
  EditTransaction transaction = std::move(*document.transaction_);
  document.transaction_.reset();

  const ChangeRecordServices& changes = *document.services().changes;
  History& history = document.history();
  CommitResult result;
  // A pending signature, a sanitise report or a new form state is a change even when
  // no object was written.
  const bool held = transaction.change_sets && changes.held_changes(*transaction.change_sets).any();
  result.changed = transaction.protection || transaction.rewrite || held || !records->empty();
  if (result.changed) ++history.generation;
  if (transaction.protection) document.set_pending_protection(std::move(transaction.protection));
  if (transaction.rewrite) {
    records::RewriteRequest merged = document.pending_rewrite().value_or(records::RewriteRequest{});
    merged.merge(*transaction.rewrite);
    document.set_pending_rewrite(std::move(merged));
  }
  result.change_record = changes.fold_committed(document, transaction.change_sets.get());

  if (records->empty()) return result;
  if (!is_ordinary(transaction.tag)) {
    history.merge_armed = false;
    return result;
  }

  const std::uint64_t id = history.next_entry_id++;
  const bool merge = transaction.merge_key && history.merge_armed && !history.undo.empty() &&
                     history.undo.back().key == transaction.merge_key;
  SavedPosition& saved = history.saved;
  // A save made at a state that only the redo list still leads to is lost with it.
  if (saved.kind == SavedPosition::Kind::AfterEntry &&
      std::any_of(history.redo.begin(), history.redo.end(),
                  [&](const HistoryEntry& entry) { return entry.id == saved.entry; }))
    saved = SavedPosition{SavedPosition::Kind::Unreachable, 0};
  history.redo.clear();
  history.merge_armed = true;

  if (merge) {
    HistoryEntry& newest = history.undo.back();
    // The state between the two merged steps can no longer be reached.
    if (saved.kind == SavedPosition::Kind::AfterEntry && saved.entry == newest.id)
      saved = SavedPosition{SavedPosition::Kind::Unreachable, 0};
    newest.records.insert(newest.records.end(), std::make_move_iterator(records->begin()),
                          std::make_move_iterator(records->end()));
    newest.change_record = changes.combine(newest.change_record.get(), result.change_record.get());
    newest.id = id;
    if (changes.changes_nothing(newest.change_record.get())) history.undo.pop_back();
  } else {
    history.undo.push_back(
        HistoryEntry{std::move(*records), result.change_record, transaction.merge_key, id});
  }

  while (history.undo.size() > history.depth_limit) {
    const std::uint64_t dropped = history.undo.front().id;
    history.undo.pop_front();
    // The state after the dropped entry is the state before the new oldest one, so
    // a save made there is still reached by undoing everything; a save made before
    // the dropped entry is not.
    if (saved.kind == SavedPosition::Kind::BeforeOldest)
      saved = SavedPosition{SavedPosition::Kind::Unreachable, 0};
    else if (saved.kind == SavedPosition::Kind::AfterEntry && saved.entry == dropped)
      saved = SavedPosition{SavedPosition::Kind::BeforeOldest, 0};
  }
  return result;
}

std::expected<std::optional<EditReportHandle>, DocumentError> undo(Document& document) {
  if (auto allowed = check_may_start(document); !allowed) return std::unexpected(allowed.error());
  History& history = document.history();
  if (history.undo.empty()) return std::nullopt;
  HistoryEntry entry = std::move(history.undo.back());
  history.undo.pop_back();
  auto replayed = replay(document, entry, StepDirection::Undo);
  if (!replayed) {
    history.undo.push_back(std::move(entry));
    return std::unexpected(std::move(replayed.error()));
  }
  ++history.generation;
  if (!replayed->inverse.records.empty()) history.redo.push_back(std::move(replayed->inverse));
  settle_after_replay(document);
  return std::move(replayed->report);
}

std::expected<std::optional<EditReportHandle>, DocumentError> redo(Document& document) {
  if (auto allowed = check_may_start(document); !allowed) return std::unexpected(allowed.error());
  History& history = document.history();
  if (history.redo.empty()) return std::nullopt;
  HistoryEntry entry = std::move(history.redo.back());
  history.redo.pop_back();
  auto replayed = replay(document, entry, StepDirection::Redo);
  if (!replayed) {
    history.redo.push_back(std::move(entry));
    return std::unexpected(std::move(replayed.error()));
  }
  ++history.generation;
  // No depth check: the undo that put the entry on the redo list made room for it.
  if (!replayed->inverse.records.empty()) history.undo.push_back(std::move(replayed->inverse));
  settle_after_replay(document);
  return std::move(replayed->report);
}

std::expected<ReplayedEntry, DocumentError> restore_entry(Document& document, const HistoryEntry& entry,
                                                          ChangeRecordHandle mirrored) {
  cos::ObjectStore& store = document.store();
  const cos::JournalMark mark = store.take_mark();
  for (auto change = entry.records.rbegin(); change != entry.records.rend(); ++change) {
    std::expected<void, cos::ReadError> step;
    if (const auto* added = std::get_if<cos::ObjectAdded>(&*change))
      step = store.delete_object(added->id);
    else if (const auto* modified = std::get_if<cos::ObjectModified>(&*change))
      step = store.put_object(modified->id, modified->before);
    else if (const auto* removed = std::get_if<cos::ObjectRemoved>(&*change))
      step = store.put_object(removed->id, removed->before);
    else
      store.set_trailer(*std::get<cos::TrailerSet>(*change).before);
    if (!step) {
      if (auto rolled = store.rollback_to_mark(mark); !rolled)
        return std::unexpected(DocumentError(std::move(rolled.error())));
      return std::unexpected(DocumentError(std::move(step.error())));
    }
  }
  auto written = store.take_since_mark(mark);
  if (!written) return std::unexpected(DocumentError(std::move(written.error())));
  records::EditReport report;
  report.changed = true;
  report.reversal = records::Reversal::Applied;
  return ReplayedEntry{std::move(*written), std::move(mirrored), std::move(report)};
}

void mark_saved_here(Document& document) {
  History& history = document.history();
  history.saved = history.undo.empty()
                      ? SavedPosition{SavedPosition::Kind::BeforeOldest, 0}
                      : SavedPosition{SavedPosition::Kind::AfterEntry, history.undo.back().id};
}

bool at_saved_state(const Document& document) {
  const History& history = document.history();
  switch (history.saved.kind) {
    case SavedPosition::Kind::BeforeOldest:
      return history.undo.empty();
    case SavedPosition::Kind::AfterEntry:
      return !history.undo.empty() && history.undo.back().id == history.saved.entry;
    case SavedPosition::Kind::Unreachable:
      break;
  }
  return false;
}

std::expected<records::EditReport, DocumentError> preview_sanitise(Document& document,
                                                                   syntax::BytesView arguments) {
  if (auto begun = begin(document, std::nullopt, TagMark::Ordinary); !begun)
    return std::unexpected(std::move(begun.error()));
  syntax::ScopeGuard guard([&document] { (void)abort(document); });
  const std::optional<std::uint64_t> reserved = document.store().reservation_mark();

  const EditServices& edit = *document.services().edit;
  const cos::Journal& journal = document.store().journal();
  const cos::JournalMark noted = journal.take_mark();
  auto run = [&]() -> std::expected<records::EditReport, DocumentError> {
    auto op = edit.sanitise_op(arguments);
    if (!op) return std::unexpected(DocumentError(std::move(op.error())));
    auto record = (*op)->apply(document);
    if (!record) return std::unexpected(DocumentError(std::move(record.error())));
    if (auto good = journal.check_mark(noted); !good)
      return std::unexpected(DocumentError(std::move(good.error())));
    const auto records = journal.records().subspan(static_cast<std::size_t>(noted.count));
    std::vector<cos::ObjectChange> changes;
    changes.reserve(records.size());
    for (const auto& entry : records) changes.push_back(entry.change);
    // Nothing is kept: the preview reports what would be touched and the sanitise
    // report the run would leave.
    records::EditReport preview;
    preview.touched = edit.touched_elements(document, changes);
    if (const EditReportHandle made = document.services().changes->report(document, record->get()))
      preview.sanitised = made->sanitised;
    return preview;
  };
  auto answer = run();
  guard.disarm();
  if (auto aborted = abort(document); !aborted) return std::unexpected(std::move(aborted.error()));
  // Nothing of the run is left to name its new objects, so their numbers go back: a
  // save after a preview is the save without it.
  (void)document.store().release_reservations_since(reserved);
  return answer;
}

}  // namespace osmirapdf
