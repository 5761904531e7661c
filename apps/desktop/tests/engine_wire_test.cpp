/*
 * Checks the framing between client and engine byte by byte, with in-memory streams in place of
 * pipes. The wire_ helpers build frames by hand, so the writer is compared with independently made
 * bytes and the reader can be fed broken ones. Requests go out through a RequestWriter, whose lock
 * must be held for each write; events come back through read_event_frame, which read_outcome turns
 * into a short text. The last tests cover how messages are classified: which carry a body, which
 * requests await an answer and which request an event replies to.
 */
#include "osmirapdf/desktop/client/engine_wire.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "osmirapdf/protocol/memory_stream.hpp"

namespace osmirapdf::desktop {
namespace {

namespace request = protocol::request;
namespace event = protocol::event;
using protocol::FrameError;

// Least significant byte first: 67108865 (0x04000001) becomes 01 00 00 04.
std::string wire_le32(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  return out;
}

// A frame's bytes with the given length field, version and header length.
std::string wire_frame(std::uint32_t length, std::uint16_t version, std::uint32_t header_length,
                       std::string_view rest = {}) {
  // The three numbers are written as given and never checked against `rest`, which lets the tests
  // make frames that contradict themselves.
  std::string out = wire_le32(length);
  out.push_back(static_cast<char>(version & 0xFF));
  out.push_back(static_cast<char>(version >> 8));
  return out + wire_le32(header_length) + std::string(rest);
}

// A well-formed frame of version 18. The length counts the 2 version bytes, the 4 header-length
// bytes, the header and the body, but not its own 4 bytes: a one-byte header without a body gives
// a length of 7 and 11 bytes in all.
std::string wire_event(std::string_view header, std::string_view body = {}) {
  return wire_frame(static_cast<std::uint32_t>(6 + header.size() + body.size()), 18,
                    static_cast<std::uint32_t>(header.size()), std::string(header) + std::string(body));
}

// A writer whose bytes the test reads after the RequestWriter took it over.
struct WrittenBytes {
  // Not owned: it points into the stream that `writer` holds, so it must not be used once the
  // writer is gone.
  protocol::MemoryWriter* out = nullptr;
  std::unique_ptr<RequestWriter> writer;
};
WrittenBytes request_writer(std::optional<std::size_t> capacity = std::nullopt) {
  auto memory = capacity ? std::make_unique<protocol::MemoryWriter>(*capacity)
                         : std::make_unique<protocol::MemoryWriter>();
  // The raw pointer has to be taken before the move on the next line, which leaves `memory` null.
  WrittenBytes bytes{memory.get(), nullptr};
  bytes.writer = std::make_unique<RequestWriter>(std::move(memory));
  return bytes;
}

// Gives the error text, or the event's position in its variant and the size of its body. That
// position equals the kind byte on the wire, so a header starting with 0x0E reads as "event 14".
std::string read_outcome(std::string_view bytes, std::uint32_t cap = kEventFrameCap) {
  protocol::MemoryReader in(bytes);
  const auto frame = read_event_frame(in, cap);
  if (!frame) return protocol::frame_error_text(frame.error());
  return "event " + std::to_string(frame->message.index()) + " body " + std::to_string(frame->body.size());
}

TEST(EngineWireTest, RequestsReachThePipeAsWholeFrames) {
  auto written = request_writer();
  {
    auto held = written.writer->lock();
    ASSERT_TRUE(write_request_frame(held, request::Close{7}));
    // The second field is zero, so the expected header contains a zero byte and needs an explicit
    // length of 3; a plain literal would end before it.
    ASSERT_TRUE(write_request_frame(held, request::RangeData{3, 0}));
  }
  // Close is kind 14 with doc 7; ReadData at the end of a file is a frame of 6 + H.
  EXPECT_EQ(written.out->bytes(), wire_event("\x0E\x07") + wire_event(std::string("\x03\x03\x00", 3)));
  // One flush for each frame, so a request does not wait in a buffer for the next one.
  EXPECT_EQ(written.out->flushes(), 2u);

  auto blob = request_writer();
  const std::string bytes = "%PDF-blob";
  auto held = blob.writer->lock();
  ASSERT_TRUE(write_request_frame(held, request::AddBlob{5, 2}, bytes));
  EXPECT_EQ(blob.out->bytes(), wire_event("\x09\x05\x02", bytes));
}

TEST(EngineWireTest, OversizedBlobIsRefusedBeforeAnyByteIsWritten) {
  auto written = request_writer();
  // With a header of 3 bytes, the largest blob that fits leaves L at exactly 64 MiB.
  std::string blob(protocol::kMaxFrameLen - 6 - 3 + 1, 'b');
  auto held = written.writer->lock();
  // The blob has 67108856 bytes, so the length comes to 6 + 3 + 67108856 = 67108865, one over the
  // limit.
  const auto refused = write_request_frame(held, request::AddBlob{5, 2}, blob);
  ASSERT_FALSE(refused);
  EXPECT_EQ(protocol::frame_error_text(refused.error()),
            "a frame of 67108865 bytes is over the 67108864-byte limit");
  // A refusal after part of the frame had gone out would leave the stream in the middle of a
  // frame, and later requests would be misread.
  EXPECT_TRUE(written.out->bytes().empty());
  EXPECT_EQ(written.out->flushes(), 0u);

  // One byte less fits exactly, and the same held writer still works after the refusal. The stream
  // then holds 4 bytes more than the limit, because the length field does not count itself.
  blob.pop_back();
  ASSERT_TRUE(write_request_frame(held, request::AddBlob{5, 2}, blob));
  EXPECT_EQ(written.out->bytes().size(), 4u + protocol::kMaxFrameLen);
}

TEST(EngineWireTest, BrokenPipeFailsTheWriteAsIo) {
  // The stream takes 4 bytes, less than the fixed fields of any frame, so the write has to fail.
  auto written = request_writer(4);
  auto held = written.writer->lock();
  const auto failed = write_request_frame(held, request::Shutdown{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), FrameError::Kind::Io);
  EXPECT_TRUE(protocol::frame_error_text(failed.error()).starts_with("the pipe failed: "));
}

TEST(EngineWireTest, FramesFromManyThreadsNeverInterleave) {
  auto written = request_writer();
  constexpr int kThreads = 8;
  constexpr int kFrames = 200;
  {
    // The jthreads join when this vector leaves its block, so every frame is written before the
    // reading below starts.
    std::vector<std::jthread> senders;
    for (int t = 0; t < kThreads; ++t) {
      senders.emplace_back([&, t] {
        // Each thread has its own body length and letter, such as 1003 times 'd' for thread 3, so
        // a mixed frame shows up as a wrong body.
        const std::string body(1000 + t, static_cast<char>('a' + t));
        for (int i = 0; i < kFrames; ++i) {
          // Locked anew for each frame, which lets the threads take turns between frames.
          auto held = written.writer->lock();
          ASSERT_TRUE(write_request_frame(held, request::FontData{static_cast<protocol::ReqId>(t)}, body));
        }
      });
    }
  }
  protocol::MemoryReader in(written.out->bytes());
  std::vector<int> per_thread(kThreads, 0);
  for (int n = 0; n < kThreads * kFrames; ++n) {
    auto frame = protocol::read_frame<protocol::EngineRequest>(in, protocol::kMaxFrameLen);
    ASSERT_TRUE(frame);
    // The order among threads is not fixed, so the request number tells which thread's body to
    // expect.
    const auto t = std::get<request::FontData>(frame->message).req;
    ASSERT_EQ(frame->body, std::string(1000 + t, static_cast<char>('a' + t)));
    ++per_thread[t];
  }
  EXPECT_EQ(per_thread, std::vector<int>(kThreads, kFrames));
}

TEST(EngineWireTest, EventFrameEdges) {
  // Eleven bytes, so its first ten stop just before the single header byte.
  const std::string heartbeat = wire_event("\x0E");
  const struct {
    const char* name;
    std::string bytes;
    std::string outcome;
  } cases[] = {
      {"clean end between frames", "", "the pipe closed"},
      {"two length bytes", wire_le32(7).substr(0, 2), "the frame was cut short"},
      {"inside the header", heartbeat.substr(0, 10), "the frame was cut short"},
      {"L of 5", wire_frame(5, 18, 0), "malformed frame: shorter than its fixed fields"},
      {"L of 6, empty header", wire_frame(6, 18, 0), "the message could not be decoded: "},
      {"version 17", wire_frame(7, 17, 1, "\x0E"), "protocol version 17, expected 18"},
      {"H = L - 5", wire_frame(7, 18, 2, "\x0E"), "malformed frame: the header is longer than the frame"},
      {"L over 64 MiB", wire_le32(protocol::kMaxFrameLen + 1),
       "a frame of 67108865 bytes is over the 67108864-byte limit"},
      {"extra header bytes", wire_event("\x0E\x01\x02"), "event 14 body 0"},
      {"Error of kind 15", wire_event(std::string("\x0D\x00\x0F\x00", 4)),
       "the message could not be decoded: "},
      {"tile with pixels", wire_event(std::string("\x0C\x01\x01\x01\x00", 5), "RGBA"), "event 12 body 4"},
  };
  for (const auto& c : cases) {
    // Compared by prefix, since the decoding errors go on with a detail that is not pinned here.
    // The oversized case supplies only the length field, so it shows that the limit is checked
    // before the rest is read; otherwise it would report a cut frame.
    const std::string outcome = read_outcome(c.bytes);
    EXPECT_TRUE(outcome.starts_with(c.outcome)) << c.name << ": " << outcome;
  }
}

TEST(EngineWireTest, ReaderCapIsTheSmallerOfTheGivenOneAnd64MiB) {
  const std::string heartbeat = wire_event("\x0E");
  // The cap is compared with the length field, 7 here, and not with the 11 bytes on the wire.
  EXPECT_EQ(read_outcome(heartbeat, 7), "event 14 body 0");
  EXPECT_EQ(read_outcome(heartbeat, 6), "a frame of 7 bytes is over the 6-byte limit");
  EXPECT_EQ(read_outcome(wire_le32(protocol::kMaxFrameLen + 1), 0xFFFFFFFF),
            "a frame of 67108865 bytes is over the 67108864-byte limit");

  // A frame of exactly 64 MiB is read whole.
  const std::string header("\x0C\x01\x00\x00\x00", 5);
  // With a header of 5 bytes the body is 67108853 long: 6 + 5 + 67108853 = 67108864.
  const std::string frame = wire_event(header, std::string(protocol::kMaxFrameLen - 6 - header.size(), 'p'));
  EXPECT_EQ(read_outcome(frame), "event 12 body " + std::to_string(protocol::kMaxFrameLen - 11));
}

TEST(EngineWireTest, BodiesTravelWithTheirKindsOnly) {
  const std::vector<protocol::EngineRequest> with_body = {request::RangeData{}, request::AddBlob{},
                                                          request::FontData{}};
  for (const auto& r : with_body) EXPECT_TRUE(request_carries_body(r)) << r.index();
  EXPECT_FALSE(request_carries_body(request::Unlock{}));
  EXPECT_FALSE(request_carries_body(request::RenderTile{}));

  EXPECT_TRUE(event_carries_body(event::Tile{}));
  EXPECT_TRUE(event_carries_body(event::PrintBand{}));
  // For Saved the kind alone does not decide: Bytes brings a body and Adopted does not.
  EXPECT_TRUE(event_carries_body(event::Saved{1, 1, records::answer::Bytes{}}));
  EXPECT_FALSE(event_carries_body(event::Saved{1, 1, records::answer::Adopted{}}));
  EXPECT_FALSE(event_carries_body(event::Opened{}));
}

TEST(EngineWireTest, AnswersAwaitedAndRepliesRouted) {
  // In wire order: which requests the engine answers.
  const std::vector<protocol::EngineRequest> requests = {
      request::Hello{},         request::Open{},       request::Unlock{},      request::RangeData{},
      request::RangeFailed{},   request::DescribePages{}, request::DescribeDocument{}, request::Query{},
      request::AddSource{},     request::AddBlob{},    request::RenderTile{},  request::Edit{},
      request::Save{},          request::Cancel{},     request::Close{},       request::Shutdown{},
      request::Fonts{},         request::FontData{},   request::FontFailed{},  request::RenderBand{}};
  std::string answered;
  // One digit for each request, so the position of a wrong digit is the index of the request in
  // the list. A new request kind needs an entry in the list and a digit below.
  for (const auto& r : requests) answered += request_awaits_answer(r) ? '1' : '0';
  EXPECT_EQ(answered, "11100111111110000001");

  EXPECT_EQ(reply_to(event::Opened{4, 1}), 4u);
  EXPECT_EQ(reply_to(event::Tile{9}), 9u);
  EXPECT_EQ(reply_to(event::PrintBand{11}), 11u);
  EXPECT_EQ(reply_to(event::Error{12, protocol::ErrorKind::Io, "x"}), 12u);
  EXPECT_EQ(reply_to(event::Error{std::nullopt, protocol::ErrorKind::Protocol, "x"}), std::nullopt);
  // The engine's own questions carry its own numbers, which answer nothing.
  EXPECT_EQ(reply_to(event::ReadRange{4}), std::nullopt);
  EXPECT_EQ(reply_to(event::FontRequest{4}), std::nullopt);
  EXPECT_EQ(reply_to(event::Ready{}), std::nullopt);
  EXPECT_EQ(reply_to(event::Heartbeat{}), std::nullopt);
  EXPECT_EQ(reply_to(event::Panic{}), std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::desktop
