/*
 * Reads requests from the main process frame by frame and turns each into a queued job, an answer
 * for a waiting read or an action done at once. The handshake comes first and yields the limits;
 * serve_frames then passes frames to route_request until the stream closes, a frame can't be read
 * or a shutdown is asked for. Work on documents goes to state.jobs, while bytes the engine itself
 * asked for go straight to state.reads, so a thread blocked there is woken without passing through
 * the queue.
 */
#include "osmirapdf/engine/loop/frame_loop.hpp"

#include <utility>

#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::engine {

namespace request = protocol::request;
namespace event = protocol::event;

// The first frame must be a Hello of this very protocol version. A wrong kind or version is
// reported to the sink before the error is returned; a frame that can't be read is only returned.
// Ready goes out after both checks, and the caller gets the limits only if that write succeeded.
std::expected<protocol::HelloLimits, protocol::FrameError> handshake(
    protocol::ByteReader& in, protocol::FrameSink& sink, std::uint32_t pid,
    const std::vector<protocol::SandboxLayer>& layers) {
  auto first = protocol::read_frame<protocol::EngineRequest>(in, protocol::kMaxFrameLen);
  if (!first) return std::unexpected(std::move(first).error());
  auto* hello = std::get_if<request::Hello>(&first->message);
  if (hello == nullptr) {
    protocol::report_protocol_problem(sink, kNotHello);
    return std::unexpected(protocol::FrameError::malformed(kNotHello));
  }
  if (hello->version != protocol::kProtocolVersion) {
    protocol::report_protocol_problem(
        sink, "main process speaks protocol " + std::to_string(hello->version));
    return std::unexpected(protocol::FrameError::version(hello->version));
  }
  const protocol::EngineEvent ready =
      event::Ready{protocol::kProtocolVersion, pid, protocol::SandboxLevel{layers}};
  if (auto sent = sink.write(ready, {}); !sent) return std::unexpected(std::move(sent).error());
  return std::move(hello->limits);
}

// The error carries the id of the cancelled request, not one of the Cancel itself. For any outcome
// other than Removed nothing is sent from here.
void cancel_request(EngineState& state, protocol::ReqId target) {
  if (state.jobs->cancel_job(target) != CancelOutcome::Removed) return;
  protocol::send_event(*state.sink,
                       event::Error{target, protocol::ErrorKind::Cancelled, "cancelled"});
}

// Takes message and body by value so that the chosen branch can move out of them; one branch runs
// per call, so the body is moved at most once.
Routed route_request(EngineState& state, protocol::EngineRequest message, syntax::Bytes body) {
  const auto job = [&](Job queued) {
    state.jobs->push_job(std::move(queued));
    return Routed::Served;
  };
  return std::visit(
      syntax::Overloaded{
          [&](request::Hello&) {
            // A second Hello is reported, yet the loop goes on and the limits of the first stay in
            // force.
            protocol::report_protocol_problem(*state.sink, kHelloTwice);
            return Routed::Served;
          },
          [&](request::Open& open) { return job(open); },
          [&](request::Unlock& unlock) { return job(std::move(unlock)); },
          [&](request::DescribePages& describe) { return job(describe); },
          [&](request::DescribeDocument& describe) { return job(describe); },
          [&](request::Query& query) { return job(std::move(query)); },
          [&](request::AddSource& add) { return job(std::move(add)); },
          [&](request::AddBlob& add) { return job(AddBlobJob{add, std::move(body)}); },
          [&](request::RenderTile& tile) { return job(tile); },
          [&](request::Edit& edit) { return job(std::move(edit)); },
          [&](request::Save& save) { return job(std::move(save)); },
          [&](request::Close& close) { return job(close); },
          [&](request::RenderBand& band) { return job(band); },
          [&](request::RangeData& data) {
            // The id here is one that ReadRegistry::send gave out, not a number chosen by the main
            // process for a job.
            state.reads->deliver(data.req, std::move(body));
            return Routed::Served;
          },
          [&](request::FontData& data) {
            state.reads->deliver(data.req, std::move(body));
            return Routed::Served;
          },
          [&](request::RangeFailed& failed) {
            // A refusal takes the same path as data, as the error side of the answer;
            // ReadRegistry::wait turns it into AskFailure::Kind::Refused.
            state.reads->deliver(failed.req, std::unexpected(std::move(failed.message)));
            return Routed::Served;
          },
          [&](request::FontFailed& failed) {
            state.reads->deliver(failed.req, std::unexpected(std::move(failed.message)));
            return Routed::Served;
          },
          [&](request::Cancel& cancel) {
            cancel_request(state, cancel.target);
            return Routed::Served;
          },
          [&](request::Fonts& fonts) {
            // Only the first list counts.
            (void)state.fonts->store_fonts(std::move(fonts.faces));
            return Routed::Served;
          },
          [&](request::Shutdown&) { return Routed::Shutdown; },
      },
      message);
}

std::expected<void, protocol::FrameError> serve_frames(protocol::ByteReader& in,
                                                       EngineState& state) {
  for (;;) {
    auto frame = protocol::read_frame<protocol::EngineRequest>(in, protocol::kMaxFrameLen);
    if (!frame) {
      // The stream's end is an orderly end, like Shutdown: nothing is reported and the result is a
      // success.
      if (frame.error().kind() == protocol::FrameError::Kind::Closed) return {};
      protocol::report_protocol_problem(
          *state.sink, "unreadable frame: " + protocol::frame_error_text(frame.error()));
      // No attempt is made to find the start of a next frame; one unreadable frame ends the loop.
      return std::unexpected(std::move(frame).error());
    }
    if (route_request(state, std::move(frame->message), std::move(frame->body)) ==
        Routed::Shutdown) {
      return {};
    }
  }
}

}  // namespace osmirapdf::engine
