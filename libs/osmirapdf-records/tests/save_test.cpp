/*
 * Checks the save constraint and the fetch clamping against fixed cases, with no document or
 * engine involved.
 */
#include <gtest/gtest.h>

#include <vector>

#include "osmirapdf/records/save.hpp"

namespace osmirapdf::records {
namespace {

TEST(SaveRecordsTest, ConstraintFromSignaturesAndRewriteReasons) {
  struct Row {
    bool s, r, v, m;
    SaveConstraint expected;
  };
  // Malformed signature data weighs like a signature: with a rewrite reason or a violation it
  // gives Conflict even unsigned.
  const std::vector<Row> rows = {
      {true, true, false, false, SaveConstraint::Conflict},
      {true, false, false, true, SaveConstraint::AppendOnly},
      {true, false, true, false, SaveConstraint::Conflict},
      {false, true, false, false, SaveConstraint::RequiresRewrite},
      {false, true, false, true, SaveConstraint::Conflict},
      {false, false, false, true, SaveConstraint::AppendOnly},
      {false, false, true, true, SaveConstraint::Conflict},
      {false, false, false, false, SaveConstraint::Free},
  };
  for (const Row& row : rows)
    EXPECT_EQ(save_constraint(row.s, row.r, row.v, row.m), row.expected)
        << row.s << row.r << row.v << row.m;
}

TEST(SaveRecordsTest, FetchStopsAtTheEndTheRequestAndTheChunkLimit) {
  // An offset equal to the length is accepted and leaves zero bytes.
  EXPECT_EQ(fetch_range(10, 10, 5), (FetchRange{10, 0}));
  EXPECT_EQ(fetch_range(10, 4, 100), (FetchRange{4, 6}));
  EXPECT_EQ(fetch_range(10, 4, 3), (FetchRange{4, 3}));
  // From offset 1, kMaxFetchChunk + 99 bytes remain and the request is larger still, so the limit
  // decides.
  EXPECT_EQ(fetch_range(kMaxFetchChunk + 100, 1, 0xFFFFFFFF), (FetchRange{1, kMaxFetchChunk}));
  EXPECT_FALSE(fetch_range(10, 11, 1));
}

}  // namespace
}  // namespace osmirapdf::records
