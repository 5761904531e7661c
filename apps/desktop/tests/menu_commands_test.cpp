// menu_state hands the calling window's report on whole, and refuses a report that
// does not fit before anything is stored; open_licences answers the shell's boolean.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "osmirapdf/desktop/commands/command_binding.hpp"
#include "osmirapdf/desktop/menus/menu_commands.hpp"

namespace osmirapdf::desktop {
namespace {

// Drives both commands through dispatch_command, as a call from the window "doc-2", and compares
// the reply texts along with what reached the store hook.
TEST(MenuCommandsTest, MenuStateStoresTheWindowsReportOrRefusesIt) {
  StateRegistry registry;
  CommandTable table;
  std::vector<std::pair<std::string, std::vector<CommandState>>> stored;
  // Captured by reference in the hook, so changing it later changes the next answer without
  // registering again.
  bool licences = false;
  register_menu_commands(table, registry,
                         MenuCommandHooks{.store_state =
                                              [&](std::string_view window, std::vector<CommandState> states) {
                                                stored.emplace_back(std::string(window), std::move(states));
                                              },
                                          .show_licences = [&] { return licences; }});
  std::vector<std::string> answers;
  // Runs each job at once on the calling thread. The call helper depends on this: it reads the
  // last answer as soon as dispatch returns, with no waiting.
  const SpawnFn run = [](std::function<void()> job) { job(); };
  const auto call = [&](std::string name, std::string args) {
    auto reply = std::make_shared<CommandReply>([&](std::string text) { answers.push_back(std::move(text)); });
    // Dispatch returns true for the refused reports as well. A refusal shows only in the reply
    // text.
    EXPECT_TRUE(dispatch_command(
        table, Invocation{.window = "doc-2", .name = std::move(name), .args = *CommandArgs::parse(args), .reply = reply},
        run));
    return answers.back();
  };

  EXPECT_EQ(call("menu_state", R"({"state":[{"id":"file.save","enabled":true},)"
                               R"({"id":"view.page-layout","enabled":true,"checked":"two-up"},)"
                               R"({"id":"view.focus-mode","enabled":false,"checked":null},{"id":"zzz","enabled":true}]})"),
            R"({"ok":null})");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].first, "doc-2");
  // The third entry sent "checked" as null and the first left it out, and both are stored as
  // nullopt. The unknown id "zzz" is kept too, so ids are not checked against a known list here.
  EXPECT_EQ(stored[0].second, (std::vector<CommandState>{{"file.save", true, std::nullopt},
                                                         {"view.page-layout", true, Checked(std::string("two-up"))},
                                                         {"view.focus-mode", false, std::nullopt},
                                                         {"zzz", true, std::nullopt}}));
  // A report with one bad entry is refused whole, the good entries before it too.
  const std::pair<std::string_view, std::string_view> refusals[] = {
      {R"({"state":[{"id":"file.save","enabled":true},{"id":"view.theme","enabled":true,"checked":3}]})",
       "data did not match any variant of untagged enum Checked"},
      {R"({"state":[{"id":"view.theme","checked":"dark"}]})", "missing field `enabled`"},
      {R"({"state":[{"enabled":true}]})", "missing field `id`"},
      {R"({"state":[{"id":"file.save","id":"file.print","enabled":true}]})", "duplicate field `id`"},
      {R"({"state":{"id":"file.save","enabled":true}})", "invalid type: map, expected a sequence"},
  };
  // Each reason is wrapped in the same prefix, naming the argument and the command, before
  // bridge_rejection_text shapes the expected reply.
  for (const auto& [args, reason] : refusals) {
    EXPECT_EQ(call("menu_state", std::string(args)),
              bridge_rejection_text("invalid args `state` for command `menu_state`: " + std::string(reason)))
        << args;
  }
  // An absent argument is worded differently from a malformed one: the command's name appears a
  // second time, inside the reason.
  EXPECT_EQ(call("menu_state", "{}"),
            bridge_rejection_text(
                "invalid args `state` for command `menu_state`: command menu_state missing required key state"));
  // Still the one report from the first call, so none of the six refused calls reached the hook.
  EXPECT_EQ(stored.size(), 1u);

  EXPECT_EQ(call("open_licences", "{}"), R"({"ok":false})");
  licences = true;
  EXPECT_EQ(call("open_licences", "{}"), R"({"ok":true})");
}

}  // namespace
}  // namespace osmirapdf::desktop
