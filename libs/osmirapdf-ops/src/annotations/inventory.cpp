/*
 * Lists a document's annotations page by page and looks one up for editing.
 * collect_annotation_records walks the page tree, reads each page's Annots array into records in
 * array order and then links popups to their parents within that page. find_annotation_record
 * searches the finished inventory without reading the document again.
 */
#include "osmirapdf/ops/annotations/inventory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using records::ElementId;

// A popup found through its Parent tells a parent that names no popup of its own.
void link_popups(std::vector<model::AnnotRecord>& records) {
  for (const model::AnnotRecord& popup : records) {
    if (!popup.parent) continue;
    for (model::AnnotRecord& parent : records) {
      // A popup the parent already has is never replaced, so of two popups naming the same parent
      // the first in the array wins.
      if (parent.id != *popup.parent || parent.popup) continue;
      parent.popup = popup.id;
      break;
    }
  }
}

std::expected<std::vector<model::AnnotRecord>, cos::ReadError> page_records(const cos::Reader& reader,
                                                                            const model::PageEntry& page,
                                                                            const ElementId& page_id) {
  std::vector<model::AnnotRecord> records;
  const syntax::Object* annots_entry = syntax::dict_get(page.dict, "Annots");
  if (annots_entry == nullptr) return records;
  OSMIRA_TRY(const auto annots, cos::resolve_owned(reader, *annots_entry));
  // An Annots entry that is null or not an array counts as a page without annotations, not as an
  // error.
  if (!annots || !*annots || !(*annots)->is_array()) return records;
  const syntax::Array& entries = *(*annots)->as_array();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    OSMIRA_TRY(const auto entry, cos::resolve_owned(reader, entries[i]));
    if (!entry || !*entry) continue;
    const syntax::Dictionary* dict = (*entry)->as_dictionary();
    // A stream in the array is taken by its dictionary.
    if (dict == nullptr && (*entry)->as_stream() != nullptr) dict = &(*entry)->as_stream()->dict();
    if (dict == nullptr) continue;
    const syntax::ObjectId* own = entries[i].as_reference();
    // A referenced annotation is known by its object, a direct one by its index in the page's
    // array, so the latter identifier holds only while the array keeps its order.
    ElementId id = own != nullptr ? ElementId::of_object(records::IdKind::Annot, *own)
                                  : model::annotation_path(page_id, *annots_entry, i);
    // The index is the place in Annots, counting skipped entries: in an array of null and one
    // annotation, that annotation has index 1 but is the first record.
    OSMIRA_TRY(auto record, model::read_annotation_record(reader, std::move(id), i, *dict));
    records.push_back(std::move(record));
  }
  link_popups(records);
  return records;
}

}  // namespace

std::expected<std::vector<PageAnnotations>, cos::ReadError> collect_annotation_records(const cos::Reader& reader) {
  OSMIRA_TRY(const auto tree, model::read_page_tree(reader));
  std::vector<PageAnnotations> inventory;
  const std::size_t pages = std::min(tree.pages.size(), tree.ids.size());
  inventory.reserve(pages);
  for (std::size_t i = 0; i < pages; ++i) {
    OSMIRA_TRY(auto records, page_records(reader, tree.pages[i], tree.ids[i]));
    // Pages without annotations are kept too, so a position in the inventory is also the page
    // index.
    inventory.push_back(PageAnnotations{tree.ids[i], std::move(records)});
  }
  return inventory;
}

std::expected<FoundAnnotation, OpError> find_annotation_record(const std::vector<PageAnnotations>& inventory,
                                                               const records::ElementId& id) {
  for (const PageAnnotations& page : inventory) {
    for (const model::AnnotRecord& record : page.annotations) {
      if (record.id != id) continue;
      const auto object = id.holder_object();
      // Only an annotation that is an indirect object itself can be edited here, and form widgets
      // are refused. This error differs from the one for an identifier found nowhere.
      if (!object || !id.path.empty() || record.kind.is(model::AnnotKindTag::Widget))
        return std::unexpected(OpError(OpError::Kind::AnnotationNotEditable,
                                       fmt::format("annotation {} cannot be edited here", model::element_id_text(id)),
                                       id));
      return FoundAnnotation{record, page.page, object->number, object->generation};
    }
  }
  return std::unexpected(OpError(OpError::Kind::UnknownAnnotation,
                                 fmt::format("no annotation of the document is {}", model::element_id_text(id)), id));
}

}  // namespace osmirapdf::ops
