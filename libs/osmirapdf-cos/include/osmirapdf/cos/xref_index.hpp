#pragma once

// The merged cross-reference entries by number, held as one sorted array of rows:
// the reader keeps them for its life, and a tree of nodes would cost several times
// the entries themselves. While the numbers are dense a table gives each number's
// row; otherwise a binary search finds it, so that memory stays bounded by the count
// of entries however large the numbers are. Each entry has a slot, its row, 0 to
// size() - 1, by which a caller keeps something per entry in a plain array. Rows are
// read like the map they were built from: by ascending number, as number and entry.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "osmirapdf/cos/xref.hpp"

namespace osmirapdf::cos {

class XrefIndex {
 public:
  using Row = XrefEntries::Row;
  using const_iterator = XrefEntries::const_iterator;
  using const_reverse_iterator = XrefEntries::const_reverse_iterator;

  XrefIndex() = default;
  explicit XrefIndex(XrefEntries entries);

  // The slot of a number; none when no section lists it.
  std::optional<std::size_t> slot(std::uint32_t number) const;
  const XrefEntry& at_slot(std::size_t slot) const { return begin()[static_cast<std::ptrdiff_t>(slot)].second; }
  // The entry of a number; null when no section lists it.
  const XrefEntry* entry(std::uint32_t number) const {
    const auto found = slot(number);
    return found ? &at_slot(*found) : nullptr;
  }
  // The row of a number; end() when no section lists it.
  const_iterator find(std::uint32_t number) const {
    const auto found = slot(number);
    return found ? begin() + static_cast<std::ptrdiff_t>(*found) : end();
  }
  bool contains(std::uint32_t number) const { return slot(number).has_value(); }
  // The entry of a number that has one; throws std::out_of_range otherwise.
  const XrefEntry& at(std::uint32_t number) const;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  const_reverse_iterator rbegin() const { return entries_.rbegin(); }
  const_reverse_iterator rend() const { return entries_.rend(); }

  friend bool operator==(const XrefIndex& a, const XrefIndex& b) { return a.entries_ == b.entries_; }

 private:
  static constexpr std::uint32_t kNoSlot = UINT32_MAX;

  XrefEntries entries_;  // a row's place is its slot
  // Dense form: the slot of every number up to the highest, kNoSlot where none.
  // Empty in the sparse form, where the rows are searched.
  std::vector<std::uint32_t> slot_by_number_;
};

// The object numbers a walk has entered, for walks over every object of a kind (pages,
// outline items) that must enter each only once: a bit per slot of the index, so that
// ten thousand entries cost no tree of nodes, and a set for numbers no section lists.
class VisitedNumbers {
 public:
  // The index must outlive the set.
  explicit VisitedNumbers(const XrefIndex& index) : index_(&index), by_slot_(index.size()) {}

  // Adds the number; false when it was entered before.
  bool insert(std::uint32_t number) {
    if (const auto slot = index_->slot(number)) {
      if (by_slot_[*slot]) return false;
      by_slot_[*slot] = true;
      return true;
    }
    return elsewhere_.insert(number).second;
  }

 private:
  const XrefIndex* index_;
  std::vector<bool> by_slot_;
  std::unordered_set<std::uint32_t> elsewhere_;
};

}  // namespace osmirapdf::cos
