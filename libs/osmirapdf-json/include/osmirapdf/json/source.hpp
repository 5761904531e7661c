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

// A JSON number as read: an integer without sign that fits 64 bits, a negative
// integer that fits 64 bits, or a float (fraction, exponent, or too large an integer).
using Number = std::variant<std::uint64_t, std::int64_t, double>;

}  // namespace osmirapdf::json
