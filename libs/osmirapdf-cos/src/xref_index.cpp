#include "osmirapdf/cos/xref_index.hpp"

#include <algorithm>

namespace osmirapdf::cos {

namespace {

// A table by number is used while it has at most about two rows per entry.
bool dense_enough(std::uint64_t highest, std::uint64_t count) { return highest < 2 * count + 64; }

}  // namespace

XrefIndex::XrefIndex(const XrefEntries& entries) {
  entries_.reserve(entries.size());
  for (const auto& [number, entry] : entries) entries_.push_back(entry);
  if (entries.empty()) return;
  const std::uint32_t highest = entries.rbegin()->first;
  if (dense_enough(highest, entries.size())) {
    slot_by_number_.assign(std::size_t{highest} + 1, kNoSlot);
    std::uint32_t slot = 0;
    for (const auto& [number, entry] : entries) slot_by_number_[number] = slot++;
  } else {
    numbers_.reserve(entries.size());
    for (const auto& [number, entry] : entries) numbers_.push_back(number);
  }
}

std::optional<std::size_t> XrefIndex::slot(std::uint32_t number) const {
  if (!slot_by_number_.empty()) {
    if (number >= slot_by_number_.size() || slot_by_number_[number] == kNoSlot)
      return std::nullopt;
    return slot_by_number_[number];
  }
  const auto found = std::lower_bound(numbers_.begin(), numbers_.end(), number);
  if (found == numbers_.end() || *found != number) return std::nullopt;
  return static_cast<std::size_t>(found - numbers_.begin());
}

}  // namespace osmirapdf::cos
