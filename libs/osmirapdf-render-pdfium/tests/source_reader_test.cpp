/*
 * Checks how PDFium's reads are served from a byte source that may be short, late, failing or
 * throwing. ReaderUnderTest joins a scripted source, a failure record and the file access given to
 * PDFium, so a test can read either through SourceReader or through the block callback. The two
 * differ on failure: the reader returns an error, while the callback reports success and fills
 * with zeros. Both leave the cause in the shared record, and the last tests check how it is merged
 * and turned into one renderer error.
 */
#include "reading/source_reader.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/testing/sources.hpp"
#include "reading/failure_record.hpp"

namespace osmirapdf::render {
namespace {

using osmirapdf::testing::ScriptedSource;

// The byte at offset i is the digit i % 10, so the text read back shows where it came from.
std::string digits(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}

struct ReaderUnderTest {
  explicit ReaderUnderTest(std::string bytes)
      : source(std::make_shared<ScriptedSource>(std::move(bytes))),
        failures(std::make_shared<FailureRecord>()),
        file(SourceReader(cos::share_source(source), failures, 0)) {}

  SourceReader& reader() { return file.reader(); }
  // Calls the callback with the access structure's own parameter, as PDFium would. The string is
  // sized beforehand because the callback writes through a raw pointer.
  int block(unsigned long position, std::string& out, unsigned long size) {
    out.assign(size, '\0');
    return read_block(file.access()->m_Param, position,
                      reinterpret_cast<unsigned char*>(out.data()), size);
  }

  // Members are initialised in the order declared, and file is built from the two before it, so it
  // must stay last.
  std::shared_ptr<ScriptedSource> source;
  std::shared_ptr<FailureRecord> failures;
  FileAccess file;
};

TEST(SourceReaderTest, FillsABufferFromShortReadsAndStopsAtTheEnd) {
  ReaderUnderTest under(digits(25));
  under.source->most_per_read(4);
  std::string buffer(10, '\0');
  ASSERT_EQ(under.reader().seek(SeekFrom::Start, 18).value(), 18u);
  // Seven bytes remain after offset 18, and at four per read they take more than one source read.
  // Reaching the end gives a short count, then zero, and is not recorded as a failure.
  EXPECT_EQ(under.reader().read(buffer).value(), 7u);
  EXPECT_EQ(buffer.substr(0, 7), "8901234");
  EXPECT_EQ(under.reader().position(), 25u);
  EXPECT_EQ(under.reader().read(buffer).value(), 0u);
  EXPECT_TRUE(under.failures->take().empty());
}

TEST(SourceReaderTest, MissingAndFailedReadsAreRecordedAndRefused) {
  ReaderUnderTest under(digits(1000));
  under.source->withhold(100, 100).fail(500, 10);
  std::string buffer(150, '\0');
  ASSERT_TRUE(under.reader().seek(SeekFrom::Start, 50).has_value());
  // The read covers 50 to 199: the first 50 bytes are there and the next 100 are withheld.
  EXPECT_EQ(under.reader().read(buffer).error().message, "source refused a read");
  // The position moves past what was read; the rest of the read is what is missing.
  EXPECT_EQ(under.reader().position(), 100u);
  ASSERT_TRUE(under.reader().seek(SeekFrom::Start, 450).has_value());
  EXPECT_FALSE(under.reader().read(buffer).has_value());
  const std::vector<ReadFailure> failures = under.failures->take();
  ASSERT_EQ(failures.size(), 2u);
  // A range is a start and a length. Failures come out in the order they happened.
  EXPECT_EQ(std::get<cos::ByteRange>(failures[0]), (cos::ByteRange{100, 100}));
  EXPECT_EQ(std::get<cos::SourceFailure>(failures[1]).message, "bytes at 500 failed");
}

TEST(SourceReaderTest, SeeksFromEachOriginAndRefusesWhatFallsOutOfRange) {
  ReaderUnderTest under(digits(100));
  SourceReader& reader = under.reader();
  EXPECT_EQ(reader.seek(SeekFrom::Start, 40).value(), 40u);
  EXPECT_EQ(reader.seek(SeekFrom::Current, -15).value(), 25u);
  EXPECT_EQ(reader.seek(SeekFrom::End, -1).value(), 99u);
  EXPECT_EQ(reader.seek(SeekFrom::End, 50).value(), 150u);  // past the end reads nothing
  // 150 - 151 would be negative. A refused seek leaves the position where it was.
  EXPECT_EQ(reader.seek(SeekFrom::Current, -151).error().message, "seek out of range");
  EXPECT_EQ(reader.position(), 150u);
  EXPECT_EQ(reader.seek(SeekFrom::Start, std::numeric_limits<std::int64_t>::max()).value(),
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
  // This starts from the largest signed value, set just above. Twice that is 2^64 - 2, which still
  // fits an unsigned 64-bit position; adding it a third time overflows and is refused.
  EXPECT_TRUE(reader.seek(SeekFrom::Current, std::numeric_limits<std::int64_t>::max()).has_value());
  EXPECT_FALSE(reader.seek(SeekFrom::Current, std::numeric_limits<std::int64_t>::max()).has_value());
  EXPECT_FALSE(reader.seek(SeekFrom::Start, std::numeric_limits<std::int64_t>::min()).has_value());
  reader.rewind();
  EXPECT_EQ(reader.position(), 0u);

  ReaderUnderTest empty("");
  // With a length of zero, even one byte back from the end is before the start.
  EXPECT_EQ(empty.reader().seek(SeekFrom::End, -1).error().message, "seek out of range");
}

// PDFium stops the process when a block read inside a stream fails, so every block
// is answered in full: what the source could not give is zeros, and recorded.
TEST(SourceReaderTest, BlockCallbackFillsWhatTheSourceCannotGiveWithZeros) {
  ReaderUnderTest under(digits(300));
  std::string block;
  under.source->most_per_read(7);
  // Fifty bytes at no more than seven per read must be gathered from several reads.
  EXPECT_NE(under.block(10, block, 50), 0);
  EXPECT_EQ(block, digits(60).substr(10));
  EXPECT_TRUE(under.failures->take().empty());

  // A source whose bytes end before its stated length.
  under.source->claim_length(400);
  // The block covers 280 to 379 but the bytes stop at 300, so 20 digits are followed by 80 zeros.
  EXPECT_NE(under.block(280, block, 100), 0);
  EXPECT_EQ(block, digits(300).substr(280) + std::string(80, '\0'));
  std::vector<ReadFailure> failures = under.failures->take();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(std::get<cos::SourceFailure>(failures[0]).message,
            "the source ended before its length");

  // Bytes not delivered yet.
  under.source->withhold(20, 10);
  EXPECT_NE(under.block(15, block, 10), 0);
  EXPECT_EQ(block, std::string("56789") + std::string(5, '\0'));
  failures = under.failures->take();
  ASSERT_EQ(failures.size(), 1u);
  // Only the part of the gap inside the block is recorded: the block ends at 25, so 5 of the 10
  // withheld bytes are named.
  EXPECT_EQ(std::get<cos::ByteRange>(failures[0]), (cos::ByteRange{20, 5}));

  // Nothing thrown by the source reaches PDFium.
  under.source->throw_on_read();
  // A throwing source still gives a nonzero result, a block of zeros and one recorded failure.
  EXPECT_NE(under.block(0, block, 10), 0);
  EXPECT_EQ(block, std::string(10, '\0'));
  ASSERT_EQ(under.failures->take().size(), 1u);
}

TEST(FailureRecordTest, MergesTouchingRangesAndKeepsGapsApart) {
  struct Case {
    std::vector<cos::ByteRange> ranges;
    std::vector<cos::ByteRange> merged;
  };
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  // In order: touching ranges given out of order, ranges with a gap, overlapping and contained
  // ranges (100 to 150 and 120 to 220 give a length of 120), ranges at the top of the number
  // space, and no ranges. In the fourth case a start of kMost - 10 plus 100 would overflow, so the
  // end is held at kMost and the length becomes 10.
  const std::vector<Case> cases = {
      {{{200, 100}, {100, 100}}, {{100, 200}}},
      {{{100, 100}, {300, 100}}, {{100, 100}, {300, 100}}},
      {{{100, 50}, {100, 10}, {120, 100}}, {{100, 120}}},
      {{{kMost - 10, 100}, {kMost - 5, 1}}, {{kMost - 10, 10}}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_ranges(c.ranges), c.merged);
}

TEST(FailureRecordTest, TakingGivesTheFirstSourceFailureElseTheMergedRanges) {
  FailureRecord record;
  EXPECT_EQ(take_read_failures(record), std::nullopt);

  record.add(cos::ByteRange{200, 100});
  record.add(cos::ByteRange{100, 100});
  EXPECT_EQ(take_read_failures(record), RendererError(RendererError::DataPending{{{100, 200}}}));
  // Taking empties the record, so the same failure is not reported twice.
  EXPECT_EQ(take_read_failures(record), std::nullopt);

  record.add(cos::ByteRange{0, 1});
  record.add(cos::SourceFailure{"first"});
  record.add(cos::SourceFailure{"second"});
  // A source failure outranks missing ranges even when the range was recorded first, and the
  // earliest source failure is the one reported.
  EXPECT_EQ(take_read_failures(record), RendererError(RendererError::Source{{"first"}}));
}

}  // namespace
}  // namespace osmirapdf::render
