/*
 * Gives the shell's code one shared logger, looked up by a fixed target name.
 */
#pragma once

#include <memory>
#include <string_view>

#include "error/log.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kShellLogTarget = "osmirapdf_desktop_lib::shell";

inline std::shared_ptr<spdlog::logger> shell_log() { return logger(kShellLogTarget); }

}  // namespace osmirapdf::desktop
