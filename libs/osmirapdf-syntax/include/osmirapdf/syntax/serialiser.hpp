#pragma once

// Writes objects as compact PDF syntax: one line, single spaces, no indentation,
// except for the stream keywords. Only a value is written: object headers,
// cross-reference data and encryption belong to the callers, and strings and
// stream data go out exactly as the Object holds them.

#include <string>

#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::syntax {

// Appends the object's text. A stream is written with /Length set to its data's
// size (at the first Length entry, or appended), without changing the stream.
void object_cos_write(const Object& object, Bytes& out);

Bytes object_to_bytes(const Object& object);

// Fixed notation, six decimals correctly rounded (ties to even), trailing zeros and
// point dropped, never an exponent; a non-finite value and negative zero give "0".
// A whole value of 10^15 or more whose digits would read back as an integer keeps
// ".0", so that it reads back as a real.
std::string format_real(double value);

// Appends "/" and the name, with delimiters, "#", white space, control and
// non-ASCII bytes written as #XX.
void write_name(BytesView name, Bytes& out);

}  // namespace osmirapdf::syntax
