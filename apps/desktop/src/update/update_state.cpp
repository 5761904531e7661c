/*
 * Holds the updater's shared state and derives from it the channel to follow, whether updates are
 * off and the snapshot sent out as an event. Settings, status and the pending update each have
 * their own mutex, and settings are saved to disk with each change. load_update_state builds the
 * state from the stored settings, the policy and the environment. Afterwards set_update_status is
 * the path for progress: it stores the new status, then emits a fresh snapshot.
 */
#include "osmirapdf/desktop/update/update_state.hpp"

#include <cstdlib>
#include <utility>

#include "osmirapdf/desktop/system/random_id.hpp"

#include "error/log.hpp"
#include "osmirapdf/desktop/store/json_text.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::desktop {
namespace {

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An unknown name counts as no policy channel, so the user's setting applies again, with a warning
// in the log.
std::optional<UpdateChannel> read_policy_channel(const os::UpdatePolicy& policy) {
  if (!policy.channel) return std::nullopt;
  auto channel = parse_channel_name(*policy.channel);
  if (!channel) logger(kUpdatePolicyLogTarget)->warn("the update policy names an unknown channel; ignoring it");
  return channel;
}

}  // namespace

// nightly_ is computed from version_, not from the moved-out facts.version, so version_ must stay
// declared before it. "1.4.0-nightly.3" counts as nightly.
Updates::Updates(UpdateFacts facts)
    : version_(std::move(facts.version)),
      nightly_(version_.find("-nightly") != std::string::npos),
      settings_file_(std::move(facts.settings_file)),
      settings_(std::move(facts.settings)),
      disabled_by_policy_(facts.policy.disable_updates.value_or(false)),
      policy_channel_(read_policy_channel(facts.policy)),
      install_(facts.install) {}

UpdateSettings Updates::settings_snapshot() const {
  const std::lock_guard lock(settings_mutex_);
  return settings_;
}

// The caller must hold settings_mutex_, which also keeps the file writes in the order of the
// changes. A failed save is only logged, and the new value stays in effect in memory.
void Updates::save_locked() const {
  if (auto saved = write_json_file(settings_file_, settings_); !saved) {
    logger(kUpdateSettingsLogTarget)->warn("could not save the update settings: {}", store_error_text(saved.error()));
  }
}

void Updates::record_last_check(std::chrono::system_clock::time_point now) {
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const std::lock_guard lock(settings_mutex_);
  // A clock set before 1970 gives 0 rather than wrapping to a huge unsigned number.
  settings_.last_check = since > 0 ? static_cast<std::uint64_t>(since) : 0;
  save_locked();
}

void Updates::set_channel_setting(UpdateChannel channel) {
  const std::lock_guard lock(settings_mutex_);
  settings_.channel = channel;
  save_locked();
}

void Updates::set_enabled_setting(bool enabled) {
  const std::lock_guard lock(settings_mutex_);
  settings_.enabled = enabled;
  save_locked();
}

// Keeps a stored id only if it has the form of a version 4 UUID; a missing or malformed one is
// replaced and saved.
std::string Updates::ensure_install_id() {
  {
    const std::lock_guard lock(settings_mutex_);
    if (settings_.install_id && is_uuid_v4(*settings_.install_id)) return *settings_.install_id;
  }
  std::string made = random_uuid_v4();
  const std::lock_guard lock(settings_mutex_);
  settings_.install_id = made;
  save_locked();
  return made;
}

std::string Updates::reset_install_id() {
  const std::lock_guard lock(settings_mutex_);
  settings_.install_id = random_uuid_v4();
  save_locked();
  // The copy to return is made before the lock is released, so another reset cannot change it
  // midway.
  return *settings_.install_id;
}

UpdateStatus Updates::status() const {
  const std::lock_guard lock(status_mutex_);
  return status_;
}

void Updates::replace_status(UpdateStatus status) {
  {
    const std::lock_guard lock(status_mutex_);
    std::swap(status_, status);
  }
  // `status` now holds the old one, released outside the lock.
}

bool Updates::has_pending_update() const {
  const std::lock_guard lock(pending_mutex_);
  return pending_.has_value();
}

void Updates::set_pending_update(PendingUpdate update) {
  // Declared before the lock so that it is destroyed after it: the replaced update is released
  // with the mutex already free.
  std::optional<PendingUpdate> old;
  const std::lock_guard lock(pending_mutex_);
  old = std::exchange(pending_, std::move(update));
}

// `use` runs with pending_mutex_ held, which keeps the update in place meanwhile, so it must not
// call back into the other pending-update methods. With nothing pending it is not called and the
// result is success.
std::expected<void, std::string> Updates::use_pending_update(
    const std::function<std::expected<void, std::string>(const PendingUpdate&)>& use) {
  const std::lock_guard lock(pending_mutex_);
  if (!pending_) return {};
  return use(*pending_);
}

bool is_uuid_v4(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  // Index 14 is the first digit of the third group, where a UUID carries its version.
  return text[14] == '4';
}

// A policy channel wins over the user's. If the winner is nightly on a build that is not, the
// build's own channel is used, not the user's choice: policy nightly with user beta gives
// build_channel().
UpdateChannel effective_channel(const Updates& updates, const UpdateSettings& settings) {
  if (updates.nightly_build()) return UpdateChannel::nightly;
  const auto chosen = updates.policy_channel() ? updates.policy_channel() : settings.channel;
  // Only a nightly build follows the nightly channel.
  return chosen && *chosen != UpdateChannel::nightly ? *chosen : updates.build_channel();
}

// The order matters: install kind, then policy, then the user's switch. UpdatesOff::user therefore
// means that nothing else stands in the way, which update_cycle_allowed and can_check rely on.
std::optional<UpdatesOff> off_reason(const Updates& updates, const UpdateSettings& settings) {
  switch (updates.install_kind()) {
    case InstallKind::self_updating:
      break;
    case InstallKind::package_manager:
      return UpdatesOff::package_manager;
    case InstallKind::msi:
      return UpdatesOff::msi;
    case InstallKind::app_store:
      return UpdatesOff::app_store;
  }
  if (updates.disabled_by_policy()) return UpdatesOff::policy;
  if (!settings.enabled) return UpdatesOff::user;
  return std::nullopt;
}

// A check started by hand goes ahead even if the user switched updates off, but not against a
// policy or an install kind that rules them out.
bool update_cycle_allowed(std::optional<UpdatesOff> off, bool manual) {
  return !off || (manual && *off == UpdatesOff::user);
}

// Compares with the names of the JSON enum table, so both accept the same spelling; " Beta " is
// taken as beta.
std::optional<UpdateChannel> parse_channel_name(std::string_view name) {
  static constexpr auto table = json_enum(json::Tag<UpdateChannel>{});
  const std::string_view trimmed = syntax::trim_unicode_white_space(name);
  for (const auto channel : {UpdateChannel::stable, UpdateChannel::beta, UpdateChannel::nightly}) {
    if (equal_ignoring_ascii_case(trimmed, table.name(channel))) return channel;
  }
  return std::nullopt;
}

std::shared_ptr<Updates> load_update_state(const std::filesystem::path& config_dir, std::string_view version,
                                           const std::optional<std::filesystem::path>& policy_file) {
  UpdateFacts facts;
  facts.version = std::string(version);
  facts.settings_file = config_dir / kUpdateSettingsFile;
  // Settings that cannot be loaded fall back to the defaults, so loading the state does not fail
  // on them.
  facts.settings = load_stored_json<UpdateSettings>(facts.settings_file, kUpdateSettingsName)
                       .value_or(UpdateSettings{});
  facts.policy = policy_file ? os::read_update_policy_file(*policy_file) : os::read_update_policy();
  // The AppImage runtime sets APPIMAGE; without it the program counts as installed by a package
  // manager, and off_reason turns updates off.
  facts.install = std::getenv("APPIMAGE") != nullptr ? InstallKind::self_updating : InstallKind::package_manager;
  return std::make_shared<Updates>(std::move(facts));
}

UpdateInfo update_info_snapshot(const Updates& updates) {
  // One copy serves the whole snapshot, so channel, off and enabled agree with each other. The
  // status is read under its own lock and may be slightly newer.
  const UpdateSettings settings = updates.settings_snapshot();
  UpdateInfo info;
  info.channel = effective_channel(updates, settings);
  info.off = off_reason(updates, settings);
  info.managed = updates.disabled_by_policy() || updates.policy_channel().has_value() ||
                 updates.install_kind() == InstallKind::msi;
  // Gives the same answer as update_cycle_allowed for a manual check.
  info.can_check = !info.off || *info.off == UpdatesOff::user;
  info.stable_available = false;
  info.enabled = settings.enabled;
  info.last_checked = settings.last_check;
  info.nightly = updates.nightly_build();
  info.current = updates.current_version();
  info.state = updates.status();
  return info;
}

void set_update_status(Updates& updates, EventSink& events, UpdateStatus status) {
  // Must come before the emit, which reads the status back from `updates`.
  updates.replace_status(std::move(status));
  emit_update_status(updates, events);
}

void emit_update_status(const Updates& updates, EventSink& events) {
  const std::string payload = json::compact_text(update_info_snapshot(updates));
  // A listener that cannot be reached does not stop the update; the failure is only logged.
  if (auto sent = events.emit_all(kUpdateStatusEvent, payload); !sent) {
    logger(kUpdateLogTarget)->debug("could not send the update status: {}", sent.error().message);
  }
}

void emit_network_changed(EventSink& events, const NetworkLog& log) {
  if (auto sent = events.emit_all(kNetworkChangedEvent, json::compact_text(log)); !sent) {
    logger(kNetworkLogTarget)->debug("could not broadcast network activity: {}", sent.error().message);
  }
}

}  // namespace osmirapdf::desktop
