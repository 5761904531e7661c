// Where GTK's settings go: dconf over a session bus that can be reached, memory for the
// run otherwise, and the starter's own choice left alone.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "osmirapdf/desktop/toolkit/settings_store.hpp"

namespace osmirapdf::desktop {
namespace {

using BusEnv = std::map<std::string, std::string, std::less<>>;

// The lookup keeps a reference to the map and hands out views into its strings, so the map must
// outlive both. A name that is missing gives nullopt, while one set to nothing gives an empty
// view; the row with the empty bus address needs that difference.
EnvLookup bus_env(const BusEnv& env) {
  return [&env](std::string_view name) -> std::optional<std::string_view> {
    const auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return std::string_view(found->second);
  };
}

TEST(SettingsStoreTest, MemoryOnlyWhenNoSessionBusCanBeReached) {
  struct Case {
    const char* what;
    BusEnv env;
    std::set<std::string, std::less<>> sockets;
    bool dbus_launch;
    // nullopt means that no backend is to be forced, either because a bus can be reached or
    // because GSETTINGS_BACKEND is set already.
    std::optional<std::string_view> backend;
  };
  const BusEnv x_only{{"DISPLAY", ":0"}};
  const std::optional<std::string_view> memory = "memory";
  const Case cases[] = {
      {"a bus named by the environment", {{"DISPLAY", ":0"}, {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/b"}}, {}, false,
       std::nullopt},
      {"the session's socket", {{"XDG_RUNTIME_DIR", "/run/user/7"}}, {"/run/user/7/bus"}, false, std::nullopt},
      {"dbus-launch for the X display", x_only, {}, true, std::nullopt},
      {"nothing to reach", x_only, {}, false, memory},
      {"an empty bus address", {{"DISPLAY", ":0"}, {"DBUS_SESSION_BUS_ADDRESS", ""}}, {}, false, memory},
      {"a runtime folder without its socket", {{"DISPLAY", ":0"}, {"XDG_RUNTIME_DIR", "/run/user/7"}}, {}, false,
       memory},
      {"dbus-launch without an X display", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, true, memory},
      {"the starter's own backend", {{"DISPLAY", ":0"}, {"GSETTINGS_BACKEND", "dconf"}}, {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // Sockets match by their whole path, so the second row passes only if "/bus" is added to
    // XDG_RUNTIME_DIR: /run/user/7 becomes /run/user/7/bus. The program check accepts the one name
    // "dbus-launch".
    const SessionBusHost host{
        [&c](std::string_view path) { return c.sockets.contains(path); },
        [&c](std::string_view program) { return c.dbus_launch && program == "dbus-launch"; },
    };
    EXPECT_EQ(settings_backend_choice(bus_env(c.env), host), c.backend) << c.what;
  }
}

}  // namespace
}  // namespace osmirapdf::desktop
