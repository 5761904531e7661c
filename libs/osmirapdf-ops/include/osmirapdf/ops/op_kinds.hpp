#pragma once

// The operation kinds (op_kinds.def) as the code sees them: the enumeration, the
// names a log may give, how each kind is classed for the permission check and the
// change record, and whether it is still to be built.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace osmirapdf::ops {

enum class OpKind : std::uint8_t {
#define OSMIRA_OP(kind, name, record, permission, change, facts) kind,
#include "osmirapdf/ops/op_kinds.def"
#undef OSMIRA_OP
};

inline constexpr std::size_t kOpKindCount = 0
#define OSMIRA_OP(kind, name, record, permission, change, facts) +1
#include "osmirapdf/ops/op_kinds.def"
#undef OSMIRA_OP
    ;

// What a protected document must grant for an operation of the kind.
enum class OpPermission : std::uint8_t { none, comment, edit, organise, fill, sign_target };

// How the operations are classed in the change record and the signature checks.
enum class ChangeCategory : std::uint8_t { metadata, fill, annotate, sign, pages, content, structure };

// A kind's change category, or the signature test that chooses between sign and
// structure from the record.
enum class ChangeRule : std::uint8_t { metadata, fill, annotate, pages, content, structure, signature_test };

// What the change record's fold reads of a kind beyond its category, as the facts
// column of op_kinds.def gives it.
enum class KindFact : std::uint32_t {
  none = 0,
  // What the kind does to an annotation, an attachment or a form field.
  annotation_added = 1u << 0,
  annotation_updated = 1u << 1,
  annotation_deleted = 1u << 2,
  attachment_added = 1u << 3,
  attachment_updated = 1u << 4,
  attachment_deleted = 1u << 5,
  field_created = 1u << 6,
  field_deleted = 1u << 7,
  // A structure kind whose change the facts above tell already: it does not count
  // as a change of the document's structure.
  not_structure = 1u << 8,
  // Changes protection or sanitises, which only a full rewrite saves.
  protects_or_sanitises = 1u << 9,
  // Adds content to the pages it touches.
  adds_content = 1u << 10,
  // Sets a field's value, which the session's recalculation follows.
  sets_field_value = 1u << 11,
  // Gives the field it names a value (by setting or signing it).
  fills_field = 1u << 12,
  // Changes a field's hidden flag: the field's change, not an annotation's.
  hides_field = 1u << 13,
  // Flattens form fields, which its record lists.
  flattens_fields = 1u << 14,
  // Not built yet: a log of it reads and is classed, applying it is refused.
  pending = 1u << 15,
  // Its record is still to come: its arguments are held as the log gave them, under
  // a type of its own (CapturedOf), and the record the row names is not yet written.
  captured = 1u << 16,
  // Adds page marks to the pages it touches, which a PDF/A review judges apart from
  // the other content added there.
  marks_pages = 1u << 17,
};

class KindFacts {
 public:
  constexpr KindFacts() = default;
  constexpr KindFacts(KindFact fact) : bits_(static_cast<std::uint32_t>(fact)) {}  // NOLINT: a fact is a set of one

  constexpr bool has(KindFact fact) const { return (bits_ & static_cast<std::uint32_t>(fact)) != 0; }

  friend constexpr KindFacts operator|(KindFacts a, KindFacts b) { return KindFacts(a.bits_ | b.bits_); }
  friend constexpr bool operator==(KindFacts, KindFacts) = default;

 private:
  constexpr explicit KindFacts(std::uint32_t bits) : bits_(bits) {}
  std::uint32_t bits_ = 0;
};

constexpr KindFacts operator|(KindFact a, KindFact b) { return KindFacts(a) | KindFacts(b); }

struct OpKindInfo {
  OpKind kind;
  // The wire name; for the internal kind the name the light reader classes it by.
  std::string_view name;
  // Whether a log may name it.
  bool on_wire;
  OpPermission permission;
  ChangeRule change;
  KindFacts facts;
};

// A facts column as a value: its flag names are KindFact's.
#define OSMIRA_OP_FACTS(facts) \
  [] {                         \
    using enum KindFact;       \
    return KindFacts(facts);   \
  }()
inline constexpr std::array<OpKindInfo, kOpKindCount> kOpKinds{{
#define OSMIRA_OP(kind, name, record, permission, change, facts) \
  {OpKind::kind, name, true, OpPermission::permission, ChangeRule::change, OSMIRA_OP_FACTS(facts)},
#define OSMIRA_OP_INTERNAL(kind, name, record, permission, change, facts) \
  {OpKind::kind, name, false, OpPermission::permission, ChangeRule::change, OSMIRA_OP_FACTS(facts)},
#include "osmirapdf/ops/op_kinds.def"
#undef OSMIRA_OP_INTERNAL
#undef OSMIRA_OP
}};
#undef OSMIRA_OP_FACTS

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
constexpr bool has_fact(OpKind kind, KindFact fact) { return op_kind_info(kind).facts.has(fact); }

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
