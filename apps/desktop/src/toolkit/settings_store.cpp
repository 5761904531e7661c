/*
 * Picks the in-memory GSettings backend when no session bus seems reachable.
 * prepare_settings_store applies the choice to the environment, so it has to run before GSettings
 * first looks for its backend. Environment and machine checks come in as functions, which lets the
 * decision run without touching the real system.
 */
#include "osmirapdf/desktop/toolkit/settings_store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace osmirapdf::desktop {

namespace {

bool is_unix_socket(std::string_view path) {
  struct stat status{};
  return ::stat(std::string(path).c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

bool executable_on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  // An unset PATH is treated like an empty one: nothing is found.
  std::string_view folders = path != nullptr ? path : "";
  while (!folders.empty()) {
    const auto end = folders.find(':');
    const auto folder = folders.substr(0, end);
    if (!folder.empty()) {
      const std::string candidate = std::string(folder) + "/" + std::string(program);
      if (::access(candidate.c_str(), X_OK) == 0) return true;
    }
    if (end == std::string_view::npos) break;
    folders.remove_prefix(end + 1);
  }
  return false;
}

bool set_and_not_empty(const EnvLookup& env, std::string_view name) {
  const auto value = env(name);
  return value && !value->empty();
}

}  // namespace

SessionBusHost machine_session_bus_host() { return {is_unix_socket, executable_on_path}; }

// True for a bus address that is set, a socket at `bus` in the runtime folder, or an X display
// with dbus-launch installed.
bool session_bus_reachable(const EnvLookup& env, const SessionBusHost& host) {
  if (set_and_not_empty(env, "DBUS_SESSION_BUS_ADDRESS")) return true;
  if (const auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    if (host.is_socket(std::string(*runtime) + "/bus")) return true;
  }
  // GLib launches a bus for the X display only, and only through dbus-launch.
  return set_and_not_empty(env, "DISPLAY") && host.on_path("dbus-launch");
}

std::optional<std::string_view> settings_backend_choice(const EnvLookup& env, const SessionBusHost& host) {
  // A backend already named in the environment, even as an empty text, is left alone.
  if (env("GSETTINGS_BACKEND") || session_bus_reachable(env, host)) return std::nullopt;
  return "memory";
}

void prepare_settings_store() {
  if (const auto backend = settings_backend_choice(process_env, machine_session_bus_host())) {
    ::setenv("GSETTINGS_BACKEND", std::string(*backend).c_str(), 0);
  }
}

}  // namespace osmirapdf::desktop
