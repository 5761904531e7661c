#pragma once

// The registry of document windows and the operations over them: labels and their
// order, the window the user focused last, which front ends are ready for moved tabs
// and the tabs waiting for the others, and the desktop's last reported appearance.
//
// Concurrency: `Windows` has one lock, held only while its fields are read or
// changed: never while the shell is asked anything, an event is sent or another
// state object's lock is taken (the preferences' lock included). Every shell request
// of `WindowShell` may be made from any thread; the shell answers it from its main
// thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/args/front_args.hpp"
#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/commands/front_records.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/store/preferences.hpp"
#include "osmirapdf/desktop/system/side_threads.hpp"
#include "osmirapdf/json/value.hpp"
#include "osmirapdf/protocol/wire.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kWindowsLogTarget = "osmirapdf_desktop_lib::windows";
inline constexpr std::string_view kWindowsChangedEvent = "windows://changed";
inline constexpr std::string_view kTabActivateEvent = "tab://activate";
inline constexpr std::string_view kProductTitle = "Osmira PDF";
inline constexpr std::string_view kDocLabelPrefix = "doc-";

// A window's light or dark look, as the shell reports it.
enum class Appearance { light, dark };

struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};
inline constexpr Rgba kDarkBackground{30, 29, 26, 255};
inline constexpr Rgba kLightBackground{247, 244, 238, 255};

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// The primary monitor: its size in physical pixels and its scale factor.
struct MonitorInfo {
  double width = 0;
  double height = 0;
  double scale = 1;
};

// A new window's outer top-left corner at the pointer, in physical desktop pixels;
// none leaves the window to the window manager.
struct PointerPlacement {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PointerPlacement&, const PointerPlacement&) = default;
};
using Placement = std::optional<PointerPlacement>;

// How a window is built: hidden, to be shown once its look and place are set.
struct WindowSettings {
  std::string label;
  std::string title;
  LogicalSize inner;
  LogicalSize minimum;
  // None follows the desktop.
  std::optional<Appearance> theme;
  bool centred = false;
};

// A window as the shell can tell it: shown or not, minimised or not, and its outer
// frame in physical desktop pixels (none when it cannot be read).
struct WindowFrameState {
  bool visible = false;
  bool minimised = false;
  std::optional<WindowRect> frame;
};

// What the window operations ask of the application shell.
class WindowShell : public EventSink {
 public:
  virtual std::optional<MonitorInfo> primary_monitor() = 0;
  // The scale factor of the monitor at the physical point; none when there is none.
  virtual std::optional<double> monitor_scale_at(double x, double y) = 0;
  // The pointer in physical desktop pixels, whatever the session (see
  // `pointer_positions_usable`).
  virtual std::optional<CursorPoint> pointer_position() = 0;

  // Builds the window hidden; fails for a label in use.
  virtual std::expected<void, DesktopError> build_window(const WindowSettings& settings) = 0;
  virtual std::expected<void, ShellError> show_window(std::string_view label) = 0;
  virtual void destroy_window(std::string_view label) = 0;
  virtual std::expected<void, ShellError> move_window(std::string_view label, std::int32_t x, std::int32_t y) = 0;
  // The close the window manager's close button asks for.
  virtual std::expected<void, ShellError> request_close(std::string_view label) = 0;
  // Un-minimises, shows and focuses the window.
  virtual void bring_forward(std::string_view label) = 0;

  // Every live window, in the shell's listing order.
  virtual std::vector<std::string> window_labels() = 0;
  virtual bool has_window(std::string_view label) = 0;
  virtual std::optional<std::string> window_title(std::string_view label) = 0;
  virtual std::expected<void, ShellError> set_window_title(std::string_view label, std::string_view title) = 0;
  virtual std::optional<Appearance> window_theme(std::string_view label) = 0;
  // None lets the window follow the desktop.
  virtual std::expected<void, ShellError> set_window_theme(std::string_view label,
                                                           std::optional<Appearance> theme) = 0;
  virtual std::expected<void, ShellError> set_window_background(std::string_view label, Rgba colour) = 0;
  virtual std::expected<void, ShellError> set_view_background(std::string_view label, Rgba colour) = 0;
  virtual WindowFrameState window_frame(std::string_view label) = 0;

  virtual std::expected<void, ShellError> post_to_main(std::function<void()> task) = 0;
};

// ---- labels ----------------------------------------------------------------------

// The number of a "doc-" label: an optional "+" and then decimal digits that fit 32
// bits; none for any other label.
std::optional<std::uint32_t> doc_number(std::string_view label);
// Window order: labels without a number first (equal among themselves), then the
// numbers ascending.
bool window_order_less(std::string_view a, std::string_view b);

// A moved tab waiting for its window's front end: the payload of "tab://arrived".
using PendingTab = ArrivedTab;

// The process-wide window registry.
class Windows {
 public:
  // The next "doc-" label; the counter stays advanced whatever becomes of it.
  std::string next_label();
  void raise_label_counter(std::uint32_t number);

  void window_focused(std::string_view label);
  std::optional<std::string> last_focused_window() const;
  std::vector<std::string> focus_order() const;
  // Drops the window's focus, readiness and waiting tabs.
  void forget_window(std::string_view label);

  std::optional<Appearance> system_theme() const;
  void set_system_theme(Appearance appearance);

  // Hands the tab over at once when the window's front end is ready (true), or
  // queues it for the window (false); one step under the lock.
  bool ready_or_queue(std::string_view label, PendingTab tab);
  // Marks the window ready and takes its queue, in one step under the lock.
  std::vector<PendingTab> take_pending(std::string_view label);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> focus_order_;
  std::vector<std::string> ready_windows_;
  std::map<std::string, std::vector<PendingTab>, std::less<>> pending_tabs_;
  std::uint32_t label_counter_ = 0;
  std::optional<Appearance> system_theme_;
};

// ---- operations --------------------------------------------------------------

// What every window operation reaches. The theme is read through `theme`, which
// takes and releases the preferences' own lock.
struct WindowContext {
  WindowShell& shell;
  Windows& windows;
  std::function<Theme()> theme;
};

// The inner size of a new window for the primary monitor: 90 % of its logical size,
// at least 640 by 480 and at most 1200 by 800; 1200 by 800 without a monitor.
LogicalSize default_inner_size(const std::optional<MonitorInfo>& monitor);

// Builds, dresses, places and shows one window; a window that cannot be shown is
// destroyed and the error answered.
[[nodiscard]] std::expected<void, DesktopError> create_window(const WindowContext& context, std::string_view label,
                                                              const Placement& placement);
// A window labelled "doc-" and the next number; tells every window.
[[nodiscard]] std::expected<std::string, DesktopError> new_document_window(const WindowContext& context,
                                                                           const Placement& placement);
// The window that takes documents from outside a window: the last focused one, else
// the first in window order, else a new one.
[[nodiscard]] std::expected<std::string, DesktopError> window_for_documents(const WindowContext& context);
// Every window but the asking one, in window order.
std::vector<WindowListEntry> list_windows(WindowShell& shell, std::string_view asking);
void emit_windows_changed(WindowShell& shell);
// Brings the window forward and asks its front end to show the document's tab.
void show_tab(WindowShell& shell, std::string_view label, protocol::DocId doc);
// The title for a `set_window_title` name: the trimmed name and the product's name.
std::string window_title_for(const std::optional<std::string>& name);
[[nodiscard]] std::expected<void, DesktopError> set_window_title(WindowShell& shell, std::string_view label,
                                                                 const std::optional<std::string>& name);
void set_window_background(WindowShell& shell, std::string_view label, Theme preference,
                           std::optional<Appearance> appearance);
// After a window reported that the desktop's appearance changed.
void window_prefs(const WindowContext& context, std::string_view label, Appearance reported);
void apply_theme_preference(const WindowContext& context, Theme preference);

// ---- moving tabs ---------------------------------------------------------------

// The engine and watch steps of a move, over the real engine client and watcher.
struct TabMover {
  std::function<std::expected<OpenedDocument, DesktopError>(protocol::DocId doc, std::string_view source,
                                                            std::string_view target)>
      move_document;
  std::function<void(protocol::DocId doc, std::string_view source, std::string_view target)> move_watch;
};

[[nodiscard]] std::expected<std::string, DesktopError> move_document_tab(const WindowContext& context,
                                                                         const TabMover& mover, std::string_view source,
                                                                         protocol::DocId doc, const MoveTo& to,
                                                                         json::Value view, const Placement& placement);
// The window's front end is ready: its waiting tabs arrive, in their order.
void take_pending_tabs(WindowShell& shell, Windows& windows, std::string_view label);
void emit_tab_arrived(WindowShell& shell, std::string_view label, const PendingTab& tab);

}  // namespace osmirapdf::desktop
