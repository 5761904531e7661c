/*
 * Checks that AppendedSource presents a base source and a block of appended bytes as one run of
 * bytes, and that SharedBytes serves a shared buffer without copying it. ChoppySource stands in
 * for a base that answers short or fails, so the tests can see whether reads are carried on across
 * short answers, over the seam and up to a failure. ReadCase lists the offset, the size asked for
 * and the count expected.
 */
#include "osmirapdf/cos/appended_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <variant>

namespace osmirapdf::cos {
namespace {

using syntax::Bytes;

// The letters repeat after 26. The tests give the base lower-case and the tail upper-case letters,
// so a byte taken from the wrong side shows up in a comparison.
Bytes letters(std::size_t n, char first) {
  Bytes bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(first + i % 26);
  return bytes;
}

// A base that answers at most `most` bytes a read and fails at and after `failing_from`.
class ChoppySource final : public ByteSource {
 public:
  ChoppySource(Bytes bytes, std::size_t most, std::uint64_t failing_from)
      : bytes_(std::move(bytes)), most_(most), failing_from_(failing_from) {}
  std::uint64_t length() const override { return bytes_.size(); }
  ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override {
    // Failure is tested before the end, so an offset past both is a failure and not an empty read.
    // The check looks at the starting offset alone: a read that starts earlier may run past
    // failing_from_.
    if (offset >= failing_from_) return SourceFailure{"gone"};
    if (offset >= bytes_.size()) return std::size_t{0};
    const std::size_t count = std::min<std::uint64_t>({buffer.size(), bytes_.size() - offset, most_});
    std::copy_n(bytes_.data() + offset, count, buffer.data());
    return count;
  }

 private:
  Bytes bytes_;
  std::size_t most_;
  std::uint64_t failing_from_;
};

struct ReadCase {
  std::uint64_t offset;
  std::size_t asked;
  std::size_t got;
};

TEST(AppendedSourceTest, ReadsTheBaseThenTheAppendedBytesAcrossTheSeam) {
  const Bytes base = letters(100, 'a');
  const Bytes tail = letters(20, 'A');
  const Bytes whole = base + tail;
  // With 1000 the base can answer a request in one go; with 7 a read has to be put together from
  // many short answers.
  for (const std::size_t most : {std::size_t{1000}, std::size_t{7}}) {
    const AppendedSource source(
        std::make_shared<ChoppySource>(base, most, std::numeric_limits<std::uint64_t>::max()),
        std::make_shared<const Bytes>(tail));
    EXPECT_EQ(source.length(), 120u);
    EXPECT_FALSE(source.whole_contents().has_value());
    // The read of 50 at 90 gets the last 10 base bytes and all 20 appended ones, hence 30. Offsets
    // 120 and 121, at and past the end, give 0 and not a failure.
    for (const ReadCase& read : {ReadCase{90, 50, 30}, ReadCase{0, 120, 120}, ReadCase{100, 50, 20},
                                 ReadCase{110, 5, 5}, ReadCase{120, 5, 0}, ReadCase{121, 5, 0},
                                 ReadCase{3, 0, 0}}) {
      std::string buffer(read.asked, '\0');
      const ReadAnswer answer = source.read_at(read.offset, buffer);
      ASSERT_TRUE(std::holds_alternative<std::size_t>(answer)) << read.offset;
      const std::size_t got = std::get<std::size_t>(answer);
      EXPECT_EQ(got, read.got) << "at " << read.offset << " per read " << most;
      // substr throws when its start lies past the end, so offset 121 is brought back to 120.
      EXPECT_EQ(buffer.substr(0, got), whole.substr(std::min<std::size_t>(read.offset, 120), got));
    }
  }
}

TEST(AppendedSourceTest, ABaseFailureEndsTheReadWithWhatWasRead) {
  const AppendedSource source(std::make_shared<ChoppySource>(letters(100, 'a'), 10, 50),
                              std::make_shared<const Bytes>(letters(20, 'A')));
  std::string buffer(80, '\0');
  // Reads of 10 at 30 and 40 succeed and the one at 50 fails, so 20 bytes are reported. The read
  // at 60 below has nothing to report and returns the failure itself.
  const ReadAnswer partial = source.read_at(30, buffer);
  ASSERT_TRUE(std::holds_alternative<std::size_t>(partial));
  EXPECT_EQ(std::get<std::size_t>(partial), 20u);
  EXPECT_TRUE(std::holds_alternative<SourceFailure>(source.read_at(60, buffer)));
  // The appended bytes do not depend on the base being readable.
  const ReadAnswer tail = source.read_at(105, buffer);
  ASSERT_TRUE(std::holds_alternative<std::size_t>(tail));
  // Offset 105 is 5 bytes into the 20 appended ones, which leaves 15.
  EXPECT_EQ(std::get<std::size_t>(tail), 15u);
}

TEST(AppendedSourceTest, EmptyOnlyWithNothingOnEitherSide) {
  const auto empty = std::make_shared<MemoryByteSource>(Bytes{});
  EXPECT_TRUE(AppendedSource(empty, nullptr).is_empty());
  EXPECT_TRUE(AppendedSource(empty, std::make_shared<const Bytes>()).is_empty());
  EXPECT_FALSE(AppendedSource(empty, std::make_shared<const Bytes>("x")).is_empty());
}

TEST(SharedBytesTest, ReadsClipToTheEndAndTheWholeIsInPlace) {
  const auto bytes = std::make_shared<const Bytes>(letters(10, 'a'));
  const SharedBytes source(bytes);
  std::string buffer(4, '\0');
  for (const ReadCase& read : {ReadCase{0, 4, 4}, ReadCase{8, 4, 2}, ReadCase{10, 4, 0}, ReadCase{12, 4, 0}}) {
    const ReadAnswer answer = source.read_at(read.offset, std::span(buffer).first(read.asked));
    ASSERT_TRUE(std::holds_alternative<std::size_t>(answer));
    EXPECT_EQ(std::get<std::size_t>(answer), read.got) << read.offset;
  }
  ASSERT_TRUE(source.whole_contents().has_value());
  // Equal pointers show that the whole contents are the shared buffer itself, not a copy.
  EXPECT_EQ(source.whole_contents()->data(), bytes->data());
}

}  // namespace
}  // namespace osmirapdf::cos
