// insertPagesFrom and replacePages: the source looked up and checked, its pages
// imported, placed and, for a replacement, handed what led to the pages they
// replace before those are deleted.

#include <algorithm>
#include <utility>
#include <vector>

#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/model/page_references.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/pages/execute.hpp"
#include "osmirapdf/ops/pages/import_pages.hpp"
#include "osmirapdf/ops/pages/labels.hpp"
#include "osmirapdf/ops/pages/page_list.hpp"
#include "osmirapdf/ops/pages/removed_pages.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

// Finds a source document and checks that its restrictions allow copying. The reader returned
// belongs to the source held by the context, so the pointer must not outlive it. An id held with a
// null document is treated like an unknown one.
std::expected<const cos::Reader*, OpError> copyable_source(const EditContext& context, const BlobId& blob) {
  const auto found = context.sources.find(blob);
  if (found == context.sources.end() || found->second == nullptr)
    return std::unexpected(OpError(OpError::Kind::UnknownSource, "no source document is held under this id", blob));
  const cos::Reader& reader = found->second->store().reader();
  // A source without security settings is passed as null, otherwise as the address of the settings
  // inside the reader.
  if (!cos::copy_permitted(reader.security() ? &*reader.security() : nullptr))
    return std::unexpected(OpError(OpError::Kind::OwnerPasswordRequired,
                                   "the source's restrictions forbid copying: it needs its owner password"));
  return &reader;
}

namespace {

ImportOptions import_options(const Carry& carry, StructCarry structure) {
  return ImportOptions{.annotations = carry.annotations,
                       .fields = std::holds_alternative<FieldsLink>(carry.fields) ? FieldMode::Link : FieldMode::Rename,
                       .structure = std::move(structure)};
}

// The pages copied with the names in use and the structure mode of the document as
// it stands before them.
std::expected<ImportResult, OpError> import_from(cos::ObjectStore& store, const cos::Reader& source,
                                                 const std::vector<ElementId>& document_pages,
                                                 const std::vector<ElementId>& pages, const Carry& carry) {
  OSMIRA_TRY(std::set<std::string> names, field_name_set(store, document_pages));
  OSMIRA_TRY(StructCarry structure, struct_carry_mode(store.reader(), !document_pages.empty(), source));
  return import_pages(store, source, pages, import_options(carry, std::move(structure)), names);
}

}  // namespace

// Imports first and places second: the pages become objects of this store before the page tree
// refers to them. The page order from before the insertion is kept for shifting the labels.
ExecuteResult execute(EditContext& context, const InsertPagesFrom& args) {
  OSMIRA_TRY(const cos::Reader* source, copyable_source(context, args.source));
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const PageListing before, list_page_ids(store));
  OSMIRA_TRY(ImportResult imported, import_from(store, *source, before.pages, args.pages, args.carry));
  // With no imported pages there is nothing to place, and the page list and labels are left alone.
  if (imported.new_pages.empty()) return nothing_changed(before);

  OSMIRA_TRY(std::vector<ElementId> placed,
             insert_imported_pages(store, imported.new_pages, model_position(args.at)));
  OSMIRA_TRY(std::vector<ElementId> after, collect_pages(store.reader()));
  OSMIRA_TRY_VOID(shift_page_labels(store, before.pages, after));
  return import_change_record(std::move(imported), std::move(placed), std::move(after));
}

// Source and targets are checked before the first write. The new pages are then placed while the
// old ones still stand, so that references can be moved from old to new before the old pages are
// deleted.
ExecuteResult execute(EditContext& context, const ReplacePages& args) {
  OSMIRA_TRY(const cos::Reader* source, copyable_source(context, args.source));
  for (const ElementId& target : args.targets)
    if (!target.whole_object())
      return std::unexpected(OpError(OpError::Kind::DirectPage, "a page to replace is an object of its own", target));
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const PageListing before, list_page_ids(store));
  OSMIRA_TRY(const std::vector<ElementId> targets, check_page_selection(before.pages, args.targets));
  if (targets.empty()) return nothing_changed(before);

  OSMIRA_TRY(ImportResult imported, import_from(store, *source, before.pages, args.pages, args.carry));
  OSMIRA_TRY(std::vector<ElementId> placed, place_replacement_pages(store, imported.new_pages, targets));
  OSMIRA_TRY(const std::vector<ElementId> after_placing, collect_pages(store.reader()));
  // The labels are shifted for the insertion alone; the order passed here still has the targets in
  // it.
  OSMIRA_TRY_VOID(shift_page_labels(store, before.pages, after_placing));

  // Each target's referrers lead to its copy: the target taken out of [target, copy]
  // leaves the copy as the nearest page that stays.
  const std::size_t pairs = std::min(targets.size(), placed.size());
  // Targets and new pages are paired by index as far as both lists reach. With three targets and
  // two new pages there are two pairs, and the third target's referrers are left to the deletion
  // below. With one target and three new pages, only the first new page takes over.
  std::vector<StructureEntry> handed_over;
  // Read once for all pairs, before the loop starts to change references.
  OSMIRA_TRY(const std::vector<model::PageReference> listed,
             model::page_references(store.reader(), std::vector<ElementId>(targets.begin(), targets.begin() + pairs)));
  for (std::size_t i = 0; i < pairs; ++i) {
    std::vector<model::PageReference> referrers;
    // Each pair gets only the referrers of its own target, cloned one at a time because the list
    // itself is const and stays in use for the other pairs.
    for (const model::PageReference& referrer : listed)
      if (referrer.page == targets[i]) referrers.push_back(clone_entries(std::span(&referrer, 1)).front());
    if (referrers.empty()) continue;
    const ElementId pair[] = {targets[i], placed[i]};
    // The two-page array plays the part of the page order and its first element that of the
    // removed page. No page leaves the tree for good until the deletion after the loop.
    OSMIRA_TRY(std::vector<ReferenceChange> changes,
               remove_pages_and_references(store, referrers, pair, std::span(pair, 1), RemovedPageReferences::Retarget));
    handed_over.insert(handed_over.end(), std::make_move_iterator(changes.begin()),
                       std::make_move_iterator(changes.end()));
  }
  // Takes out all targets, paired or not, and retargets the references that still lead to them.
  // This must follow the loop, or the referrers would no longer be led to the copies.
  OSMIRA_TRY(OpChangeRecord deleted, execute(context, DeletePages{targets, ReferencesRetarget{}}));

  // The order after the deletion is the final one, so it goes into the record instead of the order
  // taken after placing.
  std::vector<ElementId> page_order = deleted.page_order.value_or(std::vector<ElementId>{});
  OpChangeRecord record = import_change_record(std::move(imported), std::move(placed), std::move(page_order));
  // Changes from the handover come first and those from the deletion after them, in the order they
  // were made.
  record.structure_entries = std::move(handed_over);
  record.structure_entries.insert(record.structure_entries.end(),
                                  std::make_move_iterator(deleted.structure_entries.begin()),
                                  std::make_move_iterator(deleted.structure_entries.end()));
  record.fields_on_changed_pages = std::move(deleted.fields_on_changed_pages);
  // Set because the replaced pages are deleted, unlike in an insertion, which only adds.
  record.removes_data = true;
  return record;
}

}  // namespace osmirapdf::ops
