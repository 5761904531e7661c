#include "osmirapdf/desktop/window_events.hpp"

#include <cstdlib>
#include <utility>

#include "app/call_if_set.hpp"
#include "log/log.hpp"
#include "osmirapdf/desktop/app_config.hpp"
#include "osmirapdf/desktop/config_dir.hpp"
#include "osmirapdf/desktop/graphics.hpp"
#include "osmirapdf/desktop/pending_opens.hpp"
#include "osmirapdf/desktop/watcher.hpp"

namespace osmirapdf::desktop {
namespace {

std::optional<std::filesystem::path> resolve_config_dir(const LifecycleServices& services) {
  return services.config_dir ? services.config_dir() : config_dir(kAppIdentifier);
}

// Every state the window had a part in lets go of it, the engine before the
// watcher and the registry, the menus and the front ends told last.
void clean_up_window(AppHandle& app, const LifecycleServices& services, std::string_view window) {
  call_if_set(services.unsaved_forget_window, window);
  call_if_set(services.session_forget_window, window);
  call_if_set(services.engines_close_window, window);
  forget_window(app.registry().state<Watcher>(), window);
  call_if_set(services.windows_remove, window);
  call_if_set(services.held_forget_window, window);
  app.registry().state<PendingOpens>().forget_window(window);
  call_if_set(services.several_forget_window, window);
  call_if_set(services.refresh_menus, std::optional<std::string_view>(window));
  call_if_set(services.emit_windows_changed);
}

}  // namespace

bool on_window_event(AppHandle& app, const LifecycleServices& services, std::string_view window,
                     const WindowEvent& event) {
  struct Visitor {
    AppHandle& app;
    const LifecycleServices& services;
    std::string_view window;

    bool operator()(const window_event::CloseRequested&) const {
      return services.unsaved_close_check && !services.unsaved_close_check(window);
    }
    bool operator()(const window_event::Destroyed&) const {
      clean_up_window(app, services, window);
      return false;
    }
    bool operator()(const window_event::Focused& focus) const {
      if (!focus.gained) return false;
      call_if_set(services.windows_focused, window);
      call_if_set(services.session_mark_changed);
      call_if_set(services.refresh_menus, std::optional<std::string_view>());
      return false;
    }
    bool operator()(const window_event::FileDrag& drag) const {
      call_if_set(services.open_drag_event, window, drag);
      return false;
    }
    bool operator()(const window_event::ThemeChanged&) const {
      call_if_set(services.window_prefs, window);
      return false;
    }
  };
  return std::visit(Visitor{app, services, window}, event);
}

void on_second_launch(AppHandle& app, const LifecycleServices& services, const std::vector<std::string>& arguments,
                      const std::optional<std::filesystem::path>& current_dir) {
  // The second process counted its own start before it found this one.
  if (const auto folder = resolve_config_dir(services)) forget_second_start(*folder);
  std::vector<std::filesystem::path> paths = os_open_arguments(arguments, current_dir);
  if (app.registry().state<PendingOpens>().offer(paths)) return;

  std::expected<std::string, DesktopError> target =
      std::unexpected(DesktopError(desktop_error::Internal{"no window can be had"}));
  if (services.window_for_second_launch) target = services.window_for_second_launch();
  if (!target) {
    logger(kAppLogTarget)->warn("no window for a second launch's files: {}", app_error_text(target.error()));
    return;
  }
  if (paths.empty()) call_if_set(services.bring_window_forward, *target);
  if (!paths.empty()) call_if_set(services.open_documents, *target, std::move(paths));
}

void on_run_event(AppHandle&, const LifecycleServices& services, RunEvent event) {
  switch (event) {
    case RunEvent::exit:
      call_if_set(services.save_session);
      mark_clean_exit(services);
      call_if_set(services.engines_stop_all);
      call_if_set(services.stop_crash_monitoring);
      call_if_set(services.install_ready_update);
      return;
    case RunEvent::exit_requested:
      call_if_set(services.save_session_quitting);
      return;
  }
}

void mark_clean_exit(const LifecycleServices& services) {
  const auto folder = resolve_config_dir(services);
  if (!folder) return;
  // While an offer waits, the mark stays so that the next start offers it again.
  if (!services.recovery_pending || !services.recovery_pending()) clear_running_mark(*folder);
  finish_graphics_start(*folder);
}

void restart_program(const LifecycleServices& services) {
  call_if_set(services.save_session_quitting);
  call_if_set(services.engines_stop_all);
  call_if_set(services.stop_crash_monitoring);
  mark_clean_exit(services);
  call_if_set(services.restart);
  // A shell's restart that came back leaves nothing sound to go on with.
  std::abort();
}

}  // namespace osmirapdf::desktop
