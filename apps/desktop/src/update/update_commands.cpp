/*
 * Connects the update commands to the shared Updates state and to the services passed in at
 * registration. A handler first refuses what the policy, the kind of install or the current state
 * forbids, then acts. Checking, changing a setting and resetting the install id answer with a
 * fresh snapshot; restarting and opening a link answer with JSON null. The helpers above the table
 * decide which settings are locked and which release notes address may be opened.
 */
#include "osmirapdf/desktop/update/update_commands.hpp"

#include <utility>

#include "error/log.hpp"
#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/update/update_install.hpp"
#include "osmirapdf/json/record_writer.hpp"
#include "osmirapdf/syntax/ascii.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr std::string_view kReleaseNotesPath = "/desktop/releases/";
constexpr std::string_view kPrivacyPath = "/privacy/";
constexpr std::string_view kDownloadPath = "/download/";

using syntax::is_digit;
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Non-empty parts split at ".", each all `allowed`.
bool dotted(std::string_view text, bool (*allowed)(char), std::size_t parts = 0) {
  // Counts the parts before the last one, hence the + 1 at the end: "1.2.3" leaves the loop with 2
  // and makes 3 parts. With parts at 0 any number is accepted.
  std::size_t count = 0;
  for (std::size_t start = 0;; ++count) {
    const std::size_t end = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    // Catches an empty text, a leading or trailing dot and two dots in a row; "1." reaches here
    // with start at the text's end.
    if (part.empty()) return false;
    for (const char c : part) {
      if (!allowed(c)) return false;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return parts == 0 || count + 1 == parts;
}

// Besides the policy, a package manager's copy keeps the settings as they are: it
// never checks, so a change would only mislead.
bool settings_change_locked(const Updates& updates) {
  // A channel fixed by policy locks the on/off setting as well, since both setters ask this one
  // question.
  return updates.policy_channel().has_value() || updates.disabled_by_policy() ||
         updates.install_kind() == InstallKind::package_manager;
}

CommandAnswer info_answer(const Updates& updates) { return json::compact_text(update_info_snapshot(updates)); }

CommandAnswer failure(DesktopError error) { return std::unexpected(CommandFailure(std::move(error))); }

}  // namespace

// Three numbers, then maybe a dash and dotted letters or digits: "1.2.3" and "1.2.3-beta.4" pass;
// "1.2", "1.2.3-", "1.2.3-a-b" and "1.2.3+5" do not.
bool is_release_notes_version(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (!dotted(text.substr(0, dash), is_digit, 3)) return false;
  return dash == std::string_view::npos || dotted(text.substr(dash + 1), is_alnum);
}

// The notes text comes from the release manifest, so it is used as an address only if it is
// exactly the site's release notes path, a version and a closing slash. Anything else, or no
// notes, leads to the download page.
std::string whats_new_address(std::string_view site, const std::optional<std::string>& notes) {
  const std::string prefix = std::string(site) + std::string(kReleaseNotesPath);
  // The size test must come first: the prefix itself ends in a slash, so notes equal to it would
  // pass the other tests and make the length below wrap round from 0 - 1. With "1.2.3/" after the
  // prefix, 6 - 1 leaves "1.2.3".
  if (notes && notes->size() > prefix.size() && notes->starts_with(prefix) && notes->ends_with('/') &&
      is_release_notes_version(std::string_view(*notes).substr(prefix.size(), notes->size() - prefix.size() - 1))) {
    return *notes;
  }
  return std::string(site) + std::string(kDownloadPath);
}

void register_update_commands(CommandTable& table, const StateRegistry& registry, UpdateCommandServices services) {
  // The handlers share one constant copy of the services, which lives as long as any of them does.
  const auto shared = std::make_shared<const UpdateCommandServices>(std::move(services));
  table.add("update_status", bind_command(registry, info_answer, injected<Updates>));
  table.add("update_check_now", bind_command(
                                    registry,
                                    [shared](Updates& updates) -> CommandAnswer {
                                      if (updates.install_kind() == InstallKind::package_manager ||
                                          updates.disabled_by_policy()) {
                                        return failure(desktop_error::UpdatesManaged{});
                                      }
                                      // Runs the whole cycle before answering, as a manual one, so
                                      // a failure shows in the status. If an update is already
                                      // pending or another check is running, it returns at once
                                      // and the answer is simply the present state.
                                      run_update_cycle(updates, *shared->events, shared->service(), true);
                                      return info_answer(updates);
                                    },
                                    injected<Updates>));
  table.add("update_set_enabled", bind_command(
                                      registry,
                                      [shared](Updates& updates, bool enabled) -> CommandAnswer {
                                        if (settings_change_locked(updates)) {
                                          return failure(desktop_error::UpdatesManaged{});
                                        }
                                        updates.set_enabled_setting(enabled);
                                        // The event tells other listeners; the answer reaches only
                                        // the caller.
                                        emit_update_status(updates, *shared->events);
                                        return info_answer(updates);
                                      },
                                      injected<Updates>, arg<bool>("enabled")));
  table.add("update_set_channel",
            bind_command(
                registry,
                [shared](Updates& updates, UpdateChannel channel) -> CommandAnswer {
                  // The lock is tested before the channel, so a managed copy reports that it is
                  // managed whichever channel was asked for.
                  if (settings_change_locked(updates)) return failure(desktop_error::UpdatesManaged{});
                  // No stable channel is published yet, and a nightly build follows nightly.
                  if (channel != UpdateChannel::beta || updates.nightly_build()) {
                    return failure(desktop_error::ChannelUnavailable{});
                  }
                  updates.set_channel_setting(channel);
                  emit_update_status(updates, *shared->events);
                  return info_answer(updates);
                },
                injected<Updates>, arg<UpdateChannel>("channel")));
  // Needs no unlocked settings, unlike the two setters above, and emits no status event.
  table.add("update_reset_install_id", bind_command(
                                           registry,
                                           [](Updates& updates) -> CommandAnswer {
                                             (void)updates.reset_install_id();
                                             return info_answer(updates);
                                           },
                                           injected<Updates>));
  table.add("update_restart_to_install",
            bind_command(
                registry,
                [shared](Updates& updates) -> CommandAnswer {
                  // Refused before the session is saved or the exit marked, so there is nothing to
                  // undo.
                  if (!updates.has_pending_update()) return failure(desktop_error::UpdateNotReady{});
                  if (shared->save_session) shared->save_session();
                  // Marked before the install because restart follows directly on success. If the
                  // install fails the program keeps running, so the running marker is written
                  // again below. The hooks are optional and may be empty.
                  if (shared->mark_clean_exit) shared->mark_clean_exit();
                  auto installed = install_pending_update(updates, shared->service().public_key, *shared->installer);
                  if (installed) {
                    shared->restart();
                    return std::string("null");
                  }
                  if (shared->write_running_marker) shared->write_running_marker();
                  logger(kUpdateCommandsLogTarget)->warn("could not install the update: {}", installed.error());
                  return failure(desktop_error::Internal{std::move(installed).error()});
                },
                injected<Updates>));
  // The caller names a kind of link, not an address; the address is put together here.
  table.add("update_open_link",
            bind_command(
                registry,
                [shared](Updates& updates, UpdateLink link) -> CommandAnswer {
                  std::string address = shared->site_address + std::string(kPrivacyPath);
                  if (link == UpdateLink::whats_new) {
                    // ready points into this local copy, which therefore has to live until the
                    // address is built.
                    const UpdateStatus status = updates.status();
                    const auto* ready = std::get_if<update_status::Ready>(&status);
                    if (ready == nullptr) return failure(desktop_error::UpdateNotReady{});
                    address = whats_new_address(shared->site_address, ready->notes);
                  }
                  if (auto opened = shared->open_uri(address); !opened) {
                    return failure(desktop_error::Internal{std::move(opened).error()});
                  }
                  return std::string("null");
                },
                injected<Updates>, arg<UpdateLink>("link")));
}

}  // namespace osmirapdf::desktop
