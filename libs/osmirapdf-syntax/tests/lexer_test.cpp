/*
 * Feeds short byte strings to Lexer and checks the tokens, errors, positions and end-of-input flag
 * that come back. The table-driven tests build a new Lexer for each row, directly or through
 * lex_one, so no state passes between rows; the sequence and lookahead tests keep one Lexer, whose
 * position moves on with each call. Decimal numbers are also compared bit by bit with
 * classify_regular_token and std::from_chars. Keyword tokens are views, so an input has to outlive
 * the tokens compared with it.
 */
#include "osmirapdf/syntax/lexer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace osmirapdf::syntax {
namespace {

using namespace std::string_literals;

// A failed read records a non-fatal failure and then yields EndOfInput, so the caller's comparison
// still runs. A row that expects EndOfInput cannot pass by accident, because the failure is
// already recorded.
Token lex_one(BytesView input) {
  Lexer lexer(input);
  auto token = lexer.next_token();
  EXPECT_TRUE(token.has_value()) << "input: " << input;
  return token ? *token : Token(token::EndOfInput{});
}

struct TokenCase {
  std::string input;
  Token expected;
};

TEST(LexerTest, ReadsEveryKindOfToken) {
  // Octal escapes take at most three digits and keep the low eight bits: \1234 is octal 123, or
  // 83, the letter S, followed by a plain 4, while \777 is 511, cut to 255. An odd last hex digit
  // is padded with zero, so ABC gives AB and C0. Rows with an embedded zero byte need the s
  // suffix, since a plain literal would end at that byte.
  const std::vector<TokenCase> cases = {
      {"123", token::Integer{123}},
      {"+5", token::Integer{5}},
      {"-0", token::Integer{0}},
      {"007", token::Integer{7}},
      {"999999999999999999", token::Integer{999'999'999'999'999'999}},
      {"-1000000000000000000", token::Integer{-1'000'000'000'000'000'000}},
      {"-9223372036854775808", token::Integer{std::numeric_limits<std::int64_t>::min()}},
      {"9223372036854775808", token::Real{9223372036854775808.0}},
      {"1.25", token::Real{1.25}},
      {"+.5", token::Real{0.5}},
      {"-.5", token::Real{-0.5}},
      {".5", token::Real{0.5}},
      {"5.", token::Real{5.0}},
      {"-3.", token::Real{-3.0}},
      {"--5", token::Keyword{"--5"}},
      {"1.2.3", token::Keyword{"1.2.3"}},
      {"1e5", token::Keyword{"1e5"}},
      {"+", token::Keyword{"+"}},
      {".", token::Keyword{"."}},
      {"-.", token::Keyword{"-."}},
      {"true", token::Keyword{"true"}},
      {"R/x", token::Keyword{"R"}},
      {"\x0b\x80", token::Keyword{"\x0b\x80"}},  // vertical tab and high bytes are regular
      {"{x", token::Keyword{"{"}},
      {"}", token::Keyword{"}"}},
      {"/Type", token::Name{"Type"}},
      {"/A#20B", token::Name{"A B"}},
      {"/#4", token::Name{"#4"}},
      {"/A#G1", token::Name{"A#G1"}},
      {"/a#2f#2F", token::Name{"a//"}},
      {"/ x", token::Name{""}},
      {"//", token::Name{""}},
      {"/a.b-c*", token::Name{"a.b-c*"}},
      {"(a(b)c)", token::LiteralString{"a(b)c"}},
      {"(a\\\nb)", token::LiteralString{"ab"}},
      {"(a\\\r\nb)", token::LiteralString{"ab"}},
      {"(a\\\rb)", token::LiteralString{"ab"}},
      {"(a\rb\r\nc\nd)", token::LiteralString{"a\nb\nc\nd"}},
      {"(\\0053)", token::LiteralString{"\x05"s + "3"}},
      {"(\\5x)", token::LiteralString{"\x05x"}},
      {"(\\777)", token::LiteralString{"\xff"}},
      {"(\\1234)", token::LiteralString{"S4"}},
      {"(\\n\\r\\t\\b\\f)", token::LiteralString{"\n\r\t\b\f"}},
      {"(\\c\\\\\\(\\))", token::LiteralString{"c\\()"}},
      {"(\\8)", token::LiteralString{"8"}},
      {"()", token::LiteralString{""}},
      {"(a\0b)"s, token::LiteralString{"a\0b"s}},
      {"<41 4 2>", token::HexString{"AB"}},
      {"<4>", token::HexString{"\x40"}},
      {"<ABC>", token::HexString{"\xab\xc0"}},
      {"<aBcD>", token::HexString{"\xab\xcd"}},
      {"<\r\n>", token::HexString{""}},
      {"[", token::ArrayOpen{}},
      {"]", token::ArrayClose{}},
      {"<<", token::DictOpen{}},
      {">>", token::DictClose{}},
      {"", token::EndOfInput{}},
      {" \t\r\n\f\0"s, token::EndOfInput{}},
      {"% comment", token::EndOfInput{}},
      {"  % comment\r 5 % more\n", token::Integer{5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lex_one(c.input), c.expected) << "input: " << c.input;
  }
}

// Four hundred nines exceed the largest double, about 1.8e308, so the token is an infinity with
// the sign of the text, neither an error nor a keyword.
TEST(LexerTest, OverlongNumbersBecomeReals) {
  const Token huge = lex_one(std::string(400, '9'));
  ASSERT_TRUE(std::holds_alternative<token::Real>(huge));
  EXPECT_EQ(std::get<token::Real>(huge).value, std::numeric_limits<double>::infinity());
  const Token negative = lex_one("-" + std::string(400, '9') + ".5");
  ASSERT_TRUE(std::holds_alternative<token::Real>(negative));
  EXPECT_EQ(std::get<token::Real>(negative).value, -std::numeric_limits<double>::infinity());
  // Leading zeros do not make a small number overflow.
  EXPECT_EQ(lex_one(std::string(300, '0') + "42"), Token(token::Integer{42}));
  EXPECT_EQ(lex_one("." + std::string(300, '0') + "1"), Token(token::Real{1e-301}));
}

// Numbers are read on the way through their bytes; what they read must be what the
// classifier and the full conversion make of the same text, to the sign of a zero.
TEST(LexerTest, NumbersReadOnTheWayAgreeWithTheFullConversion) {
  // Comparing doubles with == treats 0.0 and -0.0 as equal, so two reals are compared by their
  // bits. If either token is not a Real, token equality decides, which also catches a difference
  // in kind.
  const auto same = [](const Token& a, const Token& b) {
    const auto* x = std::get_if<token::Real>(&a);
    const auto* y = std::get_if<token::Real>(&b);
    if (x == nullptr || y == nullptr) return a == b;
    return std::bit_cast<std::uint64_t>(x->value) == std::bit_cast<std::uint64_t>(y->value);
  };
  const std::vector<std::string> texts = {
      "0.5", "-0.0", "-.0", "+.5", "5.", "007.50", "-999999999999999.", "99999999999999.9",
      "1234567890.12345", "1234567890.123456", ".000000000000001", "0.000000000000001",
      "123456789012345678", "1234567890123456789", "-9223372036854775809", "1.2.3", "1.5e3",
      "+-1", "-", "+.", "0.1x", "12-3",
  };
  for (const auto& text : texts) {
    EXPECT_TRUE(same(lex_one(text), classify_regular_token(text))) << "text: " << text;
  }

  // Decimals of every length up to past the exact range, with the point anywhere.
  std::uint64_t state = 7;
  // A linear congruential generator that relies on unsigned arithmetic wrapping at 64 bits. The
  // shift drops the low bits, which repeat with short periods in such a generator. The bound must
  // not be zero.
  const auto next = [&](std::uint64_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % bound;
  };
  for (int i = 0; i < 4000; ++i) {
    const std::size_t digits = 1 + next(18);
    std::string text = next(3) == 0 ? "-" : "";
    // The point may come before the first digit (0) or after the last (digits). The loop never
    // reaches the second case, so it is handled after the loop; every text thus has exactly one
    // point and must read as a Real.
    const std::size_t point = next(digits + 1);
    for (std::size_t d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += static_cast<char>('0' + next(10));
    }
    if (point == digits) text += '.';
    // The conversion itself, given a digit before the point.
    std::string full = text;
    // Searching for the point puts the zero after a minus sign: -.25 becomes -0.25.
    if (point == 0) full.insert(full.find('.'), "0");
    double expected = 0;
    const auto [end, ec] = std::from_chars(full.data(), full.data() + full.size(), expected);
    ASSERT_TRUE(ec == std::errc() && end == full.data() + full.size()) << full;
    // The added space ends the number at a delimiter, whereas the fixed texts above end with the
    // input.
    const Token token = lex_one(text + " ");
    ASSERT_TRUE(std::holds_alternative<token::Real>(token)) << "text: " << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::get<token::Real>(token).value),
              std::bit_cast<std::uint64_t>(expected))
        << "text: " << text;
  }
}

TEST(LexerTest, KeywordsAreViewsIntoTheInput) {
  const std::string input = "  endobj ";
  Lexer lexer(input);
  auto token = lexer.next_token();
  ASSERT_TRUE(token.has_value());
  const auto& keyword = std::get<token::Keyword>(*token);
  // Equal addresses show that nothing was copied: the keyword starts inside input, after the two
  // spaces, and is valid only as long as input is.
  EXPECT_EQ(keyword.bytes.data(), input.data() + 2);
  EXPECT_EQ(keyword.bytes, "endobj");
  EXPECT_EQ(lexer.position, 8u);
}

// No space is needed between tokens: the bracket ends Kids, the parenthesis ends N, and each is
// then read as a token's start. The text 3 0 R is not joined into a reference but stays two
// integers and a keyword.
TEST(LexerTest, ReadsASequenceAndStopsEachTokenAtItsDelimiter) {
  Lexer lexer("<</Kids[3 0 R]/N(x)>>");
  std::vector<Token> tokens;
  // Only EndOfInput ends the loop normally, and it is not stored; an error leaves the test through
  // the assertion before the token is dereferenced.
  for (;;) {
    auto token = lexer.next_token();
    ASSERT_TRUE(token.has_value());
    if (std::holds_alternative<token::EndOfInput>(*token)) break;
    tokens.push_back(*token);
  }
  const std::vector<Token> expected = {
      token::DictOpen{},       token::Name{"Kids"},          token::ArrayOpen{},
      token::Integer{3},       token::Integer{0},            token::Keyword{"R"},
      token::ArrayClose{},     token::Name{"N"},             token::LiteralString{"x"},
      token::DictClose{},
  };
  EXPECT_EQ(tokens, expected);
}

struct ErrorCase {
  std::string input;
  SyntaxError::Kind kind;
  std::string text;
  std::uint64_t position;
};

TEST(LexerTest, ReportsBadInputWithItsPosition) {
  using Kind = SyntaxError::Kind;
  // Syntax errors point at the offending byte, UnexpectedEof at the length of the input. In <41
  // z1> the z is byte 4; (a(b) runs out at 5 because its one closing parenthesis matches the inner
  // opening one.
  const std::vector<ErrorCase> cases = {
      {")", Kind::Syntax, "unbalanced delimiter", 0},
      {"  ) x", Kind::Syntax, "unbalanced delimiter", 2},
      {"> x", Kind::Syntax, "unbalanced delimiter", 0},
      {"  >", Kind::Syntax, "unbalanced delimiter", 2},
      {"<", Kind::UnexpectedEof, "", 1},
      {"(abc", Kind::UnexpectedEof, "", 4},
      {"(a(b)", Kind::UnexpectedEof, "", 5},
      {"(abc\\", Kind::UnexpectedEof, "", 5},
      {"(abc\r", Kind::UnexpectedEof, "", 5},
      {"<41", Kind::UnexpectedEof, "", 3},
      {"<4G>", Kind::Syntax, "invalid hex digit", 2},
      {"<41 z1>", Kind::Syntax, "invalid hex digit", 4},
  };
  for (const auto& c : cases) {
    Lexer lexer(c.input);
    auto token = lexer.next_token();
    ASSERT_FALSE(token.has_value()) << "input: " << c.input;
    EXPECT_EQ(token.error().kind(), c.kind) << "input: " << c.input;
    EXPECT_EQ(token.error().text(), c.text) << "input: " << c.input;
    EXPECT_EQ(token.error().position(), c.position) << "input: " << c.input;
  }
}

TEST(LexerTest, TokenLengthLimitCountsDecodedBytes) {
  struct LimitCase {
    std::string input;
    std::uint64_t limit;
    bool passes;
    std::uint64_t position;  // of the opening byte, when it fails
  };
  // The limit is inclusive and applies to what a token stores, not to its source length. /a#62cd
  // is seven bytes of input but stores the four bytes abcd, while the nine hex digits of
  // <414243444> store five.
  const std::vector<LimitCase> cases = {
      {"(abcd)", 4, true, 0},
      {" (abcde)", 4, false, 1},
      {"(a\\\nbcd)", 4, true, 0},    // the line continuation stores nothing
      {"(\\101\\102)", 2, true, 0},  // escapes count once
      {"(\\101\\102c)", 2, false, 0},
      {"(ab\r\n)", 3, true, 0},      // CR LF stores one byte
      {"(abc\\n)", 3, false, 0},
      {"<41424344>", 4, true, 0},
      {"<4142434445>", 4, false, 0},
      {"<414243444>", 4, false, 0},  // the padded last digit counts
      {"/abcd", 4, true, 0},
      {"x /abcde", 4, false, 2},
      {"/a#62cd", 4, true, 0},
      {"/a#62cde", 4, false, 0},
      {"()", 0, true, 0},
      {"(a)", 0, false, 0},
  };
  for (const auto& c : cases) {
    Lexer lexer(c.input, c.limit);
    // Reading the keyword x first shows that the error position counts from the start of the
    // input, not from the current call.
    if (c.input.starts_with("x ")) {
      ASSERT_TRUE(lexer.next_token().has_value());
    }
    auto token = lexer.next_token();
    EXPECT_EQ(token.has_value(), c.passes) << "input: " << c.input;
    if (!token) {
      EXPECT_EQ(token.error().kind(), SyntaxError::Kind::LimitExceeded) << "input: " << c.input;
      EXPECT_EQ(token.error().limit(), LimitKind::MaxTokenBytes);
      EXPECT_EQ(token.error().position(), c.position) << "input: " << c.input;
    }
  }
}

TEST(LexerTest, LongStringFailsAtTheLimitWithoutReadingFurther) {
  // The default limit holds on a string longer than it, with no closing parenthesis.
  const std::string input = "(" + std::string(kDefaultMaxTokenBytes + 10, 'a');
  Lexer lexer(input);
  auto token = lexer.next_token();
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().kind(), SyntaxError::Kind::LimitExceeded);
  EXPECT_EQ(token.error().position(), 0u);
  // The flag stays false because reading stopped before the end. A scan for the missing
  // parenthesis would have run out of input and set it, as (abc does in the next test.
  EXPECT_FALSE(lexer.at_end);
}

// The flag is set when reading ran into the end of the input, so more bytes could change the
// result: 5 could become 57, and > could become >>. A delimiter or closing byte already seen
// settles the token and leaves the flag false.
TEST(LexerTest, AtEndMarksTokensThatMightContinue) {
  struct EndCase {
    std::string input;
    bool at_end;
  };
  const std::vector<EndCase> cases = {
      {"5", true},   {"5 ", false},     {"/Name", true}, {"obj", true},
      {">", true},   {"<", true},       {"(abc", true},  {"(abc)", false},
      {"[", false},  {"<41>", false},   {"<<", false},   {">>", false},
      {"5 x", false}, {"/N ", false},
  };
  for (const auto& c : cases) {
    // The result is dropped because rows such as > and (abc are errors, and the flag must be right
    // for those too.
    Lexer lexer(c.input);
    (void)lexer.next_token();
    EXPECT_EQ(lexer.at_end, c.at_end) << "input: " << c.input;
  }
}

// For a name or a string, next_regular_token returns nullopt but still moves past it, so the next
// call continues behind that token. A number comes back as its raw bytes, not as a value.
TEST(LexerTest, RegularTokenLookaheadConsumesLikeNextToken) {
  const std::string input = "12 /Name (s) R";
  Lexer lexer(input);
  EXPECT_EQ(lexer.next_regular_token(), BytesView("12"));
  EXPECT_EQ(lexer.next_regular_token(), std::nullopt);
  EXPECT_EQ(lexer.position, 8u);
  EXPECT_EQ(lexer.next_regular_token(), std::nullopt);
  EXPECT_EQ(lexer.position, 12u);
  EXPECT_FALSE(lexer.at_end);
  EXPECT_EQ(lexer.next_regular_token(), BytesView("R"));
  EXPECT_TRUE(lexer.at_end);

  Lexer name_at_end("/Name");
  EXPECT_EQ(name_at_end.next_regular_token(), std::nullopt);
  EXPECT_TRUE(name_at_end.at_end);
  // An unterminated string gives the same nullopt as the complete (s) above, with no error
  // reported; only at_end differs.
  Lexer unterminated("(abc");
  EXPECT_EQ(unterminated.next_regular_token(), std::nullopt);
  EXPECT_TRUE(unterminated.at_end);
}

}  // namespace
}  // namespace osmirapdf::syntax
