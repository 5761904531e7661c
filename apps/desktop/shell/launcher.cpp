/*
 * Hands addresses and files to other applications, either through GLib's default-application
 * lookup or by starting a launcher program. The GLib route comes in a filtered form that reports
 * nothing and a waiting form that returns the error; the launcher route tries a fixed list in
 * order.
 */
#include "launcher.hpp"

#include <gio/gio.h>

#include <array>
#include <vector>

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/os/glib_ptr.hpp"

namespace osmirapdf::desktop {
namespace {

// The desktop's launchers, the first that starts winning.
constexpr std::array<std::array<const char*, 2>, 3> kLaunchers{{{"xdg-open", nullptr},
                                                                {"gio", "open"},
                                                                {"kde-open", nullptr}}};

}  // namespace

void open_externally(std::string_view uri) {
  if (!opens_externally(uri)) return;
  // A string_view need not end in a null byte, which the C call requires.
  const std::string address(uri);
  g_app_info_launch_default_for_uri_async(address.c_str(), nullptr, nullptr, nullptr, nullptr);
}

std::expected<void, std::string> open_uri(const std::string& uri) {
  os::GErrorPtr error;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, os::ErrorOut(error))) return {};
  return std::unexpected(os::message_of(error, "the address could not be opened"));
}

std::expected<void, std::string> open_with_desktop(std::string_view target) {
  const std::string argument(target);
  std::string last_error = "no launcher worked, at least one error";
  for (const auto& launcher : kLaunchers) {
    std::vector<char*> argv{const_cast<char*>(launcher[0])};
    if (launcher[1] != nullptr) argv.push_back(const_cast<char*>(launcher[1]));
    argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    os::GErrorPtr error;
    if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                      os::ErrorOut(error))) {
      // A started process counts as success, and its exit status is not looked at. The next
      // launcher is tried only when this one could not be spawned, for example because it is not
      // on the PATH.
      return {};
    }
    last_error = "no launcher worked, at least one error: " + os::message_of(error, "");
  }
  return std::unexpected(last_error);
}

}  // namespace osmirapdf::desktop
