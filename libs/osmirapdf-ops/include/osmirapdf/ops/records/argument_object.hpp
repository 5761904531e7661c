#pragma once

// The first step of the hand-written argument readers: the arguments must be a JSON
// object whose keys all belong to the reader's list. Their refusals name a value by
// its kind word alone ("map", "sequence", ...), and a key list always reads "one of".

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "osmirapdf/json/value.hpp"

namespace osmirapdf::ops {

// "one of `a`, `b`", whatever the count.
std::string one_of_names(std::span<const std::string_view> names);

// "invalid type: {kind word}, expected {expected}".
std::string argument_type_error(const json::Value& value, std::string_view expected);

// The object, or the refusal of another kind of value or of the key outside `keys`
// that comes first in byte order.
[[nodiscard]] std::expected<const json::Object*, std::string> check_argument_object(
    const json::Value& value, std::string_view description, std::span<const std::string_view> keys);

// The member's value; a key written twice counts with its last value.
const json::Value* argument_member(const json::Object& object, std::string_view key);

}  // namespace osmirapdf::ops
