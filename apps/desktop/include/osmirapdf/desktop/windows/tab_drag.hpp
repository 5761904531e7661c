#pragma once

// A document tab dragged out of its window's tab strip: while it is dragged a
// follower thread "tab-drag" tells the window under the pointer that a tab is over it;
// when it is released, the tab moves to the window under the pointer, stays, or moves
// into a new window placed under the pointer.
//
// Concurrency: `TabDrag`'s lock is held only while the current drag is swapped or
// taken out. The stop flag is shared between the drag and its follower and only ever
// goes from not set to set.

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/system/side_threads.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kTabDragLogTarget = "osmirapdf_desktop_lib::tab_drag";

// Whether the pointer's global position can be had: not on a Wayland session, unless
// GDK's back end is X11 there (a value that is not UTF-8 is not). Null stands for
// an unset variable.
bool pointer_positions_usable(const char* wayland_display, const char* gdk_backend);
// The same over this process's environment.
bool pointer_positions_usable();

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The one drag of the program, or none.
class TabDrag {
 public:
  // Makes `source`'s drag of `doc` the current one and answers its new stop flag; a
  // drag it replaces is stopped.
  StopFlag start(std::string_view source, protocol::DocId doc);
  // Takes the current drag out and stops it when it is this window's drag of this
  // document; otherwise changes nothing.
  void finish(std::string_view source, protocol::DocId doc);

 private:
  struct Record {
    std::string source;
    StopFlag stop;
    protocol::DocId doc = 0;
  };
  std::mutex mutex_;
  std::optional<Record> current_;
};

// The frames of the windows that can take a dropped tab: the focused ones most
// recent first, then the rest in the shell's order; hidden and minimised windows and
// those without a readable frame are left out.
std::vector<WindowRect> window_frames(WindowShell& shell, const Windows& windows);

// The pointer when global positions are usable and the shell answers.
std::optional<CursorPoint> usable_pointer(WindowShell& shell);

// Where a new window for a tab released at the pointer goes: its outer corner 96
// logical pixels left of and 12 above the pointer, rounded half away from zero and
// held to 32 bits.
PointerPlacement new_window_corner(CursorPoint pointer, double scale);

// The follower's body: polls the pointer every 50 ms until stopped or 120 s passed.
void follow_tab_drag(WindowShell& shell, const Windows& windows, std::string_view source,
                     const std::atomic<bool>& stop, SideClock& clock);
// Makes the drag current and starts its follower thread. The shell and the registry
// live as long as the process.
void start_tab_drag(WindowShell& shell, const Windows& windows, TabDrag& drag, std::string_view source,
                    protocol::DocId doc);
// The tab was released: the label of the window that took it, none when it stays.
[[nodiscard]] std::expected<std::optional<std::string>, DesktopError> drop_dragged_tab(
    const WindowContext& context, const TabMover& mover, TabDrag& drag, std::string_view source,
    protocol::DocId doc, json::Value view, bool outside);

}  // namespace osmirapdf::desktop
