#pragma once

// The list of warning codes shown to the user, with their kinds, texts and hints.
// Each library's codes are in its own list under warnings/ (warning_codes.def names
// them); codes 0..46 and 89..90 are readers' findings with a `Warning` payload, codes
// 47..88 come from other subsystems' finding records and are matched by text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace osmirapdf::cos {

// The kind of a finding, numbered by its place. Warnings use Input, Unsupported,
// Limit, Security and Usage only.
enum class FindingKind : std::uint8_t {
  Input,
  Io,
  Unsupported,
  Limit,
  Security,
  Usage,
  State,
  Cancelled,
  Internal,
};

inline constexpr std::size_t finding_kind_count = 9;

// "input", "io", "unsupported", ...
std::string_view finding_kind_name(FindingKind kind);

enum class WarningCode : std::uint8_t {
#define OSMIRA_WARNING_CODE(enumerator, number, text, kind, message, hint) enumerator = number,
#include "osmirapdf/cos/warning_codes.def"
#undef OSMIRA_WARNING_CODE
};

inline constexpr std::size_t warning_code_count = 0
#define OSMIRA_WARNING_CODE(enumerator, number, text, kind, message, hint) +1
#include "osmirapdf/cos/warning_codes.def"
#undef OSMIRA_WARNING_CODE
    ;
// Peers and stored reports know the codes by number.
static_assert(warning_code_count == 91);
// The codes with a `Warning` payload: every code of the reader, model, content and
// text lists.
inline constexpr std::size_t reader_finding_count = 49;

// Static lookups by code number. A value outside the list reads as "invalid-entry".
std::string_view warning_code_text(WarningCode code);
std::string_view warning_message(WarningCode code);
std::string_view warning_hint(WarningCode code);
FindingKind warning_kind(WarningCode code);

// The text and the hint of a code given by its number, as diagnostic records carry
// it; none for a number outside the list.
std::optional<std::string_view> warning_code_name(std::uint32_t number);
std::optional<std::string_view> warning_code_hint(std::uint32_t number);

// A search of the list by exact text; nothing when no code has that text.
std::optional<WarningCode> find_warning_code(std::string_view text);
// The code a finding with this text is shown under: its own, else invalid-entry.
WarningCode warning_code_for_text(std::string_view text);

}  // namespace osmirapdf::cos
