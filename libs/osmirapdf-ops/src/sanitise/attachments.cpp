/*
 * Takes embedded files out of a document: the EmbeddedFiles name tree, the file attachment
 * annotations, and the AF, EF and Collection entries that dictionaries hold. strip_attachments
 * scans the document before changing it, removes the entries that lead to the files, and deletes
 * the file specifications and their streams at the end. The order matters because the numbers to
 * delete are read from the very entries that the rewrite removes.
 */
#include "osmirapdf/ops/sanitise/attachments.hpp"

#include <optional>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/name_tree.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/ops/sanitise/annotations.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {
namespace {

std::optional<std::uint32_t> attachment_ref_number(const syntax::Object& value) {
  if (const syntax::ObjectId* reference = value.as_reference()) return reference->number;
  return std::nullopt;
}

SanitiseItem attachment_item(SanitiseItemKind kind, std::optional<std::uint32_t> object,
                             std::optional<std::uint32_t> holder = std::nullopt) {
  return SanitiseItem{kind, object, holder, std::nullopt, std::nullopt, std::nullopt};
}

// The embedded streams of the indirect file specifications, gathered before their EF
// entries go; an entry that can't be read holds none.
std::expected<std::set<std::uint32_t>, OpError> embedded_streams_of(const cos::ObjectStore& store,
                                                                   const std::set<std::uint32_t>& filespecs) {
  std::set<std::uint32_t> streams;
  for (const std::uint32_t number : filespecs) {
    auto loaded = store.load_base_object(number);
    if (!loaded) {
      if (is_hard_read_failure(loaded.error())) return std::unexpected(OpError(std::move(loaded.error())));
      continue;
    }
    const syntax::Dictionary* filespec = *loaded != nullptr ? (*loaded)->as_dictionary() : nullptr;
    const syntax::Object* ef = filespec != nullptr ? syntax::dict_get(*filespec, "EF") : nullptr;
    if (ef == nullptr) continue;
    // EF may be a reference or a dictionary written in place; resolving covers both.
    auto resolved = cos::resolve_owned(store.reader(), *ef);
    if (!resolved) {
      if (is_hard_read_failure(resolved.error())) return std::unexpected(OpError(std::move(resolved.error())));
      continue;
    }
    const syntax::Dictionary* files = *resolved && **resolved != nullptr ? (**resolved)->as_dictionary() : nullptr;
    if (files == nullptr) continue;
    // Several keys of one EF dictionary, or several specifications, may name the same stream. The
    // set keeps it once.
    for (const std::uint32_t stream : referenced_objects(*files)) streams.insert(stream);
  }
  return streams;
}

}  // namespace

// The visitor holds references to both arguments, so they must outlive it. It returns true when it
// removed an entry, which tells the rewrite that the dictionary changed.
DictVisitor strip_attachment_refs(std::vector<SanitiseItem>& items, const std::set<std::uint32_t>& reported) {
  return [&items, &reported](std::uint32_t holder, syntax::Dictionary& dict) -> std::expected<bool, OpError> {
    bool changed = false;
    if (const std::optional<syntax::Object> af = syntax::dict_remove(dict, "AF")) {
      items.push_back(attachment_item(SanitiseItemKind::AssociatedFiles, attachment_ref_number(*af), holder));
      changed = true;
    }
    if (const std::optional<syntax::Object> ef = syntax::dict_remove(dict, "EF")) {
      // A holder found by the scan is reported by strip_attachments itself. If the scan found
      // object 12, its EF entry still goes here but adds no item, as otherwise the same file would
      // be listed twice.
      if (!reported.contains(holder))
        items.push_back(attachment_item(SanitiseItemKind::EmbeddedFile, attachment_ref_number(*ef), holder));
      changed = true;
    }
    if (const std::optional<syntax::Object> collection = syntax::dict_remove(dict, "Collection")) {
      items.push_back(attachment_item(SanitiseItemKind::Collection, attachment_ref_number(*collection), holder));
      changed = true;
    }
    return changed;
  };
}

// Findings without an object number are left out, since no holder could be matched to them.
std::set<std::uint32_t> reported_filespec_objects(const std::vector<model::EmbeddedFileFinding>& files) {
  std::set<std::uint32_t> objects;
  for (const model::EmbeddedFileFinding& file : files)
    if (file.object) objects.insert(*file.object);
  return objects;
}

std::expected<void, OpError> strip_attachments(cos::ObjectStore& store, WorkBudget& budget, SanitiseReport& report,
                                               std::set<records::ElementId>& touched) {
  // Taken before any removal, because the findings are what the last part of this function reports
  // and deletes.
  OSMIRA_TRY(const model::ScanReport scan, model::scan_document(store.reader()));
  OSMIRA_TRY(const auto tree, model::catalog_name_tree(store.reader(), "EmbeddedFiles"));
  if (tree) OSMIRA_TRY_VOID(model::set_names_entry(store, "EmbeddedFiles", std::nullopt));

  OSMIRA_TRY(const std::vector<PageAnnotations> inventory, read_annotations_for_sanitise(store, budget));
  AnnotationSelection selection;
  for (const PageAnnotations& page : inventory) {
    for (const model::AnnotRecord& record : page.annotations)
      if (record.kind.is(model::AnnotKindTag::FileAttachment)) selection.insert(record.id);
  }
  // Follows the loop because popups are chosen by a selection that must already hold their file
  // attachments.
  select_popups(inventory, selection, false);
  OSMIRA_TRY_VOID(remove_selected_annotations(store, inventory, selection, report.attachments, touched));

  const std::set<std::uint32_t> reported = reported_filespec_objects(scan.embedded_files);
  OSMIRA_TRY(const std::set<std::uint32_t> streams, embedded_streams_of(store, reported));
  OSMIRA_TRY_VOID(rewrite_all_objects(store, budget, strip_attachment_refs(report.attachments, reported)));
  for (const model::EmbeddedFileFinding& file : scan.embedded_files) {
    // A finding with no object of its own is still reported; there is just nothing to delete for
    // it.
    report.attachments.push_back(attachment_item(SanitiseItemKind::EmbeddedFile, file.object));
    if (file.object) OSMIRA_TRY_VOID(delete_if_present(store, *file.object));
  }
  // The streams were collected before the rewrite, so they can still be deleted although the EF
  // entries naming them are gone.
  for (const std::uint32_t stream : streams) OSMIRA_TRY_VOID(delete_if_present(store, stream));
  return {};
}

}  // namespace osmirapdf::ops
