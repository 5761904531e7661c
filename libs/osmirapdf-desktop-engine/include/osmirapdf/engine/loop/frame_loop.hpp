#pragma once

// The engine's main thread after start-up: the handshake, then reading request frames
// and routing each by kind. It never touches a document; document requests become
// jobs for the worker, answers to the engine's own questions go to their waiters.

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "osmirapdf/engine/fonts/font_provider.hpp"
#include "osmirapdf/engine/loop/read_registry.hpp"
#include "osmirapdf/engine/worker/job_queue.hpp"
#include "osmirapdf/protocol/byte_stream.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/frame.hpp"
#include "osmirapdf/protocol/frame_sink.hpp"
#include "osmirapdf/protocol/requests.hpp"

namespace osmirapdf::engine {

inline constexpr std::string_view kNotHello = "the first message was not Hello";
inline constexpr std::string_view kHelloTwice = "Hello sent twice";

// Reads the first frame, which must be a Hello of this protocol version, and answers
// Ready. A refused first message has been reported to the desktop program; the
// failure is the frame error that stops the engine.
[[nodiscard]] std::expected<protocol::HelloLimits, protocol::FrameError> handshake(
    protocol::ByteReader& in, protocol::FrameSink& sink, std::uint32_t pid,
    const std::vector<protocol::SandboxLayer>& layers);

// What the main thread shares with the worker, the heartbeat and the askers.
struct EngineState {
  std::shared_ptr<protocol::FrameSink> sink;
  std::shared_ptr<ReadRegistry> reads;
  std::shared_ptr<FontProvider> fonts;
  std::shared_ptr<JobQueue> jobs;
};

enum class Routed { Served, Shutdown };

// Routes one request read after the handshake.
Routed route_request(EngineState& state, protocol::EngineRequest request, syntax::Bytes body);

// The main thread's answer to Cancel: an Error "cancelled" for removed jobs, sent
// once the queue is unlocked; nothing otherwise.
void cancel_request(EngineState& state, protocol::ReqId target);

// Reads and routes until Shutdown or the end of input between frames (a clean end),
// or an unreadable frame, which is reported and given back.
[[nodiscard]] std::expected<void, protocol::FrameError> serve_frames(protocol::ByteReader& in,
                                                                     EngineState& state);

}  // namespace osmirapdf::engine
