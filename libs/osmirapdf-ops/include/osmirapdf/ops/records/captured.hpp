#pragma once

// The arguments of a kind whose record is still to come: held as the log gave them,
// taken from the parsed log by move. A log of such an operation reads and is
// classed; applying it is refused.

#include "osmirapdf/json/forms.hpp"
#include "osmirapdf/json/value.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::ops {

struct CapturedArgs {
  json::Value args;
  friend bool operator==(const CapturedArgs&, const CapturedArgs&) = default;
};

}  // namespace osmirapdf::ops

namespace osmirapdf::json {

template <>
struct Form<ops::CapturedArgs> {
  template <class S>
  [[nodiscard]] static ReadResult<void> read(S& source, ops::CapturedArgs& out) {
    OSMIRA_TRY(out.args, source.capture());
    return {};
  }
};

}  // namespace osmirapdf::json
