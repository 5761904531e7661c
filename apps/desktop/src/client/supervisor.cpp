/*
 * Keeps one document process running for each window, carries requests to it and starts it again
 * after a crash. Supervisor maps window labels to WindowEngines; exchange() registers a
 * ReplyChannel, queues the frame in the outbox and waits for the reply or an interruption. When a
 * process ends, ended() wakes the waiting requests and count_crash() either plans a restart or
 * gives up. Each spawned process has a generation, so news of an old one can't touch its
 * successor. mutex_ guards the engine's state and is released before events are reported, since a
 * handler may call back into the engine.
 */
#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/desktop/client/supervisor.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cassert>
#include <deque>
#include <future>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "client/engine_threads.hpp"
#include "error/log.hpp"
#include "osmirapdf/desktop/client/engine_events.hpp"
#include "osmirapdf/desktop/system/monotonic_sleep.hpp"
#include "osmirapdf/syntax/scope_guard.hpp"

namespace osmirapdf::desktop {
namespace {

constexpr unsigned kMaxBackoffDoublings = 16;

// Called on a map already taken out of the engine, with mutex_ released, so the woken threads
// don't run into a held lock.
void interrupt_all(std::map<protocol::ReqId, std::shared_ptr<ReplyChannel>>& pending) {
  for (auto& [req, channel] : pending) channel->send(EngineFailure::interrupted());
  pending.clear();
}

// The process's lock is held over both steps, so two threads ending the same process do so one
// after the other.
std::string kill_and_wait(EngineProcess& process) {
  const std::lock_guard held(process.lock);
  process.handle->kill();
  return process.handle->wait_description();
}

}  // namespace

// Doubles the delay with each crash after the first. A base of 500 ms gives 500 ms for crashes 0
// and 1, then 1 s for 2 and 2 s for 3. Doubling stops at a factor of 65536, from the 17th crash
// on.
std::chrono::nanoseconds restart_backoff(std::chrono::nanoseconds base, std::uint64_t crashes) {
  const std::uint64_t doublings = crashes == 0 ? 0 : std::min<std::uint64_t>(crashes - 1, kMaxBackoffDoublings);
  const auto factor = std::int64_t{1} << doublings;
  // Dividing the limit instead of multiplying the base finds an overflow without causing one.
  if (base.count() > std::numeric_limits<std::int64_t>::max() / factor) return std::chrono::nanoseconds::max();
  return base * factor;
}

// engine_lost in supervisor_events.cpp compares error kinds with three of these strings literally,
// so a renamed code has to change there too.
std::string_view EngineFailure::code() const {
  switch (kind) {
    case Kind::CrashedRepeatedly: return "engine-failed";
    case Kind::Interrupted: return "engine-restarted";
    case Kind::TimedOut: return "engine-timeout";
    case Kind::StartFailed: return "engine-start";
  }
  return "engine-failed";
}

std::string EngineFailure::text() const {
  switch (kind) {
    case Kind::CrashedRepeatedly: return "the document process stopped after crashing repeatedly";
    case Kind::Interrupted: return "the document process restarted";
    case Kind::TimedOut: return "the document process did not answer in time";
    case Kind::StartFailed: return "the document process could not start: " + message;
  }
  return {};
}

DesktopError EngineFailure::error() const { return desktop_error::Engine{code(), text()}; }

// The first reply wins. An answer and an interruption can race for the same channel, and the later
// one is dropped.
void ReplyChannel::send(EngineReply reply) {
  {
    const std::lock_guard held(mutex_);
    if (value_) return;
    value_ = std::move(reply);
  }
  arrived_.notify_all();
}

// The predicate also covers a reply that came before the wait began. The value is moved out but
// value_ stays engaged, so a channel serves one wait and ignores later sends.
std::optional<EngineReply> ReplyChannel::wait_for(std::chrono::nanoseconds timeout) {
  std::unique_lock held(mutex_);
  if (!arrived_.wait_for(held, timeout, [&] { return value_.has_value(); })) return std::nullopt;
  return std::move(value_);
}

WindowEngine::WindowEngine(std::string label, EngineConfig config, EngineLaunch launch, RangeReader ranges,
                           SupervisorCallback on_event)
    : label_(std::move(label)),
      config_(std::move(config)),
      launch_(std::move(launch)),
      ranges_(std::move(ranges)),
      on_event_(std::move(on_event)),
      outbox_(std::make_shared<Outbox>()) {}

// The frames and the thread that writes them, one after another in the order they
// came. The thread holds the outbox and the writers of the frames, never the engine,
// so it may outlive it: a write to a process that is going ends as its pipe closes.
struct WindowEngine::OutboxFrame {
  std::shared_ptr<RequestWriter> input;
  protocol::EngineRequest request;
  // Only a request whose sender waits for `written` has a body: the sender keeps
  // its bytes until then.
  syntax::BytesView body;
  // Asked just before the frame is written, with the writer's lock held; false holds the frame
  // back.
  std::function<bool(protocol::ReqId)> before_write;
  protocol::ReqId req = 0;
  // Null for frames nobody waits for. Where it is set, it must be fulfilled on every path, or
  // exchange() would meet a broken promise.
  std::shared_ptr<std::promise<bool>> written;
};

struct WindowEngine::Outbox {
  using Frame = OutboxFrame;

  std::mutex mutex;
  std::condition_variable waiting;
  std::deque<Frame> frames;
  // Set once the draining thread exists and never reset: from then on every frame goes through the
  // queue, which keeps their order.
  bool writing = false;
  bool ended = false;

  // The writer is locked before before_write is asked, so no other frame can get in between the
  // answer and the write. False stands for a refusal as well as for a failed write.
  static bool write(Frame& frame) {
    auto held = frame.input->lock();
    if (frame.before_write && !frame.before_write(frame.req)) return false;
    return write_request_frame(held, frame.request, frame.body).has_value();
  }

  // The outbox is passed by shared pointer, so it lives as long as this thread does, even when the
  // engine is gone.
  static void drain(const std::shared_ptr<Outbox>& self) {
    std::unique_lock held(self->mutex);
    for (;;) {
      self->waiting.wait(held, [&] { return self->ended || !self->frames.empty(); });
      if (self->ended) return;
      Frame frame = std::move(self->frames.front());
      self->frames.pop_front();
      // Unlocked for the write: a full pipe can block it for long, and post() must still be able
      // to queue frames meanwhile.
      held.unlock();
      const bool written = write(frame);
      if (frame.written) frame.written->set_value(written);
      held.lock();
    }
  }

  // The frames left are not written: their senders hear so.
  void end() {
    // The frames are moved out under the lock and their senders told after it, so a woken sender
    // doesn't find the mutex held.
    std::deque<Frame> left;
    {
      const std::lock_guard held(mutex);
      ended = true;
      left = std::exchange(frames, {});
    }
    waiting.notify_all();
    for (Frame& frame : left) {
      if (frame.written) frame.written->set_value(false);
    }
  }
};

// The thread isn't joined, since it may be stuck in a write; ending the outbox makes it return
// after that write.
WindowEngine::~WindowEngine() { outbox_->end(); }

void WindowEngine::note(std::string message) { report(supervisor_event::Note{std::move(message)}); }

void WindowEngine::report(SupervisorEvent event) {
  if (on_event_) on_event_(*this, std::move(event));
}

// Removes the request as it finds it, so a reply can be delivered only once. Null means that the
// request has timed out, was interrupted or was never made, and its reply has no taker.
std::shared_ptr<ReplyChannel> WindowEngine::take_pending(protocol::ReqId req) {
  const std::lock_guard held(mutex_);
  const auto found = pending_.find(req);
  if (found == pending_.end()) return nullptr;
  auto channel = std::move(found->second);
  pending_.erase(found);
  return channel;
}

std::expected<syntax::Bytes, SystemError> WindowEngine::read_range(protocol::DocId doc, std::uint64_t offset,
                                                                   std::uint32_t length) const {
  return ranges_(label_, doc, offset, length);
}

// True only between start() publishing the process and ended() or shutdown() taking it away.
bool WindowEngine::owns(std::uint64_t generation) const {
  const std::lock_guard held(mutex_);
  return running_ && running_->generation == generation;
}

std::optional<std::uint32_t> WindowEngine::running_pid() const {
  const std::lock_guard held(mutex_);
  if (!running_) return std::nullopt;
  return running_->pid;
}

std::vector<protocol::SandboxLayer> WindowEngine::running_sandbox() const {
  const std::lock_guard held(mutex_);
  return running_ ? running_->sandbox : std::vector<protocol::SandboxLayer>{};
}

bool WindowEngine::gave_up() const {
  const std::lock_guard held(mutex_);
  return gave_up_;
}

// Counts each spawned process, also one that never became ready, so it can be ahead of the
// generation in running_.
std::uint64_t WindowEngine::generation() const {
  const std::lock_guard held(mutex_);
  return generation_;
}

// Spawns a process, greets it, starts its reader and waits for Ready. Only then is it published in
// running_, so requests never reach a process that has not answered. An Interrupted failure means
// that the process did become ready but was stopped or ended right away.
std::expected<std::uint32_t, EngineFailure> WindowEngine::start() {
  auto spawned = launch_.spawn();
  if (!spawned) return std::unexpected(EngineFailure::start_failed(spawned.error().text()));
  std::uint64_t generation = 0;
  {
    const std::lock_guard held(mutex_);
    generation = ++generation_;
  }
  // The descriptor changes hands here; the -1 left behind keeps it from having two owners. The
  // output descriptor goes to the reader in the same way.
  auto input = engine_input(std::exchange(spawned->input, -1));
  auto process = std::make_shared<EngineProcess>();
  process->handle = std::move(spawned->process);
  auto heartbeat = std::make_shared<HeartbeatClock>();
  auto ended_flag = std::make_shared<std::atomic<bool>>(false);
  auto ready = std::make_shared<ReadyChannel>();

  std::optional<std::string> failure;
  // Written straight to the pipe, not through the outbox: running_ isn't set yet, so no other
  // frame can be on its way to this process.
  if (auto hello = write_to_engine(*input, protocol::request::Hello{protocol::kProtocolVersion, config_.limits});
      !hello) {
    failure = protocol::frame_error_text(hello.error());
  }
  ReaderStart reader{shared_from_this(), std::exchange(spawned->output, -1), input, heartbeat, ended_flag,
                     ready, generation};
  // Copied because reader is moved into the thread's arguments before the constructor can throw,
  // and the descriptor still has to be closed then.
  const int output = reader.output;
  try {
    std::thread(run_engine_reader, std::move(reader)).detach();
  } catch (const std::system_error& error) {
    ::close(output);
    if (!failure) failure = error.what();
  }
  std::optional<ReadyChannel::Ready> accepted;
  if (!failure) {
    accepted = ready->wait_for(config_.ready_timeout);
    if (!accepted) failure = "no Ready";
  }
  if (failure) {
    // This process was never put into running_, so a call of ended() for its generation does
    // nothing and the failure isn't counted as a crash twice.
    const std::string description = kill_and_wait(*process);
    return std::unexpected(EngineFailure::start_failed(fmt::format("{} ({})", *failure, description)));
  }

  std::unique_lock held(mutex_);
  running_ = RunningEngine{accepted->sandbox, input, process, generation, accepted->pid, spawned->monitored};
  // A shutdown() that ran during the start found no process to kill, so it is repeated now that
  // there is one.
  if (stopping_) {
    held.unlock();
    shutdown();
    return std::unexpected(EngineFailure::interrupted());
  }
  // The process may have ended before running_ was set, when a call of ended() would have found
  // nothing to end. It is made up for here, and ended() plans the restart itself.
  if (ended_flag->load()) {
    held.unlock();
    ended(generation, std::nullopt);
    return std::unexpected(EngineFailure::interrupted());
  }
  held.unlock();
  start_watchdog(generation, process, heartbeat);
  return accepted->pid;
}

void WindowEngine::start_watchdog(std::uint64_t generation, std::shared_ptr<EngineProcess> process,
                                  std::shared_ptr<HeartbeatClock> heartbeat) {
  try {
    std::thread(run_engine_watchdog, shared_from_this(), generation, std::move(heartbeat), std::move(process))
        .detach();
  } catch (const std::system_error& error) {
    // The engine goes on without a watchdog rather than failing the start.
    note(fmt::format("could not start the heartbeat watchdog: {}", error.what()));
  }
}

// Reached once for each process at most: the first call takes running_, and later ones, or ones
// for an older generation, return at the check.
void WindowEngine::ended(std::uint64_t generation, std::optional<protocol::PanicSummary> panic) {
  std::unique_lock held(mutex_);
  if (!running_ || running_->generation != generation) return;
  RunningEngine running = std::move(*running_);
  running_.reset();
  // Taken under the same lock as running_. exchange() checks running_ and registers under that
  // lock too, so no request can slip in afterwards and wait for a process that is gone.
  auto pending = std::exchange(pending_, {});
  const bool stopping = stopping_;
  held.unlock();

  // The waiting requests are woken before the process is waited for, so its exit doesn't hold them
  // up.
  interrupt_all(pending);
  const std::string description = kill_and_wait(*running.process);
  note(fmt::format("engine {} exited: {}", running.pid, description));
  // Reached while stopping only if start() had just published a process that shutdown() missed;
  // its end is wanted and not a crash.
  if (stopping) return;
  report(supervisor_event::Crashed{description, std::move(running.sandbox), std::move(panic), running.pid,
                                   running.monitored});
  count_crash();
}

// Called for a crash and for a restart that failed. Only those within crash_window count: with
// max_crashes 3, the first three lead to a restart and the fourth gives up.
void WindowEngine::count_crash() {
  std::unique_lock held(mutex_);
  const auto now = std::chrono::steady_clock::now();
  while (!crash_times_.empty() && now - crash_times_.front() >= config_.crash_window) crash_times_.pop_front();
  crash_times_.push_back(now);
  const std::uint64_t crashes = crash_times_.size();
  if (crashes > config_.max_crashes) {
    gave_up_ = true;
    held.unlock();
    report(supervisor_event::GaveUp{});
    return;
  }
  const auto delay = restart_backoff(config_.restart_delay, crashes);
  held.unlock();
  try {
    // The thread shares ownership of the engine, which therefore lives through the delay even if
    // the supervisor lets go of it.
    std::thread([self = shared_from_this(), delay] {
      const crash::ThreadSignalStack signal_stack;
      self->restart_after(delay);
    }).detach();
  } catch (const std::system_error& error) {
    note(fmt::format("could not start the restart thread: {}", error.what()));
    {
      const std::lock_guard again(mutex_);
      // With no thread to restart it the engine would stay down, so it counts as given up and
      // engine_for replaces it at the next request.
      gave_up_ = true;
    }
    report(supervisor_event::GaveUp{});
  }
}

// Runs on its own thread. While restarting_ names that thread, exchange() turns away all others,
// so the documents are reopened before the window's requests come through.
void WindowEngine::restart_after(std::chrono::nanoseconds delay) {
  pthread_setname_np(pthread_self(), "engine-restart");
  monotonic_sleep(delay);
  const auto self = std::this_thread::get_id();
  {
    const std::lock_guard held(mutex_);
    // The window may have closed during the delay; nothing is started for it then.
    if (stopping_) return;
    restarting_ = self;
  }
  std::expected<std::uint32_t, EngineFailure> started;
  {
    // Compares before clearing: if the new process crashes during the reopening, a second restart
    // thread may have put its own id here.
    const syntax::ScopeGuard clear([&] {
      const std::lock_guard held(mutex_);
      if (restarting_ == self) restarting_.reset();
    });
    started = start();
    // Reported while restarting_ is still set, as the handler reopens the documents from within
    // this call.
    if (started) report(supervisor_event::Restarted{*started});
  }
  // An interrupted start was either stopped on purpose or already counted by ended(); counting it
  // here would plan two restarts for one crash.
  if (!started && started.error().kind != EngineFailure::Kind::Interrupted) {
    note(started.error().text());
    count_crash();
  }
}

// Lets the window's requests through before the Restarted handler returns. From any other thread
// it does nothing.
void WindowEngine::end_restart() {
  const std::lock_guard held(mutex_);
  if (restarting_ == std::this_thread::get_id()) restarting_.reset();
}

// stopping_ is never cleared, so the engine can't be used again. Calling it twice is fine: the
// second call finds no process and returns early.
void WindowEngine::shutdown() {
  std::optional<RunningEngine> running;
  {
    const std::lock_guard held(mutex_);
    stopping_ = true;
    running = std::exchange(running_, std::nullopt);
  }
  std::map<protocol::ReqId, std::shared_ptr<ReplyChannel>> pending;
  {
    const std::lock_guard held(mutex_);
    // Taken after running_ has been emptied. From then on exchange() refuses new requests, so this
    // map holds the last of them.
    pending = std::exchange(pending_, {});
  }
  interrupt_all(pending);
  if (!running) return;
  // Queued, not written: an engine that stopped reading would hold the close of its
  // window for good. It is killed at once either way.
  post_frame(running->input, protocol::request::Shutdown{});
  const std::string description = kill_and_wait(*running->process);
  note(fmt::format("engine {} stopped: {}", running->pid, description));
}

// For requests without an answer to wait for. With no process running the request is dropped
// silently.
void WindowEngine::send(const protocol::EngineRequest& request) {
  std::shared_ptr<RequestWriter> input;
  {
    const std::lock_guard held(mutex_);
    if (!running_) return;
    input = running_->input;
  }
  post_frame(std::move(input), request);
}

void WindowEngine::post_frame(std::shared_ptr<RequestWriter> input, const protocol::EngineRequest& request) {
  post(OutboxFrame{.input = std::move(input), .request = request, .body = {}, .before_write = {}, .req = 0,
                     .written = nullptr});
}

void WindowEngine::post(OutboxFrame frame) {
  {
    const std::lock_guard held(outbox_->mutex);
    // The writing thread is started by the first frame. It needs the outbox's mutex, held here, so
    // it can't look at the queue before the frame is in it.
    if (!outbox_->ended && !outbox_->writing) {
      try {
        std::thread([outbox = outbox_] { Outbox::drain(outbox); }).detach();
        outbox_->writing = true;
      } catch (const std::system_error&) {
        // No thread to be had: the frame is written here, as frames always were.
      }
    }
    if (outbox_->ended) {
      if (frame.written) frame.written->set_value(false);
      return;
    }
    if (outbox_->writing) {
      outbox_->frames.push_back(std::move(frame));
      outbox_->waiting.notify_one();
      return;
    }
  }
  // Reached only without a writing thread, and with the mutex released, since the write may block.
  const bool written = Outbox::write(frame);
  if (frame.written) frame.written->set_value(written);
}

// Sends one request and blocks until its reply, a failure or the timeout. Each way out leaves
// pending_ without the request.
std::expected<EventReply, EngineFailure> WindowEngine::exchange(
    const std::function<protocol::EngineRequest(protocol::ReqId)>& make, syntax::BytesView body,
    const std::function<bool(protocol::ReqId)>& before_write) {
  const protocol::ReqId req = next_req_.fetch_add(1);
  auto channel = std::make_shared<ReplyChannel>();
  std::shared_ptr<RequestWriter> input;
  {
    // The checks and the registration share one lock, and registration comes before the write: a
    // quick reply would otherwise find no channel.
    const std::lock_guard held(mutex_);
    if (gave_up_) return std::unexpected(EngineFailure::crashed_repeatedly());
    if (restarting_ && *restarting_ != std::this_thread::get_id()) {
      return std::unexpected(EngineFailure::interrupted());
    }
    if (!running_) return std::unexpected(EngineFailure::interrupted());
    input = running_->input;
    pending_.emplace(req, channel);
  }
  const auto forget = [&] {
    const std::lock_guard held(mutex_);
    pending_.erase(req);
  };
  // In the queue every frame to the engine takes, so that it follows what this
  // thread sent before it (a close, a cancel) and waits on the pipe in no one's way.
  auto written = std::make_shared<std::promise<bool>>();
  auto done = written->get_future();
  post(OutboxFrame{
      .input = input, .request = make(req), .body = body, .before_write = before_write, .req = req, .written = written});
  // body is only a view of the caller's bytes, so this wait is what keeps them valid until the
  // frame is written. False means that before_write refused, the write failed or the outbox has
  // ended.
  if (!done.get()) {
    forget();
    return std::unexpected(EngineFailure::interrupted());
  }
  // The timeout starts once the frame is written; time spent in the queue doesn't count.
  auto reply = channel->wait_for(config_.request_timeout);
  if (!reply) {
    // Forgotten first, so a reply that arrives late finds no channel; the cancel then tells the
    // engine that nobody waits for it.
    forget();
    send(protocol::request::Cancel{req});
    return std::unexpected(EngineFailure::timed_out());
  }
  if (auto* failure = std::get_if<EngineFailure>(&*reply)) return std::unexpected(std::move(*failure));
  return std::move(std::get<EventReply>(*reply));
}

// Supervisors have to be held by a shared_ptr, because engine_for uses weak_from_this(). Without a
// handler, notes are still logged and other events are ignored.
std::shared_ptr<Supervisor> Supervisor::create(EngineConfig config, EngineLaunchFactory launcher, RangeReader ranges,
                                               EventHandler handler) {
  if (!handler) {
    handler = [](WindowEngine& engine, SupervisorEvent event) {
      if (const auto* note = std::get_if<supervisor_event::Note>(&event)) {
        log_engine_note(engine.label(), note->message);
      }
    };
  }
  return std::shared_ptr<Supervisor>(
      new Supervisor(std::move(config), std::move(launcher), std::move(ranges), std::move(handler)));
}

// Returns the window's engine, starting one if there is none or the last gave up. An engine that
// is between crash and restart is returned as it is, and its exchange() reports the interruption.
std::expected<std::shared_ptr<WindowEngine>, DesktopError> Supervisor::engine_for(std::string_view label) {
  {
    std::unique_lock held(map_lock_);
    if (const auto found = engines_.find(label); found != engines_.end()) {
      if (!found->second->gave_up()) return found->second;
      auto given_up = std::move(found->second);
      engines_.erase(found);
      // Shutting down waits for a process to exit, which must not hold up the other windows on the
      // map's lock.
      held.unlock();
      given_up->shutdown();
    }
  }
  // A weak pointer, since the supervisor owns the engine and the engine keeps this callback: a
  // strong one would keep both alive for good. Events after the supervisor's end are dropped.
  SupervisorCallback on_event = [weak = weak_from_this()](WindowEngine& engine, SupervisorEvent event) {
    if (const auto supervisor = weak.lock()) supervisor->handler_(engine, std::move(event));
  };
  auto engine = std::make_shared<WindowEngine>(std::string(label), config_, launcher_(), ranges_, std::move(on_event));
  if (auto started = engine->start(); !started) {
    // A start that was interrupted may already have planned a restart; this sets stopping_, so
    // that thread gives up on its own.
    engine->shutdown();
    logger(kEngineClientLogTarget)->warn("{} window={}", started.error().text(), label);
    return std::unexpected(started.error().error());
  }
  std::unique_lock held(map_lock_);
  // The start ran without the lock, so another thread may have started an engine for the same
  // window. The first one in the map stays, and this one is stopped.
  if (const auto found = engines_.find(label); found != engines_.end()) {
    auto existing = found->second;
    held.unlock();
    engine->shutdown();
    return existing;
  }
  engines_.emplace(std::string(label), engine);
  return engine;
}

// Only takes the engine out of the map. Stopping it is left to the caller.
std::shared_ptr<WindowEngine> Supervisor::take(std::string_view label) {
  const std::lock_guard held(map_lock_);
  const auto found = engines_.find(label);
  if (found == engines_.end()) return nullptr;
  auto taken = std::move(found->second);
  engines_.erase(found);
  return taken;
}

std::vector<std::string> Supervisor::labels() const {
  std::vector<std::string> labels;
  const std::lock_guard held(map_lock_);
  for (const auto& [label, engine] : engines_) labels.push_back(label);
  return labels;
}

// Never starts an engine: with none for the window, the request is dropped.
void Supervisor::send_to(std::string_view label, const protocol::EngineRequest& request) {
  if (const auto engine = existing_engine(label)) engine->send(request);
}

std::shared_ptr<WindowEngine> Supervisor::existing_engine(std::string_view label) const {
  const std::lock_guard held(map_lock_);
  const auto found = engines_.find(label);
  return found != engines_.end() ? found->second : nullptr;
}

}  // namespace osmirapdf::desktop
