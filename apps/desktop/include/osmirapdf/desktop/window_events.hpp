#pragma once

// What happens to the windows and to the program, and the program's answers: the
// window-event listener, the second launch, the run events, the clean exit and the
// restart. Each handler is a fixed order of calls into services owned elsewhere;
// the order is what this file settles.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/desktop/error.hpp"
#include "osmirapdf/desktop/setup.hpp"

namespace osmirapdf::desktop {

// What happens to a window, for the one window-event listener.
namespace window_event {
struct CloseRequested {};
struct Destroyed {};
struct Focused {
  bool gained = false;
};
struct ThemeChanged {};
enum class DragKind { enter, over, drop, leave };
struct FileDrag {
  DragKind kind = DragKind::enter;
  std::vector<std::filesystem::path> paths;  // set for enter and drop
  double x = 0;
  double y = 0;
};
}  // namespace window_event
using WindowEvent = std::variant<window_event::CloseRequested, window_event::Destroyed, window_event::Focused,
                                 window_event::ThemeChanged, window_event::FileDrag>;

enum class RunEvent { exit_requested, exit };

// The services of the documents layer, the engines and the shell that the handlers
// call, each given a window's label where it concerns one. A service left empty does
// nothing; an empty close check lets every window close, and an empty
// `window_for_second_launch` has no window to give.
struct LifecycleServices {
  // The configuration folder (default: the user's, for the program's identifier).
  std::function<std::optional<std::filesystem::path>()> config_dir;

  // True when the window may close; otherwise it has asked the window's front end.
  std::function<bool(std::string_view window)> unsaved_close_check;
  std::function<void(std::string_view window)> unsaved_forget_window;
  std::function<void(std::string_view window)> session_forget_window;
  // Stops the window's engine and marks its label closed.
  std::function<void(std::string_view window)> engines_close_window;
  std::function<void(std::string_view window)> windows_remove;
  std::function<void(std::string_view window)> held_forget_window;
  std::function<void(std::string_view window)> several_forget_window;
  // Given the label of a window just destroyed, none otherwise.
  std::function<void(std::optional<std::string_view> destroyed)> refresh_menus;
  std::function<void()> emit_windows_changed;

  std::function<void(std::string_view window)> windows_focused;
  std::function<void()> session_mark_changed;
  std::function<void(std::string_view window, const window_event::FileDrag& drag)> open_drag_event;
  std::function<void(std::string_view window)> window_prefs;

  // The most recently focused window, else another open one, else a new one.
  std::function<std::expected<std::string, DesktopError>()> window_for_second_launch;
  std::function<void(std::string_view window)> bring_window_forward;
  std::function<void(std::string_view window, std::vector<std::filesystem::path> files)> open_documents;

  std::function<void()> save_session;
  std::function<void()> save_session_quitting;
  // True while a session recovery offer waits for the user's answer.
  std::function<bool()> recovery_pending;
  std::function<void()> engines_stop_all;
  // No more crash monitor restarts; the program's own capture detached.
  std::function<void()> stop_crash_monitoring;
  std::function<void()> install_ready_update;
  // The shell's restart; it does not return.
  std::function<void()> restart;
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
