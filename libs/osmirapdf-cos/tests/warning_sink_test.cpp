/*
 * Checks how push_warning fills a WarningSink: repeats are folded by identity, a cap ends the list
 * with one truncation mark, and strict mode returns the warning as an error. The fixture gives
 * each test a fresh sink and a non-strict push, and the lists are compared in the order of
 * pushing.
 */
#include "osmirapdf/cos/warning_sink.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace osmirapdf::cos {
namespace {

class WarningSinkTest : public ::testing::Test {
 protected:
  // A failed ASSERT leaves only this helper; the calling test runs on and shows further failures.
  void push(const Warning& w, std::uint64_t cap = 1000) {
    ASSERT_TRUE(push_warning(sink, w, cap, false).has_value());
  }
  WarningSink sink;
};

TEST_F(WarningSinkTest, RepeatsAreRecordedAndCountedOnce) {
  const Warning w = warning::InvalidBox{.object = 3, .key = "MediaBox", .page_index = 0};
  push(w);
  push(w);
  // Fields outside the identity do not make a new warning.
  push(warning::StaleGeneration{.object = 12, .generation = 0});
  push(warning::StaleGeneration{.object = 12, .generation = 7});
  push(warning::ExtractNeedsOcr{.status = "image", .page_index = 1});
  push(warning::ExtractNeedsOcr{.status = "outlines", .page_index = 1});
  // Six pushes leave three entries: InvalidBox, StaleGeneration for object 12 and ExtractNeedsOcr
  // for page 1.
  ASSERT_EQ(sink.warnings().size(), 3u);
  EXPECT_EQ(sink.warnings()[0], w);
  EXPECT_EQ(sink.warnings()[1], Warning(warning::StaleGeneration{.object = 12, .generation = 0}));
  EXPECT_EQ(sink.distinct_count(), 3u);
  EXPECT_FALSE(sink.truncated());
}

TEST_F(WarningSinkTest, EachIdentityFieldTellsWarningsApart) {
  push(warning::ContentUnbalancedQ{.object = 4, .stream_offset = 10});
  push(warning::ContentUnbalancedQ{.object = 4, .stream_offset = 11});  // number
  push(warning::ContentUnbalancedBt{.object = 4, .stream_offset = 10});  // code
  push(warning::FlateTruncated{.object = {}});
  push(warning::FlateTruncated{.object = 0});  // known object 0 is not "no object"
  push(warning::InvalidEntry{.object = 1, .key = "A"});
  push(warning::InvalidEntry{.object = 1, .key = "AB"});  // detail, by length
  // The sign counts: -1 and 1 would merge if only the magnitude were compared.
  push(warning::InvalidPageLabel{.start = -1});
  push(warning::InvalidPageLabel{.start = 1});
  EXPECT_EQ(sink.warnings().size(), 9u);
  EXPECT_EQ(sink.distinct_count(), 9u);
}

TEST_F(WarningSinkTest, TheCapKeepsTheFirstWarningsThenOneTruncationMark) {
  // With a cap of 3, objects 1 to 3 are recorded, object 4 adds the mark, and 5 and 6 leave no
  // trace.
  for (std::uint32_t n = 1; n <= 6; ++n) push(warning::OutlineCycle{.object = n}, 3);
  push(warning::OutlineCycle{.object = 1}, 3);
  const std::vector<Warning> expected{
      warning::OutlineCycle{.object = 1}, warning::OutlineCycle{.object = 2},
      warning::OutlineCycle{.object = 3}, warning::WarningsTruncated{}};
  EXPECT_EQ(sink.warnings(), expected);
  EXPECT_TRUE(sink.truncated());
  // The fourth set the flag; everything after it was dropped before counting.
  EXPECT_EQ(sink.distinct_count(), 4u);
}

TEST_F(WarningSinkTest, ACapOfZeroRecordsOnlyTheTruncationMark) {
  // The first push is already over the cap, so the mark takes its place; the second adds nothing.
  push(warning::MissingHeader{}, 0);
  push(warning::XrefRepaired{}, 0);
  const std::vector<Warning> expected{warning::WarningsTruncated{}};
  EXPECT_EQ(sink.warnings(), expected);
  EXPECT_TRUE(sink.truncated());
}

TEST_F(WarningSinkTest, StrictModeRefusesWithTheWarningAndRecordsNothing) {
  const Warning w = warning::StreamLengthRecovered{.object = 5};
  const auto result = push_warning(sink, w, 1000, true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ReadError::Kind::Strict);
  EXPECT_EQ(result.error().code(), "strict");
  ASSERT_NE(result.error().get_if<ReadError::Strict>(), nullptr);
  EXPECT_EQ(result.error().get_if<ReadError::Strict>()->warning, w);
  EXPECT_TRUE(sink.warnings().empty());
  EXPECT_EQ(sink.distinct_count(), 0u);
  // Strict refuses even once the sink is full.
  push(warning::MissingHeader{}, 0);
  EXPECT_FALSE(push_warning(sink, w, 0, true).has_value());
}

}  // namespace
}  // namespace osmirapdf::cos
