#pragma once

// The program's update state: the stored settings, the machine's policy, how the
// program was installed, and the updater's current status with the downloaded update
// waiting for the exit. The front end sees it as UpdateInfo through "update://status".

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/events.hpp"
#include "osmirapdf/desktop/network_records.hpp"
#include "osmirapdf/desktop/update_records.hpp"
#include "osmirapdf/os/update_policy.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kUpdateLogTarget = "osmirapdf_desktop_lib::update";
inline constexpr std::string_view kUpdatePolicyLogTarget = "osmirapdf_desktop_lib::update::policy";
inline constexpr std::string_view kNetworkLogTarget = "osmirapdf_desktop_lib::network";
inline constexpr std::string_view kUpdateStatusEvent = "update://status";
inline constexpr std::string_view kNetworkChangedEvent = "network://changed";
inline constexpr std::string_view kUpdateSettingsFile = "updates.json";
inline constexpr std::string_view kUpdateSettingsName = "update settings";

// How the program came onto the machine: a self-updating image (APPIMAGE set), or
// the package manager's. The other two kinds come from other platforms.
enum class InstallKind : std::uint8_t { self_updating, package_manager, msi, app_store };

// A downloaded update waiting to be installed at exit.
struct ReadyUpdate {
  std::string version;
  friend bool operator==(const ReadyUpdate&, const ReadyUpdate&) = default;
};

// The application shell's updater, which installs a downloaded update.
class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  [[nodiscard]] virtual std::expected<void, std::string> install(const ReadyUpdate& update) = 0;
};

// What start-up learnt, fixed for the life of the process.
struct UpdateFacts {
  std::string version;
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
  const UpdateSettings& settings() const { return settings_; }
  bool disabled_by_policy() const { return disabled_by_policy_; }
  const std::optional<UpdateChannel>& policy_channel() const { return policy_channel_; }
  InstallKind install_kind() const { return install_; }

  UpdateStatus status() const;
  void replace_status(UpdateStatus status);

  void set_ready_update(ReadyUpdate update);
  // The waiting update, taken out of its slot.
  std::optional<ReadyUpdate> take_ready_update();

 private:
  std::string version_;
  bool nightly_;
  UpdateSettings settings_;
  bool disabled_by_policy_;
  std::optional<UpdateChannel> policy_channel_;
  InstallKind install_;
  mutable std::mutex status_mutex_;
  UpdateStatus status_ = update_status::Idle{};
  std::mutex ready_mutex_;
  std::optional<ReadyUpdate> ready_;
};

// A channel name trimmed of white space and matched without regard to case.
std::optional<UpdateChannel> parse_channel_name(std::string_view name);

// updates.json of the configuration folder, the machine's policy and APPIMAGE.
std::shared_ptr<Updates> load_update_state(const std::filesystem::path& config_dir, std::string_view version);

// What the front end is told.
UpdateInfo update_info_snapshot(const Updates& updates);

// Stores the new status and tells every window.
void set_update_status(Updates& updates, EventSink& events, UpdateStatus status);
// Sends "update://status" with the current UpdateInfo to every window; a failure is
// logged at debug level.
void emit_update_status(const Updates& updates, EventSink& events);
// Installs the waiting update, if any; a failure is logged.
void install_ready_update(Updates& updates, UpdateInstaller& installer);
// Sends "network://changed" with the log to every window; a failure is logged at
// debug level.
void emit_network_changed(EventSink& events, const NetworkLog& log);

}  // namespace osmirapdf::desktop
