#include "osmirapdf/desktop/recent_commands.hpp"

#include <string>

#include "osmirapdf/desktop/command_binding.hpp"
#include "osmirapdf/desktop/json_text.hpp"
#include "osmirapdf/desktop/recent_files.hpp"
#include "osmirapdf/desktop/recent_recording.hpp"

namespace osmirapdf::desktop {

void register_recent_commands(CommandTable& table, const StateRegistry& registry) {
  const auto list = [](RecentFiles& recent) -> CommandAnswer { return compact_list(recent.list()); };
  table.add("recent_list", bind_command(registry, list, injected<RecentFiles>));
  const auto remove = [&registry](const std::string& id) -> CommandAnswer {
    remove_recent(registry, id);
    return std::string("null");
  };
  table.add("recent_remove", bind_command(registry, remove, arg<std::string>("id")));
  table.add("recent_clear", [&registry](const CommandCall&) -> CommandAnswer {
    clear_recent(registry);
    return std::string("null");
  });
}

}  // namespace osmirapdf::desktop
