/*
 * Turns page IDs into page handles or object references, and words the two ways this fails: the
 * document has no such page, or the page is not an object of its own. One lookup uses a page tree
 * the caller has already read, the other an index kept for the reader.
 */
#include "osmirapdf/ops/pages/page_ref.hpp"

#include <fmt/format.h>

#include "osmirapdf/model/element_id.hpp"

namespace osmirapdf::ops {

OpError unknown_page(const records::ElementId& page) {
  return OpError(OpError::Kind::UnknownPage,
                 fmt::format("no page of the document is {}", model::element_id_text(page)), page);
}

OpError direct_page(const records::ElementId& page) {
  return OpError(OpError::Kind::DirectPage,
                 fmt::format("page {} is not an object of its own", model::element_id_text(page)), page);
}

std::expected<model::PageHandle, OpError> own_page_by_id(const model::PageTree& tree,
                                                         const records::ElementId& page) {
  const auto found = model::page_by_id(tree, page);
  if (!found) return std::unexpected(unknown_page(page));
  // Checked after the lookup, so an ID that matches no page is reported as unknown and not as
  // direct.
  if (!found->entry->object) return std::unexpected(direct_page(page));
  return *found;
}

std::expected<syntax::ObjectId, OpError> page_ref_by_id(const cos::Reader& reader,
                                                        const records::ElementId& page) {
  // Kept between operations: a log of edits on many pages would otherwise walk the
  // whole tree once per edit.
  auto index = model::kept_page_index(reader);
  if (!index) return std::unexpected(OpError(std::move(index.error())));
  const auto found = model::page_position(**index, page);
  if (!found) return std::unexpected(unknown_page(page));
  // The objects run parallel to the page positions; an empty entry marks a page without its own
  // object number.
  const auto& object = (*index)->objects[*found];
  if (!object) return std::unexpected(direct_page(page));
  return *object;
}

}  // namespace osmirapdf::ops
