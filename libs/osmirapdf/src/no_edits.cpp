/*
 * Stands in for the editing services where no edits are applied. Requests that would have to
 * produce a store, an operation or a replayed entry fail with one common error, while
 * notifications and recalculations succeed without touching the document. Queries answer with null
 * or empty results, which agree with each other in saying that nothing changed.
 */
#include <utility>

#include "osmirapdf/session_services.hpp"

namespace osmirapdf {

namespace {

// The error is built anew for each call because callers move it into their result. Its kind makes
// code() answer with the InvalidOpLog name.
OpError not_applied() { return OpError(OpError::Kind::InvalidOpLog, "edits are not applied"); }

}  // namespace

std::expected<cos::ObjectStore, OpError> NoEdits::new_empty_store(const cos::Limits&) const {
  return std::unexpected(not_applied());
}

// Success here means there was nothing to prepare; the document is left as it was given.
std::expected<void, OpError> NoEdits::prepare_session(Document&) const { return {}; }

std::expected<cos::ObjectStore, OpError> NoEdits::assemble_pages(
    const Document&, std::span<const records::ElementId>) const {
  return std::unexpected(not_applied());
}

std::expected<std::vector<OpHandle>, OpError> NoEdits::parse_op_log(syntax::BytesView) const {
  return std::unexpected(not_applied());
}

// Reports success without computing anything, so field values stay as they are stored in the
// document.
std::expected<void, OpError> NoEdits::recalculate_fields(Document&) const { return {}; }

// This signature has no error channel, so the null handle is the only sign that no operation was
// made.
OpHandle NoEdits::save_metadata_op(std::string, std::optional<syntax::PdfDate>) const {
  return nullptr;
}

std::expected<OpHandle, OpError> NoEdits::sanitise_op(syntax::BytesView) const {
  return std::unexpected(not_applied());
}

// The result is empty even when the list of object changes is not, since no change is traced back
// to an element here.
std::vector<std::string> NoEdits::touched_elements(const Document&,
                                                   std::span<const cos::ObjectChange>) const {
  return {};
}

HeldChanges NoEdits::held_changes(const ChangeSets&) const { return {}; }

ChangeRecordHandle NoEdits::fold_committed(Document&, const ChangeSets*) const { return nullptr; }

// No log ever runs, so the history holds no entry to replay.
std::expected<ReplayedEntry, DocumentError> NoEdits::apply_history_entry(Document&,
                                                                         const HistoryEntry&) const {
  // DocumentError unwraps only reader and font errors, and this one holds neither, so it stays an
  // OpError and keeps its code and message.
  return std::unexpected(DocumentError(not_applied()));
}

void NoEdits::fold_replayed(Document&, const ChangeRecord*, StepDirection) const {}

ChangeRecordHandle NoEdits::combine(const ChangeRecord*, const ChangeRecord*) const {
  return nullptr;
}

ChangeRecordHandle NoEdits::mirror(const ChangeRecord*) const { return nullptr; }

// The record isn't examined: a non-null one also gets true. This fits fold_committed, combine and
// mirror, which hand out only null records.
bool NoEdits::changes_nothing(const ChangeRecord*) const { return true; }

EditReportHandle NoEdits::report(const Document&, const ChangeRecord*) const { return nullptr; }

void NoEdits::release_transient_state(Document&) const {}

// Nothing changed since the base: the saving code weighs the store's own changes.
std::shared_ptr<const records::ChangeState> NoEdits::save_change_state(const Document&) const {
  return nullptr;
}

}  // namespace osmirapdf
