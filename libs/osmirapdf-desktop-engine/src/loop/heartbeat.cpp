/*
 * Sends heartbeats to the main process at a fixed interval, and falls silent while a single job
 * runs for too long.
 */
#include "osmirapdf/engine/loop/heartbeat.hpp"

#include <time.h>

#include <cerrno>

namespace osmirapdf::engine {

// With no job running a beat is due; a job that has run for exactly kStuckJobAfter still counts as
// healthy.
bool heartbeat_due(std::optional<Instant> running_since, Instant now) {
  return !running_since || now - *running_since <= kStuckJobAfter;
}

void HeartbeatClock::sleep_monotonic(std::chrono::nanoseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  // Splits the duration into whole seconds and the nanoseconds left over: 1.5 s becomes {1,
  // 500000000}.
  timespec left{static_cast<time_t>(seconds.count()),
                static_cast<long>((duration - seconds).count())};
  // An interrupted sleep leaves the time that remains in `left`.
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

void run_heartbeat(const std::atomic<bool>& running, const JobQueue& jobs,
                   protocol::FrameSink& sink, const HeartbeatClock& clock) {
  // The flag is read once per interval, so clearing it takes effect only after the current sleep.
  while (running.load()) {
    clock.sleep(kHeartbeatInterval);
    if (!heartbeat_due(jobs.running_since(), clock.now())) continue;
    const protocol::EngineEvent beat = protocol::event::Heartbeat{};
    if (!sink.write(beat, {})) return;
  }
}

}  // namespace osmirapdf::engine
