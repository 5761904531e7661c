#include "osmirapdf/model/actions.hpp"

#include <array>
#include <utility>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

namespace {

constexpr std::array<std::string_view, 11> action_names = {
    "GoTo",  "GoToR",      "GoToE",      "Launch",    "Thread",     "URI",
    "Named", "JavaScript", "SubmitForm", "ResetForm", "ImportData",
};

constexpr std::array<std::string_view, 6> page_layouts = {
    "SinglePage", "OneColumn", "TwoColumnLeft", "TwoColumnRight", "TwoPageLeft", "TwoPageRight",
};

constexpr std::array<std::string_view, 16> blend_modes = {
    "Normal",    "Multiply",  "Screen",     "Overlay", "Darken",     "Lighten",
    "ColorDodge", "ColorBurn", "HardLight", "SoftLight", "Difference", "Exclusion",
    "Hue",       "Saturation", "Color",     "Luminosity",
};

template <std::size_t N>
std::uint8_t index_in(const std::array<std::string_view, N>& table, syntax::BytesView name) {
  for (std::size_t i = 0; i < N; ++i)
    if (table[i] == name) return static_cast<std::uint8_t>(i);
  return 255;
}

}  // namespace

ActionKind action_kind_from_name(syntax::BytesView name) {
  const std::uint8_t index = index_in(action_names, name);
  if (index != 255) return static_cast<StandardAction>(index);
  return OtherAction{syntax::Bytes(name)};
}

std::string action_type_name(const ActionKind& kind) {
  if (const auto* standard = std::get_if<StandardAction>(&kind))
    return std::string(action_names[static_cast<std::size_t>(*standard)]);
  return syntax::utf8_decode_lossy(std::get<OtherAction>(kind).name);
}

std::optional<std::string_view> page_action_name(syntax::BytesView name) {
  static constexpr std::string_view kPageActions[] = {"NextPage", "PrevPage", "FirstPage", "LastPage"};
  for (const std::string_view known : kPageActions)
    if (name == known) return known;
  return std::nullopt;
}

std::expected<std::optional<ActionKind>, cos::ReadError> read_action_kind(
    const cos::Reader& reader, const syntax::Dictionary& action) {
  const syntax::Object* s = syntax::dict_get(action, "S");
  if (s == nullptr) return std::optional<ActionKind>();
  auto resolved = resolve_lenient(reader, *s);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::optional<ActionKind>();
  if (const syntax::Name* name = (**resolved)->as_name())
    return std::optional<ActionKind>(action_kind_from_name(name->bytes()));
  return std::optional<ActionKind>();
}

std::expected<std::optional<syntax::Bytes>, cos::ReadError> read_catalog_name(
    const cos::Reader& reader, const syntax::Dictionary& dict, std::string_view key) {
  const syntax::Object* entry = syntax::dict_get(dict, key);
  if (entry == nullptr) return std::optional<syntax::Bytes>();
  auto resolved = resolve_lenient(reader, *entry);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved || (**resolved)->is_null()) return std::optional<syntax::Bytes>();
  if (const syntax::Name* name = (**resolved)->as_name())
    return std::optional<syntax::Bytes>(name->to_bytes());
  if (auto w = warn_catalog_entry(reader, key); !w) return std::unexpected(std::move(w.error()));
  return std::optional<syntax::Bytes>();
}

std::expected<void, cos::ReadError> warn_catalog_entry(const cos::Reader& reader,
                                                       std::string_view key) {
  std::optional<std::uint32_t> object;
  if (const syntax::Object* root = syntax::dict_get(cos::current_trailer(reader), "Root"))
    if (const syntax::ObjectId* id = root->as_reference()) object = id->number;
  return cos::warn(reader, cos::warning::InvalidEntry{object, key});
}

std::uint8_t page_layout_from_name(syntax::BytesView name) { return index_in(page_layouts, name); }

std::uint8_t blend_mode_from_name(syntax::BytesView name) {
  if (name == "Compatible") return 0;
  return index_in(blend_modes, name);
}

}  // namespace osmirapdf::model
