#pragma once

// Whether the desktop asks for reduced motion, as GNOME's settings tool tells it:
// "gsettings get org.gnome.desktop.interface enable-animations". The front end asks
// on every focus of a window, so the tool is given a time limit: one that hangs is
// killed and the answer is unknown.

#include <chrono>
#include <optional>
#include <string_view>

#include "osmirapdf/desktop/commands/bridge.hpp"

namespace osmirapdf::desktop {

inline constexpr std::chrono::milliseconds kMotionToolLimit{2000};

// True when animations are off, false when they are on; none when the tool cannot
// be found or started, fails, is ended by a signal, says anything else, or does not
// finish within kMotionToolLimit. Blocks; never logs.
std::optional<bool> system_reduces_motion();

// The same with the tool looked up along `search_path` (the form of PATH) and
// waited for at most `limit`.
std::optional<bool> reduces_motion_with(std::string_view search_path, std::chrono::milliseconds limit);

// The tool's output, decoded lossily and trimmed: "true" is false, "false" true,
// anything else none.
std::optional<bool> reduces_motion_from_output(std::string_view output);

// The row system_motion: true, false or null, on the blocking pool.
void register_system_motion_command(CommandTable& table);

}  // namespace osmirapdf::desktop
