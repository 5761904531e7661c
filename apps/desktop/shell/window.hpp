#pragma once

// The shell's windows by label: each a GTK toplevel holding one web view, built,
// placed, themed and closed on the main thread, and the window operations of
// WindowShell, answered from the main thread whatever thread asks. Positions and
// sizes are in physical desktop pixels.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drag_drop.hpp"
#include "osmirapdf/desktop/app/window_events.hpp"
#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"
#include "osmirapdf/os/glib_ptr.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkApplication GtkApplication;
typedef struct _GtkCssProvider GtkCssProvider;
typedef struct _GMenuModel GMenuModel;
typedef struct _GActionGroup GActionGroup;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace osmirapdf::desktop {

class EventLog;
class MainThread;
class ShellWindows;
class WebViews;

struct ShellWindow {
  ShellWindows* owner = nullptr;
  std::string label;
  // GTK keeps the toplevel until it is destroyed, and the toplevel its web view.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Released when the window is destroyed: its handlers go with it.
  os::GObjectPtr<WebKitUserContentManager> content;
  // The window's background colour.
  os::GObjectPtr<GtkCssProvider> ground;
  // What the current page listens for; a new page starts with nothing.
  EventListeners listeners;
  bool destroyed = false;
  // Between the shell's own load of the front end and its commit: the only time the
  // view may navigate.
  bool loading_front_end = false;
  FileDragState drag;

  // Tells the window's owner; true holds a close back.
  bool report(const WindowEvent& event);
};

// What the windows tell the program, on the main thread.
struct WindowHandlers {
  // True holds a close back.
  std::function<bool(std::string_view label, const WindowEvent& event)> event;
  // A window was made or retitled.
  std::function<void()> changed;
};

class ShellWindows final : public WindowShell {
 public:
  // The log, when set, records every event sent to a window.
  ShellWindows(MainThread& main, WebViews& views, std::filesystem::path placement_file, WindowHandlers handlers,
               EventLog* log);
  ShellWindows(const ShellWindows&) = delete;
  ShellWindows& operator=(const ShellWindows&) = delete;
  ~ShellWindows() override;

  // The application windows belong to; set at its start-up, before any window.
  void attach(GtkApplication* app) { app_ = app; }

  // EventSink, from any thread.
  std::expected<void, ShellError> emit_to(std::string_view window, std::string_view event,
                                          std::string_view payload) override;
  std::expected<void, ShellError> emit_all(std::string_view event, std::string_view payload) override;
  std::expected<void, ShellError> post_to_main(std::function<void()> task) override;

  // WindowShell, from any thread.
  std::optional<MonitorInfo> primary_monitor() override;
  std::optional<double> monitor_scale_at(double x, double y) override;
  std::optional<CursorPoint> pointer_position() override;
  std::expected<void, DesktopError> build_window(const WindowSettings& settings) override;
  std::expected<void, ShellError> show_window(std::string_view label) override;
  void destroy_window(std::string_view label) override;
  std::expected<void, ShellError> move_window(std::string_view label, std::int32_t x, std::int32_t y) override;
  std::expected<void, ShellError> request_close(std::string_view label) override;
  void bring_forward(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  bool has_window(std::string_view label) override;
  std::optional<std::string> window_title(std::string_view label) override;
  std::expected<void, ShellError> set_window_title(std::string_view label, std::string_view title) override;
  std::optional<Appearance> window_theme(std::string_view label) override;
  std::expected<void, ShellError> set_window_theme(std::string_view label, std::optional<Appearance> theme) override;
  std::expected<void, ShellError> set_window_background(std::string_view label, Rgba colour) override;
  std::expected<void, ShellError> set_view_background(std::string_view label, Rgba colour) override;
  WindowFrameState window_frame(std::string_view label) override;

  // On the main thread. The live window of the label, if any.
  ShellWindow* find(std::string_view label) const;
  // Its toplevel; none once the window is gone.
  GtkWindow* toplevel(std::string_view label) const;
  // The label of a window of the shell; empty for any other.
  std::string label_of_view(WebKitWebView* view) const;
  std::string label_of_toplevel(GtkWindow* window) const;
  // The page WebDriver drives first: the main window's, else any window's.
  WebKitWebView* main_view() const;
  // The menu bar, and its actions' group in every window now and to come (under
  // `prefix`); each call replaces the last.
  void install_menus(std::string_view prefix, GMenuModel* bar, GActionGroup* group);
  void save_placements() const;

  bool report(std::string_view label, const WindowEvent& event);
  WebViews& views() { return views_; }

 private:
  // Runs `task` on the main thread with the live window of the label; fails without one.
  std::expected<void, ShellError> with_window(std::string_view label,
                                              const std::function<std::expected<void, ShellError>(ShellWindow&)>& task);
  void connect_signals(ShellWindow& window);

  MainThread& main_;
  WebViews& views_;
  const std::filesystem::path placement_file_;
  const WindowHandlers handlers_;
  EventLog* const log_;
  GtkApplication* app_ = nullptr;
  std::string menu_prefix_;
  os::GObjectPtr<GActionGroup> menu_group_;
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows_;
  // A destroyed window of a label used again stays allocated: late callbacks of its
  // web view may still name it.
  std::vector<std::unique_ptr<ShellWindow>> retired_;
};

}  // namespace osmirapdf::desktop
