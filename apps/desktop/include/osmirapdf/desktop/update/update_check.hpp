#pragma once

// The update check: one request to the update endpoint for the effective channel,
// whose answer is no update, a newer release for this platform, or a failure.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/network/http_client.hpp"
#include "osmirapdf/desktop/network/network_activity.hpp"
#include "osmirapdf/desktop/system/program_info.hpp"
#include "osmirapdf/desktop/update/update_state.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kInstallIdHeader = "Osmira-Install-Id";
inline constexpr std::string_view kUpdateTarget = "linux";
inline constexpr std::string_view kUpdateArch = "x86_64";
inline constexpr std::chrono::seconds kUpdateRequestTimeout{30};

// What a cycle that passed its gate sends.
struct CheckPlan {
  // With the placeholders {{target}}, {{arch}} and {{current_version}} still in it.
  std::string endpoint;
  std::string header_name;
  std::string header_value;
};

// None when the cycle is not allowed; otherwise the plan for the channel, with the
// install id (made and saved first when there is no valid one).
std::optional<CheckPlan> install_id_header(Updates& updates, UpdateChannel channel, std::optional<UpdatesOff> off,
                                           bool manual, std::string_view base_address);

// The placeholders filled, in their percent-encoded form first: the version escapes
// control characters and "+".
std::string fill_update_address(std::string_view address, std::string_view version, std::string_view bundle);

// Precedence of semantic versions, with build metadata ordered last (numbers below
// text, as the pre-release identifiers are).
std::strong_ordering release_order(const SemVer& a, const SemVer& b);

// The release of a manifest's text when it is newer than `current`; none when it is
// not; the error when the text is no manifest or names no package for this platform.
std::expected<std::optional<Release>, std::string> read_release_manifest(std::string_view text,
                                                                         const SemVer& current,
                                                                         std::string_view bundle);

struct CheckSettings {
  std::string version;  // the program's own
  std::string bundle;   // the package kind the build was made as, or "unknown"
};

// One GET of the plan's address. A failure before the request leaves the log as it
// was; any other leaves one "update-check" entry.
std::expected<std::optional<Release>, std::string> check_for_release(const CheckPlan& plan,
                                                                     const CheckSettings& settings,
                                                                     HttpClient& http, NetworkActivityLog* network);

// "osmirapdf-desktop/VERSION".
std::string update_user_agent(std::string_view version);

}  // namespace osmirapdf::desktop
