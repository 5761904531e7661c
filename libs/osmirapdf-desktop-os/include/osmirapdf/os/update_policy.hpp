#pragma once

// The machine-wide update policy an administrator may set in /etc/osmira/policy.json:
// a fixed update channel, and whether updates are off. Reading it never fails: a
// missing, unreadable or malformed file, and a key of the wrong type, give nothing.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace osmirapdf::os {

inline constexpr std::string_view kUpdatePolicyFile = "/etc/osmira/policy.json";

struct UpdatePolicy {
  // "UpdateChannel" as written: neither trimmed nor checked against the channels.
  std::optional<std::string> channel;
  // "DisableUpdates", when it is a JSON boolean.
  std::optional<bool> disable_updates;
  friend bool operator==(const UpdatePolicy&, const UpdatePolicy&) = default;
};

// The policy file of the machine.
UpdatePolicy read_update_policy();
// The same from another file.
UpdatePolicy read_update_policy_file(const std::filesystem::path& file);
// The same from the file's bytes.
UpdatePolicy parse_update_policy(std::string_view text);

}  // namespace osmirapdf::os
