#pragma once

// The fold of one operation's change record into the transaction's change sets, run
// by the dispatch after each operation that succeeded, and the merge of change sets
// into a cumulative one.

#include <optional>
#include <vector>

#include "osmirapdf/ops/change/change_sets.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/op.hpp"

namespace osmirapdf::ops {

// What the fold reads of an operation besides its change record.
struct OpFacts {
  OpKind kind = OpKind::SetInfo;
  ChangeCategory category = ChangeCategory::structure;
  KindFacts facts;                // Op::change_facts
  std::vector<OpTarget> targets;  // op_targets
  // The field that setFieldValue sets or setFieldHidden hides, or the existing
  // field a sign signs.
  std::optional<ElementId> field;
};

OpFacts op_facts(const Op& op);

// What the operation does to annotations (an attachFile through an annotation
// updates it) and to attachments (an attachFile to a page is none: the page holds
// it); none when it touches neither.
std::optional<ElementChange> annotation_change(const OpFacts& facts);
std::optional<ElementChange> attachment_change(const OpFacts& facts);

// Protection changes and sanitising, which only a full rewrite saves.
bool protects_or_sanitises(const OpFacts& facts);

// Each entry is copied once into the sets; the record stays the caller's.
void fold(ChangeSets& sets, const OpFacts& facts, const OpChangeRecord& record);
inline void fold(ChangeSets& sets, const Op& op, const OpChangeRecord& record) {
  fold(sets, op_facts(op), record);
}

// Merges change sets into cumulative ones: every set and map united, every flag
// ORed. The per-batch lists of the report stay with their batch. Merging the same
// sets twice changes nothing more than once.
void merge_change_sets(ChangeSets& into, const ChangeSets& from);

}  // namespace osmirapdf::ops
