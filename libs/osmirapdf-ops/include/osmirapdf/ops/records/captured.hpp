#pragma once

// The arguments of a kind whose record is still to come (marked `captured` in
// op_kinds.def): held as the log gave them, taken from the parsed log by move. A log
// of such an operation reads and is classed; applying it is refused. Each such kind
// has a type of its own, so that the dispatch tells the kinds apart.

#include <concepts>
#include <cstddef>
#include <string_view>

#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/json/value.hpp"
#include "osmirapdf/ops/op_kinds.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

struct CapturedArgs {
  json::Value args;
  friend bool operator==(const CapturedArgs&, const CapturedArgs&) = default;
};

template <OpKind K>
struct CapturedOf : CapturedArgs {};

// A member of the object form, or the element at `position` of the array form; none
// for another shape or an absent one.
const json::Value* captured_argument(const json::Value* args, std::string_view key, std::size_t position);
inline const json::Value* captured_argument(const CapturedArgs& captured, std::string_view key,
                                            std::size_t position) {
  return captured_argument(&captured.args, key, position);
}

}  // namespace osmirapdf::ops

namespace osmirapdf::json {

template <std::derived_from<ops::CapturedArgs> T>
struct Form<T> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, T& out) {
    OSMIRA_TRY(out.args, source.capture());
    return {};
  }
};

}  // namespace osmirapdf::json
