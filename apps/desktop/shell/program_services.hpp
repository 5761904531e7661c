#pragma once

// What the program's start wires into the shell, each group built by the owner of
// its concern from the shell's parts and the state set-up registers: set-up's seams,
// the services of the window, second-launch and run handlers, and the command table.

#include <memory>

#include "osmirapdf/desktop/app/app_commands.hpp"
#include "osmirapdf/desktop/app/setup.hpp"
#include "osmirapdf/desktop/app/window_events.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/session/session.hpp"
#include "osmirapdf/desktop/update/update_cycle.hpp"
#include "osmirapdf/desktop/update/update_install.hpp"

namespace osmirapdf::desktop {

class Shell;

// A switch of the automation build's tests, read only when the tests allow them.
const char* test_switch(const char* name);

// Set-up's seams.
void fill_setup_services(Shell& shell, SetupServices& services);

// The windows', the documents layer's, the engines' and the program's parts in a
// window's life and the program's end; the program installs a waiting update with
// `installer`.
LifecycleServices lifecycle_services(Shell& shell, std::shared_ptr<UpdateInstaller> installer);

// What a session save asks of the preferences, the engine client and the windows.
SessionSources session_sources(Shell& shell);

// The build's update endpoint and key, or the automation's, recording into the
// network log once set-up has made it.
UpdateService program_update_service(StateRegistry& registry);

// The preferences of this process, registered, with the commands over them.
AppCommandHooks app_command_hooks(Shell& shell);

// Every command of the table but the application's own, in their order.
void register_program_commands(Shell& shell, CommandTable& table, std::shared_ptr<LifecycleServices> lifecycle,
                               std::shared_ptr<UpdateInstaller> installer);

}  // namespace osmirapdf::desktop
