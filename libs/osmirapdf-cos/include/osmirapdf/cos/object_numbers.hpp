#pragma once

// Object numbers handed out and picked in bulk: fresh numbers for copied objects,
// and the numbers a sweep keeps from its candidates.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <set>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::cos {

// One fresh number (generation 0) per item, in order; the first failure of a
// reservation is the answer (the numbers reserved before it stay used).
[[nodiscard]] std::expected<std::vector<syntax::ObjectId>, ReadError> reserve_object_ids(
    std::size_t items, ObjectStore& store);

// Which candidates a sweep keeps: every number in `kept`, and, with `unmarked_too`,
// every number that is not in `marked` as well.
struct NumberKeepRule {
  const std::set<std::uint32_t>& kept;
  const std::set<std::uint32_t>& marked;
  bool unmarked_too = false;
};

// The candidates the rule keeps, ascending.
std::set<std::uint32_t> kept_object_numbers(const std::set<std::uint32_t>& candidates,
                                            const NumberKeepRule& rule);

}  // namespace osmirapdf::cos
