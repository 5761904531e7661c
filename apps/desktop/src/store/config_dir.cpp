/*
 * Works out per-user folders for settings and for application data from the XDG variables, falling
 * back to the home directory. The public wrappers read the process environment and pass the values
 * to the matching "_from" function, which decides from its arguments alone. A result is a path
 * only: nothing here creates the folder or checks that it exists.
 */
#include "osmirapdf/desktop/store/config_dir.hpp"

#include <cstdlib>

#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {
namespace {

std::optional<std::string_view> environment(const char* variable) {
  // The view points into the environment's own storage, so it must be used before anything changes
  // that variable.
  const char* value = std::getenv(variable);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

bool usable(std::optional<std::string_view> value) {
  return value && !value->empty() && syntax::is_valid_utf8(*value);
}

}  // namespace

std::optional<std::filesystem::path> config_dir_from(std::string_view name,
                                                     std::optional<std::string_view> xdg_config_home,
                                                     std::optional<std::string_view> home) {
  std::filesystem::path base;
  // The usable test has to come first, because front() on an empty view is undefined. A relative
  // XDG value is passed over: "cfg" with a home of "/home/u" and the name "app" gives
  // "/home/u/.config/app".
  if (usable(xdg_config_home) && xdg_config_home->front() == '/') {
    base = *xdg_config_home;
  } else if (usable(home)) {
    base = std::filesystem::path(*home) / ".config";
  } else {
    return std::nullopt;
  }
  // Joining with an absolute name would discard the base, so name must be relative.
  return base / name;
}

std::optional<std::filesystem::path> config_dir(std::string_view name) {
  return config_dir_from(name, environment("XDG_CONFIG_HOME"), environment("HOME"));
}

std::optional<std::filesystem::path> app_data_dir_from(std::string_view name,
                                                       std::optional<std::string_view> xdg_data_home,
                                                       std::optional<std::string_view> home) {
  if (usable(xdg_data_home) && xdg_data_home->front() == '/') return std::filesystem::path(*xdg_data_home) / name;
  if (usable(home)) return std::filesystem::path(*home) / ".local/share" / name;
  return std::nullopt;
}

std::optional<std::filesystem::path> app_data_dir(std::string_view name) {
  return app_data_dir_from(name, environment("XDG_DATA_HOME"), environment("HOME"));
}

}  // namespace osmirapdf::desktop
