// duplicatePages: copies of pages of the document, as one block, sharing their
// sources' content and resources, with their own annotations, fields under new names
// and, in a tagged document, structure elements of their own.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/model/page_list.hpp"
#include "osmirapdf/model/page_placement.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/model/page_tree_writer.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/pages/duplicate_annotations.hpp"
#include "osmirapdf/ops/pages/execute.hpp"
#include "osmirapdf/ops/pages/import_pages.hpp"
#include "osmirapdf/ops/pages/labels.hpp"
#include "osmirapdf/ops/pages/page_list.hpp"
#include "osmirapdf/ops/pages/tags/carry_tree.hpp"
#include "osmirapdf/ops/structure/duplicate_structure.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

using syntax::Object;
using syntax::ObjectId;

// All that is read from a source page before the page tree changes. place_copies moves the
// dictionary out; the other members are used afterwards for annotations and structure.
struct PageCopy {
  ElementId source;
  syntax::Dictionary dict;
  std::vector<ObjectId> annotations;
  bool tagged_forms = false;
};

// The page's own entries but those the copy gets anew, then the inheritable
// attributes as the page sees them.
std::expected<syntax::Dictionary, OpError> copy_dict(const cos::Reader& reader, const model::PageEntry& page) {
  syntax::Dictionary dict;
  for (const syntax::DictEntry& entry : page.dict) {
    // Parent and Type belong to the placing and Annots to copy_page_annotations. StructParents and
    // B tie a page to the structure tree and to article threads, so a copy that kept them would
    // lay claim to its source's places there.
    if (entry.key == syntax::BytesView("Parent") || entry.key == syntax::BytesView("Annots") ||
        entry.key == syntax::BytesView("StructParents") || entry.key == syntax::BytesView("B") ||
        entry.key == syntax::BytesView("Type"))
      continue;
    dict.push_back(syntax::DictEntry{entry.key, clone_object(entry.value)});
  }
  // The copy may end up under another node of the page tree, where it would inherit other values.
  // A Rotate of 90 that the source takes from its parent therefore becomes the copy's own entry.
  if (page.inherited) {
    const model::InheritedAttributes& inherited = *page.inherited;
    OSMIRA_TRY(const syntax::SharedObject resources, model::inherited_resources(reader, inherited));
    const std::pair<std::string_view, const syntax::SharedObject*> attributes[] = {
        {"MediaBox", &inherited.media_box},
        {"CropBox", &inherited.crop_box},
        {"Rotate", &inherited.rotate},
        {"Resources", &resources}};
    // Attributes that are absent or null are left out rather than written as null.
    for (const auto& [key, value] : attributes)
      if (*value && !(*value)->is_null()) syntax::dict_set_object(dict, key, clone_object(**value));
  }
  return dict;
}

// A form XObject of the resources has tags of its own.
std::expected<bool, OpError> has_tagged_forms(const cos::Reader& reader, const model::PageEntry& page) {
  auto resources = model::page_resources(reader, page);
  if (!resources) return std::unexpected(OpError(std::move(resources.error())));
  if (!*resources) return false;
  const Object* xobjects = syntax::dict_get(**resources, "XObject");
  if (xobjects == nullptr) return false;
  auto held = model::resolve_dict(reader, *xobjects);
  if (!held) return std::unexpected(OpError(std::move(held.error())));
  if (!*held) return false;
  for (const syntax::DictEntry& entry : ***held) {
    auto xobject = model::resolve_dict(reader, entry.value);
    if (!xobject) return std::unexpected(OpError(std::move(xobject.error())));
    // One such XObject is enough to answer. StructParents marks content with tagged parts inside,
    // whereas an image is tagged as a whole through StructParent, so the subtype need not be
    // looked at.
    if (*xobject && syntax::dict_contains(***xobject, "StructParents")) return true;
  }
  return false;
}

// Works on a store it cannot change, so an unknown page or a failed read ends the operation before
// anything is written. The result has the order of the selection, which execute relies on when it
// pairs copies with new pages.
std::expected<std::vector<PageCopy>, OpError> prepare_copies(const cos::ObjectStore& store,
                                                             const std::vector<ElementId>& selection) {
  const cos::Reader& reader = store.reader();
  auto tree = model::read_page_tree(reader);
  if (!tree) return std::unexpected(OpError(std::move(tree.error())));
  std::vector<PageCopy> copies;
  copies.reserve(selection.size());
  for (const ElementId& page : selection) {
    const auto found = tree->index_by_id.find(page);
    if (found == tree->index_by_id.end())
      return std::unexpected(OpError(OpError::Kind::UnknownPage, "no page of the document has this id", page));
    const model::PageEntry& entry = tree->pages[found->second];
    OSMIRA_TRY(syntax::Dictionary dict, copy_dict(reader, entry));
    PageCopy copy{.source = page, .dict = std::move(dict), .annotations = {}, .tagged_forms = false};
    if (const std::optional<ObjectId> object = page.holder_object()) {
      // The references are looked up by the page's object number; they are needed later, when the
      // copy's own Annots are built.
      OSMIRA_TRY(copy.annotations, page_annot_refs(store, object->number));
    }
    OSMIRA_TRY(copy.tagged_forms, has_tagged_forms(reader, entry));
    copies.push_back(std::move(copy));
  }
  return copies;
}

// The copies stored as one block from `at`, and the page tree written once.
std::expected<std::vector<ElementId>, OpError> place_copies(cos::ObjectStore& store, std::vector<PageCopy>& copies,
                                                            const PagePosition& at) {
  auto list = model::page_refs(store);
  if (!list) return std::unexpected(page_tree_error(std::move(list.error())));
  std::vector<ElementId> placed;
  placed.reserve(copies.size());
  // Only the first copy is placed by the requested position; the others follow it. Taking the
  // front needs at least one copy, which execute ensures by returning early on an empty selection.
  auto first = model::new_page_object(*list, std::move(copies.front().dict), model_position(at));
  if (!first) return std::unexpected(page_tree_error(std::move(first.error())));
  placed.push_back(std::move(*first));
  // The first copy is the last entry of the list at this point, so its node and position are read
  // from there.
  auto [node, position] = page_place(*list, list->pages.size() - 1);
  for (std::size_t i = 1; i < copies.size(); ++i) {
    // copy_dict left Type out, so it is set before the page is attached.
    syntax::dict_set_name(copies[i].dict, "Type", "Page");
    auto reserved = store.reserve_object_number();
    if (!reserved) return std::unexpected(OpError(std::move(reserved.error())));
    // The position is raised before each use: with the first copy at 2, the next ones go to 3 and
    // 4 of the same node, which keeps the block together.
    auto attached = model::attach_page(*list, *reserved, std::move(copies[i].dict), node, ++position);
    if (!attached) return std::unexpected(OpError(std::move(attached.error())));
    placed.push_back(std::move(*attached));
  }
  // The list is moved into the writer, so all pages have to be attached before this.
  if (auto written = model::write_page_tree(std::move(*list)); !written)
    return std::unexpected(page_tree_error(std::move(written.error())));
  return placed;
}

}  // namespace

ExecuteResult execute(EditContext& context, const DuplicatePages& args) {
  // A page without an object of its own is refused up front, because the code below takes the
  // object id of each source page without a check.
  for (const ElementId& page : args.pages)
    if (!page.whole_object())
      return std::unexpected(OpError(OpError::Kind::DirectPage, "a page to duplicate is an object of its own", page));
  cos::ObjectStore& store = context.document.store();
  OSMIRA_TRY(const PageListing before, list_page_ids(store));
  OSMIRA_TRY(const std::vector<ElementId> selection, check_page_selection(before.pages, args.pages));
  // An empty selection ends here, before place_copies, which needs a first copy.
  if (selection.empty()) return nothing_changed(before);

  OSMIRA_TRY(std::vector<PageCopy> copies, prepare_copies(store, selection));
  OSMIRA_TRY(std::vector<ElementId> placed, place_copies(store, copies, args.at));

  OpChangeRecord record;
  // One set of names serves all copies, since the fields of each new page are named against it in
  // turn. It is gathered from the pages that were there before.
  OSMIRA_TRY(std::set<std::string> names, field_name_set(store, before.pages));
  std::vector<DuplicatedPage> duplicated;
  duplicated.reserve(copies.size());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const ObjectId new_page = *placed[i].holder_object();
    OSMIRA_TRY(PageAnnotationCopies annotations,
               copy_page_annotations(store, copies[i].source, copies[i].annotations, new_page, names));
    // The notes go to the change record and the map of copies to the structure step, so the two
    // parts of the result are moved out separately.
    record.carried_fields.insert(record.carried_fields.end(), std::make_move_iterator(annotations.notes.begin()),
                                 std::make_move_iterator(annotations.notes.end()));
    duplicated.push_back(DuplicatedPage{.annotation_copies = std::move(annotations.copies),
                                        .source_page = *copies[i].source.holder_object(),
                                        .new_page = new_page,
                                        .tagged_forms = copies[i].tagged_forms});
  }
  // Called once for all pages, after the last annotation is copied, since it takes the annotation
  // copies of the whole block. It returns the new pages whose tags could not be carried fully.
  OSMIRA_TRY(const std::set<ObjectId> incomplete, carry_duplicate_structure(store, duplicated));
  for (const ElementId& page : placed)
    if (incomplete.contains(*page.holder_object())) record.copies_with_incomplete_tags.push_back(page);

  OSMIRA_TRY(std::vector<ElementId> after, collect_pages(store.reader()));
  // Labels go by page index, so both orders are needed: if a copy of page 2 goes in behind it, the
  // former page 3 moves from index 2 to index 3.
  OSMIRA_TRY_VOID(shift_page_labels(store, before.pages, after));
  // Moved only now, because the loops above still read the placed pages.
  record.touched = std::move(placed);
  record.page_order = std::move(after);
  return record;
}

}  // namespace osmirapdf::ops
