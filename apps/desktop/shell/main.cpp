#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/config_dir.hpp"
#include "osmirapdf/desktop/desktop_main.hpp"
#include "osmirapdf/desktop/graphics.hpp"
#include "run.hpp"

namespace {

using namespace osmirapdf::desktop;

// The application mode: the shell, with the graphics choice made before it is built.
std::expected<void, DesktopError> run_application(int argc, char** argv) {
  RunHooks hooks;
  hooks.prepare_graphics = [](const AppConfig& config) { prepare_graphics(config.identifier); };
  return std::unexpected(run(argc, argv, hooks));
}

}  // namespace

int main(int argc, char** argv) {
  DesktopModes modes;
  modes.run = [argc, argv](std::span<const std::string>) { return run_application(argc, argv); };
  // The crash monitor comes with crash reporting; until then the mode cannot start.
  modes.run_crash_monitor = [](const std::filesystem::path&, const std::filesystem::path&, bool)
      -> std::expected<std::unique_ptr<CrashMonitorHandle>, SystemError> {
    return std::unexpected(SystemError::with_kind(IoKind::other, "the crash monitor is not available"));
  };
  return desktop_main(process_arguments(argc, argv), modes);
}
