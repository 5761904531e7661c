/*
 * Fills the SetupServices table with the program's own set-up steps, which work on the shell, the
 * SetupContext or both. fill_setup_services stores the callbacks and runs none of them; whoever
 * holds the table decides when each step runs. The steps meet in the state registry: what one
 * hands to manage, such as the network log, a later one looks up, with try_state where it may be
 * absent. The environment variables that redirect endpoints, files and delays in test runs all
 * come through test_switch.
 */
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "menus_json.hpp"
#include "native_menus.hpp"
#include "osmirapdf/desktop/app/crash_setup.hpp"
#include "osmirapdf/desktop/app/engine_setup.hpp"
#include "osmirapdf/desktop/client/engine_events.hpp"
#include "osmirapdf/desktop/commands/prefs.hpp"
#include "osmirapdf/desktop/crash/crash_reports.hpp"
#include "osmirapdf/desktop/crash/native_crashes.hpp"
#include "osmirapdf/desktop/crash/panic_reports.hpp"
#include "osmirapdf/desktop/network/network_commands.hpp"
#include "osmirapdf/desktop/open/document_opener.hpp"
#include "osmirapdf/desktop/print/print_commands.hpp"
#include "osmirapdf/desktop/recent/recent_files.hpp"
#include "osmirapdf/desktop/session/session_restore.hpp"
#include "osmirapdf/desktop/update/update_state.hpp"
#include "osmirapdf/desktop/watch/watch_loop.hpp"
#include "osmirapdf/desktop/windows/watch_reactions.hpp"
#include "osmirapdf/desktop/windows/windows.hpp"
#include "program_services.hpp"
#include "shell.hpp"

namespace osmirapdf::desktop {
namespace {

// Step 3's log of network contacts, which tells every window of each change.
void manage_network_log(EventSink& events, SetupContext& context) {
  auto log = std::make_shared<NetworkActivityLog>(false);
  // Set before the log is registered, so that no change made through the registry goes unheard.
  // The listener keeps a reference to events, here the shell's windows, which therefore have to
  // outlive its last call.
  log->set_listener([&events](const NetworkLog& snapshot) { emit_network_changed(events, snapshot); });
  context.app.registry().manage(std::move(log));
}

// Step 4: the crash reporting state, registered, with the panic hook; the outbox is
// sent at once under Always.
void start_crash_reporting(SetupContext& context) {
  // A test endpoint replaces the whole address; without one it is update_host() with
  // kCrashEndpointPath appended.
  const char* endpoint = test_switch("OSMIRA_TEST_CRASH_ENDPOINT");
  UploadRuntime upload;
  if (const char* ca_file = test_switch("OSMIRA_TEST_CA_FILE")) upload.http.ca_file = ca_file;
  // try_state comes first, so that a registry without a network log yields a null pointer instead
  // of a request for a state that is not there.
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

// Step 16's update state.
void load_updates(SetupContext& context) {
  const char* policy = test_switch("OSMIRA_TEST_POLICY_FILE");
  context.app.registry().manage(load_update_state(
      context.config_dir, context.app.version(), policy ? std::optional<std::filesystem::path>(policy) : std::nullopt));
}

// Step 12: the file watcher, which reloads a changed document or tells its window.
std::expected<void, DesktopError> start_watcher(Shell& shell, SetupContext& context) {
  auto watcher = start_file_watcher(watch_reactions(shell.registry(), shell.windows()));
  // A watcher that could not start goes back as the error, and nothing is registered.
  if (!watcher) return std::unexpected(watcher.error());
  context.app.registry().manage(std::make_shared<Watcher>(std::move(*watcher)));
  return {};
}

// Set-up's session, the last one restored, and its saver; the sizes are stored on
// the main thread.
std::vector<std::string> restore_last_session(Shell& shell, const SetupContext& context) {
  StateRegistry& registry = shell.registry();
  // Handed to session_restore, which decides when the saver starts and with which session. The
  // inner callback returns what post_to_main answered, so the saver learns of a refused post;
  // success speaks of the post, not of the placements being stored already.
  const auto saver = [&shell](std::shared_ptr<Session> session) {
    start_session_saver(std::move(session), session_sources(shell), [&shell] {
      return shell.post_to_main([&shell] { shell.windows().save_placements(); });
    });
  };
  std::vector<std::string> labels;
  // Prefs and Windows are fetched with state, not try_state, so both have to be managed before
  // this step.
  for (RestoredWindow& window : session_restore(registry, context.config_dir, context.was_running,
                                                registry.state<Prefs>().preferences(), registry.state<Windows>(),
                                                saver)) {
    labels.push_back(std::move(window.label));
  }
  return labels;
}

// The supervisor tells the windows of their engines and files a report of each
// engine crash.
void start_engines(Shell& shell, SetupContext& context) {
  // The callback just moves its arguments into a task for the blocking pool, so whoever reports
  // the crash is not held up by the dump and the report. In the task the dump comes first, because
  // attach_engine_dump works on the same facts that file_engine_crash then takes over by move.
  // Either state may be missing: NativeCrashes is passed on as a null pointer, and without
  // CrashReports nothing is filed.
  auto file_crash = [&shell](std::string window, std::uint32_t pid, CrashFacts facts, bool dump_expected) {
    shell.spawn_blocking([&shell, window = std::move(window), pid, facts = std::move(facts), dump_expected] mutable {
      attach_engine_dump(shell.registry().try_state<NativeCrashes>(), pid, facts, dump_expected);
      if (auto* reports = shell.registry().try_state<CrashReports>()) {
        file_engine_crash(*reports, shell.windows(), window, std::move(facts));
      }
    });
  };
  start_engine_client(context, std::make_shared<WindowEngineEvents>(shell.windows(), std::move(file_crash)));
}

// Step 15: the compiled-in menu description.
std::expected<void, DesktopError> manage_menus(SetupContext& context) {
  auto read = read_menus(kMenusJson);
  // The text is compiled in, so a parse failure points at the build and not at the user's files;
  // it goes out as an Internal error with the parser's message.
  if (!read) {
    return std::unexpected(desktop_error::Internal{"menus.json is the generator's output: " + read.error().message});
  }
  auto menus = std::make_shared<NativeMenus>();
  // Filled before it is registered, so nobody finds a NativeMenus in the registry without its
  // description.
  menus->description = std::move(*read);
  context.app.registry().manage(std::move(menus));
  return {};
}

}  // namespace

// Answers a variable's value only in a build with OSMIRA_DESKTOP_AUTOMATION and a run where
// OSMIRA_TEST_AUTOMATION is exactly "1"; with "true" or "01" it is null. A variable set to nothing
// is still set and gives an empty string, not null. The pointer is into the environment, so
// callers copy the value and do not free it.
const char* test_switch([[maybe_unused]] const char* name) {
#ifdef OSMIRA_DESKTOP_AUTOMATION
  const char* allowed = std::getenv("OSMIRA_TEST_AUTOMATION");
  if (allowed != nullptr && std::strcmp(allowed, "1") == 0) return std::getenv(name);
#endif
  return nullptr;
}

UpdateService program_update_service(StateRegistry& registry) {
  const auto given = [](const char* name) {
    const char* value = test_switch(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  UpdateSwitches switches{given("OSMIRA_TEST_UPDATE_BASE"), given("OSMIRA_TEST_UPDATE_PUBKEY"),
                          given("OSMIRA_TEST_CA_FILE"), std::nullopt};
  // The tests' runs wait for the automatic check; the one that checks its delay keeps it.
  if (const auto delay = given("OSMIRA_TEST_UPDATE_DELAY")) {
    // The whole text has to be a number that fits: "5" gives five seconds, while "5s" stops before
    // its end, "-1" is no unsigned number and a value too large for unsigned reports an error. In
    // those cases first_check_delay stays empty, as if the switch were not given.
    unsigned seconds = 0;
    const auto [end, error] = std::from_chars(delay->data(), delay->data() + delay->size(), seconds);
    if (error == std::errc() && end == delay->data() + delay->size()) {
      switches.first_check_delay = std::chrono::seconds(seconds);
    }
  }
  auto network = registry.try_state<NetworkActivityLog>() ? registry.shared_state<NetworkActivityLog>() : nullptr;
  return update_service(switches, std::move(network));
}

// Most of the callbacks hold the shell by reference, so the shell has to outlive the table and its
// copies.
void fill_setup_services(Shell& shell, SetupServices& services) {
  services.manage_network_log = [&shell](SetupContext& context) { manage_network_log(shell.windows(), context); };
  services.crash_reporting = start_crash_reporting;
  services.start_crash_monitor = [](const std::filesystem::path& executable, SetupContext& context) {
    const char* summariser = test_switch("OSMIRA_TEST_SUMMARIZER");
    return start_crash_monitoring(executable, context,
                                  summariser ? std::optional<std::filesystem::path>(summariser) : std::nullopt);
  };
  services.crash_monitor_threads = [&shell](SetupContext& context, const CrashMonitorStart&) {
    start_crash_monitor_threads(context, shell.windows());
  };
  services.recent_files = [](SetupContext& context) {
    context.app.registry().manage(RecentFiles::load(context.config_dir / kRecentFile));
  };
  services.start_engines = [&shell](SetupContext& context) { start_engines(shell, context); };
  services.start_watcher = [&shell](SetupContext& context) { return start_watcher(shell, context); };
  services.start_open_worker = [&shell](SetupContext& context) {
    return manage_open_worker(context.app.registry(), shell.windows());
  };
  services.manage_menus = manage_menus;
  services.load_updates = load_updates;
  services.manage_printing = [](SetupContext& context) { context.app.registry().manage(std::make_shared<Printing>()); };
  // The result is always a value here: a run that restores no window gives an empty list, not
  // nullopt.
  services.restore_session = [&shell](SetupContext& context) -> std::optional<std::vector<std::string>> {
    return restore_last_session(shell, context);
  };
  services.install_native_menus = [&shell](SetupContext&) { build_menus(shell); };
  services.refresh_menus = [&shell](SetupContext&) { request_menu_rebuild(shell); };
  // The update state has to be in the registry by now, so load_updates comes before this step. The
  // service is built here, at the call, so it picks up the network log if that has been
  // registered.
  services.start_update_checks = [&shell](SetupContext& context) {
    auto& registry = context.app.registry();
    return start_update_thread(registry.shared_state<Updates>(), shell.windows(), program_update_service(registry));
  };
  services.open_documents = [&shell](SetupContext&, std::string_view window,
                                     std::vector<std::filesystem::path> files) {
    open_in_window(shell.registry(), shell.window_context(), window, std::move(files));
  };
}

}  // namespace osmirapdf::desktop
