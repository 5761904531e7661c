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

// Every node index reachable from node 0 with its depth (node 0 at depth 1), in the
// order of a stack walk: a node's last kid is listed first. A Node kid past the node
// list is listed but not entered.
std::vector<std::pair<std::size_t, std::uint64_t>> walk_page_nodes(const PageList& list);

// Consumes the list. Errors of the store, of resolving inheritable values and of a
// strict-mode warning pass on.
[[nodiscard]] std::expected<void, cos::ReadError> write_page_tree(PageList list);

}  // namespace osmirapdf::model
