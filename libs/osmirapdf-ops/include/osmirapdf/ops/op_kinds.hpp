#pragma once

// The operation kinds (op_kinds.def) as the code sees them: the enumeration, the
// names a log may give, and how each kind is classed for the permission check and
// the change record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace osmirapdf::ops {

enum class OpKind : std::uint8_t {
#define OSMIRA_OP(kind, name, record, permission, change) kind,
#include "osmirapdf/ops/op_kinds.def"
#undef OSMIRA_OP
};

inline constexpr std::size_t kOpKindCount = 82;

// What a protected document must grant for an operation of the kind.
enum class OpPermission : std::uint8_t { none, comment, edit, organise, fill, sign_target };

// How the operations are classed in the change record and the signature checks.
enum class ChangeCategory : std::uint8_t { metadata, fill, annotate, sign, pages, content, structure };

// A kind's change category, or the signature test that chooses between sign and
// structure from the record.
enum class ChangeRule : std::uint8_t { metadata, fill, annotate, pages, content, structure, signature_test };

struct OpKindInfo {
  OpKind kind;
  // The wire name; for the internal kind the name the light reader classes it by.
  std::string_view name;
  // Whether a log may name it.
  bool on_wire;
  OpPermission permission;
  ChangeRule change;
};

inline constexpr std::array<OpKindInfo, kOpKindCount> kOpKinds{{
#define OSMIRA_OP(kind, name, record, permission, change) \
  {OpKind::kind, name, true, OpPermission::permission, ChangeRule::change},
#define OSMIRA_OP_INTERNAL(kind, name, record, permission, change) \
  {OpKind::kind, name, false, OpPermission::permission, ChangeRule::change},
#include "osmirapdf/ops/op_kinds.def"
#undef OSMIRA_OP_INTERNAL
#undef OSMIRA_OP
}};

// The names a log may give, in kind order: a name's index is its wire position.
inline constexpr auto kOpWireNames = [] {
  std::array<std::string_view, kOpKindCount - 1> names{};
  std::size_t next = 0;
  for (const auto& info : kOpKinds) {
    if (info.on_wire) names[next++] = info.name;
  }
  if (next != names.size()) throw "exactly one kind has no wire name";
  return names;
}();

constexpr const OpKindInfo& op_kind_info(OpKind kind) { return kOpKinds[static_cast<std::size_t>(kind)]; }
constexpr std::string_view op_name(OpKind kind) { return op_kind_info(kind).name; }

// The kind at a wire position (an index of kOpWireNames).
constexpr OpKind op_kind_at_wire_position(std::size_t position) {
  std::size_t seen = 0;
  for (const auto& info : kOpKinds) {
    if (info.on_wire && seen++ == position) return info.kind;
  }
  throw "no kind has this wire position";
}

// The kind a log names, compared exactly; otherwise the unknown-name refusal with
// every wire name.
[[nodiscard]] std::expected<OpKind, std::string> op_kind_by_name(std::string_view name);

}  // namespace osmirapdf::ops
