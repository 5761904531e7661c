#pragma once

// The program's start: the built-in configuration, the graphics choice, the shell
// with its handlers, state and commands in their order, and set-up.

#include <functional>

#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/system/app_config.hpp"

namespace osmirapdf::desktop {

struct RunHooks {
  // Chooses the web view's graphics settings before the application is built.
  std::function<void(const AppConfig& config)> prepare_graphics;
};

// Returns only when the application could not be built (the shell's error); once it
// runs, the process ends from the event loop with its exit code.
DesktopError run(int argc, char** argv, const RunHooks& hooks = {});

}  // namespace osmirapdf::desktop
