#pragma once

// The set-up's step for the engine client: the system font scan, the launcher of
// the engine program beside this one, and EngineClient with the set-up's durations,
// registered with the shell. No engine starts here: each window's starts on that
// window's first request.

#include <memory>

#include "osmirapdf/desktop/app/setup.hpp"
#include "osmirapdf/desktop/client/engine_events.hpp"

namespace osmirapdf::desktop {

// The supervisor tells `events` of restarts, crashes and engines given up; without
// them it only logs its notes.
void start_engine_client(SetupContext& context, std::shared_ptr<EngineEvents> events = nullptr);

}  // namespace osmirapdf::desktop
