#pragma once

// The only way the engine changes a document. Edits never touch the parsed base
// file: they go into an overlay of created, replaced and deleted objects and an
// optional trailer override, and every change writes one journal record, so that
// changes can be rolled back to a mark or handed over as a batch. Object numbers for
// new objects rise from the base file's size and are never handed out twice.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "osmirapdf/cos/journal.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/cos/store_state.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/ciphers.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::cos {

// Where the current object of a number lives.
struct InFile {
  std::uint16_t generation = 0;
  std::uint64_t offset = 0;
  friend bool operator==(const InFile&, const InFile&) = default;
};
struct InObjectStream {
  std::uint32_t container = 0;
  std::uint32_t index = 0;
  friend bool operator==(const InObjectStream&, const InObjectStream&) = default;
};
struct InOverlay {
  friend bool operator==(const InOverlay&, const InOverlay&) = default;
};
struct Nowhere {
  friend bool operator==(const Nowhere&, const Nowhere&) = default;
};
using ObjectLocation = std::variant<InFile, InObjectStream, InOverlay, Nowhere>;

class ObjectStore {
 public:
  explicit ObjectStore(Reader reader);

  // The parsed base file, for the readers of the document.
  const Reader& reader() const { return reader_; }
  const StoreState& state() const { return reader_.store; }
  const Journal& journal() const { return reader_.store.journal_; }
  // Whether the readers that look for signatures also test every object the
  // document holds. A file whose cross-reference had to be rebuilt may have lost
  // the link from its fields to a signature, so a store over one starts with it set;
  // a caller that must not miss a signature may set it too.
  bool signature_scan() const { return signature_scan_; }
  void set_signature_scan(bool on) { signature_scan_ = on; }

  // The base file's security state, for an owner check that raises the document's
  // rights; null for a file that is not encrypted.
  SecurityHandler* security() { return reader_.owner_check_security(); }

  // The current value of an object: none when the identifier names no live object.
  // A base object that fails to load reads as null, unless the failure is one that
  // always reaches the caller.
  [[nodiscard]] std::expected<std::optional<syntax::SharedObject>, ReadError> get_object(
      syntax::ObjectId id) const;

  // Makes the value the object's content. Writing the value the object already has
  // changes nothing and writes no record; writing a base object's own value back
  // removes its slot. A null pointer is taken as the null object. A number the base
  // file lists as free takes a value under generation 0, as a created object: an undo
  // brings back what a saved update freed.
  [[nodiscard]] std::expected<void, ReadError> put_object(syntax::ObjectId id, syntax::SharedObject value);
  [[nodiscard]] std::expected<void, ReadError> put_object(syntax::ObjectId id, syntax::Object value);

  // Stores the value under a freshly reserved number with generation 0. A failure of
  // the store after the reservation still uses the number up.
  [[nodiscard]] std::expected<syntax::ObjectId, ReadError> add_object(syntax::SharedObject value);
  [[nodiscard]] std::expected<syntax::ObjectId, ReadError> add_object(syntax::Object value);

  // A number no one has had, with generation 0, for an object written later. No
  // record is written: rollbacks never give numbers back.
  [[nodiscard]] std::expected<syntax::ObjectId, ReadError> reserve_object_number();

  // Where the reservations stand, for a run that must leave no trace (a preview).
  std::optional<std::uint64_t> reservation_mark() const { return reader_.store.next_number_; }
  // Hands the numbers reserved since the mark out again, once the run's changes are
  // rolled back: a later save then numbers its objects as if the run never happened.
  // False, changing nothing, while a slot still holds one of them.
  bool release_reservations_since(std::optional<std::uint64_t> mark);

  [[nodiscard]] std::expected<void, ReadError> delete_object(syntax::ObjectId id);

  // Makes the dictionary the trailer. Equality is entry by entry in order; setting
  // the base trailer again clears the override.
  void set_trailer(syntax::Dictionary trailer);
  // The override when there is one, else the base trailer.
  const syntax::Dictionary& trailer() const;

  JournalMark take_mark() const { return reader_.store.journal_.take_mark(); }
  // Undoes every change recorded after the mark, newest first.
  [[nodiscard]] std::expected<void, ReadError> rollback_to_mark(const JournalMark& mark);
  // Keeps the changes after the mark and hands over their descriptions, oldest
  // first; their records leave the journal.
  [[nodiscard]] std::expected<std::vector<ObjectChange>, ReadError> take_since_mark(const JournalMark& mark);

  ObjectLocation object_slot_state(std::uint32_t number) const;

  // The current object of a number, whatever its generation: a created or replaced
  // value, null for a deleted object, else the base file's object.
  [[nodiscard]] std::expected<syntax::SharedObject, ReadError> load_base_object(std::uint32_t number) const;

  // The stream's decoded data, within one outer operation's decoding budget.
  [[nodiscard]] std::expected<syntax::Bytes, ReadError> stream_data(const syntax::Stream& stream) const;

  // The first number above the base file's numbers: at least 1, the base /Size and
  // the highest base number plus one. Computed once.
  std::uint64_t base_size() const;
  // The greater of the highest base number plus one (0 without entries) and the base
  // /Size; neither cached nor raised to 1.
  std::uint64_t base_next_number() const;

  // Encrypts a value for writing as object `id`, in place. The Encrypt dictionary's
  // own object, cross-reference streams and signature /Contents stay as they are. The
  // answer is whether every string and the stream data encrypted; parts encrypted
  // before a cipher failure stay encrypted.
  bool encrypt_object(const SecurityHandler& security, syntax::Object& value, syntax::ObjectId id,
                      syntax::SeededByteGenerator& generator) const;

 private:
  struct Current;
  Current current(syntax::ObjectId id) const;
  [[nodiscard]] std::expected<std::optional<syntax::SharedObject>, ReadError> current_value(
      syntax::ObjectId id, const Current& where) const;
  [[nodiscard]] std::expected<syntax::SharedObject, ReadError> base_value(syntax::ObjectId id) const;
  const XrefEntry* base_entry(std::uint32_t number) const;
  bool is_reserved(std::uint32_t number) const;
  bool freed_in_base(std::uint32_t number) const;
  // The one place where slots change.
  void set_slot(std::uint32_t number, std::optional<OverlaySlot> slot);

  Reader reader_;  // holds the store's state, which its loads consult
  bool signature_scan_ = false;
};

// Walking from the last offset to the first, those greater than every one kept
// before: the answer rises.
std::vector<std::uint64_t> rising_offsets(std::span<const std::uint64_t> offsets);

// The new identifier of an old one in a full rewrite: the old number must be listed
// with that generation in the first map and have a new identifier in the second.
std::optional<syntax::ObjectId> renumbered_id(
    const std::map<std::uint32_t, std::uint16_t>& old_generations,
    const std::map<std::uint32_t, syntax::ObjectId>& new_ids, syntax::ObjectId id);

}  // namespace osmirapdf::cos
