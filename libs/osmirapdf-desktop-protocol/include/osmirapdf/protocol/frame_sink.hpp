#pragma once

// The engine's one way out: every thread that sends (main, worker, heartbeat, the
// panic hook) shares a FrameSink, and a frame is written whole under its lock, so
// frames never interleave on the pipe.

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/frame.hpp"

namespace osmirapdf::protocol {

class FrameSink {
 public:
  // `frames` is standard output; `diagnostics` takes the lines about failed sends
  // (standard error in the engine).
  FrameSink(ByteWriter& frames, ByteWriter& diagnostics)
      : frames_(frames), diagnostics_(diagnostics) {}
  FrameSink(const FrameSink&) = delete;
  FrameSink& operator=(const FrameSink&) = delete;

  // The header is encoded and the frame written while the lock is held. A thread
  // that fails while writing releases the lock as it unwinds, so the next sender
  // takes it all the same.
  template <typename Message>
  [[nodiscard]] std::expected<void, FrameError> write(const Message& message,
                                                      syntax::BytesView body) {
    const Held held(*this);
    return write_frame(frames_, message, body);
  }

  // For a sender that must never wait (the panic hook): writes only when no thread
  // holds the lock, the calling one included, since try_lock by the owner is
  // undefined. Nothing when the frame was skipped.
  template <typename Message>
  [[nodiscard]] std::optional<std::expected<void, FrameError>> try_write(
      const Message& message, syntax::BytesView body) {
    if (owner_.load() == std::this_thread::get_id()) return std::nullopt;
    if (!mutex_.try_lock()) return std::nullopt;
    const Held held(*this, std::adopt_lock);
    return write_frame(frames_, message, body);
  }

  // Writes one line on the diagnostics stream.
  void diagnose(std::string_view line);

 private:
  // The lock with its owner recorded while it is held.
  class Held {
   public:
    explicit Held(FrameSink& sink) : sink_(sink) {
      sink_.mutex_.lock();
      sink_.owner_.store(std::this_thread::get_id());
    }
    Held(FrameSink& sink, std::adopt_lock_t) : sink_(sink) {
      sink_.owner_.store(std::this_thread::get_id());
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
      sink_.owner_.store(std::thread::id());
      sink_.mutex_.unlock();
    }

   private:
    FrameSink& sink_;
  };

  std::mutex mutex_;
  std::atomic<std::thread::id> owner_;
  ByteWriter& frames_;
  std::mutex diagnostics_mutex_;
  ByteWriter& diagnostics_;
};

// Sends the event; a failure is written once as "could not send a message: {}" on
// the diagnostics stream and the event is dropped. The caller carries on.
void send_event(FrameSink& sink, const EngineEvent& event, syntax::BytesView body = {});

// Writes the text as one diagnostics line, then sends it as an Error of kind
// Protocol that belongs to no request.
void report_protocol_problem(FrameSink& sink, std::string_view text);

}  // namespace osmirapdf::protocol
