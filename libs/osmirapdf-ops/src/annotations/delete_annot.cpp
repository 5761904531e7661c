/*
 * Deletes one annotation together with the family that annotation_family gathers around it, and
 * reports the outcome as a change record. A single inventory, read up front, serves the lookup,
 * the family, both refusals and the removal. The refusals come before the removal, so a refused
 * request leaves the store as it was.
 */
#include "osmirapdf/ops/annotations/delete_annot.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <set>
#include <utility>

#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/ops/annotations/execute.hpp"
#include "osmirapdf/ops/annotations/family.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/annotations/inventory_index.hpp"
#include "osmirapdf/ops/annotations/removal.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using records::ElementId;

// The first locked member, pages and Annots in order.
std::optional<ElementId> locked_member(const std::vector<PageAnnotations>& inventory,
                                       const std::vector<ElementId>& family) {
  const std::set<ElementId> members(family.begin(), family.end());
  for (const PageAnnotations& page : inventory)
    for (const model::AnnotRecord& record : page.annotations)
      if ((record.flags & kAnnotLockedFlag) != 0 && members.contains(record.id)) return record.id;
  return std::nullopt;
}

}  // namespace

OpError annotation_locked(const ElementId& id) {
  return OpError(OpError::Kind::AnnotationLocked,
                 fmt::format("annotation {} is locked against this change", model::element_id_text(id)), id);
}

// Keeps the joining order of the family: {A, B, C} with target A gives {B, C}, the elements that
// went along without being named.
std::vector<ElementId> family_without_target(const std::vector<ElementId>& family, const ElementId& target) {
  std::vector<ElementId> rest;
  std::ranges::copy_if(family, std::back_inserter(rest), [&](const ElementId& id) { return id != target; });
  return rest;
}

std::expected<OpChangeRecord, OpError> delete_annot(cos::ObjectStore& store, const ElementId& id) {
  OSMIRA_TRY(const auto inventory, collect_annotation_records(store.reader()));
  OSMIRA_TRY(const FoundAnnotation found, find_annotation_record(inventory, id));
  const AnnotationIndex index(inventory);
  const std::vector<ElementId> family = annotation_family(found.record, index);
  // The named annotation may itself be a redaction mark; the check passes over its own id and
  // looks at the other members.
  if (family_has_other_redaction(found.record, family, index))
    return std::unexpected(OpError(OpError::Kind::InvalidOp,
                                   "deleting this annotation would delete a redaction mark grouped with or "
                                   "answering it: delete the mark first"));
  // The target belongs to its own family, so its own lock refuses as well. The error names the
  // locked member, which need not be the annotation the caller asked for.
  if (const auto locked = locked_member(inventory, family)) return std::unexpected(annotation_locked(*locked));

  // From here on the store changes, so a new refusal belongs above this line.
  OSMIRA_TRY(std::vector<ElementId> pages, remove_annotations_with_tags(store, inventory, family));
  OpChangeRecord record = empty_change_record();
  record.touched = std::move(pages);
  record.further_elements = family_without_target(family, id);
  record.removes_data = true;
  return record;
}

ExecuteResult execute(EditContext& context, const DeleteAnnot& args) {
  return delete_annot(context.document.store(), args.id);
}

}  // namespace osmirapdf::ops
