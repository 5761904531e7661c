#pragma once

// The first commands of the table: the preferences, the program's information and
// the graphics state. The preferences' and the information's bodies are hooks, so
// that the services that own them replace the stand-ins without touching the table;
// the graphics commands answer the process's recorded graphics state.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/app/app_answers.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/store/preferences.hpp"

namespace osmirapdf::desktop {

struct AppCommandHooks {
  // The calling window is the first argument of each.
  std::function<Preferences(std::string_view window)> preferences;
  std::function<std::expected<void, DesktopError>(std::string_view window, const Preferences& value)>
      set_preferences;
  std::function<AppInfo()> app_info;
};

// The Shell failure of graphics_take_notice when no configuration folder was found.
inline constexpr std::string_view kNoConfigFolderText = "the configuration folder could not be found";

// Registers preferences, set_preferences and app_info with these bodies, and
// graphics_status and graphics_take_notice over the graphics state; the notice is
// taken from the record of graphics starts in `config_folder` (none: the Shell
// failure above).
void register_app_commands(CommandTable& table, AppCommandHooks hooks,
                           std::optional<std::filesystem::path> config_folder);

}  // namespace osmirapdf::desktop
