#include "osmirapdf/desktop/app/desktop_main.hpp"

#include <chrono>
#include <cstdio>

#include "osmirapdf/desktop/system/monotonic_sleep.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr auto kWatchPeriod = std::chrono::milliseconds(50);

int run_application(std::span<const std::string> arguments, const DesktopModes& modes) {
  const auto ran = modes.run(arguments);
  if (ran) return 0;
  std::string line = "Osmira PDF could not start: ";
  app_error_text(ran.error(), line);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

int run_monitors(std::span<const std::string> rest, const DesktopModes& modes) {
  if (rest.size() < 4) return 1;
  // The engines' monitor first: the desktop's one watches the parent and may end on
  // its own, and the engines' one must exist by then.
  auto engines = modes.run_crash_monitor(rest[2], rest[3], false);
  if (!engines) return 1;
  auto main = modes.run_crash_monitor(rest[0], rest[1], true);
  if (!main) return 1;  // the engines' monitor stops as it goes out of scope

  int result = 0;
  if (!(*main)->finished()) {
    for (;;) {
      if ((*engines)->finished()) {
        result = 1;
        break;
      }
      monotonic_sleep(kWatchPeriod);
      if ((*main)->finished()) break;
    }
  }
  main->reset();
  engines->reset();
  return result;
}

}  // namespace

int desktop_main(std::span<const std::string> arguments, const DesktopModes& modes) {
  if (arguments.size() >= 2 && arguments[1] == kCrashMonitorSwitch) {
    return run_monitors(arguments.subspan(2), modes);
  }
  return run_application(arguments, modes);
}

std::vector<std::string> process_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace osmirapdf::desktop
