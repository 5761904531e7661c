/*
 * Checks the rules for who may run which command, and the permission manifests that list the
 * commands. A call is allowed when the command is a key of the access table, the whole window
 * label matches one of the rule's patterns and the page is the program's own. The manifests hold
 * an allow and a deny entry for the program's commands, and a separate one holds the event
 * commands.
 */
#include "osmirapdf/desktop/commands/command_access.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/desktop/commands/command_rows.hpp"

namespace osmirapdf::desktop {
namespace {

TEST(CommandAccessTest, AllowsTheProgramsCommandsAndTheListenPairInByteOrder) {
  const CommandAccessTable table = build_command_access_table();
  // 90 is the program's 88 commands plus listen and unlisten. The 176 permissions counted further
  // down are the same 88 commands, once allowed and once denied, so a new command changes both
  // numbers and the index checks.
  ASSERT_EQ(table.allowed.size(), 90u);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  EXPECT_TRUE(table.global_scopes.empty());
  EXPECT_TRUE(table.gate_app_commands);
  std::vector<std::string> keys;
  for (const auto& [key, rules] : table.allowed) {
    keys.push_back(key);
    // A fatal check, because front() on an empty list is undefined.
    ASSERT_EQ(rules.size(), 1u) << key;
    const AccessRule& rule = rules.front();
    EXPECT_EQ(rule.context, AccessContext::local);
    ASSERT_EQ(rule.window_patterns.size(), 2u);
    EXPECT_EQ(rule.window_patterns[0].text(), "doc-*");
    EXPECT_EQ(rule.window_patterns[1].text(), "main");
    EXPECT_TRUE(rule.webview_patterns.empty());
    EXPECT_FALSE(rule.scope);
  }
  EXPECT_EQ(keys.front(), "add_source");
  EXPECT_EQ(keys.back(), "xmp_packet");
  const auto listen = std::find(keys.begin(), keys.end(), "plugin:event|listen");
  ASSERT_NE(listen, keys.end());
  // The neighbours follow from byte order: "plan_save" comes before "plugin" as a is less than u,
  // and "preferences" after it as l is less than r.
  EXPECT_EQ(*(listen - 1), "plan_save");
  EXPECT_EQ(*(listen + 1), "plugin:event|unlisten");
  EXPECT_EQ(*(listen + 2), "preferences");
  // Ties the table to the command rows, so a row without an access entry is reported by name.
  for (const CommandRow& row : command_rows()) EXPECT_TRUE(table.allowed.contains(row.name)) << row.name;
}

TEST(CommandAccessTest, WindowLabelsAndPagesDecide) {
  const CommandAccessTable table = build_command_access_table();
  struct Case {
    std::string_view command;
    std::string_view window;
    bool own_page;
    bool allowed;
  };
  // The star in "doc-*" also matches nothing, so "doc-" passes, and it does not ask for digits, so
  // "doc-abc" does too. Labels and command names are compared with case and spaces counted, and a
  // page that is not the program's own is refused even from "main".
  const Case cases[] = {
      {"add_source", "main", true, true},
      {"add_source", "doc-1", true, true},
      {"add_source", "doc-12345678901234567890", true, true},
      {"add_source", "doc-", true, true},
      {"add_source", "doc-abc", true, true},
      {"add_source", "Main", true, false},
      {"add_source", "MAIN", true, false},
      {"add_source", "main2", true, false},
      {"add_source", "main ", true, false},
      {"add_source", "doc1", true, false},
      {"add_source", "Doc-1", true, false},
      {"add_source", "xdoc-1", true, false},
      {"add_source", "", true, false},
      {"add_source", "main", false, false},
      {"add-source", "main", true, false},
      {"plugin:event|listen", "doc-3", true, true},
      {"plugin:event|unlisten", "main", true, true},
      {"plugin:event|emit", "main", true, false},
      {"plugin:event|emit_to", "main", true, false},
      {"plugin:window|close", "main", true, false},
      {"plugin:app|version", "main", true, false},
      {"plugin:dialog|open", "main", true, false},
      {"plugin:updater|check", "main", true, false},
      {"Quit", "main", true, false},
      {"quit ", "main", true, false},
      {"quit", "main", true, true},
      {"", "main", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table.allows(c.command, c.window, c.own_page), c.allowed) << c.command << " from " << c.window;
  }
  EXPECT_EQ(access_refusal_text("Quit"), "Command Quit not allowed by ACL");
}

TEST(CommandAccessTest, PatternsMatchWholeLabelsWithStarsOnly) {
  struct Case {
    std::string_view pattern;
    std::string_view label;
    bool matches;
  };
  // The text before the first star and after the last must not share characters. "ab*ba" needs at
  // least four, so "aba" fails although it starts with "ab" and ends with "ba", while "abba" fits
  // with an empty star.
  const Case cases[] = {
      {"*", "", true},        {"*", "anything", true}, {"", "", true},         {"", "a", false},
      {"a*b", "ab", true},    {"a*b", "axxb", true},   {"a*b", "axxbc", false}, {"*b*", "abc", true},
      {"*b*", "ac", false},   {"a*b*c", "abbc", true}, {"a*a", "a", false},    {"a**", "a", true},
      {"**x", "x", true},     {"ab*ba", "aba", false}, {"ab*ba", "abba", true},
  };
  for (const Case& c : cases) {
    auto pattern = LabelPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " / " << c.label;
  }
  // Question marks and brackets are refused when the pattern is compiled. They are not taken as
  // plain characters, so a pattern written in a richer syntax fails at once instead of silently
  // matching nothing.
  for (std::string_view refused : {"doc-?", "doc-[0-9]", "a]"}) EXPECT_FALSE(LabelPattern::compile(refused)) << refused;
}

TEST(PermissionManifestTest, TheProgramsManifestHoldsOneAllowAndOneDenyPerCommand) {
  const ManifestMap manifests = build_permission_manifests();
  ASSERT_FALSE(manifests.empty());
  EXPECT_EQ(manifests.begin()->first, "__app-acl__");
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : manifests) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"__app-acl__", "core:event"}));

  const PermissionManifest& app = manifests.at("__app-acl__");
  EXPECT_FALSE(app.default_group);
  EXPECT_TRUE(app.named_groups.empty());
  EXPECT_FALSE(app.global_scope);
  ASSERT_EQ(app.permissions.size(), 176u);
  std::vector<std::string> ids;
  for (const auto& [id, entry] : app.permissions) {
    ids.push_back(id);
    EXPECT_EQ(entry.identifier, id);
    // Adding the two sizes shows that an entry names exactly one command, on either the allowed or
    // the denied side.
    EXPECT_EQ(entry.commands_allowed.size() + entry.commands_denied.size(), 1u) << id;
    EXPECT_FALSE(entry.description || entry.scope_allowed || entry.scope_denied || entry.platforms || entry.version);
  }
  EXPECT_EQ(ids[0], "allow-add-source");
  // With 88 commands the allow entries fill places 0 to 87 and the deny entries 88 to 175, because
  // "allow" sorts before "deny".
  EXPECT_EQ(ids[87], "allow-xmp-packet");
  EXPECT_EQ(ids[88], "deny-add-source");
  EXPECT_EQ(ids[175], "deny-xmp-packet");
  const auto before = [&ids](std::string_view a, std::string_view b) {
    return std::find(ids.begin(), ids.end(), a) < std::find(ids.begin(), ids.end(), b);
  };
  // These pairs fix the order where one name continues another. The hyphen sorts before the letter
  // s, so "allow-attachment-limit" precedes "allow-attachments", and a name precedes its own
  // longer forms.
  EXPECT_TRUE(before("allow-attachment-checksum", "allow-attachment-limit"));
  EXPECT_TRUE(before("allow-attachment-limit", "allow-attachments"));
  EXPECT_TRUE(before("allow-save-copy", "allow-save-copy-with"));
  EXPECT_TRUE(before("deny-session-locate", "deny-session-locate-answer"));
  // The identifier is written with hyphens, while the command it names keeps its underscores.
  EXPECT_EQ(app.permissions.at("allow-save-copy-with").commands_allowed, std::vector<std::string>{"save_copy_with"});
  EXPECT_EQ(app.permissions.at("deny-update-reset-install-id").commands_denied,
            std::vector<std::string>{"update_reset_install_id"});
  EXPECT_TRUE(app.permissions.contains("allow-page-info"));
  EXPECT_FALSE(app.permissions.contains("allow-plugin:event|listen"));

  const PermissionManifest& events = manifests.at("core:event");
  ASSERT_TRUE(events.default_group);
  // The group holds all four event commands in this order, which is not alphabetical. The access
  // table still lets only listen and unlisten through.
  EXPECT_EQ(events.default_group->members,
            (std::vector<std::string>{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
  EXPECT_EQ(events.permissions.size(), 8u);
  EXPECT_EQ(events.permissions.at("allow-emit-to").commands_allowed, std::vector<std::string>{"emit_to"});
}

}  // namespace
}  // namespace osmirapdf::desktop
