/*
 * Feeds short content streams to ContentLexer and checks the operations, skips and failures it
 * hands back. read_all drains the lexer into a vector, and op and skipped pick the expected
 * alternative out of an item, throwing when it holds another one. The closing End is kept, so each
 * expected item count includes it. Positions are byte offsets into the text given.
 */
#include "osmirapdf/content/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace osmirapdf::content {
namespace {

using syntax::Object;

// Every item up to End, with operations summarised as "operands... operator".
struct Read {
  std::vector<LexItem> items;
};

// The guard bounds the loop, so a lexer that never reached End would fail a size check instead of
// hanging the test.
std::vector<LexItem> read_all(std::string_view text, const cos::Limits& limits = {}) {
  ContentLexer lexer(text, limits);
  std::vector<LexItem> items;
  for (int guard = 0; guard < 100000; ++guard) {
    LexItem item = lexer.read_next_op();
    const bool end = std::holds_alternative<lex::End>(item);
    items.push_back(std::move(item));
    if (end) break;
  }
  return items;
}

// The reference points into the item, so the vector from read_all has to outlive its use.
const lex::Operation& op(const LexItem& item) { return std::get<lex::Operation>(item); }
lex::Skipped skipped(const LexItem& item) { return std::get<lex::Skipped>(item); }

// The second text ends inside a comment with no line break, which must still count as blank.
TEST(ContentLexerTest, EmptyAndBlankInputEndAtOnce) {
  for (const std::string_view text : {"", " \n\t% comment\r\n%x"}) {
    const auto items = read_all(text);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<lex::End>(items[0]));
  }
}

// All six operands share one skip, placed at the first of them (offset 2).
TEST(ContentLexerTest, OperandsWithoutOperatorAtTheEndAreSkipped) {
  const auto items = read_all("q 1 2 3 4 5 6");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(operator_name(op(items[0]).op), "q");
  EXPECT_EQ(skipped(items[1]), (lex::Skipped{2, lex::SkipKind::NotAToken}));
}

// The skip stands at the bracket, offset 4; 1 and 2 vanish without an item of their own, and re
// gets only the 3.
TEST(ContentLexerTest, StrayCloserIsSkippedAndDropsEarlierOperands) {
  const auto items = read_all("1 2 ] 3 re");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(skipped(items[0]).position, 4u);
  EXPECT_EQ(op(items[1]).operands, std::vector<Object>{Object(3)});
  EXPECT_EQ(op(items[1]).keyword_position, 8u);
}

// Each brace is an operation by itself, so the five items are Do, BDC, the two braces and End.
TEST(ContentLexerTest, KeywordsAndCompoundsBecomeOperands) {
  auto items = read_all("/A true false null Do [1 (x)] << /K 2 >> BDC { }");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(op(items[0]).operands, (std::vector<Object>{Object(syntax::Name("A")), Object(true),
                                                        Object(false), Object(syntax::Null{})}));
  ASSERT_EQ(op(items[1]).operands.size(), 2u);
  EXPECT_TRUE(op(items[1]).operands[0].is_array());
  EXPECT_TRUE(op(items[1]).operands[1].is_dictionary());
  EXPECT_EQ(op(items[2]).op, operator_from_name("{"));
  EXPECT_EQ(operator_name(op(items[3]).op), "}");
}

// Of 0 to 69 the first six are dropped, leaving 6 to 69.
TEST(ContentLexerTest, OperationsKeepTheirLastSixtyFourOperands) {
  std::string text;
  for (int i = 0; i < 70; ++i) text += std::to_string(i) + " ";
  text += "sc";
  const auto items = read_all(text);
  const auto& operands = op(items[0]).operands;
  ASSERT_EQ(operands.size(), 64u);
  EXPECT_EQ(operands.front(), Object(6));
  EXPECT_EQ(operands.back(), Object(69));
}

TEST(ContentLexerTest, BadTokensAreSkippedAndReadingGoesOn) {
  // A stray ')' and a bad hex digit; the hex string resumes after its '>'.
  auto items = read_all("1 ) 2 w <12zz34> 3 w");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(skipped(items[0]).position, 2u);
  EXPECT_EQ(op(items[1]).operands, std::vector<Object>{Object(2)});
  // Offset 11 is the first z, not the opening bracket at 8; the second z adds no further skip.
  EXPECT_EQ(skipped(items[2]).position, 11u);
  EXPECT_EQ(op(items[3]).operands, std::vector<Object>{Object(3)});
}

// Tj and q are taken as part of the open string, so neither appears as an operation.
TEST(ContentLexerTest, UnterminatedStringSkipsTheRest) {
  const auto items = read_all("1 2 (abc Tj q");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(skipped(items[0]).position, 4u);
  EXPECT_TRUE(std::holds_alternative<lex::End>(items[1]));
}

TEST(ContentLexerTest, LimitsFailTheLexer) {
  cos::Limits limits;
  limits.max_token_bytes = 4;
  auto items = read_all("(abcdefgh) Tj q", limits);
  // After a failure the next item is End: Tj and q are not read.
  ASSERT_EQ(items.size(), 2u);
  const auto& failed = std::get<lex::Failed>(items[0]);
  ASSERT_NE(failed.error.get_if<cos::ReadError::LimitExceeded>(), nullptr);
  EXPECT_EQ(failed.error.get_if<cos::ReadError::LimitExceeded>()->limit,
            syntax::LimitKind::MaxTokenBytes);

  // Nesting of 256 arrays is the deepest allowed; 257 fails under the default limits, and the text
  // below stays just inside.
  const std::string deep = std::string(257, '[') + std::string(257, ']') + " TJ";
  items = read_all(deep);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(std::get<lex::Failed>(items[0]).error.get_if<cos::ReadError::LimitExceeded>()->limit,
            syntax::LimitKind::MaxNestingDepth);
  const std::string allowed = std::string(256, '[') + std::string(256, ']') + " TJ";
  EXPECT_EQ(operator_name(op(read_all(allowed)[0]).op), "TJ");
}

// Both strings are built from literals, which end at the first zero byte, so sample data cannot
// contain one.
struct ImageCase {
  std::string text;
  std::string data;
};

TEST(ContentLexerTest, InlineImageDataEndsWhereItsLengthsOrTheSearchSay) {
  // The first image takes 2 * 2 = 4 bytes, one per grey pixel. Its literal is split because E is a
  // hex digit and would otherwise join the \x01 escape.
  const std::vector<ImageCase> cases = {
      // The computed length takes data that hold "EI" themselves.
      {"BI /W 2 /H 2 /BPC 8 /CS /G ID \x01" "EI\x02 EI Q", "\x01" "EI\x02"},
      // The given length of a filtered image.
      {"BI /L 4 /F /AHx ID abcd EI Q", "abcd"},
      // Found by the search: the first EI is followed by binary bytes.
      {"BI /F /Fl ID x EI \x01\x02 y EI Q", "x EI \x01\x02 y"},
      // A run of letters that is no operator does not end the data.
      {"BI /F /Fl ID x EI zork y\r\nEI Q", "x EI zork y"},
      // CR LF after ID, and an empty F array counts as unfiltered.
      {"BI /W 1 /H 1 /BPC 8 /CS /G /F [] ID\r\nzEI Q", "z"},
  };
  for (const ImageCase& c : cases) {
    const auto items = read_all(c.text);
    // Image, Q and End: a wrong end of data would leave extra items or swallow the Q.
    ASSERT_EQ(items.size(), 3u) << c.text;
    const lex::Operation& image = op(items[0]);
    ASSERT_TRUE(image.inline_image) << c.text;
    EXPECT_EQ(image.inline_image->data, c.data) << c.text;
    EXPECT_EQ(operator_name(op(items[1]).op), "Q") << c.text;
    // The image's end lies just past its EI.
    EXPECT_EQ(c.text.substr(image.inline_image->end - 2, 2), "EI");
  }
}

TEST(ContentLexerTest, InlineImageDictionaryKeepsKeysAsWritten) {
  const auto items = read_all("BI /W 1 /W 2 /H 1 /CS /RGB /BPC 8 ID abc EI");
  const syntax::Dictionary& dict = op(items[0]).inline_image->dict;
  // The repeated W keeps one entry with the later value, 2. At that width RGB would need 2 * 3 = 6
  // bytes, all of "abc EI", yet the data still stop before EI.
  ASSERT_EQ(dict.size(), 4u);
  EXPECT_EQ(syntax::dict_get_int(dict, "W"), 2);
  EXPECT_EQ(op(items[0]).inline_image->data, "abc");
}

// One text lacks EI, the other breaks off inside the dictionary; both give a single skip at BI,
// offset 2, and the q before it survives.
TEST(ContentLexerTest, InlineImageWithoutEndSkipsTheRest) {
  for (const std::string_view text : {"q BI /W 1 ID abc", "q BI /W 1 /H"}) {
    const auto items = read_all(text);
    ASSERT_EQ(items.size(), 3u) << text;
    EXPECT_EQ(skipped(items[1]), (lex::Skipped{2, lex::SkipKind::UnterminatedInlineImage}));
  }
}

}  // namespace
}  // namespace osmirapdf::content
