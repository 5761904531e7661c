#include "window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "main_thread.hpp"
#include "monitors.hpp"
#include "osmirapdf/desktop/system/program_info.hpp"
#include "placement.hpp"
#include "web_view.hpp"

#ifdef OSMIRA_DESKTOP_AUTOMATION
#include "event_log.hpp"
#endif

namespace osmirapdf::desktop {
namespace {

using os::adopt;
using os::add_ref;

// GTK sizes windows in whole logical pixels.
int whole_pixels(double logical) { return static_cast<int>(std::lround(logical)); }

ShellError no_window(std::string_view label) { return ShellError{fmt::format("no window labelled {}", label)}; }
ShellError loop_ended() { return ShellError{"the event loop has ended"}; }

std::string css_colour(Rgba colour) {
  return fmt::format("window {{ background-color: rgba({}, {}, {}, {}); }}", colour.red, colour.green, colour.blue,
                     colour.alpha / 255.0);
}

// The application's theme: forced light or dark, or the desktop's. GTK 3 has one
// theme for the application; every window asks for the same one.
void apply_theme_setting(std::optional<Appearance> theme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  if (theme) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", *theme == Appearance::dark ? TRUE : FALSE, nullptr);
  } else {
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
  }
}

// ---- the toplevel's signals ------------------------------------------------------

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->owner->save_placements();
  return window->report(window_event::CloseRequested{}) ? TRUE : FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ShellWindow*>(data)->report(window_event::Focused{true});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ShellWindow*>(data)->report(window_event::Focused{false});
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->destroyed = true;
  // The settings and the content manager outlive the window; their handlers go with it.
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), window);
  g_signal_handlers_disconnect_by_data(window->content.get(), window);
  window->content.reset();
  window->report(window_event::Destroyed{});
}

void on_theme_changed(GObject*, GParamSpec*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (!window->destroyed) window->report(window_event::ThemeChanged{});
}

}  // namespace

bool ShellWindow::report(const WindowEvent& event) { return owner->report(label, event); }

ShellWindows::ShellWindows(MainThread& main, WebViews& views, std::filesystem::path placement_file,
                           WindowHandlers handlers, EventLog* log)
    : main_(main),
      views_(views),
      placement_file_(std::move(placement_file)),
      handlers_(std::move(handlers)),
      log_(log) {}

ShellWindows::~ShellWindows() = default;

bool ShellWindows::report(std::string_view label, const WindowEvent& event) {
  return handlers_.event && handlers_.event(label, event);
}

ShellWindow* ShellWindows::find(std::string_view label) const {
  std::scoped_lock lock(mutex_);
  const auto found = windows_.find(label);
  return found == windows_.end() || found->second->destroyed ? nullptr : found->second.get();
}

GtkWindow* ShellWindows::toplevel(std::string_view label) const {
  ShellWindow* window = find(label);
  return window != nullptr ? GTK_WINDOW(window->window) : nullptr;
}

WebKitWebView* ShellWindows::main_view() const {
  if (ShellWindow* window = find(kFirstWindow)) return window->view;
  // A restored session may bring back document windows only.
  std::scoped_lock lock(mutex_);
  for (const auto& [label, window] : windows_) {
    if (!window->destroyed) return window->view;
  }
  return nullptr;
}

std::string ShellWindows::label_of_view(WebKitWebView* view) const {
  std::scoped_lock lock(mutex_);
  for (const auto& [label, window] : windows_) {
    if (window->view == view) return label;
  }
  return {};
}

std::string ShellWindows::label_of_toplevel(GtkWindow* toplevel) const {
  std::scoped_lock lock(mutex_);
  for (const auto& [label, window] : windows_) {
    if (!window->destroyed && GTK_WINDOW(window->window) == toplevel) return label;
  }
  return {};
}

std::expected<void, ShellError> ShellWindows::post_to_main(std::function<void()> task) {
  return main_.post(std::move(task));
}

std::expected<void, ShellError> ShellWindows::with_window(
    std::string_view label, const std::function<std::expected<void, ShellError>(ShellWindow&)>& task) {
  std::expected<void, ShellError> result = std::unexpected(loop_ended());
  main_.run_and_wait([&] {
    ShellWindow* window = find(label);
    result = window != nullptr ? task(*window) : std::unexpected(no_window(label));
  });
  return result;
}

std::expected<void, DesktopError> ShellWindows::build_window(const WindowSettings& settings) {
  std::expected<void, DesktopError> result = std::unexpected(desktop_error::Shell{loop_ended()});
  main_.run_and_wait([&] {
    const std::string_view label = settings.label;
    if (find(label) != nullptr) {
      result = std::unexpected(
          desktop_error::Shell{ShellError{fmt::format("a window labelled {} exists already", label)}});
      return;
    }
    auto owned = std::make_unique<ShellWindow>();
    ShellWindow* window = owned.get();
    window->owner = this;
    window->label = std::string(label);
    {
      std::scoped_lock lock(mutex_);
      if (auto old = windows_.find(label); old != windows_.end()) retired_.push_back(std::move(old->second));
      windows_.insert_or_assign(window->label, std::move(owned));
    }

    window->window = gtk_application_window_new(app_);
    GtkWindow* gtk_window = GTK_WINDOW(window->window);
    gtk_window_set_title(gtk_window, settings.title.c_str());
    gtk_widget_set_size_request(window->window, whole_pixels(settings.minimum.width),
                                whole_pixels(settings.minimum.height));
    // A size the window had when it was last closed wins over the monitor's share.
    const auto stored = read_placement(placement_file_, label);
    gtk_window_set_default_size(gtk_window,
                                stored && stored->width ? *stored->width : whole_pixels(settings.inner.width),
                                stored && stored->height ? *stored->height : whole_pixels(settings.inner.height));
    if (stored && stored->has_position) gtk_window_move(gtk_window, stored->x, stored->y);
    if (stored && stored->maximized) gtk_window_maximize(gtk_window);
    if (settings.centred && !(stored && stored->has_position)) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    window->ground = adopt(gtk_css_provider_new());
    gtk_style_context_add_provider(gtk_widget_get_style_context(window->window),
                                   GTK_STYLE_PROVIDER(window->ground.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    views_.make_view(*window);
    accept_file_drops(*window);
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
    connect_signals(*window);
    if (menu_group_) gtk_widget_insert_action_group(window->window, menu_prefix_.c_str(), menu_group_.get());
    if (settings.theme) apply_theme_setting(settings.theme);
    // After its own theme is set: the window hears of the desktop's changes only.
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(on_theme_changed), window);
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name", G_CALLBACK(on_theme_changed), window);
    views_.load_front_end(*window);
    gtk_widget_show(GTK_WIDGET(window->view));
    result = {};
  });
  if (result && handlers_.changed) handlers_.changed();
  return result;
}

void ShellWindows::connect_signals(ShellWindow& window) {
  g_signal_connect(window.window, "delete-event", G_CALLBACK(on_delete), &window);
  g_signal_connect(window.window, "focus-in-event", G_CALLBACK(on_focus_in), &window);
  g_signal_connect(window.window, "focus-out-event", G_CALLBACK(on_focus_out), &window);
  g_signal_connect(window.window, "destroy", G_CALLBACK(on_destroy), &window);
}

void ShellWindows::install_menus(std::string_view prefix, GMenuModel* bar, GActionGroup* group) {
  menu_prefix_ = std::string(prefix);
  menu_group_ = add_ref(group);
  std::vector<GtkWidget*> toplevels;
  {
    std::scoped_lock lock(mutex_);
    for (const auto& [label, window] : windows_) {
      if (!window->destroyed && window->window != nullptr) toplevels.push_back(window->window);
    }
  }
  for (GtkWidget* toplevel : toplevels) gtk_widget_insert_action_group(toplevel, menu_prefix_.c_str(), group);
  gtk_application_set_menubar(app_, bar);
}

void ShellWindows::save_placements() const {
  std::vector<std::pair<std::string, GtkWindow*>> live;
  {
    std::scoped_lock lock(mutex_);
    for (const auto& [label, window] : windows_) {
      if (!window->destroyed) live.emplace_back(label, GTK_WINDOW(window->window));
    }
  }
  desktop::save_placements(placement_file_, live);
}

// ---- monitors ----------------------------------------------------------------------

std::optional<MonitorInfo> ShellWindows::primary_monitor() {
  std::optional<MonitorInfo> info;
  main_.run_and_wait([&] { info = primary_monitor_now(); });
  return info;
}

std::optional<double> ShellWindows::monitor_scale_at(double x, double y) {
  std::optional<double> scale;
  main_.run_and_wait([&] { scale = monitor_scale_now(x, y); });
  return scale;
}

std::optional<CursorPoint> ShellWindows::pointer_position() {
  std::optional<CursorPoint> point;
  main_.run_and_wait([&] { point = pointer_position_now(); });
  return point;
}

// ---- one window ----------------------------------------------------------------------

std::expected<void, ShellError> ShellWindows::show_window(std::string_view label) {
  return with_window(label, [&](ShellWindow& window) -> std::expected<void, ShellError> {
    gtk_widget_show_all(window.window);
    gtk_window_present(GTK_WINDOW(window.window));
    return {};
  });
}

void ShellWindows::destroy_window(std::string_view label) {
  main_.run_and_wait([&] {
    if (ShellWindow* window = find(label)) gtk_widget_destroy(window->window);
  });
}

std::expected<void, ShellError> ShellWindows::move_window(std::string_view label, std::int32_t x, std::int32_t y) {
  return with_window(label, [&](ShellWindow& window) -> std::expected<void, ShellError> {
    const double scale = display_scale();
    gtk_window_move(GTK_WINDOW(window.window), static_cast<int>(std::lround(x / scale)),
                    static_cast<int>(std::lround(y / scale)));
    return {};
  });
}

std::expected<void, ShellError> ShellWindows::request_close(std::string_view label) {
  if (!has_window(label)) return std::unexpected(no_window(label));
  // Through the queue: the close guard may ask the front end, which must not wait.
  // Not gtk_window_close: the delete event it sends is dropped while another window
  // holds a grab (a menu open in its bar, a dialog), and the window stayed. The close
  // takes the road a delete event takes instead.
  return main_.post([this, label = std::string(label)] {
    ShellWindow* window = find(label);
    if (window == nullptr) return;
    save_placements();
    if (!window->report(window_event::CloseRequested{})) gtk_widget_destroy(window->window);
  });
}

void ShellWindows::bring_forward(std::string_view label) {
  main_.run_and_wait([&] {
    ShellWindow* window = find(label);
    if (window == nullptr) return;
    gtk_window_deiconify(GTK_WINDOW(window->window));
    gtk_widget_show_all(window->window);
    gtk_window_present(GTK_WINDOW(window->window));
  });
}

std::vector<std::string> ShellWindows::window_labels() {
  std::vector<std::string> labels;
  std::scoped_lock lock(mutex_);
  for (const auto& [label, window] : windows_) {
    if (!window->destroyed) labels.push_back(label);
  }
  return labels;
}

bool ShellWindows::has_window(std::string_view label) { return find(label) != nullptr; }

std::optional<std::string> ShellWindows::window_title(std::string_view label) {
  std::optional<std::string> title;
  main_.run_and_wait([&] {
    ShellWindow* window = find(label);
    if (window == nullptr) return;
    if (const gchar* text = gtk_window_get_title(GTK_WINDOW(window->window))) title = std::string(text);
  });
  return title;
}

std::expected<void, ShellError> ShellWindows::set_window_title(std::string_view label, std::string_view title) {
  auto set = with_window(label, [&](ShellWindow& window) -> std::expected<void, ShellError> {
    gtk_window_set_title(GTK_WINDOW(window.window), std::string(title).c_str());
    return {};
  });
  if (set && handlers_.changed) handlers_.changed();
  return set;
}

std::optional<Appearance> ShellWindows::window_theme(std::string_view label) {
  std::optional<Appearance> theme;
  main_.run_and_wait([&] {
    ShellWindow* window = find(label);
    GtkSettings* settings = gtk_settings_get_default();
    if (window == nullptr || settings == nullptr) return;
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    const os::GCharPtr held(name);
    const std::string_view theme_name = name != nullptr ? std::string_view(name) : std::string_view();
    const bool dark = prefer_dark != FALSE || theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
    theme = dark ? Appearance::dark : Appearance::light;
  });
  return theme;
}

std::expected<void, ShellError> ShellWindows::set_window_theme(std::string_view label,
                                                               std::optional<Appearance> theme) {
  return with_window(label, [&](ShellWindow&) -> std::expected<void, ShellError> {
    apply_theme_setting(theme);
    return {};
  });
}

std::expected<void, ShellError> ShellWindows::set_window_background(std::string_view label, Rgba colour) {
  return with_window(label, [&](ShellWindow& window) -> std::expected<void, ShellError> {
    const std::string css = css_colour(colour);
    os::GErrorPtr error;
    if (!gtk_css_provider_load_from_data(window.ground.get(), css.c_str(), static_cast<gssize>(css.size()),
                                         os::ErrorOut(error))) {
      return std::unexpected(ShellError{os::message_of(error, "the colour was refused")});
    }
    return {};
  });
}

std::expected<void, ShellError> ShellWindows::set_view_background(std::string_view label, Rgba colour) {
  return with_window(label, [&](ShellWindow& window) -> std::expected<void, ShellError> {
    const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
    webkit_web_view_set_background_color(window.view, &rgba);
    return {};
  });
}

WindowFrameState ShellWindows::window_frame(std::string_view label) {
  WindowFrameState state;
  main_.run_and_wait([&] {
    ShellWindow* window = find(label);
    if (window == nullptr) return;
    state.visible = gtk_widget_get_visible(window->window) != FALSE;
    GdkWindow* surface = gtk_widget_get_window(window->window);
    if (surface == nullptr) return;
    state.minimised = (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    GdkRectangle frame;
    gdk_window_get_frame_extents(surface, &frame);
    const double scale = display_scale();
    state.frame = WindowRect{std::string(label), frame.x * scale, frame.y * scale, frame.width * scale,
                             frame.height * scale};
  });
  return state;
}

// ---- events to the pages -----------------------------------------------------------

std::expected<void, ShellError> ShellWindows::emit_to(std::string_view window, std::string_view event,
                                                      std::string_view payload) {
  if (!has_window(window)) return std::unexpected(no_window(window));
#ifdef OSMIRA_DESKTOP_AUTOMATION
  if (log_ != nullptr) log_->record(window, event, payload);
#endif
  return main_.post([this, label = std::string(window), event_name = std::string(event),
                     script = emit_event_script(event, payload)] {
    if (ShellWindow* target = find(label); target != nullptr && target->listeners.listens(event_name)) {
      WebViews::run_script(target->view, script);
    }
  });
}

std::expected<void, ShellError> ShellWindows::emit_all(std::string_view event, std::string_view payload) {
#ifdef OSMIRA_DESKTOP_AUTOMATION
  if (log_ != nullptr) log_->record(kEveryWindow, event, payload);
#endif
  return main_.post([this, event_name = std::string(event), script = emit_event_script(event, payload)] {
    std::scoped_lock lock(mutex_);
    for (const auto& [label, window] : windows_) {
      if (window->destroyed || !window->listeners.listens(event_name)) continue;
      WebViews::run_script(window->view, script);
    }
  });
}

}  // namespace osmirapdf::desktop
