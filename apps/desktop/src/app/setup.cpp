/*
 * Runs the app's start in a fixed order, from folders and crash reporting through the engines and
 * background workers to the first windows and the files to open. Most steps are optional services
 * that receive one shared context, which fills up as the start proceeds, so a step can rely only
 * on what earlier ones set. Missing folders and failures of the watcher, open worker, menus or
 * windows end the start with an error, while lesser failures are logged and the start goes on.
 */
#include "osmirapdf/desktop/app/setup.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <spdlog/spdlog.h>

#include "app/call_if_set.hpp"
#include "error/log.hpp"
#include "osmirapdf/desktop/open/pending_opens.hpp"
#include "osmirapdf/desktop/store/config_dir.hpp"
#include "osmirapdf/desktop/system/app_config.hpp"
#include "osmirapdf/desktop/system/program_info.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {
namespace {


DesktopError shell_failure(std::string message) { return desktop_error::Shell{ShellError{std::move(message)}}; }

}  // namespace

// Returns whether the mark was already there, which setup_app keeps as was_running. A mark that
// cannot be written is only logged.
bool write_running_marker(const std::filesystem::path& config_dir) {
  const std::filesystem::path mark = config_dir / kRunningMark;
  std::error_code error;
  // Must be asked before the file is opened below, because opening creates it.
  const bool existed = std::filesystem::exists(mark, error);
  std::filesystem::create_directories(config_dir, error);
  std::ofstream file(mark, std::ios::binary | std::ios::trunc);
  if (error || !file) {
    const std::string text = error ? error.message() : std::string(std::generic_category().message(errno));
    logger(kAppLogTarget)->warn("could not mark the app as running: {}", text);
  }
  return existed;
}

void clear_running_mark(const std::filesystem::path& config_dir) {
  std::error_code error;
  std::filesystem::remove(config_dir / kRunningMark, error);
  if (error) logger(kAppLogTarget)->warn("could not clear the running mark: {}", error.message());
}

// Creates each missing folder on the way down: for "/a/b/c" it tries "/", "/a", "/a/b" and
// "/a/b/c", and accepts those that exist. New folders are private to the user, and existing
// parents keep their mode. An empty path creates nothing and returns the error from chmod.
std::error_code create_private_dirs(const std::filesystem::path& folder) {
  std::filesystem::path built;
  for (const auto& part : folder) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  }
  // The last folder may have existed with a wider mode.
  if (::chmod(folder.c_str(), 0700) != 0) return {errno, std::generic_category()};
  return {};
}

std::expected<void, DesktopError> setup_app(AppHandle& app, const SetupServices& services) {
  const auto log = logger(kAppLogTarget);

  // 1, 2: the configuration folder and the running mark.
  const auto config = services.config_dir ? services.config_dir() : config_dir(kAppIdentifier);
  if (!config) return std::unexpected(shell_failure("could not find the configuration folder"));
  // The context lives only as long as this function, so work that continues after the start must
  // not keep a reference to it.
  SetupContext context{.app = app, .config_dir = *config, .data_dir = {}};
  context.was_running = write_running_marker(context.config_dir);

  // 3: the data folder.
  const auto data = services.data_dir
                        ? services.data_dir()
                        : app_data_dir(kAppIdentifier);
  if (!data) return std::unexpected(shell_failure("could not find the app's data folder"));
  context.data_dir = *data;
  call_if_set(services.manage_network_log, context);

  // 4, 5: crash reporting; the graphics choice and its start watch.
  call_if_set(services.crash_reporting, context);
  call_if_set(services.log_graphics_choice);
  if (services.watch_graphics_start) {
    if (auto watched = services.watch_graphics_start(context.config_dir); !watched) {
      log->warn("could not watch the start: {}", watched.error());
    }
  }

  // 6: the crash monitor, when the executable is known. Its dump folder is private:
  // dumps hold the process's memory.
  const auto executable = app.executable();
  if (executable && services.start_crash_monitor) {
    // The threads start only when the monitor did, and after its folder has been prepared.
    if (auto monitor = services.start_crash_monitor(*executable, context)) {
      (void)create_private_dirs(monitor->dump_dir);
      call_if_set(services.crash_monitor_threads, context, *monitor);
    }
  }

  // 7, 8: preferences and recent files.
  const std::filesystem::path preferences_file = context.config_dir / kPreferencesFile;
  Preferences preferences = read_preferences_file(preferences_file);
  call_if_set(services.manage_prefs, context, preferences_file, std::move(preferences));
  call_if_set(services.recent_files, context);

  // 9, 10: the engine beside this program, and PDFium among the resources.
  if (executable) context.engine_path = executable->parent_path() / kEngineProgram;
  const auto resources = app.resource_dir();
  std::error_code error;
  // The error_code form keeps a failed check from throwing; it counts as a missing folder.
  if (resources && std::filesystem::is_directory(*resources / "pdfium", error)) {
    context.engine_arguments = {"--pdfium", (*resources / "pdfium").string()};
  } else {
    log->warn("{}", kPdfiumMissingWarning);
  }

  // 11 to 13: the engine client, the file watcher, the open worker.
  call_if_set(services.start_font_scan, context);
  call_if_set(services.start_engines, context);
  if (services.start_watcher) {
    if (auto started = services.start_watcher(context); !started) return std::unexpected(started.error());
  }
  if (services.start_open_worker) {
    if (auto started = services.start_open_worker(context); !started) return std::unexpected(started.error());
  }

  // 14 to 17.
  call_if_set(services.manage_window_state, context);
  if (services.manage_menus) {
    if (auto managed = services.manage_menus(context); !managed) return std::unexpected(managed.error());
  }
  call_if_set(services.load_updates, context);
  call_if_set(services.manage_printing, context);

  // 18: the last session, then the native menus.
  std::optional<std::vector<std::string>> restored;
  // The session comes before the windows because it decides their labels.
  if (services.restore_session) restored = services.restore_session(context);
  call_if_set(services.install_native_menus, context);

  // 19: the first windows.
  // No window to bring back (none kept, none taken, or all of them offered for
  // recovery) starts with "main": a start never shows no window at all.
  const std::vector<std::string> labels =
      restored && !restored->empty() ? *restored : std::vector<std::string>{std::string(kFirstWindow)};
  // The first failure ends the start, even if earlier windows were already created.
  for (const std::string& label : labels) {
    if (auto created = app.create_window(label); !created) return std::unexpected(created.error());
  }
  call_if_set(services.refresh_menus, context);
  log->info("Osmira PDF started (version: {})", app.version());
  // Update checks are not needed to use the app, so a failure here is only a warning.
  if (services.start_update_checks) {
    if (auto started = services.start_update_checks(context); !started) {
      logger("osmirapdf_desktop_lib::update")->warn("could not start the update checks: {}", started.error());
    }
  }
  // Files queued before this point come first, followed by those from the command line.
  // PendingOpens must already be in the registry.
  std::vector<std::filesystem::path> files = app.registry().state<PendingOpens>().take();
  for (auto& file : os_open_arguments(app.arguments(), app.current_dir())) files.push_back(std::move(file));
  // labels holds at least one name by construction, so front is valid. With restored windows "a"
  // and "b", the files go to "a".
  const std::string& first = labels.front();
  if (!files.empty()) call_if_set(services.open_documents, context, first, std::move(files));
  return {};
}

}  // namespace osmirapdf::desktop
