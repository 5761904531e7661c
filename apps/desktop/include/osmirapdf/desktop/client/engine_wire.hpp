#pragma once

// The desktop program's half of the wire protocol: one request frame written to an
// engine's standard input, one event frame read from its standard output, and the
// two tables of which message carries a body and which event answers a request.
// Frames, records and their encoding are the protocol library's; this owns no
// thread and no pipe.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "osmirapdf/protocol/byte_stream.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/frame.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::desktop {

// One engine process's standard input with its writer lock. Request threads, the
// reader thread (read and font answers) and the font-list thread share it, so that
// their frames never interleave; it outlives the process while a sender still holds
// a reference.
class RequestWriter {
 public:
  explicit RequestWriter(std::unique_ptr<protocol::ByteWriter> out) : out_(std::move(out)) {}
  RequestWriter(const RequestWriter&) = delete;
  RequestWriter& operator=(const RequestWriter&) = delete;

  // The writer lock, held for the whole of a frame. Work that must be atomic with
  // the write (registering a tile's ticket) happens while it is held.
  class Held {
   public:
    explicit Held(RequestWriter& writer) : lock_(writer.mutex_), out_(*writer.out_) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    friend std::expected<void, protocol::FrameError> write_request_frame(
        Held& held, const protocol::EngineRequest& request, syntax::BytesView body);
    std::lock_guard<std::mutex> lock_;
    protocol::ByteWriter& out_;
  };

  Held lock() { return Held(*this); }

 private:
  std::mutex mutex_;
  std::unique_ptr<protocol::ByteWriter> out_;
};

// Writes the request as one frame and flushes. `body` is empty for every kind but
// ReadData, AddBlob and FontData (request_carries_body). A frame over 64 MiB is
// refused as TooLong before any byte is written; after a failed write nothing more
// of the frame is written. The header buffer is wiped on every path.
[[nodiscard]] std::expected<void, protocol::FrameError> write_request_frame(
    RequestWriter::Held& held, const protocol::EngineRequest& request, syntax::BytesView body = {});

// The cap the reader thread reads under.
inline constexpr std::uint32_t kEventFrameCap = protocol::kMaxFrameLen;

// An event with the body its frame carried (often empty).
using EventFrame = protocol::Frame<protocol::EngineEvent>;

// Reads one event frame under the smaller of `cap` and 64 MiB. Only the reader
// thread of a process calls it. The header buffer is zero-filled when allocated and
// wiped on every path; a frame refused for its length, version or header length is
// left unread, and the caller reads no further from that process.
[[nodiscard]] std::expected<EventFrame, protocol::FrameError> read_event_frame(
    protocol::ByteReader& in, std::uint32_t cap = kEventFrameCap);

// Whether a request kind travels with a body: ReadData (the bytes read), AddBlob
// (the blob) and FontData (the font file).
bool request_carries_body(const protocol::EngineRequest& request);
// Whether the engine answers the request with an event of its own: every kind whose
// Reply is one (all but ReadData, ReadFailed, Cancel, Close, Shutdown, Fonts,
// FontData and FontFailed).
bool request_awaits_answer(const protocol::EngineRequest& request);

// Whether an event kind may travel with a body: Saved with the answer Bytes (a
// chunk of output), Tile and PrintBand (pixels).
bool event_carries_body(const protocol::EngineEvent& event);
// The request an event answers. None for what the reader thread handles itself:
// Ready, ReadRange, Heartbeat, Panic, FontRequest and an Error naming no request.
std::optional<protocol::ReqId> reply_to(const protocol::EngineEvent& event);

}  // namespace osmirapdf::desktop
