#include <malloc.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "osmirapdf/crash/monitor.hpp"
#include "osmirapdf/desktop/app/desktop_main.hpp"
#include "osmirapdf/desktop/store/config_dir.hpp"
#include "osmirapdf/desktop/toolkit/graphics.hpp"
#include "osmirapdf/desktop/toolkit/settings_store.hpp"
#include "osmirapdf/desktop/toolkit/toolkit_messages.hpp"
#include "run.hpp"
#include "window_entry.hpp"

namespace {

using namespace osmirapdf::desktop;

// Tiles cross this process by the megabyte on several threads (the engine's reader,
// the scheme's pool). Once a mapped block is freed, glibc raises its threshold and
// serves blocks of that size from the threads' heaps, which keep the memory long after
// the tile is gone. A fixed threshold maps every block of a tile's size and gives it
// back when freed.
void tune_allocator() { (void)::mallopt(M_MMAP_THRESHOLD, 256 << 10); }

// The application mode: the shell, with the toolkit's messages, its settings store and
// the graphics choice settled before it is built.
std::expected<void, DesktopError> run_application(int argc, char** argv) {
  tune_allocator();
  filter_toolkit_messages();
  prepare_settings_store();
  RunHooks hooks;
  hooks.prepare_graphics = [](const AppConfig& config) { prepare_graphics(config.identifier); };
  return std::unexpected(run(argc, argv, hooks));
}

// One served crash socket, as the monitor mode watches it.
class CrashMonitorMode final : public CrashMonitorHandle {
 public:
  explicit CrashMonitorMode(osmirapdf::crash::CrashMonitor monitor) : monitor_(std::move(monitor)) {}
  bool finished() const override { return monitor_.finished(); }

 private:
  osmirapdf::crash::CrashMonitor monitor_;
};

std::expected<std::unique_ptr<CrashMonitorHandle>, SystemError> run_crash_monitor(
    const std::filesystem::path& socket, const std::filesystem::path& dump_folder, bool is_main) {
  auto monitor = osmirapdf::crash::run_crash_monitor(socket.string(), dump_folder, is_main);
  if (!monitor) {
    const auto& error = monitor.error();
    return std::unexpected(error.os_error != 0 ? SystemError::from_errno(error.os_error)
                                               : SystemError::with_kind(IoKind::other, error.text));
  }
  return std::make_unique<CrashMonitorMode>(std::move(*monitor));
}

}  // namespace

int osmirapdf_desktop_window_main(int argc, char** argv) {
  DesktopModes modes;
  modes.run = [argc, argv](std::span<const std::string>) { return run_application(argc, argv); };
  modes.run_crash_monitor = run_crash_monitor;
  return desktop_main(process_arguments(argc, argv), modes);
}
