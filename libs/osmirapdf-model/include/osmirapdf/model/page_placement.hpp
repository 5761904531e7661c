#pragma once

// The in-memory edits the page operations make to a PageList before it is written
// back: placing new, imported and moved pages next to the page the user named (under
// that page's own Pages node), and taking pages off the tree. Only new_page_object
// touches the store, to reserve the new page's number.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/model/page_list.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// Where pages go: at the start, at the end, before or after a page.
struct PagePosition {
  enum class Kind { Start, End, Before, After };
  Kind kind = Kind::End;
  ElementId page;  // for Before and After

  static PagePosition start() { return PagePosition{Kind::Start, {}}; }
  static PagePosition end() { return PagePosition{Kind::End, {}}; }
  static PagePosition before(ElementId page) { return PagePosition{Kind::Before, std::move(page)}; }
  static PagePosition after(ElementId page) { return PagePosition{Kind::After, std::move(page)}; }
};

// No page of the list answers to the identifier.
struct UnknownPage {
  ElementId id;
  friend bool operator==(const UnknownPage&, const UnknownPage&) = default;
};
// The object to place is already listed by the tree.
struct PageListed {
  ElementId page;
  friend bool operator==(const PageListed&, const PageListed&) = default;
};
// The object to place is missing or is not a page dictionary.
struct NotAPage {
  syntax::ObjectId id;
  friend bool operator==(const NotAPage&, const NotAPage&) = default;
};

using PageError = std::variant<cos::ReadError, UnknownPage, PageListed, NotAPage>;

struct PageListIndex {
  std::vector<std::size_t> order;              // page indices in document order
  std::map<std::size_t, std::size_t> ordinal;  // page index -> position in order
  std::map<syntax::ObjectId, std::size_t> by_id;  // first listing in order
};

PageListIndex index_page_list(const PageList& list);

// Only an identifier of an object (not the trailer) without path steps can match.
std::optional<std::size_t> find_page(const PageListIndex& index, const ElementId& id);

// The node and the position among its kids where pages go; pages in `moving` are
// never used as the anchor.
[[nodiscard]] std::expected<std::pair<std::size_t, std::size_t>, UnknownPage> resolve_page_position(
    const PageList& list, const PageListIndex& index, const PagePosition& at,
    const std::set<std::size_t>* moving = nullptr);

// Puts the page under the node at the position, reusing a record of the same object
// that an earlier step took off the tree.
[[nodiscard]] std::expected<ElementId, cos::ReadError> attach_page(PageList& list, syntax::ObjectId id,
                                                     syntax::Dictionary dict, std::size_t node,
                                                     std::size_t position);

// Leaf kids for the pages, inserted in order at the position (past the end: at the
// end).
void splice_page_kids(PageList& list, std::size_t node, std::size_t position,
                      const std::vector<std::size_t>& pages);

void unlink_page(PageList& list, std::size_t page);

// Takes the page off the tree; the object itself stays for the caller to deal with.
[[nodiscard]] std::expected<syntax::ObjectId, PageError> detach_page(PageList& list, const ElementId& page);

// All or nothing: an unknown page changes nothing. Repeats keep the first listing.
[[nodiscard]] std::expected<void, PageError> move_pages(PageList& list, const std::vector<ElementId>& pages,
                                          const PagePosition& at);

// Sets Type /Page, reserves the page's number and places it; written by
// write_page_tree.
[[nodiscard]] std::expected<ElementId, PageError> new_page_object(PageList& list, syntax::Dictionary dict,
                                                    const PagePosition& at);

// Places a page object already in the store (copied in by an import).
[[nodiscard]] std::expected<ElementId, PageError> import_page(PageList& list, syntax::ObjectId id,
                                                const PagePosition& at);

// Places page objects already in the store one after the other from `at`, as
// import_page of each after the one before would, with the list indexed once.
[[nodiscard]] std::expected<std::vector<ElementId>, PageError> import_pages(PageList& list,
                                                                            std::span<const syntax::ObjectId> ids,
                                                                            const PagePosition& at);

}  // namespace osmirapdf::model
