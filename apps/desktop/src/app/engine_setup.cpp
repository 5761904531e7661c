/*
 * Creates the engine client and puts it in the state registry, along with the recipe for launching
 * engines. The crash monitor, engine path and engine arguments must be in place first, because
 * they are read once here.
 */
#include "osmirapdf/desktop/app/engine_setup.hpp"

#include <memory>

#include "osmirapdf/desktop/client/engine_client.hpp"
#include "osmirapdf/desktop/crash/native_crashes.hpp"
#include "osmirapdf/desktop/fonts/system_fonts.hpp"

namespace osmirapdf::desktop {

void start_engine_client(SetupContext& context, std::shared_ptr<EngineEvents> events) {
  // Engines carry the crash arguments of the monitor running when they start.
  std::function<std::optional<CrashSocket>()> crash_socket;
  if (auto* crashes = context.app.registry().try_state<NativeCrashes>()) {
    // The monitor pointer is copied, but its socket is requested through this function. Without a
    // monitor the function stays empty.
    crash_socket = [monitor = crashes->monitor] { return monitor->engine_crash_socket(); };
  }
  // Path and arguments are captured by value, so later changes to the context do not reach new
  // launches.
  EngineLaunchFactory launcher = [program = context.engine_path, arguments = context.engine_arguments,
                                  crash_socket] { return EngineLaunch(program, arguments, crash_socket); };
  EngineConfig config;
  config.fonts = BackgroundFonts::start();
  EngineClient::EventHandler handler = events ? supervisor_events(std::move(events)) : EngineClient::EventHandler{};
  context.app.registry().manage(EngineClient::create(std::move(config), std::move(launcher), std::move(handler)));
}

}  // namespace osmirapdf::desktop
