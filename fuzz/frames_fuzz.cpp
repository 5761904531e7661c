// Drives arbitrary bytes through the frame reader, as requests and as events, until
// it fails, and through the request and event decoders directly. Whatever decodes
// must encode again, and its encoding must decode to the same value: the bytes of
// the second encoding equal those of the first (bytes, not ==, so that a NaN in a
// float field compares equal to itself). Every frame read is written back and read
// again to the same message and body.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_target.hpp"
#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/frame.hpp"
#include "osmirapdf/protocol/memory_stream.hpp"
#include "osmirapdf/protocol/requests.hpp"

namespace frames_fuzz {

namespace {

using namespace osmirapdf::protocol;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

template <typename Message>
void check_round_trip(const Message& message) {
  auto first = MessageCodec<Message>::encode(message);
  check(first.has_value());
  auto again = MessageCodec<Message>::decode(first->view());
  check(again.has_value());
  auto second = MessageCodec<Message>::encode(*again);
  check(second.has_value());
  check(first->view() == second->view());
}

template <typename Message>
void read_frames(std::string_view data) {
  // Short reads now and then, chosen by the data's length.
  MemoryReader in(data, data.size() % 3 == 0 ? 5 : data.size() + 1);
  for (int frames = 0; frames < 64; ++frames) {
    auto frame = read_frame<Message>(in, kMaxFrameLen);
    if (!frame) {
      const auto kind = frame.error().kind();
      // A refused header leaves the stream on the next frame.
      if (kind == FrameError::Kind::Decode || kind == FrameError::Kind::Malformed) continue;
      return;
    }
    check_round_trip(frame->message);
    MemoryWriter out;
    check(write_frame(out, frame->message, frame->body).has_value());
    MemoryReader back(out.bytes());
    auto reread = read_frame<Message>(back, kMaxFrameLen);
    check(reread.has_value());
    check(reread->body == frame->body);
    check(MessageCodec<Message>::encode(reread->message)->view() ==
          MessageCodec<Message>::encode(frame->message)->view());
  }
}

}  // namespace

OSMIRA_FUZZ_TARGET(frames)(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  read_frames<EngineRequest>(bytes);
  read_frames<EngineEvent>(bytes);
  if (auto request = decode_request(bytes)) check_round_trip(*request);
  if (auto event = decode_event(bytes)) check_round_trip(*event);
  return 0;
}

}  // namespace frames_fuzz
