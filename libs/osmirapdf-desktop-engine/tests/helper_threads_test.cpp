/*
 * Covers a pool that shares numbered parts among its helper threads and the calling thread, which
 * is thread 0. run() returns after the parts are finished, so they may use state on the caller's
 * stack, and an exception from a part comes out of it. The tests count with atomics, since parts
 * can run at the same time.
 */
#include "osmirapdf/engine/worker/helper_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace osmirapdf::engine {
namespace {

// Each part runs once, and a thread never runs two at once: the parts may keep state
// per thread without a lock.
TEST(HelperThreadsTest, EveryPartOnceAndEachThreadOnOnePartAtATime) {
  for (const std::size_t count : {0u, 1u, 3u}) {
    SCOPED_TRACE(count);
    HelperThreads helpers(count);
    EXPECT_EQ(helpers.threads(), count + 1);
    for (const std::size_t parts : {1u, 2u, 97u}) {
      std::vector<std::atomic<int>> runs(parts);
      std::vector<std::atomic<int>> busy(helpers.threads());
      std::atomic<bool> overlapped{false};
      std::vector<std::atomic<bool>> thread_used(helpers.threads());
      helpers.run(parts, [&](std::size_t thread, std::size_t index) {
        ASSERT_LT(thread, helpers.threads());
        // fetch_add gives the count before the addition, so anything but 0 means this thread
        // number was already inside a part.
        if (busy[thread].fetch_add(1) != 0) overlapped = true;
        thread_used[thread] = true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        runs[index].fetch_add(1);
        busy[thread].fetch_sub(1);
      });
      for (std::size_t index = 0; index < parts; ++index) EXPECT_EQ(runs[index].load(), 1) << index;
      EXPECT_FALSE(overlapped.load());
      EXPECT_TRUE(thread_used[0].load());  // the caller takes its share
    }
  }
}

TEST(HelperThreadsTest, AFailedPartIsThrownOnTheCallerAfterTheOthersRan) {
  HelperThreads helpers(2);
  std::atomic<int> ran{0};
  EXPECT_THROW(helpers.run(20,
                           [&](std::size_t, std::size_t index) {
                             // Counted before the throw, so part 5 is among the 20.
                             ran.fetch_add(1);
                             if (index == 5) throw std::runtime_error("part 5");
                           }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 20);
  // The threads serve the next run as before.
  ran = 0;
  helpers.run(8, [&](std::size_t, std::size_t) { ran.fetch_add(1); });
  EXPECT_EQ(ran.load(), 8);
}

TEST(HelperThreadsTest, OneFewerThanTheProcessorsAtMostThree) {
  // One processor is left for the caller: 4 give 3 helpers, 15 are held at 3, and 0 must not wrap
  // below zero.
  const std::vector<std::pair<std::size_t, std::size_t>> cases{{0, 0}, {1, 0}, {2, 1}, {4, 3}, {15, 3}};
  for (const auto& [processors, helpers] : cases) EXPECT_EQ(helper_count_for(processors), helpers) << processors;
  EXPECT_GE(usable_processors(), 1u);
}

}  // namespace
}  // namespace osmirapdf::engine
