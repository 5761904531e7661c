/*
 * Feeds short CMap texts to parse_cmap and checks the parsed result, then the lookups built on it:
 * code to Unicode text, code to CID, and the byte length of the next code in a string. Malformed
 * input does not stop the parser; it is skipped and counted in error_count, so many tests check
 * that count beside the entries that survived. The last test builds tokens by hand and checks how
 * one token becomes destination text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cmap/cmap_tokens.hpp"
#include "osmirapdf/text/cmap.hpp"

namespace osmirapdf::text {
namespace {

using namespace std::string_view_literals;

// The length is the number of bytes the code was read from. The text is parsed anew on each call,
// so cases share nothing.
std::optional<std::string> unicode(const std::string& text, std::uint32_t code,
                                   std::uint8_t length) {
  return code_to_unicode(parse_cmap(text), code, length);
}

TEST(CMapTest, WritingModeAndUsedCMapAreRead) {
  EXPECT_EQ(parse_cmap("/WMode 1 def").wmode, WritingMode::Vertical);
  // A value of 2 reads as horizontal. The cases below leave the mode unset, because def must
  // directly follow one integer that itself follows the name: a second operand, another operator
  // or a real number such as 1.0 does not count.
  EXPECT_EQ(parse_cmap("/WMode 2 def").wmode, WritingMode::Horizontal);
  EXPECT_EQ(parse_cmap("/WMode /x 1 def").wmode, std::nullopt);
  EXPECT_EQ(parse_cmap("/WMode 1 dup def").wmode, std::nullopt);
  EXPECT_EQ(parse_cmap("/WMode 1.0 def").wmode, std::nullopt);
  // The later name replaces the earlier one. "5 usecmap" has no name before it and is ignored
  // without an error.
  const CMap used = parse_cmap("/Identity-H usecmap /UniGB-UCS2-H usecmap 5 usecmap");
  EXPECT_EQ(used.use_cmap, "UniGB-UCS2-H");
  EXPECT_EQ(used.error_count, 0u);
}

// A range adds the code's offset to its base: with <0000> and base <0041>, code 1 gives 0x42, "B".
// With an array the offset picks the element, and an offset past its end finds nothing.
TEST(CMapTest, BfEntriesGiveUnicodeText) {
  struct Case {
    std::string text;
    std::uint32_t code;
    std::uint8_t length;
    std::optional<std::string> expected;
  };
  // A sum that passes 0xFFFF in the last UTF-16 unit gives no text, so base <FFFF> works for
  // offset 0 only. An odd trailing byte is dropped, which makes <004100> "A" and the one-byte (x)
  // empty. A lone surrogate becomes U+FFFD. A bfchar code is compared by value, so <41> and <0041>
  // both answer code 0x41 of two bytes.
  const Case cases[] = {
      {"1 beginbfchar <0041> <0042> endbfchar", 0x41, 1, "B"},
      {"1 beginbfchar <0041> <0042> endbfchar", 0x41, 2, "B"},
      {"1 beginbfchar <41> <0042> endbfchar", 0x41, 2, "B"},
      {"1 beginbfchar <41> <0042> endbfchar", 0x141, 2, std::nullopt},
      {"1 beginbfrange <0000> <00FF> <0041> endbfrange", 0x0001, 2, "B"},
      {"1 beginbfrange <0000> <00FF> <FFFF> endbfrange", 0x0001, 2, std::nullopt},
      {"1 beginbfrange <0000> <00FF> <FFFF> endbfrange", 0x0000, 2, "\xEF\xBF\xBF"},
      {"1 beginbfrange <0000> <0002> [<0041> /B (x)] endbfrange", 0, 2, "A"},
      {"1 beginbfrange <0000> <0002> [<0041> /B (x)] endbfrange", 1, 2, "B"},
      {"1 beginbfrange <0000> <0002> [<0041> /B (x)] endbfrange", 2, 2, ""},
      {"1 beginbfrange <0000> <0003> [<0041> /B (x)] endbfrange", 3, 2, std::nullopt},
      {"1 beginbfchar <0041> /f_i endbfchar", 0x41, 2, "fi"},
      {"1 beginbfchar <01> <D83DDE00> endbfchar", 1, 1, "\xF0\x9F\x98\x80"},
      {"1 beginbfchar <01> <D83D0041> endbfchar", 1, 1, "\xEF\xBF\xBD" "A"},
      {"1 beginbfchar <01> <> endbfchar", 1, 1, ""},
      {"1 beginbfchar <01> <004100> endbfchar", 1, 1, "A"},
      {"1 beginbfrange <10> <20> <D83DDE00> endbfrange", 0x11, 1, "\xF0\x9F\x98\x81"},
      {"1 beginbfrange <0000> <FFFF> <0000> endbfrange", 0xFFFF, 2, "\xEF\xBF\xBF"},
      {"1 beginbfrange <000000> <FFFFFF> <0001> endbfrange", 0x10000, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode(c.text, c.code, c.length), c.expected) << c.text << " " << c.code;
  }
}

// A CID must fit in 32 bits, so 4294967295 passes and 4294967296 does not, and a five-byte code is
// refused. The two ends of a range need the same length. A CID range may not run backwards, yet
// the codespace range <FF> <00> raises no error. An entry left incomplete at the closing keyword
// counts once, while text that simply ends, or noise after the section, counts nothing.
TEST(CMapTest, MalformedEntriesAreCountedAndSkipped) {
  struct Case {
    std::string text;
    std::uint64_t errors;
  };
  const Case cases[] = {
      {"1 beginbfrange <0000> <0001> <> endbfrange", 1},
      {"1 beginbfchar <0041> /a#FF endbfchar", 1},
      {"1 beginbfchar <0041> /nosuchglyph endbfchar", 1},
      {"1 beginbfchar <0041> 5 endbfchar", 1},
      {"1 beginbfchar (A) <0041> endbfchar", 1},
      {"1 begincidrange <10> <0F> 5 endcidrange", 1},
      {"1 begincidrange <10> <0010> 5 endcidrange", 1},
      {"1 begincidchar <10> -1 endcidchar", 1},
      {"1 begincidchar <10> 4294967296 endcidchar", 1},
      {"1 begincidchar <10> 4294967295 endcidchar", 0},
      {"1 begincidchar <0000000000> 1 endcidchar", 1},
      {"1 begincodespacerange <00> <FFFF> endcodespacerange", 1},
      {"1 begincodespacerange <FF> <00> endcodespacerange", 0},
      {"1 beginbfchar <01> 1.5 <02> <0041> endbfchar", 1},
      {"1 beginbfchar <01> ] <02> <0041> endbfchar", 1},
      {"1 beginbfchar <01> endbfchar", 1},
      {"1 beginbfchar <01> <0041> <02> <0042>", 0},
      {"1 beginbfchar <01> <0041> begincidrange <10> <20> 5 endbfrange", 1},
      {"1 beginbfchar <01> <0041> xy", 1},
      {"1 beginbfchar <01> <0041> endbfchar ) > <4G> %>\n", 0},
      // The stray byte drops <01>; <0041> then waits alone at the end.
      {"1 beginbfchar <01> ) <0041> endbfchar", 2},
      // <, then 4G, then > are three stray tokens.
      {"1 beginbfchar <01> <4G> endbfchar", 3},
      {"1 beginbfchar <01> (unterminated", 1},
      // The cut array goes; <00> <02> <01> is then an entry with an empty base.
      {"1 beginbfrange <00> <02> [<0041> endbfrange <01> <0042> endbfrange", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_cmap(c.text).error_count, c.errors) << c.text;
}

TEST(CMapTest, SectionsOpenAndCloseByKeyword) {
  const CMap nested =
      parse_cmap("1 beginbfchar <01> <0041> begincidrange <10> <20> 5 endbfrange");
  EXPECT_EQ(nested.error_count, 1u);
  EXPECT_EQ(nested.bf_map.singles.size(), 1u);
  // The inner section opened although the first was not closed, and its range is in use: 0x15 -
  // 0x10 + 5 = 10.
  EXPECT_EQ(code_to_cid(nested, 0x15, 1), 10u);

  // Text that ends inside a section keeps what was read.
  const CMap cut = parse_cmap("1 beginbfchar <01> <0041> <02>");
  // The <02> still waiting for its destination is dropped without an error.
  EXPECT_EQ(cut.error_count, 0u);
  EXPECT_EQ(code_to_unicode(cut, 1, 1), "A");

  // An array cut short by a keyword goes with that keyword; the section and the
  // operands before the array go on.
  const CMap array = parse_cmap("1 beginbfrange <00> <02> [<0041> endbfrange <0042> endbfrange");
  // <00> and <02> outlive the array and pair with <0042>, so code 1 gives 0x43, "C".
  EXPECT_EQ(code_to_unicode(array, 1, 1), "C");
  EXPECT_EQ(array.error_count, 0u);

  // Keywords and noise outside sections do nothing.
  const CMap outer = parse_cmap(
      "%!PS-Adobe-3.0 Resource-CMap\n/CIDInit /ProcSet findresource begin 12 dict begin "
      "begincmap /CMapName /Adobe-Identity-UCS def /CIDSystemInfo << /Registry (Adobe) >> def "
      "1 begincodespacerange <0000> <FFFF> endcodespacerange "
      "endcmap CMapName currentdict /CMap defineresource pop end end");
  EXPECT_EQ(outer.error_count, 0u);
  ASSERT_EQ(outer.codespace_ranges.size(), 1u);
  // Range bounds are kept as raw bytes. The explicit length is needed because a plain literal
  // would end at the first zero.
  EXPECT_EQ(outer.codespace_ranges[0].low, std::string("\0\0", 2));
}

TEST(CMapTest, CidsComeFromCidThenNotdefMappings) {
  const CMap cmap = parse_cmap(
      "2 begincidrange <0020> <007E> 1 <FFFFFF00> <FFFFFFFF> 4294967295 endcidrange "
      "1 begincidchar <0041> 500 endcidchar "
      "1 beginnotdefrange <0000> <001F> 7 endnotdefrange "
      "1 beginnotdefchar <00> 9 endnotdefchar");
  EXPECT_EQ(cmap.error_count, 0u);
  EXPECT_EQ(code_to_cid(cmap, 0x20, 2), 1u);
  // 0x7E - 0x20 + 1 = 95.
  EXPECT_EQ(code_to_cid(cmap, 0x7E, 2), 95u);
  // The range alone would give 34; the single entry takes precedence.
  EXPECT_EQ(code_to_cid(cmap, 0x41, 2), 500u);
  // A notdef range gives the same CID to all its codes, with no offset added.
  EXPECT_EQ(code_to_cid(cmap, 0x10, 2), 7u);
  EXPECT_EQ(code_to_cid(cmap, 0x00, 1), 9u);
  // Here the byte length matters: the range holds two-byte codes, so the one-byte 0x20 falls
  // through to CID 0.
  EXPECT_EQ(code_to_cid(cmap, 0x20, 1), 0u);
  EXPECT_EQ(code_to_cid(cmap, 0x7F, 2), 0u);
  EXPECT_EQ(code_to_cid(cmap, 0xFFFFFF00, 4), 4294967295u);
  EXPECT_EQ(code_to_cid(cmap, 0xFFFFFF01, 4), 0u);  // beyond 32 bits
}

TEST(CMapTest, RangeSearchStopsAfter64Candidates) {
  // Ranges of one code are single entries.
  std::string text = "101 begincidrange <0000> <FFFF> 1 ";
  for (int i = 0; i < 100; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "<%04X> <%04X> 0 ", 0x100 + 2 * i, 0x100 + 2 * i);
    text += line;
  }
  text += "endcidrange";
  const CMap cmap = parse_cmap(text);
  EXPECT_EQ(cmap.cid_map.ranges.size(), 1u);  // the narrow ranges are single codes
  // 0x0101 lies between the single codes 0x0100 and 0x0102, so the wide range answers with 0x0101
  // + 1.
  EXPECT_EQ(code_to_cid(cmap, 0x0101, 2), 0x0102u);

  const CMap many = parse_cmap(
      "66 begincidrange <0000> <FFFF> 1 " + [] {
        std::string ranges;
        // Each narrow range covers two codes of every four, leaving gaps that only the wide range
        // can answer. The search goes from the nearest start downwards: below 0x10FB lie 63 narrow
        // ranges, so the wide one is still reached, while below 0x10FF lie 64 and the limit is
        // used up.
        for (int i = 0; i < 65; ++i) {
          char line[64];
          std::snprintf(line, sizeof line, "<%04X> <%04X> 0 ", 0x1000 + 4 * i, 0x1001 + 4 * i);
          ranges += line;
        }
        return ranges;
      }() + "endcidrange");
  EXPECT_EQ(many.cid_map.ranges.size(), 66u);
  EXPECT_EQ(code_to_cid(many, 0x0FFF, 2), 0x1000u);  // the wide range is the first candidate
  EXPECT_EQ(code_to_cid(many, 0x1003, 2), 0x1004u);  // past one narrow range
  EXPECT_EQ(code_to_cid(many, 0x10FB, 2), 0x10FCu);  // the wide range is the 64th
  EXPECT_EQ(code_to_cid(many, 0x10FF, 2), 0u);       // and here the 65th
}

// The range has to stay one entry instead of growing into 65536 single ones, and it maps 0x4E2D to
// itself.
TEST(CMapTest, ABfRangeOverAllTwoByteCodesIsOneEntry) {
  const CMap cmap = parse_cmap("1 beginbfrange <0000> <FFFF> <0000> endbfrange");
  EXPECT_EQ(cmap.bf_map.ranges.size(), 1u);
  EXPECT_EQ(code_to_unicode(cmap, 0x4E2D, 2), "\xE4\xB8\xAD");
}

TEST(CMapTest, CodeLengthsFollowTheFontAndCMapKind) {
  const CMap ranges = parse_cmap(
      "2 begincodespacerange <00> <80> <8140> <FEFE> endcodespacerange");
  const CMap none;
  // The sv literals in the calls carry their length, so zero bytes inside them count as input.
  const auto length = [](FontKind font, CMapKind kind, const CMap& cmap,
                          std::string_view bytes) {
    return next_code_length(font, kind, cmap, bytes);
  };
  using enum FontKind;
  using enum CMapKind;
  EXPECT_EQ(length(Composite, Embedded, ranges, "\x81\x40"sv), 2u);
  EXPECT_EQ(length(Composite, Embedded, ranges, "\x41\x40"sv), 1u);
  // 0xFF starts neither range, so the shorter of the two code lengths is used. In the next case
  // 0x20 is outside the second byte's range, but 0x81 alone already selects two bytes.
  EXPECT_EQ(length(Composite, Embedded, ranges, "\xFF\x40"sv), 1u);   // the shortest of all
  EXPECT_EQ(length(Composite, Embedded, ranges, "\x81\x20"sv), 2u);   // by the first byte
  EXPECT_EQ(length(Composite, Embedded, ranges, "\x81"sv), 1u);       // capped by what remains
  EXPECT_EQ(length(Composite, Embedded, none, "\x81\x40\x00"sv), 2u); // no ranges at all
  EXPECT_EQ(length(Composite, Embedded, none, ""sv), 0u);
  EXPECT_EQ(length(Composite, Identity, none, "\x01\x02\x03"sv), 2u);
  EXPECT_EQ(length(Composite, Identity, none, "\x01"sv), 1u);
  // 0xD83D is a high surrogate, so the code takes the following unit too. With only three bytes
  // left the pair is incomplete and the length stays 2.
  EXPECT_EQ(length(Composite, UnicodeCMap, none, "\xD8\x3D\xDE\x00"sv), 4u);
  EXPECT_EQ(length(Composite, UnicodeCMap, none, "\xD8\x3D\xDE"sv), 2u);
  EXPECT_EQ(length(Composite, UnicodeCMap, none, "\x00\x41\x00\x42"sv), 2u);
  // A simple font reads one byte at a time, even where the ranges would give two.
  EXPECT_EQ(length(Simple, Embedded, ranges, "\x81\x40"sv), 1u);
}

TEST(CMapTest, DestinationsReadStringsAsUtf16AndNamesThroughTheGlyphList) {
  using detail::CMapToken;
  CMapToken odd;
  odd.kind = CMapToken::Kind::LiteralString;
  odd.bytes = std::string("\x00\x41\x00", 3);
  EXPECT_EQ(detail::cmap_destination_text(odd), u"A");
  CMapToken name;
  name.kind = CMapToken::Kind::Name;
  name.bytes = "a1";  // the ZapfDingbats list is not consulted
  EXPECT_EQ(detail::cmap_destination_text(name), std::nullopt);
  // A name of the form u plus hexadecimal digits gives that code point, stored here as a surrogate
  // pair.
  name.bytes = "u1F600";
  EXPECT_EQ(detail::cmap_destination_text(name), u"\U0001F600");
  CMapToken number;
  number.kind = CMapToken::Kind::Integer;
  // A number is no destination, which is why "<0041> 5" counts as an error in the malformed cases.
  EXPECT_EQ(detail::cmap_destination_text(number), std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::text
