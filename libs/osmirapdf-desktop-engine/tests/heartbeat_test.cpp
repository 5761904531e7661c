/*
 * Drives the heartbeat loop by hand, with a clock that moves on as the loop sleeps. A round sleeps
 * first, then writes a beat unless the current job has run longer than 45 seconds, so a job that
 * hangs shows as silence. The queue supplies the start of the running job and must share the fake
 * clock, or the two times could not be compared.
 */
#include "osmirapdf/engine/loop/heartbeat.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "osmirapdf/protocol/memory_stream.hpp"
#include "support/event_log.hpp"

namespace osmirapdf::engine {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(HeartbeatTest, DueUnlessOneJobRanLongerThanFortyFiveSeconds) {
  const Instant start{seconds(10)};
  EXPECT_TRUE(heartbeat_due(std::nullopt, start));
  EXPECT_TRUE(heartbeat_due(start, start + seconds(1)));
  EXPECT_TRUE(heartbeat_due(start, start + seconds(45)));
  EXPECT_FALSE(heartbeat_due(start, start + seconds(45) + nanoseconds(1)));
}

// A clock that moves only when the heartbeat sleeps, and stops the thread after
// `sleeps` sleeps.
struct FakeClock {
  Instant now{seconds(1'000)};
  int sleeps = 0;
  // Compared for equality with a count that goes on from one run to the next, so a second run
  // needs sleeps plus the wanted number; 0 never stops the loop.
  int limit = 0;
  std::atomic<bool> running{true};

  HeartbeatClock clock() {
    return {[this] { return now; },
            [this](nanoseconds duration) {
              now += duration;
              if (++sleeps == limit) running = false;
            }};
  }
};

TEST(HeartbeatTest, FallsSilentWhileAJobRunsPastFortyFiveSecondsAndResumesAfter) {
  FakeClock fake;
  fake.limit = 50;
  JobQueue jobs([&] { return fake.now; });
  jobs.push_job(protocol::request::DescribePages{1, 0});
  auto taken = jobs.take_job();
  testing::EventLog log;
  run_heartbeat(fake.running, jobs, *log.sink, fake.clock());
  // Beats after 1 s to 45 s of the job; none from 46 s to 50 s.
  EXPECT_EQ(log.events().size(), 45u);

  jobs.finish_job();
  fake.running = true;
  // Sleeps stand at 50, so the loop stops at 53. The last sleep clears the flag, yet its beat is
  // still written: 45 + 3 = 48.
  fake.limit = fake.sleeps + 3;
  run_heartbeat(fake.running, jobs, *log.sink, fake.clock());
  const auto events = log.events();
  EXPECT_EQ(events.size(), 48u);
  EXPECT_TRUE(std::ranges::all_of(events, [](const protocol::EngineEvent& event) {
    return std::holds_alternative<protocol::event::Heartbeat>(event);
  }));
}

TEST(HeartbeatTest, AFailedWriteEndsItSilently) {
  FakeClock fake;
  fake.limit = 1'000;
  JobQueue jobs;
  // Three bytes are too few for a frame, so the first write fails, after one sleep.
  protocol::MemoryWriter full(3);
  protocol::MemoryWriter diagnostics;
  protocol::FrameSink sink(full, diagnostics);
  run_heartbeat(fake.running, jobs, sink, fake.clock());
  EXPECT_EQ(fake.sleeps, 1);
  EXPECT_TRUE(diagnostics.bytes().empty());
}

TEST(HeartbeatTest, ClearedFlagEndsItBeforeItSleeps) {
  FakeClock fake;
  fake.running = false;
  JobQueue jobs;
  testing::EventLog log;
  run_heartbeat(fake.running, jobs, *log.sink, fake.clock());
  EXPECT_EQ(fake.sleeps, 0);
  EXPECT_TRUE(log.events().empty());
}

}  // namespace
}  // namespace osmirapdf::engine
