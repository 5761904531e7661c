/*
 * Follows a tab dragged across windows and carries out the drop. A detached thread runs the
 * follower with hooks for the pointer, the window frames and the drag-over events, and a shared
 * stop flag tells it to end. TabDrag remembers one current drag, and a drop finishes that drag
 * before choosing a target. Where pointer positions can't be used, the drop relies on the caller's
 * word on whether the tab was released outside.
 */
#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/desktop/windows/tab_drag.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "error/log.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr double kCornerLeft = 96;
constexpr double kCornerUp = 12;

// Converting a double that doesn't fit is undefined behaviour, so the value is clamped first: 3e9
// becomes 2147483647. NaN passes through a clamp unchanged and is therefore turned into 0
// beforehand.
std::int32_t held_to_32_bits(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLeast = std::numeric_limits<std::int32_t>::min();
  constexpr double kMost = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(std::round(value), kLeast, kMost));
}

void emit_tab_drag_over(WindowShell& shell, std::string_view label, bool over) {
  if (auto sent = shell.emit_to(label, kTabDragOverEvent, over ? "true" : "false"); !sent) {
    logger(kTabDragLogTarget)->warn("could not tell a window a tab is dragged over it: {}", sent.error().message);
  }
}

}  // namespace

// Wayland doesn't give programs global pointer positions, but a GTK program running through X11
// gets them. With a Wayland display set, "x11,wayland" is accepted and "wayland,x11" is not, since
// only the first choice counts.
bool pointer_positions_usable(const char* wayland_display, const char* gdk_backend) {
  if (wayland_display == nullptr) return true;
  if (gdk_backend == nullptr) return false;
  const std::string_view backend(gdk_backend);
  return syntax::is_valid_utf8(backend) && backend.starts_with("x11");
}

bool pointer_positions_usable() {
  return pointer_positions_usable(std::getenv("WAYLAND_DISPLAY"), std::getenv("GDK_BACKEND"));
}

StopFlag TabDrag::start(std::string_view source, protocol::DocId doc) {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::optional<Record> replaced;
  {
    std::scoped_lock lock(mutex_);
    // Only one drag is current. The replaced one has its flag set below, so its follower doesn't
    // run on beside the new one.
    replaced = std::exchange(current_, Record{std::string(source), stop, doc});
  }
  if (replaced) replaced->stop->store(true);
  return stop;
}

void TabDrag::finish(std::string_view source, protocol::DocId doc) {
  std::optional<Record> taken;
  {
    std::scoped_lock lock(mutex_);
    // A finish that arrives late for an earlier drag doesn't match, and leaves the current one
    // running.
    if (!current_ || current_->source != source || current_->doc != doc) return;
    taken = std::exchange(current_, std::nullopt);
  }
  taken->stop->store(true);
}

// Lists the most recently focused windows first, then the others in the shell's order. Hidden and
// minimised windows and those without a known frame are left out.
std::vector<WindowRect> window_frames(WindowShell& shell, const Windows& windows) {
  std::vector<std::string> labels = windows.focus_order();
  for (std::string& label : shell.window_labels()) {
    if (std::ranges::find(labels, label) == labels.end()) labels.push_back(std::move(label));
  }
  std::vector<WindowRect> frames;
  for (const std::string& label : labels) {
    // The focus order may still name a window that the shell no longer has.
    if (!shell.has_window(label)) continue;
    WindowFrameState state = shell.window_frame(label);
    if (!state.visible || state.minimised || !state.frame) continue;
    state.frame->label = label;
    frames.push_back(std::move(*state.frame));
  }
  return frames;
}

std::optional<CursorPoint> usable_pointer(WindowShell& shell) {
  if (!pointer_positions_usable()) return std::nullopt;
  return shell.pointer_position();
}

// Puts the corner left of and above the pointer, with the offsets scaled to physical pixels. A
// pointer at (500, 300) with scale 2 gives (308, 276).
PointerPlacement new_window_corner(CursorPoint pointer, double scale) {
  return {held_to_32_bits(pointer.x - kCornerLeft * scale), held_to_32_bits(pointer.y - kCornerUp * scale)};
}

void follow_tab_drag(WindowShell& shell, const Windows& windows, std::string_view source,
                     const std::atomic<bool>& stop, SideClock& clock) {
  const TabDragHooks hooks{
      .cursor = [&shell] { return usable_pointer(shell); },
      .windows = [&shell, &windows] { return window_frames(shell, windows); },
      .tell = [&shell](std::string_view label, bool over) { emit_tab_drag_over(shell, label, over); },
  };
  run_tab_drag(hooks, source, stop, clock);
}

void start_tab_drag(WindowShell& shell, const Windows& windows, TabDrag& drag, std::string_view source,
                    protocol::DocId doc) {
  StopFlag stop = drag.start(source, doc);
  try {
    // The thread is detached, so the shell and windows it refers to must outlive it. The source is
    // copied because the view may end first, and the thread's share of the stop flag keeps that
    // alive.
    std::thread follower([&shell, &windows, source = std::string(source), stop] {
      const crash::ThreadSignalStack signal_stack;
      pthread_setname_np(pthread_self(), "tab-drag");
      follow_tab_drag(shell, windows, source, *stop, steady_side_clock());
    });
    follower.detach();
  } catch (const std::system_error& failure) {
    // The drag stays recorded and the tab can still be dropped; only the drag-over events are
    // missing.
    logger(kTabDragLogTarget)->warn("could not follow a dragged tab: {}", failure.what());
  }
}

// Returns the label of the window that took the tab, or nothing when the tab stays where it is.
std::expected<std::optional<std::string>, DesktopError> drop_dragged_tab(const WindowContext& context,
                                                                         const TabMover& mover, TabDrag& drag,
                                                                         std::string_view source, protocol::DocId doc,
                                                                         json::Value view, bool outside) {
  using Dropped = std::expected<std::optional<std::string>, DesktopError>;
  drag.finish(source, doc);
  WindowShell& shell = context.shell;
  const std::optional<CursorPoint> pointer = usable_pointer(shell);
  const std::vector<WindowRect> frames = window_frames(shell, context.windows);
  auto move = [&](const MoveTo& to, const Placement& placement) -> Dropped {
    // The view is moved out, so this may run only once; each use below returns straight away.
    auto target = move_document_tab(context, mover, source, doc, to, std::move(view), placement);
    if (!target) return std::unexpected(std::move(target).error());
    return std::optional<std::string>(std::move(*target));
  };
  // Without a pointer the target window is unknown, so a tab released outside gets a new window at
  // the default place.
  if (!pointer) {
    if (!outside) return std::nullopt;
    return move(move_to::NewWindow{}, std::nullopt);
  }
  if (const WindowRect* under = frame_under(*pointer, frames)) {
    // Released over its own window, so there is nothing to move.
    if (under->label == source) return std::nullopt;
    return move(move_to::Window{under->label}, std::nullopt);
  }
  // With no frames to compare, a pointer over no window proves nothing, so the caller's word
  // decides. If there are frames, missing them all opens a new window even when outside is false.
  if (!outside && frames.empty()) return std::nullopt;
  const double scale = shell.monitor_scale_at(pointer->x, pointer->y).value_or(1.0);
  return move(move_to::NewWindow{}, new_window_corner(*pointer, scale));
}

}  // namespace osmirapdf::desktop
