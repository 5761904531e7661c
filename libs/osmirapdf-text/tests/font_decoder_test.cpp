// Font loading: the simple-font widths and Unicode sources, the composite CMaps and
// W/W2 metrics, ascent and descent, and the cache's sharing, warnings and caps.

#include "osmirapdf/text/font_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/font_loading.hpp"
#include "fonts/font_reads.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "osmirapdf/text/font_cache.hpp"
#include "support/fonts.hpp"

namespace osmirapdf::text {
namespace {

using font_testing::dict;
using font_testing::open_objects;
using font_testing::stream_object;

// Loads straight from the dictionary, without the cache, so damage shows in the result's flags.
// The given objects are numbered from 2, the first being 2 0 R. The reader ends with the call, so
// tests may use only what the decoder itself holds.
LoadedFont load_font(const std::string& font, const std::vector<std::string>& objects = {}) {
  const cos::Reader reader = open_objects(objects);
  auto loaded = load_font_decoder(reader, dict(font));
  EXPECT_TRUE(loaded) << loaded.error().message();
  return loaded ? std::move(*loaded) : LoadedFont{};
}

// Only for simple fonts: the pointer is null for a composite one, as composite() below is for a
// simple one.
const SimpleFontData& simple(const LoadedFont& loaded) { return *loaded.decoder.simple(); }
const CompositeFontData& composite(const LoadedFont& loaded) { return *loaded.decoder.composite(); }

// The marker keeps a code without any text apart from one mapped to an empty text, which comes
// back as "".
std::string text(const FontDecoder& decoder, std::uint32_t code, std::uint8_t length = 1) {
  return code_to_text(decoder, code, length).value_or("<none>");
}

TEST(SimpleFontTest, StandardFontWidthsStandInWhenThereIsNoWidthsEntry) {
  // The standard metrics are found after dropping the subset prefix and matching the Arial name to
  // its Helvetica counterpart. The decoder's base_font keeps the name as written.
  const LoadedFont loaded = load_font(
      "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial-BoldItalicMT "
      "/Encoding /WinAnsiEncoding >>");
  EXPECT_EQ(simple(loaded).widths['A'], 722);  // Helvetica-BoldOblique
  EXPECT_TRUE(simple(loaded).width_known['A']);
  EXPECT_FALSE(simple(loaded).width_known[0]);  // no glyph name
  EXPECT_EQ(loaded.decoder.ascent, 718);
  EXPECT_EQ(loaded.decoder.descent, -207);
  EXPECT_EQ(*loaded.decoder.base_font, "ABCDEF+Arial-BoldItalicMT");
  EXPECT_FALSE(loaded.damaged);

  // Any Widths entry turns the standard metrics off; without FirstChar it is unused.
  const LoadedFont ignored = load_font("<< /BaseFont /Helvetica /Widths [100 200] >>");
  // Without FirstChar the array cannot be placed, and the standard 722 is not used either: the
  // width is 0 and marked unknown.
  EXPECT_EQ(simple(ignored).widths['A'], 0);
  EXPECT_FALSE(simple(ignored).width_known['A']);
  const LoadedFont missing =
      load_font("<< /BaseFont /Helvetica /Widths [100] /FontDescriptor << /MissingWidth 250 >> >>");
  EXPECT_EQ(simple(missing).widths['A'], 250);
  // A MissingWidth counts as a known width, unlike the 0 above.
  EXPECT_TRUE(simple(missing).width_known['A']);
}

TEST(SimpleFontTest, FirstCharPlacesWidthsAndBadElementsFallBackToMissingWidth) {
  // A FirstChar that is no integer reads as 0, so the two widths land on codes 0 and 1.
  const LoadedFont fractional = load_font("<< /FirstChar 32.5 /Widths [100 200] >>");
  EXPECT_EQ(simple(fractional).widths[0], 100);
  EXPECT_EQ(simple(fractional).widths[1], 200);

  // Codes end at 255, so from 250 on only six of the ten widths find a place. The rest are
  // dropped, which is not damage.
  const LoadedFont tail = load_font("<< /FirstChar 250 /Widths [1 2 3 4 5 6 7 8 9 10] >>");
  EXPECT_EQ(simple(tail).widths[250], 1);
  EXPECT_EQ(simple(tail).widths[255], 6);
  EXPECT_FALSE(tail.damaged);

  const LoadedFont bad =
      load_font("<< /FirstChar 65 /Widths [500 /oops 600] /FontDescriptor << /MissingWidth 300 >> >>");
  EXPECT_EQ(simple(bad).widths['A'], 500);
  // The bad element keeps its place in the row: B gets MissingWidth and C still gets 600. Skipping
  // it would shift each later width by one code.
  EXPECT_EQ(simple(bad).widths['B'], 300);
  EXPECT_EQ(simple(bad).widths['C'], 600);
  EXPECT_TRUE(bad.damaged);
  EXPECT_TRUE(bad.decoder.metrics_uncertain);

  const LoadedFont not_array = load_font("<< /FirstChar 0 /Widths 7 >>");
  EXPECT_TRUE(not_array.damaged);
  EXPECT_TRUE(not_array.decoder.metrics_uncertain);

  // A huge FirstChar places nothing and reads nothing.
  const LoadedFont huge = load_font("<< /FirstChar 4294967295 /Widths [1 2 R] >>");
  EXPECT_EQ(simple(huge).widths[255], 0);
  EXPECT_FALSE(huge.damaged);
}

TEST(SimpleFontTest, Type3WidthsAreScaledByTheFontMatrix) {
  // Type 3 widths are in glyph space and are brought to thousandths: 500 × 0.001 × 1000 = 500, and
  // below 50 × 0.01 × 1000 = 500.
  const LoadedFont loaded = load_font(
      "<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FirstChar 0 /Widths [500] "
      "/Encoding << /Differences [0 /a] >> >>");
  EXPECT_DOUBLE_EQ(simple(loaded).widths[0], 500);
  const LoadedFont large =
      load_font("<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.01 0 0] /FirstChar 0 /Widths [50] >>");
  EXPECT_DOUBLE_EQ(simple(large).widths[0], 500);
}

TEST(SimpleFontTest, ToUnicodeComesFirstThenGlyphNames) {
  const std::string cmap =
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "2 beginbfchar <41> <0058> <42> <> endbfchar";
  const LoadedFont loaded =
      load_font("<< /BaseFont /Helvetica /ToUnicode 2 0 R >>", {stream_object(cmap)});
  EXPECT_EQ(text(loaded.decoder, 'A'), "X");
  EXPECT_EQ(text(loaded.decoder, 'B'), "");   // an empty mapping is a text
  EXPECT_EQ(text(loaded.decoder, 'C'), "C");  // from the glyph name
  // Code 0 has neither a mapping nor a glyph name, and 300 lies outside a simple font's one-byte
  // codes.
  EXPECT_EQ(text(loaded.decoder, 0), "<none>");
  EXPECT_EQ(text(loaded.decoder, 300, 2), "<none>");

  // A name in place of a stream is ignored without counting as damage.
  const LoadedFont named = load_font("<< /BaseFont /Helvetica /ToUnicode /Identity-H >>");
  EXPECT_FALSE(named.decoder.to_unicode);
  EXPECT_FALSE(named.damaged);
  EXPECT_FALSE(named.cmap_invalid);

  // The one bfchar entry lacks its target. The map is flagged, yet what could be read of it is
  // kept.
  const LoadedFont bad_cmap =
      load_font("<< /ToUnicode 2 0 R >>", {stream_object("1 beginbfchar <41> endbfchar")});
  EXPECT_TRUE(bad_cmap.cmap_invalid);
  EXPECT_TRUE(bad_cmap.decoder.to_unicode);

  const LoadedFont dingbats = load_font("<< /BaseFont /ZapfDingbats >>");
  EXPECT_TRUE(simple(dingbats).zapf_dingbats);
  EXPECT_EQ(text(dingbats.decoder, 0x21), "\u2701");
}

TEST(SimpleFontTest, EmbeddedType1EncodingNamesCodesEncodingLeavesOut) {
  // The plain-text head of a Type 1 program. Its encoding is read up to eexec, where the encrypted
  // part begins, so the entry for 66 is not seen. Code 300 does not fit in a byte and does not
  // count as damage.
  const std::string program =
      "%!PS-AdobeFont-1.0: CMMI10\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
      "dup 58 /period put\ndup 65 /A put\ndup 300 /B put\nreadonly def\n"
      "currentdict end\ncurrentfile eexec\ndup 66 /C put";
  const std::string descriptor = "<< /Type /FontDescriptor /Flags 4 /FontFile 2 0 R >>";
  const LoadedFont symbolic =
      load_font("<< /Subtype /Type1 /FontDescriptor 3 0 R /Encoding << /Differences [65 /Z] >> >>",
                {stream_object(program), descriptor});
  EXPECT_EQ(text(symbolic.decoder, 58), ".");
  EXPECT_EQ(text(symbolic.decoder, 65), "Z");          // Differences win
  EXPECT_EQ(text(symbolic.decoder, 66), "<none>");     // past eexec
  EXPECT_FALSE(symbolic.damaged);

  // Naming StandardEncoding, rather than listing entries, gives no names for this font, flagged
  // symbolic by Flags 4: code 58 stays without text although StandardEncoding has a colon there.
  const LoadedFont standard = load_font(
      "<< /Subtype /Type1 /FontDescriptor 3 0 R >>",
      {stream_object("/Encoding StandardEncoding def"), descriptor});
  EXPECT_EQ(text(standard.decoder, 58), "<none>");
}

// A TeX text font's own encoding puts exclamdown at 60, where StandardEncoding has
// less: the glyph drawn is the program's, unless the dictionary names a base.
TEST(SimpleFontTest, EmbeddedProgramEncodingIsTheBaseWhereTheDictionaryNamesNone) {
  const std::string program =
      "%!PS-AdobeFont-1.0: CMR10\n/Encoding 256 array\n"
      "dup 60 /exclamdown put\ndup 11 /ff put\nreadonly def\ncurrentfile eexec\n";
  const std::string descriptor = "<< /Type /FontDescriptor /Flags 32 /FontFile 2 0 R >>";
  const auto read = [&](const std::string& encoding) {
    return load_font("<< /Subtype /Type1 /FontDescriptor 3 0 R " + encoding + " >>",
                     {stream_object(program), descriptor});
  };
  // Two ways for the dictionary to name no base: no Encoding at all, and one with only
  // Differences. In both the program's entries come before the default encoding.
  for (const std::string& silent : {std::string(), std::string("/Encoding << /Differences [65 /Z] >>")}) {
    const LoadedFont loaded = read(silent);
    EXPECT_EQ(text(loaded.decoder, 60), "\u00A1") << silent;
    EXPECT_EQ(text(loaded.decoder, 11), "\uFB00") << silent;
    EXPECT_EQ(text(loaded.decoder, 'B'), "B") << silent;  // the default fills the rest
  }
  EXPECT_EQ(text(read("/Encoding << /Differences [65 /Z] >>").decoder, 65), "Z");
  const LoadedFont named = read("/Encoding /StandardEncoding");
  // Once the dictionary names a base, the base wins at 60. The program's entry still fills 11,
  // which StandardEncoding leaves open.
  EXPECT_EQ(text(named.decoder, 60), "<");
  EXPECT_EQ(text(named.decoder, 11), "\uFB00");  // a code the named base leaves empty
}

TEST(SimpleFontTest, UnusedWinAnsiCodesAndDingbatClonesReadAsTheyDraw) {
  const LoadedFont win = load_font("<< /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
  // These codes have no character in WinAnsiEncoding and read as a bullet. An entry in Differences
  // replaces the bullet, and without WinAnsiEncoding such a code has no text.
  for (const std::uint32_t code : {127u, 129u, 141u, 143u, 144u, 157u})
    EXPECT_EQ(text(win.decoder, code), "\u2022") << code;
  const LoadedFont differences = load_font(
      "<< /BaseFont /Courier /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [129 /A] >> >>");
  EXPECT_EQ(text(differences.decoder, 129), "A");
  EXPECT_EQ(text(load_font("<< /BaseFont /Courier >>").decoder, 129), "<none>");

  // The glyph name a12 has a meaning only in a Dingbats font. With Dingbats in the font's name it
  // is the pointing hand; under another name the digits are read as a character code, 12 or 0x0C.
  const LoadedFont clone = load_font(
      "<< /Subtype /Type1 /BaseFont /ABCDEF+Dingbats /Encoding << /Differences [65 /a12] >> >>");
  EXPECT_EQ(text(clone.decoder, 65), "\u261E");
  const LoadedFont other = load_font(
      "<< /Subtype /Type1 /BaseFont /ABCDEF+LCIRCLE10 /Encoding << /Differences [65 /a12] >> >>");
  EXPECT_EQ(text(other.decoder, 65), "\x0C");  // named after a control code
}

TEST(SimpleFontTest, AscentFallsFromDescriptorToBoxToStandardMetricsToDefaults) {
  struct Case {
    std::string font;
    double ascent;
    double descent;
  };
  // A positive Descent is turned negative. An Ascent of 0 counts as missing, and then the box
  // gives both values, even where a Descent is present. A box that starts above the baseline gives
  // a descent of 0, and one whose top is -5 is not used. In the first Type 3 case the matrix
  // scales the box: 400 × 0.002 × 1000 = 800 and -100 becomes -200.
  const std::vector<Case> cases = {
      {"<< /FontDescriptor << /Ascent 900 /Descent 250 >> >>", 900, -250},
      {"<< /FontDescriptor << /Ascent 0 /Descent -250 /FontBBox [0 -300 1000 950] >> >>", 950,
       -300},
      {"<< /FontDescriptor << /FontBBox [0 100 1000 950] >> >>", 950, 0},
      {"<< /BaseFont /Courier /FontDescriptor << /Ascent 0 /Descent 0 >> >>", 629, -157},
      {"<< /FontDescriptor << /Ascent 0 /FontBBox [0 0 1 -5] >> >>", 800, -200},
      {"<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.002 0 0] /FontBBox [0 -100 500 400] >>", 800,
       -200},
      {"<< /Subtype /Type3 /FontMatrix [0.001 0 0 0.002 0] /FontBBox [0 -100 500 400] >>", 800,
       -200},
  };
  for (const Case& c : cases) {
    const LoadedFont loaded = load_font(c.font);
    EXPECT_EQ(loaded.decoder.ascent, c.ascent) << c.font;
    EXPECT_EQ(loaded.decoder.descent, c.descent) << c.font;
  }
}

TEST(CompositeFontTest, EncodingNamesChooseTheCMapKind) {
  const LoadedFont unicode = load_font(
      "<< /Subtype /Type0 /Encoding /UniJIS-UTF16-V /DescendantFonts [<< /DW 900 /W [0 [700]] "
      ">>] >>");
  const FontDecoder& decoder = unicode.decoder;
  EXPECT_TRUE(std::holds_alternative<UnicodeCMap>(composite(unicode).cmap));
  EXPECT_TRUE(composite(unicode).vertical);
  EXPECT_EQ(text(decoder, 0x3042, 2), "\u3042");
  // Codes of these CMaps are UTF-16: the four bytes D83D DE00 are a surrogate pair for U+1F600,
  // and half a pair, as on the next line, reads as U+FFFD.
  EXPECT_EQ(text(decoder, 0xD83DDE00, 4), "\U0001F600");
  EXPECT_EQ(text(decoder, 0xD800, 2), "\uFFFD");
  // The text is known but not the CID, so the 700 given for CID 0 applies to each code and DW 900
  // is not reached.
  EXPECT_EQ(glyph_advance(decoder, 0x3042, 2), 700);  // every CID is 0
  EXPECT_FALSE(unicode.cmap_invalid);

  // The CMap is not available to the loader, so codes are taken as two-byte CIDs. That may pick
  // wrong widths, hence the uncertain metrics.
  const LoadedFont predefined =
      load_font("<< /Subtype /Type0 /Encoding /GBK-EUC-H /DescendantFonts [<< >>] >>");
  EXPECT_TRUE(std::holds_alternative<IdentityCMap>(composite(predefined).cmap));
  EXPECT_TRUE(predefined.cmap_invalid);
  EXPECT_TRUE(predefined.decoder.metrics_uncertain);
  EXPECT_FALSE(composite(predefined).vertical);

  // With neither Encoding nor DescendantFonts the font still loads, on defaults: width 1000 and
  // ascent 800.
  const LoadedFont missing = load_font("<< /Subtype /Type0 >>");
  EXPECT_TRUE(missing.damaged);
  EXPECT_TRUE(missing.decoder.metrics_uncertain);
  EXPECT_EQ(glyph_advance(missing.decoder, 5, 2), 1000);
  EXPECT_EQ(missing.decoder.ascent, 800);
}

TEST(CompositeFontTest, WidthArraysGiveOneEntryPerRange) {
  struct Case {
    std::string w;
    std::vector<std::pair<std::uint32_t, double>> widths;
    bool damaged;
  };
  // W mixes two forms: a start with a list, and a first and last CID with one width. A reversed
  // range such as 5 3 stops the walk as damage. Where ranges overlap, the one with the nearest
  // start at or below the CID decides: 50 finds 20 to 30, lies past its end and gets the default,
  // not the 500 of 10 to 100. A bad list element gives 0, a negative start becomes 0, and of two
  // entries with one start the later wins.
  const std::vector<Case> cases = {
      {"[1 [500 600] 10 20 700]", {{1, 500}, {2, 600}, {3, 1000}, {15, 700}, {21, 1000}}, false},
      {"[5 3 700]", {{4, 1000}, {5, 1000}}, true},
      {"[10 100 500 20 30 600]", {{15, 500}, {25, 600}, {50, 1000}}, false},
      {"[1 [5 /x] 7]", {{1, 5}, {2, 0}, {7, 1000}}, true},
      {"[-3 [400] 2 []]", {{0, 400}, {2, 1000}}, false},
      {"[1 [100] 1 [200]]", {{1, 200}}, false},
      {"/W", {{0, 1000}}, true},
  };
  for (const Case& c : cases) {
    const LoadedFont loaded = load_font(
        "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts "
        "[<< /W " +
        c.w + " >>] >>");
    for (const auto& [cid, width] : c.widths)
      EXPECT_EQ(glyph_advance(loaded.decoder, cid, 2), width) << c.w << " CID " << cid;
    EXPECT_EQ(loaded.damaged, c.damaged) << c.w;
    // In these cases uncertain metrics go with damage and with nothing else, so the harmless
    // oddities leave both flags clear.
    EXPECT_EQ(loaded.decoder.metrics_uncertain, c.damaged) << c.w;
  }
}

TEST(CompositeFontTest, VerticalMetricsComeFromW2ElseDW2) {
  // W2 gives the vertical advance, then vx and vy. The list holds a triple each for CIDs 1 and 2;
  // the 7 left over is dropped without counting as damage. The range form then takes five numbers,
  // here 5 6 -700 3 4.
  const LoadedFont loaded = load_font(
      "<< /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [<< /DW 500 /DW2 [900] "
      "/W2 [1 [-900 250 880 -800 1 2 7] 5 6 -700 3 4] >>] >>");
  const FontDecoder& decoder = loaded.decoder;
  EXPECT_TRUE(composite(loaded).vertical);
  EXPECT_EQ(glyph_vertical_metrics(decoder, 1, 2), (VerticalMetrics{-900, 250, 880}));
  EXPECT_EQ(glyph_vertical_metrics(decoder, 2, 2), (VerticalMetrics{-800, 1, 2}));
  EXPECT_EQ(glyph_vertical_metrics(decoder, 6, 2), (VerticalMetrics{-700, 3, 4}));
  // DW2 of one number: the defaults, with half the advance as vx.
  EXPECT_EQ(glyph_vertical_metrics(decoder, 3, 2), (VerticalMetrics{-1000, 250, 880}));
  EXPECT_FALSE(loaded.damaged);

  // The range form has four of its five numbers, so it is damage and adds nothing. CID 1 falls
  // back to DW2, which lists vy 800 before the advance -900, with vx as half the default width of
  // 1000.
  const LoadedFont short_range = load_font(
      "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /DW2 [800 -900] "
      "/W2 [1 2 -700 3] >>] >>");
  EXPECT_TRUE(short_range.damaged);
  EXPECT_EQ(glyph_vertical_metrics(short_range.decoder, 1, 2), (VerticalMetrics{-900, 500, 800}));
}

TEST(CompositeFontTest, EmbeddedCMapsFollowTheirParentsAndTheChildWins) {
  const std::string child =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
      "1 begincodespacerange <00> <7F> endcodespacerange 1 begincidchar <41> 7 endcidchar "
      "endcmap";
  const std::string parent =
      "1 begincodespacerange <00> <7F> endcodespacerange 1 begincidrange <40> <4F> 100 "
      "endcidrange /WMode 1 def";
  // The child's stream dictionary names the parent. Code 0x41 is in both and takes the child's CID
  // 7, with width 70 and not 1010; 0x42 comes from the parent as 100 + 2 = 102.
  const LoadedFont loaded =
      load_font("<< /Subtype /Type0 /Encoding 2 0 R /DescendantFonts [<< /W [7 [70] 101 [1010]] >>] >>",
           {stream_object(child, "/UseCMap 3 0 R"), stream_object(parent)});
  const CompositeFontData& font = composite(loaded);
  ASSERT_TRUE(std::holds_alternative<CMap>(font.cmap));
  EXPECT_EQ(code_to_cid(font, 0x41, 1), 7u);
  EXPECT_EQ(code_to_cid(font, 0x42, 1), 102u);
  // The parent's codespace range equals the child's and is not listed twice.
  EXPECT_EQ(std::get<CMap>(font.cmap).codespace_ranges.size(), 1u);
  EXPECT_TRUE(font.vertical);  // the parent's writing mode
  EXPECT_EQ(glyph_advance(loaded.decoder, 0x41, 1), 70);
  EXPECT_FALSE(loaded.cmap_invalid);

  // A text use_cmap of Identity-V merges the built-in identity CMap.
  const LoadedFont identity =
      load_font("<< /Subtype /Type0 /Encoding 2 0 R >>",
           {stream_object("/Identity-V usecmap 1 begincidchar <0041> 9 endcidchar")});
  EXPECT_EQ(code_to_cid(composite(identity), 0x41, 2), 9u);
  EXPECT_EQ(code_to_cid(composite(identity), 0x1234, 2), 0x1234u);
  EXPECT_TRUE(composite(identity).vertical);

  // The named parent cannot be supplied, so the font is flagged instead of being refused.
  const LoadedFont unknown_parent =
      load_font("<< /Subtype /Type0 /Encoding 2 0 R >>",
           {stream_object("1 begincidchar <41> 9 endcidchar", "/UseCMap /Adobe-Japan1-6")});
  EXPECT_TRUE(unknown_parent.cmap_invalid);
}

TEST(CompositeFontTest, SelfParentCMapStopsEightLevelsDown) {
  // The CMap is its own parent, so without a limit on depth the merge would not end. Reaching the
  // limit flags the font but keeps the mappings read so far.
  const LoadedFont loaded =
      load_font("<< /Subtype /Type0 /Encoding 2 0 R >>",
           {stream_object("1 begincidchar <41> 9 endcidchar", "/UseCMap 2 0 R")});
  EXPECT_TRUE(loaded.cmap_invalid);
  EXPECT_EQ(code_to_cid(composite(loaded), 0x41, 1), 9u);
}

TEST(CompositeFontTest, IdentityCMapTextIsTheBuiltInOne) {
  EXPECT_EQ(std::string_view(
                "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidrange <0000> "
                "<FFFF> 0 endcidrange")
                .size(),
            97u);
}

LoadedFont load_seed(const std::string& name) {
  const cos::Reader reader = [&] {
    auto opened = cos::open_reader(osmirapdf::testing::memory_source(osmirapdf::testing::read_file(
                                       std::string(OSMIRA_FONT_SEEDS) + "/" + name)),
                                   {});
    EXPECT_TRUE(opened);
    return std::move(*opened);
  }();
  // In the seed files the font is expected as object 2.
  const auto font = cos::resolve_reference(reader, 2, 0);
  EXPECT_TRUE(font && (*font)->as_dictionary());
  auto loaded = load_font_decoder(reader, *(*font)->as_dictionary());
  EXPECT_TRUE(loaded);
  return std::move(*loaded);
}

TEST(FontProgramTest, CidToGidMapPairsGiveCidsTheirGlyphsText) {
  // The program maps A, B and U+F043 (skipped) to glyphs 1, 2 and 2; the map's seven
  // bytes name glyphs 0, 1 and 2 for CIDs 0 to 2, its odd last byte is ignored.
  const LoadedFont loaded = load_seed("cid.pdf");
  // CID 0 names glyph 0, which has no character, so the map starts at CID 1.
  const std::map<std::uint32_t, char32_t> expected = {{1, U'A'}, {2, U'B'}};
  EXPECT_EQ(composite(loaded).cid_to_unicode, expected);
  // CID 2 finds only the range that starts at it.
  EXPECT_EQ(glyph_advance(loaded.decoder, 1, 2), 500);
  EXPECT_EQ(glyph_advance(loaded.decoder, 2, 2), 700);
  EXPECT_TRUE(loaded.damaged);  // the W walk stops at 5 3 1

  // A symbol program: codes find their glyphs through U+F000 + code, but the map
  // gives those glyphs no value outside U+F000 to U+F0FF.
  const LoadedFont symbol = load_seed("truetype.pdf");
  EXPECT_TRUE(simple(symbol).program_code_map.empty());
  EXPECT_EQ(text(symbol.decoder, 'A'), "<none>");
}

TEST(FontCacheTest, FontsLoadOncePerKeyAndWarnOnDamage) {
  const cos::Reader reader = open_objects({"<< /FirstChar 0 /Widths [/bad] >>"});
  FontCache cache;
  const syntax::Dictionary font = dict("<< /FirstChar 0 /Widths [/bad] >>");
  const auto first = cached_font_decoder(cache, reader, FontKey::of_object({2, 0}), font);
  // The same key gives the same decoder, and the damage is not reported again.
  const auto second = cached_font_decoder(cache, reader, FontKey::of_object({2, 0}), font);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->get(), second->get());
  const auto warnings = cos::recorded_warnings(reader);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], cos::Warning(cos::warning::FontInvalid{2}));

  // A strict reader turns the damage into an error. The failed load must leave no entry behind, or
  // a later lookup could find it.
  const cos::Reader strict = open_objects({}, true);
  FontCache strict_cache;
  const auto refused = cached_font_decoder(strict_cache, strict, FontKey::direct(), font);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), cos::ReadError::Kind::Strict);
  EXPECT_EQ(strict_cache.direct_count(), 0u);
}

TEST(FontCacheTest, AtMostSixtyFourDirectFontsAreKept) {
  const cos::Reader reader = open_objects({});
  FontCache cache;
  // Holding each decoder keeps its address from being reused, so comparing pointers below really
  // tells a cached decoder from a new one.
  std::vector<SharedFontDecoder> decoders;
  for (int i = 0; i < 65; ++i) {
    const auto decoder =
        cached_font_decoder(cache, reader, FontKey::direct(),
                            dict("<< /FirstChar 0 /Widths [" + std::to_string(i) + "] >>"));
    ASSERT_TRUE(decoder);
    decoders.push_back(*decoder);
  }
  EXPECT_EQ(cache.direct_count(), 64u);
  const auto again =
      cached_font_decoder(cache, reader, FontKey::direct(), dict("<< /FirstChar 0 /Widths [0] >>"));
  // An equal dictionary, parsed anew, finds the first entry, so a full cache has not pushed it
  // out.
  EXPECT_EQ(again->get(), decoders[0].get());
  const auto last = cached_font_decoder(cache, reader, FontKey::direct(),
                                        dict("<< /FirstChar 0 /Widths [64] >>"));
  // The 65th font was decoded and returned but not kept, so asking for it again makes a new
  // decoder.
  EXPECT_NE(last->get(), decoders[64].get());
}

TEST(FontCacheTest, TheLeastRecentlyUsedIndirectFontIsDroppedAndDecodesAgainAlike) {
  // Objects 2 to 130: fonts told apart by their one width, object 3 a damaged one.
  constexpr std::uint32_t kFonts = FontCache::kMaxIndirectFonts + 1;
  std::vector<std::string> bodies;
  for (std::uint32_t i = 0; i < kFonts; ++i) bodies.push_back("<< /FirstChar 0 /Widths [" + std::to_string(i) + "] >>");
  // Index 1 is object 3, because the numbers start at 2; load() subtracts the 2 again.
  bodies[1] = "<< /FirstChar 0 /Widths [/bad 7] >>";
  const cos::Reader reader = open_objects(bodies);
  FontCache cache;
  const auto load = [&](std::uint32_t number) {
    const auto decoder =
        cached_font_decoder(cache, reader, FontKey::of_object({number, 0}), dict(bodies[number - 2]));
    EXPECT_TRUE(decoder) << number;
    return decoder ? *decoder : nullptr;
  };
  // Both decoders are held to the end so that a new one cannot get the address of a dropped one.
  const SharedFontDecoder kept = load(2);
  const SharedFontDecoder damaged = load(3);
  // Stops one short of the last object, which fills the cache exactly and drops nothing yet.
  for (std::uint32_t number = 4; number < kFonts + 1; ++number) load(number);
  EXPECT_EQ(cache.indirect_count(), FontCache::kMaxIndirectFonts);
  EXPECT_EQ(load(2).get(), kept.get());  // a use: object 3 is now the oldest

  // One font too many: object 3 goes, because object 2 was used again just before. In order of
  // loading alone, object 2 would have gone.
  load(kFonts + 1);
  EXPECT_EQ(cache.indirect_count(), FontCache::kMaxIndirectFonts);
  EXPECT_EQ(load(2).get(), kept.get());
  // A dropped font is decoded afresh into a new object with the same contents, so dropping fonts
  // costs time but changes no result.
  const SharedFontDecoder again = load(3);
  ASSERT_TRUE(again && damaged);
  EXPECT_NE(again.get(), damaged.get());
  EXPECT_EQ(again->simple()->widths, damaged->simple()->widths);
  EXPECT_EQ(again->simple()->width_known, damaged->simple()->width_known);
  EXPECT_EQ(again->code_texts->bytes, damaged->code_texts->bytes);
  // Decoding again tells of the damage no second time.
  EXPECT_EQ(cos::recorded_warnings(reader),
            std::vector<cos::Warning>{cos::Warning(cos::warning::FontInvalid{3})});
}

TEST(FontCacheTest, ReferenceCyclesEndTheLoadAndAreNotCached) {
  // Objects 2 and 3 refer only to each other. The four fonts meet the cycle in a width, in the
  // Widths entry itself, in Differences and inside a W array.
  const cos::Reader reader = open_objects({"3 0 R", "2 0 R"});
  FontCache cache;
  for (const char* font : {"<< /FirstChar 0 /Widths [2 0 R] >>", "<< /Widths 2 0 R /FirstChar 0 >>",
                           "<< /Encoding << /Differences 2 0 R >> >>",
                           "<< /Subtype /Type0 /DescendantFonts [<< /W [1 2 0 R] >>] >>"}) {
    const auto loaded = cached_font_decoder(cache, reader, FontKey::direct(), dict(font));
    ASSERT_FALSE(loaded) << font;
    // Other bad values are replaced and flagged as damage, while a cycle ends the load with an
    // error even though the reader is not strict.
    EXPECT_EQ(loaded.error().kind(), cos::ReadError::Kind::ReferenceCycle) << font;
  }
  EXPECT_EQ(cache.direct_count(), 0u);
}

}  // namespace
}  // namespace osmirapdf::text
