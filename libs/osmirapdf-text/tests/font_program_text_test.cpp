// Fonts whose dictionary is silent about their characters: the page text reads what
// pdftotext and mutool read, from the embedded program's own encoding, TeX's glyph
// names, a CID font's character collection and glyphs named after their codes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "support/page_text.hpp"

namespace osmirapdf::text {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::cached_files;
using osmirapdf::testing::read_file;
using page_testing::stream_text;

// The characters of a text without its white space, which the three lay out apart,
// after NFKC: mutool writes a ligature's letters.
std::u32string characters(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  std::string normal;
  nfkc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(),
                                                                static_cast<std::int32_t>(text.size()))),
                  status)
      .toUTF8String(normal);
  std::u32string out;
  for (const char32_t c : syntax::utf8_to_code_points(normal))
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) out.push_back(c);
  return out;
}

struct ThreeReadings {
  std::u32string ours, poppler, mupdf;
};

ThreeReadings read_three_ways(const std::string& pdf) {
  ThreeReadings readings;
  auto page = page_testing::open_page(pdf);
  if (!page) return readings;
  auto text = page->extract();
  EXPECT_TRUE(text) << text.error().message();
  if (!text) return readings;
  keep_text_on_page(*text);
  std::string joined;
  for (const ExtractedSpan& span : text->spans) joined += span.text;
  readings.ours = characters(joined);

  const fs::path file = osmirapdf::testing::kept_file(pdf, "fixture.pdf");
  const auto poppler = cached_command({"pdftotext", "-q", "-raw", file.string(), "-"});
  EXPECT_EQ(poppler.exit_code, 0);
  readings.poppler = characters(poppler.output);
  const auto mupdf =
      cached_files({"mutool", "draw", "-q", "-F", "txt", "-o", "<out>/page.txt", file.string()});
  EXPECT_EQ(mupdf.result.exit_code, 0);
  readings.mupdf = characters(read_file(mupdf.folder / "page.txt"));
  return readings;
}

// pdftotext reads a glyph whose name it does not know by its code, which it gives
// as `poppler` where that differs.
void expect_read_as_the_tools(const std::string& pdf, std::u32string_view expected,
                              std::u32string_view poppler = {}) {
  const ThreeReadings readings = read_three_ways(pdf);
  EXPECT_EQ(readings.ours, expected);
  EXPECT_EQ(readings.mupdf, expected);
  EXPECT_EQ(readings.poppler, poppler.empty() ? expected : poppler);
}

std::string widths(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += " 500";
  return out + " ]";
}

// A Type 1 program as a PDF embeds it: the PFB file's clear text, binary and trailer
// segments joined, with their lengths.
std::string embedded_type1(const fs::path& pfb) {
  const std::string file = read_file(pfb);
  std::string data;
  std::size_t lengths[3] = {0, 0, 0};
  std::size_t at = 0;
  std::size_t segment = 0;
  while (at + 6 <= file.size() && static_cast<unsigned char>(file[at]) == 0x80 &&
         file[at + 1] != 3) {
    const std::size_t size = static_cast<unsigned char>(file[at + 2]) |
                             static_cast<std::size_t>(static_cast<unsigned char>(file[at + 3])) << 8 |
                             static_cast<std::size_t>(static_cast<unsigned char>(file[at + 4])) << 16 |
                             static_cast<std::size_t>(static_cast<unsigned char>(file[at + 5])) << 24;
    data += file.substr(at + 6, size);
    lengths[std::min<std::size_t>(segment, 2)] += size;
    at += 6 + size;
    ++segment;
  }
  return stream_text(data, "/Length1 " + std::to_string(lengths[0]) + " /Length2 " +
                               std::to_string(lengths[1]) + " /Length3 " +
                               std::to_string(lengths[2]));
}

// Fonts 5 and 6 with their descriptors (7, 8) and programs (9, 10): TeX's symbol and
// math italic fonts, with neither /Encoding nor ToUnicode, as TeX writes them.
TEST(FontProgramTextTest, TexSymbolAndMathFontsReadByTheirProgramsAndGlyphNames) {
  const fs::path fonts = "/usr/share/texlive/texmf-dist/fonts/type1/public/amsfonts/cm";
  const auto font = [](const std::string& name, int descriptor) {
    return "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+" + name + " /FirstChar 0 /LastChar 127 "
           "/Widths " + widths(128) + " /FontDescriptor " + std::to_string(descriptor) + " 0 R >>";
  };
  const auto descriptor = [](const std::string& name, int program) {
    return "<< /Type /FontDescriptor /FontName /ABCDEF+" + name + " /Flags 4 /FontBBox [0 -250 1000 750] "
           "/ItalicAngle 0 /Ascent 750 /Descent -250 /CapHeight 683 /StemV 40 /FontFile " +
           std::to_string(program) + " 0 R >>";
  };
  const std::string content =
      "BT /F1 12 Tf 10 150 Td <00020F313268696E> Tj /F2 12 Tf 0 -30 Td <0B0C0F1922414C> Tj ET";
  const std::string pdf = page_testing::one_page_pdf(
      content, "<< /Font << /F1 5 0 R /F2 6 0 R >> >>",
      {font("CMSY10", 7), font("CMMI10", 8), descriptor("CMSY10", 9), descriptor("CMMI10", 10),
       embedded_type1(fonts / "cmsy10.pfb"), embedded_type1(fonts / "cmmi10.pfb")});
  // cmsy: minus, multiply, bullet, infinity, element, the angle brackets, backslash;
  // cmmi: alpha, beta, epsilon1 (lunate, which NFKC folds), pi, epsilon, A, L. The angle
  // brackets' and epsilon1's names are TeX's own, which pdftotext reads by their codes.
  expect_read_as_the_tools(pdf, U"\u2212\u00D7\u2022\u221E\u2208\u27E8\u27E9\\"
                                U"\u03B1\u03B2\u03B5\u03C0\u03B5AL",
                           U"\u2212\u00D7\u2022\u221E\u2208hi\\\u03B1\u03B2\x0F\u03C0\u03B5AL");
}

// A CFF program (FontFile3 of Subtype Type1C) whose own encoding is the only one.
TEST(FontProgramTextTest, CompactProgramReadByItsOwnEncoding) {
  const auto made = cached_files(
      {osmirapdf::testing::python3(), "-c",
       "import sys\n"
       "from fontTools.fontBuilder import FontBuilder\n"
       "from fontTools.pens.t2CharStringPen import T2CharStringPen\n"
       "names = ['.notdef', 'alpha', 'angbracketleft', 'Aring', 'ff']\n"
       "builder = FontBuilder(1000, isTTF=False)\n"
       "builder.setupGlyphOrder(names)\n"
       "strings = {}\n"
       "for name in names:\n"
       "    pen = T2CharStringPen(500, None)\n"
       "    pen.moveTo((50, 0)); pen.lineTo((450, 0)); pen.lineTo((450, 600)); pen.closePath()\n"
       "    strings[name] = pen.getCharString()\n"
       "builder.setupCFF('Compact', {'FullName': 'Compact'}, strings, {})\n"
       "cff = builder.font['CFF '].cff\n"
       "encoding = ['.notdef'] * 256\n"
       "for code, name in ((0x21, 'alpha'), (0x22, 'angbracketleft'), (0x41, 'Aring'), (0x7E, 'ff')):\n"
       "    encoding[code] = name\n"
       "cff.topDictIndex[0].Encoding = encoding\n"
       "with open(sys.argv[1], 'wb') as out:\n"
       "    cff.compile(out, builder.font)\n",
       "<out>/compact.cff"});
  ASSERT_EQ(made.result.exit_code, 0);
  const std::string program = read_file(made.folder / "compact.cff");
  const std::string pdf = page_testing::one_page_pdf(
      "BT /F1 12 Tf 10 150 Td <2122417E> Tj ET", "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Compact /FirstChar 0 /LastChar 255 "
       "/Widths " + widths(256) + " /FontDescriptor 6 0 R >>",
       "<< /Type /FontDescriptor /FontName /ABCDEF+Compact /Flags 4 /FontBBox [0 -250 1000 750] "
       "/ItalicAngle 0 /Ascent 750 /Descent -250 /CapHeight 700 /StemV 80 /FontFile3 7 0 R >>",
       stream_text(program, "/Subtype /Type1C")});
  expect_read_as_the_tools(pdf, U"\u03B1\u27E8\u00C5ff", U"\u03B1\"\u00C5ff");
}

// A CID font of Adobe-Japan1 (not embedded, as CJK fonts often are) without ToUnicode:
// its CIDs read by the collection.
TEST(FontProgramTextTest, CidFontReadByItsCharacterCollection) {
  const std::string pdf = page_testing::one_page_pdf(
      "BT /F1 12 Tf 10 150 Td <034B034D034F046504B0> Tj ET", "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /Identity-H "
       "/DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo << /Registry "
       "(Adobe) /Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
       "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 4 /FontBBox [0 -141 1000 859] "
       "/ItalicAngle 0 /Ascent 859 /Descent -141 /CapHeight 700 /StemV 80 >>"});
  expect_read_as_the_tools(pdf, U"\u3042\u3044\u3046\u4E9C\u4E00");
}

// A Type 3 font of bitmap glyphs named after their codes, in decimal and hexadecimal,
// beside a glyph of TeX's names. The decimal names are read whatever the code; pdftotext
// reads every glyph by its code.
TEST(FontProgramTextTest, Type3GlyphsNamedAfterTheirCodesReadAsTheirCodes) {
  const std::string glyph = stream_text("500 0 0 0 400 600 d1 0 0 400 600 re f");
  const std::string pdf = page_testing::one_page_pdf(
      "BT /F1 12 Tf 10 150 Td <41424344> Tj ET", "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 400 600] /FontMatrix [0.001 0 0 0.001 0 0] "
       "/FirstChar 65 /LastChar 68 /Widths [500 500 500 500] /Encoding << /Type /Encoding "
       "/Differences [65 /a84 /x42 /a88 /angbracketright] >> /CharProcs << /a84 6 0 R /x42 6 0 R "
       "/a88 6 0 R /angbracketright 6 0 R >> /Resources << >> >>",
       glyph});
  expect_read_as_the_tools(pdf, U"TBX\u27E9", U"ABCD");
}

}  // namespace
}  // namespace osmirapdf::text
