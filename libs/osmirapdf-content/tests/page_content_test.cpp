/*
 * Parses small content streams into operations, objects and marked sequences, then writes edited
 * content back to bytes. The parse joins the streams into one source text, and the offsets that
 * operations and segments carry into that text drive the lookups by position and the write-back.
 * The write-back tests edit the parsed content in place by adding operations, cutting ranges or
 * marking segments, and compare the exact bytes of each output.
 */
#include "osmirapdf/content/page_content.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/content/write_back.hpp"

namespace osmirapdf::content {
namespace {

// Streams are numbered by their position in the list. A failed parse is recorded as a test failure
// and gives empty content, so the caller can carry on; tests that expect an error call
// parse_content themselves.
PageContent parse(std::vector<std::string> streams, const cos::Limits& limits = {}) {
  std::vector<DecodedStream> decoded;
  for (std::size_t i = 0; i < streams.size(); ++i) decoded.push_back({i, std::nullopt, streams[i]});
  auto content = parse_content(model::ElementId{}, decoded, limits);
  EXPECT_TRUE(content.has_value());
  return content ? std::move(*content) : PageContent{};
}

// The operations run from first up to but not including end: "0 0 m 1 1 l S" holds m, l and S, so
// its path is 0 to 3.
struct Span {
  ContentObjectKind kind;
  std::uint64_t first;
  std::uint64_t end;
  friend bool operator==(const Span&, const Span&) = default;
};

std::vector<Span> spans(const PageContent& content) {
  std::vector<Span> out;
  for (const ContentObject& object : content.objects) {
    out.push_back({object.kind, object.first_op, object.end_op});
  }
  return out;
}

TEST(PageContentTest, EmptyInputGivesEmptyContent) {
  const PageContent content = parse({});
  EXPECT_TRUE(content.ops.empty() && content.objects.empty() && content.sequences.empty());
  EXPECT_TRUE(content.source_text.empty());
}

TEST(PageContentTest, StreamsAreJoinedWithOneLineFeed) {
  const PageContent content = parse({"q", "Q"});
  EXPECT_EQ(content.source_text, "q\nQ");
  ASSERT_EQ(content.segments.size(), 2u);
  // In "q\nQ" the joining line feed is byte 1. The first segment ends at 1 and the second starts
  // at 2, so that byte belongs to neither.
  EXPECT_EQ(content.segments[0].end, 1u);
  EXPECT_EQ(content.segments[1].start, 2u);
  ASSERT_EQ(content.ops.size(), 2u);
  // An operation's source begins where the one before it ended, so the line feed counts toward Q,
  // while token_start skips the white space and points at the first token.
  EXPECT_EQ(content.ops[1].source, (SourceRange{1, 3}));
  EXPECT_EQ(content.ops[1].token_start, 2u);
}

TEST(PageContentTest, OperationsGroupIntoObjects) {
  using K = ContentObjectKind;
  // A path takes in its clipping and painting operators, but an operator that doesn't belong to a
  // path, such as q, ends it unpainted. In "BT BT ET ET" the second BT opens nothing new, the
  // first ET closes the object and the last ET stays outside, which gives 0 to 3. An inline image
  // from BI to EI is a single operation.
  const std::vector<std::pair<std::string, std::vector<Span>>> cases = {
      {"0 0 m 1 1 l S", {{K::Path, 0, 3}}},
      {"0 0 m 1 1 l W n", {{K::Path, 0, 4}}},
      {"0 0 m 1 1 l q", {{K::Path, 0, 2}}},
      {"q 0 0 1 1 re", {{K::Path, 1, 2}}},
      {"BT /F1 1 Tf 1 1 Td (a) Tj", {{K::Text, 0, 4}}},
      {"BT BT ET ET", {{K::Text, 0, 3}}},
      {"q /Im0 Do Q /Sh sh BI /W 1 /H 1 /CS /G /BPC 8 ID x EI",
       {{K::XObject, 1, 2}, {K::Shading, 3, 4}, {K::Image, 4, 5}}},
  };
  for (const auto& [text, expected] : cases) {
    const PageContent content = parse({text});
    EXPECT_EQ(spans(content), expected) << text;
    for (std::size_t i = 0; i < content.objects.size(); ++i) EXPECT_EQ(content.objects[i].id, i);
  }
}

TEST(PageContentTest, MarkedSequencesCarryTheirMcidsAndEnclosingObjects) {
  PageContent content = parse({"/P << /MCID 5 >> BDC BT (a) Tj ET EMC"});
  ASSERT_EQ(content.sequences.size(), 1u);
  EXPECT_EQ(content.sequences[0].mcid, 5);
  // The end is the index of the EMC itself: BDC is 0, BT 1, Tj 2, ET 3 and EMC 4.
  EXPECT_EQ(content.sequences[0].end, 4u);
  EXPECT_EQ(content.sequences[0].tag, "P");
  EXPECT_EQ(content.objects[0].enclosing, std::vector<std::size_t>{0});
  EXPECT_EQ(painted_mcids(content), std::set<std::int64_t>{5});
  EXPECT_EQ(content_object_mcids(content, 0), std::set<std::int64_t>{5});
  EXPECT_FALSE(unmarked_painting(content.ops));
  EXPECT_TRUE(object_paints(content, 0));

  // Showing an empty string paints nothing, so the MCID isn't reported as painted although the
  // text object stands inside the sequence.
  content = parse({"/P << /MCID 5 >> BDC BT () Tj ET EMC"});
  EXPECT_TRUE(painted_mcids(content).empty());
  EXPECT_FALSE(object_paints(content, 0));

  // Three sequences without an MCID: the first names its properties instead of giving a
  // dictionary, the second has no tag and a real number as its MCID, and the third is a plain BMC.
  // The extra EMC closes nothing and adds no sequence.
  content = parse({"/Span /P1 BDC EMC << /MCID 2.0 >> BDC EMC EMC /X BMC 0 0 m f"});
  ASSERT_EQ(content.sequences.size(), 3u);
  EXPECT_FALSE(content.sequences[0].mcid);
  EXPECT_FALSE(content.sequences[1].mcid);
  EXPECT_EQ(content.sequences[1].tag, "");
  EXPECT_FALSE(content.sequences[2].end);  // no EMC: runs to the end

  // Text shown through an array counts as unmarked painting, but a Do on its own doesn't.
  EXPECT_TRUE(unmarked_painting(parse({"BT [(a) 1] TJ ET"}).ops));
  EXPECT_FALSE(unmarked_painting(parse({"/Im Do"}).ops));
}

TEST(PageContentTest, OperationsAreFoundByKeywordPosition) {
  PageContent content = parse({"1 w BI /W 1 ID x EI q"});
  // Offsets are those of the keywords: w is at 2, BI at 4 and q at 20. Offset 5 lies inside BI, so
  // nothing is found and the index is that of the next operation, 2.
  EXPECT_EQ(op_at_position(content, 2, 9), (OpPosition{true, 0}));
  EXPECT_EQ(op_at_position(content, 4, 9), (OpPosition{true, 1}));
  EXPECT_EQ(op_at_position(content, 20, 9), (OpPosition{true, 2}));
  EXPECT_EQ(op_at_position(content, 5, 9), (OpPosition{false, 2}));
  // Once the operations have changed, offsets no longer lead to an index, so the caller's fallback
  // of 9 comes back as not found.
  content.ops_changed = true;
  EXPECT_EQ(op_at_position(content, 2, 9), (OpPosition{false, 9}));
}

TEST(PageContentTest, LimitsFailTheParse) {
  cos::Limits limits;
  // The count runs across streams: "q q" stays at the limit of 2 and the Q of the next stream goes
  // over it.
  limits.max_content_operations = 2;
  std::vector<DecodedStream> streams{{0, std::nullopt, "q q"}, {1, std::nullopt, "Q"}};
  auto content = parse_content(model::ElementId{}, streams, limits);
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error(),
            cos::ReadError::limit_exceeded(syntax::LimitKind::MaxContentOperations));
  // The operation limit of 2 still holds here, so this also shows that the decode budget is the
  // error reported when both are exceeded.
  limits.decode_budget = 3;
  content = parse_content(model::ElementId{}, streams, limits);
  EXPECT_EQ(content.error(), cos::ReadError::limit_exceeded(syntax::LimitKind::DecodeBudget));
}

// Bytes the lexer skips are warned of only by a walk of the text, so the parse says
// whether there were any, wherever they stood.
TEST(PageContentTest, TheParseSaysWhetherItSkippedBytes) {
  // A comment doesn't count as skipped, but operands with no operator after them do, as do a stray
  // delimiter, an open string and an inline image without its EI.
  const std::pair<const char*, bool> cases[] = {
      {"q 1 0 0 1 5 5 cm BT (a) Tj ET Q", false}, {"% a comment only", false}, {"", false},
      {"q ) Q", true},                           {"q (open", true},          {"0 0 m f 1 2 3", true},
      {"q BI /W 1 ID xx", true},
  };
  for (const auto& [text, skipped] : cases) EXPECT_EQ(parse({text}).bytes_skipped, skipped) << text;
}

TEST(PageContentTest, BoundsNarrowToTheirIntersection) {
  using model::Rect;
  EXPECT_EQ(intersect_bounds(std::nullopt, Rect{0, 0, 10, 10}), (Rect{0, 0, 10, 10}));
  EXPECT_EQ(intersect_bounds(Rect{0, 0, 10, 10}, Rect{5, 5, 20, 20}), (Rect{5, 5, 10, 10}));
  // Disjoint rectangles give an empty one at the larger lower corner instead of one with its sides
  // swapped: x runs from max(0, 20) = 20 to min(10, 30) = 10, and the upper side is raised to 20.
  EXPECT_EQ(intersect_bounds(Rect{0, 0, 10, 10}, Rect{20, 20, 30, 30}), (Rect{20, 20, 20, 20}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN coordinate doesn't narrow its side, so x1 stays 0 and y2 stays 10 while the other two
  // sides move in.
  EXPECT_EQ(intersect_bounds(Rect{0, 0, 10, 10}, Rect{nan, 2, 8, nan}), (Rect{0, 2, 8, 10}));
}

// Write-back.

ContentOp new_op(const char* text, std::vector<syntax::Object> operands, std::uint64_t anchor) {
  ContentOp op = content_op_from_text(text, std::move(operands));
  // A new operation has no source range. Its token_start serves as the anchor instead, the offset
  // in the source text at which the write-back places it.
  op.token_start = anchor;
  return op;
}

TEST(WriteBackTest, UneditedContentWritesNothingOrItsBytes) {
  const PageContent content = parse({"q 1 0 0 1 0 0 cm % keep\n", "  Q\r\n"});
  // Without force an unedited segment gives no bytes at all, which differs from an empty string.
  // With force it gives its own bytes, down to the comment and the CR LF.
  for (const SegmentOutput& output : serialize_page_content(content, false)) {
    EXPECT_FALSE(output.bytes);
  }
  const auto forced = serialize_page_content(content, true);
  EXPECT_EQ(forced[0].bytes, "q 1 0 0 1 0 0 cm % keep\n");
  EXPECT_EQ(forced[1].bytes, "  Q\r\n");
}

TEST(WriteBackTest, CutsAndInsertionsKeepEveryOtherByte) {
  PageContent content = parse({"q 0 0 10 10 re f Q"});
  content.segment_changed[0] = 1;
  // Bytes 2 to 16 are "0 0 10 10 re f", so "q " and " Q" remain around the cut. The new operations
  // come last in the list, after Q, yet they are written at offset 2 because their anchor decides
  // the place. Sharing one anchor, they keep their list order.
  content.removed_ranges.push_back({2, 16});
  const auto anchor = content.ops[1].token_start;
  content.ops.push_back(new_op("rg", {1, 0, 0}, anchor));
  content.ops.push_back(new_op("re", {0, 0, 5, 5.5}, anchor));
  const auto out = serialize_page_content(content, false);
  EXPECT_EQ(out[0].bytes, "q \n1 0 0 rg\n0 0 5 5.5 re\n Q");
}

TEST(WriteBackTest, InsertionsAtTheEndGetALineFeedUnlessAfterALineEnd) {
  // A line feed goes in front unless the text already ends in a line feed or a carriage return.
  // The case with a NUL gives its length, 10 bytes, because the literal would otherwise end at the
  // NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0 0 m f", "0 0 m f\n0 g\n"},
      {"0 0 m f\n", "0 0 m f\n0 g\n"},
      // A comment that ends in a delimiter must not swallow the new operations.
      {"0 0 m f % see (", "0 0 m f % see (\n0 g\n"},
      {"0 0 m f %%", "0 0 m f %%\n0 g\n"},
      {"0 0 m f % see ( ", "0 0 m f % see ( \n0 g\n"},
      {"0 0 m f\r", "0 0 m f\r0 g\n"},
      {std::string("0 0 m f %\0", 10), std::string("0 0 m f %\0\n0 g\n", 15)},
      {"[(a)] TJ", "[(a)] TJ\n0 g\n"},
  };
  for (const auto& [text, expected] : cases) {
    PageContent content = parse({text});
    content.ops.push_back(new_op("g", {0}, text.size()));
    EXPECT_EQ(serialize_page_content(content, true)[0].bytes, expected) << text;
  }
}

TEST(WriteBackTest, InsertionsAtTheEndGoBeforeBytesTheLexerSkipped) {
  // New operations can't simply follow skipped bytes: in "q (open" the string would swallow them,
  // and after "0 0 m f 1 2 3" the leftover numbers would become operands of g. They go right after
  // the last whole operation, or at the very start when there is none.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0 0 m f 1 2 3", "0 0 m f\n0 g\n 1 2 3"},
      {"q (open", "q\n0 g\n (open"},
      {"q BI /W 1 ID xx", "q\n0 g\n BI /W 1 ID xx"},
      {"<< /A [1 2", "0 g\n<< /A [1 2"},
  };
  for (const auto& [text, expected] : cases) {
    PageContent content = parse({text});
    content.ops.push_back(new_op("g", {0}, text.size()));
    const auto bytes = serialize_page_content(content, true)[0].bytes;
    EXPECT_EQ(bytes, expected) << text;
    // Parsing the result again proves that g is still read as an operation with the skipped bytes
    // behind it.
    const PageContent again = parse({*bytes});
    ASSERT_FALSE(again.ops.empty()) << text;
    EXPECT_EQ(again.ops.back().operator_text, "g") << text;
  }
}

TEST(WriteBackTest, GroupAnchoredBetweenStreamsBelongsToTheFirst) {
  PageContent content = parse({"q", "Q"});
  // Offset 1 is the end of the first segment and also the joining line feed, so the new operation
  // goes to the first stream and the second keeps its bytes.
  content.ops.insert(content.ops.begin() + 1, new_op("w", {2}, 1));
  const auto out = serialize_page_content(content, true);
  EXPECT_EQ(out[0].bytes, "q\n2 w\n");
  EXPECT_EQ(out[1].bytes, "Q");
}

TEST(WriteBackTest, SourceTextIsBorrowedUntilAnOperationIsNew) {
  PageContent content = parse({"q  % a\n 1 w /F1 12 Tf Q"});
  // The range excludes its end, so 1 to 3 covers w and Tf. Bytes between operations of the range
  // are kept, as the comment between q and w shows below.
  SourceText text = ops_source_text(content, 1, 3);
  EXPECT_TRUE(text.borrowed());
  EXPECT_EQ(text.view(), "1 w /F1 12 Tf");
  EXPECT_EQ(ops_source_text(content, 0, 2).view(), "q  % a\n 1 w");
  // The new Tf has no bytes in the source, so the text has to be put together, with the operations
  // parted by a line feed.
  content.ops[2] = content_op_from_text("Tf", {syntax::Object(syntax::Name("F2")), 9.5});
  text = ops_source_text(content, 1, 3);
  EXPECT_FALSE(text.borrowed());
  EXPECT_EQ(text.view(), "1 w\n/F2 9.5 Tf");
  // A reversed range and one past the last operation both give empty text.
  EXPECT_TRUE(ops_source_text(content, 2, 1).view().empty());
  EXPECT_TRUE(ops_source_text(content, 0, 9).view().empty());
}

}  // namespace
}  // namespace osmirapdf::content
