/*
 * Writes request frames and reads event frames, and answers what the two sides must agree on:
 * which messages carry a body, which requests get an answer, and which request an event replies
 * to. Each answer depends only on the message held in the variant, so nothing here keeps state.
 */
#include "osmirapdf/desktop/client/engine_wire.hpp"

#include <algorithm>
#include <cassert>
#include <type_traits>
#include <variant>

#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::desktop {

namespace request = protocol::request;
namespace event = protocol::event;

// Takes the held writer, so a caller must own the input before a frame goes out. The assert checks
// only debug builds: a body is allowed just for the kinds in request_carries_body.
std::expected<void, protocol::FrameError> write_request_frame(RequestWriter::Held& held,
                                                              const protocol::EngineRequest& request,
                                                              syntax::BytesView body) {
  assert(body.empty() || request_carries_body(request));
  // write_frame keeps the header in wiping storage, released on every path.
  return protocol::write_frame(held.out_, request, body, protocol::kMaxFrameLen);
}

std::expected<EventFrame, protocol::FrameError> read_event_frame(protocol::ByteReader& in,
                                                                 std::uint32_t cap) {
  // The caller's cap can lower the frame limit but not raise it.
  return protocol::read_frame<protocol::EngineEvent>(in, std::min(cap, protocol::kMaxFrameLen));
}

// A new request kind with a body must be added here, or write_request_frame asserts.
bool request_carries_body(const protocol::EngineRequest& request) {
  return std::holds_alternative<request::RangeData>(request) ||
         std::holds_alternative<request::AddBlob>(request) ||
         std::holds_alternative<request::FontData>(request);
}

bool request_awaits_answer(const protocol::EngineRequest& request) {
  // Decided by type alone: a request whose Reply is void gets no answer, so nobody should wait for
  // one.
  return std::visit(
      []<class Request>(const Request&) { return !std::is_void_v<typename Request::Reply>; }, request);
}

bool event_carries_body(const protocol::EngineEvent& event) {
  // The one event whose body depends on its content: a Saved has bytes behind it only when its
  // answer is of the Bytes kind.
  if (const auto* saved = std::get_if<event::Saved>(&event)) {
    return std::holds_alternative<records::answer::Bytes>(saved->answer);
  }
  return std::holds_alternative<event::Tile>(event) || std::holds_alternative<event::PrintBand>(event);
}

// The five kinds listed first answer no request. All others fall to the generic handler, which
// reads `req`, so a new event without that field fails to compile until it is listed.
std::optional<protocol::ReqId> reply_to(const protocol::EngineEvent& event) {
  return std::visit(
      syntax::Overloaded{
          [](const event::Ready&) -> std::optional<protocol::ReqId> { return std::nullopt; },
          [](const event::ReadRange&) -> std::optional<protocol::ReqId> { return std::nullopt; },
          [](const event::Heartbeat&) -> std::optional<protocol::ReqId> { return std::nullopt; },
          [](const event::Panic&) -> std::optional<protocol::ReqId> { return std::nullopt; },
          [](const event::FontRequest&) -> std::optional<protocol::ReqId> { return std::nullopt; },
          [](const event::Error& error) -> std::optional<protocol::ReqId> { return error.req; },
          [](const auto& reply) -> std::optional<protocol::ReqId> { return reply.req; },
      },
      event);
}

}  // namespace osmirapdf::desktop
