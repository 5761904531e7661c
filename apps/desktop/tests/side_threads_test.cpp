/*
 * Runs the loops of the session saver, the update checks and the tab drag on the test's own
 * thread, with a fake clock in place of real waiting. The clock records each pause asked for, and
 * its on_sleep hook lets a test move the cursor or set the stop flag between periods. The saver
 * and the update checks end after the number of pauses given to the clock; a drag ends by its stop
 * flag or its time limit.
 */
#include "osmirapdf/desktop/system/side_threads.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "fake_clock.hpp"

namespace osmirapdf::desktop {
namespace {

using namespace std::chrono_literals;

TEST(SessionSaverTest, SavesOnlyWhenTheSessionChanged) {
  FakeClock clock(4);
  std::vector<std::string> calls;
  // One mark is taken after each pause: false, true, false. The fourth pause ends the run before
  // the last mark is read, so one save is expected, not two.
  std::vector<bool> marks = {false, true, false, true};
  std::size_t next = 0;
  SessionSaverHooks hooks{
      .take_changed = [&] { return marks[next++]; },
      .save_window_state = [&]() -> std::expected<void, ShellError> {
        calls.push_back("windows");
        return std::unexpected(ShellError{"the event loop has ended"});
      },
      .save_session = [&] { calls.push_back("session"); }};
  run_session_saver(hooks, clock);
  // An unreachable main thread still lets the session be saved.
  EXPECT_EQ(calls, (std::vector<std::string>{"windows", "session"}));
  EXPECT_EQ(clock.slept, std::vector<SideClock::Duration>(4, 30s));
}

TEST(UpdateChecksTest, FirstCheckAfterTenSecondsThenDailyWithJitter) {
  FakeClock clock(3);
  int checks = 0;
  // The draw is reduced modulo 3,601 and added to 84,600 s, giving a day less or more half an
  // hour. Here 0 gives 84,600 s, and 7,201 leaves 3,600, so 88,200 s.
  std::vector<std::uint64_t> draws = {0, 3'600 + 3'601};
  std::size_t next = 0;
  run_update_checks([&] { ++checks; }, [&] { return draws[next++]; }, clock);
  EXPECT_EQ(checks, 2);
  EXPECT_EQ(clock.slept, (std::vector<SideClock::Duration>{10s, 84'600s, 84'600s + 3'600s}));
  EXPECT_EQ(update_check_pause(3'600), 88'200s);
  EXPECT_EQ(update_check_pause(3'601), 84'600s);
}

struct DragWorld {
  std::optional<CursorPoint> cursor;
  std::vector<std::pair<std::string, bool>> told;
  TabDragHooks hooks() {
    return TabDragHooks{
        .cursor = [this] { return cursor; },
        .windows =
            [] {
              // Each rectangle is left, top, width, height: main covers x from 0 to 100 and doc-1
              // from 200 to 300, with a gap between.
              return std::vector<WindowRect>{{"main", 0, 0, 100, 100}, {"doc-1", 200, 0, 100, 100}};
            },
        .tell = [this](std::string_view label, bool over) { told.emplace_back(std::string(label), over); }};
  }
};

TEST(TabDragTest, LeavingOneWindowForAnotherSaysFalseBeforeTrue) {
  DragWorld world;
  world.cursor = CursorPoint{250, 50};
  FakeClock clock(1'000);
  std::atomic<bool> stop = false;
  int period = 0;
  // The drag starts over doc-1 (true), returns to its own window, which is told nothing (false for
  // doc-1), enters doc-1 again near its corner (true), and is stopped there (a last false).
  clock.on_sleep = [&] {
    ++period;
    if (period == 2) world.cursor = CursorPoint{50, 50};  // back over the drag's own window
    if (period == 3) world.cursor = CursorPoint{299, 99};
    if (period == 5) stop = true;
  };
  run_tab_drag(world.hooks(), "main", stop, clock);
  EXPECT_EQ(world.told, (std::vector<std::pair<std::string, bool>>{
                            {"doc-1", true}, {"doc-1", false}, {"doc-1", true}, {"doc-1", false}}));
}

TEST(TabDragTest, EndsAfterTwoMinutesAndWithoutACursorTellsNobody) {
  DragWorld world;  // no cursor: a Wayland session without an x11 back end
  // Far more pauses than the drag may take, so its own time limit ends the run.
  FakeClock clock(100'000);
  std::atomic<bool> stop = false;
  run_tab_drag(world.hooks(), "main", stop, clock);
  EXPECT_TRUE(world.told.empty());
  EXPECT_EQ(clock.slept.size(), 2'400u);  // 120 s of 50 ms periods
}

TEST(TabDragTest, ACancelInTheFirstPeriodSendsOneTrueThenOneFalse) {
  DragWorld world;
  world.cursor = CursorPoint{210, 10};
  FakeClock clock(1'000);
  std::atomic<bool> stop = false;
  // The stop comes during the first pause, after doc-1 was told true; the closing false must still
  // be sent.
  clock.on_sleep = [&] { stop = true; };
  run_tab_drag(world.hooks(), "main", stop, clock);
  EXPECT_EQ(world.told, (std::vector<std::pair<std::string, bool>>{{"doc-1", true}, {"doc-1", false}}));
}

TEST(TabDragTest, HoveredWindowUsesHalfOpenRectangles) {
  const std::vector<WindowRect> windows = {{"a", 0, 0, 10, 10}, {"b", 10, 0, 10, 10}};
  // x = 10 is where the first window ends and the second begins, and it belongs to the second
  // alone.
  EXPECT_EQ(hovered_window(CursorPoint{10, 5}, windows, "x"), "b");
  EXPECT_EQ(hovered_window(CursorPoint{9.5, 9.5}, windows, "x"), "a");
  EXPECT_EQ(hovered_window(CursorPoint{20, 5}, windows, "x"), std::nullopt);
  // The last argument is the drag's own window, which is passed over even with the cursor inside
  // it.
  EXPECT_EQ(hovered_window(CursorPoint{5, 5}, windows, "a"), std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::desktop
