#include "osmirapdf/cos/xref_index.hpp"

#include <algorithm>
#include <stdexcept>

namespace osmirapdf::cos {

namespace {

// A table by number is used while it has at most about two rows per entry.
bool dense_enough(std::uint64_t highest, std::uint64_t count) { return highest < 2 * count + 64; }

}  // namespace

XrefIndex::XrefIndex(const XrefEntries& entries) : rows_(entries.begin(), entries.end()) { build_slots(); }

XrefIndex::XrefIndex(XrefEntries&& entries) : rows_(std::move(entries).take_rows()) { build_slots(); }

void XrefIndex::build_slots() {
  if (rows_.empty()) return;
  const std::uint32_t highest = rows_.back().first;
  if (!dense_enough(highest, rows_.size())) return;
  slot_by_number_.assign(std::size_t{highest} + 1, kNoSlot);
  for (std::uint32_t slot = 0; slot < rows_.size(); ++slot) slot_by_number_[rows_[slot].first] = slot;
}

std::optional<std::size_t> XrefIndex::slot(std::uint32_t number) const {
  if (!slot_by_number_.empty()) {
    if (number >= slot_by_number_.size() || slot_by_number_[number] == kNoSlot)
      return std::nullopt;
    return slot_by_number_[number];
  }
  const auto found = std::lower_bound(rows_.begin(), rows_.end(), number,
                                      [](const Row& row, std::uint32_t n) { return row.first < n; });
  if (found == rows_.end() || found->first != number) return std::nullopt;
  return static_cast<std::size_t>(found - rows_.begin());
}

const XrefEntry& XrefIndex::at(std::uint32_t number) const {
  const auto found = slot(number);
  if (!found) throw std::out_of_range("no cross-reference entry for the number");
  return rows_[*found].second;
}

}  // namespace osmirapdf::cos
