#include "osmirapdf/build/appearance/standard_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/standard_fonts.hpp"

namespace osmirapdf::build {
namespace {

std::string utf8(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) syntax::append_utf8(out, c);
  return out;
}

// The lines' codes, each line's runs joined.
std::vector<std::string> line_texts(const TextLines& lines) {
  std::vector<std::string> texts;
  for (const TextLine& line : lines) {
    std::string text;
    for (const TextRun& run : line.runs) text += run.codes;
    texts.push_back(text);
  }
  return texts;
}

// Helvetica at size 1000, so that an advance is the glyph's width in the metrics.
std::vector<std::string> laid(std::u32string_view text, double max_width) {
  const auto lines = layout_text({{TextSpan{utf8(text)}}}, StandardFont::Helvetica, 1000, max_width);
  EXPECT_TRUE(lines.has_value());
  return lines ? line_texts(*lines) : std::vector<std::string>{};
}

using Lines = std::vector<std::string>;

TEST(StandardTextTest, WinAnsiCodes) {
  struct Case {
    char32_t c;
    std::optional<std::uint8_t> code;
  };
  const std::vector<Case> cases = {
      {U' ', 32},      {0xA0, 32},      {U'A', 65},       {U'~', 126},     {0xA1, 0xA1},   {0xFF, 0xFF},
      {0x20AC, 128},   {0x0152, 140},   {0x201A, 130},    {0x017D, 142},   {0x2122, 153},  {0x0178, 159},
      {0xAD, std::nullopt}, {0x0101, std::nullopt}, {0x7F, std::nullopt}, {0x81, std::nullopt},
      {0x2028, std::nullopt}, {0x1F600, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(win_ansi_code(c.c), c.code) << std::hex << static_cast<std::uint32_t>(c.c);
}

TEST(StandardTextTest, HardLinesAndDroppedCharacters) {
  const double wide = 1e9;
  EXPECT_EQ(laid(U"A\r\nB", wide), (Lines{"A", "B"}));
  EXPECT_EQ(laid(U"A\r\rB", wide), (Lines{"A", "", "B"}));
  EXPECT_EQ(laid(U"A\n", wide), (Lines{"A", ""}));
  EXPECT_EQ(laid(U"A\u2028B\u0085C\fD", wide), (Lines{"A", "B", "C", "D"}));
  EXPECT_EQ(laid(U"", wide), (Lines{""}));
  EXPECT_EQ(laid(U"a\tb\u200Bc\uFEFFd\u0007e", wide), (Lines{"abcde"}));
  EXPECT_TRUE(layout_text({}, StandardFont::Helvetica, 12, 100)->empty());
  // Every paragraph is at least one line.
  EXPECT_EQ(line_texts(*layout_text({{}, {TextSpan{"x"}}}, StandardFont::Helvetica, 12, 100)), (Lines{"", "x"}));
}

TEST(StandardTextTest, LinesBreakAfterSpacesAndHyphens) {
  // Widths in Helvetica: space 278, hyphen 333, w 722, e 556, l 222, k 500, n 556,
  // o 556, x 500, 5 556.
  EXPECT_EQ(laid(U"well-known", 3000), (Lines{"well-", "known"}));
  // A hyphen after a space offers no break; nor does one after a dropped tab that
  // follows a space.
  EXPECT_EQ(laid(U"x -5", 1200), (Lines{"x", "-5"}));
  EXPECT_EQ(laid(U"x \t-5", 1200), (Lines{"x", "-5"}));
  // After a dropped tab the character before the hyphen is still the letter.
  EXPECT_EQ(laid(U"xx\t-55", 1500), (Lines{"xx-", "55"}));
  // A word longer than the line is cut where it overflows; a glyph wider than the
  // line still has a line of its own.
  EXPECT_EQ(laid(U"wwwww", 1500), (Lines{"ww", "ww", "w"}));
  EXPECT_EQ(laid(U"ww", 10), (Lines{"w", "w"}));
  // Trailing spaces do not count and are not drawn; leading ones of a wrapped line stay.
  EXPECT_EQ(laid(U"xx      xx", 1000), (Lines{"xx", "xx"}));
  EXPECT_EQ(laid(U"xx\n  xx", 1600), (Lines{"xx", "  xx"}));
  const auto spaced = layout_text({{TextSpan{"xx   "}}}, StandardFont::Helvetica, 1000, 1e9);
  EXPECT_EQ(spaced->front().width, 1000);
  // A no-break space shows as a space but neither breaks nor is trimmed.
  EXPECT_EQ(laid(U"xx\u00A0xx", 1500), (Lines{"xx ", "xx"}));
  EXPECT_EQ(laid(U"xx\u00A0", 1e9), (Lines{"xx "}));
}

TEST(StandardTextTest, FacesWidthsAndRuns) {
  const auto face = [](std::string_view name) { return *text::find_standard_font(name); };
  EXPECT_EQ(standard_face(StandardFont::Times, true, true), face("Times-BoldItalic"));
  EXPECT_EQ(standard_face(StandardFont::Courier, true, true), face("Courier-BoldOblique"));
  EXPECT_EQ(standard_face(StandardFont::Helvetica, false, true), face("Helvetica-Oblique"));
  EXPECT_EQ(standard_face(StandardFont::Times, false, false), face("Times-Roman"));

  const auto lines = layout_text({{TextSpan{"Ab"}, TextSpan{"c", true}, TextSpan{"\xE2\x82\xAC"}}},
                                 StandardFont::Helvetica, 10, 1e9);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  const TextLine& line = lines->front();
  // A 667, b 556; c in bold 556; the euro 556.
  ASSERT_EQ(line.runs.size(), 3u);
  EXPECT_EQ(line.runs[0], (TextRun{"Ab", 6.67 + 5.56, face("Helvetica")}));
  EXPECT_EQ(line.runs[1], (TextRun{"c", 5.56, face("Helvetica-Bold")}));
  EXPECT_EQ(line.runs[2], (TextRun{"\x80", 5.56, face("Helvetica")}));
  EXPECT_DOUBLE_EQ(line.width, 6.67 + 5.56 + 5.56 + 5.56);
  EXPECT_EQ(win_ansi_width(face("Courier"), 'i'), 600);
}

TEST(StandardTextTest, TheFirstUnencodableCharacterFailsTheLayout) {
  // Tab, zero-width space, soft hyphen, a with macron, line separator.
  const std::string mixed = utf8(U"a\t\u200Bb\u00AD\u0101\u2028c");
  const Paragraphs paragraphs{{TextSpan{"ok"}, TextSpan{mixed}}};
  EXPECT_EQ(layout_text(paragraphs, StandardFont::Times, 12, 100), std::unexpected(char32_t{0xAD}));
  EXPECT_EQ(first_unencodable(paragraphs), char32_t{0xAD});
  EXPECT_EQ(first_unencodable(utf8(U"\u0101\u00AD")), char32_t{0x101});
  EXPECT_EQ(first_unencodable(utf8(U"a\t\u200B\u2028\u20AC\u00A0")), std::nullopt);
  // Bytes that are not UTF-8 stand for U+FFFD, which no standard font shows.
  EXPECT_EQ(first_unencodable(std::string("a\xFF")), char32_t{0xFFFD});
  EXPECT_EQ(win_ansi_codes(utf8(U"a\u0101\tb\u2028\u20AC")), "ab\x80");
}

TEST(StandardTextTest, AMillionCharactersLayOutInOnePass) {
  std::string words;
  for (int i = 0; i < 100000; ++i) words += "abcd-efgh ";
  const auto lines = layout_text({{TextSpan{words}}}, StandardFont::Courier, 10, 600);
  ASSERT_TRUE(lines);
  // Courier is 6 points a character at size 10: ten words of ten to a line.
  EXPECT_EQ(lines->size(), 10000u);
  EXPECT_EQ(line_texts(*lines).front(), std::string(words.substr(0, 99)));
}

}  // namespace
}  // namespace osmirapdf::build
