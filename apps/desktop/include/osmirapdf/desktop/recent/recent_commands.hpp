#pragma once

// The front end's commands over the recent files list, each answered on the calling
// thread:
// - recent_list: the entries newest first, each {id, name, size, lastOpened, pages?,
//   fingerprint?, hasHandle, missing};
// - recent_remove {id}: the entry leaves this list and the desktop's; null, also for
//   an id the list does not hold (then nothing is written);
// - recent_clear: every entry leaves both lists; null.

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"

namespace osmirapdf::desktop {

void register_recent_commands(CommandTable& table, const StateRegistry& registry);

}  // namespace osmirapdf::desktop
