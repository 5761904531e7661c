#pragma once

// The object store's state: the overlay of edited objects laid over the base file,
// the trailer override, the journal and the number counters. Anyone may read it (the
// reader's loads consult the overlay before the base file); only the ObjectStore
// changes it, so its invariants are kept in one place.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "osmirapdf/cos/journal.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::cos {

class StoreState {
 public:
  // The slot of a number; null when the overlay has none.
  const OverlaySlot* slot(std::uint32_t number) const {
    const auto found = slots_.find(number);
    return found == slots_.end() ? nullptr : &found->second;
  }
  std::size_t slot_count() const { return slots_.size(); }

  // The numbers that have a slot, ascending (the order in which writers walk them).
  std::vector<std::uint32_t> slot_numbers() const {
    std::vector<std::uint32_t> numbers;
    numbers.reserve(slots_.size());
    for (const auto& [number, slot] : slots_) numbers.push_back(number);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }

  // The trailer that replaces the base trailer; null while the base trailer is in force.
  const syntax::SharedDictionary& trailer_override() const { return trailer_override_; }

  const Journal& journal() const { return journal_; }

  // The number the next reservation hands out; none before the first one.
  std::optional<std::uint64_t> next_number() const { return next_number_; }

 private:
  friend class ObjectStore;

  // Hashed: a read of an unedited object pays one lookup here. Writers that need the
  // numbers in order ask slot_numbers.
  std::unordered_map<std::uint32_t, OverlaySlot> slots_;
  syntax::SharedDictionary trailer_override_;
  Journal journal_;
  // Rollbacks leave it alone; only a run that left nothing behind (a preview) lowers
  // it again.
  std::optional<std::uint64_t> next_number_;
  mutable std::optional<std::uint64_t> base_size_;
};

}  // namespace osmirapdf::cos
