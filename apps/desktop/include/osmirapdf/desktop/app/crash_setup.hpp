#pragma once

// Set-up's step for native crashes: the first crash monitor, registered as
// NativeCrashes, and its threads once the dump folder exists.

#include <filesystem>
#include <optional>

#include "osmirapdf/desktop/app/setup.hpp"
#include "osmirapdf/desktop/commands/events.hpp"

namespace osmirapdf::desktop {

// Dumps are summarised by the engine beside `executable`, or by `summariser`.
[[nodiscard]] std::optional<CrashMonitorStart> start_crash_monitoring(
    const std::filesystem::path& executable, SetupContext& context,
    const std::optional<std::filesystem::path>& summariser = std::nullopt);

// The leftover dumps' reports go to crash reporting, which asks `sink`'s window
// "main" or starts the upload as the consent says.
void start_crash_monitor_threads(SetupContext& context, EventSink& sink);

}  // namespace osmirapdf::desktop
