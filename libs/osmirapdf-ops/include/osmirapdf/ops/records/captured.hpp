#pragma once

// The arguments of a kind whose record is still to come (marked `captured` in
// op_kinds.def): held as the log gave them, taken from the parsed log by move. A log
// of such an operation reads and is classed; applying it is refused. Each such kind
// has a type of its own, so that the dispatch tells the kinds apart.

#include <concepts>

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
