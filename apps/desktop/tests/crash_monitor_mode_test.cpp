// The real program in its crash-monitor mode, with the crash library's crashing
// child as the desktop program's stand-in on the main socket.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "osmirapdf/crash/storage.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/spawn.hpp"

namespace osmirapdf::desktop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts a program; the sanitizer's own SEGV handler is kept out of the crash child.
pid_t start(std::vector<std::string> args) {
  return testing::spawn_with_asan_options(std::move(args), "handle_segv=0:detect_leaks=0");
}

// The result is the raw status word, so callers must decode it with WIFEXITED or WIFSIGNALED. The
// wait also reaps the child, so a pid can be passed here only once.
int wait_status(pid_t child) {
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return status;
}

// The path is tested before the clock, so one that turns up during the last 5 ms sleep still
// counts, even just past the deadline.
bool appears(const fs::path& path, std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  while (!fs::exists(path)) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// dir must stay the first member: the four paths are built from it, and members are initialised in
// the order of declaration.
struct Monitor {
  testing::TempDir dir;
  fs::path main_socket = dir.path() / "m.sock", main_dumps = dir.path() / "main";
  fs::path engine_socket = dir.path() / "e.sock", engine_dumps = dir.path() / "engines";

  pid_t start_monitor() {
    return start({OSMIRA_DESKTOP_PROGRAM, "--crash-monitor", main_socket, main_dumps, engine_socket, engine_dumps});
  }
};

TEST(CrashMonitorModeTest, ThreeArgumentsExitOneAndCreateNothing) {
  Monitor m;
  const int status =
      wait_status(start({OSMIRA_DESKTOP_PROGRAM, "--crash-monitor", m.main_socket, m.main_dumps, m.engine_socket}));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // Neither a socket nor a dump folder may be left behind by a refused command line.
  EXPECT_TRUE(fs::is_empty(m.dir.path()));
}

TEST(CrashMonitorModeTest, CrashOfTheDesktopClientIsDumpedAndEndsTheMonitor) {
  Monitor m;
  const pid_t monitor = m.start_monitor();
  ASSERT_TRUE(appears(m.main_socket, 10s));
  const pid_t child = start({OSMIRA_CRASH_CHILD, m.main_socket, std::to_string(monitor), "2000", "segv"});
  const int child_status = wait_status(child);
  // Read only once the child is reaped, so the 200 ms cover nothing but the monitor's own ending.
  const auto child_end = Clock::now();
  EXPECT_TRUE(WIFSIGNALED(child_status) && WTERMSIG(child_status) == SIGSEGV) << child_status;
  const int status = wait_status(monitor);
  const auto took = Clock::now() - child_end;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LT(took, 200ms);

  EXPECT_EQ(crash::files_with_extension(m.main_dumps, "dmp").size(), 1u);
  EXPECT_TRUE(crash::files_with_extension(m.main_dumps, "tmp").empty());
  // is_empty throws for a missing path, so this also proves that the monitor created the engine
  // folder.
  EXPECT_TRUE(fs::is_empty(m.engine_dumps));
  EXPECT_FALSE(fs::exists(m.main_socket));
  EXPECT_FALSE(fs::exists(m.engine_socket));
}

TEST(CrashMonitorModeTest, NobodyConnectingEndsTheMonitorAfterThirtySeconds) {
  Monitor m;
  // Taken before the spawn, so the lower bound of 30 s holds wherever in its start the monitor
  // begins to count; the upper bound leaves 5 s for starting and ending.
  const auto started = Clock::now();
  const pid_t monitor = m.start_monitor();
  ASSERT_TRUE(appears(m.engine_socket, 10s));
  const int status = wait_status(monitor);
  const auto took = Clock::now() - started;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GE(took, 30s);
  EXPECT_LT(took, 35s);
  EXPECT_FALSE(fs::exists(m.main_socket));
  EXPECT_FALSE(fs::exists(m.engine_socket));
}

}  // namespace
}  // namespace osmirapdf::desktop
