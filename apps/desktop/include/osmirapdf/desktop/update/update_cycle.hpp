#pragma once

// One update cycle: the gate, the check, the download and its verification, and the
// status the front end sees on the way. The update thread runs one a day, the
// command "check now" one by hand.

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/network/http_client.hpp"
#include "osmirapdf/desktop/network/network_activity.hpp"
#include "osmirapdf/desktop/update/update_state.hpp"

namespace osmirapdf::desktop {

// Where the cycles look and what they trust, fixed at start-up.
struct UpdateService {
  // The update endpoint's base address ("https://" and a host, maybe a path).
  std::string base_address;
  // The Base64 text of the minisign public-key file the packages are signed with.
  std::string public_key;
  // The package kind the build was made as, or "unknown".
  std::string bundle = "unknown";
  HttpSettings http;
  // None: the contacts are not recorded.
  std::shared_ptr<NetworkActivityLog> network;
  // None: the automatic check's own 10 seconds after the start.
  std::optional<std::chrono::seconds> first_check_delay;
  // Where a package is written as it arrives; made when missing.
  std::filesystem::path download_folder;
};

// Runs one cycle to its end on the calling thread; `checking` is cleared on every
// way out.
void run_update_cycle(Updates& updates, EventSink& events, const UpdateService& service, bool manual);

// What the automation build may put in place of the build's values.
struct UpdateSwitches {
  std::optional<std::string> base_address;
  std::optional<std::string> public_key;
  std::optional<std::string> ca_file;
  std::optional<std::chrono::seconds> first_check_delay;
};

// The build's update host, key and package kind, with a 30-second timeout.
UpdateService update_service(const UpdateSwitches& switches, std::shared_ptr<NetworkActivityLog> network);

// Starts "osmirapdf-updates", which runs an automatic cycle 10 seconds (or the
// service's delay) after the start and then about once a day; it never ends.
inline constexpr std::string_view kUpdateThreadName = "osmirapdf-updates";
std::expected<void, std::string> start_update_thread(std::shared_ptr<Updates> updates, EventSink& events,
                                                     UpdateService service);

}  // namespace osmirapdf::desktop
