#pragma once

// The program's start: the built-in configuration, the graphics choice, the shell
// with its plugins and handlers in their order, and set-up. The services that other
// work provides come in through RunHooks; each hook left empty keeps a stand-in.

#include <functional>
#include <string_view>

#include "osmirapdf/desktop/app_commands.hpp"
#include "osmirapdf/desktop/app_config.hpp"
#include "osmirapdf/desktop/error.hpp"
#include "osmirapdf/desktop/setup.hpp"
#include "osmirapdf/desktop/window_events.hpp"
#include "shell.hpp"

namespace osmirapdf::desktop {

struct RunHooks {
  // Chooses the web view's graphics settings before the application is built.
  std::function<void(const AppConfig& config)> prepare_graphics;
  // Fills the seams of set-up and the command bodies; called with the shell built,
  // before its event loop runs.
  std::function<void(Shell& shell, SetupServices& services, AppCommandHooks& commands)> wire;
  // Further commands of the table.
  std::function<void(Shell& shell, CommandTable& table)> commands;
  // Fills the services that the window, second-launch and run handlers call (the
  // engines' and the documents layer's); called after `wire`.
  std::function<void(Shell& shell, LifecycleServices& services)> lifecycle;
  // The updater plugin, set up in its place of the builder's order.
  std::function<void(Shell& shell)> updater;
  // The menu-event listener: the id of a picked native menu item, on the main thread.
  std::function<void(Shell& shell, std::string_view native_id)> menu_event;
};

// Returns only when the application could not be built (the shell's error); once it
// runs, the process ends from the event loop with its exit code.
DesktopError run(int argc, char** argv, const RunHooks& hooks = {});

}  // namespace osmirapdf::desktop
