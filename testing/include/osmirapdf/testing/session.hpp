#pragma once

// Edit services for tests of the document session and of what is built on it, until
// the operation library serves them: operations are closures over the store, change
// records are labels, and undo and redo put the journaled values back as they were.
// A test derives from TestEdits and overrides only what it exercises; the suites
// that use this link the session library.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/journal.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/session_services.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::testing {

// The change record of a test operation.
struct LabelRecord final : ChangeRecord {
  explicit LabelRecord(std::string text) : label(std::move(text)) {}
  std::string label;
};

inline std::string label_of(const ChangeRecord* record) {
  const auto* labelled = dynamic_cast<const LabelRecord*>(record);
  return labelled != nullptr ? labelled->label : std::string();
}

// An operation that runs a closure over the document inside the open transaction and
// leaves a record with its label.
class ClosureOp final : public Operation {
 public:
  using Run = std::function<std::expected<void, OpError>(Document&)>;
  explicit ClosureOp(Run run, bool sets_field_value = false, std::string label = "op")
      : run_(std::move(run)), sets_field_value_(sets_field_value), label_(std::move(label)) {}

  std::expected<ChangeRecordHandle, OpError> apply(Document& document) const override {
    if (auto ran = run_(document); !ran) return std::unexpected(std::move(ran.error()));
    return std::make_shared<const LabelRecord>(label_);
  }
  bool sets_field_value() const override { return sets_field_value_; }

 private:
  Run run_;
  bool sets_field_value_;
  std::string label_;
};

inline OpHandle closure_op(ClosureOp::Run run, bool sets_field_value = false) {
  return std::make_shared<const ClosureOp>(std::move(run), sets_field_value);
}

// Puts back, newest first, the state before each of the entry's changes, through the
// store's ordinary writes so that the replay is journaled itself; a failed write
// leaves the store at the mark it had before.
inline std::expected<ReplayedEntry, DocumentError> restore_entry(Document& document,
                                                                 const HistoryEntry& entry,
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

// Logs are refused, records are null and undo and redo are the plain restore.
class TestEdits : public EditServices, public ChangeRecordServices {
 public:
  std::expected<cos::ObjectStore, OpError> new_empty_store(const cos::Limits&) const override {
    return std::unexpected(unsupported());
  }
  std::expected<void, OpError> prepare_session(Document&) const override { return {}; }
  std::expected<std::vector<OpHandle>, OpError> parse_op_log(syntax::BytesView) const override {
    return std::unexpected(unsupported());
  }
  std::expected<void, OpError> recalculate_fields(Document&) const override { return {}; }
  OpHandle save_metadata_op(std::string, std::optional<syntax::PdfDate>) const override {
    return nullptr;
  }
  std::expected<OpHandle, OpError> sanitise_op(syntax::BytesView) const override {
    return std::unexpected(unsupported());
  }
  std::vector<std::string> touched_elements(const Document&,
                                            std::span<const cos::ObjectChange>) const override {
    return {};
  }

  HeldChanges held_changes(const ChangeSets&) const override { return {}; }
  ChangeRecordHandle fold_committed(Document&, const ChangeSets*) const override { return nullptr; }
  std::expected<ReplayedEntry, DocumentError> apply_history_entry(
      Document& document, const HistoryEntry& entry) const override {
    return restore_entry(document, entry, mirror(entry.change_record.get()));
  }
  void fold_replayed(Document&, const ChangeRecord*, StepDirection) const override {}
  ChangeRecordHandle combine(const ChangeRecord*, const ChangeRecord*) const override {
    return nullptr;
  }
  ChangeRecordHandle mirror(const ChangeRecord*) const override { return nullptr; }
  bool changes_nothing(const ChangeRecord* record) const override { return record == nullptr; }
  EditReportHandle report(const Document&, const ChangeRecord*) const override { return nullptr; }
  void release_transient_state(Document&) const override {}
  std::shared_ptr<const records::ChangeState> save_change_state(const Document&) const override {
    return nullptr;
  }

 protected:
  static OpError unsupported() { return OpError(OpError::Kind::InvalidOp, "not in this test"); }
};

// The fixture's bytes opened as a session document with the services.
inline std::expected<Document, DocumentError> open_session(std::string bytes,
                                                           DocumentServices services,
                                                           std::string password = "") {
  cos::OpenOptions options;
  if (!password.empty()) options.password = syntax::SecretBytes(password);
  return open_document(memory_source(std::move(bytes)), std::move(options), std::move(services));
}

}  // namespace osmirapdf::testing
