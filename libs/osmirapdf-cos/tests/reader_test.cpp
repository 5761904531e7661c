/*
 * Checks how limits are filled from a request and how new_reader turns a finished XrefChain into a
 * Reader. A chain carries the warnings gathered before a reader existed; new_reader either records
 * them in a fixed order or, in strict mode, fails on the first. The last test covers the decode
 * budget, which lives on the reader and is refilled by the outermost NestingGuard.
 */
#include "osmirapdf/cos/reader.hpp"

#include <gtest/gtest.h>

#include "osmirapdf/cos/limits.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::cos {
namespace {

TEST(LimitsTest, RequestWithoutValuesGivesTheDefaults) {
  const Limits limits = limits_from_request({});
  EXPECT_EQ(limits, Limits{});
  // Position is the field index, so the order here must follow limits_field. If a limit is added
  // without a value here, the array's last element is zero and the comparison fails unless that
  // default is 0.
  const std::uint64_t defaults[limits_field_count] = {
      256,  67'108'864, 1'073'741'824, 8,          32, 256,         64,          16'777'216,
      4096, 8'388'607,  1000,          10'000'000, 32, 268'435'456, 268'435'456, 65'536};
  for (std::size_t i = 0; i < limits_field_count; ++i)
    EXPECT_EQ(limits_field(limits, i), defaults[i]) << "field " << i;
}

TEST(LimitsTest, RequestValuesReplaceDefaultsAndObjectNumberIsClamped) {
  std::array<std::optional<std::uint64_t>, limits_field_count> values{};
  values[4] = 7;
  // Above 32 bits: the result must be the 32-bit maximum, where plain truncation would give
  // 705,032,704.
  values[9] = 5'000'000'000ull;
  values[14] = 0;
  const Limits limits = limits_from_request(values);
  EXPECT_EQ(limits.max_reference_depth, 7u);
  EXPECT_EQ(limits.max_object_number, 4'294'967'295u);
  EXPECT_EQ(limits.max_read_window, 0u);
  // A window of 0 is stored as given; the bound raises it to 1 when it is read.
  EXPECT_EQ(read_window_bound(limits), 1u);
  EXPECT_EQ(limits.max_nesting_depth, 256u);
}

XrefChain chain_with_pending_warnings() {
  XrefChain chain;
  // Both lists are given in descending order to tell their treatment apart: these offsets are
  // reported as listed, the object numbers below in ascending order.
  chain.ignored_xrefstm = {700, 300};
  chain.out_of_range = {9'000'001, 9'000'000};
  chain.key_skipped = true;
  chain.filter_chars_skipped = true;
  chain.entries = {{3, XrefInUse{10, 0}}, {8, XrefFree{}}};
  chain.free_head = 8;
  return chain;
}

TEST(NewReaderTest, PendingWarningsAreRecordedInOrder) {
  OpeningContext context{"1.7", testing::memory_source("%PDF-1.7"), Limits{}, false};
  auto reader = new_reader(context, chain_with_pending_warnings(), 123, WarningSink{});
  ASSERT_TRUE(reader.has_value());
  const std::vector<Warning> expected = {warning::XrefstmIgnored{700},
                                         warning::XrefstmIgnored{300},
                                         warning::ObjectNumberOutOfRange{9'000'000},
                                         warning::ObjectNumberOutOfRange{9'000'001},
                                         warning::DictionaryKeySkipped{},
                                         warning::FilterCharactersSkipped{}};
  EXPECT_EQ(recorded_warnings(*reader), expected);
  // Object 8 is free, so free entries count towards the highest number.
  EXPECT_EQ(reader->highest_number(), 8u);
  EXPECT_EQ(reader->startxref(), 123u);
  EXPECT_EQ(reader->free_head(), 8u);
  EXPECT_EQ(reader->budget, Limits{}.decode_budget);
  EXPECT_FALSE(reader->repaired());
  EXPECT_FALSE(reader->security().has_value());
}

TEST(NewReaderTest, StrictModeRefusesTheFirstPendingWarning) {
  OpeningContext context{"1.7", testing::memory_source("%PDF-1.7"), Limits{}, true};
  auto reader = new_reader(context, chain_with_pending_warnings(), 123, WarningSink{});
  ASSERT_FALSE(reader.has_value());
  const auto* strict = reader.error().get_if<ReadError::Strict>();
  ASSERT_NE(strict, nullptr);
  EXPECT_EQ(strict->warning, Warning(warning::XrefstmIgnored{700}));
  // Nothing pending: strict mode builds the reader; no entries, no highest number.
  auto empty = new_reader(context, XrefChain{}, std::nullopt, WarningSink{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->highest_number().has_value());
}

TEST(NestingGuardTest, OutermostEntryResetsTheBudget) {
  OpeningContext context{std::nullopt, testing::memory_source("x"), Limits{}, false};
  auto reader = new_reader(context, XrefChain{}, std::nullopt, WarningSink{});
  ASSERT_TRUE(reader.has_value());
  reader->budget = 5;
  {
    NestingGuard outer(*reader);
    EXPECT_EQ(reader->budget, Limits{}.decode_budget);
    // Spent again so that a refill by the inner guard would show.
    reader->budget = 5;
    NestingGuard inner(*reader);
    EXPECT_EQ(reader->budget, 5u);
    EXPECT_EQ(reader->nesting_depth, 2u);
  }
  // Both guards have left scope, each giving back its level.
  EXPECT_EQ(reader->nesting_depth, 0u);
}

}  // namespace
}  // namespace osmirapdf::cos
