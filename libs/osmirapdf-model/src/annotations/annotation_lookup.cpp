/*
 * Finds where the annotation with a given id is stored. An id with an empty path and an object
 * holder is its own answer and costs no read; for others the page tree is read and the pages are
 * visited in order, comparing ids through a callback, until a page has a match.
 */
#include "osmirapdf/model/annotation_lookup.hpp"

#include <algorithm>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "document/array_items.hpp"
#include "annotations/page_annotations.hpp"

namespace osmirapdf::model {

std::expected<std::optional<AnnotationPosition>, cos::ReadError> locate_annotation(
    const cos::Reader& reader, const ElementId& id) {
  if (id.path.empty()) {
    if (const auto object = id.holder_object()) return AnnotationPosition{*object, {}};
  }
  auto tree = read_page_tree(reader);
  if (!tree) return std::unexpected(std::move(tree.error()));
  const std::size_t pages = std::min(tree->pages.size(), tree->ids.size());
  for (std::size_t p = 0; p < pages; ++p) {
    std::optional<AnnotationPosition> found;
    // The callback reports success on a match too, so a match does not stop the walk by an error,
    // and the result is used only if the walk succeeds.
    auto walked = detail::for_each_page_annotation(
        reader, tree->pages[p].dict, tree->ids[p],
        [&](const detail::PageAnnotation& annot) -> std::expected<void, cos::ReadError> {
          if (id.kind == IdKind::Annot && annot.id == id) {
            found = AnnotationPosition{annot.id.holder, annot.id.path};
          }
          return {};
        });
    if (!walked) return std::unexpected(std::move(walked.error()));
    if (found) return found;
  }
  return std::optional<AnnotationPosition>{};
}

}  // namespace osmirapdf::model
