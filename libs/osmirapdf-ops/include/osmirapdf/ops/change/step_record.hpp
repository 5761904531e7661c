#pragma once

// The change record a committed step leaves in its history entry (`CommittedChanges`:
// the transaction's change lists as they stood at the commit). Undo and redo hand it
// on mirrored, so that the entry of the other list says what replaying it changes.

#include "osmirapdf/ops/change/change_sets.hpp"
#include "osmirapdf/ops/change/edit_state.hpp"
#include "osmirapdf/session_services.hpp"

namespace osmirapdf::ops {

// The step's change lists; null for no record or a record of another kind.
const ChangeSets* step_change_sets(const ChangeRecord* record);

// The lists of the step that undoes the one they describe: an added annotation or
// attachment becomes a deleted one and the reverse; updated stays updated, and every
// other list is kept as it is.
ChangeSets mirror_change_sets(ChangeSets sets);

// The record of the inverse entry: a committed step's record mirrored. No record stays
// none, and a record of another kind, which holds no change kinds, is handed on as it
// is.
ChangeRecordHandle mirror_step_record(const ChangeRecordHandle& record);

}  // namespace osmirapdf::ops
