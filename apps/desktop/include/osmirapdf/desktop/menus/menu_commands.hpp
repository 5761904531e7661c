#pragma once

// The menus' commands: menu_state {state: list of CommandState} stores the calling
// window's report and answers null; open_licences answers whether the licence
// notices were handed to the desktop.

#include <functional>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/args/front_args.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"

namespace osmirapdf::desktop {

struct MenuCommandHooks {
  std::function<void(std::string_view window, std::vector<CommandState> states)> store_state;
  std::function<bool()> show_licences;
};

void register_menu_commands(CommandTable& table, const StateRegistry& registry, MenuCommandHooks hooks);

}  // namespace osmirapdf::desktop
