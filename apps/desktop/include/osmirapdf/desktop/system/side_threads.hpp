#pragma once

// The bodies of the desktop program's long-waiting side threads. Their owners start
// them detached and name them; every body takes its clock, so that tests run them
// over fake time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/error/error.hpp"

namespace osmirapdf::desktop {

// The monotonic clock of the side threads.
class SideClock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~SideClock() = default;
  virtual TimePoint now() = 0;
  // Sleeps the whole duration (a signal does not shorten it). False only from a test
  // clock that wants the thread to end.
  virtual bool sleep_for(Duration duration) = 0;
};

// The real monotonic clock.
SideClock& steady_side_clock();

// "session-saver": every 30 seconds, when the session changed, saves the windows'
// sizes through the main thread and then the session.
struct SessionSaverHooks {
  // Reads the tracker's changed mark and resets it, in one step under its lock.
  std::function<bool()> take_changed;
  // Hands the window-state save to the main thread.
  std::function<std::expected<void, ShellError>()> save_window_state;
  std::function<void()> save_session;
};
void run_session_saver(const SessionSaverHooks& hooks, SideClock& clock);

// "osmirapdf-updates": the first check 10 seconds after the start, then one a day
// with up to an hour of jitter (84,600 s plus a random number modulo 3,601).
inline constexpr std::chrono::seconds kFirstUpdateCheckDelay{10};
inline constexpr std::chrono::seconds kUpdateCheckInterval{84'600};
inline constexpr std::uint64_t kUpdateCheckJitterModulus = 3'601;
std::chrono::seconds update_check_pause(std::uint64_t random);
void run_update_checks(const std::function<void()>& check, const std::function<std::uint64_t()>& random,
                       SideClock& clock, std::chrono::seconds first_delay = kFirstUpdateCheckDelay);
// A number from the system's random source; a failing source ends the program.
std::uint64_t system_random();

// "tab-drag": while a tab is dragged out of a window, tells the window under the
// cursor that the tab is over it ("tab://drag-over" true) and the one it left that it
// no longer is (false), polling every 50 ms for at most 120 s.
inline constexpr std::string_view kTabDragOverEvent = "tab://drag-over";
inline constexpr std::chrono::milliseconds kTabDragPeriod{50};
inline constexpr std::chrono::seconds kTabDragLimit{120};

struct CursorPoint {
  double x = 0;
  double y = 0;
};
struct WindowRect {
  std::string label;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct TabDragHooks {
  // None where the cursor cannot be located (Wayland without an x11 back end) or
  // its position could not be read.
  std::function<std::optional<CursorPoint>()> cursor;
  std::function<std::vector<WindowRect>()> windows;
  // Sends "tab://drag-over" with the flag to the window; its failure is its own.
  std::function<void(std::string_view label, bool over)> tell;
};

// The first of the frames that holds the point; null when none does.
const WindowRect* frame_under(CursorPoint point, const std::vector<WindowRect>& windows);

// The window the cursor is over, none when it is the drag's own or no window.
std::optional<std::string> hovered_window(const std::optional<CursorPoint>& cursor,
                                          const std::vector<WindowRect>& windows, std::string_view origin);

void run_tab_drag(const TabDragHooks& hooks, std::string_view origin, const std::atomic<bool>& stop,
                  SideClock& clock);

}  // namespace osmirapdf::desktop
