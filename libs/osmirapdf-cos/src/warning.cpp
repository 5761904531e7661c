/*
 * Keeps the table of warning codes, built at compile time from the .def list, and derives a
 * warning's properties from the type and fields of its payload. Lookups by code, number or text
 * all go through the table, whose index is the code's number. Code, object, number and detail
 * together form the identity by which warnings are ordered and repeats are found.
 */
#include "osmirapdf/cos/warning.hpp"

#include <array>
#include <tuple>

namespace osmirapdf::cos {

namespace {

struct CodeEntry {
  // An empty `text` marks a slot that no listed code has filled; every_number_listed relies on
  // this.
  std::string_view text;
  FindingKind kind;
  std::string_view message;
  std::string_view hint;
};

struct ListedCode {
  std::size_t number;
  CodeEntry entry;
};

// The macro turns each line of the .def list into one row. The lines may stand in any order, since
// kCodes places them by number.
constexpr ListedCode kListed[] = {
#define OSMIRA_WARNING_CODE(enumerator, number, text, kind, message, hint) \
  {number, {text, FindingKind::kind, message, hint}},
#include "osmirapdf/cos/warning_codes.def"
#undef OSMIRA_WARNING_CODE
};

// The lists in number order. A number past the end fails the constant evaluation.
constexpr std::array<CodeEntry, warning_code_count> kCodes = [] {
  std::array<CodeEntry, warning_code_count> codes{};
  for (const ListedCode& listed : kListed) codes.at(listed.number) = listed.entry;
  return codes;
}();

// As many slots as listed codes, so a repeated number leaves a slot empty.
constexpr bool every_number_listed() {
  for (const CodeEntry& code : kCodes) {
    if (code.text.empty()) return false;
  }
  return true;
}
static_assert(every_number_listed(), "two warning codes share a number, or one is missing");

// Indexed by the enumerator's value, so the order must follow FindingKind. The last name also
// answers for values out of range. A name left out would compile and leave an empty string at the
// end.
constexpr std::array<std::string_view, finding_kind_count> kKindNames{
    "input", "io", "unsupported", "limit", "security", "usage", "state", "cancelled", "internal"};

const CodeEntry& entry(WarningCode code) {
  const auto n = static_cast<std::size_t>(code);
  // A value past the table falls back to the InvalidEntry row, so the accessors below need no
  // check of their own.
  return kCodes[n < kCodes.size() ? n : static_cast<std::size_t>(WarningCode::InvalidEntry)];
}

}  // namespace

std::string_view finding_kind_name(FindingKind kind) {
  const auto n = static_cast<std::size_t>(kind);
  return n < kKindNames.size() ? kKindNames[n] : kKindNames.back();
}

std::string_view warning_code_text(WarningCode code) { return entry(code).text; }
std::string_view warning_message(WarningCode code) { return entry(code).message; }
std::string_view warning_hint(WarningCode code) { return entry(code).hint; }
FindingKind warning_kind(WarningCode code) { return entry(code).kind; }

std::optional<std::string_view> warning_code_name(std::uint32_t number) {
  // Checked before the cast, because entry() would otherwise answer an unknown number with the
  // InvalidEntry row.
  if (number >= warning_code_count) return std::nullopt;
  return warning_code_text(static_cast<WarningCode>(number));
}

std::optional<std::string_view> warning_code_hint(std::uint32_t number) {
  if (number >= warning_code_count) return std::nullopt;
  return warning_hint(static_cast<WarningCode>(number));
}

std::optional<WarningCode> find_warning_code(std::string_view text) {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    // The index can be cast straight to the code because kCodes is in number order.
    if (kCodes[i].text == text) return static_cast<WarningCode>(i);
  }
  return std::nullopt;
}

WarningCode warning_code_for_text(std::string_view text) {
  return find_warning_code(text).value_or(WarningCode::InvalidEntry);
}

namespace {

// reader_finding_count also sizes the index sequence below, so a mismatch would leave payloads out
// of the distinctness check or run past the variant.
static_assert(std::variant_size_v<warning::Payload> == reader_finding_count);

// `Warning::code()` reads the code from the payload, so no two payloads may share one.
template <std::size_t... I>
constexpr bool payload_codes_distinct(std::index_sequence<I...>) {
  constexpr std::array<WarningCode, sizeof...(I)> codes{
      std::variant_alternative_t<I, warning::Payload>::code...};
  for (std::size_t a = 0; a < codes.size(); ++a) {
    for (std::size_t b = a + 1; b < codes.size(); ++b) {
      if (codes[a] == codes[b]) return false;
    }
  }
  return true;
}
static_assert(payload_codes_distinct(std::make_index_sequence<reader_finding_count>{}),
              "two payloads name the same warning code");

template <class T>
std::optional<std::uint32_t> object_of(const T& p) {
  // In a template, a payload without an `object` member makes this test false instead of failing
  // to compile.
  if constexpr (requires { p.object; }) {
    return p.object;
  } else {
    return std::nullopt;
  }
}

// The number that takes part in a warning's identity, per variant.
template <class T>
std::optional<WarningNumber> number_of(const T& p) {
  using namespace warning;
  // The order of the branches matters. The types named here come before the member tests, so the
  // field chosen for them wins even if they also have a `stream_offset` or `page_index`; between
  // those two, `stream_offset` wins.
  if constexpr (std::is_same_v<T, XrefstmIgnored>) {
    return WarningNumber{p.offset};
  } else if constexpr (std::is_same_v<T, InvalidBox> || std::is_same_v<T, InvalidRotate>) {
    return WarningNumber{p.page_index};
  } else if constexpr (std::is_same_v<T, XmpInvalid>) {
    if (p.offset) return WarningNumber{*p.offset};
    return std::nullopt;
  } else if constexpr (std::is_same_v<T, InvalidPageLabel>) {
    return WarningNumber{p.start};
  } else if constexpr (requires { p.stream_offset; }) {
    return WarningNumber{p.stream_offset};
  } else if constexpr (requires { p.page_index; }) {
    // The extraction findings.
    return WarningNumber{p.page_index};
  } else {
    return std::nullopt;
  }
}

// The detail text that takes part in a warning's identity, per variant. The
// extraction findings' reason and status do not.
template <class T>
std::optional<std::string_view> detail_of(const T& p) {
  using namespace warning;
  // The result is a view and does not own its text.
  if constexpr (std::is_same_v<T, InvalidBox> || std::is_same_v<T, InvalidDate> ||
                std::is_same_v<T, InvalidEntry>) {
    return p.key;
  } else if constexpr (std::is_same_v<T, XmpInvalid> || std::is_same_v<T, XmpRepaired>) {
    return p.reason;
  } else if constexpr (std::is_same_v<T, ContentResourceMissing>) {
    return p.category;
  } else {
    return std::nullopt;
  }
}

}  // namespace

bool operator<(const WarningIdentity& a, const WarningIdentity& b) {
  // An empty optional sorts before a set one. Two identities count as equal in an ordered set only
  // if all four parts match, so the same code on another object is a separate warning.
  return std::tie(a.code, a.object, a.number, a.detail) <
         std::tie(b.code, b.object, b.number, b.detail);
}

WarningCode Warning::code() const {
  // The code belongs to the payload's type, so none is stored. `decltype(p)` is a reference, which
  // must be stripped before `::code` can be named.
  return std::visit([](const auto& p) { return std::remove_cvref_t<decltype(p)>::code; },
                    payload_);
}

bool operator==(const Warning&, const Warning&) = default;

std::optional<std::uint32_t> Warning::object() const {
  return std::visit([](const auto& p) { return object_of(p); }, payload_);
}

std::optional<WarningNumber> Warning::number() const {
  return std::visit([](const auto& p) { return number_of(p); }, payload_);
}

std::optional<std::string_view> Warning::detail() const {
  return std::visit([](const auto& p) { return detail_of(p); }, payload_);
}

WarningIdentity Warning::identity() const {
  return WarningIdentity{code_text(), object(), number(), detail()};
}

}  // namespace osmirapdf::cos
