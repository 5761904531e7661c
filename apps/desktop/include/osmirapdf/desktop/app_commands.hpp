#pragma once

// The first commands of the table: the preferences, the program's information and
// the graphics state. Their bodies are hooks, so that the services that own them
// replace the stand-ins without touching the table.

#include <expected>
#include <functional>
#include <string>

#include "osmirapdf/desktop/app_answers.hpp"
#include "osmirapdf/desktop/bridge.hpp"
#include "osmirapdf/desktop/error.hpp"
#include "osmirapdf/desktop/preferences.hpp"

namespace osmirapdf::desktop {

struct AppCommandHooks {
  // The calling window is the first argument of each.
  std::function<Preferences(std::string_view window)> preferences;
  std::function<std::expected<void, DesktopError>(std::string_view window, const Preferences& value)>
      set_preferences;
  std::function<AppInfo()> app_info;
  // The graphics status answer as compact JSON text.
  std::function<std::string()> graphics_status;
  std::function<std::expected<bool, DesktopError>(std::string_view window)> graphics_take_notice;
};

// The answer of graphics_status before any graphics choice was recorded.
inline constexpr std::string_view kUnrecordedGraphicsStatus =
    R"({"applies":true,"running":"automatic","set":[],"fellBack":false})";

// Registers preferences, set_preferences, app_info, graphics_status and
// graphics_take_notice with these bodies.
void register_app_commands(CommandTable& table, AppCommandHooks hooks);

}  // namespace osmirapdf::desktop
