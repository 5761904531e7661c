/*
 * Registers two menu commands on the command table, one that hands over a window's command states
 * and one that asks for the licences. Both hooks are moved into the handlers and may be empty.
 */
#include "osmirapdf/desktop/menus/menu_commands.hpp"

#include <expected>
#include <string>
#include <utility>

#include "osmirapdf/desktop/commands/command_binding.hpp"

namespace osmirapdf::desktop {

void register_menu_commands(CommandTable& table, const StateRegistry& registry, MenuCommandHooks hooks) {
  using Answer = std::expected<std::string, DesktopError>;
  table.add("menu_state", bind_command(
                              registry,
                              [store = std::move(hooks.store_state)](std::string_view window,
                                                                     std::vector<CommandState> states) -> Answer {
                                // Without a store hook the states are dropped, and the caller
                                // still gets the JSON text null.
                                if (store) store(window, std::move(states));
                                return std::string("null");
                              },
                              calling_window, arg<std::vector<CommandState>>("state")));
  table.add("open_licences", bind_command(registry, [show = std::move(hooks.show_licences)]() -> Answer {
              // The answer is true only when a hook is set and itself reports success.
              return std::string(show && show() ? "true" : "false");
            }));
}

}  // namespace osmirapdf::desktop
