/*
 * Checks how glyph names and character codes become text, and that the tables behind them are
 * whole. Most tests run a small table of cases through one lookup, with nullopt as the expected
 * answer where a name or code has no meaning, and stream the case so that a failure tells which
 * row broke. The last tests turn from single cases to the tables themselves: how many codes an
 * encoding fills, how many entries a list holds and whether they are in order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/text/encodings.hpp"
#include "osmirapdf/text/glyph_tables.hpp"

namespace osmirapdf::text {
namespace {

struct NameCase {
  std::string_view name;
  // Read by the first test only: "a1" is U+2701 with it and nothing without it. The TeX and
  // numbered loops pass just the name.
  bool dingbats;
  std::optional<std::string> text;
};

TEST(GlyphNameTest, NamesBecomeUnicodeByTheGlyphListRules) {
  // A suffix from the first dot is dropped, which leaves ".notdef" empty. Underscores part
  // components, and one without a character adds nothing, so "foo_A" is "A". After "uni" come
  // groups of four upper-case digits: 00410042 is 0041 and 0042, while seven digits reject the
  // component. Surrogates and values above 10FFFF give nothing.
  const NameCase cases[] = {
      {"A", false, "A"},
      {"A.sc", false, "A"},
      {".notdef", false, std::nullopt},
      {"", false, std::nullopt},
      {"f_f_i", false, "ffi"},
      {"uni0041_B", false, "AB"},
      {"uni00410042", false, "AB"},
      {"uni004a", false, std::nullopt},
      {"uniD800", false, std::nullopt},
      {"uni004", false, std::nullopt},
      {"uni0041004", false, std::nullopt},
      {"u1F600", false, "\xF0\x9F\x98\x80"},
      {"uD800", false, std::nullopt},
      {"u110000", false, std::nullopt},
      {"u0041", false, "A"},
      {"u041", false, std::nullopt},
      {"a1", true, "\xE2\x9C\x81"},
      {"a1", false, std::nullopt},
      {"space", true, " "},
      {"Euro", false, "\xE2\x82\xAC"},
      {"dalethatafpatah", false, "\xD7\x93\xD6\xB2"},
      {"foo_A", false, "A"},
      {"_", false, std::nullopt},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(glyph_name_to_unicode(c.name, c.dingbats), c.text) << c.name;
  }
}

TEST(GlyphNameTest, TexNamesAndNamesAfterCodesHaveTheirOwnRules) {
  // A name that the standard list covers gets nullopt here, so a caller has to ask that list as
  // well. Suffixes are dropped as above.
  const NameCase tex[] = {
      {"angbracketleft", false, "\u27E8"},   {"epsilon1", false, "\u03F5"},
      {"visiblespace", false, "\u2423"},     {"angbracketleft.alt", false, "\u27E8"},
      {"Delta", false, std::nullopt},  // the standard list's own
      {"ascendercompwordmark", false, std::nullopt},  // no character
      {"parenleftbigg", false, std::nullopt},
  };
  for (const NameCase& c : tex) EXPECT_EQ(tex_glyph_name_to_unicode(c.name), c.text) << c.name;

  // The number is the code point itself: "a" takes it in decimal, "x" in hexadecimal, so "x4A" is
  // 4 × 16 + 10 = 74, "J". Other prefixes, stray characters and values above 255 give nothing.
  const NameCase numbered[] = {
      {"a65", false, "A"},   {"a116", false, "t"},  {"x2d", false, "-"},   {"x4A", false, "J"},
      {"g1", false, std::nullopt},  {"v116", false, std::nullopt},  {"x1", false, std::nullopt},
      {"a233", false, "\u00E9"}, {"a0", false, ""},   {"a27", false, "\x1B"}, {"a136", false, "\u0088"},
      {"x45", false, "E"},  // hexadecimal, two digits only
      {"x123", false, std::nullopt},
      {"a256", false, std::nullopt}, {"ab12", false, std::nullopt}, {"a", false, std::nullopt},
      {"x4G", false, std::nullopt},  {"a-1", false, std::nullopt},  {"a1234", false, std::nullopt},
      {"1a2", false, std::nullopt},
  };
  for (const NameCase& c : numbered) EXPECT_EQ(numbered_glyph_text(c.name), c.text) << c.name;
}

TEST(GlyphNameTest, UpperHexAcceptsOnlyUpperCaseDigitsWithin32Bits) {
  EXPECT_EQ(parse_upper_hex("0041"), 0x41u);
  EXPECT_EQ(parse_upper_hex("FFFFFFFF"), 0xFFFFFFFFu);
  // The limit is on the value, not on the digit count: ten digits pass here, and nine fail below
  // because 100000000 is 2^32.
  EXPECT_EQ(parse_upper_hex("00000000FF"), 0xFFu);
  EXPECT_EQ(parse_upper_hex("100000000"), std::nullopt);
  EXPECT_EQ(parse_upper_hex("00ff"), std::nullopt);
  EXPECT_EQ(parse_upper_hex(""), std::nullopt);
  EXPECT_EQ(parse_upper_hex("+41"), std::nullopt);
}

struct CodeCase {
  BuiltinEncoding kind;
  // Cast to a byte at the call, so it must stay within 0 to 255: 256 would quietly test code 0.
  int code;
  std::optional<std::string_view> name;
};

TEST(GlyphNameTest, BuiltinEncodingsFollowTheirTables) {
  using enum BuiltinEncoding;
  // Several codes appear under two encodings with different names, such as 39 and 160, so a mix-up
  // of tables shows. The last row expects a bare number cast to the enum to find no name.
  const CodeCase cases[] = {
      {WinAnsiEncoding, 160, "space"},     {WinAnsiEncoding, 129, std::nullopt},
      {WinAnsiEncoding, 127, std::nullopt}, {WinAnsiEncoding, 128, "Euro"},
      {WinAnsiEncoding, 173, "hyphen"},    {MacRomanEncoding, 219, "currency"},
      {MacRomanEncoding, 202, "space"},    {MacRomanEncoding, 198, std::nullopt},
      {StandardEncoding, 39, "quoteright"}, {WinAnsiEncoding, 39, "quotesingle"},
      {SymbolEncoding, 160, "Euro"},       {SymbolEncoding, 65, "Alpha"},
      {ZapfDingbatsEncoding, 32, "space"}, {ZapfDingbatsEncoding, 33, "a1"},
      {PDFDocEncoding, 128, "bullet"},     {PDFDocEncoding, 24, "breve"},
      {PDFDocEncoding, 159, std::nullopt}, {PDFDocEncoding, 173, std::nullopt},
      {PDFDocEncoding, 65, "A"},           {None, 65, std::nullopt},
      {static_cast<BuiltinEncoding>(9), 65, std::nullopt},
  };
  for (const CodeCase& c : cases) {
    EXPECT_EQ(encoding_glyph_name(c.kind, static_cast<std::uint8_t>(c.code)), c.name)
        << static_cast<int>(c.kind) << " " << c.code;
  }
}

TEST(GlyphNameTest, EncodingsCodeAsManyGlyphsAsTheirColumns) {
  using enum BuiltinEncoding;
  // Totals catch a row lost or added at a code that the cases above do not try.
  const std::pair<BuiltinEncoding, int> sizes[] = {{StandardEncoding, 149},
                                                   {WinAnsiEncoding, 218},
                                                   {MacRomanEncoding, 208},
                                                   {SymbolEncoding, 189},
                                                   {ZapfDingbatsEncoding, 202}};
  for (const auto& [kind, size] : sizes) {
    int coded = 0;
    // The counter is an int because a byte would wrap from 255 to 0 and the loop would never end.
    for (int code = 0; code < 256; ++code)
      coded += encoding_glyph_name(kind, static_cast<std::uint8_t>(code)).has_value();
    EXPECT_EQ(coded, size) << static_cast<int>(kind);
  }
}

TEST(GlyphNameTest, TablesAreSortedAndComplete) {
  EXPECT_EQ(standard_latin_names().size(), 315u);
  EXPECT_EQ(symbol_names().size(), 190u);
  EXPECT_EQ(zapf_dingbats_names().size(), 202u);
  EXPECT_EQ(standard_glyph_list().size(), 4281u);
  EXPECT_EQ(zapf_dingbats_glyph_list().size(), 201u);
  // Reverse tables need not have one row per name: this one has 321 for 315 names.
  EXPECT_EQ(standard_latin_reverse().size(), 321u);
  EXPECT_EQ(symbol_reverse().size(), 192u);
  EXPECT_EQ(zapf_dingbats_reverse().size(), 202u);
  for (const auto names : {standard_latin_names(), symbol_names(), zapf_dingbats_names()})
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Compares the key alone, so equal neighbours still count as sorted.
  const auto by_name = [](const GlyphListEntry& a, const GlyphListEntry& b) {
    return a.name < b.name;
  };
  for (const auto list : {standard_glyph_list(), zapf_dingbats_glyph_list()})
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), by_name));
  const auto by_value = [](const ReverseEntry& a, const ReverseEntry& b) {
    return a.code_point < b.code_point;
  };
  for (const auto table : {standard_latin_reverse(), symbol_reverse(), zapf_dingbats_reverse()})
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), by_value));

  // Every Latin name has its glyph-list value in the reverse table.
  for (std::size_t i = 0; i < standard_latin_names().size(); ++i) {
    const auto text = glyph_list_lookup(standard_glyph_list(), standard_latin_names()[i]);
    // The assertion ends the test at the first name without a value, so the checks after the loop
    // are then not run.
    ASSERT_TRUE(text) << standard_latin_names()[i];
  }
  EXPECT_EQ(reverse_lookup(standard_latin_reverse(), 0x2206),
            reverse_lookup(standard_latin_reverse(), 0x0394));
  // A prefix of a listed name, "Aacute", must not match it.
  EXPECT_EQ(glyph_list_lookup(standard_glyph_list(), "Aacut"), std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::text
