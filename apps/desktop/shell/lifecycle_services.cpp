#include "native_menus.hpp"
#include "osmirapdf/desktop/config_dir.hpp"
#include "osmirapdf/desktop/document_opener.hpp"
#include "osmirapdf/desktop/engine_client.hpp"
#include "osmirapdf/desktop/native_crashes.hpp"
#include "osmirapdf/desktop/prefs.hpp"
#include "osmirapdf/desktop/session_locate.hpp"
#include "osmirapdf/desktop/several.hpp"
#include "osmirapdf/desktop/unsaved.hpp"
#include "program_services.hpp"
#include "shell.hpp"

namespace osmirapdf::desktop {
namespace {

// The windows' part: the registry's Windows, the shell's windows and the menus.
void window_services(Shell& shell, LifecycleServices& services) {
  services.window_for_second_launch = [&shell] { return window_for_documents(shell.window_context()); };
  services.bring_window_forward = [&shell](std::string_view window) { shell.windows().bring_forward(window); };
  services.windows_focused = [&shell](std::string_view window) {
    shell.registry().state<Windows>().window_focused(window);
  };
  services.windows_remove = [&shell](std::string_view window) {
    shell.registry().state<Windows>().forget_window(window);
  };
  services.emit_windows_changed = [&shell] {
    request_menu_rebuild(shell);
    emit_windows_changed(shell.windows());
  };
  // The shell reports the appearance the window has now.
  services.window_prefs = [&shell](std::string_view window) {
    if (const auto reported = shell.windows().window_theme(window)) {
      window_prefs(shell.window_context(), window, *reported);
    }
  };
  services.refresh_menus = [&shell](std::optional<std::string_view> destroyed) {
    if (destroyed) {
      forget_menu_state(shell, *destroyed);
    } else {
      request_menu_apply(shell);
    }
  };
}

// The documents layer's part: opening, the unsaved windows' questions, the held and
// several-file questions, and the session.
void document_services(Shell& shell, LifecycleServices& services) {
  services.open_documents = [&shell](std::string_view window, std::vector<std::filesystem::path> files) {
    open_in_window(shell.registry(), shell.window_context(), window, std::move(files));
  };
  services.open_drag_event = [&shell](std::string_view window, const window_event::FileDrag& drag) {
    emit_open_drag_event(shell.registry(), shell.window_context(), window, drag);
  };
  services.several_forget_window = [&shell](std::string_view window) {
    if (auto* several = shell.registry().try_state<Several>()) several->forget_window_questions(window);
  };
  services.unsaved_close_check = [&shell](std::string_view window) {
    return confirm_close_event(shell.registry().state<Unsaved>(), shell.windows(), window);
  };
  services.unsaved_forget_window = [&shell](std::string_view window) {
    Unsaved& unsaved = shell.registry().state<Unsaved>();
    unsaved.set_window_unsaved(window, false);
    unsaved.set_unsaved_docs(window, {});
  };
  services.held_forget_window = [&shell](std::string_view window) {
    if (auto* held = shell.registry().try_state<Held>()) held->forget_window(window);
  };
  services.session_forget_window = [&shell](std::string_view window) {
    if (auto* session = shell.registry().try_state<Session>()) {
      forget_session_window(*session, shell.registry().try_state<Recovery>(), window);
    }
  };
  services.recovery_pending = [&shell] {
    const auto* recovery = shell.registry().try_state<Recovery>();
    return recovery != nullptr && recovery->pending();
  };
  services.session_mark_changed = [&shell] {
    if (auto* session = shell.registry().try_state<Session>()) session->mark_changed();
  };
  const auto saving = [&shell, pending = services.recovery_pending](bool quitting) {
    auto* session = shell.registry().try_state<Session>();
    if (session == nullptr) return;
    const auto sizes = [&shell] { (void)shell.post_to_main([&shell] { shell.windows().save_placements(); }); };
    if (quitting) return begin_quit(*session, session_sources(shell), sizes, pending());
    save_session_now(*session, session_sources(shell), sizes, pending());
  };
  services.save_session = [saving] { saving(false); };
  services.save_session_quitting = [saving] { saving(true); };
}

// The engines', the crash monitor's and the application's part in the end.
void program_services(Shell& shell, LifecycleServices& services) {
  services.config_dir = [identifier = shell.config().identifier] { return config_dir(identifier); };
  // Stopping an engine waits for its process, which the main thread must not do; at
  // exit the program waits for them all anyway.
  services.engines_close_window = [&shell](std::string_view window) {
    shell.spawn_blocking([&shell, label = std::string(window)] {
      if (auto* engines = shell.registry().try_state<EngineClient>()) engines->close_window(label);
    });
  };
  services.engines_stop_all = [&shell] {
    if (auto* engines = shell.registry().try_state<EngineClient>()) engines->stop_all();
  };
  services.stop_crash_monitoring = [&shell] {
    if (auto* crashes = shell.registry().try_state<NativeCrashes>()) crashes->monitor->stop_crash_monitoring();
  };
  services.restart = [&shell] { shell.application().restart(); };
}

}  // namespace

LifecycleServices lifecycle_services(Shell& shell) {
  LifecycleServices services;
  window_services(shell, services);
  document_services(shell, services);
  program_services(shell, services);
  return services;
}

SessionSources session_sources(Shell& shell) {
  return SessionSources{
      .preferences = [&shell] { return shell.registry().state<Prefs>().preferences(); },
      .document_path = [&shell](protocol::DocId doc) -> std::optional<std::filesystem::path> {
        if (auto* engines = shell.registry().try_state<EngineClient>()) return engines->opened().path_of(doc);
        return std::nullopt;
      },
      .last_focused_window = [&shell] { return shell.registry().state<Windows>().last_focused_window(); }};
}

}  // namespace osmirapdf::desktop
