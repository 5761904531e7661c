#include "run.hpp"

#include <pthread.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/desktop/config_dir.hpp"
#include "osmirapdf/desktop/crash_commands.hpp"
#include "osmirapdf/desktop/crash_reports.hpp"
#include "osmirapdf/desktop/crash_setup.hpp"
#include "osmirapdf/desktop/document_commands.hpp"
#include "osmirapdf/desktop/document_opener.hpp"
#include "osmirapdf/desktop/edit_commands.hpp"
#include "osmirapdf/desktop/engine_events.hpp"
#include "osmirapdf/desktop/engine_setup.hpp"
#include "osmirapdf/desktop/engines.hpp"
#include "osmirapdf/desktop/folder_commands.hpp"
#include "osmirapdf/desktop/folders.hpp"
#include "osmirapdf/desktop/json_text.hpp"
#include "osmirapdf/desktop/menu_commands.hpp"
#include "osmirapdf/desktop/native_crashes.hpp"
#include "osmirapdf/desktop/network_commands.hpp"
#include "osmirapdf/desktop/open_commands.hpp"
#include "osmirapdf/desktop/panic_reports.hpp"
#include "osmirapdf/desktop/pending_opens.hpp"
#include "osmirapdf/desktop/prefs.hpp"
#include "osmirapdf/desktop/print_commands.hpp"
#include "osmirapdf/desktop/query_commands.hpp"
#include "osmirapdf/desktop/recent_commands.hpp"
#include "osmirapdf/desktop/recent_files.hpp"
#include "osmirapdf/desktop/recent_recording.hpp"
#include "osmirapdf/desktop/save_commands.hpp"
#include "osmirapdf/desktop/session.hpp"
#include "osmirapdf/desktop/session_locate.hpp"
#include "osmirapdf/desktop/session_restore.hpp"
#include "osmirapdf/desktop/several.hpp"
#include "osmirapdf/desktop/stored_json.hpp"
#include "osmirapdf/desktop/system_motion.hpp"
#include "osmirapdf/desktop/tile_requests.hpp"
#include "osmirapdf/desktop/tile_service.hpp"
#include "osmirapdf/desktop/unsaved.hpp"
#include "osmirapdf/desktop/update_commands.hpp"
#include "osmirapdf/desktop/update_cycle.hpp"
#include "osmirapdf/desktop/update_install.hpp"
#include "osmirapdf/desktop/update_state.hpp"
#include "osmirapdf/desktop/watch_loop.hpp"
#include "osmirapdf/desktop/watch_reactions.hpp"
#include "osmirapdf/desktop/window_commands.hpp"
#include "osmirapdf/os/system_recent.hpp"
#include "menus_json.hpp"
#include "native_menus.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr std::size_t kConfigStack = 8u << 20;

// The context is built on a thread of its own with a large stack; a failure there
// ends the process with 101.
void* build_context_job(void* data) {
  const osmirapdf::crash::ThreadSignalStack signal_stack;
  try {
    build_app_context(embedded_front_end(), *static_cast<AppContext*>(data));
  } catch (...) {
    std::fputs("building the app's context panicked\n", stderr);
    std::exit(101);
  }
  return nullptr;
}

void build_context_once(AppContext& context) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigStack);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, build_context_job, &context);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(101);
  }
  pthread_setname_np(thread, "build-context");
  pthread_join(thread, nullptr);
}

// A switch of the automation build's tests, read only when the tests allow them.
const char* test_switch([[maybe_unused]] const char* name) {
#ifdef OSMIRA_DESKTOP_AUTOMATION
  const char* allowed = std::getenv("OSMIRA_TEST_AUTOMATION");
  if (allowed != nullptr && std::strcmp(allowed, "1") == 0) return std::getenv(name);
#endif
  return nullptr;
}

// Step 3's log of network contacts, which tells every window of each change.
void manage_network_log(EventSink& events, SetupContext& context) {
  auto log = std::make_shared<NetworkActivityLog>(false);
  log->set_listener([&events](const NetworkLog& snapshot) { emit_network_changed(events, snapshot); });
  context.app.registry().manage(std::move(log));
}

// Step 4: the crash reporting state, registered, with the panic hook; the outbox is
// sent at once under Always.
void start_crash_reporting(SetupContext& context) {
  const char* endpoint = test_switch("OSMIRA_TEST_CRASH_ENDPOINT");
  UploadRuntime upload;
  if (const char* ca_file = test_switch("OSMIRA_TEST_CA_FILE")) upload.http.ca_file = ca_file;
  auto reports = crash_settings_load(
      context.config_dir, context.data_dir, context.app.version(),
      context.app.registry().try_state<NetworkActivityLog>() != nullptr
          ? context.app.registry().shared_state<NetworkActivityLog>()
          : nullptr,
      endpoint != nullptr ? std::string(endpoint) : std::string(update_host()) + std::string(kCrashEndpointPath),
      kOsReleaseFile, std::move(upload));
  context.app.registry().manage(reports);
  install_panic_reports(reports);
  start_upload_if_always(*reports);
}

// Step 16's update state; step 19's update checks.
void load_updates(SetupContext& context) {
  const char* policy = test_switch("OSMIRA_TEST_POLICY_FILE");
  context.app.registry().manage(load_update_state(
      context.config_dir, context.app.version(), policy ? std::optional<std::filesystem::path>(policy) : std::nullopt));
}
// The build's update endpoint and key, or the automation's, recording into the
// network log once set-up has made it.
UpdateService program_update_service(StateRegistry& registry) {
  const auto given = [](const char* name) {
    const char* value = test_switch(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  UpdateSwitches switches{given("OSMIRA_TEST_UPDATE_BASE"), given("OSMIRA_TEST_UPDATE_PUBKEY"),
                          given("OSMIRA_TEST_CA_FILE"), std::nullopt};
  // The tests' runs wait for the automatic check; the one that checks its delay keeps it.
  if (const auto delay = given("OSMIRA_TEST_UPDATE_DELAY")) {
    unsigned seconds = 0;
    const auto [end, error] = std::from_chars(delay->data(), delay->data() + delay->size(), seconds);
    if (error == std::errc() && end == delay->data() + delay->size()) {
      switches.first_check_delay = std::chrono::seconds(seconds);
    }
  }
  auto network = registry.try_state<NetworkActivityLog>() ? registry.shared_state<NetworkActivityLog>() : nullptr;
  return update_service(switches, std::move(network));
}
std::expected<void, std::string> start_updates(EventSink& events, SetupContext& context) {
  auto& registry = context.app.registry();
  return start_update_thread(registry.shared_state<Updates>(), events, program_update_service(registry));
}

// The update commands, and the installation at the end of a normal exit. Restarting
// into the update starts the replaced AppImage, not this process's own image.
void wire_updates(Shell& shell, CommandTable& table, std::shared_ptr<LifecycleServices> lifecycle) {
  const std::shared_ptr<UpdateInstaller> installer = program_update_installer();
  lifecycle->install_ready_update = [&shell, installer] {
    if (auto* updates = shell.registry().try_state<Updates>()) {
      install_on_exit(*updates, program_update_service(shell.registry()).public_key, *installer);
    }
  };
  const auto folder = [&shell] { return config_dir(shell.config().identifier); };
  register_update_commands(
      table, shell.registry(),
      UpdateCommandServices{
          .events = &shell,
          .service = [&shell] { return program_update_service(shell.registry()); },
          .installer = installer,
          .save_session = [lifecycle] { if (lifecycle->save_session) lifecycle->save_session(); },
          .mark_clean_exit = [lifecycle] { mark_clean_exit(*lifecycle); },
          .write_running_marker = [folder] { if (const auto dir = folder()) (void)write_running_marker(*dir); },
          .restart =
              [&shell, lifecycle] {
                if (lifecycle->engines_stop_all) lifecycle->engines_stop_all();
                if (lifecycle->stop_crash_monitoring) lifecycle->stop_crash_monitoring();
                const char* appimage = std::getenv("APPIMAGE");
                shell.restart(appimage != nullptr ? std::filesystem::path(appimage) : "/proc/self/exe");
              },
          .open_uri = [](const std::string& uri) -> std::expected<void, std::string> {
            GError* error = nullptr;
            if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
            std::string text = error != nullptr ? error->message : "the address could not be opened";
            g_clear_error(&error);
            return std::unexpected(std::move(text));
          },
          .site_address = std::string(site_address())});
}

// Out of line, so that the report's stack shows a function of the program's own.
[[gnu::noinline]] void throw_test_panic(const std::string& message) { throw std::runtime_error(message); }

// The tests' panic: an exception escaping a side thread once set-up is done.
void raise_test_panic() {
  if (const char* message = test_switch("OSMIRA_TEST_PANIC")) {
    std::thread([text = std::string(message)] { throw_test_panic(text); }).detach();
  }
}

bool automation_requested(int argc, char** argv) {
#ifdef OSMIRA_DESKTOP_AUTOMATION
  const char* allowed = std::getenv("OSMIRA_TEST_AUTOMATION");
  if (allowed == nullptr || std::strcmp(allowed, "1") != 0) return false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) return true;
  }
#else
  (void)argc;
  (void)argv;
#endif
  return false;
}

// The logging plugin: the standard error stream, at Info.
void start_logging() {
  auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(spdlog::color_mode::never);
  auto log = std::make_shared<spdlog::logger>("osmirapdf_desktop", sink);
  log->set_level(spdlog::level::info);
  spdlog::set_default_logger(log);
  spdlog::set_level(spdlog::level::info);
  spdlog::set_pattern("[%Y-%m-%d %H:%M:%S.%e %l %n] %v");
}

// The preferences of this process, with the commands over them. The windows' theme
// has no service yet; the saved session follows the switches.
AppCommandHooks app_command_hooks(Shell& shell, const AppConfig& config) {
  const auto folder = config_dir(config.identifier);
  // Prefs is neither copied nor moved: it is made where it lives, as Prefs::load makes it.
  auto file = folder ? *folder / kPreferencesFile : std::filesystem::path();
  const Preferences stored = folder ? read_preferences_file(file) : Preferences{};
  auto prefs = std::make_shared<Prefs>(std::move(file), stored);
  // The windows read the theme from it.
  shell.registry().manage(prefs);
  AppCommandHooks hooks;
  hooks.preferences = [prefs](std::string_view) { return prefs->preferences(); };
  hooks.set_preferences = [&shell, prefs, folder](
                              std::string_view, const Preferences& value) -> std::expected<void, DesktopError> {
    PrefsHooks follow;
    follow.apply_theme = [&shell](Theme theme) { apply_theme_preference(shell.window_context(), theme); };
    follow.clear_recent = [&shell] { clear_recent(shell.registry()); };
    follow.mark_session_changed = [&shell] {
      if (auto* session = shell.registry().try_state<Session>()) session->mark_changed();
    };
    // Through the session, so that no save in flight lands after the deletion.
    if (folder) follow.delete_session = [&shell, file = *folder / kSessionFile] {
      if (auto* session = shell.registry().try_state<Session>()) return delete_session(*session);
      delete_session_file(file);
    };
    set_preferences(*prefs, value, shell, follow);
    return {};
  };
  hooks.app_info = [config] {
    return AppInfo{.version = std::string(config.version),
                   .webview_version = webview_version_text(webkit_get_major_version(), webkit_get_minor_version(),
                                                           webkit_get_micro_version())};
  };
  return hooks;
}

// The desktop's shared recent list, changed through GTK on the main thread.
std::shared_ptr<SystemRecentList> system_recent_list(Shell& shell) {
  const auto refusal_text = [](std::expected<void, os::OsRecentError> done) -> std::expected<void, std::string> {
    if (!done) return std::unexpected(done.error().message());
    return {};
  };
  return std::make_shared<SystemRecentList>(SystemRecentList{
      .post_to_main = [&shell](std::function<void()> task) { return shell.post_to_main(std::move(task)); },
      // The menus' recent entries follow each change of the list.
      .add = [&shell, refusal_text](const std::filesystem::path& path) {
        request_menu_rebuild(shell);
        return refusal_text(os::add_to_os_recent(path));
      },
      .remove = [&shell, refusal_text](const std::filesystem::path& path) {
        request_menu_rebuild(shell);
        return refusal_text(os::remove_from_os_recent(path));
      }});
}
// Step 12: the file watcher, which reloads a changed document or tells its window.
std::expected<void, DesktopError> start_watcher(Shell& shell, SetupContext& context) {
  auto watcher = start_file_watcher(watch_reactions(shell.registry(), shell));
  if (!watcher) return std::unexpected(watcher.error());
  context.app.registry().manage(std::make_shared<Watcher>(std::move(*watcher)));
  return {};
}

// The documents layer's window services, stand-ins of those still to come, and the
// shell's own.
LifecycleServices stand_in_lifecycle(Shell& shell) {
  LifecycleServices services;
  services.config_dir = [identifier = shell.config().identifier] { return config_dir(identifier); };
  services.window_for_second_launch = [&shell] { return window_for_documents(shell.window_context()); };
  services.bring_window_forward = [&shell](std::string_view window) { shell.bring_forward(window); };
  services.windows_focused = [&shell](std::string_view window) {
    shell.registry().state<Windows>().window_focused(window);
  };
  services.windows_remove = [&shell](std::string_view window) {
    shell.registry().state<Windows>().forget_window(window);
  };
  services.emit_windows_changed = [&shell] { emit_windows_changed(shell); };
  // The shell reports the appearance the window has now.
  services.window_prefs = [&shell](std::string_view window) {
    if (const auto reported = shell.window_theme(window)) window_prefs(shell.window_context(), window, *reported);
  };
  services.open_documents = [&shell](std::string_view window, std::vector<std::filesystem::path> files) {
    open_in_window(shell.registry(), shell.window_context(), window, std::move(files));
  };
  services.several_forget_window = [&shell](std::string_view window) {
    if (auto* several = shell.registry().try_state<Several>()) several->forget_window_questions(window);
  };
  services.open_drag_event = [&shell](std::string_view window, const window_event::FileDrag& drag) {
    emit_open_drag_event(shell.registry(), shell.window_context(), window, drag);
  };
  // Stopping an engine waits for its process, which the main thread must not do; at
  // exit the program waits for them all anyway.
  services.engines_close_window = [&shell](std::string_view window) {
    shell.spawn_blocking([&shell, label = std::string(window)] {
      if (auto* engines = shell.registry().try_state<Engines>()) engines->close_window(label);
    });
  };
  services.engines_stop_all = [&shell] {
    if (auto* engines = shell.registry().try_state<Engines>()) engines->stop_all();
  };
  services.stop_crash_monitoring = [&shell] {
    if (auto* crashes = shell.registry().try_state<NativeCrashes>()) crashes->monitor->stop_crash_monitoring();
  };
  services.restart = [&shell] { shell.restart(); };
  return services;
}

// What a session save asks of the preferences, the engine client and the windows.
SessionSources session_sources(Shell& shell) {
  return SessionSources{
      .preferences = [&shell] { return shell.registry().state<Prefs>().preferences(); },
      .document_path = [&shell](protocol::DocId doc) -> std::optional<std::filesystem::path> {
        if (auto* engines = shell.registry().try_state<Engines>()) return engines->opened().path_of(doc);
        return std::nullopt;
      },
      .last_focused_window = [&shell] { return shell.registry().state<Windows>().last_focused_window(); }};
}

// Set-up's session, the last one restored, and its saver; the sizes are stored on
// the main thread.
std::vector<std::string> restore_last_session(Shell& shell, const SetupContext& context) {
  StateRegistry& registry = shell.registry();
  const auto saver = [&shell](std::shared_ptr<Session> session) {
    start_session_saver(std::move(session), session_sources(shell), [&shell] {
      return shell.post_to_main([&shell] { shell.save_window_states(); });
    });
  };
  std::vector<std::string> labels;
  for (RestoredWindow& window : session_restore(registry, context.config_dir, context.was_running,
                                                registry.state<Prefs>().preferences(), registry.state<Windows>(),
                                                saver)) {
    labels.push_back(std::move(window.label));
  }
  return labels;
}

// The unsaved windows' questions and the session's part in closing and quitting.
void attach_quit_services(Shell& shell, LifecycleServices& services) {
  services.unsaved_close_check = [&shell](std::string_view window) {
    return confirm_close_event(shell.registry().state<Unsaved>(), shell, window);
  };
  services.unsaved_forget_window = [&shell](std::string_view window) {
    Unsaved& unsaved = shell.registry().state<Unsaved>();
    unsaved.set_window_unsaved(window, false);
    unsaved.set_unsaved_docs(window, {});
  };
  services.session_forget_window = [&shell](std::string_view window) {
    if (auto* session = shell.registry().try_state<Session>()) {
      forget_session_window(*session, shell.registry().try_state<Recovery>(), window);
    }
  };
  services.held_forget_window = [&shell](std::string_view window) {
    if (auto* held = shell.registry().try_state<Held>()) held->forget_window(window);
  };
  services.recovery_pending = [&shell] {
    const auto* recovery = shell.registry().try_state<Recovery>();
    return recovery != nullptr && recovery->pending();
  };
  services.session_mark_changed = [&shell] {
    if (auto* session = shell.registry().try_state<Session>()) session->mark_changed();
  };
  const auto saving = [&shell, &services](bool quitting) {
    auto* session = shell.registry().try_state<Session>();
    if (session == nullptr) return;
    const auto sizes = [&shell] { (void)shell.post_to_main([&shell] { shell.save_window_states(); }); };
    const bool pending = services.recovery_pending && services.recovery_pending();
    if (quitting) return begin_quit(*session, session_sources(shell), sizes, pending);
    save_session_now(*session, session_sources(shell), sizes, pending);
  };
  services.save_session = [saving] { saving(false); };
  services.save_session_quitting = [saving] { saving(true); };
}

// set_unsaved, quit, cancel_quit, restart_app and the session's commands.
void register_quit_commands(Shell& shell, CommandTable& table, std::shared_ptr<LifecycleServices> lifecycle) {
  const auto exit = [&shell] { (void)shell.post_to_main([&shell] { shell.request_exit(0); }); };
  register_unsaved_commands(table, shell.registry(), shell,
                            QuitActions{.exit = exit, .restart = [lifecycle] { restart_program(*lifecycle); }});
  const auto in_window = [&shell](protocol::DocId doc, std::string_view window) {
    auto* engines = shell.registry().try_state<Engines>();
    return engines != nullptr && engines->opened().belongs_to(doc, window);
  };
  register_session_commands(
      table, shell.registry(),
      SessionTabsSources{.document_in_window = in_window, .document_path = session_sources(shell).document_path});
  const auto open = [&shell](std::string_view window, const std::filesystem::path& path) {
    return open_file_for_window(shell.registry(), shell, window, path);
  };
  register_session_restore_commands(table, shell.registry(), shell.window_context(), open);
  register_session_locate_commands(table, shell.registry(), LocateServices{shell, shell, open});
}

// Prints run on the main thread over the shell's windows; their bands are fetched on
// a thread of their own, cancels sent from the blocking pool.
PrintServices print_services(Shell& shell) {
  return PrintServices{
      .post = [&shell](std::function<void()> task) { return shell.post_to_main(std::move(task)); },
      .spawn = [&shell](std::function<void()> task) { shell.spawn_blocking(std::move(task)); },
      .run = [&shell](std::string_view window, os::PrintJob job, std::unique_ptr<os::PrintPages> pages,
                      os::PrintEnded ended) { shell.run_print(window, std::move(job), std::move(pages), std::move(ended)); },
      .events = &shell};
}

// Steps 15, 18 and 19, and the window events' part: the compiled-in description,
// the first bar, its rebuilds and its updates.
void wire_menus(Shell& shell, SetupServices& services, LifecycleServices& lifecycle) {
  services.manage_menus = [](SetupContext& context) -> std::expected<void, DesktopError> {
    auto read = read_menus(kMenusJson);
    if (!read) {
      return std::unexpected(
          desktop_error::Internal{"menus.json is the generator's output: " + read.error().message});
    }
    auto menus = std::make_shared<NativeMenus>();
    menus->description = std::move(*read);
    context.app.registry().manage(std::move(menus));
    return {};
  };
  services.install_native_menus = [&shell](SetupContext&) { build_menus(shell); };
  services.refresh_menus = [&shell](SetupContext&) { request_menu_rebuild(shell); };
  lifecycle.refresh_menus = [&shell](std::optional<std::string_view> destroyed) {
    if (destroyed) {
      forget_menu_state(shell, *destroyed);
    } else {
      request_menu_apply(shell);
    }
  };
  lifecycle.emit_windows_changed = [&shell, emit = std::move(lifecycle.emit_windows_changed)] {
    request_menu_rebuild(shell);
    if (emit) emit();
  };
}

}  // namespace

DesktopError run(int argc, char** argv, const RunHooks& hooks) {
  AppContext context;
  build_context_once(context);
  const AppConfig& config = context.config;
  if (hooks.prepare_graphics) hooks.prepare_graphics(config);
  start_logging();

  // The shell's handlers and state, in the builder's order: the dispatcher, single
  // instance, PendingOpens, logging, the updater, the tile scheme, the opener, the
  // window state, set-up, the window and menu events.
  auto services = std::make_shared<SetupServices>();
  services->recent_files = [](SetupContext& context) {
    context.app.registry().manage(RecentFiles::load(context.config_dir / kRecentFile));
  };
  ShellHandlers handlers;
  auto lifecycle = std::make_shared<LifecycleServices>();
  handlers.second_launch = [lifecycle](Shell& shell, std::vector<std::string> arguments,
                                       std::optional<std::filesystem::path> cwd) {
    on_second_launch(shell, *lifecycle, arguments, cwd);
  };
  handlers.tile_route = [](Shell& shell, const SchemeRequest& request, std::shared_ptr<SchemeResponder> responder) {
    responder->respond(route_osmira_uri(request, engine_tile_requester(shell.registry())));
  };
  handlers.setup = [services](Shell& shell) {
    auto done = setup_app(shell, *services);
    if (done) raise_test_panic();
    return done;
  };
  handlers.window_event = [lifecycle](Shell& shell, std::string_view label, const WindowEvent& event) {
    return on_window_event(shell, *lifecycle, label, event);
  };
  handlers.menu_event = [&hooks](Shell& shell, std::string_view native_id) {
    if (hooks.menu_event) {
      hooks.menu_event(shell, native_id);
    } else {
      on_menu_event(shell, native_id);
    }
  };
  handlers.windows_changed = [](Shell& shell) { request_menu_rebuild(shell); };
  handlers.run_event = [lifecycle](Shell& shell, RunEvent event) { on_run_event(shell, *lifecycle, event); };

  Shell shell(context, std::move(handlers), automation_requested(argc, argv));
  services->manage_network_log = [&shell](SetupContext& context) { manage_network_log(shell, context); };
  // The supervisor tells the windows of their engines and files a report of each
  // engine crash.
  services->crash_reporting = start_crash_reporting;
  services->start_crash_monitor = [](const std::filesystem::path& executable, SetupContext& context) {
    const char* summariser = test_switch("OSMIRA_TEST_SUMMARIZER");
    return start_crash_monitoring(executable, context,
                                  summariser ? std::optional<std::filesystem::path>(summariser) : std::nullopt);
  };
  services->crash_monitor_threads = [&shell](SetupContext& context, const CrashMonitorStart&) {
    start_crash_monitor_threads(context, shell);
  };
  services->load_updates = load_updates;
  services->start_update_checks = [&shell](SetupContext& context) { return start_updates(shell, context); };
  services->start_engines = [&shell](SetupContext& context) {
    auto file_crash = [&shell](std::string window, std::uint32_t pid, CrashFacts facts, bool dump_expected) {
      shell.spawn_blocking([&shell, window = std::move(window), pid, facts = std::move(facts), dump_expected] mutable {
        attach_engine_dump(shell.registry().try_state<NativeCrashes>(), pid, facts, dump_expected);
        if (auto* reports = shell.registry().try_state<CrashReports>()) {
          file_engine_crash(*reports, shell, window, std::move(facts));
        }
      });
    };
    start_engine_client(context, std::make_shared<WindowEngineEvents>(shell, std::move(file_crash)));
  };
  services->start_watcher = [&shell](SetupContext& context) { return start_watcher(shell, context); };
  services->start_open_worker = [&shell](SetupContext& context) {
    return manage_open_worker(context.app.registry(), shell);
  };
  services->open_documents = [&shell](SetupContext&, std::string_view window,
                                      std::vector<std::filesystem::path> files) {
    open_in_window(shell.registry(), shell.window_context(), window, std::move(files));
  };
  shell.registry().manage(std::make_shared<PendingOpens>());
  shell.registry().manage(std::make_shared<Windows>());
  shell.registry().manage(std::make_shared<Unsaved>());
  services->manage_printing = [](SetupContext& context) { context.app.registry().manage(std::make_shared<Printing>()); };
  services->restore_session = [&shell](SetupContext& context) -> std::optional<std::vector<std::string>> {
    return restore_last_session(shell, context);
  };
  auto tab_drag = std::make_shared<TabDrag>();
  shell.registry().manage(tab_drag);
  shell.registry().manage(std::make_shared<Folders>());
  // With it, several files handed over at once are asked about before they open.
  shell.registry().manage(std::make_shared<Several>());
  shell.registry().manage(system_recent_list(shell));
  if (hooks.updater) hooks.updater(shell);
  *lifecycle = stand_in_lifecycle(shell);
  wire_menus(shell, *services, *lifecycle);
  attach_quit_services(shell, *lifecycle);

  AppCommandHooks commands = app_command_hooks(shell, config);
  if (hooks.wire) hooks.wire(shell, *services, commands);
  // The table is the shell's: it is filled before any page can call.
  CommandTable& table = shell.commands();
  register_app_commands(table, std::move(commands), config_dir(config.identifier));
  register_tile_commands(table, shell.registry());
  register_document_commands(table, shell.registry(), shell);
  register_query_commands(table, shell.registry());
  register_edit_commands(table, engine_edit_requester(shell.registry()));
  register_window_commands(table, shell.registry(), shell.window_context(), *tab_drag,
                           engine_tab_mover(shell.registry()));
  register_recent_commands(table, shell.registry());
  register_open_commands(table, shell.registry(), shell, shell);
  register_save_commands(table, shell.registry(), shell, shell);
  register_several_commands(table, shell.registry(), shell, shell);
  register_folder_commands(table, shell.registry(), shell, shell);
  register_system_motion_command(table);
  register_quit_commands(shell, table, lifecycle);
  register_crash_commands(table, shell.registry(), shell);
  register_network_commands(table, shell.registry());
  wire_updates(shell, table, lifecycle);
  register_print_commands(table, shell.registry(), print_services(shell));
  register_menu_commands(table, shell.registry(),
                         MenuCommandHooks{.store_state =
                                              [&shell](std::string_view window, std::vector<CommandState> states) {
                                                store_menu_state(shell, window, std::move(states));
                                              },
                                          .show_licences = [&shell] { return show_licences(shell); }});
  if (hooks.commands) hooks.commands(shell, table);
  if (hooks.lifecycle) hooks.lifecycle(shell, *lifecycle);

  const int status = shell.run(argc, argv);
  if (const auto& failure = shell.setup_failure()) return *failure;
  std::exit(status);
}

}  // namespace osmirapdf::desktop
