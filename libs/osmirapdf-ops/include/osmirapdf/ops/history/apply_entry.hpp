#pragma once

// Undo and redo: a history entry applied backwards against the store as it is now.
// Each object the step changed goes back to its value before the step where nobody
// changed it since; where a later change did, a dictionary or stream is merged key by
// key, keeping what the later change wrote, and what could not go back is reported.
// Applying the inverse entry this leaves redoes the step the same way.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/cos/journal.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/document_error.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/records/edit_report.hpp"
#include "osmirapdf/session_services.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::ops {

// One thing the entry could not put back, because a later change holds it.
struct HistoryConflict {
  enum class Holder : std::uint8_t { Object, Trailer };
  Holder holder = Holder::Object;
  syntax::ObjectId id;              // the object's; zero for the trailer
  std::optional<syntax::Name> key;  // none: the whole object, or the stream's data
  bool stream_data = false;         // the stream's data were kept (no key then)
  friend bool operator==(const HistoryConflict&, const HistoryConflict&) = default;
};

struct AppliedHistoryEntry {
  // The records of the inverse entry, oldest first; empty when no object changed.
  std::vector<cos::ObjectChange> inverse;
  // The entry's change record mirrored, the record of the inverse entry.
  ChangeRecordHandle inverse_record;
  // Applied without a conflict; partial when something went back and something did
  // not; skipped when nothing went back.
  records::Reversal outcome = records::Reversal::Applied;
  std::vector<HistoryConflict> conflicts;  // in the order met, newest record first
  std::vector<std::string> touched;        // the entry's touched elements, in element order
};

// Runs outside any transaction. A current value that cannot be read or a store write
// that fails ends it with the store rolled back to where it was and the reader's error;
// when that rollback fails, its error is answered instead.
[[nodiscard]] std::expected<AppliedHistoryEntry, OpError> apply_history_entry(Document& document,
                                                                              const HistoryEntry& entry);

// The same as the document session's undo and redo take it: the inverse entry's
// records and change record, and the edit report of the request but for its pages.
[[nodiscard]] std::expected<ReplayedEntry, DocumentError> replay_history_entry(Document& document,
                                                                              const HistoryEntry& entry);

}  // namespace osmirapdf::ops
