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
  if (!found->entry->object) return std::unexpected(direct_page(page));
  return *found;
}

std::expected<syntax::ObjectId, OpError> page_ref_by_id(const cos::Reader& reader,
                                                        const records::ElementId& page) {
  auto tree = model::read_page_tree(reader);
  if (!tree) return std::unexpected(OpError(std::move(tree.error())));
  auto found = own_page_by_id(*tree, page);
  if (!found) return std::unexpected(std::move(found.error()));
  return *found->entry->object;
}

}  // namespace osmirapdf::ops
