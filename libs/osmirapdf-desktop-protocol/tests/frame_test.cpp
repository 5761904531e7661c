/*
 * Tests frames from encoded bytes to real pipes. Helpers here build the expected bytes by hand,
 * separately from the production writer, so an error shared by reader and writer still shows.
 * Memory streams supply short reads, full outputs and exact read positions, while one test moves
 * large data between two threads over a pipe. The sink tests at the end cover concurrent sending
 * and the reporting of failures.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "osmirapdf/protocol/fd_stream.hpp"
#include "osmirapdf/protocol/frame.hpp"
#include "osmirapdf/protocol/frame_sink.hpp"
#include "osmirapdf/protocol/memory_stream.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "support/wire_bytes.hpp"

namespace osmirapdf::protocol {
namespace {

using testing::wire;

// Lowest byte first: 7 becomes 7, 0, 0, 0.
std::string le32(std::uint32_t value) {
  return wire({static_cast<int>(value & 0xFF), static_cast<int>(value >> 8 & 0xFF),
               static_cast<int>(value >> 16 & 0xFF), static_cast<int>(value >> 24)});
}

// A frame with the given length field, version and header length, then the rest.
std::string frame_bytes(std::uint32_t length, std::uint16_t version, std::uint32_t header_length,
                        std::string_view rest) {
  return le32(length) + wire({version & 0xFF, version >> 8}) + le32(header_length) +
         std::string(rest);
}

// The 6 stands for the version and header length fields. The version is written as the number 18,
// so a change of kProtocolVersion makes these tests fail until the expected bytes are looked at
// again.
std::string frame_of(std::string_view header, std::string_view body = {}) {
  return frame_bytes(static_cast<std::uint32_t>(6 + header.size() + body.size()), 18,
                     static_cast<std::uint32_t>(header.size()), std::string(header) + std::string(body));
}

TEST(FrameTest, ShutdownAndHeartbeatFramesAreElevenBytes) {
  // The length 7 is the 6 fixed bytes plus a header of one byte. Then come version 18 (0x12),
  // header length 1 and the message's variant index 15. With the length field itself that makes 11
  // bytes.
  const std::string expected_shutdown = wire({7, 0, 0, 0, 0x12, 0, 1, 0, 0, 0, 0x0F});
  MemoryWriter out;
  ASSERT_TRUE(write_frame<EngineRequest>(out, request::Shutdown{}, {}).has_value());
  EXPECT_EQ(out.bytes(), expected_shutdown);
  // One flush for each frame, so the other side need not wait for more output.
  EXPECT_EQ(out.flushes(), 1u);

  MemoryWriter events;
  ASSERT_TRUE(write_frame<EngineEvent>(events, event::Heartbeat{}, {}).has_value());
  EXPECT_EQ(events.bytes(), wire({7, 0, 0, 0, 0x12, 0, 1, 0, 0, 0, 0x0E}));

  MemoryReader in(expected_shutdown);
  auto frame = read_frame<EngineRequest>(in, kMaxFrameLen);
  ASSERT_TRUE(frame.has_value());
  EXPECT_TRUE(std::holds_alternative<request::Shutdown>(frame->message));
  EXPECT_TRUE(frame->body.empty());
  // The stream ends exactly between frames, which must read as closed and not as cut short.
  EXPECT_EQ(read_frame<EngineRequest>(in, kMaxFrameLen).error(), FrameError::closed());
}

TEST(FrameTest, BodyTravelsAfterTheHeader) {
  MemoryWriter out;
  // Two by three pixels at four bytes each, 24 bytes in all.
  const std::string pixels(2 * 3 * 4, '\x7F');
  ASSERT_TRUE(write_frame<EngineEvent>(out, event::Tile{9, 2, 3, PixelFormat::Rgba8}, pixels));
  // The header holds the variant index 12, then 9, 2 and 3 for request, width and height, and 0
  // for the pixel format. The length field is therefore 6 + 5 + 24 = 35.
  EXPECT_EQ(out.bytes(), frame_of(wire({12, 9, 2, 3, 0}), pixels));

  // A tile of 0 × 0 pixels has an empty body.
  MemoryWriter empty;
  ASSERT_TRUE(write_frame<EngineEvent>(empty, event::Tile{9, 0, 0, PixelFormat::Rgba8}, {}));
  EXPECT_EQ(empty.bytes(), frame_of(wire({12, 9, 0, 0, 0})));

  // Short reads of one byte at a time assemble the same frame.
  MemoryReader in(out.bytes(), 1);
  auto frame = read_frame<EngineEvent>(in, kMaxFrameLen);
  ASSERT_TRUE(frame.has_value()) << frame_error_text(frame.error());
  EXPECT_EQ(frame->message, EngineEvent(event::Tile{9, 2, 3, PixelFormat::Rgba8}));
  EXPECT_EQ(frame->body, pixels);
}

// One broken input with the exact error it must give. The count of consumed bytes also pins down
// the check at which the reader stopped.
struct BadFrame {
  const char* name;
  std::string bytes;
  FrameError error;
  // Bytes consumed when the reader gives up.
  std::size_t consumed;
};

class BadFrameTest : public ::testing::TestWithParam<BadFrame> {};

TEST_P(BadFrameTest, IsRefused) {
  // The position is compared afterwards, so a reader that gives the right error but reads too far
  // still fails.
  MemoryReader in(GetParam().bytes);
  auto frame = read_frame<EngineRequest>(in, kMaxFrameLen);
  ASSERT_FALSE(frame.has_value());
  EXPECT_EQ(frame.error(), GetParam().error) << frame_error_text(frame.error());
  EXPECT_EQ(in.position(), GetParam().consumed);
}

// Frames refused for their length stop at 4 bytes, and those refused for version or header length
// at 10, before any header byte is read. CutInBody consumes 10 bytes of prefix, 1 of header and
// the 2 body bytes that exist, 13 together. UnknownRequest is read whole, because decoding starts
// only after the frame is complete.
INSTANTIATE_TEST_SUITE_P(
    FrameTest, BadFrameTest,
    ::testing::Values(
        BadFrame{"Empty", "", FrameError::closed(), 0},
        BadFrame{"TwoBytes", wire({7, 0}), FrameError::cut_short(), 2},
        // The limit itself passes the check; the stream then ends in the fixed fields.
        BadFrame{"LengthAtTheLimit", le32(kMaxFrameLen), FrameError::cut_short(), 4},
        BadFrame{"LengthOverTheLimit", le32(kMaxFrameLen + 1) + std::string(20, '\0'),
                 FrameError::too_long(kMaxFrameLen, kMaxFrameLen + 1), 4},
        BadFrame{"Length5", le32(5) + std::string(5, '\0'),
                 FrameError::malformed(kShorterThanFixedFields), 4},
        BadFrame{"Length6WithEmptyHeader", frame_bytes(6, 18, 0, ""),
                 FrameError::decode(EncodingError::input_ended()), 10},
        BadFrame{"Version17", frame_bytes(7, 17, 1, wire({15})), FrameError::version(17), 10},
        BadFrame{"HeaderLongerThanFrame", frame_bytes(15, 18, 10, std::string(9, '\0')),
                 FrameError::malformed(kHeaderLongerThanFrame), 10},
        BadFrame{"CutInFixedFields", le32(7) + wire({18, 0, 1}), FrameError::cut_short(), 7},
        BadFrame{"CutInHeader", frame_bytes(9, 18, 3, wire({14})), FrameError::cut_short(), 11},
        BadFrame{"CutInBody", frame_bytes(20, 18, 1, wire({9, 1, 2})), FrameError::cut_short(), 13},
        BadFrame{"UnknownRequest", frame_of(wire({20})),
                 FrameError::decode(EncodingError::unknown_variant(20)), 11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameTest, SpareHeaderBytesAreIgnored) {
  // The bytes 0xAC 0x02 are the variable-length form of 300: 0x2C is 44, plus 2 times 128. The two
  // 0xFF bytes follow the last field and belong to the header by its declared length, so the body
  // still starts at "body".
  const std::string bytes = frame_of(wire({14, 0xAC, 0x02, 0xFF, 0xFF}), "body");
  MemoryReader in(bytes);
  auto frame = read_frame<EngineRequest>(in, kMaxFrameLen);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->message, EngineRequest(request::Close{300}));
  EXPECT_EQ(frame->body, "body");
}

TEST(FrameTest, TheSmallerLimitHolds) {
  // Six fixed bytes, one header byte and 94 body bytes make 101, one over the first limit and
  // exactly the second.
  const std::string frame = frame_of(wire({15}), std::string(94, 'x'));  // length 101
  MemoryReader tight(frame);
  EXPECT_EQ(read_frame<EngineRequest>(tight, 100).error(), FrameError::too_long(100, 101));
  MemoryReader exact(frame);
  EXPECT_TRUE(read_frame<EngineRequest>(exact, 101).has_value());
  // A caller's limit above kMaxFrameLen does not widen it, and the error names the limit that was
  // applied.
  const std::string over = le32(kMaxFrameLen + 1);
  MemoryReader loose(over);
  EXPECT_EQ(read_frame<EngineRequest>(loose, 0xFFFF'FFFF).error(),
            FrameError::too_long(kMaxFrameLen, kMaxFrameLen + 1));
}

TEST(FrameTest, UndecodableFrameLeavesTheNextReadable) {
  // Two well-framed messages that do not decode, the second because 0xC3 0x28 is not valid UTF-8,
  // followed by a good one. The reader takes each frame whole before decoding, so a bad message
  // does not lose the start of the next.
  const std::string stream = frame_of(wire({7, 1, 2, 12}), "ignored body") +
                             frame_of(wire({2, 1, 2, 2, 0xC3, 0x28})) + frame_of(wire({15}));
  // Chunks of 1, 7 and all bytes put the read boundaries at different places within the fields.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, stream.size()}) {
    MemoryReader in(stream, chunk);
    EXPECT_EQ(read_frame<EngineRequest>(in, kMaxFrameLen).error().kind(), FrameError::Kind::Decode);
    EXPECT_EQ(read_frame<EngineRequest>(in, kMaxFrameLen).error(),
              FrameError::decode(EncodingError::bad_utf8()));
    auto shutdown = read_frame<EngineRequest>(in, kMaxFrameLen);
    ASSERT_TRUE(shutdown.has_value());
    EXPECT_TRUE(std::holds_alternative<request::Shutdown>(shutdown->message));
    EXPECT_EQ(read_frame<EngineRequest>(in, kMaxFrameLen).error(), FrameError::closed());
  }
}

TEST(FrameTest, FrameOverTheLimitWritesNothing) {
  MemoryWriter out;
  const std::string header(100, 'h');
  // A body that fills a frame to the limit exactly, once the 6 fixed bytes and the 5 header bytes
  // of the tile below are added.
  const std::string bytes(kMaxFrameLen - 6 - 5, 'b');
  const syntax::BytesView body = syntax::BytesView(bytes).substr(0, 67'108'800);
  // The total is 6 + 100 + 67,108,800 = 67,108,906, which is 42 over the limit of 67,108,864.
  EXPECT_EQ(write_raw_frame(out, header, body).error(), FrameError::too_long(kMaxFrameLen, 67'108'906));
  EXPECT_TRUE(out.bytes().empty());
  // Here the caller's own limit of 1000 applies. The 5 is the size of the encoded tile header.
  EXPECT_EQ(write_frame<EngineEvent>(out, event::Tile{1, 2, 3, PixelFormat::Rgba8}, body, 1000).error(),
            FrameError::too_long(1000, 6 + 5 + body.size()));
  EXPECT_TRUE(out.bytes().empty());

  // The largest frame that fits is written.
  struct CountingWriter final : ByteWriter {
    // Counts the bytes instead of storing another copy of the large frame. It overrides only
    // write_all, so the default write_parts passes it each part in turn.
    std::size_t count = 0;
    std::expected<void, std::error_code> write_all(syntax::BytesView bytes) override {
      count += bytes.size();
      return {};
    }
    std::expected<void, std::error_code> flush() override { return {}; }
  } counter;
  ASSERT_TRUE(write_frame<EngineEvent>(counter, event::Tile{1, 2, 3, PixelFormat::Rgba8}, bytes));
  // The 4 bytes of the length field come on top, since the limit covers only what follows them.
  EXPECT_EQ(counter.count, 4u + kMaxFrameLen);
}

TEST(FrameTest, MessageThatCannotBeEncodedWritesNothing) {
  MemoryWriter out;
  // A lone 0xFF can never occur in UTF-8. Encoding fails before the prefix is written, so the
  // output stays empty.
  auto written = write_frame<EngineEvent>(out, event::Answer{1, 2, "\xFF"}, {});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), FrameError::encode(EncodingError::bad_utf8()));
  EXPECT_EQ(frame_error_text(written.error()),
            "the message could not be encoded: a text that is not valid UTF-8");
  EXPECT_TRUE(out.bytes().empty());
}

TEST(FrameTest, FailedWriteKeepsWhatWasWritten) {
  // The frame takes 4 + 6 + 5 = 15 bytes. A capacity of 12 holds the prefix and two header bytes,
  // and what was written is not taken back.
  MemoryWriter out(12);
  auto written = write_frame<EngineEvent>(out, event::Tile{1, 0, 0, PixelFormat::Rgba8}, {});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), FrameError::Kind::Io);
  EXPECT_EQ(out.bytes().size(), 12u);
}

TEST(FrameTest, ErrorsReadAsTheirTexts) {
  // The texts are compared word for word, numbers included, so any change of wording has to be
  // made here as well.
  const std::vector<std::pair<FrameError, std::string_view>> texts = {
      {FrameError::closed(), "the pipe closed"},
      {FrameError::cut_short(), "the frame was cut short"},
      {FrameError::too_long(kMaxFrameLen, 100'000'000),
       "a frame of 100000000 bytes is over the 67108864-byte limit"},
      {FrameError::version(17), "protocol version 17, expected 18"},
      {FrameError::malformed(kShorterThanFixedFields), "malformed frame: shorter than its fixed fields"},
      {FrameError::malformed(kHeaderLongerThanFrame),
       "malformed frame: the header is longer than the frame"},
      {FrameError::decode(EncodingError::bad_bool()),
       "the message could not be decoded: a bool byte other than 0 or 1"},
      {FrameError::decode(EncodingError::unknown_variant(20)),
       "the message could not be decoded: no variant has the index 20"},
      {FrameError::io(std::make_error_code(std::errc::broken_pipe)), "the pipe failed: Broken pipe"},
  };
  for (const auto& [error, text] : texts) EXPECT_EQ(frame_error_text(error), text);
}

TEST(FrameTest, FramesCrossARealPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Four MiB is far more than a pipe normally holds, so the writer has to wait for the reader and
  // needs a thread of its own. It also makes partial writes and reads likely.
  std::string big(4 << 20, '\0');
  // The pattern repeats only every 256 bytes, so most lost or shifted pieces show up in the
  // comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);

  std::jthread writer([&] {
    FdWriter out(fds[1]);
    EXPECT_TRUE(write_frame<EngineRequest>(out, request::AddBlob{1, 2}, big).has_value());
    // A small frame after the large one checks that the reader goes back to its buffer without
    // losing its place.
    EXPECT_TRUE(write_frame<EngineRequest>(out, request::Unlock{3, 4, testing::secret("pw")}, {}));
    EXPECT_TRUE(write_frame<EngineRequest>(out, request::Shutdown{}, {}).has_value());
    ::close(fds[1]);
  });

  FdReader in(fds[0]);
  auto blob = read_frame<EngineRequest>(in, kMaxFrameLen);
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(blob->message, EngineRequest(request::AddBlob{1, 2}));
  EXPECT_TRUE(blob->body == big);
  auto unlock = read_frame<EngineRequest>(in, kMaxFrameLen);
  ASSERT_TRUE(unlock.has_value());
  EXPECT_EQ(testing::plain(std::get<request::Unlock>(unlock->message).password), "pw");
  EXPECT_TRUE(read_frame<EngineRequest>(in, kMaxFrameLen).has_value());
  // The writer thread closes its end after the last frame; without that, this read would wait for
  // more data.
  EXPECT_EQ(read_frame<EngineRequest>(in, kMaxFrameLen).error(), FrameError::closed());
  writer.join();
  ::close(fds[0]);

  // A standard input that is not open reads as the end of the stream.
  FdReader closed(-1);
  // Reading descriptor -1 fails with EBADF, which FdReader reports as zero bytes, and so the frame
  // reader sees a closed stream.
  EXPECT_EQ(read_frame<EngineRequest>(closed, kMaxFrameLen).error(), FrameError::closed());
}

TEST(FrameSinkTest, FramesOfManyThreadsNeverInterleave) {
  MemoryWriter out;
  MemoryWriter diagnostics;
  FrameSink sink(out, diagnostics);
  {
    // The threads join when this vector is destroyed at the end of the block, so all frames are in
    // the output before it is read.
    std::vector<std::jthread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
      threads.emplace_back([&sink, t] {
        // Size and fill byte follow from the thread number: thread 0 sends an empty body, thread 3
        // sends twelve bytes of 'd'.
        const std::string pixels(t * 4, static_cast<char>('a' + t));
        for (int i = 0; i < 200; ++i) send_event(sink, event::Tile{t, t, 1, PixelFormat::Rgba8}, pixels);
      });
    }
  }
  MemoryReader in(out.bytes());
  std::size_t frames = 0;
  while (true) {
    auto frame = read_frame<EngineEvent>(in, kMaxFrameLen);
    if (!frame) {
      EXPECT_EQ(frame.error(), FrameError::closed());
      break;
    }
    const auto& tile = std::get<event::Tile>(frame->message);
    // The expected body is worked out from the frame's own header, so a header followed by another
    // thread's body would not match.
    EXPECT_EQ(frame->body, std::string(tile.w * 4, static_cast<char>('a' + tile.req)));
    ++frames;
  }
  // Four threads with 200 tiles each.
  EXPECT_EQ(frames, 800u);
  EXPECT_TRUE(diagnostics.bytes().empty());
}

TEST(FrameSinkTest, FailedSendIsReportedOnceAndDropped) {
  // A capacity of 0 makes the first non-empty write fail with a broken pipe. send_event returns
  // nothing to its caller, so the line on the diagnostics stream is the only trace of the loss.
  MemoryWriter out(0);
  MemoryWriter diagnostics;
  FrameSink sink(out, diagnostics);
  send_event(sink, event::Heartbeat{});
  EXPECT_EQ(diagnostics.bytes(), "could not send a message: the pipe failed: Broken pipe\n");
}

TEST(FrameSinkTest, ProtocolProblemIsLoggedAndSentWithoutRequest) {
  MemoryWriter out;
  MemoryWriter diagnostics;
  FrameSink sink(out, diagnostics);
  report_protocol_problem(sink, "Hello sent twice");
  EXPECT_EQ(diagnostics.bytes(), "Hello sent twice\n");
  // Index 13 is the error event, 0 the missing request, 14 the protocol kind and 16 the length of
  // the text that follows.
  EXPECT_EQ(out.bytes(), frame_of(wire({13, 0, 14, 16}) + "Hello sent twice"));
}

}  // namespace
}  // namespace osmirapdf::protocol
