/*
 * Feeds short PDF fragments to Parser and compares the values, errors, positions and flags it
 * leaves behind with hand-counted ones. Most tests put input, expected result and flags in a
 * table, and a loop builds a new Parser for each row, so no state leaks between rows. The tests go
 * from single values through dictionaries, arrays, limits and reuse of buffers to whole indirect
 * objects, then to the free functions that locate the start and end of stream data. Positions are
 * byte offsets into the input, so changing a fragment means recounting them. The flags
 * key_skipped, hit_end and lexer.at_end are checked next to the values, because a parse can
 * succeed and still have dropped something or touched the end of its input.
 */
#include "osmirapdf/syntax/parser.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace osmirapdf::syntax {
namespace {

using Kind = SyntaxError::Kind;

Object ref(std::uint32_t number, std::uint16_t generation) {
  return Object(ObjectId{number, generation});
}
// Takes the decoded bytes without the slash, so the input /A#20B is expected as name("A B").
Object name(const char* bytes) { return Object(Name(bytes)); }
// The false marks a string written in parentheses. Expected values for hex strings such as <6162>
// are built in place with true.
Object literal(const char* bytes) { return Object(PdfString{bytes, false}); }

// One successful read. The position matters as much as the value: an integer is read with up to
// two tokens of lookahead for "g R", and the position shows that tokens which made no reference
// were given back.
struct ValueCase {
  std::string input;
  Object expected;
  std::uint64_t position_after;  // where the lexer stands after the value
};

// An integer becomes a reference only if a generation within 16 bits and a bare R follow and the
// number itself fits in 32 bits. In "1 65536 R" the generation is one too large, so the value is
// the integer 1 and the lexer goes back to offset 1. In "12 3 %c\n R /X" the comment counts as
// white space, and the reference ends after R at offset 10.
TEST(ParserTest, ReadsValuesAndReferences) {
  const std::vector<ValueCase> cases = {
      {"1 0 R", ref(1, 0), 5},
      {"4294967295 65535 R", ref(4294967295u, 65535), 18},
      {"12 3 %c\n R /X", ref(12, 3), 10},
      {"1 0 obj", Object(1), 1},
      {"-1 0 R", Object(-1), 2},
      {"1 65536 R", Object(1), 1},
      {"1 -2 R", Object(1), 1},
      {"4294967296 0 R", Object(std::int64_t{4294967296}), 10},
      {"1 0.0 R", Object(1), 1},
      {"1 0 /R", Object(1), 1},
      {"1 0 Rx", Object(1), 1},
      {"1 2 (a) R", Object(1), 1},
      {"1 00007 R", ref(1, 7), 9},
      {"1 +0 R", ref(1, 0), 6},
      {"1 0\r\nR]", ref(1, 0), 6},
      {"1 )", Object(1), 1},  // the lookahead's lexer error is dropped
      {"7", Object(7), 1},
      {"2.5", Object(2.5), 3},
      {"true", Object(true), 4},
      {"false", Object(false), 5},
      {"null", Object(), 4},
      {"/Type", name("Type"), 5},
      {"(a\\)b)", literal("a)b"), 6},
      {"<6162>", Object(PdfString{"ab", true}), 6},
      {"[1 2 R]", Object(Array{ref(1, 2)}), 7},
      {"[1 2 R 3 4 R 5]", Object(Array{ref(1, 2), ref(3, 4), Object(5)}), 15},
      {"[1 2 3 R]", Object(Array{Object(1), ref(2, 3)}), 9},
      // Integers the lookahead has read, some behind a comment, then read as values.
      {"[1 2 %c\n3 4 5 R 6 ]",
       Object(Array{Object(1), Object(2), Object(3), ref(4, 5), Object(6)}), 19},
      {"[]", Object(Array{}), 2},
      {"[[/A][]]", Object(Array{Object(Array{name("A")}), Object(Array{})}), 8},
      {"<</Type/Page/Parent 3 0 R/Kids[4 0 R]>>",
       Object(Dictionary{{Name("Type"), name("Page")},
                         {Name("Parent"), ref(3, 0)},
                         {Name("Kids"), Object(Array{ref(4, 0)})}}),
       39},
      {"<<>>", Object(Dictionary{}), 4},
      // Strings and escaped names, read through one buffer, as keys, values and
      // elements next to each other.
      {"<</A#20B(a string longer than the small room)/C<41>/D[(p)/E#46<42>(q)-.5]/x#41(s)>>",
       Object(Dictionary{
           {Name("A B"), literal("a string longer than the small room")},
           {Name("C"), Object(PdfString{"A", true})},
           {Name("D"), Object(Array{literal("p"), name("EF"), Object(PdfString{"B", true}),
                                    literal("q"), Object(-0.5)})},
           {Name("xA"), literal("s")}}),
       83},
  };
  for (const auto& c : cases) {
    Parser parser(c.input);
    auto value = parser.parse_value_at();
    ASSERT_TRUE(value.has_value()) << "input: " << c.input << ": " << value.error().message();
    EXPECT_EQ(*value, c.expected) << "input: " << c.input;
    EXPECT_EQ(parser.lexer.position, c.position_after) << "input: " << c.input;
    // None of these inputs holds anything to drop, so a set flag would mean that the parser
    // stepped over a token it should have used.
    EXPECT_FALSE(parser.key_skipped) << "input: " << c.input;
  }
}

// A sign is no bar to an integer but is one to an object number, so the three tokens are read one
// at a time. The 0 looks ahead too, finds R where a generation would stand, and stays an integer.
// R alone is then no value, and its error carries offset 6, the end of the token.
TEST(ParserTest, NegativeObjectNumberLeavesAStrayR) {
  Parser parser("-1 0 R");
  EXPECT_EQ(parser.parse_value_at(), Object(-1));
  EXPECT_EQ(parser.parse_value_at(), Object(0));
  auto r = parser.parse_value_at();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), SyntaxError::syntax("unexpected token", 6));
}

// The flag tells a repaired dictionary from a clean one: it is true when a token in a key's place
// was dropped, and stays false for repeated keys and for a last key without a value.
struct DictCase {
  std::string input;
  Dictionary expected;
  bool key_skipped;
};

// A repeated key takes the later value but keeps its first place, so /A 1 /B 2 /A 3 gives A=3
// before B=2. A key directly before the closing brackets gets null, and that null replaces an
// earlier value as well: /A 1 /A ends with A null. Names pair up strictly in turn, so in /A /B /C
// the B is a value and C is the key left over.
TEST(ParserTest, DictionariesSkipWhatStandsWhereAKeyBelongs) {
  const std::vector<DictCase> cases = {
      {"<</A /B /C>>", Dictionary{{Name("A"), name("B")}, {Name("C"), Object()}}, false},
      {"<</A 1 /B 2 /A 3>>", Dictionary{{Name("A"), Object(3)}, {Name("B"), Object(2)}}, false},
      {"<</A 1 ) /B 2>>", Dictionary{{Name("A"), Object(1)}, {Name("B"), Object(2)}}, true},
      {"<</A 1 2 /B 3>>", Dictionary{{Name("A"), Object(1)}, {Name("B"), Object(3)}}, true},
      {"<</A#20B /x#41/C/D>>", Dictionary{{Name("A B"), name("xA")}, {Name("C"), name("D")}},
       false},
      {"<</A /B /A /C>>", Dictionary{{Name("A"), name("C")}}, false},
      {"<</A 1 /A>>", Dictionary{{Name("A"), Object()}}, false},
      {"<</A 1 > /B 2>>", Dictionary{{Name("A"), Object(1)}, {Name("B"), Object(2)}}, true},
      {"<< ] /A 1 >>", Dictionary{{Name("A"), Object(1)}}, true},
      {"<< true R { /A 1 >>", Dictionary{{Name("A"), Object(1)}}, true},
      // A reference, a string and containers in a key's place are read whole and dropped.
      {"<< 5 0 R /A 1 >>", Dictionary{{Name("A"), Object(1)}}, true},
      {"<< (x) <78> [/K 1] <</K 2>> 2.5 /A 1 >>", Dictionary{{Name("A"), Object(1)}}, true},
  };
  for (const auto& c : cases) {
    Parser parser(c.input);
    auto value = parser.parse_value_at();
    ASSERT_TRUE(value.has_value()) << "input: " << c.input << ": " << value.error().message();
    EXPECT_EQ(*value, Object(c.expected)) << "input: " << c.input;
    EXPECT_EQ(parser.key_skipped, c.key_skipped) << "input: " << c.input;
    // Here each dictionary closes normally, and the stray > in one row has a space after it, so no
    // decision depended on where the input ends.
    EXPECT_FALSE(parser.hit_end) << "input: " << c.input;
  }
}

// The first ) is dropped, but a second one straight after it makes the read fail. The error names
// the offset of that second delimiter itself, 9, and not the offset behind it.
TEST(ParserTest, OnlyOneStrayCloseIsSteppedOverBeforeAKey) {
  Parser parser("<</A 1 ) ) /B 2>>");
  auto value = parser.parse_value_at();
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error(), SyntaxError::syntax("unbalanced delimiter", 9));
}

// With lenient_arrays set, an array drops unknown words, braces and stray closing marks and keeps
// its real elements. key_skipped reports these drops too, although no key is involved. Two stray )
// pass in one row because an element stands between them. In the row with /Annots, the first ]
// ends the array, after which 4 0 R and the second ] are dropped as things in a key's place.
TEST(ParserTest, LenientArraysSkipWhatIsNoElement) {
  struct Case {
    std::string input;
    Object expected;
    bool key_skipped;
  };
  const Object box(Array{Object(0), Object(0), Object(612), Object(792)});
  const std::vector<Case> cases = {
      {"[0 0 612 792]", box, false},
      {"[0 0 x9!~@^* 612 792]", box, true},
      {"[GaRbAgE 0 0 612 792 GaRbAgE]", box, true},
      {"[0 0 >> 612 792]", box, true},
      {"[0 0 ) 612 ) 792]", box, true},
      {"[0 0 > 612 792]", box, true},
      {"[3 0 R { R } 4 0 R]", Object(Array{ref(3, 0), ref(4, 0)}), true},
      {"[true null false]", Object(Array{Object(true), Object(), Object(false)}), false},
      {"<</Kids [3 0 R junk 4 0 R] /Count 2>>",
       Object(Dictionary{{Name("Kids"), Object(Array{ref(3, 0), ref(4, 0)})},
                         {Name("Count"), Object(2)}}),
       true},
      {"[[1 junk] <</A [junk]>>]",
       Object(Array{Object(Array{Object(1)}),
                    Object(Dictionary{{Name("A"), Object(Array{})}})}),
       true},
      // A stray "]" closes the array; the dictionary loop drops what was left of it.
      {"<</Annots [3 0 R ] 4 0 R] /A 1>>",
       Object(Dictionary{{Name("Annots"), Object(Array{ref(3, 0)})}, {Name("A"), Object(1)}}),
       true},
  };
  for (const auto& c : cases) {
    Parser parser(c.input);
    // The switch has to be set before the read. It is off by default, and then input such as "[1
    // >>]" is an error.
    parser.lenient_arrays = true;
    auto value = parser.parse_value_at();
    ASSERT_TRUE(value.has_value()) << "input: " << c.input << ": " << value.error().message();
    EXPECT_EQ(*value, c.expected) << "input: " << c.input;
    EXPECT_EQ(parser.key_skipped, c.key_skipped) << "input: " << c.input;
  }
}

// Checks the rule for repeated keys on a dictionary of 201 entries, where a mistake in finding the
// earlier entry would show as a wrong place or a lost value. Key K followed by i stands at index
// i, which lets the expected entries be changed by index.
TEST(ParserTest, RepeatedKeyKeepsItsFirstPlaceInALargeDictionary) {
  std::string input = "<<";
  Dictionary expected;
  for (int i = 0; i < 200; ++i) {
    input += "/K" + std::to_string(i) + " " + std::to_string(i) + " ";
    expected.push_back({Name("K" + std::to_string(i)), Object(i)});
  }
  // Repeats K0, K7 and so on up to K196, so replaced and untouched entries alternate through the
  // dictionary.
  for (int i = 0; i < 200; i += 7) {
    input += "/K" + std::to_string(i) + " (again) ";
    expected.entries()[static_cast<std::size_t>(i)].value = literal("again");
  }
  // K0 comes a third time, K3 repeats the value it already has, and K199 is replaced while it is
  // the last entry. Only Last is new, so it alone is appended.
  input += "/K0 (third) /Last true /K3 3 /K199 (last)>>";
  expected.entries()[0].value = literal("third");
  expected.entries()[199].value = literal("last");
  expected.push_back({Name("Last"), Object(true)});
  Parser parser(input);
  auto value = parser.parse_value_at();
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, Object(expected));
}

// A failed read compared as a whole error, so kind, message and position all have to match.
struct FailureCase {
  std::string input;
  SyntaxError expected;
};

// Where an error points depends on its kind. An unexpected token is reported at its end: "[1 R]"
// gives 4, just behind the R. A bad dictionary key is reported at its start: "<</A 1 stream" gives
// 7, where the word begins. A bad hex digit or stray ) is reported at its own offset, and a
// premature end at the length of the input, even when an unclosed string swallowed the rest.
TEST(ParserTest, ReportsBadValuesWithTheirPosition) {
  const std::vector<FailureCase> cases = {
      {"[1 (a]", SyntaxError::unexpected_eof(6)},
      {"[1 2", SyntaxError::unexpected_eof(4)},
      {"[1 2 ", SyntaxError::unexpected_eof(5)},
      {"<</A 1", SyntaxError::unexpected_eof(6)},
      {"<</A", SyntaxError::unexpected_eof(4)},
      {"", SyntaxError::unexpected_eof(0)},
      {"  % only a comment", SyntaxError::unexpected_eof(18)},
      {"]", SyntaxError::syntax("unexpected token", 1)},
      {" >>", SyntaxError::syntax("unexpected token", 3)},
      {"endobj", SyntaxError::syntax("unexpected token", 6)},
      {"[1 R]", SyntaxError::syntax("unexpected token", 4)},
      {"[1 >>]", SyntaxError::syntax("unexpected token", 5)},
      {"<</A ]>>", SyntaxError::syntax("unexpected token", 6)},
      {"<</A 1 stream\nxx", SyntaxError::syntax("dictionary key must be a name", 7)},
      {"<</A 1 endobj", SyntaxError::syntax("dictionary key must be a name", 7)},
      {"<</A 1 obj", SyntaxError::syntax("dictionary key must be a name", 7)},
      {"<</A 1 endstream", SyntaxError::syntax("dictionary key must be a name", 7)},
      {"[(a) <4G>]", SyntaxError::syntax("invalid hex digit", 7)},
      {"<</A [1 )]>>", SyntaxError::syntax("unbalanced delimiter", 8)},
  };
  for (const auto& c : cases) {
    Parser parser(c.input);
    auto value = parser.parse_value_at();
    ASSERT_FALSE(value.has_value()) << "input: " << c.input;
    EXPECT_EQ(value.error(), c.expected)
        << "input: " << c.input << ": " << value.error().message() << " at "
        << value.error().position().value_or(0);
  }
}

// The words that end an object mean its array was never closed: reading on would take
// in the objects after it. Outside arrays nothing is skipped.
TEST(ParserTest, LenientArraysStillFailWhereNothingCanBeSkipped) {
  // The row "[1 junk" fails at the end of the input and not at the word: junk was dropped and the
  // missing bracket is the error. The same word outside an array, as a dictionary value or alone,
  // is still an unexpected token.
  const std::vector<FailureCase> cases = {
      {"[1 2 endobj", SyntaxError::syntax("unexpected token", 11)},
      {"[1 obj", SyntaxError::syntax("unexpected token", 6)},
      {"<</A [1 stream\n", SyntaxError::syntax("unexpected token", 14)},
      {"[1 ) ) 2]", SyntaxError::syntax("unbalanced delimiter", 5)},
      {"[1 junk", SyntaxError::unexpected_eof(7)},
      {"junk", SyntaxError::syntax("unexpected token", 4)},
      {"<</A junk>>", SyntaxError::syntax("unexpected token", 9)},
  };
  for (const auto& c : cases) {
    Parser parser(c.input);
    parser.lenient_arrays = true;
    auto value = parser.parse_value_at();
    ASSERT_FALSE(value.has_value()) << "input: " << c.input;
    EXPECT_EQ(value.error(), c.expected)
        << "input: " << c.input << ": " << value.error().message() << " at "
        << value.error().position().value_or(0);
  }
}

// The limit of 3 counts the content of a token and is inclusive. Long has four bytes and fails as
// key, value, string and array element, while /Abc passes, so the slash is not counted.
TEST(ParserTest, TokenLimitHoldsForKeysAndValues) {
  for (const char* input : {"<</Long 1>>", "<</A /Long>>", "<</A (Long)>>", "[/Long]"}) {
    Parser parser(input, kDefaultMaxNestingDepth, 3);
    auto value = parser.parse_value_at();
    ASSERT_FALSE(value.has_value()) << input;
    EXPECT_EQ(value.error().kind(), Kind::LimitExceeded) << input;
    EXPECT_EQ(value.error().limit(), LimitKind::MaxTokenBytes) << input;
  }
  Parser parser("<</Abc /Def>>", kDefaultMaxNestingDepth, 3);
  EXPECT_TRUE(parser.parse_value_at().has_value());
}

// The > is the last byte, so one more byte could have made it the closing mark. It is dropped as a
// stray, which sets key_skipped, and hit_end records that the choice depended on the end of the
// input.
TEST(ParserTest, StrayGreaterThanAtTheEndSetsHitEnd) {
  Parser parser("<</A 1 >");
  auto value = parser.parse_value_at();
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error(), SyntaxError::unexpected_eof(8));
  EXPECT_TRUE(parser.key_skipped);
  EXPECT_TRUE(parser.hit_end);
}

// Builds balanced input, so a failure can only come from the depth and not from a missing bracket.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The default limit admits exactly 256 open containers. The 257th bracket fails as soon as it is
// read, which is why the error position is 257.
TEST(ParserTest, NestingStopsAtTheLimit) {
  {
    const std::string input = nested_arrays(256);
    Parser parser(input);
    EXPECT_TRUE(parser.parse_value_at().has_value());
  }
  {
    const std::string input = nested_arrays(257);
    Parser parser(input);
    auto value = parser.parse_value_at();
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), SyntaxError::limit_exceeded(LimitKind::MaxNestingDepth, 257));
  }
  {
    // Dictionaries count alike, and a caller's depth counts towards the limit.
    Parser parser("<</A [<</B [1]>>]>>", 4);
    // Dictionary, array, dictionary, array makes four levels, exactly the limit given here.
    EXPECT_TRUE(parser.parse_value_at().has_value());
    Parser deeper("<</A [<</B [1]>>]>>", 4);
    // parse_value expects its first token already taken from the lexer, so the opening mark is
    // read by hand. With the caller's depth of 1 the innermost array would be level five, and the
    // error stands behind its bracket, at offset 12.
    auto token = deeper.lexer.next_token();
    ASSERT_TRUE(token.has_value());
    auto value = deeper.parse_value(std::move(*token), 1);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), SyntaxError::limit_exceeded(LimitKind::MaxNestingDepth, 12));
  }
  {
    // A very deep input fails fast at the limit; nothing recurses on the way.
    const std::string input(1'000'000, '[');
    Parser parser(input);
    auto value = parser.parse_value_at();
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error().kind(), Kind::LimitExceeded);
  }
  {
    // A caller's limit above the default is honoured.
    const std::string input = nested_arrays(1000);
    Parser parser(input, 1000);
    EXPECT_TRUE(parser.parse_value_at().has_value());
  }
}

// Passes the frames of one parser on to the next through three inputs: a very long array, a read
// that fails with containers still open, and a normal dictionary. The order matters, since the
// last read has to come out right after both a large and an aborted one.
TEST(ParserTest, TheRoomOfOneParserServesTheNextEmpty) {
  std::string long_array = "[";
  for (int i = 0; i < 2000; ++i) long_array += "1 ";
  Parser::Frames room;
  for (const std::string& input : {long_array + "]", std::string("<</A [1 (x] <</B [2"),
                                   std::string("<</K [3 0 R] /L <</M 4>> >>")}) {
    Parser parser(input, std::move(room), kDefaultMaxNestingDepth, kDefaultMaxTokenBytes);
    auto value = parser.parse_value_at();
    // Giving up the frames consumes the parser, hence the std::move. It also refills room, which
    // was moved from when the parser was built. The value is compared after this, so it must not
    // depend on the frames.
    room = std::move(parser).release_frames();
    // Nothing an earlier value left behind shows in a later one, and no frame keeps
    // the room a very long array took.
    for (const auto& frame : room) {
      EXPECT_TRUE(frame.elements.empty() && frame.entries.empty());
      EXPECT_LE(frame.elements.capacity(), 1024u);
    }
    // Picks out the third input: the first begins with a bracket and the second ends in 2, having
    // failed inside its unclosed string.
    if (input.front() == '<' && input.back() == '>') {
      EXPECT_EQ(value, Object(Dictionary{{Name("K"), Object(Array{ref(3, 0)})},
                                         {Name("L"), Object(Dictionary{{Name("M"), Object(4)}})}}));
    }
  }
  // Without frames in room the checks in the loop above would pass without looking at anything.
  EXPECT_FALSE(room.empty());
}

// A failed read must not leave open containers behind in the parser. The unclosed string runs to
// the end of the input, so the test sets the position back to 12, just before the second
// dictionary, and reads three values in a row from there.
TEST(ParserTest, KeepsWorkingAfterAnErrorAndAcrossValues) {
  Parser parser("<</A [1 (x]  <</B [2 3 R]>> [4 <</C 5>>] 6");
  auto failed = parser.parse_value_at();
  ASSERT_FALSE(failed.has_value());
  // The failing read stopped at the end; go on from a known place.
  parser.lexer.position = 12;
  EXPECT_EQ(parser.parse_value_at(),
            Object(Dictionary{{Name("B"), Object(Array{ref(2, 3)})}}));
  EXPECT_EQ(parser.parse_value_at(),
            Object(Array{Object(4), Object(Dictionary{{Name("C"), Object(5)}})}));
  EXPECT_EQ(parser.parse_value_at(), Object(6));
}

// Going back after a lookahead restores the position but not at_end. The flag therefore says that
// the result relied on a token that ran into the end of the input, and more bytes could change it:
// "1 0 R" might continue as "1 0 Rx". Marks such as ] and >> end by themselves and leave the flag
// clear, as does a space after the last token.
TEST(ParserTest, LookaheadAtTheEndSetsAtEnd) {
  Parser five("5");
  EXPECT_EQ(five.parse_value_at(), Object(5));
  EXPECT_TRUE(five.lexer.at_end);
  EXPECT_EQ(five.lexer.position, 1u);

  Parser after_name("1 /N");
  EXPECT_EQ(after_name.parse_value_at(), Object(1));
  EXPECT_TRUE(after_name.lexer.at_end);
  EXPECT_EQ(after_name.lexer.position, 1u);

  Parser closed("5 ]");
  EXPECT_EQ(closed.parse_value_at(), Object(5));
  EXPECT_FALSE(closed.lexer.at_end);

  // The second token of the lookahead runs to the end, or stops before it.
  for (const auto& [input, at_end] :
       std::vector<std::pair<std::string, bool>>{{"1 0 612", true}, {"1 0 612 ", false},
                                                 {"1 0 R", true}, {"1 0 /N", true},
                                                 {"1 0 /N ", false}, {"1 0 >>", false}}) {
    Parser parser(input);
    ASSERT_TRUE(parser.parse_value_at().has_value()) << input;
    EXPECT_EQ(parser.lexer.at_end, at_end) << input;
  }
}

// Returns a reference into the variant, so the read result has to outlive it. ASSERT macros need a
// function returning void, so a wrong type is recorded with EXPECT and an empty object is
// returned, which lets the test go on without std::get throwing.
template <typename T>
const T& as(const IndirectObjectRead& read) {
  EXPECT_TRUE(std::holds_alternative<T>(read));
  static const T empty{};
  return std::holds_alternative<T>(read) ? std::get<T>(read) : empty;
}

TEST(ParserTest, ReadsAStreamHead) {
  const std::string input = "12 0 obj\n<</Length 5>>stream\r\nhello\nendstream\nendobj\n";
  Parser parser(input);
  auto read = parser.parse_indirect_object();
  ASSERT_TRUE(read.has_value());
  const auto& head = as<StreamHead>(*read);
  EXPECT_EQ(head.id, (ObjectId{12, 0}));
  EXPECT_EQ(head.dict, (Dictionary{{Name("Length"), Object(5)}}));
  EXPECT_EQ(head.length, 5);
  // The data begin behind the whole \r\n pair, so neither byte counts towards the length of 5.
  EXPECT_EQ(head.data_start, input.find("hello"));
  EXPECT_FALSE(head.key_skipped);
  EXPECT_FALSE(parser.hit_end);
  bool hit_end = false;
  // Five bytes on stands the line break before the keyword, which the check skips as white space.
  EXPECT_TRUE(endstream_follows(input, head.data_start + 5, hit_end));
  EXPECT_FALSE(hit_end);
}

// The length is reported as found and not held against the data: -3 and 42 both come through
// although only three bytes follow. Checking the range is thus left to the caller. A real such as
// 5.0, a name, a missing entry or a resolver without an answer gives no length, yet the stream
// head is still returned with its data start.
TEST(ParserTest, StreamLengthComesFromTheFirstLengthEntry) {
  struct LengthCase {
    std::string dict;
    std::optional<std::int64_t> length;
    bool resolver_asked;
  };
  const std::vector<LengthCase> cases = {
      {"<</Length -3>>", -3, false},
      {"<</Length 9 0 R>>", 42, true},
      {"<</Length 8 1 R>>", std::nullopt, true},
      {"<</Length 5.0>>", std::nullopt, false},
      {"<</Length /Five>>", std::nullopt, false},
      {"<</Filter /FlateDecode>>", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const std::string input = "3 0 obj " + c.dict + " stream\nxyz endstream";
    Parser parser(input);
    bool asked = false;
    // The resolver knows only object 9 0, so 8 1 R shows that it was asked and that its empty
    // answer is passed on. A direct value must not call it at all.
    auto read = parser.parse_indirect_object(
        [&](std::uint32_t number, std::uint16_t generation) -> std::optional<std::int64_t> {
          asked = true;
          if (number == 9 && generation == 0) return 42;
          return std::nullopt;
        });
    ASSERT_TRUE(read.has_value()) << c.dict;
    const auto& head = as<StreamHead>(*read);
    EXPECT_EQ(head.length, c.length) << c.dict;
    EXPECT_EQ(asked, c.resolver_asked) << c.dict;
    EXPECT_EQ(parser.lexer.input.substr(head.data_start, 3), "xyz") << c.dict;
  }
}

TEST(ParserTest, PlainObjectsLeaveTheLexerAfterTheValue) {
  {
    const std::string input = "12 0 obj <<>> endobj\n";
    Parser parser(input);
    auto read = parser.parse_indirect_object();
    ASSERT_TRUE(read.has_value());
    const auto& plain = as<PlainObject>(*read);
    EXPECT_EQ(plain.id, (ObjectId{12, 0}));
    EXPECT_EQ(plain.value, Object(Dictionary{}));
    // After a dictionary the parser looks for the stream keyword. It finds endobj instead and goes
    // back to offset 13, directly behind the value.
    EXPECT_EQ(parser.lexer.position, input.find(" endobj"));
    EXPECT_FALSE(parser.lexer.at_end);
  }
  {
    Parser parser("7 2 obj <</A 1>>");
    auto read = parser.parse_indirect_object();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(as<PlainObject>(*read).id, (ObjectId{7, 2}));
    // The search for a stream keyword met the end of the input, so a stream might still follow if
    // more bytes came. The position stays at 16, behind the dictionary.
    EXPECT_TRUE(parser.lexer.at_end);
    EXPECT_EQ(parser.lexer.position, 16u);
  }
  {
    // No endobj needed; a value that is not a dictionary never looks for a stream.
    Parser parser("1 0 obj 3 0 R 2 0 obj (x)");
    auto first = parser.parse_indirect_object();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(as<PlainObject>(*first).value, ref(3, 0));
    auto second = parser.parse_indirect_object();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(as<PlainObject>(*second).value, literal("x"));
    // The string ends at the last byte, but its closing parenthesis settles it, so nothing relied
    // on the end of the input.
    EXPECT_FALSE(parser.lexer.at_end);
  }
  {
    // The flag of the result is this object's; the parser's keeps counting.
    Parser parser("1 0 obj <</A 1 2 /B 3>> 2 0 obj <</A 1>>");
    auto first = parser.parse_indirect_object();
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(as<PlainObject>(*first).key_skipped);
    auto second = parser.parse_indirect_object();
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(as<PlainObject>(*second).key_skipped);
    EXPECT_TRUE(parser.key_skipped);
  }
}

// A \r as the last byte may be half of a \r\n pair. The data start is put at the end of the input,
// and hit_end warns that it could move by one byte.
TEST(ParserTest, StreamKeywordAtTheEndSetsHitEnd) {
  const std::string input = "1 0 obj <</Length 0>> stream\r";
  Parser parser(input);
  auto read = parser.parse_indirect_object();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(as<StreamHead>(*read).data_start, input.size());
  EXPECT_TRUE(parser.hit_end);
}

// A malformed header is reported at the offset where reading began, 2, whichever token was wrong,
// and this includes a header cut short, as in "xx 1 0". Errors from the lexer keep their own
// offset, such as 9 for the bad hex digit. Once obj has been read, a missing value is a premature
// end instead.
TEST(ParserTest, RejectsBadObjectHeaders) {
  const std::vector<FailureCase> cases = {
      {"xx 12 0 ob <<>>", SyntaxError::syntax("expected `n g obj`", 2)},
      {"xx 4294967296 0 obj", SyntaxError::syntax("expected `n g obj`", 2)},
      {"xx 1 65536 obj", SyntaxError::syntax("expected `n g obj`", 2)},
      {"xx -1 0 obj", SyntaxError::syntax("expected `n g obj`", 2)},
      {"xx 1.0 0 obj", SyntaxError::syntax("expected `n g obj`", 2)},
      {"xx /N 0 obj", SyntaxError::syntax("expected `n g obj`", 2)},
      {"xx 1 0", SyntaxError::syntax("expected `n g obj`", 2)},
      {"xx (abc", SyntaxError::unexpected_eof(7)},
      {"xx 1 0 <4x>", SyntaxError::syntax("invalid hex digit", 9)},
      {"xx 1 0 obj", SyntaxError::unexpected_eof(10)},
      {"xx 1 0 obj <</A", SyntaxError::unexpected_eof(15)},
  };
  for (const auto& c : cases) {
    Parser parser(c.input);
    // Starts behind the xx, so the expected offset of 2 cannot be mistaken for a position that was
    // never set.
    parser.lexer.position = 2;
    auto read = parser.parse_indirect_object();
    ASSERT_FALSE(read.has_value()) << "input: " << c.input;
    EXPECT_EQ(read.error(), c.expected)
        << "input: " << c.input << ": " << read.error().message() << " at "
        << read.error().position().value_or(0);
  }
  // The largest object number and generation that fit their types are still accepted.
  Parser good("  4294967295 65535 obj");
  EXPECT_EQ(good.parse_object_header(), (ObjectId{4294967295u, 65535}));
}

TEST(ParserTest, FindsWhereStreamDataBegin) {
  struct StartCase {
    std::string after_keyword;
    std::uint64_t start;  // relative to the end of the keyword
    bool hit_end;
  };
  // Blanks after the keyword are skipped, then at most one line ending: \r\n, \n or a lone \r.
  // Further line breaks belong to the data, so "\n\nX" starts at 1 and "\r\r\nX" at 1 as well. A
  // start that falls on the end of the input sets hit_end, even after a complete \r\n.
  const std::vector<StartCase> cases = {
      {"\r\nX", 2, false}, {"\nX", 1, false},     {"\rX", 1, false},
      {"  \t\nX", 4, false}, {" X", 1, false},     {"\n\nX", 1, false},
      {"\r\r\nX", 1, false}, {"X", 0, false},      {"\r", 1, true},
      {"  ", 2, true},       {"", 0, true},        {"\r\n", 2, true},
  };
  for (const auto& c : cases) {
    const std::string input = "stream" + c.after_keyword;
    bool hit_end = false;
    // The 6 is the length of the word stream, the offset from which the search begins.
    EXPECT_EQ(stream_data_start(input, 6, hit_end), 6 + c.start) << c.after_keyword;
    EXPECT_EQ(hit_end, c.hit_end) << c.after_keyword;
  }
}

TEST(ParserTest, ChecksForEndstream) {
  struct EndCase {
    std::string input;
    bool follows;
    bool hit_end;
  };
  // Only the keyword's own letters are compared, so endstreamx counts as a match. A keyword cut
  // off by the end of the input is no match but sets hit_end. A vertical tab is not PDF white
  // space and is not skipped. Its literal is split in two because the e of endstream would
  // otherwise be read as part of the hex escape.
  const std::vector<EndCase> cases = {
      {"\r\n endstream", true, false}, {"endstreamx", true, false},
      {"xendstream", false, false},    {"  endstrea", false, true},
      {"", false, true},               {"\x0b" "endstream", false, false},
  };
  for (const auto& c : cases) {
    bool hit_end = false;
    EXPECT_EQ(endstream_follows(c.input, 0, hit_end), c.follows) << c.input;
    EXPECT_EQ(hit_end, c.hit_end) << c.input;
  }
}

}  // namespace
}  // namespace osmirapdf::syntax
