#pragma once

// The threads of one engine start: the reader of its events and the heartbeat
// watchdog, and what they share with the start.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "osmirapdf/desktop/client/supervisor.hpp"
#include "osmirapdf/protocol/frame.hpp"

namespace osmirapdf::desktop {

// The monotonic instant of the last heartbeat, set to the spawn at first.
struct HeartbeatClock {
  std::mutex lock;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

// The accepted Ready, from the reader to the start that waits for it.
class ReadyChannel {
 public:
  struct Ready {
    std::uint32_t pid = 0;
    std::vector<protocol::SandboxLayer> sandbox;
  };
  void send(Ready ready);
  // The reader stopped: a start still waiting gets nothing.
  void close();
  // The Ready, or none when the reader stopped or the time ran out first.
  std::optional<Ready> wait_for(std::chrono::nanoseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Ready> ready_;
  bool closed_ = false;
};

// Opens the writer of a process's standard input, which it then owns.
std::shared_ptr<RequestWriter> engine_input(int fd);

// Everything the reader of one start needs; its thread owns the output pipe.
struct ReaderStart {
  std::shared_ptr<WindowEngine> engine;
  int output = -1;
  std::shared_ptr<RequestWriter> input;
  std::shared_ptr<HeartbeatClock> heartbeat;
  std::shared_ptr<std::atomic<bool>> ended;
  std::shared_ptr<ReadyChannel> ready;
  std::uint64_t generation = 0;
};

// "engine-reader": every event of the process until its stream ends; then the
// ended flag and WindowEngine::ended.
void run_engine_reader(ReaderStart start);

// "engine-watchdog": kills the process after a gap in heartbeats longer than the
// limit; ends when its generation no longer owns the engine.
void run_engine_watchdog(std::shared_ptr<WindowEngine> engine, std::uint64_t generation,
                         std::shared_ptr<HeartbeatClock> heartbeat, std::shared_ptr<EngineProcess> process);

// The watchdog's period: a quarter of the limit, at least 10 ms.
std::chrono::nanoseconds watchdog_period(std::chrono::nanoseconds heartbeat_limit);

// A gap of exactly the limit is still in time.
inline bool heartbeats_missed(std::chrono::nanoseconds gap, std::chrono::nanoseconds limit) { return gap > limit; }

// Writes one request frame under the input's writer lock.
[[nodiscard]] std::expected<void, protocol::FrameError> write_to_engine(RequestWriter& input,
                                                                        const protocol::EngineRequest& request,
                                                                        syntax::BytesView body = {});

}  // namespace osmirapdf::desktop
