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
#include "osmirapdf/desktop/scheme.hpp"
#include "osmirapdf/desktop/setup.hpp"
#include "osmirapdf/desktop/side_threads.hpp"
#include "osmirapdf/desktop/state_registry.hpp"
#include "osmirapdf/desktop/window_events.hpp"
#include "gobject_ptr.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _GThreadPool GThreadPool;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace osmirapdf::desktop {

class EventLog;
class Shell;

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
  // The id of a picked native menu item: the application's action "menu" with it as
  // its text parameter (a menu item's detailed action "app.menu::ID").
  std::function<void(Shell& shell, std::string_view native_id)> menu_event;
  // Runs on the blocking pool.
  TileRoute tile_route;
  std::function<std::expected<void, DesktopError>(Shell& shell)> setup;
};

class Shell final : public AppHandle, public EventSink {
 public:
  // The context outlives the shell.
  Shell(const AppContext& context, ShellHandlers handlers, bool automation);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the event loop; the exit code. Set-up's failure is kept for `setup_failure`.
  int run(int argc, char** argv);
  const std::optional<DesktopError>& setup_failure() const { return setup_failure_; }

  // AppHandle.
  StateRegistry& registry() override { return registry_; }
  std::expected<void, DesktopError> create_window(std::string_view label) override;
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
  std::expected<void, ShellError> post_to_main(std::function<void()> task);
  // Runs the task on the blocking pool, which grows with the work.
  void spawn_blocking(std::function<void()> task);

  // Windows.
  bool has_window(std::string_view label) const;
  void show_window(std::string_view label);
  void focus_window(std::string_view label);
  void close_window(std::string_view label);
  void destroy_window(std::string_view label);
  void set_window_title(std::string_view label, std::string_view title);
  void set_dark_theme(std::optional<bool> dark);
  std::vector<WindowRect> window_rects() const;
  // None on a Wayland session whose GDK_BACKEND does not begin with "x11".
  std::optional<CursorPoint> cursor_position() const;
  void save_window_states();

  // Exit and restart.
  void request_exit(int code);
  [[noreturn]] void restart();

  // The opener: the address to the system's default application.
  static void open_externally(std::string_view uri);
  // A file dialog on the main thread, awaited from a worker (never the main thread).
  std::optional<std::filesystem::path> pick_save_file(std::string_view window, std::string_view suggested_name,
                                                      std::string_view filter_name,
                                                      std::vector<std::string> extensions);

  struct Window;

 private:
  static void on_startup(void* app, void* self);
  static int on_command_line(void* app, void* command_line, void* self);
  static void on_shutdown(void* app, void* self);

  void handle_first_command_line(std::vector<std::string> arguments, std::optional<std::filesystem::path> cwd);
  Window* find(std::string_view label) const;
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
  void serve_front_end(WebKitURISchemeRequest* request);
  void serve_tile(WebKitURISchemeRequest* request);
  std::string label_of_view(void* view) const;
  bool automation() const { return automation_; }
  void* main_view() const;

 private:
  const AppContext& context_;
  const AppConfig& config_;
  ShellHandlers handlers_;
  bool automation_;
  StateRegistry registry_;
  GObjectPtr<GtkApplication> app_;
  GObjectPtr<WebKitWebContext> web_context_;
  GThreadPool* pool_ = nullptr;
#ifdef OSMIRA_DESKTOP_AUTOMATION
  // Set only in a run under automation whose environment names a log.
  std::unique_ptr<EventLog> event_log_;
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
