#pragma once

// The program's update state: the stored settings, the machine's policy, how the
// program was installed, and the updater's current status with the downloaded update
// waiting for the exit. The front end sees it as UpdateInfo through "update://status".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/desktop/commands/events.hpp"
#include "osmirapdf/desktop/network/http_client.hpp"
#include "osmirapdf/desktop/network/network_records.hpp"
#include "osmirapdf/desktop/update/package_file.hpp"
#include "osmirapdf/desktop/update/update_records.hpp"
#include "osmirapdf/json/value.hpp"
#include "osmirapdf/os/update_policy.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kUpdateLogTarget = "osmirapdf_desktop_lib::update";
inline constexpr std::string_view kUpdateSettingsLogTarget = "osmirapdf_desktop_lib::update::settings";
inline constexpr std::string_view kUpdatePolicyLogTarget = "osmirapdf_desktop_lib::update::policy";
inline constexpr std::string_view kNetworkLogTarget = "osmirapdf_desktop_lib::network";
inline constexpr std::string_view kUpdateStatusEvent = "update://status";
inline constexpr std::string_view kNetworkChangedEvent = "network://changed";
inline constexpr std::string_view kUpdateSettingsFile = "updates.json";
inline constexpr std::string_view kUpdateSettingsName = "update settings";

// How the program came onto the machine: a self-updating image (APPIMAGE set), or
// the package manager's. The other two kinds come from other platforms.
enum class InstallKind : std::uint8_t { self_updating, package_manager, msi, app_store };

// A newer release the update endpoint offered, with what its download needs.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;  // the Base64 text of the minisign signature file
  // The package's size in bytes, when the manifest gives it.
  std::optional<std::uint64_t> size;
  json::Value manifest;
  // The check's own headers, sent again with the download.
  std::vector<HttpHeader> headers;
};

// A release whose package was downloaded and verified, held on disk until it is
// installed.
struct PendingUpdate {
  Release release;
  PackageFile package;
};

// The application shell's updater, which installs a downloaded update.
class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  [[nodiscard]] virtual std::expected<void, std::string> install(const PendingUpdate& update) = 0;
};

// What start-up learnt, fixed for the life of the process.
struct UpdateFacts {
  std::string version;
  // Where the settings are saved on every change.
  std::filesystem::path settings_file;
  UpdateSettings settings;
  os::UpdatePolicy policy;
  InstallKind install = InstallKind::package_manager;
};

class Updates {
 public:
  explicit Updates(UpdateFacts facts);
  Updates(const Updates&) = delete;
  Updates& operator=(const Updates&) = delete;

  const std::string& current_version() const { return version_; }
  // The version names a nightly build ("-nightly").
  bool nightly_build() const { return nightly_; }
  // nightly for a nightly build, else beta.
  UpdateChannel build_channel() const { return nightly_ ? UpdateChannel::nightly : UpdateChannel::beta; }
  bool disabled_by_policy() const { return disabled_by_policy_; }
  const std::optional<UpdateChannel>& policy_channel() const { return policy_channel_; }
  InstallKind install_kind() const { return install_; }

  // The settings, each call under their lock; every change is saved before the lock
  // is let go, and a failed save is logged and keeps the change in memory.
  UpdateSettings settings_snapshot() const;
  // "lastCheck" := the clock's whole seconds since 1970 (0 before it).
  void record_last_check(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
  void set_channel_setting(UpdateChannel channel);
  void set_enabled_setting(bool enabled);
  // The stored install id when it is a version-4 UUID, else a new one, stored and saved.
  std::string ensure_install_id();
  // A new version-4 id in place of the stored one, saved.
  std::string reset_install_id();

  UpdateStatus status() const;
  void replace_status(UpdateStatus status);

  // Set while a cycle is past its gate; makes cycles exclusive.
  std::atomic<bool>& checking() { return checking_; }

  bool has_pending_update() const;
  void set_pending_update(PendingUpdate update);
  // Runs `use` on the waiting update with its slot locked for the whole call, so that
  // no cycle starts meanwhile; the update stays in its slot. Nothing waiting is
  // success, and `use` is not called.
  std::expected<void, std::string> use_pending_update(
      const std::function<std::expected<void, std::string>(const PendingUpdate&)>& use);

 private:
  std::string version_;
  bool nightly_;
  mutable std::mutex settings_mutex_;
  std::filesystem::path settings_file_;
  UpdateSettings settings_;
  bool disabled_by_policy_;
  std::optional<UpdateChannel> policy_channel_;
  InstallKind install_;
  mutable std::mutex status_mutex_;
  UpdateStatus status_ = update_status::Idle{};
  std::atomic<bool> checking_ = false;
  mutable std::mutex pending_mutex_;
  std::optional<PendingUpdate> pending_;

  void save_locked() const;
};

// A channel name trimmed of white space and matched without regard to case.
std::optional<UpdateChannel> parse_channel_name(std::string_view name);

// updates.json of the configuration folder, the machine's policy and APPIMAGE.
// The automation build may name another policy file.
std::shared_ptr<Updates> load_update_state(const std::filesystem::path& config_dir, std::string_view version,
                                           const std::optional<std::filesystem::path>& policy_file = std::nullopt);

// The channel the checks follow: nightly on a nightly build, else the policy's or the
// user's, where nightly and none fall back to the build's channel.
UpdateChannel effective_channel(const Updates& updates, const UpdateSettings& settings);
// Why automatic checks do not run; none while they do.
std::optional<UpdatesOff> off_reason(const Updates& updates, const UpdateSettings& settings);
// An automatic cycle needs no off reason; a manual one may also run when the user
// turned automatic checks off.
bool update_cycle_allowed(std::optional<UpdatesOff> off, bool manual);

// True for a version-4 UUID in the hyphenated form.
bool is_uuid_v4(std::string_view text);

// What the front end is told.
UpdateInfo update_info_snapshot(const Updates& updates);

// Stores the new status and tells every window.
void set_update_status(Updates& updates, EventSink& events, UpdateStatus status);
// Sends "update://status" with the current UpdateInfo to every window; a failure is
// logged at debug level.
void emit_update_status(const Updates& updates, EventSink& events);
// Sends "network://changed" with the log to every window; a failure is logged at
// debug level.
void emit_network_changed(EventSink& events, const NetworkLog& log);

}  // namespace osmirapdf::desktop
