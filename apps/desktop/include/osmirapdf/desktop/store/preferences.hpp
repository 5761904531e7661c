#pragma once

// The user's preferences: one record of eleven fields, shared with the front end and
// stored in preferences.json. Every key that a stored or received record leaves out
// takes its default; most value sets read an unknown name as their fallback, while
// `openIn` refuses one.

#include <filesystem>
#include <optional>
#include <string_view>

#include "osmirapdf/desktop/store/prefs_names.hpp"
#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/syntax/try.hpp"

namespace osmirapdf::desktop {

// A plain enum whose unknown names read as `Fallback`; any other JSON type is refused.
template <class E, E Fallback>
struct LenientEnumForm {
  template <class S>
  static json::ReadResult<void> read(S& source, E& out) {
    static constexpr auto table = json_enum(json::Tag<E>{});
    OSMIRA_TRY(const auto value, json::read_plain_enum(source, table, true));
    out = value.value_or(Fallback);
    return {};
  }
};

struct Preferences {
  bool remember_recent = true;
  bool reload_on_change = true;
  OpenIn open_in = OpenIn::tabs;
  bool allow_duplicates = false;
  bool reopen_last = true;
  Theme theme = Theme::system;
  Accent accent = Accent::teal;
  std::optional<PageAppearance> page_appearance;  // none chosen
  Motion motion = Motion::system;
  bool single_keys = true;
  GraphicsChoice graphics = GraphicsChoice::automatic;
  friend bool operator==(const Preferences&, const Preferences&) = default;
};

constexpr auto json_record(json::Tag<Preferences>) {
  using P = Preferences;
  return json::record<P>(
      "Preferences", {.defaults = true}, json::defaulted("rememberRecent", &P::remember_recent),
      json::defaulted("reloadOnChange", &P::reload_on_change), json::defaulted("openIn", &P::open_in),
      json::defaulted("allowDuplicates", &P::allow_duplicates), json::defaulted("reopenLast", &P::reopen_last),
      json::defaulted<LenientEnumForm<Theme, Theme::system>>("theme", &P::theme),
      json::defaulted<LenientEnumForm<Accent, Accent::teal>>("accent", &P::accent),
      json::defaulted<json::FallbackForm<PageAppearance>>("pageAppearance", &P::page_appearance),
      json::defaulted<LenientEnumForm<Motion, Motion::system>>("motion", &P::motion),
      json::defaulted("singleKeys", &P::single_keys),
      json::defaulted<LenientEnumForm<GraphicsChoice, GraphicsChoice::automatic>>("graphics", &P::graphics));
}

// The eleven keys in declaration order, written from the table that reads them.
void write_json(json::Writer& writer, const Preferences& preferences);

inline constexpr std::string_view kPreferencesFile = "preferences.json";
inline constexpr std::string_view kPreferencesName = "preferences";

// preferences.json, or the defaults when it is missing, unreadable or damaged (the
// last two with their warnings; the file is left as it was).
Preferences read_preferences_file(const std::filesystem::path& file);

// Whether the preferences keep a session.
bool keeps_session(const Preferences& preferences);

}  // namespace osmirapdf::desktop
