#pragma once

// Which commands the front end may call, and from which windows: the program's own
// commands and the two by which a page starts and stops listening for events, each
// from the program's own pages in a window labelled "main" or "doc-*". The
// permission manifests beside it name every command's allow and deny permission for
// the shell; they change nothing in the table.

#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/json/value.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kListenCommand = "plugin:event|listen";
inline constexpr std::string_view kUnlistenCommand = "plugin:event|unlisten";
inline constexpr std::string_view kAppManifestKey = "__app-acl__";
inline constexpr std::string_view kEventManifestKey = "core:event";

// A whole-label, case-sensitive wildcard: "*" matches any run of characters, the
// empty one too; every other character matches itself. "?" and brackets are refused,
// so that no pattern means more than it shows.
class LabelPattern {
 public:
  static std::expected<LabelPattern, std::string> compile(std::string_view text);
  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  // The literal runs between the stars, and whether the pattern starts or ends with one.
  std::vector<std::string> pieces_;
  bool open_start_ = false;
  bool open_end_ = false;
};

// Local: the pages the program serves itself. No rule of this program admits a
// remote page.
enum class AccessContext { local };

struct AccessRule {
  AccessContext context = AccessContext::local;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<std::uint64_t> scope;
};

using AccessRules = std::map<std::string, std::vector<AccessRule>, std::less<>>;

struct CommandAccessTable {
  AccessRules allowed;
  AccessRules denied;
  std::map<std::uint64_t, json::Value> command_scopes;
  std::map<std::string, json::Value, std::less<>> global_scopes;
  bool gate_app_commands = true;

  // Whether a call of `command` (exactly as sent) from a page in the window labelled
  // `window` may run; `own_page` tells whether that page is the program's own.
  bool allows(std::string_view command, std::string_view window, bool own_page) const;
};

// The refusal the front end gets for a call the table does not allow.
std::string access_refusal_text(std::string_view command);

// The table as the program grants it. A pattern that does not compile ends the
// program with its error.
CommandAccessTable build_command_access_table();

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::string> description;
  std::optional<std::vector<json::Value>> scope_allowed;
  std::optional<std::vector<json::Value>> scope_denied;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  // Permissions of the same manifest, or "manifest:group" references.
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, PermissionEntry, std::less<>> permissions;
  std::map<std::string, PermissionGroup, std::less<>> named_groups;
  std::optional<json::Value> global_scope;
};

using ManifestMap = std::map<std::string, PermissionManifest, std::less<>>;

// "allow-" and "deny-" with the command's name, every "_" written "-".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// The program's own manifest ("__app-acl__": one allow and one deny permission per
// command) and the one catalogue of the shell this program has an area for,
// "core:event".
ManifestMap build_permission_manifests();

// What decides the front end's calls, as the shell keeps it.
struct AccessAuthority {
  ManifestMap manifests;
  CommandAccessTable table;
};

}  // namespace osmirapdf::desktop
