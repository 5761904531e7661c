#pragma once

// Which windows hold edits that are not saved, as their front ends report them, and
// the questions asked before such work is lost: a closing window is asked with
// "window://confirm-close", a quit asks one unsaved window at a time, in byte order
// of the labels, with "window://confirm-quit", and a restart waits for no window.
//
// Concurrency: `Unsaved` has one lock, held only while its sets are read or changed:
// never while a window is brought forward or sent an event.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"
#include "osmirapdf/protocol/wire.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kUnsavedLogTarget = "osmirapdf_desktop_lib::unsaved";
inline constexpr std::string_view kConfirmQuitEvent = "window://confirm-quit";
inline constexpr std::string_view kConfirmCloseEvent = "window://confirm-close";

class Unsaved {
 public:
  // Either way the window leaves the windows that agreed to discard: a window that
  // reports again is asked again.
  void set_window_unsaved(std::string_view window, bool unsaved);
  // The window's documents with unsaved edits; an empty list drops its entry.
  void set_unsaved_docs(std::string_view window, std::span<const protocol::DocId> docs);
  void mark_discarding(std::string_view window);
  void clear_discarding();
  // The first unsaved window, by label, that has not agreed to discard; none empties
  // the discarding set, which ends the quit's asking.
  std::optional<std::string> next_window_to_ask();
  bool has_unsaved_doc(std::string_view window, protocol::DocId doc) const;
  bool is_unsaved(std::string_view window) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> unsaved_windows_;
  std::set<std::string, std::less<>> discarding_;
  std::map<std::string, std::set<protocol::DocId>, std::less<>> unsaved_docs_;
};

// True when the quit may go ahead; otherwise the next window to ask has been brought
// forward and asked.
bool confirm_quit_event(Unsaved& unsaved, WindowShell& shell);

// True when the window may close; otherwise it has been asked.
bool confirm_close_event(const Unsaved& unsaved, EventSink& events, std::string_view window);

// How the program ends or starts again, for the commands below.
struct QuitActions {
  // The shell's exit request with code 0.
  std::function<void()> exit;
  // The restart with its exit steps; it does not return.
  std::function<void()> restart;
};

// set_unsaved {unsaved, docs?}, quit {discard?}, cancel_quit and restart_app, each
// for the calling window. The registry's Unsaved and the shell outlive the table.
void register_unsaved_commands(CommandTable& table, const StateRegistry& registry, WindowShell& shell,
                               QuitActions actions);

}  // namespace osmirapdf::desktop
