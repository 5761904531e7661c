/*
 * Exercises ranged reads through a shared source: chunk alignment, the cache, missing bytes,
 * failures and use from several threads. Most tests wrap a source with share_source, call
 * read_range and compare the start, bytes and end flag of the answer with a known pattern.
 * TestSource counts its reads, which is how a cache hit is told from a fresh read, while
 * PartialByteSource supplies the cases where bytes have yet to arrive. The last test walks sources
 * directly with for_each_source_chunk, without the cache.
 */
#include "osmirapdf/cos/byte_source.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace osmirapdf::cos {
namespace {

using syntax::Bytes;
using syntax::BytesView;

// Held as a 64-bit value so that products such as 2000 * kChunk are computed in the width of
// source offsets.
constexpr std::uint64_t kChunk = kSourceChunkSize;

// i * 7 alone repeats every 256 bytes, so the second term shifts the pattern after each 65536:
// byte 0 is 0 and byte 65536 is 1. A block taken from the wrong place is therefore noticed.
Bytes pattern(std::size_t n) {
  Bytes bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + i / 65536) & 0xFF);
  return bytes;
}

// A source without whole contents over known bytes: reads are counted, answer at most
// `most_per_read` bytes, and fail from `failing_from` on.
class TestSource final : public ByteSource {
 public:
  explicit TestSource(Bytes bytes) : bytes_(std::move(bytes)) {}

  std::uint64_t length() const override { return bytes_.size(); }
  ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override {
    // Counted before the checks, so failed and empty reads count as well.
    ++reads;
    if (offset >= failing_from) return SourceFailure{"disk on fire"};
    if (offset >= bytes_.size()) return std::size_t{0};
    const std::size_t count =
        std::min<std::uint64_t>({buffer.size(), bytes_.size() - offset, most_per_read});
    std::copy_n(bytes_.data() + offset, count, buffer.data());
    return count;
  }

  // These settings are public so that a test can change them after the source has been shared;
  // that has to happen before other threads read. The counter is mutable because read_at is const,
  // and atomic because the concurrency test calls it from four threads.
  std::size_t most_per_read = SIZE_MAX;
  std::uint64_t failing_from = UINT64_MAX;
  mutable std::atomic<int> reads{0};

 private:
  Bytes bytes_;
};

// Null stands both for a successful read and for an error of another kind, so the tests assert on
// it before they look at the ranges.
const ReadError::DataPending* pending(const std::expected<SourceBytes, ReadError>& result) {
  return result ? nullptr : result.error().get_if<ReadError::DataPending>();
}

TEST(ByteSourceTest, MemorySourceReadsAndHandsOutItsBytesWhole) {
  const auto source = std::make_shared<MemoryByteSource>(Bytes("hello world"));
  char buffer[8];
  // Five bytes remain after offset 6, fewer than the buffer's eight.
  EXPECT_EQ(source->read_at(6, buffer), ReadAnswer(std::size_t{5}));
  EXPECT_EQ(BytesView(buffer, 5), "world");
  EXPECT_EQ(source->read_at(11, buffer), ReadAnswer(std::size_t{0}));
  EXPECT_EQ(source->read_at(1000, buffer), ReadAnswer(std::size_t{0}));
  EXPECT_FALSE(source->is_empty());
  EXPECT_TRUE(MemoryByteSource(Bytes()).is_empty());

  // A ranged read answers the whole file in place, whatever was asked.
  const auto shared = share_source(source);
  const auto read = read_range(*shared, 3, 2, false);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->bytes(), "hello world");
  EXPECT_EQ(read->bytes().data(), source->whole_contents()->data());
  EXPECT_EQ(read->start(), 0u);
  EXPECT_TRUE(read->reaches_end());
  EXPECT_TRUE(shared->cached_chunks().empty());
}

TEST(ByteSourceTest, ReadsServedFromChunks) {
  // Three full chunks, numbered 0 to 2, and a chunk 3 of only 100 bytes.
  const Bytes bytes = pattern(3 * kChunk + 100);
  const auto source = std::make_shared<TestSource>(bytes);
  source->most_per_read = 1000;  // short reads are completed
  const auto shared = share_source(source);

  // One chunk is answered whole, from its start.
  const auto one = read_range(*shared, kChunk + 10, 20, false);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->start(), kChunk);
  EXPECT_EQ(one->bytes(), BytesView(bytes).substr(kChunk, kChunk));
  EXPECT_FALSE(one->reaches_end());

  // Two chunks are joined; the last chunk is short and reaches the end.
  const auto two = read_range(*shared, 2 * kChunk - 5, 200, false);
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->start(), kChunk);
  EXPECT_EQ(two->bytes(), BytesView(bytes).substr(kChunk, 2 * kChunk));
  const auto tail = read_range(*shared, 3 * kChunk, 1000, false);
  ASSERT_TRUE(tail.has_value());
  EXPECT_EQ(tail->bytes(), BytesView(bytes).substr(3 * kChunk));
  EXPECT_TRUE(tail->reaches_end());
  // Chunk 0 is absent because no read has touched it.
  EXPECT_EQ(shared->cached_chunks(), (std::vector<std::uint64_t>{1, 2, 3}));

  // A cached chunk is shared, not read again, and outlives its eviction.
  const int reads = source->reads;
  const auto again = read_range(*shared, kChunk, 1, false);
  ASSERT_TRUE(again.has_value());
  // The same address shows that both answers share one buffer, and the unchanged read count that
  // the source was not asked again.
  EXPECT_EQ(again->bytes().data(), one->bytes().data());
  EXPECT_EQ(source->reads, reads);
}

TEST(ByteSourceTest, EmptyAnswersAtAndPastTheEnd) {
  const auto shared = share_source(std::make_shared<TestSource>(pattern(100)));
  struct Case {
    std::uint64_t offset, length, start;
    bool reaches_end;
  };
  // An offset past the end is brought back to 100, the length. Zero bytes at 50 are an empty
  // answer too, but one that does not reach the end. In the last case offset plus length does not
  // fit in 64 bits.
  for (const Case c : {Case{150, 10, 100, true}, Case{100, 0, 100, true}, Case{50, 0, 50, false},
                       Case{UINT64_MAX, UINT64_MAX, 100, true}}) {
    const auto read = read_range(*shared, c.offset, c.length, false);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->bytes().empty());
    EXPECT_EQ(read->start(), c.start);
    EXPECT_EQ(read->reaches_end(), c.reaches_end) << c.offset << " " << c.length;
  }
  // A length that overflows the offset is clipped to the end.
  const auto all = read_range(*shared, 90, UINT64_MAX, true);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->bytes().size(), 10u);
  EXPECT_TRUE(all->reaches_end());
}

TEST(ByteSourceTest, MissingBytesNameEveryRangeStillNeeded) {
  const Bytes bytes = pattern(10 * kChunk);
  const auto source = std::make_shared<PartialByteSource>(bytes.size());
  const auto shared = share_source(source);

  // The 20 bytes straddle the border of chunks 0 and 1. Neither has arrived, and both are named
  // whole, since a cached read needs full chunks.
  const auto none = read_range(*shared, kChunk - 10, 20, false);
  ASSERT_NE(pending(none), nullptr);
  EXPECT_EQ(pending(none)->ranges, (std::vector<ByteRange>{{0, kChunk}, {kChunk, kChunk}}));

  // Part of a chunk: what is missing after it. A one-off read asks only for its range.
  ASSERT_TRUE(source->supply(0, BytesView(bytes).substr(0, 1000)));
  // The range ends 10 bytes into chunk 2, so three chunks are involved. Chunk 0 has its first 1000
  // bytes and lacks only the rest.
  const auto part = read_range(*shared, 10, 2 * kChunk, false);
  ASSERT_NE(pending(part), nullptr);
  EXPECT_EQ(
      pending(part)->ranges,
      (std::vector<ByteRange>{{1000, kChunk - 1000}, {kChunk, kChunk}, {2 * kChunk, kChunk}}));
  // The range is 500 to 1500 and bytes below 1000 are present, which leaves 500 bytes from 1000
  // on.
  const auto one_off = read_range(*shared, 500, 1000, true);
  ASSERT_NE(pending(one_off), nullptr);
  EXPECT_EQ(pending(one_off)->ranges, (std::vector<ByteRange>{{1000, 500}}));
  EXPECT_TRUE(shared->cached_chunks().empty());

  // Supplied out of order and overlapping, the bytes read back as one.
  ASSERT_TRUE(source->supply(2 * kChunk, BytesView(bytes).substr(2 * kChunk, kChunk)));
  // This piece overlaps the first supply in bytes 900 to 999 and the one above in the first 900
  // bytes of chunk 2.
  ASSERT_TRUE(source->supply(900, BytesView(bytes).substr(900, 2 * kChunk)));
  const auto whole = read_range(*shared, 10, 2 * kChunk, false);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->bytes(), BytesView(bytes).substr(0, 3 * kChunk));

  EXPECT_FALSE(source->supply(10 * kChunk - 1, "ab"));  // past the length
  // No bytes at exactly the length is still in bounds, while two bytes at the last position are
  // not.
  EXPECT_TRUE(source->supply(10 * kChunk, ""));
}

TEST(ByteSourceTest, PendingRangesStopAtTheirBound) {
  const auto shared = share_source(std::make_shared<PartialByteSource>(2000 * kChunk));
  const auto read = read_range(*shared, 0, 2000 * kChunk, false);
  ASSERT_NE(pending(read), nullptr);
  ASSERT_EQ(pending(read)->ranges.size(), kMostPendingRanges);
  // One range is named per chunk from 0 on, so the 1024th and last is chunk 1023, although 2000
  // chunks are missing.
  EXPECT_EQ(pending(read)->ranges.back(), (ByteRange{1023 * kChunk, kChunk}));
}

TEST(ByteSourceTest, SourceFailures) {
  const auto source = std::make_shared<TestSource>(pattern(3 * kChunk));
  const auto shared = share_source(source);
  // The failure begins inside chunk 1. Chunk 0 can be read in full, yet the result is an error and
  // not the part that was obtained, for cached and one-off reads alike.
  source->failing_from = kChunk + 5;
  source->most_per_read = 10;
  for (const bool one_off : {false, true}) {
    const auto read = read_range(*shared, 0, 2 * kChunk, one_off);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind(), ReadError::Kind::Source);
    EXPECT_EQ(read.error().get_if<ReadError::Source>()->message, "disk on fire");
  }

  // A source shorter than it claims: a read that yields nothing is a failure.
  class Short final : public ByteSource {
   public:
    std::uint64_t length() const override { return 100; }
    ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override {
      if (offset >= 50) return std::size_t{0};
      std::fill_n(buffer.data(), std::min<std::uint64_t>(buffer.size(), 50 - offset), 'x');
      return static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), 50 - offset));
    }
  };
  const auto short_read = read_range(*share_source(std::make_shared<Short>()), 0, 100, false);
  ASSERT_FALSE(short_read.has_value());
  EXPECT_EQ(short_read.error().kind(), ReadError::Kind::Source);
}

TEST(ByteSourceTest, CacheKeepsTheSixtyFourMostRecentlyUsedChunks) {
  const auto source = std::make_shared<TestSource>(pattern(70 * kChunk));
  const auto shared = share_source(source);
  auto read_chunk = [&](std::uint64_t chunk) {
    // The offset 7 bytes into the chunk still has to load and mark the chunk as a whole.
    ASSERT_TRUE(read_range(*shared, chunk * kChunk + 7, 1, false).has_value());
  };
  for (std::uint64_t chunk = 0; chunk < 64; ++chunk) read_chunk(chunk);
  read_chunk(0);  // used again: now chunk 1 is the least recently used
  read_chunk(64);
  std::vector<std::uint64_t> expected = {0};
  for (std::uint64_t chunk = 2; chunk <= 64; ++chunk) expected.push_back(chunk);
  // Loading chunk 64 pushed out chunk 1, leaving 64 chunks. They are listed by number and not by
  // last use, or 0 would come after 63.
  EXPECT_EQ(shared->cached_chunks(), expected);

  const int reads = source->reads;
  read_chunk(64);
  read_chunk(0);
  EXPECT_EQ(source->reads, reads);
  // Chunk 1 was evicted, so it has to be fetched from the source again.
  read_chunk(1);
  EXPECT_GT(source->reads, reads);
}

TEST(ByteSourceTest, LargeAndOneOffReadsBypassTheCache) {
  const Bytes bytes = pattern(8 * kChunk);
  const auto shared = share_source(std::make_shared<TestSource>(bytes));
  // Puts chunk 0 in the cache first, so the comparison at the end shows both that nothing was
  // added and that nothing was evicted.
  ASSERT_TRUE(read_range(*shared, 0, 1, false).has_value());
  const auto cached_before = shared->cached_chunks();

  const auto five = read_range(*shared, kChunk - 3, 4 * kChunk + 6, false);  // chunks 0 to 5
  ASSERT_TRUE(five.has_value());
  // A read that bypasses the cache starts at the very byte asked for, not at the start of a chunk.
  EXPECT_EQ(five->start(), kChunk - 3);
  EXPECT_EQ(five->bytes(), BytesView(bytes).substr(kChunk - 3, 4 * kChunk + 6));
  const auto one_off = read_range(*shared, 3 * kChunk + 1, 10, true);
  ASSERT_TRUE(one_off.has_value());
  EXPECT_EQ(one_off->start(), 3 * kChunk + 1);
  EXPECT_EQ(one_off->bytes(), BytesView(bytes).substr(3 * kChunk + 1, 10));
  const auto to_end = read_range(*shared, 8 * kChunk - 4, 4, true);
  ASSERT_TRUE(to_end.has_value());
  EXPECT_TRUE(to_end->reaches_end());
  EXPECT_EQ(shared->cached_chunks(), cached_before);
}

// The cache's lock must not be held while the source is read: a read blocked in the
// source must not stop another thread's read of a cached chunk.
TEST(ByteSourceTest, ABlockedSourceReadDoesNotHoldTheCache) {
  // A read at offset 0 announces itself and then waits to be released. The wait is limited to 20
  // seconds, so a cache that stays locked makes the test fail through timed_out instead of hanging
  // it.
  class Blocking final : public ByteSource {
   public:
    explicit Blocking(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t length() const override { return bytes_.size(); }
    ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override {
      if (offset == 0) {
        // A promise can be set once, so offset 0 may be read a single time. That holds here
        // because each answer fills the buffer, leaving no short read to complete.
        entered.set_value();
        if (release.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
          timed_out = true;
        }
      }
      const std::size_t count = std::min<std::uint64_t>(buffer.size(), bytes_.size() - offset);
      std::copy_n(bytes_.data() + offset, count, buffer.data());
      return count;
    }
    mutable std::promise<void> entered;
    std::shared_future<void> release;
    mutable std::atomic<bool> timed_out{false};

   private:
    Bytes bytes_;
  };
  const Bytes bytes = pattern(2 * kChunk);
  const auto source = std::make_shared<Blocking>(bytes);
  std::promise<void> release;
  source->release = release.get_future().share();
  const auto shared = share_source(source);
  // Chunk 1 is cached before the other thread starts; its read does not begin at offset 0 and so
  // does not wait.
  ASSERT_TRUE(read_range(*shared, kChunk, 1, false).has_value());

  std::future<void> entered = source->entered.get_future();
  std::thread blocked([&] { EXPECT_TRUE(read_range(*shared, 0, 1, false).has_value()); });
  // From here on the other thread is known to be inside the source, so the next read really
  // happens during the blocked one.
  entered.wait();
  const auto cached = read_range(*shared, kChunk, 1, false);
  // The release and the join come before the assertion: a failed ASSERT returns from the test, and
  // destroying a thread that is still joinable terminates the program.
  release.set_value();
  blocked.join();
  ASSERT_TRUE(cached.has_value());
  EXPECT_FALSE(source->timed_out);
}

TEST(ByteSourceTest, ConcurrentReadsSeeTheRightBytes) {
  // With the short last one this makes 101 chunks, more than the cache holds, so chunks are
  // evicted while other threads read.
  const Bytes bytes = pattern(100 * kChunk + 17);
  const auto source = std::make_shared<TestSource>(bytes);
  source->most_per_read = 4096;
  const auto shared = share_source(source);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (unsigned t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Seeding with the thread's index gives each thread its own sequence, the same in every run.
      std::mt19937_64 rng(t);
      for (int i = 0; i < 300; ++i) {
        const std::uint64_t offset = rng() % bytes.size();
        const std::uint64_t length = rng() % (3 * kChunk);
        const auto read = read_range(*shared, offset, length, rng() % 8 == 0);
        // An answer may be wider than the request, so it is checked for covering the range and for
        // matching the pattern at its own start. The start is tested first, which keeps the substr
        // below within bounds.
        if (!read || read->start() > offset ||
            read->bytes() != BytesView(bytes).substr(read->start(), read->bytes().size()) ||
            read->start() + read->bytes().size() <
                std::min<std::uint64_t>(offset + length, bytes.size())) {
          ++wrong;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_LE(shared->cached_chunks().size(), kCachedChunks);
}

TEST(ByteSourceTest, WalkingTheWholeSource) {
  using Walk = std::expected<void, std::string>;
  // One byte more than a chunk makes the walk deliver exactly two pieces, the second of length 1.
  const Bytes bytes = pattern(kChunk + 1);
  auto collect = [](const ByteSource& source, std::vector<Bytes>& pieces, std::size_t stop_at) {
    return for_each_source_chunk(
        source,
        [&](BytesView piece) -> Walk {
          // The sink refuses a piece once it holds stop_at of them. The 99 used below is never
          // reached, so those walks run to their natural end.
          if (pieces.size() == stop_at) return std::unexpected("sink full");
          pieces.emplace_back(piece);
          return {};
        },
        [](const SourceFailure& failure) { return "source: " + failure.message; });
  };

  TestSource ranged(bytes);
  // Short reads must not show in the pieces: they are still cut at chunk borders, as they are for
  // the source in memory.
  ranged.most_per_read = 3000;
  const MemoryByteSource memory(bytes);
  // The casts give both pointers one type, without which the braced list has no element type to
  // deduce.
  for (const ByteSource* source :
       {static_cast<const ByteSource*>(&ranged), static_cast<const ByteSource*>(&memory)}) {
    std::vector<Bytes> pieces;
    EXPECT_TRUE(collect(*source, pieces, 99).has_value());
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], BytesView(bytes).substr(0, kChunk));
    EXPECT_EQ(pieces[1], BytesView(bytes).substr(kChunk));

    std::vector<Bytes> one;
    // The second piece is refused, and the sink's error comes back as it was, without the "source:
    // " prefix that marks failures of the source.
    EXPECT_EQ(collect(*source, one, 1), Walk(std::unexpected("sink full")));
    EXPECT_EQ(one.size(), 1u);
  }

  std::vector<Bytes> none;
  // An empty source succeeds without calling the sink.
  EXPECT_TRUE(collect(MemoryByteSource(Bytes()), none, 99).has_value());
  EXPECT_TRUE(collect(TestSource(Bytes()), none, 99).has_value());
  EXPECT_TRUE(none.empty());

  // Bytes not there yet, or a failing source, end the walk as the source's failure.
  PartialByteSource partial(kChunk + 1);
  ASSERT_TRUE(partial.supply(0, BytesView(bytes).substr(0, kChunk)));
  std::vector<Bytes> some;
  const Walk waiting = collect(partial, some, 99);
  ASSERT_FALSE(waiting.has_value());
  EXPECT_TRUE(waiting.error().starts_with("source: ")) << waiting.error();
  // The full first chunk was delivered before the walk came to the missing byte, so a sink must
  // expect pieces ahead of a failure.
  EXPECT_EQ(some.size(), 1u);
  TestSource failing(bytes);
  // The first read brings 10 bytes and the next one, at offset 10, fails.
  failing.failing_from = 10;
  failing.most_per_read = 10;
  EXPECT_EQ(collect(failing, some, 99), Walk(std::unexpected("source: disk on fire")));
}

}  // namespace
}  // namespace osmirapdf::cos
