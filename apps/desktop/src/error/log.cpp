#include "error/log.hpp"

#include <string>

#include <spdlog/spdlog.h>

namespace osmirapdf::desktop {

std::shared_ptr<spdlog::logger> logger(std::string_view name) {
  const std::string key(name);
  if (auto existing = spdlog::get(key)) return existing;
  const auto& sinks = spdlog::default_logger()->sinks();
  auto made = std::make_shared<spdlog::logger>(key, sinks.begin(), sinks.end());
  // Another thread may have registered the name first; its logger wins.
  try {
    spdlog::register_logger(made);
  } catch (const spdlog::spdlog_ex&) {
    if (auto existing = spdlog::get(key)) return existing;
  }
  return made;
}

}  // namespace osmirapdf::desktop
