#include "osmirapdf/ops/change/step_record.hpp"

#include <set>

namespace osmirapdf::ops {
namespace {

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
  const auto* step = dynamic_cast<const StepRecord*>(record);
  return step != nullptr ? &step->sets : nullptr;
}

ChangeSets mirror_change_sets(ChangeSets sets) {
  sets.annotation_changes = mirrored(sets.annotation_changes);
  sets.attachment_changes = mirrored(sets.attachment_changes);
  return sets;
}

ChangeRecordHandle mirror_step_record(const ChangeRecordHandle& record) {
  const ChangeSets* sets = step_change_sets(record.get());
  if (sets == nullptr) return record;
  return std::make_shared<const StepRecord>(mirror_change_sets(*sets));
}

}  // namespace osmirapdf::ops
