#pragma once

// The program's start: the built-in configuration, the graphics choice, the shell
// with its plugins and handlers in their order, and set-up. The services that other
// work provides come in through RunHooks; each hook left empty keeps a stand-in.

#include <functional>

#include "osmirapdf/desktop/app_commands.hpp"
#include "osmirapdf/desktop/app_config.hpp"
#include "osmirapdf/desktop/error.hpp"
#include "osmirapdf/desktop/setup.hpp"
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
};

// Returns only when the application could not be built (the shell's error); once it
// runs, the process ends from the event loop with its exit code.
DesktopError run(int argc, char** argv, const RunHooks& hooks = {});

}  // namespace osmirapdf::desktop
