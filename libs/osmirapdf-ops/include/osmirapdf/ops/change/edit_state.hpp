#pragma once

// What the operations keep with a document across its edits, undo and redo, beside
// the session's own state: everything the committed steps changed since the base,
// folded into one set of change lists, and the sanitised categories since the base.
// Both are forgotten once the document is back at its base with nothing pending.

#include <cstdint>
#include <map>
#include <optional>

#include "osmirapdf/ops/change/change_sets.hpp"

namespace osmirapdf::ops {

struct EditState {
  // The lists and flags of every committed and replayed step since the base; the
  // per-batch report lists stay empty.
  ChangeSets since_base;
  // Each category a step sanitised, set while a history entry holds the change.
  std::map<std::uint8_t, bool> sanitised;
  // The signature the next save completes, from the latest sign operation.
  std::optional<SignRequest> pending_signature;
  // The history generation the last fold saw: a commit that raised it changed
  // something.
  std::uint64_t seen_generation = 0;
};

// The change record a commit leaves: the batch's change lists and whether the
// commit changed anything.
struct CommittedChanges final : ChangeRecord {
  ChangeSets sets;
  bool changed = false;
  // The history's next step number when the commit folded: a commit that recorded a
  // step has moved it on by the time its report is written.
  std::uint64_t next_entry_at_fold = 0;
};

}  // namespace osmirapdf::ops
