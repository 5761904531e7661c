#pragma once

// The merged cross-reference entries by number, for the lookup that every load makes.
// While the numbers are dense they index a table; otherwise they are kept sorted for a
// binary search, so that memory stays bounded by the count of entries however large
// the numbers are. Each entry has a slot, 0 to size() - 1, by which a caller keeps
// something per entry in a plain array.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "osmirapdf/cos/xref.hpp"

namespace osmirapdf::cos {

class XrefIndex {
 public:
  XrefIndex() = default;
  explicit XrefIndex(const XrefEntries& entries);

  // The slot of a number; none when no section lists it.
  std::optional<std::size_t> slot(std::uint32_t number) const;
  const XrefEntry& at_slot(std::size_t slot) const { return entries_[slot]; }
  // The entry of a number; null when no section lists it.
  const XrefEntry* find(std::uint32_t number) const {
    const auto found = slot(number);
    return found ? &entries_[*found] : nullptr;
  }
  std::size_t size() const { return entries_.size(); }

 private:
  static constexpr std::uint32_t kNoSlot = UINT32_MAX;

  std::vector<XrefEntry> entries_;  // by slot: ascending numbers
  // Dense form: the slot of every number up to the highest, kNoSlot where none.
  std::vector<std::uint32_t> slot_by_number_;
  // Sparse form (slot_by_number_ empty): the number of every slot.
  std::vector<std::uint32_t> numbers_;
};

}  // namespace osmirapdf::cos
