#pragma once

// What happens to the windows and to the program, and the program's answers: the
// window-event listener, the second launch, the run events, the clean exit and the
// restart. Each handler is a fixed order of calls into services owned elsewhere;
// the order is what this file settles.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/desktop/app/setup.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/windows/window_event.hpp"

namespace osmirapdf::desktop {

// What the handlers ask of the program's parts, one interface per owner, each call
// naming the window it concerns. A part's defaults do nothing: every window may
// close, and no window can be had for a second launch.

// The windows: the registry's window state, the shell's windows and the menus.
class WindowsLifecycle {
 public:
  virtual ~WindowsLifecycle() = default;
  virtual void focused(std::string_view) {}
  virtual void forget(std::string_view) {}
  // Given the label of a window just destroyed, none otherwise.
  virtual void refresh_menus(std::optional<std::string_view>) {}
  virtual void windows_changed() {}
  // The window's appearance changed.
  virtual void theme_changed(std::string_view) {}
  // The most recently focused window, else another open one, else a new one.
  virtual std::expected<std::string, DesktopError> window_for_second_launch();
  virtual void bring_forward(std::string_view) {}
};

// The documents layer: opening, the unsaved windows' questions, the held tabs, the
// several-file questions and the session.
class DocumentsLifecycle {
 public:
  virtual ~DocumentsLifecycle() = default;
  // True when the window may close; otherwise it has asked the window's front end.
  virtual bool may_close(std::string_view) { return true; }
  virtual void forget_unsaved(std::string_view) {}
  virtual void forget_session_window(std::string_view) {}
  virtual void forget_held(std::string_view) {}
  virtual void forget_several(std::string_view) {}
  virtual void session_changed() {}
  virtual void file_drag(std::string_view, const window_event::FileDrag&) {}
  virtual void open(std::string_view, std::vector<std::filesystem::path>) {}
  virtual void save_session() {}
  virtual void save_session_quitting() {}
  // True while a session recovery offer waits for the user's answer.
  virtual bool recovery_pending() { return false; }
};

// The engines.
class EnginesLifecycle {
 public:
  virtual ~EnginesLifecycle() = default;
  // Stops the window's engine and marks its label closed.
  virtual void close_window(std::string_view) {}
  virtual void stop_all() {}
};

// The program: its folders, crash monitoring, updates and the shell's restart.
class ProgramLifecycle {
 public:
  virtual ~ProgramLifecycle() = default;
  // The configuration folder (default: the user's, for the program's identifier).
  virtual std::optional<std::filesystem::path> config_dir();
  // No more crash monitor restarts; the program's own capture detached.
  virtual void stop_crash_monitoring() {}
  virtual void install_ready_update() {}
  // The shell's restart; it does not return.
  virtual void restart() {}
};

struct LifecycleServices {
  std::shared_ptr<WindowsLifecycle> windows = std::make_shared<WindowsLifecycle>();
  std::shared_ptr<DocumentsLifecycle> documents = std::make_shared<DocumentsLifecycle>();
  std::shared_ptr<EnginesLifecycle> engines = std::make_shared<EnginesLifecycle>();
  std::shared_ptr<ProgramLifecycle> program = std::make_shared<ProgramLifecycle>();
};

// Runs on the main thread. True holds a requested close back.
bool on_window_event(AppHandle& app, const LifecycleServices& services, std::string_view window,
                     const WindowEvent& event);

// The arguments (the program name first) and current folder of a process started
// while this one runs.
void on_second_launch(AppHandle& app, const LifecycleServices& services, const std::vector<std::string>& arguments,
                      const std::optional<std::filesystem::path>& current_dir);

void on_run_event(AppHandle& app, const LifecycleServices& services, RunEvent event);

// Clears the running mark (unless a recovery offer still waits) and finishes the
// graphics start.
void mark_clean_exit(const LifecycleServices& services);

[[noreturn]] void restart_program(const LifecycleServices& services);

}  // namespace osmirapdf::desktop
