/*
 * Reads the change sets out of a committed step, and builds the record of the same step reversed,
 * where added and deleted trade places. Other kinds of record give null or come back as they are.
 */
#include "osmirapdf/ops/change/step_record.hpp"

#include <memory>
#include <set>
#include <utility>

namespace osmirapdf::ops {
namespace {

// {Added, Updated} becomes {Deleted, Updated}; an update undone is still an update.
std::set<ElementChange> mirrored(const std::set<ElementChange>& kinds) {
  std::set<ElementChange> out;
  for (ElementChange kind : kinds) {
    switch (kind) {
      case ElementChange::Added: out.insert(ElementChange::Deleted); break;
      case ElementChange::Deleted: out.insert(ElementChange::Added); break;
      case ElementChange::Updated: out.insert(ElementChange::Updated); break;
    }
  }
  return out;
}

}  // namespace

const ChangeSets* step_change_sets(const ChangeRecord* record) {
  const auto* step = dynamic_cast<const CommittedChanges*>(record);
  return step != nullptr ? &step->sets : nullptr;
}

ChangeSets mirror_change_sets(ChangeSets sets) {
  sets.annotation_changes = mirrored(sets.annotation_changes);
  sets.attachment_changes = mirrored(sets.attachment_changes);
  return sets;
}

// Works on a copy, because the original step is shared through its handle and has to keep its own
// direction.
ChangeRecordHandle mirror_step_record(const ChangeRecordHandle& record) {
  const auto* step = dynamic_cast<const CommittedChanges*>(record.get());
  if (step == nullptr) return record;
  auto mirrored = std::make_shared<CommittedChanges>(*step);
  mirrored->sets = mirror_change_sets(std::move(mirrored->sets));
  return mirrored;
}

}  // namespace osmirapdf::ops
