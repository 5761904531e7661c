#pragma once

// Where, inside one value already in memory, references to an object number occur.
// Nothing is loaded and no reference is followed, so a reference is a leaf and the
// walk needs no visited set.

#include <cstdint>
#include <string>
#include <vector>

#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// Appends to `out` the path of every reference to `target` (any generation) inside
// `value`, in walk order: "/Key" per dictionary entry, "[i]" per array element.
// `path` is the working buffer; it holds the caller's text again on return.
void reference_paths(const syntax::Object& value, std::uint32_t target, std::string& path,
                     std::vector<std::string>& out);

// The same for a dictionary given by its entries (the trailer, a stream's dictionary).
void dict_reference_paths(const syntax::Dictionary& dict, std::uint32_t target,
                          std::string& path, std::vector<std::string>& out);

}  // namespace osmirapdf::model
