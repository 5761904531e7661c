#pragma once

// What the record, enum and form readers pull from. Three sources speak one
// interface (TextSource, TreeSource as the value path or the buffered path); the
// few places where the paths answer differently are the source's own policy
// members, so the readers are written once.
//
// The pull protocol: peek() skips to the next value and names its kind; then
// exactly one of read_null / read_bool / read_number / read_string / begin_array /
// begin_object / skip / capture takes it. After begin_array, next_element() says
// whether another element follows (and closes the array when not); after
// begin_object, next_key() gives the next key (none closes the object), and its
// value is pulled next. A key view lasts until the next pull.

#include <cstdint>
#include <variant>

namespace osmirapdf::json {

enum class Path {
  text,      // straight from JSON text, with positions
  value,     // from a parsed Value
  buffered,  // from a Value captured while its shape was still unknown
};

// How a path refuses an array with more elements than its type takes.
enum class Surplus {
  trailing_characters,   // "trailing characters", where the extra element starts
  fewer_elements,        // "invalid length {length}, expected fewer elements in array"
  elements_in_sequence,  // "invalid length {length}, expected {fields} elements in sequence"
};

// Every difference between the paths. A reader that answers differently on two
// paths for any other reason is at fault.
struct PathPolicy {
  Surplus surplus;
  // A unit variant's content may be {} as well as null.
  bool unit_accepts_empty_map;
  // A variant may be named by its index in the declaration order.
  bool variant_index_allowed;
  // The content of an externally tagged struct variant may be the positional array.
  bool struct_variant_accepts_array;
  // The first element of an adjacently tagged [tag, content] may name the variant
  // as the object form's tag does, where the enum's table says so (a one-key map
  // of the name and null); else it is a variant identifier.
  bool array_tag_as_object_tag;
};

//                           surplus                        {} unit  index  array  [tag]
constexpr PathPolicy kTextPolicy{Surplus::trailing_characters, false, false, true, true};
constexpr PathPolicy kValuePolicy{Surplus::fewer_elements, false, false, false, false};
constexpr PathPolicy kBufferedPolicy{Surplus::elements_in_sequence, true, true, true, true};
// The sorted, last-wins tree read straight from its text (SortedTextSource): only
// what both tree paths accept, so that whatever it reads, the tree reads alike.
constexpr PathPolicy kTreePathsPolicy{Surplus::trailing_characters, false, false, false, false};

// Besides the table, two fixed rules: an operation's name is read on the value path
// (the log is parsed whole before any operation is read), and a tagged variant's
// fields are read on the buffered path (its object is captured before its tag is
// known), whichever path reached the enum.

constexpr const PathPolicy& policy_of(Path path) {
  switch (path) {
    case Path::text: return kTextPolicy;
    case Path::value: return kValuePolicy;
    case Path::buffered: break;
  }
  return kBufferedPolicy;
}

// A JSON number as read: an integer without sign that fits 64 bits, a negative
// integer that fits 64 bits, or a float (fraction, exponent, or too large an integer).
using Number = std::variant<std::uint64_t, std::int64_t, double>;

}  // namespace osmirapdf::json
