/*
 * Binds the preferences, app information and graphics commands to hooks supplied by the caller,
 * turning their results into JSON text or a CommandFailure.
 */
#include "osmirapdf/desktop/app_commands.hpp"

#include <memory>

#include "osmirapdf/desktop/json_text.hpp"

namespace osmirapdf::desktop {

void register_app_commands(CommandTable& table, AppCommandHooks hooks) {
  // The handlers share one const copy of the hooks, which lives as long as the last of them.
  const auto shared = std::make_shared<const AppCommandHooks>(std::move(hooks));
  table.add("preferences", [shared](const CommandCall& call) -> CommandAnswer {
    return compact_text(shared->preferences(call.window));
  });
  table.add("set_preferences", [shared](const CommandCall& call) -> CommandAnswer {
    // A value that cannot be read as Preferences fails here, before the hook is called, so nothing
    // is stored.
    auto value = read_arg<Preferences>(call.args, "value", call.name);
    if (!value) return std::unexpected(CommandFailure(value.error()));
    if (auto stored = shared->set_preferences(call.window, *value); !stored) {
      return std::unexpected(CommandFailure(stored.error()));
    }
    return std::string("null");
  });
  table.add("app_info", [shared](const CommandCall&) -> CommandAnswer { return app_info_json(shared->app_info()); });
  // The hook's text is passed on without encoding, so it must already be a valid answer.
  table.add("graphics_status", [shared](const CommandCall&) -> CommandAnswer { return shared->graphics_status(); });
  table.add("graphics_take_notice", [shared](const CommandCall& call) -> CommandAnswer {
    auto taken = shared->graphics_take_notice(call.window);
    if (!taken) return std::unexpected(CommandFailure(taken.error()));
    return std::string(*taken ? "true" : "false");
  });
}

}  // namespace osmirapdf::desktop
