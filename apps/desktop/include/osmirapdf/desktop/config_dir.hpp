#pragma once

// The user's configuration folder of the program, found from the environment by the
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

}  // namespace osmirapdf::desktop
