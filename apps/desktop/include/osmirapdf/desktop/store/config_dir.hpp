#pragma once

// The user's configuration and data folders of the program, found from the environment by the
// rule the application shell uses, for the work that runs before the shell exists.

#include <filesystem>
#include <optional>
#include <string_view>

namespace osmirapdf::desktop {

// `name` (the application identifier) under XDG_CONFIG_HOME when that is absolute,
// valid UTF-8 and not empty, else under HOME/.config when HOME is valid UTF-8 and not
// empty; none otherwise. Nothing is created.
std::optional<std::filesystem::path> config_dir(std::string_view name);

// The same rule over given values of the two variables (none: unset).
std::optional<std::filesystem::path> config_dir_from(std::string_view name,
                                                     std::optional<std::string_view> xdg_config_home,
                                                     std::optional<std::string_view> home);

// The application's data folder: `name` under XDG_DATA_HOME when absolute, else under
// HOME/.local/share, by the same test of the values; none when neither is usable.
std::optional<std::filesystem::path> app_data_dir(std::string_view name);
std::optional<std::filesystem::path> app_data_dir_from(std::string_view name,
                                                       std::optional<std::string_view> xdg_data_home,
                                                       std::optional<std::string_view> home);

}  // namespace osmirapdf::desktop
