#pragma once

// The engine's one way out: every thread that sends (main, worker, heartbeat, the
// panic hook) shares a FrameSink, and a frame is written whole under its lock, so
// frames never interleave on the pipe.

#include <mutex>
#include <string_view>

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
    const std::lock_guard lock(mutex_);
    return write_frame(frames_, message, body);
  }

  // Writes one line on the diagnostics stream.
  void diagnose(std::string_view line);

 private:
  std::mutex mutex_;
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
