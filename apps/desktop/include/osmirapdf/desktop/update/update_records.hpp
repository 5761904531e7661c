/*
 * Holds the update values that cross into JSON, each a plain struct or enum paired with a
 * constexpr description that ties its members to key names. UpdateStatus is a variant of small
 * state structs and travels inside UpdateInfo, the snapshot sent to the front end. UpdateSettings
 * is separate and goes to disk, so its key names must stay readable by files already saved. The
 * descriptions are overloads picked by json::Tag and sit in the namespace of the type they
 * describe, so a new type needs its own beside it.
 */
#pragma once

// The update records: the status and summary the front end shows, and the stored
// settings of updates.json.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "osmirapdf/json/enums.hpp"
#include "osmirapdf/json/record.hpp"
#include "osmirapdf/json/writer.hpp"

namespace osmirapdf::desktop {

enum class UpdateChannel : std::uint8_t { stable, beta, nightly };
// Why updates are off.
enum class UpdatesOff : std::uint8_t { user, policy, msi, package_manager, app_store };

// These names are also what updates.json stores, so renaming one makes a saved file that uses the
// old name fail to load.
constexpr auto json_enum(json::Tag<UpdateChannel>) {
  return json::plain_enum<UpdateChannel>(
      {{"stable", UpdateChannel::stable}, {"beta", UpdateChannel::beta}, {"nightly", UpdateChannel::nightly}});
}
// The two-word names use a hyphen in JSON where the enumerator has an underscore: package_manager
// is written "package-manager".
constexpr auto json_enum(json::Tag<UpdatesOff>) {
  return json::plain_enum<UpdatesOff>({{"user", UpdatesOff::user},
                                       {"policy", UpdatesOff::policy},
                                       {"msi", UpdatesOff::msi},
                                       {"package-manager", UpdatesOff::package_manager},
                                       {"app-store", UpdatesOff::app_store}});
}

// The pages update_open_link opens.
enum class UpdateLink : std::uint8_t { privacy, whats_new };

constexpr auto json_enum(json::Tag<UpdateLink>) {
  return json::plain_enum<UpdateLink>({{"privacy", UpdateLink::privacy}, {"whats-new", UpdateLink::whats_new}});
}

namespace update_status {
// The status an Updates object starts with. It has no members, so the tag is all there is to tell.
struct Idle {
  friend bool operator==(Idle, Idle) = default;
};
struct Checking {
  friend bool operator==(Checking, Checking) = default;
};
struct Downloading {
  std::string version;
  std::optional<std::uint8_t> percent;  // unknown until the size is
  friend bool operator==(const Downloading&, const Downloading&) = default;
};
// Only the text to show; the downloaded package itself waits in the PendingUpdate slot of Updates.
struct Ready {
  std::string version;
  std::optional<std::string> notes;
  friend bool operator==(const Ready&, const Ready&) = default;
};
// Carries no reason, so the front end learns only that the attempt failed.
struct Failed {
  friend bool operator==(Failed, Failed) = default;
};

constexpr auto json_record(json::Tag<Downloading>) {
  return json::record<Downloading>("UpdateStatus::Downloading", {.variant = true},
                                   json::required("version", &Downloading::version),
                                   json::optional("percent", &Downloading::percent));
}
constexpr auto json_record(json::Tag<Ready>) {
  return json::record<Ready>("UpdateStatus::Ready", {.variant = true}, json::required("version", &Ready::version),
                             json::optional("notes", &Ready::notes));
}
}  // namespace update_status

// Tagged by the key "state".
using UpdateStatus = std::variant<update_status::Idle, update_status::Checking, update_status::Downloading,
                                  update_status::Ready, update_status::Failed>;

namespace update_status {
// Beside the alternatives, where argument-dependent lookup finds it for the variant.
constexpr auto json_enum(json::Tag<UpdateStatus>) {
  // The names pair with the variant's alternatives by position, so both lists must change
  // together: Downloading is at index 2 and gets the third name, "downloading".
  return json::internally_tagged<UpdateStatus>("UpdateStatus", "state",
                                               {"idle", "checking", "downloading", "ready", "failed"});
}
}  // namespace update_status

struct UpdateInfo {
  UpdateStatus state;
  std::string current;  // the running version
  UpdateChannel channel = UpdateChannel::stable;
  bool nightly = false;
  bool enabled = true;
  std::optional<UpdatesOff> off;  // absent while updates are on
  bool managed = false;
  bool can_check = false;
  bool stable_available = false;
  std::optional<std::uint64_t> last_checked;  // seconds since the Unix epoch
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

// The key "state" occurs at two levels: a snapshot of an idle updater holds "state": {"state":
// "idle"}.
constexpr auto json_record(json::Tag<UpdateInfo>) {
  return json::record<UpdateInfo>(
      "UpdateInfo", {}, json::required("state", &UpdateInfo::state), json::required("current", &UpdateInfo::current),
      json::required("channel", &UpdateInfo::channel), json::required("nightly", &UpdateInfo::nightly),
      json::required("enabled", &UpdateInfo::enabled), json::optional("off", &UpdateInfo::off),
      json::required("managed", &UpdateInfo::managed), json::required("canCheck", &UpdateInfo::can_check),
      json::required("stableAvailable", &UpdateInfo::stable_available),
      json::optional("lastChecked", &UpdateInfo::last_checked));
}

// updates.json: every key optional; an unknown channel name fails the file.
struct UpdateSettings {
  bool enabled = true;
  // None means the user never chose, which differs from a stored choice: effective_channel then
  // falls back to the build's channel unless the policy names one.
  std::optional<UpdateChannel> channel;
  std::optional<std::uint64_t> last_check;
  // Read as free text, so a malformed id does not fail the file; ensure_install_id replaces one
  // that is not a version-4 UUID.
  std::optional<std::string> install_id;
  friend bool operator==(const UpdateSettings&, const UpdateSettings&) = default;
};

// The time is stored here as "lastCheck", while UpdateInfo sends it as "lastChecked".
constexpr auto json_record(json::Tag<UpdateSettings>) {
  return json::record<UpdateSettings>("UpdateSettings", {},
                                      json::defaulted("enabled", &UpdateSettings::enabled),
                                      json::optional("channel", &UpdateSettings::channel),
                                      json::optional("lastCheck", &UpdateSettings::last_check),
                                      json::optional("installId", &UpdateSettings::install_id));
}

}  // namespace osmirapdf::desktop
