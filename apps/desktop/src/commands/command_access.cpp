/*
 * Decides which windows may call which commands, and describes the matching permissions.
 * build_command_access_table gives each command one rule made of compiled label patterns, and
 * CommandAccessTable::allows tests a call against it. The manifests are built separately from the
 * same command rows and are not consulted by allows.
 */
#include "osmirapdf/desktop/commands/command_access.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "osmirapdf/desktop/commands/command_rows.hpp"

namespace osmirapdf::desktop {
namespace {

// Each command in the access table gets both patterns, so a window with any other label can call
// nothing.
constexpr std::string_view kWindowPatterns[] = {"doc-*", "main"};
constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
// Written out by hand, these must equal what allow_permission makes of the names above: "emit_to"
// becomes "allow-emit-to".
constexpr std::string_view kEventDefaults[] = {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

std::string hyphenated(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  for (const char c : command) id += c == '_' ? '-' : c;
  return id;
}

[[noreturn]] void fatal(std::string_view what) {
  // A string_view need not end in a zero byte, so its length is passed to the format.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// One allow and one deny permission per command, by the naming rule.
void add_permission_pair(PermissionManifest& manifest, std::string_view command) {
  const std::string name(command);
  PermissionEntry allow;
  allow.identifier = allow_permission(command);
  allow.commands_allowed = {name};
  PermissionEntry deny;
  deny.identifier = deny_permission(command);
  deny.commands_denied = {name};
  manifest.permissions.insert_or_assign(allow.identifier, std::move(allow));
  manifest.permissions.insert_or_assign(deny.identifier, std::move(deny));
}

}  // namespace

// Splits the text at its stars and drops empty pieces: "doc-*" becomes the piece "doc-" with an
// open end, and "main" one piece closed at both ends. Other wildcard characters are an error
// rather than being matched literally.
std::expected<LabelPattern, std::string> LabelPattern::compile(std::string_view text) {
  if (text.find_first_of("?[]") != std::string_view::npos) {
    return std::unexpected(fmt::format("the label pattern \"{}\" uses a wildcard other than *", text));
  }
  LabelPattern pattern;
  pattern.text_ = std::string(text);
  pattern.open_start_ = text.starts_with('*');
  pattern.open_end_ = text.ends_with('*');
  std::size_t start = 0;
  // A star in last place moves start to the text's length; the empty piece found there is skipped
  // and the loop ends.
  while (start <= text.size()) {
    const std::size_t star = text.find('*', start);
    const std::string_view piece = text.substr(start, star == std::string_view::npos ? text.npos : star - start);
    if (!piece.empty()) pattern.pieces_.emplace_back(piece);
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
  return pattern;
}

bool LabelPattern::matches(std::string_view label) const {
  // No pieces means the text was empty or all stars: the first matches only an empty label, the
  // second any label.
  if (pieces_.empty()) return open_start_ || label.empty();
  // Without stars the one piece is the whole label.
  if (!open_start_ && !open_end_ && pieces_.size() == 1) return label == pieces_.front();
  std::size_t first = 0;
  std::size_t last = pieces_.size();
  if (!open_start_) {
    if (!label.starts_with(pieces_.front())) return false;
    // Matched text is cut off so that pieces cannot overlap. With "ab*ba", the label "aba" leaves
    // "a", which does not end in "ba", and is refused.
    label.remove_prefix(pieces_.front().size());
    ++first;
  }
  if (!open_end_) {
    if (first == last || !label.ends_with(pieces_.back())) return false;
    label.remove_suffix(pieces_.back().size());
    --last;
  }
  // Each middle piece at its earliest place leaves the most room for the rest.
  for (std::size_t i = first; i < last; ++i) {
    const std::size_t at = label.find(pieces_[i]);
    if (at == std::string_view::npos) return false;
    label.remove_prefix(at + pieces_[i].size());
  }
  return true;
}

// A denied name is refused whatever its rules say, and a name without rules is refused too. Only
// local rules count, and only for the app's own page, so a foreign page is refused every command.
bool CommandAccessTable::allows(std::string_view command, std::string_view window, bool own_page) const {
  if (const auto refused = denied.find(command); refused != denied.end()) return false;
  const auto found = allowed.find(command);
  if (found == allowed.end()) return false;
  for (const AccessRule& rule : found->second) {
    if (rule.context != AccessContext::local || !own_page) continue;
    for (const LabelPattern& pattern : rule.window_patterns) {
      if (pattern.matches(window)) return true;
    }
  }
  return false;
}

std::string access_refusal_text(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

CommandAccessTable build_command_access_table() {
  AccessRule rule;
  for (const std::string_view text : kWindowPatterns) {
    auto pattern = LabelPattern::compile(text);
    // The patterns are constants of the program, so a bad one stops it instead of leaving a table
    // with fewer windows.
    if (!pattern) fatal(pattern.error());
    rule.window_patterns.push_back(std::move(*pattern));
  }
  CommandAccessTable table;
  for (const CommandRow& row : command_rows()) table.allowed.insert_or_assign(std::string(row.name), std::vector{rule});
  // The listening commands are answered by the bridge itself and are added by name, since the page
  // could not listen without a rule for them.
  for (const std::string_view name : {kListenCommand, kUnlistenCommand}) {
    table.allowed.insert_or_assign(std::string(name), std::vector{rule});
  }
  table.gate_app_commands = true;
  return table;
}

std::string allow_permission(std::string_view command) { return hyphenated("allow-", command); }
std::string deny_permission(std::string_view command) { return hyphenated("deny-", command); }

// Builds one manifest for the program's commands and one for events. Each command gets an allow
// and a deny entry; only the event manifest has a default group, which lists allow entries alone.
ManifestMap build_permission_manifests() {
  ManifestMap manifests;
  PermissionManifest app;
  for (const CommandRow& row : command_rows()) add_permission_pair(app, row.name);
  manifests.insert_or_assign(std::string(kAppManifestKey), std::move(app));

  PermissionManifest events;
  for (const std::string_view command : kEventCommands) add_permission_pair(events, command);
  PermissionGroup defaults{.identifier = "default", .description = "", .members = {}};
  for (const std::string_view member : kEventDefaults) defaults.members.emplace_back(member);
  events.default_group = std::move(defaults);
  manifests.insert_or_assign(std::string(kEventManifestKey), std::move(events));
  return manifests;
}

}  // namespace osmirapdf::desktop
