#include "osmirapdf/ops/annotations/page_annots.hpp"

#include <utility>

#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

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
      items.emplace_back(annotation);
      return store.put_object(array_id, syntax::Object(std::move(items)));
    }
  }
  syntax::Array items;
  if (annots != nullptr && annots->is_array()) items = *annots->as_array();
  items.emplace_back(annotation);
  syntax::dict_set_object(dict, "Annots", syntax::Object(std::move(items)));
  return store.put_object(page, std::move(changed));
}

}  // namespace osmirapdf::ops
