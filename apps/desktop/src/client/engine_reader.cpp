/*
 * Runs the threads that stand beside one engine process. The reader takes frames from the engine's
 * standard output, answers its requests for file ranges and fonts, and hands replies to whoever
 * waits for them; the watchdog kills an engine that has gone silent; a third thread sends the font
 * list. The reader and the watchdog share the heartbeat clock, and ReadyChannel passes the first
 * accepted Ready to the thread that started the engine. Writes to the engine go through one
 * RequestWriter, locked for a whole frame.
 */
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "client/engine_threads.hpp"
#include "error/log.hpp"
#include "osmirapdf/crash/capture.hpp"
#include "osmirapdf/desktop/process/engine_debug.hpp"
#include "osmirapdf/desktop/system/monotonic_sleep.hpp"
#include "osmirapdf/protocol/fd_stream.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "process/pipe_signal.hpp"

namespace osmirapdf::desktop {
namespace {

// The reader's buffer over the engine's standard output.
constexpr std::size_t kReadBuffer = 8 * 1024;
// Keeps a very small heartbeat limit from turning the watchdog into a busy loop.
constexpr auto kMinWatchdogPeriod = std::chrono::milliseconds(10);

// A layer counts by its kind: Landlock of any version, fully enforced or not.
bool lists(const std::vector<protocol::SandboxLayer>& layers, const protocol::SandboxLayer& wanted) {
  return std::ranges::any_of(layers,
                             [&](const protocol::SandboxLayer& layer) { return layer.index() == wanted.index(); });
}


// Why the Ready is refused, or none.
std::optional<std::string> refusal(const protocol::event::Ready& ready, const EngineConfig& config) {
  const auto& layers = ready.sandboxed.layers;
  // Stays false unless the test switches are compiled in, so the setting has no effect in other
  // builds.
  bool accept_off = false;
#ifdef OSMIRA_DESKTOP_TEST_SWITCHES
  accept_off = config.accept_sandbox_off;
#else
  (void)config;
#endif
  // Tested before the list of required layers, so a report that names Off is settled here whatever
  // else it names.
  if (lists(layers, protocol::layer::Off{})) {
    if (accept_off) return std::nullopt;
    return "its sandbox is off, which only a debug build allows";
  }
  std::string missing;
  // In the order a refusal names them.
  for (const protocol::SandboxLayer required :
       {protocol::SandboxLayer(protocol::layer::NoNewPrivs{}), protocol::SandboxLayer(protocol::layer::Seccomp{}),
        protocol::SandboxLayer(protocol::layer::MemoryLimit{})}) {
    // All the missing layers are gathered, so one refusal names them together. Landlock is not
    // among the required ones, and its absence refuses nothing.
    if (lists(layers, required)) continue;
    if (!missing.empty()) missing += ", ";
    missing += protocol::sandbox_layer_name(required);
  }
  if (missing.empty()) return std::nullopt;
  return fmt::format("its sandbox lacks {} ({})", missing, sandbox_report(layers));
}

// "engine-fonts": the machine's font list for the engine.
void send_font_list(std::shared_ptr<FontSource> fonts, std::shared_ptr<RequestWriter> input) {
  // The thread is detached, so it holds the font source and the writer by shared pointers of its
  // own; the reader may be gone before the list is out.
  const crash::ThreadSignalStack signal_stack;
  pthread_setname_np(pthread_self(), "engine-fonts");
  protocol::request::Fonts list{fonts->face_list()};
  if (const auto dropped = fonts->dropped_count(); dropped != 0) {
    logger(kEngineClientLogTarget)->warn("{} system font faces left out of the list, over its size cap", dropped);
  }
  (void)write_to_engine(*input, list);
}

// Acts on the events of one engine, on the reader thread. It borrows the start record, which
// therefore has to outlive it.
class Reader {
 public:
  explicit Reader(ReaderStart& start) : start_(start), engine_(*start.engine) {}

  // Handles one event; false ends the loop.
  bool handle(protocol::EngineEvent event, syntax::Bytes body) {
    // False comes from a refused Ready or from an answer that could not be written to the engine;
    // in both cases there is no use in reading on.
    const bool go_on = std::visit(
        syntax::Overloaded{
            [&](protocol::event::Ready& ready) { return accept(ready); },
            [&](protocol::event::ReadRange& read) { return serve(read); },
            [&](protocol::event::FontRequest& font) { return serve(font); },
            [&](protocol::event::Heartbeat) {
              // The watchdog reads this time from another thread.
              const std::lock_guard held(start_.heartbeat->lock);
              start_.heartbeat->last = std::chrono::steady_clock::now();
              return true;
            },
            [&](protocol::event::Panic& panic) {
              // Only kept here. It is handed over with the end of the engine, once the reading has
              // stopped.
              panic_ = std::move(panic.summary);
              return true;
            },
            [&](const protocol::event::Error& error) {
              // An error that names a request is the reply to it and goes to its waiter below; one
              // without a request has no other place than the notes.
              if (!error.req) engine_.note("engine: " + error.message);
              return true;
            },
            [&](const auto&) { return true; },
        },
        event);
    // Every other event answers the request it names.
    if (const auto req = reply_to(event)) deliver(*req, std::move(event), std::move(body));
    return go_on;
  }

  std::optional<protocol::PanicSummary> take_panic() { return std::move(panic_); }

 private:
  bool accept(const protocol::event::Ready& ready) {
    // The version has to match exactly, and is checked before the sandbox report is looked at.
    if (ready.version != protocol::kProtocolVersion) {
      engine_.note(fmt::format("the engine speaks protocol {}", ready.version));
      return false;
    }
    if (auto refused = refusal(ready, engine_.config())) {
      engine_.note(fmt::format("refusing engine {}: {}", ready.pid, *refused));
      return false;
    }
    engine_.note(fmt::format("engine {} is ready; sandbox: {}", ready.pid, sandbox_report(ready.sandboxed.layers)));
    if (auto fonts = engine_.config().fonts) {
      // Sent from a thread of its own, so that frames are still read while the list is gathered
      // and written.
      try {
        std::thread(send_font_list, std::move(fonts), start_.input).detach();
      } catch (const std::system_error&) {
        // No list then: the engine draws with its own fonts.
      }
    }
    // Silence counts from here: the time the start took, long on a loaded machine, is
    // no heartbeat missed.
    {
      const std::lock_guard held(start_.heartbeat->lock);
      start_.heartbeat->last = std::chrono::steady_clock::now();
    }
    // Comes after the clock is set, so whoever wakes on it finds a fresh heartbeat time.
    start_.ready->send({ready.pid, ready.sandboxed.layers});
    return true;
  }

  bool serve(const protocol::event::ReadRange& read) {
    // Runs on the reader thread: no further frame, heartbeats included, is taken until the range
    // is read and answered.
    auto bytes = engine_.read_range(read.doc, read.offset, read.len);
    if (bytes) return write_to_engine(*start_.input, protocol::request::RangeData{read.req, read.offset}, *bytes).has_value();
    // A failed read is still an answer and the loop goes on; only a failed write ends it.
    return write_to_engine(*start_.input,
                           protocol::request::RangeFailed{read.req, protocol::ErrorKind::Io, bytes.error().text()})
        .has_value();
  }

  bool serve(const protocol::event::FontRequest& request) {
    const auto& fonts = engine_.config().fonts;
    // Having no font source is treated as a face that was not found, so the engine gets a
    // FontFailed and is not left waiting.
    auto face = fonts ? fonts->read_face(request.font)
                      : std::expected<std::string, SystemError>(
                            std::unexpected(SystemError::with_kind(IoKind::not_found, "no system fonts")));
    if (face) return write_to_engine(*start_.input, protocol::request::FontData{request.req}, *face).has_value();
    return write_to_engine(*start_.input, protocol::request::FontFailed{request.req, face.error().text()}).has_value();
  }

  void deliver(protocol::ReqId req, protocol::EngineEvent event, syntax::Bytes body) {
    // A reply whose request timed out, or never existed, finds no entry.
    if (auto channel = engine_.take_pending(req)) channel->send(EventReply{std::move(event), std::move(body)});
  }

  ReaderStart& start_;
  WindowEngine& engine_;
  std::optional<protocol::PanicSummary> panic_;
};

}  // namespace

void ReadyChannel::send(Ready ready) {
  {
    const std::lock_guard held(mutex_);
    // The first Ready counts, and none is taken after the close.
    if (ready_ || closed_) return;
    ready_ = std::move(ready);
  }
  // Notified outside the lock, so a woken waiter does not run straight into a held mutex.
  changed_.notify_all();
}

void ReadyChannel::close() {
  {
    const std::lock_guard held(mutex_);
    // Wakes a waiter at once when the engine ends early, instead of letting it sit out its
    // timeout. A Ready that was sent before stays and is still handed over.
    closed_ = true;
  }
  changed_.notify_all();
}

std::optional<ReadyChannel::Ready> ReadyChannel::wait_for(std::chrono::nanoseconds timeout) {
  std::unique_lock held(mutex_);
  // The condition is tested before sleeping too, so a send or close that came first is not missed.
  changed_.wait_for(held, timeout, [&] { return ready_.has_value() || closed_; });
  // None if the time ran out or the channel closed without a Ready. The value is moved out, so a
  // channel serves one wait.
  return std::move(ready_);
}

namespace {

// The standard input of a process, closed with its last holder.
class PipeWriter final : public protocol::ByteWriter {
 public:
  // Takes the descriptor over and closes it in the destructor; copying is ruled out because two
  // owners would close it twice.
  explicit PipeWriter(int fd) : fd_(fd), writer_(fd) {}
  PipeWriter(const PipeWriter&) = delete;
  PipeWriter& operator=(const PipeWriter&) = delete;
  ~PipeWriter() override { ::close(fd_); }

  std::expected<void, std::error_code> write_all(syntax::BytesView bytes) override {
    // The guard spans the whole call: a write to a pipe whose reading end is gone raises SIGPIPE,
    // which by default ends the program.
    const PipeSignalHeld held;
    return writer_.write_all(bytes);
  }
  std::expected<void, std::error_code> flush() override {
    const PipeSignalHeld held;
    return writer_.flush();
  }

 private:
  int fd_;
  protocol::FdWriter writer_;
};

}  // namespace

std::shared_ptr<RequestWriter> engine_input(int fd) {
  return std::make_shared<RequestWriter>(std::make_unique<PipeWriter>(fd));
}

std::expected<void, protocol::FrameError> write_to_engine(RequestWriter& input, const protocol::EngineRequest& request,
                                                          syntax::BytesView body) {
  // Held until the frame is out. The reader and the font thread both write here, and frames that
  // mixed would be unreadable to the engine.
  auto held = input.lock();
  return write_request_frame(held, request, body);
}

void run_engine_reader(ReaderStart start) {
  const crash::ThreadSignalStack signal_stack;
  pthread_setname_np(pthread_self(), "engine-reader");
  std::optional<protocol::PanicSummary> panic;
  {
    // The inner block ends the stream and the Reader, which uses start by reference, before the
    // descriptor is closed and the end is reported.
    protocol::FdReader output(start.output, kReadBuffer);
    Reader reader(start);
    for (;;) {
      auto frame = read_event_frame(output, kEventFrameCap);
      if (!frame) {
        // Closed is the ordinary end of an engine's output and needs no note; other errors do, and
        // both end the loop.
        if (frame.error().kind() != protocol::FrameError::Kind::Closed) {
          start.engine->note("unreadable frame from the engine: " + protocol::frame_error_text(frame.error()));
        }
        break;
      }
      if (!reader.handle(std::move(frame->message), std::move(frame->body))) break;
    }
    panic = reader.take_panic();
  }
  ::close(start.output);
  // Whoever still waits for a Ready is woken first, then the flag is set, and the engine's owner
  // is told last. The generation tells it which engine has ended, as another may have taken its
  // place.
  start.ready->close();
  start.ended->store(true);
  start.engine->ended(start.generation, std::move(panic));
}

std::chrono::nanoseconds watchdog_period(std::chrono::nanoseconds heartbeat_limit) {
  // Looks about four times within the limit: 8 s gives 2 s. A limit of 20 ms would give 5 ms and
  // is raised to 10.
  return std::max<std::chrono::nanoseconds>(heartbeat_limit / 4, kMinWatchdogPeriod);
}

void run_engine_watchdog(std::shared_ptr<WindowEngine> engine, std::uint64_t generation,
                         std::shared_ptr<HeartbeatClock> heartbeat, std::shared_ptr<EngineProcess> process) {
  const crash::ThreadSignalStack signal_stack;
  pthread_setname_np(pthread_self(), "engine-watchdog");
  const auto limit = engine->config().heartbeat_limit;
  const auto period = watchdog_period(limit);
  for (;;) {
    monotonic_sleep(period);
    // Asked after each sleep, so the watchdog of a replaced engine goes away within about one
    // period and never judges the engine that followed it.
    if (!engine->owns(generation)) return;
    std::chrono::nanoseconds gap{0};
    {
      // Held only to read the time, so the reader is not kept from noting a heartbeat while the
      // gap is judged.
      const std::lock_guard held(heartbeat->lock);
      gap = std::max<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - heartbeat->last,
                                               std::chrono::nanoseconds::zero());
    }
    if (heartbeats_missed(gap, limit)) {
      engine->note("the engine missed its heartbeats; killing it");
      // The process handle is used under its own lock. Once killed, the engine no longer writes,
      // so the reader comes to the end of the output and reports it; the watchdog has nothing more
      // to do.
      const std::lock_guard held(process->lock);
      process->handle->kill();
      return;
    }
  }
}

}  // namespace osmirapdf::desktop
