#include "osmirapdf/syntax/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace osmirapdf::syntax {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

std::string repeat_fffd(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += kReplacement;
  return out;
}

TEST(Utf8Test, LossyDecodingReplacesEachMaximalIllFormedSubsequence) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      // The example of the Unicode recommended practice: a truncated four-byte and
      // three-byte sequence, a lone lead, stray continuation bytes.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + repeat_fffd(3) + "b" + kReplacement + "c" + repeat_fffd(2) + "d"},
      // Overlong forms, surrogates and values beyond U+10FFFF: the lead does not
      // start a sequence with that second byte, so every byte is its own unit.
      {"\xC0\xAF", repeat_fffd(2)},
      {"\xE0\x80\xAF", repeat_fffd(3)},
      {"\xED\xA0\x80", repeat_fffd(3)},
      {"\xF4\x90\x80\x80", repeat_fffd(4)},
      {"\xF5\x80", repeat_fffd(2)},
      {"\xFF", kReplacement},
      // Truncated at the end of the text.
      {"x\xE2\x82", "x" + kReplacement},
      {"\xF0\x9F\x98", kReplacement},
      // Boundaries of the well-formed ranges.
      {"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_decode_lossy(c.input), c.expected) << ::testing::PrintToString(c.input);
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << ::testing::PrintToString(c.input);
  }
  EXPECT_EQ(utf8_to_code_points("a\xC0\xF0\x9F\x98\x80"), (std::u32string{U'a', 0xFFFD, 0x1F600}));
}

TEST(Utf8Test, AppendsCodePointsAndReplacesNonCharacters) {
  for (const char32_t c : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFFu,
                           0x10000u, 0x10FFFFu}) {
    std::string text;
    append_utf8(text, c);
    const Utf8Unit unit = utf8_decode_unit(text);
    EXPECT_TRUE(unit.valid) << static_cast<std::uint32_t>(c);
    EXPECT_EQ(unit.code_point, c);
    EXPECT_EQ(unit.length, text.size());
  }
  std::string text = "x";
  append_utf8(text, 0xD800);
  append_utf8(text, 0xDFFF);
  append_utf8(text, 0x110000);
  EXPECT_EQ(text, "x" + repeat_fffd(3));
}

TEST(Utf8Test, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_white_space("\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80"
                                     "a b"
                                     "\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF"
                                     "\xE2\x81\x9F\xE3\x80\x80"),
            "a b");
  // U+200B ZERO WIDTH SPACE and U+FEFF are not White_Space.
  EXPECT_EQ(trim_unicode_white_space("\xE2\x80\x8B" "a\xEF\xBB\xBF"),
            "\xE2\x80\x8B" "a\xEF\xBB\xBF");
  EXPECT_EQ(trim_unicode_white_space(" \xE3\x80\x80 "), "");
  EXPECT_EQ(trim_unicode_white_space(""), "");
  EXPECT_EQ(trim_unicode_white_space_start("  a  "), "a  ");
  EXPECT_EQ(trim_unicode_white_space_end("  a  "), "  a");
  // Ill-formed bytes are not white space, even those that look like the tail or
  // the head of a white-space character.
  EXPECT_EQ(trim_unicode_white_space(" \xA0x\xC2 "), "\xA0x\xC2");
  EXPECT_EQ(trim_unicode_white_space_end("x\x80\x80\x80\x80 "), "x\x80\x80\x80\x80");
  EXPECT_EQ(trim_unicode_white_space_end("x\xC2\xA0"), "x");
}

TEST(Utf8Test, TruncatesWithoutSplittingACharacter) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // 1 + 2 + 3 + 4 bytes
  const std::vector<std::size_t> kept = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
  for (std::size_t limit = 0; limit < kept.size(); ++limit) {
    EXPECT_EQ(utf8_truncate(text, limit), text.substr(0, kept[limit])) << limit;
  }
  // Stray continuation bytes are units of their own and may be cut between.
  EXPECT_EQ(utf8_truncate("a\x80\x80\x80\x80\x80" "b", 3), "a\x80\x80");
  // A truncated sequence is kept whole or not at all.
  EXPECT_EQ(utf8_truncate("\xE2\x82" "A", 1), "");
  EXPECT_EQ(utf8_truncate("\xE2\x82" "A", 2), "\xE2\x82");
}

}  // namespace
}  // namespace osmirapdf::syntax
