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

// Logs are refused, records are null and undo and redo are the plain restore.
class TestEdits : public NoEdits {
 public:
  std::expected<ReplayedEntry, DocumentError> apply_history_entry(
      Document& document, const HistoryEntry& entry) const override {
    return osmirapdf::restore_entry(document, entry, mirror(entry.change_record.get()));
  }
  bool changes_nothing(const ChangeRecord* record) const override { return record == nullptr; }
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
