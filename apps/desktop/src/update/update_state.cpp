#include "osmirapdf/desktop/update_state.hpp"

#include <cstdlib>
#include <utility>

#include "log/log.hpp"
#include "osmirapdf/desktop/json_text.hpp"
#include "osmirapdf/desktop/stored_json.hpp"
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

std::optional<UpdateChannel> read_policy_channel(const os::UpdatePolicy& policy) {
  if (!policy.channel) return std::nullopt;
  auto channel = parse_channel_name(*policy.channel);
  if (!channel) logger(kUpdatePolicyLogTarget)->warn("the update policy names an unknown channel; ignoring it");
  return channel;
}

}  // namespace

Updates::Updates(UpdateFacts facts)
    : version_(std::move(facts.version)),
      nightly_(version_.find("-nightly") != std::string::npos),
      settings_(std::move(facts.settings)),
      disabled_by_policy_(facts.policy.disable_updates.value_or(false)),
      policy_channel_(read_policy_channel(facts.policy)),
      install_(facts.install) {}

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

void Updates::set_ready_update(ReadyUpdate update) {
  const std::lock_guard lock(ready_mutex_);
  ready_ = std::move(update);
}

std::optional<ReadyUpdate> Updates::take_ready_update() {
  const std::lock_guard lock(ready_mutex_);
  return std::exchange(ready_, std::nullopt);
}

std::optional<UpdateChannel> parse_channel_name(std::string_view name) {
  static constexpr auto table = json_enum(json::Tag<UpdateChannel>{});
  const std::string_view trimmed = syntax::trim_unicode_white_space(name);
  for (const auto channel : {UpdateChannel::stable, UpdateChannel::beta, UpdateChannel::nightly}) {
    if (equal_ignoring_ascii_case(trimmed, table.name(channel))) return channel;
  }
  return std::nullopt;
}

std::shared_ptr<Updates> load_update_state(const std::filesystem::path& config_dir, std::string_view version) {
  UpdateFacts facts;
  facts.version = std::string(version);
  facts.settings = load_stored_json<UpdateSettings>(config_dir / kUpdateSettingsFile, kUpdateSettingsName)
                       .value_or(UpdateSettings{});
  facts.policy = os::read_update_policy();
  facts.install = std::getenv("APPIMAGE") != nullptr ? InstallKind::self_updating : InstallKind::package_manager;
  return std::make_shared<Updates>(std::move(facts));
}

UpdateInfo update_info_snapshot(const Updates& updates) {
  UpdateInfo info;
  if (updates.nightly_build()) {
    info.channel = UpdateChannel::nightly;
  } else {
    const auto chosen = updates.policy_channel() ? updates.policy_channel() : updates.settings().channel;
    // Only a nightly build follows the nightly channel.
    info.channel = chosen && *chosen != UpdateChannel::nightly ? *chosen : updates.build_channel();
  }
  switch (updates.install_kind()) {
    case InstallKind::self_updating:
      if (updates.disabled_by_policy()) {
        info.off = UpdatesOff::policy;
      } else if (!updates.settings().enabled) {
        info.off = UpdatesOff::user;
      }
      break;
    case InstallKind::package_manager:
      info.off = UpdatesOff::package_manager;
      break;
    case InstallKind::msi:
      info.off = UpdatesOff::msi;
      break;
    case InstallKind::app_store:
      info.off = UpdatesOff::app_store;
      break;
  }
  info.managed = updates.disabled_by_policy() || updates.policy_channel().has_value() ||
                 updates.install_kind() == InstallKind::msi;
  info.can_check = !info.off || *info.off == UpdatesOff::user;
  info.stable_available = false;
  info.enabled = updates.settings().enabled;
  info.last_checked = updates.settings().last_check;
  info.nightly = updates.nightly_build();
  info.current = updates.current_version();
  info.state = updates.status();
  return info;
}

void set_update_status(Updates& updates, EventSink& events, UpdateStatus status) {
  updates.replace_status(std::move(status));
  emit_update_status(updates, events);
}

void emit_update_status(const Updates& updates, EventSink& events) {
  const std::string payload = json::compact_text(update_info_snapshot(updates));
  if (auto sent = events.emit_all(kUpdateStatusEvent, payload); !sent) {
    logger(kUpdateLogTarget)->debug("could not send the update status: {}", sent.error().message);
  }
}

void install_ready_update(Updates& updates, UpdateInstaller& installer) {
  const auto update = updates.take_ready_update();
  if (!update) return;
  if (auto installed = installer.install(*update); !installed) {
    logger(kUpdateLogTarget)->warn("could not install the update: {}", installed.error());
  }
}

void emit_network_changed(EventSink& events, const NetworkLog& log) {
  if (auto sent = events.emit_all(kNetworkChangedEvent, json::compact_text(log)); !sent) {
    logger(kNetworkLogTarget)->debug("could not broadcast network activity: {}", sent.error().message);
  }
}

}  // namespace osmirapdf::desktop
