// How the document asks to be opened: what its open action shows, its page mode and
// layout and six viewer preferences, in a small fixed vocabulary.

#include <array>
#include <optional>
#include <string>
#include <variant>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/queries/json_answers.hpp"
#include "osmirapdf/model/actions.hpp"
#include "osmirapdf/model/destination.hpp"
#include "osmirapdf/model/outline.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "queries/query_kinds.hpp"

namespace osmirapdf::engine::queries {

namespace {

using cos::ReadError;
template <class T>
using Read = std::expected<T, ReadError>;

// The three ways to open. OpenDefault also stands for an open action that names no usable page.
struct OpenDefault {};
struct OpenPage {
  DestinationAnswer target;
};
struct OpenAction {
  std::string type;
};
using OpenKind = std::variant<OpenDefault, OpenPage, OpenAction>;

// A destination on a page of this document opens there; any other opens as usual.
Read<OpenKind> open_at(model::DocModel& model, const syntax::Object& value) {
  auto destination = model::read_destination(model, value);
  if (!destination) return std::unexpected(std::move(destination.error()));
  if (!*destination) return OpenDefault{};
  auto tree = model::model_pages(model);
  if (!tree) return std::unexpected(std::move(tree.error()));
  const auto& index = (*destination)->page_index;
  // The tree and the index are tested before page_at uses them. With three pages, index 2 opens
  // its page and index 3 falls back to the default.
  if (*tree == nullptr || !index || *index >= (*tree)->page_count()) return OpenDefault{};
  auto geometry = model::page_geometry(model::page_at(**tree, *index));
  if (!geometry) return std::unexpected(std::move(geometry.error()));
  auto target = model::query::destination_view(**destination, *geometry);
  if (!target) return OpenDefault{};
  return OpenPage{std::move(*target)};
}

// An array is read as a destination and a dictionary as an action; any other value draws a warning
// and opens as usual. An error is returned only when reading or warning fails.
Read<OpenKind> open_kind(const cos::Reader& reader, const syntax::Dictionary& catalog) {
  const syntax::Object* entry = syntax::dict_get(catalog, "OpenAction");
  if (entry == nullptr) return OpenDefault{};
  auto resolved = cos::resolve_owned(reader, *entry);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // A reference to nothing is as good as no entry; a null written there is a fault.
  if (!*resolved || ((**resolved)->is_null() && entry->as_reference() != nullptr)) {
    return OpenDefault{};
  }
  // Refers into `resolved`, which has to stay alive until this function returns.
  const syntax::Object& value = ***resolved;
  model::DocModel model;
  model.reader = &reader;
  if (value.as_array() != nullptr) return open_at(model, value);
  if (const syntax::Dictionary* action = value.as_dictionary()) {
    auto kind = model::read_action_kind(reader, *action);
    if (!kind) return std::unexpected(std::move(kind.error()));
    // An action without a recognisable kind is still reported as an action, with an empty type.
    if (!*kind) return OpenAction{};
    // Only a GoTo that stands alone is shown as a page. With a Next entry more would follow the
    // jump, so it is reported by its type name like the other actions.
    const auto* standard = std::get_if<model::StandardAction>(&**kind);
    if (standard == nullptr || *standard != model::StandardAction::GoTo ||
        syntax::dict_get(*action, "Next") != nullptr) {
      return OpenAction{model::action_type_name(**kind)};
    }
    const syntax::Object* d = syntax::dict_get(*action, "D");
    // A GoTo without a destination has nowhere to go and counts as the default.
    if (d == nullptr) return OpenDefault{};
    return open_at(model, *d);
  }
  if (auto warned = model::warn_catalog_entry(reader, "OpenAction"); !warned) {
    return std::unexpected(std::move(warned.error()));
  }
  return OpenDefault{};
}

// The preferences dictionary: a stream's serves too; anything else is a fault and
// counts as none.
Read<std::optional<syntax::SharedObject>> viewer_preferences(const cos::Reader& reader,
                                                              const syntax::Dictionary& catalog) {
  const syntax::Object* entry = syntax::dict_get(catalog, "ViewerPreferences");
  if (entry == nullptr) return std::nullopt;
  auto resolved = cos::resolve_owned(reader, *entry);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // A missing or null object counts as no preferences and draws no warning.
  if (!*resolved || (**resolved)->is_null()) return std::nullopt;
  if ((**resolved)->as_dictionary() != nullptr || (**resolved)->as_stream() != nullptr) {
    // Hands over the shared object itself, so that the dictionary inside stays alive while the
    // caller reads it.
    return resolved;
  }
  if (auto warned = model::warn_catalog_entry(reader, "ViewerPreferences"); !warned) {
    return std::unexpected(std::move(warned.error()));
  }
  return std::nullopt;
}

// The document's name on the left, the answer's word on the right. A name that isn't listed leaves
// pageMode out of the answer.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kModes = {{
    {"UseNone", "none"},
    {"UseOutlines", "outlines"},
    {"UseThumbs", "thumbnails"},
    {"FullScreen", "fullScreen"},
    {"UseOC", "optionalContent"},
    {"UseAttachments", "attachments"},
}};
// Indexed by the number that page_layout_from_name returns, so the order must match that
// function's.
constexpr std::string_view kLayouts[] = {"singlePage",    "oneColumn",   "twoColumnLeft",
                                         "twoColumnRight", "twoPageLeft", "twoPageRight"};
// The position of a pair is also its index in the `preferences` array of initial_view, and the
// order of the keys in the answer.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kPreferences = {{
    {"HideToolbar", "hideToolbar"},
    {"HideMenubar", "hideMenubar"},
    {"HideWindowUI", "hideWindowUi"},
    {"FitWindow", "fitWindow"},
    {"CenterWindow", "centerWindow"},
    {"DisplayDocTitle", "displayDocTitle"},
}};

}  // namespace

// Reads everything that can fail before it starts to write, so a failure never leaves half an
// answer. "open" and "preferences" are always in the result; "pageMode" and "pageLayout" only when
// the document gives a name that is known.
QueryAnswer initial_view(const Document& document) {
  const cos::Reader& reader = document.reader();
  auto root = cos::catalog(reader);
  if (!root) return failed(root.error());
  const syntax::Dictionary& catalog = **root;

  auto open = open_kind(reader, catalog);
  if (!open) return failed(open.error());
  std::optional<std::string_view> mode;
  auto mode_name = model::read_catalog_name(reader, catalog, "PageMode");
  if (!mode_name) return failed(mode_name.error());
  if (*mode_name) {
    for (const auto& [name, text] : kModes) {
      if (name == **mode_name) mode = text;
    }
  }
  std::optional<std::string_view> layout;
  auto layout_name = model::read_catalog_name(reader, catalog, "PageLayout");
  if (!layout_name) return failed(layout_name.error());
  if (*layout_name) {
    const std::uint8_t index = model::page_layout_from_name(**layout_name);
    // A number of six or more means no known layout, and the key is left out.
    if (index < std::size(kLayouts)) layout = kLayouts[index];
  }
  // All start as false, which is what a missing dictionary or entry leaves in place.
  std::array<bool, kPreferences.size()> preferences{};
  auto holder = viewer_preferences(reader, catalog);
  if (!holder) return failed(holder.error());
  if (*holder) {
    const syntax::Object& value = ***holder;
    // viewer_preferences returns only a dictionary or a stream, so when it isn't a stream the
    // dictionary pointer can be followed.
    const syntax::Dictionary& dict =
        value.as_stream() != nullptr ? value.as_stream()->dict() : *value.as_dictionary();
    for (std::size_t i = 0; i < kPreferences.size(); ++i) {
      const syntax::Object* entry = syntax::dict_get(dict, kPreferences[i].first);
      if (entry == nullptr) continue;
      auto flag = cos::resolve_owned(reader, *entry);
      // An entry that can't be read fails the whole query, whereas one of the wrong type merely
      // counts as false.
      if (!flag) return failed(flag.error());
      // Only the boolean true counts: 1 is no boolean.
      const bool* is = *flag ? (**flag)->as_bool() : nullptr;
      preferences[i] = is != nullptr && *is;
    }
  }

  json::Writer out;
  out.begin_object();
  out.key("open");
  out.begin_object();
  // Writes "kind" first in each case, so a reader can tell which fields follow: "target" for a
  // page, "action" for an action, none for the default.
  std::visit(syntax::Overloaded{
                 [&](const OpenDefault&) { write_json_tag_field(out, "kind", "default"); },
                 [&](const OpenPage& page) {
                   write_json_tag_field(out, "kind", "page");
                   out.key("target");
                   write_destination_json(out, page.target);
                 },
                 [&](const OpenAction& action) {
                   write_json_tag_field(out, "kind", "action");
                   write_json_str_field(out, "action", action.type);
                 },
             },
             *open);
  out.end_object();
  if (mode) write_json_str_field(out, "pageMode", *mode);
  if (layout) write_json_str_field(out, "pageLayout", *layout);
  out.key("preferences");
  out.begin_object();
  // All six are written, the false ones too, so a reader needn't know the defaults.
  for (std::size_t i = 0; i < kPreferences.size(); ++i) {
    out.key(kPreferences[i].second);
    out.boolean(preferences[i]);
  }
  out.end_object();
  out.end_object();
  return std::move(out).take();
}

}  // namespace osmirapdf::engine::queries
