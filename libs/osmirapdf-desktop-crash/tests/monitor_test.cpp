/*
 * Checks the crash monitor from its parts up to live processes: the budget that limits how often a
 * failed server is bound again, the choice of socket path and the monitor's arguments, then
 * running monitors reached through Unix sockets. The last argument of run_crash_monitor sets how
 * they end: with true the monitor finishes once its last client has gone, with false it goes on
 * without clients. Files and sockets lie in a temporary folder of the test's own, so the tests
 * share no state.
 */
#include "osmirapdf/crash/monitor.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "monitor/rebind_budget.hpp"
#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "support/clients.hpp"

namespace osmirapdf::crash {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using clients::connect_to;
using clients::start_crash_child;
using clients::within;

TEST(CrashMonitorTest, AFailedServerIsBoundAgainSixteenTimesAMinute) {
  const auto start = RebindBudget::Clock::now();
  RebindBudget budget(start);
  for (int failure = 1; failure <= 16; ++failure) EXPECT_TRUE(budget.take(start + failure * 1s)) << failure;
  // The 17th within the minute ends serving, even at its last moment, as does a
  // clock reading before its start.
  EXPECT_FALSE(budget.take(start + 60s));
  EXPECT_FALSE(budget.take(start - 1s));

  RebindBudget spread(start);
  for (int failure = 1; failure <= 16; ++failure) EXPECT_TRUE(spread.take(start + failure * 1s)) << failure;
  // Past the minute a failure starts the next one, with its own sixteen.
  for (int failure = 0; failure < 16; ++failure) EXPECT_TRUE(spread.take(start + 61s + failure * 1s)) << failure;
  EXPECT_FALSE(spread.take(start + 100s));
  // The second minute opened with the failure at 61s and so lasts through 121s; 122s is past it
  // and opens a third.
  EXPECT_TRUE(spread.take(start + 122s));
}

TEST(CrashMonitorTest, SocketLiesInTheRuntimeFolderWhenThereIsOne) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  fs::create_directory_symlink(dir.path(), dir.path() / "link");
  // Slash and padding bring this path to 101 characters, which leaves too little for the socket's
  // name. The unsigned subtraction needs a temporary path of at most 100 characters.
  const std::string deep = (dir.path() / std::string(100 - dir.path().string().size(), 'd')).string();
  fs::create_directory(deep);
  struct Case {
    std::string name;
    std::optional<std::string> runtime, temporary;
    std::string folder;
  };
  // An unusable runtime folder gives way to the temporary one, and that to /tmp. A folder that is
  // too deep goes straight to /tmp, even with /var/tmp on offer, and a link is kept as given, not
  // resolved.
  const std::vector<Case> cases = {
      {"a runtime folder", dir.path().string(), "/var/tmp", dir.path().string()},
      {"a link to one", (dir.path() / "link").string(), std::nullopt, (dir.path() / "link").string()},
      {"unset", std::nullopt, std::nullopt, "/tmp"},
      {"unset, with a temporary folder", std::nullopt, "/var/tmp", "/var/tmp"},
      {"a plain file", (dir.path() / "file").string(), "/var/tmp", "/var/tmp"},
      {"a missing folder", (dir.path() / "absent").string(), std::nullopt, "/tmp"},
      {"too deep for a socket address", deep, "/var/tmp", "/tmp"},
  };
  const std::regex name("osmira-" + std::to_string(::getpid()) + "-[0-9a-f]{8}-[0-9]+\\.engines\\.sock");
  for (const Case& c : cases) {
    const fs::path path = crash_socket_path("engines", c.runtime, c.temporary);
    EXPECT_EQ(path.parent_path(), c.folder) << c.name;
    EXPECT_TRUE(std::regex_match(path.filename().string(), name)) << c.name << ": " << path;
    EXPECT_LE(path.string().size(), kMaxSocketPath) << c.name;
  }

  const CrashDumpDirs dirs = crash_dump_dirs("/data");
  EXPECT_EQ(dirs.main_dumps, "/data/crashes/dumps/main");
  EXPECT_EQ(dirs.engine_dumps, "/data/crashes/dumps/engines");
  EXPECT_TRUE(dirs.main_socket.ends_with(".main.sock"));
  EXPECT_TRUE(dirs.engine_socket.ends_with(".engines.sock"));
  // Each socket is followed directly by the folder for its dumps, the main pair before the
  // engines' pair.
  EXPECT_EQ(crash_monitor_args(dirs), (std::vector<std::string>{"--crash-monitor", dirs.main_socket,
                                                                "/data/crashes/dumps/main", dirs.engine_socket,
                                                                "/data/crashes/dumps/engines"}));
}

TEST(CrashMonitorTest, DesktopSocketEndsWithItsLastClient) {
  testing::TempDir dir;
  const std::string socket = (dir.path() / "main.sock").string();
  auto monitor = run_crash_monitor(socket, dir.path() / "dumps" / "main", true);
  ASSERT_TRUE(monitor.has_value()) << monitor.error().text;
  EXPECT_EQ(fs::status(dir.path() / "dumps" / "main").permissions(), fs::perms::owner_all);
  const int first = connect_to(socket), second = connect_to(socket);
  ::close(first);
  // Gives the serving thread time to notice the closed client; the second one is still connected,
  // so the monitor has to go on.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(monitor->finished());
  ::close(second);
  EXPECT_TRUE(within(200ms, [&] { return monitor->finished(); }));
  // Overwriting the expected with an error destroys the monitor it held, and the socket file must
  // go with it.
  monitor = std::unexpected(MonitorError{});
  EXPECT_FALSE(fs::exists(socket));

  // A socket that cannot be bound: the monitor does not start.
  EXPECT_FALSE(run_crash_monitor((dir.path() / "absent" / "main.sock").string(), dir.path() / "d", true));
}

TEST(CrashMonitorTest, EngineCrashIsDumpedWhileTheOtherEnginesAreServed) {
  testing::TempDir dir;
  const std::string socket = (dir.path() / "engines.sock").string();
  const fs::path dumps = dir.path() / "engines";
  auto monitor = run_crash_monitor(socket, dumps, false);
  ASSERT_TRUE(monitor.has_value());
  // This client connects before the crash and is asked only after it, so its connection has to
  // outlive the dump of another process.
  const int other = connect_to(socket);

  const pid_t child = start_crash_child(socket, "segv");
  // The serving thread traces the child; only once its dump is finished may this
  // thread wait for it, lest it take the tracer's stops.
  EXPECT_TRUE(within(10s, [&] { return files_with_extension(dumps, "dmp").size() == 1; }));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Being dumped must not swallow the signal: the child still dies of its own SIGSEGV.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV);

  EXPECT_FALSE(monitor->finished());  // engines that crash do not end the engines' socket
  ASSERT_EQ(::send(other, "?", 1, 0), 1);
  char answer = 0;
  ASSERT_EQ(::recv(other, &answer, 1, 0), 1);
  EXPECT_EQ(answer, kDumpAcknowledgement);
  ::close(other);
  // Now no client is left at all, the point at which a monitor started with true would finish.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(monitor->finished());
}

}  // namespace
}  // namespace osmirapdf::crash
