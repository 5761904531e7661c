/*
 * Starts native crash monitoring and later passes the reports it finds to the app's report store.
 * The first function puts the running monitor in the state registry, and the second looks it up
 * there, so it does nothing unless the first succeeded.
 */
#include "osmirapdf/desktop/app/crash_setup.hpp"

#include "osmirapdf/desktop/crash/crash_reports.hpp"
#include "osmirapdf/desktop/crash/native_crashes.hpp"

namespace osmirapdf::desktop {

std::optional<CrashMonitorStart> start_crash_monitoring(const std::filesystem::path& executable,
                                                        SetupContext& context,
                                                        const std::optional<std::filesystem::path>& summariser) {
  DumpSummaryContext summaries;
  summaries.engine_program = summariser ? *summariser : executable.parent_path() / kEngineProgram;
  auto crashes = start_native_crashes(executable, context.data_dir, std::move(summaries));
  if (!crashes) return std::nullopt;
  // Read before the move below, which leaves crashes empty.
  CrashMonitorStart start{crashes->dirs.main_dumps.parent_path()};
  context.app.registry().manage(std::move(crashes));
  return start;
}

void start_crash_monitor_threads(SetupContext& context, EventSink& sink) {
  auto* crashes = context.app.registry().try_state<NativeCrashes>();
  if (crashes == nullptr) return;
  // The callback refers to the registry and the sink, not to the setup context, so those two must
  // outlive the threads. CrashReports is looked up per delivery and may be registered after the
  // threads start.
  auto& registry = context.app.registry();
  start_native_crash_threads(*crashes, [&registry, &sink](std::vector<CrashFacts> reports) {
    if (auto* held = registry.try_state<CrashReports>()) keep_leftover_reports(*held, sink, std::move(reports));
  });
}

}  // namespace osmirapdf::desktop
