#include "osmirapdf/desktop/app/app_commands.hpp"

#include <memory>

#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/toolkit/graphics.hpp"

namespace osmirapdf::desktop {

void register_app_commands(CommandTable& table, AppCommandHooks hooks,
                           std::optional<std::filesystem::path> config_folder) {
  const auto shared = std::make_shared<const AppCommandHooks>(std::move(hooks));
  table.add("preferences", [shared](const CommandCall& call) -> CommandAnswer {
    return json::compact_text(shared->preferences(call.window));
  });
  table.add("set_preferences", [shared](const CommandCall& call) -> CommandAnswer {
    auto value = read_arg<Preferences>(call.args, "value", call.name);
    if (!value) return std::unexpected(CommandFailure(value.error()));
    if (auto stored = shared->set_preferences(call.window, *value); !stored) {
      return std::unexpected(CommandFailure(stored.error()));
    }
    return std::string("null");
  });
  table.add("app_info", [shared](const CommandCall&) -> CommandAnswer { return app_info_json(shared->app_info()); });
  // A window whose front end asks has drawn it: this start's graphics work, so a crash
  // from now on is no failed start, and never makes the next start fall back.
  table.add("graphics_status", [folder = config_folder](const CommandCall&) -> CommandAnswer {
    if (folder) finish_graphics_start(*folder);
    return graphics_state_json(graphics_state());
  });
  // Without its folder the record of starts cannot be read, which is the shell's failure.
  table.add("graphics_take_notice", [folder = std::move(config_folder)](const CommandCall&) -> CommandAnswer {
    if (!folder) {
      return std::unexpected(CommandFailure(desktop_error::Shell{ShellError{std::string(kNoConfigFolderText)}}));
    }
    return std::string(take_graphics_notice(*folder) ? "true" : "false");
  });
}

}  // namespace osmirapdf::desktop
