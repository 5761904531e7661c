#pragma once

// The program's set-up, run once inside the shell's event loop before any event is
// delivered: the state objects in their order, the side threads, the first windows.
// Services that later work builds are reached through the seams of SetupServices; a
// seam left empty does nothing.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/store/preferences.hpp"

namespace osmirapdf::desktop {

// What set-up needs of the application shell.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual StateRegistry& registry() = 0;
  // Builds, shows and focuses the window with the front end.
  [[nodiscard]] virtual std::expected<void, DesktopError> create_window(std::string_view label) = 0;
  // The program's own command line, the program name first, and its current folder.
  virtual std::vector<std::string> arguments() = 0;
  virtual std::optional<std::filesystem::path> current_dir() = 0;
  virtual std::optional<std::filesystem::path> executable() = 0;
  // The folder of the program's resources (none when it cannot be resolved).
  virtual std::optional<std::filesystem::path> resource_dir() = 0;
  virtual std::string_view version() = 0;
};

// What the steps found, for the seams that follow.
struct SetupContext {
  AppHandle& app;
  std::filesystem::path config_dir{};
  std::filesystem::path data_dir{};
  bool was_running = false;  // the running mark was there: the last run ended uncleanly
  std::filesystem::path engine_path{};
  std::vector<std::string> engine_arguments{};  // "--pdfium" and its folder, when found
};

// The crash monitor as started: where it writes its dumps.
struct CrashMonitorStart {
  std::filesystem::path dump_dir;
};

struct SetupServices {
  // Steps 1 and 3: the folders (the defaults follow the environment's rules).
  std::function<std::optional<std::filesystem::path>()> config_dir;
  std::function<std::optional<std::filesystem::path>()> data_dir;
  std::function<void(SetupContext&)> manage_network_log;
  // Step 4: crash settings, panic reporting, waiting reports; registers CrashReports.
  std::function<void(SetupContext&)> crash_reporting;
  // Step 5.
  std::function<void()> log_graphics_choice;
  std::function<std::expected<void, std::string>(const std::filesystem::path& config_dir)> watch_graphics_start;
  // Step 6: starts the monitor process (which logs its own failure) and, once the
  // dump folder exists, its threads; registers CrashMonitorLink.
  std::function<std::optional<CrashMonitorStart>(const std::filesystem::path& executable, SetupContext&)>
      start_crash_monitor;
  std::function<void(SetupContext&, const CrashMonitorStart&)> crash_monitor_threads;
  // Step 7: registers Prefs with the file's path and the values read.
  std::function<void(SetupContext&, const std::filesystem::path& file, Preferences values)> manage_prefs;
  // Step 8: recent.json into RecentFiles.
  std::function<void(SetupContext&)> recent_files;
  // Step 11: the font scan and the engines (no engine starts here).
  std::function<void(SetupContext&)> start_font_scan;
  std::function<void(SetupContext&)> start_engines;
  // Steps 12 and 13: a failure abandons the start.
  std::function<std::expected<void, DesktopError>(SetupContext&)> start_watcher;
  std::function<std::expected<void, DesktopError>(SetupContext&)> start_open_worker;
  // Steps 14 to 17: the empty window state, the menus, the update state, printing.
  std::function<void(SetupContext&)> manage_window_state;
  // A description that cannot be read abandons the start.
  std::function<std::expected<void, DesktopError>(SetupContext&)> manage_menus;
  std::function<void(SetupContext&)> load_updates;
  std::function<void(SetupContext&)> manage_printing;
  // Step 18: the windows the last session brings back, by label; none or an empty
  // list starts with the window "main".
  std::function<std::optional<std::vector<std::string>>(SetupContext&)> restore_session;
  std::function<void(SetupContext&)> install_native_menus;
  // Step 19.
  std::function<void(SetupContext&)> refresh_menus;
  std::function<std::expected<void, std::string>(SetupContext&)> start_update_checks;
  std::function<void(SetupContext&, std::string_view window, std::vector<std::filesystem::path> files)>
      open_documents;
};

inline constexpr std::string_view kAppLogTarget = "osmirapdf_desktop_lib";
inline constexpr std::string_view kRunningMark = "running";
inline constexpr std::string_view kEngineProgram = "osmirapdf-desktop-engine";
inline constexpr std::string_view kPdfiumMissingWarning =
    "PDFium is not among the app's resources; pages won't render";

// Creates the folder and its missing parents readable by the owner only (0700): the
// crash folders hold memory of the process.
[[nodiscard]] std::error_code create_private_dirs(const std::filesystem::path& folder);

// Writes the running mark (empty), making the folder first, and tells whether it was
// there already. A failure is logged.
bool write_running_marker(const std::filesystem::path& config_dir);
// Removes the running mark: the run ended cleanly. A failure is logged.
void clear_running_mark(const std::filesystem::path& config_dir);

// Steps 1 to 20. PendingOpens must be registered already (the shell's builder does).
[[nodiscard]] std::expected<void, DesktopError> setup_app(AppHandle& app, const SetupServices& services);

}  // namespace osmirapdf::desktop
