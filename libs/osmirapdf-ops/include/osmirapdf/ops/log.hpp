#pragma once

// Reading an operation log: {"v":1,"ops":[...]}, each operation {"op": name,
// "args": record} or [name, record]. The whole text is parsed first (keys in byte
// order, a repeated key keeping its last value); the first fault refuses the whole
// log, with no position of the operation in its message.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/json/value.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/ops/op.hpp"

namespace osmirapdf::ops {

struct OpLog {
  std::uint64_t v = 1;
  std::vector<OpPtr> ops;
};

// The only log version this reader knows.
inline constexpr std::uint64_t kOpLogVersion = 1;

// Fails with unsupported-version (the version found) or invalid-op-log (the
// message), and with no other kind.
[[nodiscard]] std::expected<OpLog, OpError> parse_op_log(std::string_view text);

// One element of "ops" from the parsed log: the object form's arguments take the
// buffered path, the array form's the value path. The refusal is its message.
[[nodiscard]] std::expected<OpPtr, std::string> read_op(json::Value element);

}  // namespace osmirapdf::ops
