#pragma once

// Named destinations, links and actions of copied pages: a destination or action
// is kept when what it leads to came along, renamed when its name is taken in the
// target, and reported as not carried otherwise.

#include <expected>
#include <optional>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/pages/carry.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// The name the source's destination has in the target, carried on first use and
// remembered for the source; none when its page was not copied or it is no
// destination.
[[nodiscard]] std::expected<std::optional<syntax::Bytes>, OpError> carry_named_destination(
    CarryContext& context, const cos::ObjectStore& target, syntax::BytesView name);

// Writes the destinations carried so far into a new Dests name tree of the target.
[[nodiscard]] std::expected<void, OpError> carry_named_destinations(CarryContext& context,
                                                                    cos::ObjectStore& target);

// A source destination array with its page replaced by the page's copy and every
// other reference by what it leads to in the source; none when the page was not copied.
[[nodiscard]] std::expected<std::optional<syntax::Array>, OpError> converted_destination(
    const CarryContext& context, syntax::Array items);

// The carried names that changed, by source name.
std::vector<TextPair> renamed_destinations(const CarryContext& context);

// A copied annotation's or action's destination (values of the target): the value to
// keep, or none when it can't be carried.
[[nodiscard]] std::expected<std::optional<syntax::Object>, OpError> carry_destination(
    CarryContext& context, cos::ObjectStore& target, const syntax::Object& destination);

// A copied action with its Next chain, depth counting the chain's levels. An action
// that came through a reference is written back under its number when it changed.
[[nodiscard]] std::expected<std::optional<syntax::Object>, OpError> carry_action(
    CarryContext& context, cos::ObjectStore& target, const syntax::Object& action, std::uint64_t depth);

}  // namespace osmirapdf::ops
