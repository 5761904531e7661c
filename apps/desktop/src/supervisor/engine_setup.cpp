/*
 * Assembles the engine client: a launcher that can start the engine program, the fonts started in
 * the background, an opened-files store and an optional event handler. The finished client is
 * handed to the app's registry.
 */
#include "osmirapdf/desktop/engine_setup.hpp"

#include <memory>

#include "osmirapdf/desktop/engines.hpp"
#include "osmirapdf/desktop/opened_files.hpp"
#include "osmirapdf/desktop/system_fonts.hpp"

namespace osmirapdf::desktop {

void start_engine_client(SetupContext& context, std::shared_ptr<EngineEvents> events) {
  // The launcher captures its own program and arguments, not the context, because it may be called
  // after this function has returned.
  EngineLaunchFactory launcher = [program = context.engine_path, arguments = context.engine_arguments] {
    return EngineLaunch(program, arguments);
  };
  EngineConfig config;
  config.fonts = BackgroundFonts::start();
  Engines::EventHandler handler = events ? supervisor_events(std::move(events)) : Engines::EventHandler{};
  context.app.registry().manage(
      Engines::create(std::move(config), std::move(launcher), std::make_shared<OpenedFiles>(), std::move(handler)));
}

}  // namespace osmirapdf::desktop
