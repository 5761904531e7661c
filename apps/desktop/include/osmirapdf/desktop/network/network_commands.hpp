#pragma once

// network_activity: the process's network activity log as its NetworkLog record.

#include "osmirapdf/desktop/app/bridge.hpp"
#include "osmirapdf/desktop/app/state_registry.hpp"

namespace osmirapdf::desktop {

void register_network_commands(CommandTable& table, const StateRegistry& registry);

}  // namespace osmirapdf::desktop
