/*
 * Maps a number to its slot, the position of its row in the sorted entries, through a direct table
 * when the numbers are dense and through entries_.find when the table was left empty.
 */
#include "osmirapdf/cos/xref_index.hpp"

#include <stdexcept>
#include <utility>

namespace osmirapdf::cos {

namespace {

// A table by number is used while it has at most about two rows per entry.
bool dense_enough(std::uint64_t highest, std::uint64_t count) { return highest < 2 * count + 64; }

}  // namespace

XrefIndex::XrefIndex(XrefEntries entries) : entries_(std::move(entries)) {
  if (entries_.empty()) return;
  const std::uint32_t highest = rbegin()->first;
  // With 100 entries, a highest number of 263 still gets a table and 264 does not.
  if (!dense_enough(highest, entries_.size())) return;
  // Widening before the addition keeps the largest 32-bit number from wrapping to 0 where size_t
  // is wider.
  slot_by_number_.assign(std::size_t{highest} + 1, kNoSlot);
  std::uint32_t slot = 0;
  for (const auto& row : entries_) slot_by_number_[row.first] = slot++;
}

std::optional<std::size_t> XrefIndex::slot(std::uint32_t number) const {
  if (!slot_by_number_.empty()) {
    if (number >= slot_by_number_.size() || slot_by_number_[number] == kNoSlot)
      return std::nullopt;
    return slot_by_number_[number];
  }
  const auto found = entries_.find(number);
  if (found == end()) return std::nullopt;
  return static_cast<std::size_t>(found - begin());
}

const XrefEntry& XrefIndex::at(std::uint32_t number) const {
  const auto found = slot(number);
  if (!found) throw std::out_of_range("no cross-reference entry for the number");
  return at_slot(*found);
}

}  // namespace osmirapdf::cos
