#pragma once

// Where GTK keeps its widgets' settings. GTK writes them (the file chooser's size, sort
// and last folder among them) through GSettings, whose store is dconf, reached over the
// session bus. Started without a session bus, GLib tries to launch one with
// dbus-launch and, where that is not installed, every write warns on the terminal;
// the settings could not be kept anyway, so the program keeps them in memory for the
// run instead.

#include <functional>
#include <optional>
#include <string_view>

#include "osmirapdf/desktop/toolkit/graphics.hpp"

namespace osmirapdf::desktop {

// What the decision reads of the machine, replaceable in tests.
struct SessionBusHost {
  std::function<bool(std::string_view path)> is_socket;
  std::function<bool(std::string_view program)> on_path;
};

// The host of this machine.
SessionBusHost machine_session_bus_host();

// Whether a session bus can be reached as GLib looks for one: named by
// DBUS_SESSION_BUS_ADDRESS, the session's socket `bus` in XDG_RUNTIME_DIR, or one
// dbus-launch can start.
bool session_bus_reachable(const EnvLookup& env, const SessionBusHost& host);

// The GSettings backend to choose: "memory" when no session bus can be reached,
// unless whoever started the program chose one (GSETTINGS_BACKEND); none otherwise.
std::optional<std::string_view> settings_backend_choice(const EnvLookup& env, const SessionBusHost& host);

// Makes the choice for this process and the web view's processes it starts. Call it
// before GTK starts and before any thread.
void prepare_settings_store();

}  // namespace osmirapdf::desktop
