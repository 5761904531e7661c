/*
 * Binds three commands to the recent files list. Listing answers the entries as compact JSON;
 * removing and clearing go through remove_recent and clear_recent, so the OS's list is asked to
 * follow, and both answer the JSON text null. The lambdas hold a reference to the registry, which
 * must outlive the table.
 */
#include "osmirapdf/desktop/recent/recent_commands.hpp"

#include <string>

#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/recent/recent_files.hpp"
#include "osmirapdf/desktop/recent/recent_recording.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"

namespace osmirapdf::desktop {

void register_recent_commands(CommandTable& table, const StateRegistry& registry) {
  const auto list = [](RecentFiles& recent) -> CommandAnswer { return json::compact_text(recent.list()); };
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
