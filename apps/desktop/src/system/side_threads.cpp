/*
 * Holds the loops meant for side threads: periodic session saving, update checks and tracking a
 * dragged tab across windows. Each loop gets its effects through hooks or functions and its
 * waiting through a SideClock, whose sleep_for ends the loop by returning false. The same code
 * also supplies the system's random numbers and the hit test that finds the window under the
 * cursor.
 */
#include "osmirapdf/desktop/system/side_threads.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>

#include <spdlog/spdlog.h>

#include "error/log.hpp"

namespace osmirapdf::desktop {
namespace {

class SteadySideClock final : public SideClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  bool sleep_for(Duration duration) override {
    // std::this_thread::sleep_for resumes after a signal with the time left.
    std::this_thread::sleep_for(duration);
    // Never asks a loop to end, so with this clock the saver and the update checks run on without
    // returning.
    return true;
  }
};

}  // namespace

SideClock& steady_side_clock() {
  static SteadySideClock clock;
  return clock;
}

void run_session_saver(const SessionSaverHooks& hooks, SideClock& clock) {
  constexpr std::chrono::seconds kPeriod{30};
  while (clock.sleep_for(kPeriod)) {
    // An unchanged period saves nothing, neither window state nor session.
    if (!hooks.take_changed()) continue;
    if (auto reached = hooks.save_window_state(); !reached) {
      logger("osmirapdf_desktop_lib::session::app")
          ->warn("could not reach the main thread to save the windows: {}", reached.error().message);
    }
    // Runs even when the window state could not be saved; that failure is only logged.
    hooks.save_session();
  }
}

std::chrono::seconds update_check_pause(std::uint64_t random) {
  // The remainder is below the modulus, so the pause runs from the plain interval up to the
  // interval plus modulus minus one second.
  return kUpdateCheckInterval + std::chrono::seconds(random % kUpdateCheckJitterModulus);
}

void run_update_checks(const std::function<void()>& check, const std::function<std::uint64_t()>& random,
                       SideClock& clock, std::chrono::seconds first_delay) {
  if (!clock.sleep_for(first_delay)) return;
  do {
    // A fresh random number is drawn after each check, so successive pauses differ.
    check();
  } while (clock.sleep_for(update_check_pause(random())));
}

std::uint64_t system_random() {
  std::uint64_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  std::size_t have = 0;
  // getrandom may return fewer bytes than asked or be interrupted, so it is repeated until all
  // eight are filled. Any other failure aborts, so callers need no error path.
  while (have < sizeof value) {
    const ssize_t got = ::getrandom(bytes + have, sizeof value - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      std::fputs("the system's random source failed\n", stderr);
      std::abort();
    }
    have += static_cast<std::size_t>(got);
  }
  return value;
}

// The left and top edges are inside, the right and bottom ones outside: with x 0 and width 100, 99
// hits and 100 misses. Where windows overlap, the earlier one in the list wins. The pointer refers
// into the list and is valid only as long as it is.
const WindowRect* frame_under(CursorPoint point, const std::vector<WindowRect>& windows) {
  for (const WindowRect& window : windows) {
    if (window.x <= point.x && point.x < window.x + window.width && window.y <= point.y &&
        point.y < window.y + window.height) {
      return &window;
    }
  }
  return nullptr;
}

std::optional<std::string> hovered_window(const std::optional<CursorPoint>& cursor,
                                          const std::vector<WindowRect>& windows, std::string_view origin) {
  if (!cursor) return std::nullopt;
  const WindowRect* under = frame_under(*cursor, windows);
  // The window the tab came from counts as no target, so dragging back over it clears the previous
  // one.
  if (under == nullptr || under->label == origin) return std::nullopt;
  return under->label;
}

// last names the window that has been told true and not yet false. Moving from A to B therefore
// tells A false before B true, and however the loop ends, the final call clears whichever window
// is still marked.
void run_tab_drag(const TabDragHooks& hooks, std::string_view origin, const std::atomic<bool>& stop,
                  SideClock& clock) {
  const auto start = clock.now();
  std::optional<std::string> last;
  // A drag already stopped calls no hook at all.
  if (!stop.load()) {
    for (;;) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start);
      if (elapsed >= kTabDragLimit) break;
      auto hovered = hovered_window(hooks.cursor(), hooks.windows(), origin);
      if (hovered != last) {
        if (last) hooks.tell(*last, false);
        if (hovered) hooks.tell(*hovered, true);
        last = std::move(hovered);
      }
      if (!clock.sleep_for(kTabDragPeriod) || stop.load()) break;
    }
  }
  if (last) hooks.tell(*last, false);
}

}  // namespace osmirapdf::desktop
