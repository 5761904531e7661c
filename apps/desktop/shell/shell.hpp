#pragma once

// The application shell over GTK 3 and WebKitGTK, as one object that owns its parts:
// the application and its run, the main thread and the blocking pool, the web views,
// the windows and the dialogs. Each part implements the interfaces of its concern;
// the shell itself is what set-up sees of it (AppHandle). Everything here runs on the
// main thread unless said.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application.hpp"
#include "dialogs.hpp"
#include "main_thread.hpp"
#include "osmirapdf/desktop/app/app_context.hpp"
#include "osmirapdf/desktop/app/setup.hpp"
#include "osmirapdf/desktop/app/window_events.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/system/side_threads.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"
#include "web_view.hpp"
#include "window.hpp"

typedef struct _GtkApplication GtkApplication;

namespace osmirapdf::desktop {

class EventLog;
class Shell;
class TestDialogs;

// The handlers `run` installs. Each is called with the shell that calls it.
struct ShellHandlers {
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
  std::function<void(Shell& shell, const SchemeRequest&, std::shared_ptr<SchemeResponder>)> tile_route;
  std::function<std::expected<void, DesktopError>(Shell& shell)> setup;
};

class Shell final : public AppHandle {
 public:
  // The context outlives the shell.
  Shell(const AppContext& context, ShellHandlers handlers, bool automation);
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the event loop; the exit code. Set-up's failure is kept for `setup_failure`.
  int run(int argc, char** argv);
  const std::optional<DesktopError>& setup_failure() const { return application_.setup_failure(); }

  // AppHandle. A window is made through the window registry, which must be managed.
  StateRegistry& registry() override { return registry_; }
  std::expected<void, DesktopError> create_window(std::string_view label) override;
  std::vector<std::string> arguments() override { return application_.arguments(); }
  std::optional<std::filesystem::path> current_dir() override { return application_.current_dir(); }
  std::optional<std::filesystem::path> executable() override { return Application::executable(); }
  std::optional<std::filesystem::path> resource_dir() override { return Application::resource_dir(); }
  std::string_view version() override { return context_.config.version; }

  // The window operations' view of this shell, the registry's Windows and the theme
  // preference of its Prefs (the system's when there is none).
  WindowContext window_context();

  // The parts.
  ShellWindows& windows() { return windows_; }
  Dialogs& dialogs() { return dialogs_; }
  Application& application() { return application_; }
  GtkApplication* gtk_application() const { return application_.gtk(); }

  // From any thread.
  std::expected<void, ShellError> post_to_main(std::function<void()> task) { return main_.post(std::move(task)); }
  void spawn_blocking(std::function<void()> task) { pool_.spawn(std::move(task)); }

  // The command table, filled before the event loop runs.
  CommandTable& commands() { return commands_; }
  const AppConfig& config() const { return context_.config; }
  bool automation() const { return automation_; }
  void menu_event(std::string_view native_id);

 private:
  void start_up();

  const AppContext& context_;
  ShellHandlers handlers_;
  const bool automation_;
  CommandTable commands_;
  StateRegistry registry_;
  MainThread main_;
#ifdef OSMIRA_DESKTOP_AUTOMATION
  // Set only in a run under automation whose environment names a log.
  std::unique_ptr<EventLog> event_log_;
#endif
  Application application_;
  WebViews views_;
  ShellWindows windows_;
  Dialogs dialogs_;
#ifdef OSMIRA_DESKTOP_AUTOMATION
  // Set only in a run under automation whose environment names a dialog script.
  std::unique_ptr<TestDialogs> test_dialogs_;
#endif
  // Declared last, so that it goes first: its tasks may still reach the other parts.
  BlockingPool pool_;
};

}  // namespace osmirapdf::desktop
