#pragma once

// Whether two objects are the same value, so that a rewrite of an unchanged value is
// not taken for a change.

#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::syntax {

// An integer and a real, or two reals, compare by their written form (1 and 1.0 are
// the same); arrays element by element; dictionaries regardless of entry order;
// streams regardless of /Length, with equal data. Every other pair compares exactly
// (a literal and a hex string with the same bytes differ).
bool objects_equivalent(const Object& a, const Object& b);

// The same entries regardless of order: for each entry of a, the first entry of b with
// that key holds an equivalent value, and both have as many entries (Length entries
// left out of both when ignoring them).
bool dicts_equivalent(const Dictionary& a, const Dictionary& b, bool ignore_length);

}  // namespace osmirapdf::syntax
