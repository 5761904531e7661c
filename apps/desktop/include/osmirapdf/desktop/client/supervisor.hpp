#pragma once

// One engine process per window. The `Supervisor` keeps, for every window label that
// has needed the engine, a `WindowEngine`, which starts the process on first use,
// accepts it after a valid Ready, routes its frames (replies to the waiting requests
// by request number, the engine's reads to the file reader it was given), restarts
// it after a crash with a growing delay, gives it up after too many crashes in a
// short time and stops it when the window closes. What the engines hold for the
// program (documents, tiles in flight) is the engine client's.
//
// Lock order: the map lock, then an engine lock. The engine lock is never held while
// a frame is written, a reply awaited, a process killed or waited for, or an event
// reported.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "osmirapdf/desktop/client/engine_wire.hpp"
#include "osmirapdf/desktop/error/error.hpp"
#include "osmirapdf/desktop/fonts/system_fonts.hpp"
#include "osmirapdf/desktop/process/engine_process.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kEngineClientLogTarget = "osmirapdf_desktop_lib::engine";

// What every engine runs under; the set-up's values are the defaults.
struct EngineConfig {
  protocol::HelloLimits limits;  // all unset: the engine's own defaults
  std::chrono::nanoseconds heartbeat_limit = std::chrono::seconds(6);
  std::chrono::nanoseconds request_timeout = std::chrono::seconds(60);
  std::chrono::nanoseconds ready_timeout = std::chrono::seconds(10);
  std::chrono::nanoseconds restart_delay = std::chrono::milliseconds(250);
  std::chrono::nanoseconds crash_window = std::chrono::seconds(60);
  std::uint64_t max_crashes = 3;
  std::shared_ptr<FontSource> fonts;
#ifdef OSMIRA_DESKTOP_TEST_SWITCHES
  // A debug engine cannot run confined under the sanitizers; test builds may
  // accept its Ready all the same.
  bool accept_sandbox_off = false;
#endif
};

// restart_delay × 2^min(n − 1, 16) for the n-th crash of the window, saturating.
std::chrono::nanoseconds restart_backoff(std::chrono::nanoseconds base, std::uint64_t crashes);

// Why a start, a restart or a request failed for engine reasons.
struct EngineFailure {
  enum class Kind : std::uint8_t { CrashedRepeatedly, Interrupted, TimedOut, StartFailed };
  Kind kind = Kind::Interrupted;
  std::string message;  // StartFailed's reason

  static EngineFailure crashed_repeatedly() { return {Kind::CrashedRepeatedly, {}}; }
  static EngineFailure interrupted() { return {Kind::Interrupted, {}}; }
  static EngineFailure timed_out() { return {Kind::TimedOut, {}}; }
  static EngineFailure start_failed(std::string message) { return {Kind::StartFailed, std::move(message)}; }

  // "engine-failed", "engine-restarted", "engine-timeout", "engine-start".
  std::string_view code() const;
  std::string text() const;
  // The command error Engine with the code and the text.
  DesktopError error() const;
  friend bool operator==(const EngineFailure&, const EngineFailure&) = default;
};

// What a WindowEngine tells its event callback.
namespace supervisor_event {
struct Restarted {
  std::uint32_t pid = 0;
};
struct Crashed {
  std::string description;  // how the process ended
  std::vector<protocol::SandboxLayer> sandbox;
  std::optional<protocol::PanicSummary> panic;  // the last one it sent
  std::uint32_t pid = 0;
  bool monitored = false;  // started with the crash monitor's socket
};
struct GaveUp {};
struct Note {
  std::string message;
};
}  // namespace supervisor_event
using SupervisorEvent = std::variant<supervisor_event::Restarted, supervisor_event::Crashed,
                                     supervisor_event::GaveUp, supervisor_event::Note>;

// An event of the engine that answers a request, with the body of its frame.
struct EventReply {
  protocol::EngineEvent event;
  syntax::Bytes body;
};
using EngineReply = std::variant<EventReply, EngineFailure>;

// The single-use channel on which one waiting request receives its reply.
class ReplyChannel {
 public:
  // The first value counts; later ones are dropped.
  void send(EngineReply reply);
  // The reply, or none when the time ran out.
  std::optional<EngineReply> wait_for(std::chrono::nanoseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<EngineReply> value_;
};

// The process of one start, shared under its own lock.
struct EngineProcess {
  std::mutex lock;
  std::unique_ptr<ProcessHandle> handle;
};

struct RunningEngine {
  std::vector<protocol::SandboxLayer> sandbox;
  std::shared_ptr<RequestWriter> input;  // the process's standard input
  std::shared_ptr<EngineProcess> process;
  std::uint64_t generation = 0;
  std::uint32_t pid = 0;
  bool monitored = false;
};

class WindowEngine;
struct HeartbeatClock;

// Receives a window engine's events; made per window from its label and a weak
// reference to the Supervisor, so events after it is gone are dropped.
using SupervisorCallback = std::function<void(WindowEngine&, SupervisorEvent)>;

// Reads the bytes an engine asks for of a document of its window.
using RangeReader = std::function<std::expected<syntax::Bytes, SystemError>(
    std::string_view window, protocol::DocId doc, std::uint64_t offset, std::uint32_t length)>;

class WindowEngine : public std::enable_shared_from_this<WindowEngine> {
 public:
  WindowEngine(std::string label, EngineConfig config, EngineLaunch launch, RangeReader ranges,
               SupervisorCallback on_event);
  WindowEngine(const WindowEngine&) = delete;
  WindowEngine& operator=(const WindowEngine&) = delete;
  ~WindowEngine();

  const std::string& label() const { return label_; }
  const EngineConfig& config() const { return config_; }

  // One start attempt: the process, the Hello, a valid Ready within the ready
  // timeout. The pid of the engine.
  [[nodiscard]] std::expected<std::uint32_t, EngineFailure> start();
  // Stops the process for good; waiting requests end interrupted.
  void shutdown();
  // While a restart reopens the documents on its own thread, requests of other threads
  // are refused; that thread ends the refusal once the documents are back, before the
  // window is told, so that what the window asks on hearing of the restart (the replay
  // of its edits) reaches the new process. The restart ends it anyway when it returns.
  void end_restart();
  // The reader of this generation stopped.
  void ended(std::uint64_t generation, std::optional<protocol::PanicSummary> panic);
  // Counts a crash, then schedules a restart or gives up.
  void count_crash();
  // Queues one frame for the current process, if any, ignoring failures: for
  // requests that expect no reply. It returns at once: the frames are written in
  // order by a thread of the engine's own, so that no caller (the main thread's
  // closes and cancels among them) waits on a slow engine's pipe.
  void send(const protocol::EngineRequest& request);

  // One request and its reply (the request sequence): `make` builds the request
  // for its request number; the body travels with the frame. `before_write`, when
  // given, runs under the writer lock just before the frame is written, so that no
  // frame of another thread comes between it and the request (a tile's ticket). When
  // it answers false the frame is not written, and the request ends Interrupted.
  [[nodiscard]] std::expected<EventReply, EngineFailure> exchange(
      const std::function<protocol::EngineRequest(protocol::ReqId)>& make, syntax::BytesView body = {},
      const std::function<bool(protocol::ReqId)>& before_write = {});

  // The pid and sandbox of the running process, if any (for notes and tests).
  std::optional<std::uint32_t> running_pid() const;
  std::vector<protocol::SandboxLayer> running_sandbox() const;
  bool gave_up() const;
  std::uint64_t generation() const;

  // What the reader, watchdog and font threads of one start use of their engine.
  void note(std::string message);
  void report(SupervisorEvent event);
  std::shared_ptr<ReplyChannel> take_pending(protocol::ReqId req);
  std::expected<syntax::Bytes, SystemError> read_range(protocol::DocId doc, std::uint64_t offset,
                                                       std::uint32_t length) const;
  // Whether `generation` still owns the engine's process.
  bool owns(std::uint64_t generation) const;

 private:
  void restart_after(std::chrono::nanoseconds delay);
  struct Outbox;
  struct OutboxFrame;
  void post_frame(std::shared_ptr<RequestWriter> input, const protocol::EngineRequest& request);
  void post(OutboxFrame frame);
  void start_watchdog(std::uint64_t generation, std::shared_ptr<EngineProcess> process,
                      std::shared_ptr<HeartbeatClock> heartbeat);

  const std::string label_;
  const EngineConfig config_;
  const EngineLaunch launch_;
  const RangeReader ranges_;
  const SupervisorCallback on_event_;
  std::atomic<protocol::ReqId> next_req_{1};
  // The frames queued for the engine; their writing thread holds it too, and ends
  // with the engine.
  const std::shared_ptr<Outbox> outbox_;

  // The engine lock and what it guards.
  mutable std::mutex mutex_;
  std::deque<std::chrono::steady_clock::time_point> crash_times_;
  std::optional<RunningEngine> running_;
  std::uint64_t generation_ = 0;
  std::map<protocol::ReqId, std::shared_ptr<ReplyChannel>> pending_;
  std::optional<std::thread::id> restarting_;
  bool gave_up_ = false;
  bool stopping_ = false;
};

// One WindowEngine per window label.
class Supervisor : public std::enable_shared_from_this<Supervisor> {
 public:
  using EventHandler = std::function<void(WindowEngine&, SupervisorEvent)>;

  // Without a handler, notes are logged and the other events dropped.
  static std::shared_ptr<Supervisor> create(EngineConfig config, EngineLaunchFactory launcher, RangeReader ranges,
                                            EventHandler handler = {});
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  const EngineConfig& config() const { return config_; }

  // The window's engine, started on first use; one that gave up is replaced.
  [[nodiscard]] std::expected<std::shared_ptr<WindowEngine>, DesktopError> engine_for(std::string_view label);
  // Forgets the window's engine and hands it over, for the caller to shut down once
  // it holds no lock.
  std::shared_ptr<WindowEngine> take(std::string_view label);
  // The windows that have an engine.
  std::vector<std::string> labels() const;
  // Queues a request that expects no reply for the window's engine, if it has one.
  void send_to(std::string_view label, const protocol::EngineRequest& request);
  // The window's engine if it has one; none is started.
  std::shared_ptr<WindowEngine> existing_engine(std::string_view label) const;

 private:
  Supervisor(EngineConfig config, EngineLaunchFactory launcher, RangeReader ranges, EventHandler handler)
      : config_(std::move(config)),
        launcher_(std::move(launcher)),
        ranges_(std::move(ranges)),
        handler_(std::move(handler)) {}

  const EngineConfig config_;
  const EngineLaunchFactory launcher_;
  const RangeReader ranges_;
  const EventHandler handler_;

  mutable std::mutex map_lock_;
  std::map<std::string, std::shared_ptr<WindowEngine>, std::less<>> engines_;
};

}  // namespace osmirapdf::desktop
