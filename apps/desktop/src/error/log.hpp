#pragma once

// The desktop program's loggers, one per module, under the names its log lines carry.

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace osmirapdf::desktop {

inline constexpr std::string_view kWatchLogTarget = "osmirapdf_desktop_lib::watch::app";

// The logger of this name, made on first use with the default logger's sinks.
std::shared_ptr<spdlog::logger> logger(std::string_view name);

}  // namespace osmirapdf::desktop
