#pragma once

// Edit transactions and the undo and redo history. Every change of a document runs
// inside a transaction that starts at a journal mark and ends either rolled back to
// it or committed as one history step; undo and redo replay a step's records
// against the store and keep what the replay wrote as the step for the other list.

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "osmirapdf/cos/journal.hpp"
#include "osmirapdf/document_error.hpp"
#include "osmirapdf/records/edit_report.hpp"
#include "osmirapdf/records/pending.hpp"
#include "osmirapdf/session_services.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf {

class Document;

// What started a transaction. Only the save-metadata staging passes a mark other
// than the ordinary one; its commits record no history step.
enum class TagMark : std::uint8_t { Ordinary, SaveMetadata };
using TransactionTag = std::variant<TagMark, std::string>;

struct EditTransaction {
  cos::JournalMark mark;
  std::optional<std::string> merge_key;
  TransactionTag tag = TagMark::Ordinary;
  // Set by the operations; carried to the document at commit.
  std::optional<records::ProtectionChange> protection;
  std::optional<records::RewriteRequest> rewrite;
  // What the operations created, changed and removed; null while empty. Dropped with
  // the transaction.
  std::unique_ptr<ChangeSets> change_sets;
};

// One undoable step.
struct HistoryEntry {
  std::vector<cos::ObjectChange> records;  // oldest first
  ChangeRecordHandle change_record;
  std::optional<std::string> key;
  std::uint64_t id = 0;
};

// Which state the last save corresponds to.
struct SavedPosition {
  enum class Kind : std::uint8_t {
    BeforeOldest,  // the state with every entry of the undo list undone
    AfterEntry,    // the state that follows the entry `entry`
    Unreachable,   // no longer reachable through the history
  };
  Kind kind = Kind::BeforeOldest;
  std::uint64_t entry = 0;
  friend bool operator==(const SavedPosition&, const SavedPosition&) = default;
};

struct History {
  // Newest at the back. A deque drops its oldest entry without shifting the others.
  std::deque<HistoryEntry> undo;
  std::vector<HistoryEntry> redo;  // newest at the end
  std::uint64_t depth_limit = 500;
  std::uint64_t next_entry_id = 1;
  bool merge_armed = false;
  SavedPosition saved;
  std::uint64_t generation = 0;
};

// What a commit answers: whether it changed anything and the step's change record.
struct CommitResult {
  bool changed = false;
  ChangeRecordHandle change_record;
};

[[nodiscard]] std::expected<void, DocumentError> begin(Document& document, std::optional<std::string> merge_key,
                                         TransactionTag tag);
// Rolls the store back to the transaction's mark; history, pending requests and
// caches stay as they are.
[[nodiscard]] std::expected<void, DocumentError> abort(Document& document);
[[nodiscard]] std::expected<CommitResult, DocumentError> commit(Document& document);

// Each answers none when its list is empty, else the report of the replayed step, with
// how the replay went. A failed replay leaves the entry on its list.
[[nodiscard]] std::expected<std::optional<EditReportHandle>, DocumentError> undo(Document& document);
[[nodiscard]] std::expected<std::optional<EditReportHandle>, DocumentError> redo(Document& document);

// Puts back, newest first, the state before each of the entry's changes, through the
// store's ordinary writes so that the replay is journaled itself, and answers what it
// wrote with the given record: the plain replay, for edit services that keep no later
// change over an undone one. A failed write leaves the store at the mark it had
// before.
[[nodiscard]] std::expected<ReplayedEntry, DocumentError> restore_entry(Document& document,
                                                                        const HistoryEntry& entry,
                                                                        ChangeRecordHandle mirrored);

// Marks the document's present state as the saved one (when the engine adopts a
// saved file, or for a document just opened).
void mark_saved_here(Document& document);
// Whether the document's present state is the one last saved.
bool at_saved_state(const Document& document);

// Runs a sanitise operation in a transaction that is always rolled back. The report
// holds the elements it would touch and the sanitise report it would leave.
[[nodiscard]] std::expected<records::EditReport, DocumentError> preview_sanitise(
    Document& document, syntax::BytesView arguments);


}  // namespace osmirapdf
