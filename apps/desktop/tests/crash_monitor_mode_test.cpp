// The real program in its crash-monitor mode, with the crash library's crashing
// child as the desktop program's stand-in on the main socket.

#include <signal.h>
#include <spawn.h>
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

extern char** environ;

namespace osmirapdf::desktop {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts a program; the sanitizer's own SEGV handler is kept out of the crash child.
pid_t start(std::vector<std::string> args) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*entry);
  }
  env.emplace_back("ASAN_OPTIONS=handle_segv=0:detect_leaks=0");
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  EXPECT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
  return child;
}

int wait_status(pid_t child) {
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  return status;
}

bool appears(const fs::path& path, std::chrono::milliseconds within) {
  const auto deadline = Clock::now() + within;
  while (!fs::exists(path)) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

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
  EXPECT_TRUE(fs::is_empty(m.dir.path()));
}

TEST(CrashMonitorModeTest, CrashOfTheDesktopClientIsDumpedAndEndsTheMonitor) {
  Monitor m;
  const pid_t monitor = m.start_monitor();
  ASSERT_TRUE(appears(m.main_socket, 10s));
  const pid_t child = start({OSMIRA_CRASH_CHILD, m.main_socket, std::to_string(monitor), "2000", "segv"});
  const int child_status = wait_status(child);
  const auto child_end = Clock::now();
  EXPECT_TRUE(WIFSIGNALED(child_status) && WTERMSIG(child_status) == SIGSEGV) << child_status;
  const int status = wait_status(monitor);
  const auto took = Clock::now() - child_end;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LT(took, 200ms);

  EXPECT_EQ(crash::files_with_extension(m.main_dumps, "dmp").size(), 1u);
  EXPECT_TRUE(crash::files_with_extension(m.main_dumps, "tmp").empty());
  EXPECT_TRUE(fs::is_empty(m.engine_dumps));
  EXPECT_FALSE(fs::exists(m.main_socket));
  EXPECT_FALSE(fs::exists(m.engine_socket));
}

TEST(CrashMonitorModeTest, NobodyConnectingEndsTheMonitorAfterThirtySeconds) {
  Monitor m;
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
