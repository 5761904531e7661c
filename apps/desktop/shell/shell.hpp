#pragma once

// The application shell over GTK 3 and WebKitGTK: one single-instance application,
// windows by label, one web view per window serving the front end from the shell's
// own scheme, the command bridge, the tile scheme, events to windows, main-thread
// posting and a blocking pool. Everything here runs on the main thread unless said.

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/desktop/app_context.hpp"
#include "osmirapdf/desktop/bridge.hpp"
#include "osmirapdf/desktop/error.hpp"
#include "osmirapdf/desktop/events.hpp"
#include "osmirapdf/desktop/file_dialogs.hpp"
#include "osmirapdf/desktop/folder_commands.hpp"
#include "osmirapdf/desktop/scheme.hpp"
#include "osmirapdf/desktop/setup.hpp"
#include "osmirapdf/desktop/side_threads.hpp"
#include "osmirapdf/desktop/state_registry.hpp"
#include "osmirapdf/desktop/window_events.hpp"
#include "osmirapdf/desktop/windows.hpp"
#include "osmirapdf/os/print_pages.hpp"
#include "gobject_ptr.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GThreadPool GThreadPool;
typedef struct _GMenuModel GMenuModel;
typedef struct _GActionGroup GActionGroup;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace osmirapdf::desktop {

class EventLog;
class Shell;
class TestDialogs;
struct ChooserSpec;

// Finishes one scheme request exactly once, from any thread (the finish itself runs
// on the main context). A responder dropped unanswered answers 500 with no body.
class SchemeResponder {
 public:
  explicit SchemeResponder(WebKitURISchemeRequest* request);
  ~SchemeResponder();
  SchemeResponder(const SchemeResponder&) = delete;
  SchemeResponder& operator=(const SchemeResponder&) = delete;
  void respond(SchemeAnswer answer);

 private:
  GObjectPtr<WebKitURISchemeRequest> request_;
  std::atomic<bool> answered_{false};
};

using TileRoute = std::function<void(Shell& shell, const SchemeRequest&, std::shared_ptr<SchemeResponder>)>;

// The handlers `run` installs. Each is called with the shell that calls it.
struct ShellHandlers {
  // The builder's command dispatcher.
  CommandTable commands;
  std::function<void(Shell& shell, std::vector<std::string> arguments,
                     std::optional<std::filesystem::path> current_dir)>
      second_launch;
  // Answers true to hold a close back.
  std::function<bool(Shell& shell, std::string_view label, const WindowEvent& event)> window_event;
  std::function<void(Shell& shell, RunEvent event)> run_event;
  // The id of a picked native menu item.
  std::function<void(Shell& shell, std::string_view native_id)> menu_event;
  // A window was made or retitled.
  std::function<void(Shell& shell)> windows_changed;
  // Runs on the blocking pool.
  TileRoute tile_route;
  std::function<std::expected<void, DesktopError>(Shell& shell)> setup;
};

class Shell final : public AppHandle, public WindowShell, public FileDialogs, public FolderShell {
 public:
  // The context outlives the shell.
  Shell(const AppContext& context, ShellHandlers handlers, bool automation);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the event loop; the exit code. Set-up's failure is kept for `setup_failure`.
  int run(int argc, char** argv);
  const std::optional<DesktopError>& setup_failure() const { return setup_failure_; }

  // AppHandle. A window is made through the window registry, which must be managed.
  StateRegistry& registry() override { return registry_; }
  std::expected<void, DesktopError> create_window(std::string_view label) override;
  // The window operations' view of this shell, the registry's Windows and the theme
  // preference of its Prefs (the system's when there is none).
  WindowContext window_context();
  std::vector<std::string> arguments() override { return arguments_; }
  std::optional<std::filesystem::path> current_dir() override { return current_dir_; }
  std::optional<std::filesystem::path> executable() override;
  std::optional<std::filesystem::path> resource_dir() override;
  std::string_view version() override { return config_.version; }

  // EventSink, from any thread.
  std::expected<void, ShellError> emit_to(std::string_view window, std::string_view event,
                                          std::string_view payload) override;
  std::expected<void, ShellError> emit_all(std::string_view event,
                                           std::string_view payload) override;

  // Runs the task on the main thread (at once when called there); fails once the
  // event loop has ended.
  std::expected<void, ShellError> post_to_main(std::function<void()> task) override;
  // Runs the task on the blocking pool, which grows with the work.
  void spawn_blocking(std::function<void()> task);

  // Windows (WindowShell), from any thread: each request is answered from the main
  // thread. Positions and sizes are in physical desktop pixels.
  std::optional<MonitorInfo> primary_monitor() override;
  std::optional<double> monitor_scale_at(double x, double y) override;
  std::optional<CursorPoint> pointer_position() override;
  std::expected<void, DesktopError> build_window(const WindowSettings& settings) override;
  std::expected<void, ShellError> show_window(std::string_view label) override;
  void destroy_window(std::string_view label) override;
  std::expected<void, ShellError> move_window(std::string_view label, std::int32_t x, std::int32_t y) override;
  std::expected<void, ShellError> request_close(std::string_view label) override;
  void bring_forward(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  bool has_window(std::string_view label) override;
  std::optional<std::string> window_title(std::string_view label) override;
  std::expected<void, ShellError> set_window_title(std::string_view label, std::string_view title) override;
  std::optional<Appearance> window_theme(std::string_view label) override;
  std::expected<void, ShellError> set_window_theme(std::string_view label, std::optional<Appearance> theme) override;
  std::expected<void, ShellError> set_window_background(std::string_view label, Rgba colour) override;
  std::expected<void, ShellError> set_view_background(std::string_view label, Rgba colour) override;
  WindowFrameState window_frame(std::string_view label) override;

  // On the main thread.
  void save_window_states();

  // Exit and restart.
  void request_exit(int code);
  // This process's program again, with its arguments. After an update has replaced
  // the AppImage, `program` names the new image: /proc/self/exe is the old image's
  // mounted binary.
  [[noreturn]] void restart(const std::filesystem::path& program = "/proc/self/exe");

  // The opener: the address to the system's default application.
  static void open_externally(std::string_view uri);
  // File dialogs on the main thread, awaited from a worker (never the main thread).
  std::expected<std::optional<std::filesystem::path>, DesktopError> pick_save_file(
      std::string_view window, std::string_view suggested_name, std::string_view filter_name,
      std::vector<std::string> extensions);
  std::expected<std::optional<std::filesystem::path>, DesktopError> show_save_dialog(
      std::string_view window, std::string_view suggested_name) override;
  std::expected<std::optional<std::filesystem::path>, DesktopError> pick_save_path(
      std::string_view window, std::string_view suggested_name) override;
  std::expected<std::optional<std::filesystem::path>, DesktopError> show_open_dialog(
      std::string_view window, const std::optional<std::filesystem::path>& folder) override;
  std::expected<std::vector<std::filesystem::path>, DesktopError> pick_pdf_files(std::string_view window) override;
  std::expected<std::vector<std::filesystem::path>, DesktopError> pick_files(std::string_view window) override;
  // The folder picker over the window, from a worker; the file manager's view, from
  // any thread.
  std::expected<std::optional<std::filesystem::path>, DesktopError> pick_folder(std::string_view window) override;
  std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& file) override;
  // The print dialog over the window (none once it is gone), on the main thread; the
  // automation build's dialog script may preset it.
  void run_print(std::string_view window, os::PrintJob job, std::unique_ptr<os::PrintPages> pages,
                 os::PrintEnded ended);

  struct Window;

 private:
  static void on_startup(void* app, void* self);
  static int on_command_line(void* app, void* command_line, void* self);
  static void on_shutdown(void* app, void* self);

  void handle_first_command_line(std::vector<std::string> arguments, std::optional<std::filesystem::path> cwd);
  Window* find(std::string_view label) const;
  // The application's theme: forced light or dark, or the desktop's.
  static void apply_theme_setting(std::optional<Appearance> theme);
  // Runs `task` on the main thread and waits for it; false when it could not run.
  bool on_main(const std::function<void()>& task);
  // Runs a file chooser on the main thread, parented to the window's toplevel (none
  // once the window is gone), and waits for its paths.
  std::expected<std::vector<std::filesystem::path>, DesktopError> run_dialog(std::string_view window,
                                                                             const ChooserSpec& spec);
  // Runs `task` on the main thread with the live window of the label; fails without one.
  std::expected<void, ShellError> with_window(std::string_view label,
                                              const std::function<std::expected<void, ShellError>(Window&)>& task);
  std::filesystem::path window_state_file() const;

 public:
  // For the web view's callbacks.
  // The command table, filled before the event loop runs.
  CommandTable& commands() { return handlers_.commands; }
  const AppConfig& config() const { return config_; }
  const CommandAccessTable& access_table() const { return context_.authority.table; }
  // Answers true to hold a close back.
  bool window_event(std::string_view label, const WindowEvent& event);
  void menu_event(std::string_view native_id);
  GtkApplication* application() const { return app_.get(); }
  // The menu bar, and its actions' group in every window now and to come (under
  // "menu"); each call replaces the last.
  void install_menus(GMenuModel* bar, GActionGroup* group);
  void serve_front_end(WebKitURISchemeRequest* request);
  void serve_tile(WebKitURISchemeRequest* request);
  std::string label_of_view(void* view) const;
  bool automation() const { return automation_; }
  // The page WebDriver drives first: the main window's, else any window's.
  void* main_view() const;

 private:
  const AppContext& context_;
  const AppConfig& config_;
  ShellHandlers handlers_;
  bool automation_;
  StateRegistry registry_;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<GActionGroup> menu_group_;
  GThreadPool* pool_ = nullptr;
#ifdef OSMIRA_DESKTOP_AUTOMATION
  // Set only in a run under automation whose environment names a log.
  std::unique_ptr<EventLog> event_log_;
  // Set only in a run under automation whose environment names a dialog script.
  std::unique_ptr<TestDialogs> test_dialogs_;
#endif
  std::vector<std::string> arguments_;
  std::optional<std::filesystem::path> current_dir_;
  std::optional<DesktopError> setup_failure_;
  bool set_up_ = false;
  int exit_code_ = 0;
  std::atomic<bool> loop_ended_{false};
  mutable std::mutex windows_mutex_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  std::vector<std::unique_ptr<Window>> retired_;
};

}  // namespace osmirapdf::desktop
