#pragma once

// Writes an edited PageList back as a sound page tree: empty nodes pruned, the tree
// rebuilt balanced only when it grew too deep or a changed node too wide, Type, Kids,
// Count and Parent settled, inherited values pushed onto pages that moved, a page
// listed twice given its own copy. The store writes of one call form one batch that
// is rolled back as a whole when one of them fails.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <utility>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/page_list.hpp"

namespace osmirapdf::model {

// Page record indices in document order: depth first from node 0, kids in order.
std::vector<std::size_t> page_order(const PageList& list);

// The same walk, with a place for every kid that holds pages without a record of
// its own (a page or a Pages node written directly in Kids, a page that cannot be
// read): none there, a record index for every leaf.
std::vector<std::optional<std::size_t>> page_kids_in_order(const PageList& list);

// Every node index reachable from node 0 with its depth (node 0 at depth 1), in the
// order of a stack walk: a node's last kid is listed first. A Node kid past the node
// list is listed but not entered.
std::vector<std::pair<std::size_t, std::uint64_t>> walk_page_nodes(const PageList& list);

// Consumes the list. Errors of the store, of resolving inheritable values and of a
// strict-mode warning pass on.
[[nodiscard]] std::expected<void, cos::ReadError> write_page_tree(PageList list);

// When the tree of a repaired file led to no page and its pages were recovered from the
// page objects the repair found, gives those pages a tree of their own in the store: a
// fresh Pages node holding them in order (balanced when there are many), each page's
// /Parent set to it and what its lost ancestors gave it written onto it, the catalog's
// /Pages set to it. Every later reading of the tree and every save then finds the pages
// the document shows. The writes are where the document's session starts: they leave
// no journal record to roll back. Does nothing for any other tree; a tree that cannot
// be read is left to its readers to report.
[[nodiscard]] std::expected<void, cos::ReadError> settle_recovered_pages(cos::ObjectStore& store);

}  // namespace osmirapdf::model
