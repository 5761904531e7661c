/*
 * Checks which candidate numbers survive a selection by kept and marked sets, and that a batch of
 * ids reserved from an ObjectStore runs in sequence or fails as a whole.
 */
#include "osmirapdf/cos/object_numbers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::cos {
namespace {

using syntax::ObjectId;

TEST(ObjectNumbersTest, KeptNumbersFollowTheRule) {
  const std::set<std::uint32_t> candidates{1, 2, 3, 4};
  const std::set<std::uint32_t> marked{1, 2, 9};
  const std::set<std::uint32_t> kept{2, 4, 8};
  // 2 is marked, but being in kept outweighs that; 3 stays only because it is unmarked; 1 is
  // marked and not kept, so it drops out. 8 is kept but no candidate, so it is not added.
  EXPECT_EQ(kept_object_numbers(candidates, {.kept = kept, .marked = marked, .unmarked_too = true}),
            (std::set<std::uint32_t>{2, 3, 4}));
  EXPECT_EQ(kept_object_numbers(candidates, {.kept = kept, .marked = marked}),
            (std::set<std::uint32_t>{2, 4}));
  EXPECT_EQ(kept_object_numbers({}, {.kept = kept, .marked = marked, .unmarked_too = true}),
            std::set<std::uint32_t>{});
}

TEST(ObjectNumbersTest, ReservationsAreConsecutiveOrTheFirstFailure) {
  ObjectStore store(osmirapdf::testing::reader_over({"1", "2"}));
  // Objects 1 and 2 are taken by the base, so numbering starts at 3.
  EXPECT_EQ(reserve_object_ids(3, store),
            (std::vector<ObjectId>{{3, 0}, {4, 0}, {5, 0}}));
  EXPECT_EQ(reserve_object_ids(0, store), std::vector<ObjectId>{});

  Limits limits;
  // Leaves room for two of the three ids requested, so the failure comes midway through the batch.
  limits.max_object_number = 4;
  ObjectStore small(osmirapdf::testing::reader_over({"1", "2"}, {.limits = limits}));
  auto refused = reserve_object_ids(3, small);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "invalid-structure");
  // 3 and 4 were handed out before 5 failed; they stay used.
  EXPECT_EQ(small.state().next_number(), 5u);
}

}  // namespace
}  // namespace osmirapdf::cos
