#include "osmirapdf/ops/annotations/page_annots.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

namespace {

// Whether an array a page names as its Annots is a page tree node's Kids, shared by
// reference: it lists the page itself, or its first entry is a page or a node of
// pages. An annotation added there would become a page.
std::expected<bool, cos::ReadError> holds_page_tree_nodes(const cos::ObjectStore& store, syntax::ObjectId page,
                                                          const syntax::Array& items) {
  const std::vector<syntax::ObjectId> references = references_in_array(items);
  if (std::ranges::find(references, page) != references.end()) return true;
  if (references.empty()) return false;
  OSMIRA_TRY(const auto first, store.get_object(references.front()));
  if (!first || !*first || !(*first)->is_dictionary()) return false;
  const auto type = syntax::dict_get_name(*(*first)->as_dictionary(), "Type");
  return type && (*type == syntax::BytesView("Page") || *type == syntax::BytesView("Pages"));
}

}  // namespace

std::vector<syntax::ObjectId> references_in_array(const syntax::Array& items) {
  std::vector<syntax::ObjectId> references;
  for (const syntax::Object& item : items)
    if (const syntax::ObjectId* ref = item.as_reference()) references.push_back(*ref);
  return references;
}

std::expected<void, cos::ReadError> append_to_page_annots(cos::ObjectStore& store, syntax::ObjectId page,
                                                         syntax::ObjectId annotation) {
  OSMIRA_TRY(const auto page_object, store.get_object(page));
  if (!page_object || !*page_object || !(*page_object)->is_dictionary()) return {};
  syntax::Object changed = **page_object;
  syntax::Dictionary& dict = *changed.as_dictionary();
  const syntax::Object* annots = syntax::dict_get(dict, "Annots");
  if (annots != nullptr && annots->is_reference()) {
    const syntax::ObjectId array_id = *annots->as_reference();
    OSMIRA_TRY(const auto array_object, store.get_object(array_id));
    if (array_object && *array_object && (*array_object)->is_array()) {
      syntax::Array items = *(*array_object)->as_array();
      // The page gets an array of its own, and the tree is left as it was.
      OSMIRA_TRY(const bool kids, holds_page_tree_nodes(store, page, items));
      if (!kids) {
        items.emplace_back(annotation);
        return store.put_object(array_id, syntax::Object(std::move(items)));
      }
      syntax::dict_set_object(dict, "Annots", syntax::Object(syntax::Array{syntax::Object(annotation)}));
      return store.put_object(page, std::move(changed));
    }
  }
  syntax::Array items;
  if (annots != nullptr && annots->is_array()) items = *annots->as_array();
  items.emplace_back(annotation);
  syntax::dict_set_object(dict, "Annots", syntax::Object(std::move(items)));
  return store.put_object(page, std::move(changed));
}

}  // namespace osmirapdf::ops
