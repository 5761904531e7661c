/*
 * Registers the command that returns the network activity log as JSON text.
 */
#include "osmirapdf/desktop/network/network_commands.hpp"

#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/network/network_activity.hpp"
#include "osmirapdf/json/record_writer.hpp"

namespace osmirapdf::desktop {

void register_network_commands(CommandTable& table, const StateRegistry& registry) {
  table.add("network_activity", bind_command(
                                    registry,
                                    [](NetworkActivityLog& log) -> CommandAnswer {
                                      // The snapshot is a copy taken under the log's lock, so
                                      // turning it into text happens without holding that lock and
                                      // does not delay threads that record activity.
                                      return json::compact_text(network_activity_snapshot(log));
                                    },
                                    injected<NetworkActivityLog>));
}

}  // namespace osmirapdf::desktop
