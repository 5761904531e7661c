#include "run.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "native_menus.hpp"
#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/desktop/client/tile_requests.hpp"
#include "osmirapdf/desktop/crash/native_crashes.hpp"
#include "osmirapdf/desktop/folders/folders.hpp"
#include "osmirapdf/desktop/open/pending_opens.hpp"
#include "osmirapdf/desktop/open/several.hpp"
#include "osmirapdf/desktop/recent/recent_recording.hpp"
#include "osmirapdf/desktop/store/config_dir.hpp"
#include "osmirapdf/desktop/tiles/tile_service.hpp"
#include "osmirapdf/desktop/windows/tab_drag.hpp"
#include "osmirapdf/desktop/windows/unsaved.hpp"
#include "osmirapdf/os/system_recent.hpp"
#include "program_services.hpp"
#include "shell.hpp"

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

// Out of line, so that the report's stack shows a function of the program's own.
[[gnu::noinline]] void throw_test_panic(const std::string& message) { throw std::runtime_error(message); }

// The tests' panic: an exception escaping a side thread once set-up is done and the
// program's own crash capture is attached (for at most 30 s), so that the panic meets
// the handler that would otherwise write a dump.
void raise_test_panic(Shell& shell) {
  if (const char* message = test_switch("OSMIRA_TEST_PANIC")) {
    auto* crashes = shell.registry().try_state<NativeCrashes>();
    std::shared_ptr<CrashMonitorState> monitor = crashes != nullptr ? crashes->monitor : nullptr;
    std::thread([text = std::string(message), monitor] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (monitor && !monitor->main_capture_attached() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      throw_test_panic(text);
    }).detach();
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

// The shell's handlers, in the builder's order: single instance, the tile scheme,
// set-up, the window and menu events.
ShellHandlers shell_handlers(std::shared_ptr<SetupServices> services, std::shared_ptr<LifecycleServices> lifecycle) {
  ShellHandlers handlers;
  handlers.second_launch = [lifecycle](Shell& shell, std::vector<std::string> arguments,
                                       std::optional<std::filesystem::path> cwd) {
    on_second_launch(shell, *lifecycle, arguments, cwd);
  };
  handlers.tile_route = [](Shell& shell, const SchemeRequest& request, std::shared_ptr<SchemeResponder> responder) {
    responder->respond(route_osmira_uri(request, engine_tile_requester(shell.registry())));
  };
  handlers.setup = [services](Shell& shell) {
    auto done = setup_app(shell, *services);
    if (done) raise_test_panic(shell);
    return done;
  };
  handlers.window_event = [lifecycle](Shell& shell, std::string_view label, const WindowEvent& event) {
    return on_window_event(shell, *lifecycle, label, event);
  };
  handlers.menu_event = [](Shell& shell, std::string_view native_id) { on_menu_event(shell, native_id); };
  handlers.windows_changed = [](Shell& shell) { request_menu_rebuild(shell); };
  handlers.run_event = [lifecycle](Shell& shell, RunEvent event) { on_run_event(shell, *lifecycle, event); };
  return handlers;
}

}  // namespace

DesktopError run(int argc, char** argv, const RunHooks& hooks) {
  AppContext context;
  build_context_once(context);
  const AppConfig& config = context.config;
  if (hooks.prepare_graphics) hooks.prepare_graphics(config);
  start_logging();

  auto services = std::make_shared<SetupServices>();
  auto lifecycle = std::make_shared<LifecycleServices>();
  Shell shell(context, shell_handlers(services, lifecycle), automation_requested(argc, argv));
  fill_setup_services(shell, *services);
  // One installer: the update commands install through it, and so does the exit.
  const std::shared_ptr<UpdateInstaller> installer = program_update_installer();
  *lifecycle = lifecycle_services(shell, installer);

  // The state the shell's builder registers: PendingOpens, the window state, and
  // those the commands share.
  StateRegistry& registry = shell.registry();
  registry.manage(std::make_shared<PendingOpens>());
  registry.manage(std::make_shared<Windows>());
  registry.manage(std::make_shared<Unsaved>());
  registry.manage(std::make_shared<TabDrag>());
  registry.manage(std::make_shared<Folders>());
  // With it, several files handed over at once are asked about before they open.
  registry.manage(std::make_shared<Several>());
  registry.manage(system_recent_list(shell));

  // The table is the shell's: it is filled before any page can call.
  CommandTable& table = shell.commands();
  register_app_commands(table, app_command_hooks(shell), config_dir(config.identifier));
  register_program_commands(shell, table, lifecycle, installer);

  const int status = shell.run(argc, argv);
  if (const auto& failure = shell.setup_failure()) return *failure;
  std::exit(status);
}

}  // namespace osmirapdf::desktop
