/*
 * Turns an annotation id into the holder object and path under which the annotation is stored. An
 * id with an empty path and an object holder is answered at once, without reading the document or
 * checking that the object exists. Any other id is searched for page by page: annotation_holder_id
 * rebuilds the id of each Annots element that is a dictionary, and the first page with an equal
 * one ends the search.
 */
#include "osmirapdf/model/annotation_lookup.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "array_items.hpp"

namespace osmirapdf::model {

std::expected<std::optional<AnnotationPosition>, cos::ReadError> locate_annotation(
    const cos::Reader& reader, const ElementId& id) {
  if (id.path.empty()) {
    if (const auto object = id.holder_object()) return AnnotationPosition{*object, {}};
  }
  auto tree = read_page_tree(reader);
  if (!tree) return std::unexpected(std::move(tree.error()));
  // Bounds the loop by the shorter list, because p indexes both.
  const std::size_t pages = std::min(tree->pages.size(), tree->ids.size());
  for (std::size_t p = 0; p < pages; ++p) {
    const syntax::Object* annots_entry = syntax::dict_get(tree->pages[p].dict, "Annots");
    if (annots_entry == nullptr) continue;
    auto annots = cos::resolve_owned(reader, *annots_entry);
    if (!annots) return std::unexpected(std::move(annots.error()));
    if (!*annots || !(**annots)->is_array()) continue;
    const syntax::Array& elements = *(**annots)->as_array();
    std::optional<AnnotationPosition> found;
    // Runs to the end of the array even after a match, so a read error in a later element is still
    // returned.
    for (std::size_t i = 0; i < elements.size(); ++i) {
      auto annot = cos::resolve_owned(reader, elements[i]);
      if (!annot) return std::unexpected(std::move(annot.error()));
      if (!*annot || detail::dict_of(***annot) == nullptr) continue;
      const ElementId candidate = annotation_holder_id(tree->ids[p], *annots_entry, elements[i], i);
      if (id.kind == IdKind::Annot && candidate == id) {
        found = AnnotationPosition{candidate.holder, candidate.path};
      }
    }
    if (found) return found;
  }
  return std::optional<AnnotationPosition>{};
}

}  // namespace osmirapdf::model
