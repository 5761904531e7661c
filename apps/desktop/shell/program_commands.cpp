/*
 * Fills the command table and builds the preference and application-information hooks, tying each
 * group of commands to the shell's registry, windows and dialogs. Most callbacks hold the shell by
 * reference, so it must outlive the table and the hooks. The engine client and the session are
 * looked up when a callback runs, and their absence is handled there, so registration does not
 * depend on them. The lifecycle services are shared by the quit and update commands, and the
 * update commands also take the installer. TabDrag is fetched during registration and so must be
 * in the registry beforehand.
 */
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "launcher.hpp"
#include "native_menus.hpp"
#include "osmirapdf/desktop/app/document_commands.hpp"
#include "osmirapdf/desktop/app/edit_commands.hpp"
#include "osmirapdf/desktop/app/query_commands.hpp"
#include "osmirapdf/desktop/app/system_motion.hpp"
#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/client/tile_requests.hpp"
#include "osmirapdf/desktop/commands/prefs.hpp"
#include "osmirapdf/desktop/crash/crash_commands.hpp"
#include "osmirapdf/desktop/folders/folder_commands.hpp"
#include "osmirapdf/desktop/menus/menu_commands.hpp"
#include "osmirapdf/desktop/network/network_commands.hpp"
#include "osmirapdf/desktop/open/document_opener.hpp"
#include "osmirapdf/desktop/open/open_commands.hpp"
#include "osmirapdf/desktop/open/several.hpp"
#include "osmirapdf/desktop/print/print_commands.hpp"
#include "osmirapdf/desktop/recent/recent_commands.hpp"
#include "osmirapdf/desktop/recent/recent_files.hpp"
#include "osmirapdf/desktop/save/save_commands.hpp"
#include "osmirapdf/desktop/session/session_locate.hpp"
#include "osmirapdf/desktop/session/session_restore.hpp"
#include "osmirapdf/desktop/store/config_dir.hpp"
#include "osmirapdf/desktop/update/update_commands.hpp"
#include "osmirapdf/desktop/update/update_install.hpp"
#include "osmirapdf/desktop/update/update_state.hpp"
#include "osmirapdf/desktop/windows/tab_drag.hpp"
#include "osmirapdf/desktop/windows/unsaved.hpp"
#include "osmirapdf/desktop/windows/window_commands.hpp"
#include "program_services.hpp"
#include "shell.hpp"

namespace osmirapdf::desktop {
namespace {

// The update commands, and the installation at the end of a normal exit. Restarting
// into the update starts the replaced AppImage, not this process's own image.
void register_updates(Shell& shell, CommandTable& table, std::shared_ptr<LifecycleServices> lifecycle,
                      std::shared_ptr<UpdateInstaller> installer) {
  // The folder is looked up at each call, and no running marker is written when there is none.
  const auto folder = [&shell] { return config_dir(shell.config().identifier); };
  register_update_commands(
      table, shell.registry(),
      UpdateCommandServices{
          .events = &shell.windows(),
          .service = [&shell] { return program_update_service(shell.registry()); },
          .installer = std::move(installer),
          .save_session = [lifecycle] { lifecycle->documents->save_session(); },
          .mark_clean_exit = [lifecycle] { mark_clean_exit(*lifecycle); },
          .write_running_marker = [folder] { if (const auto dir = folder()) (void)write_running_marker(*dir); },
          .restart =
              [&shell, lifecycle] {
                // The engines are stopped first, then the crash monitoring, and only then is the
                // restart asked for.
                lifecycle->engines->stop_all();
                lifecycle->program->stop_crash_monitoring();
                // The AppImage runtime sets APPIMAGE to the path of the image file itself. Without
                // it the program was not started from an AppImage, and /proc/self/exe names the
                // running executable instead.
                const char* appimage = std::getenv("APPIMAGE");
                shell.application().restart(appimage != nullptr ? std::filesystem::path(appimage)
                                                                : "/proc/self/exe");
              },
          .open_uri = open_uri,
          .site_address = std::string(site_address())});
}

// set_unsaved, quit, cancel_quit, restart_app and the session's commands.
void register_quit_commands(Shell& shell, CommandTable& table, std::shared_ptr<LifecycleServices> lifecycle) {
  // The exit is posted to the main thread's loop, not requested inside the command. The inner
  // lambda runs later and again refers to the shell, which must still exist by then.
  const auto exit = [&shell] { (void)shell.post_to_main([&shell] { shell.application().request_exit(0); }); };
  register_unsaved_commands(table, shell.registry(), shell.windows(),
                            QuitActions{.exit = exit, .restart = [lifecycle] { restart_program(*lifecycle); }});
  // Without a registered engine client no document belongs to any window, so the answer is false.
  const auto in_window = [&shell](protocol::DocId doc, std::string_view window) {
    auto* engines = shell.registry().try_state<EngineClient>();
    return engines != nullptr && engines->opened().belongs_to(doc, window);
  };
  // Does nothing while no session is registered. The sources are gathered afresh for each save,
  // whereas the document_path given below is taken once, at registration.
  const auto save_now = [&shell] {
    if (auto* session = shell.registry().try_state<Session>()) save_session(*session, session_sources(shell));
  };
  register_session_commands(table, shell.registry(),
                            SessionTabsSources{.document_in_window = in_window,
                                               .document_path = session_sources(shell).document_path,
                                               .save_now = save_now});
  // Restoring a session and locating a file share this one way of opening, so both put the
  // document into the window they name by the same route.
  const auto open = [&shell](std::string_view window, const std::filesystem::path& path) {
    return open_file_for_window(shell.registry(), shell.windows(), window, path);
  };
  register_session_restore_commands(table, shell.registry(), shell.window_context(), open);
  register_session_locate_commands(table, shell.registry(), LocateServices{shell.dialogs(), shell.windows(), open});
}

// Prints run on the main thread over the shell's windows; their bands are fetched on
// a thread of their own, cancels sent from the blocking pool.
PrintServices print_services(Shell& shell) {
  // The callbacks refer to the shell, and `events` is a plain pointer to its windows, so the
  // result must not be used after the shell is gone.
  return PrintServices{
      .post = [&shell](std::function<void()> task) { return shell.post_to_main(std::move(task)); },
      .spawn = [&shell](std::function<void()> task) { shell.spawn_blocking(std::move(task)); },
      .run = [&shell](std::string_view window, os::PrintJob job, std::unique_ptr<os::PrintPages> pages,
                      os::PrintEnded ended) {
        // The job, the pages and the end callback are handed over whole; nothing of them is kept
        // here.
        shell.dialogs().run_print(window, std::move(job), std::move(pages), std::move(ended));
      },
      .events = &shell.windows()};
}

}  // namespace

AppCommandHooks app_command_hooks(Shell& shell) {
  // The folder is resolved once and captured below. Without one the preferences start from their
  // defaults with an empty file path.
  const auto folder = config_dir(shell.config().identifier);
  // Prefs is neither copied nor moved: it is made where it lives, as Prefs::load makes it.
  auto file = folder ? *folder / kPreferencesFile : std::filesystem::path();
  // The file must be read before the next statement, which moves the path away.
  const Preferences stored = folder ? read_preferences_file(file) : Preferences{};
  auto prefs = std::make_shared<Prefs>(std::move(file), stored);
  // The windows read the theme from it.
  shell.registry().manage(prefs);
  AppCommandHooks hooks;
  // The window's label is ignored: all windows share one set of preferences, kept alive by this
  // pointer as well as by the registry.
  hooks.preferences = [prefs](std::string_view) { return prefs->preferences(); };
  hooks.set_preferences = [&shell, prefs, folder](
                              std::string_view, const Preferences& value) -> std::expected<void, DesktopError> {
    // The follow-up actions are built anew for each change and passed to set_preferences below.
    // delete_session is left unset when there is no configuration folder, which also keeps the
    // empty `folder` from being dereferenced in the capture.
    PrefsHooks follow;
    follow.apply_theme = [&shell](Theme theme) { apply_theme_preference(shell.window_context(), theme); };
    follow.clear_recent = [&shell] { clear_recent(shell.registry()); };
    follow.mark_session_changed = [&shell] {
      if (auto* session = shell.registry().try_state<Session>()) session->mark_changed();
    };
    // Through the session, so that no save in flight lands after the deletion.
    if (folder) follow.delete_session = [&shell, file = *folder / kSessionFile] {
      // The file is deleted directly only when no session is registered to go through.
      if (auto* session = shell.registry().try_state<Session>()) return delete_session(*session);
      delete_session_file(file);
    };
    set_preferences(*prefs, value, shell.windows(), follow);
    return {};
  };
  // The configuration is captured by copy, so this hook does not refer to the shell. The WebKit
  // numbers come from the library loaded at run time, not from the headers the program was built
  // with.
  hooks.app_info = [config = shell.config()] {
    return AppInfo{.version = std::string(config.version),
                   .webview_version = webview_version_text(webkit_get_major_version(), webkit_get_minor_version(),
                                                           webkit_get_micro_version())};
  };
  return hooks;
}

void register_program_commands(Shell& shell, CommandTable& table, std::shared_ptr<LifecycleServices> lifecycle,
                               std::shared_ptr<UpdateInstaller> installer) {
  // Only registration happens here; the callbacks run when a command is called. The table must
  // therefore be complete before a page can call into it, which run ensures by filling it before
  // the shell's loop starts.
  StateRegistry& registry = shell.registry();
  register_tile_commands(table, registry);
  register_document_commands(table, registry, shell.windows());
  register_query_commands(table, registry);
  register_edit_commands(table, engine_edit_requester(registry));
  // TabDrag is taken from the registry at once, not on first use, so it has to be managed before
  // this function is called, as run does.
  register_window_commands(table, registry, shell.window_context(), registry.state<TabDrag>(),
                           engine_tab_mover(registry));
  register_recent_commands(table, registry);
  register_open_commands(table, registry, shell.windows(), shell.dialogs());
  register_save_commands(table, registry, shell.windows(), shell.dialogs());
  register_several_commands(table, registry, shell.windows(), shell.dialogs());
  register_folder_commands(table, registry, shell.dialogs(), shell.dialogs());
  register_system_motion_command(table);
  // The lifecycle pointer is copied here and again for the updates, because both groups keep it in
  // their callbacks. The installer has a single taker in this function and is moved.
  register_quit_commands(shell, table, lifecycle);
  register_crash_commands(table, registry, shell.windows());
  register_network_commands(table, registry);
  register_updates(shell, table, lifecycle, std::move(installer));
  register_print_commands(table, registry, print_services(shell));
  register_menu_commands(table, registry,
                         MenuCommandHooks{.store_state =
                                              [&shell](std::string_view window, std::vector<CommandState> states) {
                                                // The states are moved on, and store_menu_state
                                                // queues its work on the main thread's loop, so the
                                                // command does not wait for the menu to change.
                                                store_menu_state(shell, window, std::move(states));
                                              },
                                          .show_licences = [&shell] { return show_licences(shell); }});
}

}  // namespace osmirapdf::desktop
