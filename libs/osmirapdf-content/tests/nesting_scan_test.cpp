#include "osmirapdf/content/write/nesting_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace osmirapdf::content {
namespace {

NestingScan scan(const std::vector<std::string>& segments, const cos::Limits& limits = {}) {
  const std::vector<syntax::BytesView> views(segments.begin(), segments.end());
  auto result = scan_content_nesting(views, limits);
  EXPECT_TRUE(result) << result.error().message();
  return result ? *result : NestingScan{};
}

TEST(NestingScanTest, WrappedOnlyWhenALoneQIsClosedBySegmentOfClosers) {
  struct Case {
    std::vector<std::string> segments;
    bool wrapped;
  };
  const std::vector<Case> cases{
      {{" q\n", "0 0 m 10 10 l S", "\nQ\n"}, true},
      {{"q", "/P BMC BT (a) Tj", "\nEMC\nET\nQ\n"}, true},
      {{"q 1 0 0 1 5 5 cm", "0 0 m S", "Q"}, false},  // the first segment is more than q
      {{"q", "BT ET Q"}, false},                       // the return's segment holds BT
      {{"q", "Q", "0 g"}, false},                      // an operator at depth 0 after it
      {{"q", "Q", "q Q"}, true},                       // q and Q at depth 0 are allowed
      {{"q", "0 0 m S", "Q Q"}, false},                // an unmatched Q after the return
      {{"q", "0 0 m S"}, false},                       // never returns
      {{"q"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& segment : c.segments) label += "[" + segment + "]";
    SCOPED_TRACE(label);
    EXPECT_EQ(scan(c.segments).wrapped, c.wrapped);
  }
}

TEST(NestingScanTest, CountsDepthsAndFindsUnmatchedQInTheirSegments) {
  const NestingScan single = scan({"Q q Q"});
  EXPECT_EQ(single.unmatched_q, (std::vector<UnmatchedQ>{{0, 0}}));
  EXPECT_EQ(single.depth, 0u);
  EXPECT_EQ(single.max_depth, 1u);

  const NestingScan spread = scan({"q q 0 g", "Q Q  Q", "BT /P BMC (x) Tj EMC EMC EMC /Q BDC"});
  EXPECT_EQ(spread.unmatched_q, (std::vector<UnmatchedQ>{{1, 5}}));
  EXPECT_EQ(spread.max_depth, 2u);
  EXPECT_EQ(spread.marked_depth, 1u);  // the extra EMC never goes below zero
  EXPECT_TRUE(spread.in_text);
  EXPECT_EQ(spread.last_op_segment, 2u);

  EXPECT_EQ(scan({"EMC EMC"}).marked_depth, 0u);
  EXPECT_FALSE(scan({"BT ET"}).in_text);
}

TEST(NestingScanTest, PlacesOperationsByTheirKeyword) {
  // The joined text is "abc\nq": q at position 4 is offset 0 of the second segment,
  // and the three letters are an operation of their own.
  const NestingScan two = scan({"abc", "Q"});
  EXPECT_EQ(two.unmatched_q, (std::vector<UnmatchedQ>{{1, 0}}));
  EXPECT_TRUE(scan({"abc"}).any_op);
  EXPECT_EQ(scan({"abc", "q"}).last_op_segment, 1u);
  // Operands before a cut belong to the operation whose keyword follows it.
  EXPECT_EQ(scan({"1 2", "3 re"}).last_op_segment, 1u);
  // A string left open swallows the next segment: its last operation stays behind.
  const NestingScan open = scan({"0 g (never", "q"});
  EXPECT_EQ(open.last_op_segment, 0u);
  EXPECT_EQ(open.depth, 0u);

  const NestingScan none = scan({});
  EXPECT_EQ(none, NestingScan{});
}

TEST(NestingScanTest, PassesTheLexerLimitFailureOn) {
  cos::Limits limits;
  limits.max_nesting_depth = 2;
  const std::vector<syntax::BytesView> segments{"[[[1]]] n"};
  const auto result = scan_content_nesting(segments, limits);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "limit-exceeded");
}

}  // namespace
}  // namespace osmirapdf::content
