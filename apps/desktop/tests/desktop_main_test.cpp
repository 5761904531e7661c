// The entry's choice of mode and the crash-monitor mode's watch, over a fake
// application and fake monitors.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "osmirapdf/desktop/app/desktop_main.hpp"

namespace osmirapdf::desktop {
namespace {

using Clock = std::chrono::steady_clock;

// One test's record of what the fakes were asked to do. Monitors write to it from their
// destructors, so it must outlive each monitor made over it.
struct Log {
  std::vector<std::string> events;
  std::vector<std::string> run_arguments;
  int runs = 0;
};

// A monitor handle without a thread: its end is a moment fixed at construction, and destroying it
// logs "stop", which is how the tests see the order in which desktop_main lets its handles go.
class FakeMonitor final : public CrashMonitorHandle {
 public:
  FakeMonitor(Log& log, std::string name, Clock::time_point ends) : log_(log), name_(std::move(name)), ends_(ends) {}
  ~FakeMonitor() override { log_.events.push_back("stop " + name_); }
  // The comparison includes equality, so a monitor given 0 ms counts as ended from the first call
  // on: its end was taken from an earlier reading of the same clock.
  bool finished() const override { return Clock::now() >= ends_; }

 private:
  Log& log_;
  std::string name_;
  Clock::time_point ends_;
};

// The functions that modes() returns capture this, so a Fakes has to stay alive and in place while
// desktop_main runs over them.
struct Fakes {
  Log log;
  // An empty initializer makes this the success value, so the application run succeeds unless a
  // test puts an error here.
  std::expected<void, DesktopError> run_result{};
  // When each monitor's thread ends, from its start; none: it cannot start.
  std::optional<std::chrono::milliseconds> main_ends = std::chrono::milliseconds(0);
  // An hour outlasts any test, so by default the engines' monitor is still running when the main
  // one has ended.
  std::optional<std::chrono::milliseconds> engines_ends = std::chrono::hours(1);

  DesktopModes modes() {
    return {[this](std::span<const std::string> arguments) -> std::expected<void, DesktopError> {
              ++log.runs;
              // Copied, because a span owns nothing and the tests compare the arguments after
              // desktop_main has returned.
              log.run_arguments.assign(arguments.begin(), arguments.end());
              return run_result;
            },
            [this](const std::filesystem::path& socket, const std::filesystem::path& folder, bool parent_watch)
                -> std::expected<std::unique_ptr<CrashMonitorHandle>, SystemError> {
              // The flag alone names the monitor here, so the expected events also check that
              // desktop_main pairs the parent watch with the first socket and folder.
              const std::string name = parent_watch ? "main" : "engines";
              // Logged before the start can fail, so a failed start shows as a "start" with no
              // matching "stop".
              log.events.push_back("start " + name + " " + socket.string() + " " + folder.string());
              const auto ends = parent_watch ? main_ends : engines_ends;
              if (!ends) return std::unexpected(SystemError::from_errno(EADDRINUSE));
              return std::make_unique<FakeMonitor>(log, name, Clock::now() + *ends);
            }};
  }
};

// The main monitor's socket and folder come first and the engines' second, although the engines'
// monitor is the one started first.
const std::vector<std::string> kMonitor = {"osmirapdf-desktop", "--crash-monitor", "/s/main", "/d/main",
                                           "/s/engines", "/d/engines"};

TEST(DesktopMainTest, ApplicationModeUnlessTheSwitchComesFirst) {
  // The switch counts only as the whole second element: after "a.pdf" or with "-x" added it is an
  // ordinary argument. An empty list also runs the application.
  const std::vector<std::vector<std::string>> cases = {
      {"osmirapdf-desktop"},
      {"osmirapdf-desktop", "a.pdf", "--crash-monitor", "1", "2", "3", "4"},
      {"osmirapdf-desktop", "--crash-monitor-x", "1", "2", "3", "4"},
      {"osmirapdf-desktop", "\xff\xfe.pdf"},
      {},
  };
  for (const auto& arguments : cases) {
    Fakes fakes;
    EXPECT_EQ(desktop_main(arguments, fakes.modes()), 0);
    EXPECT_EQ(fakes.log.runs, 1);
    // The whole list arrives unchanged, the program name and the bytes that are not UTF-8
    // included.
    EXPECT_EQ(fakes.log.run_arguments, arguments);
    EXPECT_TRUE(fakes.log.events.empty());
  }
}

TEST(DesktopMainTest, FailedApplicationPrintsOneLineAndExitsWithOne) {
  Fakes fakes;
  fakes.run_result = std::unexpected(DesktopError(desktop_error::Shell{{"no display"}}));
  ::testing::internal::CaptureStderr();
  const int code = desktop_main(std::vector<std::string>{"osmirapdf-desktop"}, fakes.modes());
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  // The text is built from the same error the fake returned, and the check after it makes sure the
  // shell's own message is part of it.
  EXPECT_EQ(printed, "Osmira PDF could not start: " + app_error_text(fakes.run_result.error()) + "\n");
  EXPECT_NE(printed.find("no display"), std::string::npos);
}

TEST(DesktopMainTest, MonitorModeNeedsFourArgumentsAndIgnoresMore) {
  Fakes few;
  ::testing::internal::CaptureStderr();
  // Leaving out the last element gives three arguments after the switch. That ends with 1 before
  // any monitor starts, prints nothing and does not fall back to the application.
  EXPECT_EQ(desktop_main(std::vector<std::string>(kMonitor.begin(), kMonitor.end() - 1), few.modes()), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(few.log.events.empty());
  EXPECT_EQ(few.log.runs, 0);

  Fakes more;
  auto arguments = kMonitor;
  arguments.insert(arguments.end(), {"extra", "\xff"});
  EXPECT_EQ(desktop_main(arguments, more.modes()), 0);
  // The monitors stop in the reverse of the order they started in, and both are stopped by the
  // time desktop_main returns.
  EXPECT_EQ(more.log.events, (std::vector<std::string>{"start engines /s/engines /d/engines",
                                                       "start main /s/main /d/main", "stop main", "stop engines"}));
  EXPECT_EQ(more.log.runs, 0);
}

TEST(DesktopMainTest, WatchEndsWithTheFirstMonitorThatEnds) {
  using std::chrono::milliseconds;
  struct Case {
    milliseconds main, engines;
    int code;
  };
  const Case cases[] = {
      {milliseconds(0), milliseconds(0), 0},     // the desktop's already ended: 0 at once
      {milliseconds(120), milliseconds(0), 1},   // the engines' ends first
      {milliseconds(120), std::chrono::hours(1), 0},
  };
  for (const auto& c : cases) {
    Fakes fakes;
    fakes.main_ends = c.main;
    fakes.engines_ends = c.engines;
    const auto began = Clock::now();
    EXPECT_EQ(desktop_main(kMonitor, fakes.modes()), c.code);
    // The last case has an engines' monitor that runs for an hour, so this bound shows that the
    // watch does not wait for both to end.
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
    // The stop order is the same whichever monitor ended first: main, then engines as the very
    // last event.
    EXPECT_EQ(fakes.log.events.back(), "stop engines");
    EXPECT_EQ(fakes.log.events[fakes.log.events.size() - 2], "stop main");
  }
}

TEST(DesktopMainTest, MonitorThatCannotStartExitsWithOneStoppingTheOther) {
  Fakes main_fails;
  main_fails.main_ends = std::nullopt;
  EXPECT_EQ(desktop_main(kMonitor, main_fails.modes()), 1);
  // The engines' monitor is already running when the main one fails, so it has to be stopped. The
  // main one never had a handle and logs no stop.
  EXPECT_EQ(main_fails.log.events, (std::vector<std::string>{"start engines /s/engines /d/engines",
                                                             "start main /s/main /d/main", "stop engines"}));
  Fakes engines_fail;
  engines_fail.engines_ends = std::nullopt;
  EXPECT_EQ(desktop_main(kMonitor, engines_fail.modes()), 1);
  // The first start failed, so the main monitor is not even tried.
  EXPECT_EQ(engines_fail.log.events, (std::vector<std::string>{"start engines /s/engines /d/engines"}));
}

}  // namespace
}  // namespace osmirapdf::desktop
