/*
 * Checks the font embedding API at the level of its bytes: ToUnicode CMaps, width arrays, font
 * descriptors, and the objects embed_font puts in a store. The small builders are called directly
 * and their text is compared with exact expected strings. The embed_font tests share one sequence:
 * fill a FontSet with add_font, give slots codes, set used and a number reserved from the store,
 * embed, then read the written objects back through the reports. The tests that embed DejaVu Sans
 * skip themselves when the font is not installed.
 */
#include "osmirapdf/text/font_embedding.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "embed/cid_widths.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/text/added_text.hpp"
#include "support/embedding.hpp"

namespace osmirapdf::text {
namespace {

using embed_testing::kDejaVuSans;
using embed_testing::one_page_store;
using embed_testing::program_handle;
using embed_testing::standard_handle;

std::string written(const syntax::Object& object) {
  std::string out;
  syntax::object_cos_write(object, out);
  return out;
}

// The lookup can fail or find nothing. Either case is recorded as a test failure and gives an
// empty string, so the caller's own comparisons still run without reading a missing object.
std::string written(const cos::ObjectStore& store, syntax::ObjectId id) {
  auto object = store.get_object(id);
  EXPECT_TRUE(object && *object);
  return object && *object ? written(***object) : std::string();
}

// Cuts out the mapping blocks between the fixed header and trailer of a CMap. The 18 is the length
// of "endcodespacerange" plus its newline, so the result starts at the first block. Both markers
// have to be in the text.
std::string body_of(const std::string& cmap) {
  const auto from = cmap.find("endcodespacerange\n");
  const auto to = cmap.find("endcmap\n");
  return cmap.substr(from + 18, to - from - 18);
}

TEST(FontEmbeddingTest, SimpleCMapListsEachCodeInOrder) {
  // Targets are UTF-16BE units. U+1F600 minus 0x10000 is 0xF600, which splits into D83D and DE00,
  // and "fi" becomes two units under one code.
  const std::string cmap = simple_tounicode({{65, "A"}, {0x81, "\U0001F600"}, {0x82, "fi"}});
  EXPECT_TRUE(cmap.starts_with("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"));
  EXPECT_NE(cmap.find("1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"), std::string::npos);
  EXPECT_EQ(body_of(cmap), "3 beginbfchar\n<41> <0041>\n<81> <D83DDE00>\n<82> <00660069>\nendbfchar\n");
  EXPECT_TRUE(cmap.ends_with("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"));
}

TEST(FontEmbeddingTest, CidCMapJoinsRunsWithinOneBlock) {
  // CIDs 10 to 12 map to consecutive single units and form one range. 20 has two units, 21 has no
  // text, and 255 and 256 lie in different 256-blocks although x and y are neighbours, so these
  // stay single entries.
  std::map<std::uint16_t, std::string> texts{
      {10, "a"}, {11, "b"}, {12, "c"}, {20, "fi"}, {21, ""}, {255, "x"}, {256, "y"}, {300, "\U0001F600"}};
  // Single entries come before ranges, so the blocks together are not in CID order: 0014 is listed
  // ahead of 000A.
  EXPECT_EQ(body_of(cid_tounicode(texts)),
            "5 beginbfchar\n<0014> <00660069>\n<0015> <>\n<00FF> <0078>\n<0100> <0079>\n"
            "<012C> <D83DDE00>\nendbfchar\n"
            "1 beginbfrange\n<000A> <000C> <0061>\nendbfrange\n");
  // CIDs and units that cross a 256-block start a new range.
  EXPECT_EQ(body_of(cid_tounicode({{0x1FE, "\u00FE"}, {0x1FF, "\u00FF"}, {0x200, "\u0100"}})),
            "1 beginbfchar\n<0200> <0100>\nendbfchar\n1 beginbfrange\n<01FE> <01FF> <00FE>\nendbfrange\n");
}

TEST(FontEmbeddingTest, CMapBlocksHoldAHundredEntries) {
  std::map<std::uint8_t, std::string> texts;
  // Codes 0 to 100 make 101 entries, one more than a block may hold, so code 100, written <64>,
  // opens a second block.
  for (int code = 0; code < 101; ++code) texts[static_cast<std::uint8_t>(code)] = "A";
  const std::string body = body_of(simple_tounicode(texts));
  EXPECT_TRUE(body.starts_with("100 beginbfchar\n"));
  EXPECT_NE(body.find("endbfchar\n1 beginbfchar\n<64> <0041>\nendbfchar\n"), std::string::npos);
}

TEST(FontEmbeddingTest, Utf16UnitsStopAtACharacterBoundary) {
  // The limit is 256 units. After 255 letters a surrogate pair would need units 256 and 257, so it
  // is dropped whole and not cut in half. With "bc" the b still fits and the c does not.
  std::string text(255, 'a');
  EXPECT_EQ(utf16_units(text + "\U0001F600").size(), 255u);
  EXPECT_EQ(utf16_units(text + "bc").size(), 256u);
  EXPECT_EQ(utf16_hex(utf16_units("\u00E9\U00010000")), "00E9D800DC00");
}

TEST(FontEmbeddingTest, FontNamesKeepOnlyPlainPrintableCharacters) {
  // Spaces, tabs, PDF delimiters, the name escape # and non-ASCII letters go; letters, digits and
  // the hyphen stay.
  EXPECT_EQ(clean_font_name("My Font (Bold)/[x]{y}<z>%#\u00E9\t-1"), "MyFontBoldxyz-1");
}

TEST(FontEmbeddingTest, WidthsGoToDefaultRunsAndGroups) {
  // Widths are held in thousandths of the units written, so 600000 comes out as 600. That value
  // occurs four times against three for 500000 and becomes the default, which leaves only CIDs 3
  // to 5 to be listed, as first, last and width.
  std::map<std::uint16_t, std::int64_t> widths{{1, 600000}, {2, 600000}, {3, 500000}, {4, 500000},
                                               {5, 500000}, {7, 600000}, {8, 600000}};
  EXPECT_EQ(default_width(widths), 600000);
  EXPECT_EQ(written(syntax::Object(width_array(widths, 600000))), "[3 5 500]");
  // Neighbouring CIDs with differing widths share a bracketed group, while the three equal ones, 9
  // to 11, become a range. The array is built against 600000 and not against its own default of 1,
  // so no entry is left out.
  widths = {{3, 500000}, {4, 510500}, {9, 1}, {10, 1}, {11, 1}, {12, 2}};
  EXPECT_EQ(default_width(widths), 1);
  EXPECT_EQ(written(syntax::Object(width_array(widths, 600000))),
            "[3 [500 510.5] 9 11 0.001 12 [0.002]]");
  // On a tie between 7 and 5 the result has to be 5, and an empty map gives 0.
  EXPECT_EQ(default_width({{1, 7}, {2, 5}}), 5);
  EXPECT_EQ(default_width({}), 0);
}

TEST(FontEmbeddingTest, DescriptorScalesTheLayoutFont) {
  LayoutFont font;
  font.units_per_em = 2048;
  font.flags = 32;
  font.bbox = {-2090, -948, 3673, 2524};
  font.italic_angle = -11.256f;
  font.ascent = 1901;
  font.descent = -483;
  font.x_height = 1120;
  // Metrics are scaled to 1000 units per em and rounded to the nearest integer: -2090 * 1000 /
  // 2048 is -1020.5 and gives -1021, 1120 gives 547. The test sets no cap height, and CapHeight
  // takes the ascent's 928.
  EXPECT_EQ(written(syntax::Object(write_font_descriptor(font, "ABCDEF+F", std::nullopt))),
            "<< /Type /FontDescriptor /FontName /ABCDEF+F /Flags 32 /FontBBox [-1021 -463 1793 1232] "
            "/ItalicAngle -11.26 /Ascent 928 /Descent -236 /CapHeight 928 /XHeight 547 >>");
  // A box passed in replaces the font's own and is not scaled by units_per_em, only rounded: 4.5
  // becomes 5.
  EXPECT_NE(written(syntax::Object(write_font_descriptor(font, "F", std::array<float, 4>{1, 2, 3, 4.5}))).find("/FontBBox [1 2 3 5]"),
            std::string::npos);
}

TEST(FontEmbeddingTest, StandardSlotsWriteTheirEncodingAndWidths) {
  cos::ObjectStore store = one_page_store();
  FontSet set;
  const StandardFontIndex helvetica = *find_standard_font("Helvetica");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(add_font(set, standard_handle(helvetica)));
  auto& with_glyphs = std::get<StandardSlot>(set.slots[1]);
  with_glyphs.code_glyphs = {{65, *standard_glyph_id(helvetica, "A")}, {66, *standard_glyph_id(helvetica, "B")}};
  auto& with_gap = std::get<StandardSlot>(set.slots[2]);
  // Code 66 is left out on purpose. Differences must then restart at 67, while Widths still needs
  // an entry for each code from 65 to 67.
  with_gap.code_glyphs = {{65, *standard_glyph_id(helvetica, "A")}, {67, *standard_glyph_id(helvetica, "C")}};
  with_gap.code_texts = {{65, "A"}, {67, "C"}};
  for (FontSlot& slot : set.slots) {
    auto& common = std::get<StandardSlot>(slot);
    common.used = true;
    common.reserved = *store.reserve_object_number();
  }
  const auto reports = embed_font(set, store);
  ASSERT_TRUE(reports) << reports.error().message();
  ASSERT_EQ(reports->size(), 3u);
  EXPECT_FALSE((*reports)[0].embedded);
  EXPECT_EQ((*reports)[0].base_font, "Helvetica");
  const std::string empty = written(store, (*reports)[0].font);
  // A used slot without codes still gets a valid font: a range of just the space, code 32, with
  // its width of 278.
  EXPECT_NE(empty.find("/Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
                       "/LastChar 32 /Widths [278] /FontDescriptor"),
            std::string::npos)
      << empty;
  EXPECT_NE(written(store, (*reports)[1].font).find("/Differences [65 /A /B]"), std::string::npos);
  const std::string gap = written(store, (*reports)[2].font);
  EXPECT_NE(gap.find("/Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [65 /A 67 /C] >> "
                     "/FirstChar 65 /LastChar 67 /Widths [667 667 722]"),
            std::string::npos)
      << gap;
  // Counts the two codes in use, not the three widths written.
  EXPECT_EQ((*reports)[2].used_count, 2u);
}

TEST(FontEmbeddingTest, ReservedNumbersMustBeFreeNumbersOfThisStore) {
  cos::ObjectStore store = one_page_store();
  FontSet set;
  ASSERT_TRUE(add_font(set, standard_handle(0)));
  auto& slot = std::get<StandardSlot>(set.slots[0]);
  slot.used = true;
  // The test has reserved nothing yet, so neither number was handed out for this slot, and the
  // error must name the one refused.
  for (const std::uint32_t number : {3u, 4u}) {
    slot.reserved = {number, 0};
    const auto result = embed_font(set, store);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), "wrong-document");
    EXPECT_EQ(result.error().get_if<FontError::WrongDocument>()->object, number);
  }
  // This number belongs to the store but already holds an object, which embedding would overwrite,
  // so it is refused as well. Only a number that is reserved and still empty is accepted, and the
  // same set works again after the refusals.
  slot.reserved = *store.add_object(syntax::Object(std::int64_t{1}));
  ASSERT_EQ(embed_font(set, store).error().code(), "wrong-document");
  slot.reserved = *store.reserve_object_number();
  EXPECT_TRUE(embed_font(set, store));
  // Unused slots are not written, whatever their numbers.
  slot.used = false;
  slot.reserved = {2, 0};
  EXPECT_TRUE(embed_font(set, store)->empty());
}

TEST(FontEmbeddingTest, FaceCountTellsFontsFromCollections) {
  // The explicit length is needed because the signature begins with a NUL, where a plain C string
  // would end.
  EXPECT_EQ(face_count(std::string("\0\1\0\0", 4) + std::string(8, '\0')).value_or(0), 1u);
  EXPECT_EQ(face_count("OTTO....").value_or(0), 1u);
  EXPECT_EQ(face_count("not a font").error().code(), "invalid-font");
  EXPECT_EQ(face_count("ttcf").error().code(), "invalid-font");
  EXPECT_FALSE(cut_face("ttcf\0\1\0\0\0\0\0\2", 0));
}

TEST(FontEmbeddingTest, IdenticalSubsetsOfOneCallGetDifferentTags) {
  if (!std::filesystem::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  cos::ObjectStore store = one_page_store();
  FontSet set;
  const FontHandle handle = program_handle(kDejaVuSans);
  // Both slots get the same font and the same text, so their subsets hold the same glyphs and only
  // the tag can tell them apart.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(add_font(set, handle));
    ASSERT_TRUE(encode_text(set, static_cast<std::uint64_t>(i), 0, "Hello"));
    auto& slot = std::get<ProgramSlot>(set.slots[static_cast<std::size_t>(i)]);
    slot.used = true;
    slot.reserved = *store.reserve_object_number();
  }
  const auto reports = embed_font(set, store);
  ASSERT_TRUE(reports) << reports.error().message();
  ASSERT_EQ(reports->size(), 2u);
  const std::string& first = (*reports)[0].base_font;
  const std::string& second = (*reports)[1].base_font;
  // The name is six tag letters, a plus sign and the PostScript name, hence the 7.
  EXPECT_EQ(first.size(), 7 + handle.layout.postscript_name.size());
  EXPECT_EQ(first.substr(6), "+" + handle.layout.postscript_name);
  EXPECT_NE(first.substr(0, 6), second.substr(0, 6));
  for (const char c : first.substr(0, 6)) EXPECT_TRUE(c >= 'A' && c <= 'Z');
  EXPECT_EQ((*reports)[0].used_count, 5u);  // .notdef, H, e, l, o
  // Readers take DW only as an integer.
  auto type0 = store.get_object((*reports)[0].font);
  ASSERT_TRUE(type0 && *type0);
  // The Type0 dictionary does not carry DW itself. It sits in the CIDFont, reached through the
  // reference in the first entry of DescendantFonts.
  const auto* descendants = syntax::dict_get(*(**type0)->as_dictionary(), "DescendantFonts");
  ASSERT_TRUE(descendants && descendants->as_array());
  auto cid_font = store.get_object(*descendants->as_array()->at(0).as_reference());
  ASSERT_TRUE(cid_font && *cid_font);
  const auto* dw = syntax::dict_get(*(**cid_font)->as_dictionary(), "DW");
  ASSERT_TRUE(dw);
  EXPECT_TRUE(dw->is_integer()) << written(***cid_font);
  EXPECT_TRUE((*reports)[0].embedded);
  EXPECT_GT((*reports)[0].embedded_bytes, 0u);
}

TEST(FontEmbeddingTest, ProgramsThatAreNoFontsFail) {
  cos::ObjectStore store = one_page_store();
  FontSet set;
  FontHandle handle;
  handle.source = std::make_shared<const FontSource>(syntax::Bytes("garbage bytes"), 0);
  handle.layout.postscript_name = "Junk";
  handle.layout.glyph_count = 10;
  // Adding succeeds because the program is not parsed at this point; the bad bytes show only when
  // text is encoded.
  ASSERT_TRUE(add_font(set, handle));
  EXPECT_EQ(encode_text(set, 0, 0, "a").error().code(), "invalid-font");
  auto& slot = std::get<ProgramSlot>(set.slots[0]);
  slot.used = true;
  slot.reserved = *store.reserve_object_number();
  // Embedding has to report the bad program on its own, even when the caller went on after
  // encode_text failed.
  EXPECT_EQ(embed_font(set, store).error().code(), "invalid-font");
  handle.source = nullptr;
  EXPECT_EQ(map_text_to_glyphs(handle, "a").error().code(), "font-not-shapable");
}

}  // namespace
}  // namespace osmirapdf::text
