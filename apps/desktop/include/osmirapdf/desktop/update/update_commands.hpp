#pragma once

// The front end's update commands over the process's Updates:
// - update_status: the UpdateInfo;
// - update_check_now: one manual cycle run to its end, then the UpdateInfo;
// - update_set_enabled {enabled}, update_set_channel {channel}: the UpdateInfo after
//   the change, also broadcast;
// - update_reset_install_id: the UpdateInfo with a new install id stored;
// - update_restart_to_install: the session saved, the pending update installed and the
//   program started again; an answer only when that failed;
// - update_open_link {link}: the privacy page, or what is new in the ready release.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/commands/bridge.hpp"
#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/commands/state_registry.hpp"
#include "osmirapdf/desktop/update/update_cycle.hpp"
#include "osmirapdf/desktop/update/update_state.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kUpdateCommandsLogTarget = "osmirapdf_desktop_lib::update::commands";

struct UpdateCommandServices {
  EventSink* events = nullptr;
  // Where cycles look and the key the update is checked with, taken at each call.
  std::function<UpdateService()> service;
  std::shared_ptr<UpdateInstaller> installer;
  std::function<void()> save_session;
  std::function<void()> mark_clean_exit;
  std::function<void()> write_running_marker;
  // Starts the installed program in this process's place; it does not return.
  std::function<void()> restart;
  // Opens the address with the desktop's default application.
  std::function<std::expected<void, std::string>(const std::string& uri)> open_uri;
  // "https://" and the web site's host, no path.
  std::string site_address;
};

void register_update_commands(CommandTable& table, const StateRegistry& registry, UpdateCommandServices services);

// Three dot-separated runs of digits, maybe with "-" and dot-separated runs of ASCII
// letters and digits: what a release notes address may name.
bool is_release_notes_version(std::string_view text);

// The release's own notes page when its notes are the site's release notes address
// of a version, else the download page.
std::string whats_new_address(std::string_view site, const std::optional<std::string>& notes);

}  // namespace osmirapdf::desktop
