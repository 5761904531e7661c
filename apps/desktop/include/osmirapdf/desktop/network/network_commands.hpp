#pragma once

// network_activity: the process's network activity log as its NetworkLog record.

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"

namespace osmirapdf::desktop {

void register_network_commands(CommandTable& table, const StateRegistry& registry);

}  // namespace osmirapdf::desktop
