#pragma once

// The record of every change the object store makes: what the overlay held before
// (so that a change can be undone) and what the change did (which survives into
// history entries). Values are shared, never copied.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::cos {

class ObjectStore;

// What the overlay holds for one object number.
class OverlaySlot {
 public:
  enum class Kind : std::uint8_t {
    Created,   // not in the base file; generation 0
    Replaced,  // a new value for a base object, under the base generation
    Deleted,   // a base object that was deleted
  };

  static OverlaySlot created(syntax::SharedObject value) {
    return OverlaySlot(Kind::Created, std::move(value));
  }
  static OverlaySlot replaced(syntax::SharedObject value) {
    return OverlaySlot(Kind::Replaced, std::move(value));
  }
  static OverlaySlot deleted() { return OverlaySlot(Kind::Deleted, nullptr); }

  Kind kind() const { return kind_; }
  // The value of a created or replaced slot; null for a deleted one.
  const syntax::SharedObject& value() const { return value_; }

  // Same kind and the same shared value (identity, not object equality).
  friend bool operator==(const OverlaySlot&, const OverlaySlot&) = default;

 private:
  OverlaySlot(Kind kind, syntax::SharedObject value) : kind_(kind), value_(std::move(value)) {}
  Kind kind_;
  syntax::SharedObject value_;
};

// What one change did, as history entries keep it.
struct ObjectAdded {
  syntax::ObjectId id;
  syntax::SharedObject value;
};
struct ObjectModified {
  syntax::ObjectId id;
  syntax::SharedObject before;
  syntax::SharedObject after;
};
struct ObjectRemoved {
  syntax::ObjectId id;
  syntax::SharedObject before;
};
struct TrailerSet {
  syntax::SharedDictionary before;  // the trailer in force before (a copy)
  syntax::SharedDictionary after;
};
using ObjectChange = std::variant<ObjectAdded, ObjectModified, ObjectRemoved, TrailerSet>;

// The overlay's slot for the record's number before the change; none when it had none.
struct SlotPrior {
  std::optional<OverlaySlot> slot;
};
// The trailer override in force before the change; null when there was none.
struct TrailerPrior {
  syntax::SharedDictionary override_trailer;
};

struct JournalRecord {
  std::variant<SlotPrior, TrailerPrior> prior;
  std::uint32_t number = 0;  // the object number of a slot record
  ObjectChange change;
  std::uint64_t stamp = 0;  // unique within the store, rising
};

// A point in the journal: how many records it held then, and the last one's stamp.
struct JournalMark {
  std::uint64_t count = 0;
  std::uint64_t stamp = 0;
  friend bool operator==(const JournalMark&, const JournalMark&) = default;
};

// The journal of one store, oldest record first. Only the store writes it; anyone may
// read it in place.
class Journal {
 public:
  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  std::span<const JournalRecord> records() const { return records_; }

  JournalMark take_mark() const {
    return JournalMark{records_.size(), records_.empty() ? 0 : records_.back().stamp};
  }

  // Whether the records a mark counted have since been taken or rolled back. Stamps
  // are never reused, so a record written again at the same position is told apart.
  bool is_stale(const JournalMark& mark) const {
    if (records_.size() < mark.count) return true;
    return mark.count > 0 && records_[mark.count - 1].stamp != mark.stamp;
  }

  // The failure of an operation given a stale mark; nothing when the mark is good.
  [[nodiscard]] std::expected<void, ReadError> check_mark(const JournalMark& mark) const {
    if (!is_stale(mark)) return {};
    return std::unexpected(
        ReadError::invalid_structure("journal mark", "the mark's records were taken or rolled back"));
  }

 private:
  friend class ObjectStore;

  void append(std::variant<SlotPrior, TrailerPrior> prior, std::uint32_t number,
              ObjectChange change) {
    records_.push_back(JournalRecord{std::move(prior), number, std::move(change), ++sequence_});
  }

  std::vector<JournalRecord> records_;
  std::uint64_t sequence_ = 0;  // never goes back
};

}  // namespace osmirapdf::cos
