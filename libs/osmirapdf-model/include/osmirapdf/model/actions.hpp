#pragma once

// The kinds of PDF actions, the catalog's view entries that are names, and the small
// tables of names that other parts of the engine match against.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// The standard kinds, in the order of their /S names; any other name is Other.
enum class StandardAction : std::uint8_t {
  GoTo,
  GoToR,
  GoToE,
  Launch,
  Thread,
  URI,
  Named,
  JavaScript,
  SubmitForm,
  ResetForm,
  ImportData,
};

// An action's kind: a standard one, or another /S name with its bytes.
struct OtherAction {
  syntax::Bytes name;
  friend bool operator==(const OtherAction&, const OtherAction&) = default;
};

using ActionKind = std::variant<StandardAction, OtherAction>;

// The kind whose /S name equals the bytes exactly (case and length included);
// anything else, the empty name too, is Other with a copy of the bytes.
ActionKind action_kind_from_name(syntax::BytesView name);

// The /S name of the kind; for Other its bytes as UTF-8, ill-formed sequences
// replaced by U+FFFD.
std::string action_type_name(const ActionKind& kind);

// The N of a Named action that only moves between pages (NextPage, PrevPage,
// FirstPage, LastPage): none for any other name, which may run a viewer command.
std::optional<std::string_view> page_action_name(syntax::BytesView name);

// The kind named by the action's first /S entry; none without /S, when it resolves to
// nothing, or when it is not a name.
[[nodiscard]] std::expected<std::optional<ActionKind>, cos::ReadError> read_action_kind(
    const cos::Reader& reader, const syntax::Dictionary& action);

// A name entry of the catalog (PageLayout, PageMode, ...): none when absent, null or
// resolving to nothing; another kind of value warns invalid-entry and reads as none.
// The key must outlive the warnings (a literal).
[[nodiscard]] std::expected<std::optional<syntax::Bytes>, cos::ReadError> read_catalog_name(
    const cos::Reader& reader, const syntax::Dictionary& dict, std::string_view key);

// Records invalid-entry for a catalog entry, with the catalog's object number when
// the trailer's /Root is a reference. The key must outlive the warnings (a literal).
[[nodiscard]] std::expected<void, cos::ReadError> warn_catalog_entry(const cos::Reader& reader,
                                                       std::string_view key);

// The index of the page layout ("SinglePage" 0 to "TwoPageRight" 5), 255 otherwise.
std::uint8_t page_layout_from_name(syntax::BytesView name);

// The index of the standard blend mode ("Normal" 0 to "Luminosity" 15); "Compatible"
// reads as Normal; 255 otherwise.
std::uint8_t blend_mode_from_name(syntax::BytesView name);

}  // namespace osmirapdf::model
