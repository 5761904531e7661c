/*
 * Lays an overlay of created, replaced and deleted objects over the base file held by the reader,
 * and answers reads from the two together. A write looks up the current state, picks the new slot,
 * appends the change and the prior slot to the journal, and then sets the slot. Rollback puts
 * those prior slots back, newest first. Slots, journal, trailer override and the next free number
 * all live in reader_.store. New numbers are handed out from the base size upward, outside the
 * journal. The last part encrypts values for writing and holds small helpers for offsets and
 * renumbering.
 */
#include "osmirapdf/cos/object_store.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include "osmirapdf/cos/decrypt.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "object_values.hpp"

namespace osmirapdf::cos {

namespace {

using syntax::Dictionary;
using syntax::Object;
using syntax::ObjectId;
using syntax::SharedObject;

using detail::entry_generation;
using detail::null_object;

ReadError no_such_object() {
  return ReadError::invalid_structure(
      "overlay", "no such object (not in the base, not created and not a reserved number)");
}

// Load failures that a read absorbs become the null object; the three kinds that
// always reach the caller are passed on.
std::expected<SharedObject, ReadError> absorb_failure(std::expected<SharedObject, ReadError> loaded) {
  if (loaded || loaded.error().always_reaches_caller()) return loaded;
  return null_object();
}

using detail::first_name_is;

// Walks a value for writing: every string encrypted with the string method, signature
// /Contents left alone. The answer is whether every string encrypted.
class ValueEncrypter {
 public:
  ValueEncrypter(const SecurityHandler& security, ObjectId id,
                 syntax::SeededByteGenerator& generator)
      : security_(security), id_(id), generator_(generator) {}

  bool value(Object& object) {
    switch (object.kind()) {
      case syntax::ObjectKind::String: {
        auto& string = std::get<syntax::PdfString>(object.variant());
        syntax::Bytes bytes = string.to_bytes();
        const bool written = data(security_.string_method, bytes);
        // The string is rebuilt with its hex flag kept, so its written form does not change. If
        // encryption failed, data has assigned nothing to the bytes.
        string = syntax::PdfString(bytes, string.hex());
        return written;
      }
      case syntax::ObjectKind::Array: {
        bool all = true;
        // The call stands before && so that one failed element does not keep the rest from being
        // encrypted.
        for (Object& element : *object.as_array()) all = value(element) && all;
        return all;
      }
      case syntax::ObjectKind::Dictionary:
        return dictionary(*object.as_dictionary());
      case syntax::ObjectKind::Stream:
        // Covers the dictionary alone; encrypt_object handles the stream's data, which has its own
        // method.
        return dictionary(object.as_stream()->dict());
      default:
        return true;
    }
  }

  bool dictionary(Dictionary& dict) {
    // Decided once, before the loop changes any string in the dictionary.
    const bool signature = is_signature_dict(dict);
    bool all = true;
    for (auto& entry : dict) {
      if (signature && entry.key == syntax::BytesView("Contents")) continue;
      all = value(entry.value) && all;
    }
    return all;
  }

  bool data(syntax::CryptMethod method, syntax::Bytes& bytes) {
    auto encrypted =
        syntax::encrypt_data(method, security_.file_key.view(), id_, generator_, bytes);
    if (!encrypted) return false;
    bytes = std::move(*encrypted);
    return true;
  }

 private:
  const SecurityHandler& security_;
  ObjectId id_;
  syntax::SeededByteGenerator& generator_;
};

}  // namespace

// What the overlay and the base say about one identifier, looked up once.
struct ObjectStore::Current {
  // Null when the overlay has nothing for the number. It points into the store, so it must not be
  // used after set_slot has replaced or erased that slot.
  const OverlaySlot* slot = nullptr;
  const XrefEntry* entry = nullptr;
  bool base_matches = false;  // in use with this generation, or compressed and 0
};

// The repaired flag is read from the member, since the parameter has been moved from.
ObjectStore::ObjectStore(Reader reader) : reader_(std::move(reader)), signature_scan_(reader_.repaired()) {}

const XrefEntry* ObjectStore::base_entry(std::uint32_t number) const {
  return reader_.entry(number);
}

// Loads no value. A free base entry has no generation, so it matches no identifier and
// base_matches stays false.
ObjectStore::Current ObjectStore::current(ObjectId id) const {
  Current where;
  where.slot = reader_.store.slot(id.number);
  where.entry = base_entry(id.number);
  where.base_matches = where.entry != nullptr && entry_generation(*where.entry) == id.generation;
  return where;
}

// Callers check base_matches first. The overlay slot is not consulted here, which lets put_object
// compare a new value with the base while a replacement stands over it.
std::expected<SharedObject, ReadError> ObjectStore::base_value(ObjectId id) const {
  // The entry matches the identifier, so the reader would answer from its cache too;
  // a cache hit decodes nothing and needs no guard.
  if (const auto slot = reader_.index().slot(id.number)) {
    if (const SharedObject* cached = reader_.object_cache.find(*slot)) return *cached;
  }
  NestingGuard guard(reader_);
  VisitedList visited;
  return absorb_failure(load_by_xref(reader_, id.number, GenerationCheck::On, id.generation, visited));
}

// Tells three results apart: an error, an empty optional for no such object, and a value. A base
// object whose load failure was absorbed counts as existing, with null as its value. If number 12
// has generation 3 in the base and is replaced, (12, 3) gives the new value and (12, 0) gives
// nothing.
std::expected<std::optional<SharedObject>, ReadError> ObjectStore::current_value(
    ObjectId id, const Current& where) const {
  if (where.slot != nullptr) {
    switch (where.slot->kind()) {
      case OverlaySlot::Kind::Created:
        if (id.generation == 0) return where.slot->value();
        return std::nullopt;
      case OverlaySlot::Kind::Replaced:
        if (where.base_matches) return where.slot->value();
        return std::nullopt;
      case OverlaySlot::Kind::Deleted:
        return std::nullopt;
    }
  }
  if (!where.base_matches) return std::nullopt;
  auto loaded = base_value(id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return std::move(*loaded);
}

std::expected<std::optional<SharedObject>, ReadError> ObjectStore::get_object(ObjectId id) const {
  return current_value(id, current(id));
}

// Handed out but without a value yet. With a base size of 10 and a next number of 12, numbers 10
// and 11 are reserved until they get a slot. Before the first reservation the next number is unset
// and nothing is reserved.
bool ObjectStore::is_reserved(std::uint32_t number) const {
  return reader_.store.next_number_ && number >= base_size() && number < *reader_.store.next_number_ &&
         reader_.store.slot(number) == nullptr;
}

// Number 0 heads every free list and never holds an object.
bool ObjectStore::freed_in_base(std::uint32_t number) const {
  const XrefEntry* entry = base_entry(number);
  return number != 0 && entry != nullptr && !entry_generation(*entry).has_value();
}

void ObjectStore::set_slot(std::uint32_t number, std::optional<OverlaySlot> slot) {
  if (!slot) {
    // A change is noted only if there was a slot to erase.
    if (reader_.store.slots_.erase(number) != 0) reader_.store.note_change(number);
    return;
  }
  // A created object is never one the base lists in use; replaced and deleted ones
  // always stand over a live base entry. Anything else is a fault of the store itself.
  const XrefEntry* entry = base_entry(number);
  const bool over_base = entry != nullptr && entry_generation(*entry).has_value();
  // A created slot needs a value and a number that is past the base or free in it. The other kinds
  // need a live base entry, and a slot has no value exactly when it is deleted. The check comes
  // before the store's slots are touched.
  const bool valid = slot->kind() == OverlaySlot::Kind::Created
                         ? (number >= base_size() || freed_in_base(number)) && slot->value() != nullptr
                         : over_base && (slot->kind() == OverlaySlot::Kind::Deleted) ==
                                            (slot->value() == nullptr);
  if (!valid) throw std::logic_error("object store: slot does not fit the base file");
  reader_.store.slots_.insert_or_assign(number, std::move(*slot));
  reader_.store.note_change(number);
}

std::expected<void, ReadError> ObjectStore::put_object(ObjectId id, SharedObject value) {
  if (!value) value = null_object();
  const Current where = current(id);
  auto now = current_value(id, where);
  if (!now) return std::unexpected(std::move(now.error()));
  // An equal value leaves no journal record and no change. The pointers are compared first, which
  // spares the deep comparison when the same object is put back.
  if (*now && (**now == value || ***now == *value)) return {};

  std::optional<OverlaySlot> next;
  if (where.base_matches) {
    next = OverlaySlot::replaced(value);
    // Putting the base value back drops the slot instead of storing a copy: if the base holds 1,
    // writing 2 makes a replacement and writing 1 again removes it. Without a slot the value
    // already differs from the base, as the equality test above would have returned.
    if (where.slot != nullptr) {
      auto base = base_value(id);
      if (!base) return std::unexpected(std::move(base.error()));
      if (**base == *value) next.reset();
    }
  } else if (id.generation != 0) {
    // Numbers not live in the base can be filled with generation 0 only.
    return std::unexpected(no_such_object());
  } else if ((where.slot != nullptr && where.slot->kind() == OverlaySlot::Kind::Created) ||
             is_reserved(id.number) || freed_in_base(id.number)) {
    next = OverlaySlot::created(value);
  } else {
    return std::unexpected(no_such_object());
  }

  // The change follows what a reader saw before, not the kind of slot. Writing to a deleted base
  // object is reported as added, though its slot becomes a replacement or goes away.
  ObjectChange change = *now ? ObjectChange(ObjectModified{id, std::move(**now), value})
                             : ObjectChange(ObjectAdded{id, value});
  std::optional<OverlaySlot> prior;
  // Copied before set_slot, which overwrites or erases the slot that where.slot points to.
  if (where.slot != nullptr) prior = *where.slot;
  reader_.store.journal_.append(SlotPrior{std::move(prior)}, id.number, std::move(change));
  set_slot(id.number, std::move(next));
  return {};
}

std::expected<void, ReadError> ObjectStore::put_object(ObjectId id, Object value) {
  return put_object(id, std::make_shared<const Object>(std::move(value)));
}

std::expected<ObjectId, ReadError> ObjectStore::reserve_object_number() {
  // Held in 64 bits, so the next number can step past the largest 32-bit value without wrapping
  // and the following call then fails. Nothing goes into the journal, so a rollback does not give
  // numbers back; release_reservations_since does that.
  const std::uint64_t candidate = reader_.store.next_number_.value_or(base_size());
  if (candidate > std::numeric_limits<std::uint32_t>::max() ||
      candidate > reader_.limits().max_object_number) {
    return std::unexpected(ReadError::invalid_structure(
        "object number", "no object number left within Limits::max_object_number"));
  }
  reader_.store.next_number_ = candidate + 1;
  return ObjectId{static_cast<std::uint32_t>(candidate), 0};
}

bool ObjectStore::release_reservations_since(std::optional<std::uint64_t> mark) {
  std::optional<std::uint64_t>& next = reader_.store.next_number_;
  // An equal mark means there is nothing to release and counts as success. A mark ahead of the
  // next number, or any mark when nothing was reserved, is refused.
  if (next == mark || !next || (mark && *mark > *next)) return next == mark;
  // Releases all or nothing. With a base size of 10, an empty mark and a next number of 13, it
  // checks 10, 11 and 12, and a slot on any of them leaves the next number as it was.
  for (std::uint64_t number = mark.value_or(base_size()); number < *next; ++number) {
    if (reader_.store.slot(static_cast<std::uint32_t>(number)) != nullptr) return false;
  }
  next = mark;
  return true;
}

std::expected<ObjectId, ReadError> ObjectStore::add_object(SharedObject value) {
  auto id = reserve_object_number();
  if (!id) return id;
  // If the put fails, the number just taken stays reserved.
  if (auto put = put_object(*id, std::move(value)); !put) return std::unexpected(std::move(put.error()));
  return id;
}

std::expected<ObjectId, ReadError> ObjectStore::add_object(Object value) {
  return add_object(std::make_shared<const Object>(std::move(value)));
}

std::expected<void, ReadError> ObjectStore::delete_object(ObjectId id) {
  const Current where = current(id);
  auto now = current_value(id, where);
  if (!now) return std::unexpected(std::move(now.error()));
  if (!*now) return std::unexpected(no_such_object());
  std::optional<OverlaySlot> prior;
  if (where.slot != nullptr) prior = *where.slot;
  reader_.store.journal_.append(SlotPrior{std::move(prior)}, id.number,
                         ObjectRemoved{id, std::move(**now)});
  // A base object needs a deleted slot to hide it, while a created one just loses its slot. A
  // created number past the base then counts as reserved again, because the next number is not
  // lowered.
  set_slot(id.number, where.base_matches ? std::optional(OverlaySlot::deleted()) : std::nullopt);
  return {};
}

const Dictionary& ObjectStore::trailer() const {
  return reader_.store.trailer_override_ ? *reader_.store.trailer_override_ : reader_.trailer();
}

void ObjectStore::set_trailer(Dictionary trailer) {
  if (trailer == this->trailer()) return;
  syntax::SharedDictionary before = reader_.store.trailer_override_
                                        ? reader_.store.trailer_override_
                                        : std::make_shared<const Dictionary>(reader_.trailer());
  auto after = std::make_shared<const Dictionary>(std::move(trailer));
  // The prior is the override itself, which may be null, so a rollback can return to having no
  // override. The record shares after, which is still needed below and so is not moved.
  reader_.store.journal_.append(TrailerPrior{reader_.store.trailer_override_}, 0,
                         TrailerSet{std::move(before), after});
  // A trailer equal to the base one is kept as no override at all.
  if (*after == reader_.trailer())
    reader_.store.trailer_override_.reset();
  else
    reader_.store.trailer_override_ = std::move(after);
  reader_.store.note_trailer_change();
}

std::expected<void, ReadError> ObjectStore::rollback_to_mark(const JournalMark& mark) {
  if (auto good = reader_.store.journal_.check_mark(mark); !good) return good;
  auto& records = reader_.store.journal_.records_;
  // Each prior describes the state just before its own change, so the records must be undone from
  // the newest back. After putting A and then B on an empty slot, the first step restores A and
  // the second the empty slot.
  while (records.size() > mark.count) {
    JournalRecord record = std::move(records.back());
    records.pop_back();
    if (auto* trailer = std::get_if<TrailerPrior>(&record.prior)) {
      reader_.store.trailer_override_ = std::move(trailer->override_trailer);
      reader_.store.note_trailer_change();
    } else
      set_slot(record.number, std::move(std::get<SlotPrior>(record.prior).slot));
  }
  return {};
}

std::expected<std::vector<ObjectChange>, ReadError> ObjectStore::take_since_mark(
    const JournalMark& mark) {
  if (auto good = reader_.store.journal_.check_mark(mark); !good) return std::unexpected(good.error());
  auto& records = reader_.store.journal_.records_;
  const auto first = records.begin() + static_cast<std::ptrdiff_t>(mark.count);
  std::vector<ObjectChange> changes;
  changes.reserve(static_cast<std::size_t>(records.end() - first));
  for (auto record = first; record != records.end(); ++record)
    changes.push_back(std::move(record->change));
  // The edits stay in the overlay, but with their records gone they can no longer be rolled back.
  records.erase(first, records.end());
  return changes;
}

ObjectLocation ObjectStore::object_slot_state(std::uint32_t number) const {
  if (const OverlaySlot* slot = reader_.store.slot(number)) {
    if (slot->kind() == OverlaySlot::Kind::Created) return InOverlay{};
    // A replaced object goes on to the base entry, so the answer is its place in the file and not
    // the overlay that holds its new value.
    if (slot->kind() == OverlaySlot::Kind::Deleted) return Nowhere{};
  }
  const XrefEntry* entry = base_entry(number);
  if (entry == nullptr) return Nowhere{};
  if (const auto* in_use = std::get_if<XrefInUse>(entry))
    return InFile{in_use->generation, in_use->offset};
  if (const auto* compressed = std::get_if<XrefCompressed>(entry))
    return InObjectStream{compressed->container, compressed->index};
  return Nowhere{};
}

std::expected<SharedObject, ReadError> ObjectStore::load_base_object(std::uint32_t number) const {
  // The overlay answers first, and the generation is not checked. Unlike base_value, this passes
  // load failures on to the caller.
  if (auto answer = overlay_load(reader_, reader_.store, number, GenerationCheck::Off, 0)) return std::move(*answer);
  NestingGuard guard(reader_);
  VisitedList visited;
  return load_by_xref(reader_, number, GenerationCheck::Off, 0, visited);
}

std::expected<syntax::Bytes, ReadError> ObjectStore::stream_data(const syntax::Stream& stream) const {
  NestingGuard guard(reader_);
  return decode_stream(reader_, stream, std::nullopt);
}

std::uint64_t ObjectStore::base_size() const {
  if (!reader_.store.base_size_) {
    // Starts at 1 so that number 0 is never handed out. The result is the larger of the declared
    // Size and the highest number plus one: Size 10 with highest number 14 gives 15. It reads the
    // reader's own trailer, so set_trailer does not shift it, and the value is kept after the
    // first call.
    std::uint64_t size = 1;
    if (const auto declared = syntax::dict_get_int(reader_.trailer(), "Size"); declared && *declared > 0)
      size = std::max(size, static_cast<std::uint64_t>(*declared));
    if (reader_.highest_number())
      size = std::max(size, static_cast<std::uint64_t>(*reader_.highest_number()) + 1);
    reader_.store.base_size_ = size;
  }
  return *reader_.store.base_size_;
}

std::uint64_t ObjectStore::base_next_number() const {
  // Like base_size but without the floor of 1 and without being stored, so it gives 0 when there
  // is neither a positive Size nor a highest number.
  std::uint64_t next = 0;
  if (const auto declared = syntax::dict_get_int(reader_.trailer(), "Size"); declared && *declared > 0)
    next = static_cast<std::uint64_t>(*declared);
  if (reader_.highest_number())
    next = std::max(next, static_cast<std::uint64_t>(*reader_.highest_number()) + 1);
  return next;
}

bool ObjectStore::encrypt_object(const SecurityHandler& security, Object& value, ObjectId id,
                                 syntax::SeededByteGenerator& generator) const {
  // The encryption dictionary is left as it is and reported as done, as are cross-reference
  // streams below.
  if (security.encrypt_is_ref && id.number == security.encrypt_ref_number) return true;
  ValueEncrypter encrypter(security, id, generator);
  syntax::Stream* stream = value.as_stream();
  if (stream == nullptr) return encrypter.value(value);
  if (first_name_is(stream->dict(), "Type", "XRef")) return true;
  // The method is chosen from the dictionary as stored, before its strings change.
  const CryptValueResolver follow = [this](const Object& entry) -> std::optional<Object> {
    const ObjectId* ref = entry.as_reference();
    if (ref == nullptr) return entry;
    auto target = get_object(*ref);
    if (!target || !*target) return std::nullopt;
    return ***target;
  };
  const syntax::CryptMethod method = stream_crypt_method(security, stream->dict(), follow);
  // Both steps run before their results are joined, so a failure among the strings does not skip
  // the data. On false the value may be partly encrypted.
  const bool strings = encrypter.dictionary(stream->dict());
  const bool data = encrypter.data(method, stream->data());
  return strings && data;
}

std::vector<std::uint64_t> rising_offsets(std::span<const std::uint64_t> offsets) {
  std::vector<std::uint64_t> kept;
  // Walks from the back and keeps an offset only if it is above the last one kept, so the result
  // rises strictly and the final input offset is always in it. For 900, 400, 700, 100 it keeps 100
  // and 700, drops 400 and keeps 900.
  for (auto offset = offsets.rbegin(); offset != offsets.rend(); ++offset)
    if (kept.empty() || *offset > kept.back()) kept.push_back(*offset);
  return kept;
}

std::optional<ObjectId> renumbered_id(const std::map<std::uint32_t, std::uint16_t>& old_generations,
                                      const std::map<std::uint32_t, ObjectId>& new_ids,
                                      ObjectId id) {
  const auto generation = old_generations.find(id.number);
  // The old generation must match too. If 7 had generation 2 and now maps to (3, 0), then (7, 2)
  // gives (3, 0) while (7, 0) gives nothing.
  if (generation == old_generations.end() || generation->second != id.generation)
    return std::nullopt;
  const auto renumbered = new_ids.find(id.number);
  if (renumbered == new_ids.end()) return std::nullopt;
  return renumbered->second;
}

}  // namespace osmirapdf::cos
