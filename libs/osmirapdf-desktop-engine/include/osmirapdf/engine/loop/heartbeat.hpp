#pragma once

// The engine's sign of life: a Heartbeat once a second, left out while one job has
// held the worker for longer than 45 seconds, so that the desktop program's watchdog
// can restart a stuck engine.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "osmirapdf/engine/worker/job_queue.hpp"
#include "osmirapdf/protocol/frame_sink.hpp"

namespace osmirapdf::engine {

inline constexpr std::chrono::seconds kHeartbeatInterval{1};
inline constexpr std::chrono::seconds kStuckJobAfter{45};

// Whether a heartbeat goes out now: no job runs, or the running one started at most
// 45 seconds ago (45 seconds exactly still counts).
[[nodiscard]] bool heartbeat_due(std::optional<Instant> running_since, Instant now);

struct HeartbeatClock {
  std::function<Instant()> now = MonotonicClock::now;
  std::function<void(std::chrono::nanoseconds)> sleep = sleep_monotonic;

  // Sleeps on the monotonic clock; a signal does not shorten the sleep.
  static void sleep_monotonic(std::chrono::nanoseconds duration);
};

// The body of the thread "engine-heartbeat": beats until `running` is cleared or a
// write fails, which ends it silently.
void run_heartbeat(const std::atomic<bool>& running, const JobQueue& jobs,
                   protocol::FrameSink& sink, const HeartbeatClock& clock = {});

}  // namespace osmirapdf::engine
