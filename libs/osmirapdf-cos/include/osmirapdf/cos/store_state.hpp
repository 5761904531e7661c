#pragma once

// The object store's state: the overlay of edited objects laid over the base file,
// the trailer override, the journal and the number counters. Anyone may read it (the
// reader's loads consult the overlay before the base file); only the ObjectStore
// changes it, so its invariants are kept in one place.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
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

  // Rises with every change of a slot or of the trailer override, a rollback's
  // included; never goes back. What was read from the document at one revision still
  // holds at a later one when none of the changes between touched what it read.
  std::uint64_t revision() const { return changes_from_ + changed_.size(); }
  // The object numbers changed after the revision, oldest first (a number as often as
  // it changed); none when the store no longer remembers that far back.
  std::optional<std::span<const std::uint32_t>> changed_since(std::uint64_t revision) const {
    if (revision < changes_from_ || revision > this->revision()) return std::nullopt;
    return std::span<const std::uint32_t>(changed_).subspan(revision - changes_from_);
  }
  // Whether the trailer override changed after the revision.
  bool trailer_changed_since(std::uint64_t revision) const { return trailer_changed_at_ > revision; }

 private:
  friend class ObjectStore;

  // The memory of changes is bounded: an edit of millions of objects forgets the
  // older half, and whoever kept a value from before then reads it again.
  static constexpr std::size_t kRememberedChanges = std::size_t{1} << 20;
  void note_change(std::uint32_t number) {
    if (changed_.size() == kRememberedChanges) {
      const std::size_t forget = kRememberedChanges / 2;
      changed_.erase(changed_.begin(), changed_.begin() + static_cast<std::ptrdiff_t>(forget));
      changes_from_ += forget;
    }
    changed_.push_back(number);
  }
  void note_trailer_change() {
    note_change(0);  // number 0 never holds an object: the revision rises all the same
    trailer_changed_at_ = revision();
  }

  // Hashed: a read of an unedited object pays one lookup here. Writers that need the
  // numbers in order ask slot_numbers.
  std::unordered_map<std::uint32_t, OverlaySlot> slots_;
  syntax::SharedDictionary trailer_override_;
  Journal journal_;
  // Rollbacks leave it alone; only a run that left nothing behind (a preview) lowers
  // it again.
  std::optional<std::uint64_t> next_number_;
  mutable std::optional<std::uint64_t> base_size_;
  std::vector<std::uint32_t> changed_;
  std::uint64_t changes_from_ = 0;  // the revision before changed_'s first entry
  std::uint64_t trailer_changed_at_ = 0;
};

}  // namespace osmirapdf::cos
