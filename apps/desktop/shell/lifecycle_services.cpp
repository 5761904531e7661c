/*
 * Connects the lifecycle's four interfaces to the running shell, and gives the session code its
 * sources. Each part keeps a reference to the shell and looks up what it needs in the registry
 * when called, so state registered later is still found. State fetched with `try_state` may be
 * absent, and the step then does nothing or reports an empty answer; state fetched with `state` is
 * used without a check. The shell must outlive the parts and the callbacks made here.
 */
#include "native_menus.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/commands/prefs.hpp"
#include "osmirapdf/desktop/crash/native_crashes.hpp"
#include "osmirapdf/desktop/open/document_opener.hpp"
#include "osmirapdf/desktop/open/several.hpp"
#include "osmirapdf/desktop/session/session_locate.hpp"
#include "osmirapdf/desktop/store/config_dir.hpp"
#include "osmirapdf/desktop/update/update_install.hpp"
#include "osmirapdf/desktop/update/update_state.hpp"
#include "osmirapdf/desktop/windows/unsaved.hpp"
#include "program_services.hpp"
#include "shell.hpp"

namespace osmirapdf::desktop {
namespace {

// The windows' part: the registry's Windows, the shell's windows and the menus.
class ShellWindowsPart final : public WindowsLifecycle {
 public:
  explicit ShellWindowsPart(Shell& shell) : shell_(shell) {}

  void focused(std::string_view window) override { shell_.registry().state<Windows>().window_focused(window); }
  void forget(std::string_view window) override { shell_.registry().state<Windows>().forget_window(window); }
  // With a label, only that window's stored command states are dropped. Without one, the present
  // bar's items are brought up to date, which is cheaper than a rebuild.
  void refresh_menus(std::optional<std::string_view> destroyed) override {
    if (destroyed) {
      forget_menu_state(shell_, *destroyed);
    } else {
      request_menu_apply(shell_);
    }
  }
  void windows_changed() override {
    // The bar lists the open windows, so a changed list needs new entries. Applying the state
    // would not do: it only alters items that the bar already has.
    request_menu_rebuild(shell_);
    emit_windows_changed(shell_.windows());
  }
  // The shell reports the appearance the window has now.
  void theme_changed(std::string_view window) override {
    // When the shell cannot tell the window's theme, the preferences step is skipped.
    if (const auto reported = shell_.windows().window_theme(window)) {
      window_prefs(shell_.window_context(), window, *reported);
    }
  }
  std::expected<std::string, DesktopError> window_for_second_launch() override {
    return window_for_documents(shell_.window_context());
  }
  void bring_forward(std::string_view window) override { shell_.windows().bring_forward(window); }

 private:
  Shell& shell_;
};

// The documents layer's part: opening, the unsaved windows' questions, the held and
// several-file questions, and the session.
class DocumentsPart final : public DocumentsLifecycle {
 public:
  explicit DocumentsPart(Shell& shell) : shell_(shell) {}

  bool may_close(std::string_view window) override {
    return confirm_close_event(shell_.registry().state<Unsaved>(), shell_.windows(), window);
  }
  void forget_unsaved(std::string_view window) override {
    // Both records go together, the window's own flag and its list of unsaved documents, so a
    // closed window leaves neither behind.
    Unsaved& unsaved = shell_.registry().state<Unsaved>();
    unsaved.set_window_unsaved(window, false);
    unsaved.set_unsaved_docs(window, {});
  }
  void forget_session_window(std::string_view window) override {
    if (auto* session = shell_.registry().try_state<Session>()) {
      // The qualified name is needed: inside the class, the member of the same name hides the free
      // function. Recovery is passed as a pointer and may be null.
      desktop::forget_session_window(*session, shell_.registry().try_state<Recovery>(), window);
    }
  }
  void forget_held(std::string_view window) override {
    if (auto* held = shell_.registry().try_state<Held>()) held->forget_window(window);
  }
  void forget_several(std::string_view window) override {
    if (auto* several = shell_.registry().try_state<Several>()) several->forget_window_questions(window);
  }
  void session_changed() override {
    if (auto* session = shell_.registry().try_state<Session>()) session->mark_changed();
  }
  void file_drag(std::string_view window, const window_event::FileDrag& drag) override {
    // The registry goes along with the window context here and in `open`, because both calls reach
    // into the documents layer's state.
    emit_open_drag_event(shell_.registry(), shell_.window_context(), window, drag);
  }
  void open(std::string_view window, std::vector<std::filesystem::path> files) override {
    open_in_window(shell_.registry(), shell_.window_context(), window, std::move(files));
  }
  void save_session() override { save(false); }
  void save_session_quitting() override { save(true); }
  bool recovery_pending() override {
    // No recovery state counts as nothing pending.
    const auto* recovery = shell_.registry().try_state<Recovery>();
    return recovery != nullptr && recovery->pending();
  }

 private:
  // Both kinds of save share this path and differ only in the final call. Without a session there
  // is nothing to save, and the placements are not asked for either.
  void save(bool quitting) {
    auto* session = shell_.registry().try_state<Session>();
    if (session == nullptr) return;
    Shell& shell = shell_;
    // Window placements belong to the main thread, while the save may run elsewhere, so the
    // callback posts the work there. It captures the shell rather than `this`, and a refused post
    // is ignored.
    const auto sizes = [&shell] { (void)shell.post_to_main([&shell] { shell.windows().save_placements(); }); };
    const bool pending = recovery_pending();
    if (quitting) return begin_quit(*session, session_sources(shell), sizes, pending);
    save_session_now(*session, session_sources(shell), sizes, pending);
  }

  Shell& shell_;
};

// The engine client's part. Stopping an engine waits for its process, which the main
// thread must not do; at exit the program waits for them all anyway.
class EnginesPart final : public EnginesLifecycle {
 public:
  explicit EnginesPart(Shell& shell) : shell_(shell) {}

  void close_window(std::string_view window) override {
    // The label is copied because the caller's view may be gone by the time a pool thread runs the
    // task. The engine client is looked up inside the task, on that thread.
    shell_.spawn_blocking([&shell = shell_, label = std::string(window)] {
      if (auto* engines = shell.registry().try_state<EngineClient>()) engines->close_window(label);
    });
  }
  void stop_all() override {
    // Runs on the caller's thread, not on the pool as close_window does, so the exit does not go
    // on past it early.
    if (auto* engines = shell_.registry().try_state<EngineClient>()) engines->stop_all();
  }

 private:
  Shell& shell_;
};

// The program's part: its folder, the crash monitor, the update waiting to be
// installed and the shell's restart.
class ProgramPart final : public ProgramLifecycle {
 public:
  ProgramPart(Shell& shell, std::shared_ptr<UpdateInstaller> installer)
      : shell_(shell), installer_(std::move(installer)) {}

  std::optional<std::filesystem::path> config_dir() override {
    return desktop::config_dir(shell_.config().identifier);
  }
  void stop_crash_monitoring() override {
    if (auto* crashes = shell_.registry().try_state<NativeCrashes>()) crashes->monitor->stop_crash_monitoring();
  }
  void install_ready_update() override {
    if (auto* updates = shell_.registry().try_state<Updates>()) {
      // The installer is dereferenced here, so the part must be built with a non-null one. The key
      // is fetched at the time of the install.
      install_on_exit(*updates, program_update_service(shell_.registry()).public_key, *installer_);
    }
  }
  void restart() override { shell_.application().restart(); }

 private:
  Shell& shell_;
  const std::shared_ptr<UpdateInstaller> installer_;
};

}  // namespace

// Each part is a separate object sharing only the shell. The installer's ownership is passed on to
// the program part, which keeps it for the exit.
LifecycleServices lifecycle_services(Shell& shell, std::shared_ptr<UpdateInstaller> installer) {
  return LifecycleServices{.windows = std::make_shared<ShellWindowsPart>(shell),
                           .documents = std::make_shared<DocumentsPart>(shell),
                           .engines = std::make_shared<EnginesPart>(shell),
                           .program = std::make_shared<ProgramPart>(shell, std::move(installer))};
}

// Hands over functions rather than values, so a save reads the preferences, paths and focus as
// they are when it asks, not as they were when the sources were made.
SessionSources session_sources(Shell& shell) {
  return SessionSources{
      .preferences = [&shell] { return shell.registry().state<Prefs>().preferences(); },
      .document_path = [&shell](protocol::DocId doc) -> std::optional<std::filesystem::path> {
        // With no engine client registered there is nowhere to look the document up, so it has no
        // path.
        if (auto* engines = shell.registry().try_state<EngineClient>()) return engines->opened().path_of(doc);
        return std::nullopt;
      },
      .last_focused_window = [&shell] { return shell.registry().state<Windows>().last_focused_window(); }};
}

}  // namespace osmirapdf::desktop
