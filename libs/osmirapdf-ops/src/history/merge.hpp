#pragma once

// The three-way merge of one dictionary or stream that changed again after the step
// being undone: prior is the value before the step, expected the value the step left,
// current the value now. Only what the step changed is looked at; of that, a key whose
// value is still the step's goes back to its prior value (a key the prior value lacks
// goes), and a key changed since keeps its later value. A stream's data are one more
// such piece; data rewritten since keep the encoding keys they were written with. A
// stream's Length is never a difference: writing the stream sets it anew.

#include <cstdint>
#include <optional>
#include <vector>

#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops::history {

struct Merged {
  // The merged value; none when nothing was put back, so that the current value stands.
  std::optional<syntax::Object> value;
  std::uint64_t reverted = 0;  // keys and stream data put back
  // What the later changes keep, in the order met: a key, or none for the stream data.
  std::vector<std::optional<syntax::Name>> kept;
};

Merged merge_dictionaries(const syntax::Dictionary& prior, const syntax::Dictionary& expected,
                          const syntax::Dictionary& current);
Merged merge_streams(const syntax::Stream& prior, const syntax::Stream& expected,
                     const syntax::Stream& current);

// What putting the prior value back whole reverts of the step: for two dictionaries or
// two streams the keys whose values differ and the stream data when they differ, for
// anything else the object; never less than one, since the step changed the value.
std::uint64_t reverted_pieces(const syntax::Object* prior, const syntax::Object* expected);
std::uint64_t reverted_pieces(const syntax::Dictionary& prior, const syntax::Dictionary& expected);

}  // namespace osmirapdf::ops::history
