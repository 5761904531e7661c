#pragma once

// The steps every page operation starts with: the document's pages as page IDs in
// document order, the pages an operation names checked against them, and the page
// model's failures as operation errors.

#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/model/page_list.hpp"
#include "osmirapdf/model/page_placement.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/records/pages.hpp"
#include "osmirapdf/records/element_id.hpp"

namespace osmirapdf::ops {

struct PageListing {
  std::vector<records::ElementId> pages;
  // Listing had to write the page tree: a page object stood at two places, and the
  // later one became a page object of its own.
  bool rewritten = false;
};

// The pages in document order, each ID once. A tree that lists one page object twice
// is written back first and read again; a leaf whose /Type names something other
// than a page is refused with the page tree's invalid-structure.
[[nodiscard]] std::expected<PageListing, OpError> list_page_ids(cos::ObjectStore& store);

// The pages as the page tree reader finds them; its error as it stands.
[[nodiscard]] std::expected<std::vector<records::ElementId>, OpError> collect_pages(const cos::Reader& reader);

// The requested pages in their order, each once at its first place; the first that
// is no page of the document is unknown-page carrying it.
[[nodiscard]] std::expected<std::vector<records::ElementId>, OpError> check_page_selection(
    std::span<const records::ElementId> all_pages, std::span<const records::ElementId> requested);

// A reader error as it stands, an unknown page as unknown-page carrying it, any
// fault of the tree's shape as invalid-structure of the page tree.
OpError page_tree_error(model::PageError error);

// What an operation that changed nothing answers: the empty record, or, when
// listing rewrote the tree, the page order that rewrite left, so that the report
// does not call a changed document unchanged.
OpChangeRecord nothing_changed(const PageListing& listing);

// The node holding the page (an index into the list's pages) and the page's place
// among that node's kids.
std::pair<std::size_t, std::size_t> page_place(const model::PageList& list, std::size_t page);

// A position of an operation's record in the page model's terms.
model::PagePosition model_position(const PagePosition& at);

}  // namespace osmirapdf::ops
