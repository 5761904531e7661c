#pragma once

// The set-up's step for the engine client: the system font scan, the launcher of
// the engine program beside this one, and Engines with the set-up's durations,
// registered with the shell. No engine starts here: each window's starts on that
// window's first request.

#include "osmirapdf/desktop/setup.hpp"

namespace osmirapdf::desktop {

void start_engine_client(SetupContext& context);

}  // namespace osmirapdf::desktop
