/*
 * Picks object numbers in bulk: one function reserves new ids from the store, the other filters
 * existing numbers by a keep rule.
 */
#include "osmirapdf/cos/object_numbers.hpp"

#include <utility>

namespace osmirapdf::cos {

std::expected<std::vector<syntax::ObjectId>, ReadError> reserve_object_ids(std::size_t items,
                                                                           ObjectStore& store) {
  std::vector<syntax::ObjectId> ids;
  for (std::size_t item = 0; item < items; ++item) {
    auto id = store.reserve_object_number();
    // Ids taken before the failure stay reserved in the store.
    if (!id) return std::unexpected(std::move(id.error()));
    ids.push_back(*id);
  }
  return ids;
}

std::set<std::uint32_t> kept_object_numbers(const std::set<std::uint32_t>& candidates,
                                            const NumberKeepRule& rule) {
  std::set<std::uint32_t> kept;
  for (const std::uint32_t number : candidates) {
    // Candidates come in rising order, so the end hint fits each insertion.
    if (rule.kept.contains(number) || (rule.unmarked_too && !rule.marked.contains(number)))
      kept.insert(kept.end(), number);
  }
  return kept;
}

}  // namespace osmirapdf::cos
