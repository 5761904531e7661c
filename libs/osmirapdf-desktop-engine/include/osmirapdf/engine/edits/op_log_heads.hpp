#pragma once

// The light reading of an operation log: which operations it holds, in order, and
// the few arguments the permission and protection decisions read. Nothing is looked
// up or decoded in full here: the version, the operation names and the argument
// records are the full reader's to check.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/json/value.hpp"
#include "osmirapdf/ops/op_kinds.hpp"

namespace osmirapdf::engine {

// The arguments of one operation that the checks read; null counts as absent. The
// passwords are held in wiped storage.
struct ArgsHead {
  std::optional<json::Value> target;
  std::optional<json::Value> permissions;
  std::optional<json::Value> encrypt_metadata;
  std::optional<json::Text> user;
  std::optional<json::Text> owner;
  friend bool operator==(const ArgsHead&, const ArgsHead&) = default;
};

struct OpHead {
  std::string op;  // the wire name as written
  ArgsHead args;
  friend bool operator==(const OpHead&, const OpHead&) = default;
};

// The heads in log order, or none when the text is not a readable log; there is no
// partial result and no reason.
[[nodiscard]] std::optional<std::vector<OpHead>> decode_op_log(std::string_view text);

inline constexpr std::string_view kSetEncryption = ops::op_name(ops::OpKind::SetEncryption);
inline constexpr std::string_view kRemoveEncryption = ops::op_name(ops::OpKind::RemoveEncryption);

// `setEncryption` or `removeEncryption`.
[[nodiscard]] bool is_protection_op(const OpHead& head);

}  // namespace osmirapdf::engine
