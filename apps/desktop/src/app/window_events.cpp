/*
 * Turns the events of windows and of the whole program into calls on the document, engine, window
 * and program services. Window events are sent by type to a visitor, a second launch hands its
 * files to the pending opens or to a window, and the exit and restart paths save the session
 * before they stop the engines. The order of the calls matters throughout, as later steps work on
 * what earlier ones have saved or let go.
 */
#include "osmirapdf/desktop/app/window_events.hpp"

#include <cstdlib>
#include <utility>

#include "error/log.hpp"
#include "osmirapdf/desktop/open/pending_opens.hpp"
#include "osmirapdf/desktop/store/config_dir.hpp"
#include "osmirapdf/desktop/system/app_config.hpp"
#include "osmirapdf/desktop/toolkit/graphics.hpp"
#include "osmirapdf/desktop/watch/watcher.hpp"

namespace osmirapdf::desktop {

std::expected<std::string, DesktopError> WindowsLifecycle::window_for_second_launch() {
  // With this answer on_second_launch logs a warning and opens nothing.
  return std::unexpected(desktop_error::Internal{"no window can be had"});
}

// The namespace has to be spelled out: a bare config_dir() here would name this member itself.
std::optional<std::filesystem::path> ProgramLifecycle::config_dir() { return desktop::config_dir(kAppIdentifier); }

namespace {

// Every state the window had a part in lets go of it, the engine before the
// watcher and the registry, the menus and the front ends told last.
void clean_up_window(AppHandle& app, const LifecycleServices& services, std::string_view window) {
  services.documents->forget_unsaved(window);
  services.documents->forget_session_window(window);
  services.engines->close_window(window);
  forget_window(app.registry().state<Watcher>(), window);
  services.windows->forget(window);
  services.documents->forget_held(window);
  app.registry().state<PendingOpens>().forget_window(window);
  services.documents->forget_several(window);
  // Only now is the window gone from the state above, so the menus and the listeners are not told
  // of it as if it were still there.
  services.windows->refresh_menus(window);
  services.windows->windows_changed();
}

}  // namespace

// True comes only from a close request that the documents do not allow; the other events are acted
// on and give false. Clean-up hangs on Destroyed and not on the request, because a refused close
// leaves the window in use.
bool on_window_event(AppHandle& app, const LifecycleServices& services, std::string_view window,
                     const WindowEvent& event) {
  struct Visitor {
    AppHandle& app;
    const LifecycleServices& services;
    std::string_view window;

    bool operator()(const window_event::CloseRequested&) const { return !services.documents->may_close(window); }
    bool operator()(const window_event::Destroyed&) const {
      clean_up_window(app, services, window);
      return false;
    }
    bool operator()(const window_event::Focused& focus) const {
      // Losing the focus changes nothing here; the window that gains it does the work.
      if (!focus.gained) return false;
      services.windows->focused(window);
      services.documents->session_changed();
      services.windows->refresh_menus(std::nullopt);
      return false;
    }
    bool operator()(const window_event::FileDrag& drag) const {
      services.documents->file_drag(window, drag);
      return false;
    }
    bool operator()(const window_event::ThemeChanged&) const {
      services.windows->theme_changed(window);
      return false;
    }
  };
  // std::visit needs a call for each kind of event, so a new kind without its own operator does
  // not compile.
  return std::visit(Visitor{app, services, window}, event);
}

void on_second_launch(AppHandle& app, const LifecycleServices& services, const std::vector<std::string>& arguments,
                      const std::optional<std::filesystem::path>& current_dir) {
  // The second process counted its own start before it found this one.
  if (const auto folder = services.program->config_dir()) forget_second_start(*folder);
  std::vector<std::filesystem::path> paths = os_open_arguments(arguments, current_dir);
  // The pending opens get the first chance at the files. When they decline, the list is still
  // needed below, which is why it is not moved into the offer.
  if (app.registry().state<PendingOpens>().offer(paths)) return;

  const std::expected<std::string, DesktopError> target = services.windows->window_for_second_launch();
  if (!target) {
    logger(kAppLogTarget)->warn("no window for a second launch's files: {}", app_error_text(target.error()));
    return;
  }
  // A launch without files only wants to see the program, so the window is raised and nothing is
  // opened.
  if (paths.empty()) {
    services.windows->bring_forward(*target);
  } else {
    services.documents->open(*target, std::move(paths));
  }
}

void on_run_event(AppHandle&, const LifecycleServices& services, RunEvent event) {
  switch (event) {
    case RunEvent::exit:
      // The session is saved while the engines still run, and the update comes last, when they
      // have been told to stop.
      services.documents->save_session();
      mark_clean_exit(services);
      services.engines->stop_all();
      services.program->stop_crash_monitoring();
      services.program->install_ready_update();
      return;
    case RunEvent::exit_requested:
      services.documents->save_session_quitting();
      return;
  }
}

void mark_clean_exit(const LifecycleServices& services) {
  const auto folder = services.program->config_dir();
  // Without a settings folder there is no mark to clear.
  if (!folder) return;
  // While an offer waits, the mark stays so that the next start offers it again.
  if (!services.documents->recovery_pending()) clear_running_mark(*folder);
  // Runs whether or not a recovery offer is still waiting; only the running mark depends on that.
  finish_graphics_start(*folder);
}

void restart_program(const LifecycleServices& services) {
  services.documents->save_session_quitting();
  services.engines->stop_all();
  services.program->stop_crash_monitoring();
  // This has to come before the restart, which is not expected to return; a mark left behind would
  // still be there for the next start.
  mark_clean_exit(services);
  services.program->restart();
  // A shell's restart that came back leaves nothing sound to go on with.
  std::abort();
}

}  // namespace osmirapdf::desktop
