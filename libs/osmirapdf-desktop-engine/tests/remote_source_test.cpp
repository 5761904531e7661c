/*
 * Checks reading a document whose bytes lie in another process. A read on the RemoteSource is
 * turned into whole chunks, and each one not in the cache becomes a question that goes through the
 * ReadRegistry and the FrameSink to DesktopSide, which decodes the frame, records it and may
 * answer through the registry. The tests compare both the bytes returned and the questions asked,
 * since a needless question is a fault as much as a wrong byte. Answers are delivered from within
 * the flush that writes the question, so a question has to be registered before its frame goes
 * out.
 */
#include "osmirapdf/engine/source/remote_source.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <future>
#include <string>
#include <thread>

#include "osmirapdf/protocol/memory_stream.hpp"

namespace osmirapdf::engine {
namespace {

namespace event = protocol::event;
using std::chrono::milliseconds;

// The file's byte at an offset, so that any chunk can be checked for its place.
char file_byte(std::uint64_t offset) { return static_cast<char>('a' + (offset * 7 + offset / 251) % 26); }

// The expected content for any range. Offset 0 gives 'a' and offset 262,144 gives 'k', so a chunk
// put in the wrong place shows in its first byte.
std::string file_bytes(std::uint64_t start, std::uint64_t length) {
  std::string bytes(length, '\0');
  for (std::uint64_t i = 0; i < length; ++i) bytes[i] = file_byte(start + i);
  return bytes;
}

// The desktop program's side, on the pipe itself: each ReadRange is answered as it
// is written, from the file above or as the test says, and recorded.
class DesktopSide final : public protocol::ByteWriter {
 public:
  using Answer = std::function<void(const event::ReadRange&)>;

  // To be called before the first read: flush uses answer_ without taking the mutex.
  void answer_with(Answer answer) { answer_ = std::move(answer); }

  // Only collects: a frame may arrive in several writes and is complete at the flush.
  std::expected<void, std::error_code> write_all(syntax::BytesView bytes) override {
    pending_.append(bytes);
    return {};
  }
  std::expected<void, std::error_code> flush() override {
    protocol::MemoryReader in(pending_);
    auto frame = protocol::read_frame<protocol::EngineEvent>(in, protocol::kMaxFrameLen);
    // Cleared before the result is looked at, so a frame that does not decode cannot spoil the
    // next one.
    pending_.clear();
    EXPECT_TRUE(frame.has_value());
    if (!frame) return {};
    const auto* range = std::get_if<event::ReadRange>(&frame->message);
    EXPECT_NE(range, nullptr);
    if (!range) return {};
    {
      // The lock ends with this block, before the answer runs, so an answer may itself call
      // asked().
      const std::lock_guard lock(mutex_);
      asked_.emplace_back(range->offset, range->len);
    }
    EXPECT_EQ(range->doc, 7u);
    // With no answer set the question stays open, which the timeout and closing tests rely on.
    if (answer_) answer_(*range);
    return {};
  }

  // Returns a copy, since a test may look while another thread is still asking.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> asked() const {
    const std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  Answer answer_;
  syntax::Bytes pending_;  // written under the sink's lock
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> asked_;
};

class RemoteSourceTest : public ::testing::Test {
 protected:
  // Document number 7 is the one flush expects in each question.
  std::shared_ptr<RemoteSource> source(std::uint64_t length, milliseconds timeout = kAnswerTimeout) {
    return std::make_shared<RemoteSource>(reads, length, 7, timeout);
  }
  void serve_file() {
    desktop.answer_with([this](const event::ReadRange& range) {
      reads->deliver(range.req, file_bytes(range.offset, range.len));
    });
  }
  std::vector<std::pair<std::uint64_t, std::uint32_t>> asked() const { return desktop.asked(); }
  std::string diagnostics() const { return std::string(errors.bytes()); }

  // The order of these members matters: the sink works on desktop and errors, and the registry on
  // the sink, so each must be built after what it uses and destroyed before it.
  DesktopSide desktop;
  protocol::MemoryWriter errors;
  std::shared_ptr<protocol::FrameSink> sink = std::make_shared<protocol::FrameSink>(desktop, errors);
  std::shared_ptr<ReadRegistry> reads = std::make_shared<ReadRegistry>(sink);
};

// Returns the bytes read, cut to the count the source reported. A failure and a read past the end
// both give an empty string; only `failure` tells them apart, and a successful read leaves it as
// it was.
std::string read(const RemoteSource& source, std::uint64_t offset, std::size_t length,
                 std::optional<std::string>* failure = nullptr) {
  std::string buffer(length, '\0');
  const auto answer = source.read_at(offset, buffer);
  if (const auto* failed = std::get_if<cos::SourceFailure>(&answer)) {
    if (failure) *failure = failed->message;
    return {};
  }
  buffer.resize(std::get<std::size_t>(answer));
  return buffer;
}

TEST_F(RemoteSourceTest, ReadsAtOrPastTheEndAskNothing) {
  const auto file = source(1000);
  EXPECT_EQ(read(*file, 1000, 10), "");
  EXPECT_EQ(read(*file, 5000, 10), "");
  EXPECT_EQ(read(*source(0), 0, 10), "");
  EXPECT_TRUE(source(0)->is_empty());
  EXPECT_FALSE(file->whole_contents());
  EXPECT_TRUE(asked().empty());
}

TEST_F(RemoteSourceTest, ReadsWholeChunksAndServesLaterReadsFromTheCache) {
  serve_file();
  // A file of 262,145 bytes is two chunks, the second of one byte; a read across
  // the boundary asks for both, in order.
  const auto file = source(262'145);
  // 262,145 − 262,140 leaves 5 of the 100 bytes asked for: four from the first chunk and one from
  // the second.
  EXPECT_EQ(read(*file, 262'140, 100), file_bytes(262'140, 5));
  EXPECT_EQ(read(*file, 10, 20), file_bytes(10, 20));
  EXPECT_EQ(read(*file, 262'144, 1), file_bytes(262'144, 1));
  EXPECT_EQ(asked(), (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{0, 262'144},
                                                                            {262'144, 1}}));
}

TEST_F(RemoteSourceTest, TheSixtyFifthChunkEvictsTheLeastRecentlyUsed) {
  serve_file();
  // Room for more chunks than the cache holds. Reading chunks 0 to 64 once each makes chunk 0 the
  // one unused for longest when the 65th comes in.
  const auto file = source(70 * kRemoteChunkSize);
  for (std::uint64_t chunk = 0; chunk < 65; ++chunk) {
    ASSERT_EQ(read(*file, chunk * kRemoteChunkSize, 1), file_bytes(chunk * kRemoteChunkSize, 1));
  }
  ASSERT_EQ(asked().size(), 65u);
  EXPECT_EQ(read(*file, 64 * kRemoteChunkSize + 5, 1), file_bytes(64 * kRemoteChunkSize + 5, 1));
  EXPECT_EQ(asked().size(), 65u);  // chunk 64 is cached, chunk 0 is not
  // Any byte of chunk 0 will do: the question is again for the whole chunk, as the last entry
  // shows.
  EXPECT_EQ(read(*file, 3, 1), file_bytes(3, 1));
  const auto ranges = asked();
  ASSERT_EQ(ranges.size(), 66u);
  EXPECT_EQ(ranges.back(), (std::pair<std::uint64_t, std::uint32_t>{0, 262'144}));
}

TEST_F(RemoteSourceTest, ExpectedReadsAreAskedForAheadEachChunkOnce) {
  serve_file();
  // Twelve chunks, the last one 10 bytes short: 262,144 − 10 = 262,134.
  const auto file = source(12 * kRemoteChunkSize - 10);
  const auto chunk = [](std::uint64_t index) {
    return std::pair<std::uint64_t, std::uint32_t>{index * kRemoteChunkSize, 262'144};
  };
  // Chunk 1 is read before the hint; the ranges name chunks 0 to 11, chunk 0 twice,
  // and a range past the end.
  ASSERT_EQ(read(*file, kRemoteChunkSize, 1), file_bytes(kRemoteChunkSize, 1));
  // In order, these touch chunk 0, chunks 0 and 1, chunks 2 to 9, chunk 10, and chunk 11, where
  // only 10 of the 100 bytes exist. The last range begins beyond the file and asks for nothing.
  const std::vector<cos::ByteRange> ranges{
      {10, 20}, {kRemoteChunkSize - 5, 10}, {2 * kRemoteChunkSize + 3, 7 * kRemoteChunkSize},
      {10 * kRemoteChunkSize + 7, 1}, {12 * kRemoteChunkSize - 20, 100}, {20 * kRemoteChunkSize, 5}};
  file->expect_reads(ranges);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> expected{chunk(1)};
  // Eight questions go out at once. Chunk 1 is left out because it is cached already, and 9, 10
  // and 11 wait their turn.
  for (const std::uint64_t index : {0, 2, 3, 4, 5, 6, 7, 8}) expected.push_back(chunk(index));
  EXPECT_EQ(asked(), expected);
  // Each chunk read of those asks for the next wanted one; none is asked twice.
  for (std::uint64_t index = 0; index < 12; ++index) {
    // Offset 9 lies inside each chunk, the shorter last one included.
    const std::uint64_t at = index * kRemoteChunkSize + 9;
    ASSERT_EQ(read(*file, at, 1), file_bytes(at, 1));
  }
  // One early read, eight asked ahead and these three make twelve questions for twelve chunks.
  for (const std::uint64_t index : {9, 10}) expected.push_back(chunk(index));
  expected.emplace_back(11 * kRemoteChunkSize, 262'134);
  EXPECT_EQ(asked(), expected);
}

TEST_F(RemoteSourceTest, FailuresNameTheChunkAndAreNotCached) {
  int questions = 0;
  desktop.answer_with([&](const event::ReadRange& range) {
    // The first answer is refused, the second one byte short, the third right.
    const int nth = ++questions;
    if (nth == 1) {
      reads->deliver(range.req, std::unexpected("no such file"));
    } else {
      reads->deliver(range.req, file_bytes(range.offset, range.len - (nth == 2 ? 1 : 0)));
    }
  });
  // The second chunk holds 300,000 − 262,144 = 37,856 bytes. The messages name that chunk, not the
  // 10 bytes at 262,200 that were read.
  const auto file = source(300'000);
  std::optional<std::string> failure;
  EXPECT_EQ(read(*file, 262'200, 10, &failure), "");
  EXPECT_EQ(failure, "37856 bytes at 262144: no such file");
  // An answer one byte short fails the whole read, even though the 10 bytes wanted were among
  // those that came.
  EXPECT_EQ(read(*file, 262'200, 10, &failure), "");
  EXPECT_EQ(failure,
            "37856 bytes at 262144: document 7: asked for 37856 bytes at 262144, got 37855");
  EXPECT_EQ(read(*file, 262'200, 10), file_bytes(262'200, 10));
  // Each failure left the chunk unknown, so each read asked again.
  EXPECT_EQ(asked().size(), 3u);
  EXPECT_EQ(diagnostics(),
            "document 7: bytes at 262144 failed: no such file\n"
            "document 7: asked for 37856 bytes at 262144, got 37855\n");
}

TEST_F(RemoteSourceTest, NoAnswerFailsAfterTheTimeout) {
  // No answer is set, so the question is written and nobody replies. The file is smaller than a
  // chunk, and the question covers its 10 bytes.
  const auto file = source(10, milliseconds(50));
  std::optional<std::string> failure;
  EXPECT_EQ(read(*file, 0, 10, &failure), "");
  EXPECT_EQ(failure, "10 bytes at 0: no answer within 0.05 s");
  EXPECT_EQ(diagnostics(), "document 7: bytes at 0 failed: no answer within 0.05 s\n");
}

TEST_F(RemoteSourceTest, TheMainProcessGoingEndsWaitingAndLaterReadsAtOnce) {
  const auto file = source(10);
  auto waiting = std::async(std::launch::async, [&] {
    std::optional<std::string> failure;
    read(*file, 0, 10, &failure);
    return failure;
  });
  while (asked().empty()) std::this_thread::sleep_for(milliseconds(1));
  // The question has been written by now, so closing has to release a read already under way.
  reads->close();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), "10 bytes at 0: the main process is gone");
  std::optional<std::string> failure;
  read(*file, 0, 10, &failure);
  EXPECT_EQ(failure, "10 bytes at 0: the main process is gone");
  // The second read failed without sending a question: the count is still the one from the waiting
  // read.
  EXPECT_EQ(asked().size(), 1u);
}

}  // namespace
}  // namespace osmirapdf::engine
