// The questions before unsaved work is lost: which window a quit asks and in which
// order, what a close holds back, and when a restart goes ahead; through the
// commands as the front end sends them.

#include "osmirapdf/desktop/windows/unsaved.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.hpp"
#include "opener_shell.hpp"

namespace osmirapdf::desktop {
namespace {

struct UnsavedTest : ::testing::Test {
  StateRegistry registry;
  std::shared_ptr<Unsaved> unsaved = std::make_shared<Unsaved>();
  OpenerShell shell{{"main", "doc-1", "doc-2"}};
  CommandTable table;
  int exits = 0;
  int restarts = 0;

  void SetUp() override {
    registry.manage(unsaved);
    register_unsaved_commands(table, registry, shell,
                              QuitActions{.exit = [this] { ++exits; }, .restart = [this] { ++restarts; }});
  }
  std::string call(std::string_view window, std::string_view name, std::string_view args = "{}") {
    auto parsed = CommandArgs::parse(args);
    EXPECT_TRUE(parsed);
    const auto answer = table.entry(name)->handler(CommandCall{window, name, *parsed});
    if (!answer) return "refused";
    return *answer;
  }
  // The windows asked to confirm a quit, in order.
  std::vector<std::string> asked(std::string_view event = kConfirmQuitEvent) const {
    std::vector<std::string> windows;
    for (const auto& sent : shell.sent_of(event)) windows.push_back(sent.window);
    return windows;
  }
};

TEST_F(UnsavedTest, AQuitAsksTheUnsavedWindowsOneAtATimeInByteOrder) {
  // No unsaved window: the quit goes ahead at once.
  EXPECT_EQ(call("doc-2", "quit"), "null");
  EXPECT_EQ(exits, 1);

  EXPECT_EQ(call("main", "set_unsaved", R"({"unsaved":true,"docs":[3]})"), "null");
  EXPECT_EQ(call("doc-1", "set_unsaved", R"({"unsaved":true})"), "null");
  EXPECT_EQ(call("doc-2", "quit"), "null");
  EXPECT_EQ(asked(), (std::vector<std::string>{"doc-1"}));
  EXPECT_EQ(shell.forward(), (std::vector<std::string>{"doc-1"}));
  EXPECT_EQ(shell.sent_of(kConfirmQuitEvent)[0].payload, "null");

  EXPECT_EQ(call("doc-1", "quit", R"({"discard":true})"), "null");
  EXPECT_EQ(asked(), (std::vector<std::string>{"doc-1", "main"}));
  // main stays: every mark goes, and the next quit starts from doc-1 again.
  EXPECT_EQ(call("main", "cancel_quit"), "null");
  EXPECT_EQ(call("main", "quit"), "null");
  EXPECT_EQ(asked(), (std::vector<std::string>{"doc-1", "main", "doc-1"}));

  // A window that agreed and then edited again is asked again.
  EXPECT_EQ(call("doc-1", "quit", R"({"discard":true})"), "null");
  EXPECT_EQ(call("doc-1", "set_unsaved", R"({"unsaved":true})"), "null");
  EXPECT_EQ(call("main", "quit", R"({"discard":true})"), "null");
  EXPECT_EQ(asked(), (std::vector<std::string>{"doc-1", "main", "doc-1", "main", "doc-1"}));
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(call("doc-1", "quit", R"({"discard":true})"), "null");
  EXPECT_EQ(exits, 2);
  // The asking ended: the marks are gone with it.
  EXPECT_EQ(unsaved->next_window_to_ask(), "doc-1");
}

// Twenty windows agreeing at once, each from its own thread as the pool runs them:
// every call is answered once, and once every window agreed the program exits.
TEST(UnsavedRaceTest, TwentyWindowsQuittingAtOnceAreEachAnsweredOnce) {
  std::set<std::string, std::less<>> labels{"main"};
  for (int i = 1; i < 20; ++i) labels.insert("doc-" + std::to_string(i));
  OpenerShell shell{labels};
  StateRegistry registry;
  const auto unsaved = std::make_shared<Unsaved>();
  registry.manage(unsaved);
  std::atomic<int> exits = 0;
  CommandTable table;
  register_unsaved_commands(table, registry, shell, QuitActions{.exit = [&] { ++exits; }, .restart = [] {}});
  for (const std::string& label : labels) unsaved->set_window_unsaved(label, true);

  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> answers;
  std::vector<std::thread> callers;
  for (const std::string& label : labels) {
    callers.emplace_back([&, label] {
      auto reply = std::make_shared<CommandReply>([&, label](std::string text) {
        const std::scoped_lock lock(mutex);
        answers[label].push_back(std::move(text));
      });
      EXPECT_TRUE(dispatch_command(table,
                                   Invocation{.window = label, .name = "quit",
                                              .args = *CommandArgs::parse(R"({"discard":true})"), .reply = reply},
                                   [](std::function<void()> job) { job(); }));
    });
  }
  for (std::thread& caller : callers) caller.join();
  ASSERT_EQ(answers.size(), labels.size());
  for (const auto& [label, got] : answers) EXPECT_EQ(got, (std::vector<std::string>{R"({"ok":null})"})) << label;
  EXPECT_GE(exits.load(), 1);
}

TEST_F(UnsavedTest, AQuitFromAWindowGoneMeanwhileStillAsksTheNextAndAFailedAskIsLogged) {
  LogCapture log(kUnsavedLogTarget);
  unsaved->set_window_unsaved("doc-2", true);
  unsaved->set_window_unsaved("main", true);
  shell.close("doc-2");
  // doc-2's own destroyed event has not come yet: it is still the one to ask.
  EXPECT_EQ(call("doc-2", "quit"), "null");
  EXPECT_TRUE(shell.forward().empty());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"warning could not ask a window before quitting: no such window"}));
  unsaved->set_window_unsaved("doc-2", false);
  EXPECT_EQ(call("doc-2", "quit", R"({"discard":true})"), "null");
  EXPECT_EQ(asked(), (std::vector<std::string>{"main"}));
  EXPECT_EQ(exits, 0);
}

TEST_F(UnsavedTest, ACloseOfAnUnsavedWindowIsHeldBackUntilItReportsSaved) {
  EXPECT_TRUE(confirm_close_event(*unsaved, shell, "main"));
  call("main", "set_unsaved", R"({"unsaved":true})");
  EXPECT_FALSE(confirm_close_event(*unsaved, shell, "main"));
  EXPECT_EQ(asked(kConfirmCloseEvent), (std::vector<std::string>{"main"}));
  // Discarding plays no part in closing.
  unsaved->mark_discarding("main");
  EXPECT_FALSE(confirm_close_event(*unsaved, shell, "main"));
  call("main", "set_unsaved", R"({"unsaved":false})");
  EXPECT_TRUE(confirm_close_event(*unsaved, shell, "main"));
  EXPECT_TRUE(asked().empty());

  LogCapture log(kUnsavedLogTarget);
  unsaved->set_window_unsaved("gone", true);
  EXPECT_FALSE(confirm_close_event(*unsaved, shell, "gone"));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"warning could not ask a window before closing it: no such window"}));
}

TEST_F(UnsavedTest, ARestartWaitsForNoUnsavedWindowAndAsksNone) {
  call("doc-1", "set_unsaved", R"({"unsaved":true})");
  EXPECT_EQ(call("main", "restart_app"), "false");
  EXPECT_EQ(restarts, 0);
  EXPECT_TRUE(shell.sent().empty());
  call("doc-1", "set_unsaved", R"({"unsaved":false})");
  call("main", "restart_app");
  EXPECT_EQ(restarts, 1);
}

TEST_F(UnsavedTest, TheDocumentsOfAWindowFollowItsLastReport) {
  // Unsaved with no documents named: none of its documents is.
  call("main", "set_unsaved", R"({"unsaved":true})");
  EXPECT_FALSE(unsaved->has_unsaved_doc("main", 1));

  std::string many = R"({"unsaved":true,"docs":[)";
  for (int id = 1; id <= 10'000; ++id) many += std::to_string(id) + (id < 10'000 ? "," : "]}");
  EXPECT_EQ(call("main", "set_unsaved", many), "null");
  EXPECT_TRUE(unsaved->has_unsaved_doc("main", 10'000));
  EXPECT_FALSE(unsaved->has_unsaved_doc("doc-1", 10'000));

  // A new list replaces the old; repeated ids collapse; an empty one drops the entry.
  call("main", "set_unsaved", R"({"unsaved":true,"docs":[7,7,7]})");
  EXPECT_TRUE(unsaved->has_unsaved_doc("main", 7));
  EXPECT_FALSE(unsaved->has_unsaved_doc("main", 1));
  call("main", "set_unsaved", R"({"unsaved":true,"docs":[]})");
  EXPECT_FALSE(unsaved->has_unsaved_doc("main", 7));
  call("main", "set_unsaved", R"({"unsaved":true,"docs":[7]})");
  EXPECT_EQ(call("main", "set_unsaved", R"({"unsaved":true,"docs":null})"), "null");
  EXPECT_FALSE(unsaved->has_unsaved_doc("main", 7));

  // A null discard is no agreement: the caller itself is asked.
  EXPECT_EQ(call("main", "quit", R"({"discard":null})"), "null");
  EXPECT_EQ(asked(), (std::vector<std::string>{"main"}));
  EXPECT_EQ(exits, 0);

  EXPECT_EQ(call("main", "set_unsaved", R"({"docs":[1]})"), "refused");
  EXPECT_EQ(call("main", "set_unsaved", R"({"unsaved":true,"docs":[-1]})"), "refused");
  EXPECT_EQ(call("main", "quit", R"({"discard":"yes"})"), "refused");
}

}  // namespace
}  // namespace osmirapdf::desktop
