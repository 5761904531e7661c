#pragma once

// The walk over one page's /Annots that the annotation readers share: the array and
// each element resolved leniently, non-dictionaries skipped, every annotation handed
// over with its place in the array and its identifier.

#include <cstddef>
#include <expected>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/annotations.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model::detail {

struct PageAnnotation {
  const syntax::Dictionary& dict;
  const syntax::SharedObject& object;  // holds dict
  const syntax::Object& element;       // as the /Annots array writes it
  std::size_t index;
  ElementId id;
};

// Calls visit(const PageAnnotation&) -> std::expected<void, cos::ReadError> for each
// annotation of the page, stopping at the first error.
template <class Visit>
[[nodiscard]] std::expected<void, cos::ReadError> for_each_page_annotation(const cos::Reader& reader,
                                                             const syntax::Dictionary& page,
                                                             const ElementId& page_id,
                                                             Visit&& visit) {
  const syntax::Object* annots_entry = syntax::dict_get(page, "Annots");
  if (annots_entry == nullptr) return {};
  auto annots = cos::resolve_owned(reader, *annots_entry);
  if (!annots) return std::unexpected(std::move(annots.error()));
  if (!*annots || !(**annots)->is_array()) return {};
  const syntax::Array& elements = *(**annots)->as_array();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto element = cos::resolve_owned(reader, elements[i]);
    if (!element) return std::unexpected(std::move(element.error()));
    if (!*element) continue;
    const syntax::Dictionary* annot = dict_of(***element);
    if (annot == nullptr) continue;
    const PageAnnotation found{*annot, **element, elements[i], i,
                               annotation_holder_id(page_id, *annots_entry, elements[i], i)};
    if (auto visited = visit(found); !visited) return visited;
  }
  return {};
}

}  // namespace osmirapdf::model::detail
