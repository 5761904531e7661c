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

// The application mode: the shell, with the graphics choice made before it is built
// and the graphics commands over the recorded state.
std::expected<void, DesktopError> run_application(int argc, char** argv) {
  std::optional<std::filesystem::path> folder;
  RunHooks hooks;
  hooks.prepare_graphics = [&folder](const AppConfig& config) {
    folder = config_dir(config.identifier);
    prepare_graphics(config.identifier);
  };
  hooks.wire = [&folder](Shell&, SetupServices&, AppCommandHooks& commands) {
    commands.graphics_status = [] { return graphics_state_json(graphics_state()); };
    commands.graphics_take_notice = [&folder](std::string_view) -> std::expected<bool, DesktopError> {
      return folder && take_graphics_notice(*folder);
    };
  };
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
