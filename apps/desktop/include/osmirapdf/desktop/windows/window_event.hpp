#pragma once

// What the application shell reports of a window and of the run, for the handlers
// of app/window_events.hpp and the parts they hand each event to.

#include <filesystem>
#include <variant>
#include <vector>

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

}  // namespace osmirapdf::desktop
