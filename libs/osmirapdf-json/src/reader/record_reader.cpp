/*
 * Fills a record's fields from a JSON source, using a shape that lists keys, presence and options,
 * and reader functions indexed like those keys. read_record_shape peeks at the next value and
 * sends an object to read_map and an array to read_sequence. A record with a flattened member is
 * captured whole first; read_map then runs over the buffered copy and collects unmatched keys for
 * that member. An error returns at once, so fields read before it stay written in out.
 */
#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "osmirapdf/json/messages.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/syntax/scope_guard.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::json::detail {

namespace {

// Returns keys.size() when nothing matches. The flattened member is passed over, so a key that
// happens to spell its name counts as unknown.
std::size_t index_of(const RecordShape& shape, std::string_view key) {
  for (std::size_t i = 0; i < shape.keys.size(); ++i) {
    if (shape.presence[i] != Presence::flattened && shape.keys[i] == key) return i;
  }
  return shape.keys.size();
}

// The keys a refusal lists: the flattened member has none of its own.
std::string unknown_field_of(const RecordShape& shape, std::string_view key, bool secret) {
  std::array<std::string_view, kMaxRecordFields> listed{};
  std::size_t count = 0;
  for (std::size_t i = 0; i < shape.keys.size(); ++i) {
    if (shape.presence[i] != Presence::flattened) listed[count++] = shape.keys[i];
  }
  return unknown_field(key, std::span<const std::string_view>(listed.data(), count), secret);
}

// The fields of one record as read from source S.
template <class S>
struct Fields {
  std::span<const MemberRead<S>> members;
  void* (*address)(void*, std::size_t);

  // members and address share the index of shape.keys: reader 2 writes to the address given for
  // field 2.
  ReadResult<void> read(S& source, void* out, std::size_t index) const {
    return members[index](source, address(out, index));
  }
};

template <class S>
[[nodiscard]] ReadResult<void> read_map(S& source, void* out, const RecordShape& shape, const Fields<S>& fields,
                                        Object* rest) {
  const std::size_t n = shape.keys.size();
  // Indexed by field, so a shape may have at most kMaxRecordFields keys.
  std::array<bool, kMaxRecordFields> seen{};
  OSMIRA_TRY_VOID(source.begin_object());
  while (true) {
    OSMIRA_TRY(const auto key, source.next_key());
    if (!key) break;
    const std::size_t index = index_of(shape, *key);
    if (index == n) {
      if (rest != nullptr) {
        // The key is copied before capture runs, as its view may point into a buffer that the
        // value's strings overwrite.
        Member member{Text(*key), Value()};
        OSMIRA_TRY(member.value, source.capture());
        rest->push_back(std::move(member));
        continue;
      }
      if (shape.options.refuse_unknown) return std::unexpected(ReadError{unknown_field_of(shape, *key, source.secret())});
      OSMIRA_TRY_VOID(source.skip());
      continue;
    }
    // The record's own keys may not repeat; unknown keys are not tracked.
    if (seen[index]) return std::unexpected(ReadError{duplicate_field(shape.keys[index])});
    seen[index] = true;
    OSMIRA_TRY_VOID(fields.read(source, out, index));
  }
  // An absent field that is not required, or any absent field under the defaults option, keeps
  // what out already held.
  for (std::size_t i = 0; i < n; ++i) {
    if (!seen[i] && shape.presence[i] == Presence::required && !shape.options.defaults) {
      return std::unexpected(ReadError{missing_field(shape.keys[i])});
    }
  }
  return {};
}

template <class S>
[[nodiscard]] ReadResult<void> read_sequence(S& source, void* out, const RecordShape& shape,
                                             const Fields<S>& fields) {
  const std::size_t n = shape.keys.size();
  OSMIRA_TRY_VOID(source.begin_array());
  bool ended = false;
  for (std::size_t i = 0; i < n; ++i) {
    // Once the end is reported the closing bracket is consumed, so next_element must not be called
    // again for this array.
    if (!ended) {
      OSMIRA_TRY(const bool more, source.next_element());
      ended = !more;
    }
    // With three fields and the array [1], i is 1 here: a defaulted second field is left as it
    // was, a required one is refused with length 1.
    if (ended) {
      if (shape.presence[i] == Presence::defaulted || shape.options.defaults) continue;
      return std::unexpected(ReadError{
          invalid_length(i, struct_with_elements(shape.name, shape.options.variant, n))});
    }
    OSMIRA_TRY_VOID(fields.read(source, out, i));
  }
  if (ended) return {};
  // All n fields are read, so the array has to close here; this call also consumes its bracket.
  OSMIRA_TRY(const bool more, source.next_element());
  if (more) return std::unexpected(source.extra_elements(n));
  return {};
}

// A record with a flattened member: its own keys are read from the buffered
// object, every other key is handed to the flattened member as one object.
template <class S>
[[nodiscard]] ReadResult<void> read_flattened(S& source, void* out, const RecordShape& shape,
                                              const FieldReaders<S>& readers) {
  OSMIRA_TRY(Value captured, source.capture());
  BufferedSource buffered(std::move(captured), source.secret());
  Object rest;
  // A non-null rest takes precedence over refuse_unknown: unmatched keys are collected, not
  // refused.
  OSMIRA_TRY_VOID(read_map(buffered, out, shape, Fields<BufferedSource>{readers.buffered_members, readers.address}, &rest));
  return readers.flattened(out, Value(std::move(rest)), source.secret());
}

}  // namespace

template <class S>
ReadResult<void> read_record_shape(S& source, void* out, const RecordShape& shape,
                                   const FieldReaders<S>& readers) {
  OSMIRA_TRY(const Kind kind, source.peek());
  const bool was_secret = source.secret();
  if (shape.options.secret) source.set_secret(true);
  // Runs on every return below, after the result or error is built, so the flag covers this record
  // and not its siblings.
  syntax::ScopeGuard restore([&] { source.set_secret(was_secret); });
  if (shape.flattened) {
    // An array falls through to the type error, since a flattened member has no position in a
    // sequence.
    if (kind == Kind::object) return read_flattened(source, out, shape, readers);
  } else if (kind == Kind::object) {
    return read_map(source, out, shape, Fields<S>{readers.members, readers.address}, nullptr);
  } else if (kind == Kind::array) {
    return read_sequence(source, out, shape, Fields<S>{readers.members, readers.address});
  }
  return std::unexpected(wrong_type(source, struct_expecting(shape.name, shape.options.variant)));
}

// The template is defined in a source file, so each source type needs its instantiation here.
template ReadResult<void> read_record_shape(TextSource&, void*, const RecordShape&,
                                            const FieldReaders<TextSource>&);
template ReadResult<void> read_record_shape(SortedTextSource&, void*, const RecordShape&,
                                            const FieldReaders<SortedTextSource>&);
template ReadResult<void> read_record_shape(ValueSource&, void*, const RecordShape&,
                                            const FieldReaders<ValueSource>&);
template ReadResult<void> read_record_shape(BufferedSource&, void*, const RecordShape&,
                                            const FieldReaders<BufferedSource>&);

}  // namespace osmirapdf::json::detail
