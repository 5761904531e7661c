/*
 * Checks how text becomes character codes in fonts added to a FontSet. add_font creates a slot,
 * and encode_text returns codes while recording in that slot which glyphs and texts they stand
 * for, so the order of calls inside a test matters. Standard fonts give one-byte codes and
 * embedded programs two-byte CIDs; the last test covers reuse of a font already on the page. Tests
 * that need the DejaVu Sans file are skipped where it is absent.
 */
#include "osmirapdf/text/added_text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/glyph_tables.hpp"
#include "support/embedding.hpp"

namespace osmirapdf::text {
namespace {

using embed_testing::kDejaVuSans;
using embed_testing::program_handle;
using embed_testing::standard_handle;

StandardFontIndex helvetica() { return *find_standard_font("Helvetica"); }

// The error message is evaluated only when the expectation fails, so error() is not called on a
// success. A failure yields an empty string, which lets the calling test carry on.
std::string one_code(const std::expected<EncodedText, FontError>& encoded) {
  EXPECT_TRUE(encoded) << encoded.error().message();
  return encoded ? encoded->codes : std::string();
}

TEST(AddedTextTest, StandardFontUsesItsEncodingThenFreeCodesFromTheTop) {
  FontSet set;
  set.set_id = 7;
  const auto ref = add_font(set, standard_handle(helvetica()));
  ASSERT_TRUE(ref);
  EXPECT_EQ(one_code(encode_text(set, ref->slot, 7, "A")), "A");
  // Neither letter is in WinAnsiEncoding: they take the codes it leaves empty.
  EXPECT_EQ(one_code(encode_text(set, ref->slot, 7, "\u0141")), "\x81");
  // U+0141 keeps the code 0x81 from the call before, and only U+0142 takes a new one, 0x8D.
  EXPECT_EQ(one_code(encode_text(set, ref->slot, 7, "\u0142\u0141")), "\x8D\x81");
  const auto& slot = std::get<StandardSlot>(set.slots[0]);
  // Only the two letters placed in empty codes are listed here; "A" keeps its place in the
  // encoding and appears in code_texts alone.
  EXPECT_EQ(slot.code_glyphs.size(), 2u);
  EXPECT_EQ(slot.code_texts.at(0x81), "\u0141");
  EXPECT_EQ(slot.code_texts.at('A'), "A");
  const auto width = encode_text(set, ref->slot, 7, "AA");
  ASSERT_TRUE(width);
  // Advances are in thousandths of the font size: two letters of 667 make 1334.
  EXPECT_EQ(width->advance, 2 * 667);
}

TEST(AddedTextTest, StandardFontWithoutFreeCodesRecordsNothing) {
  FontSet set;
  ASSERT_TRUE(add_font(set, standard_handle(helvetica())));
  std::string pending;
  // Encodes one character after another until the empty codes run out. The first character that no
  // longer fits is kept for the check below.
  for (const ReverseEntry& entry : standard_latin_reverse()) {
    std::string text;
    syntax::append_utf8(text, entry.code_point);
    auto encoded = encode_text(set, 0, 0, text);
    if (encoded) continue;
    ASSERT_EQ(encoded.error().code(), "encoding-full");
    pending = text;
    break;
  }
  ASSERT_FALSE(pending.empty());
  // This must be a copy: a reference would follow the live slot, and the comparison below would
  // hold whatever the failed call did.
  const auto before = std::get<StandardSlot>(set.slots[0]);
  EXPECT_EQ(encode_text(set, 0, 0, "A" + pending).error().code(), "encoding-full");
  const auto& after = std::get<StandardSlot>(set.slots[0]);
  EXPECT_EQ(after.code_glyphs, before.code_glyphs);
  EXPECT_EQ(after.code_texts, before.code_texts);
}

// Both characters share one glyph and one code, and a code holds a single text. The second call
// still succeeds, but the text it could not record goes into the notes.
TEST(AddedTextTest, SecondTextForOneCodeKeepsTheFirstAndLeavesANote) {
  FontSet set;
  ASSERT_TRUE(add_font(set, standard_handle(helvetica())));
  EXPECT_EQ(one_code(encode_text(set, 0, 0, " ")), " ");
  // A no-break space is the same glyph, at the same code.
  EXPECT_EQ(one_code(encode_text(set, 0, 0, "\u00A0")), " ");
  ASSERT_EQ(set.notes.size(), 1u);
  EXPECT_EQ(set.notes[0].kept_text, " ");
  EXPECT_EQ(set.notes[0].other_text, "\u00A0");
  EXPECT_EQ(std::get<StandardSlot>(set.slots[0]).code_texts.at(' '), " ");
}

TEST(AddedTextTest, SymbolAndDingbatsUseTheirOwnEncodings) {
  FontSet set;
  ASSERT_TRUE(add_font(set, standard_handle(kSymbolFont)));
  ASSERT_TRUE(add_font(set, standard_handle(kZapfDingbatsFont)));
  EXPECT_EQ(one_code(encode_text(set, 0, 0, "\u03B1\u2206")), "aD");
  EXPECT_EQ(one_code(encode_text(set, 1, 0, "\u2701")), "!");
  EXPECT_EQ(encode_text(set, 1, 0, "A").error().code(), "missing-glyph");
}

// A slot index past the end and a set id that differs from the set's own give the same error.
TEST(AddedTextTest, SlotsOfAnotherSetAreUnknown) {
  FontSet set;
  set.set_id = 3;
  ASSERT_TRUE(add_font(set, standard_handle(helvetica())));
  EXPECT_EQ(encode_text(set, 1, 3, "A").error().code(), "unknown-font");
  EXPECT_EQ(encode_text(set, 0, 4, "A").error().code(), "unknown-font");
}

TEST(AddedTextTest, EmbeddingPermissionsDecideTheSlot) {
  if (!std::filesystem::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  struct Row {
    std::uint16_t fs_type;
    bool accepted;
    bool subset;
  };
  const FontHandle dejavu = program_handle(kDejaVuSans);
  // The value 0x0002 alone is refused, but accepted when 0x0004 or 0x0008 is set too (0x0006,
  // 0x000A). With 0x0100 the font is accepted but gets no remapper, so it stays whole.
  for (const Row row : {Row{0x0000, true, true}, Row{0x0002, false, false}, Row{0x0006, true, true},
                        Row{0x000A, true, true}, Row{0x0200, false, false}, Row{0x0100, true, false}}) {
    SCOPED_TRACE(row.fs_type);
    FontSet set;
    // Each row changes its own copy of the handle, so no permission value carries over to the next
    // row.
    FontHandle handle = dejavu;
    handle.layout.fs_type = row.fs_type;
    const auto ref = add_font(set, handle);
    ASSERT_EQ(ref.has_value(), row.accepted);
    if (!ref) {
      EXPECT_EQ(ref.error().code(), "font-not-embeddable");
      EXPECT_TRUE(set.slots.empty());
      continue;
    }
    const auto& slot = std::get<ProgramSlot>(set.slots[0]);
    EXPECT_EQ(slot.remapper.has_value(), row.subset);
    EXPECT_TRUE(slot.sequential_cids);
    // CID 0 is glyph 0. A subset therefore starts numbering at 1, while a whole font has used 0 to
    // glyph_count - 1 for its glyph ids.
    EXPECT_EQ(slot.next_cid, row.subset ? 1u : slot.glyph_count);
    EXPECT_EQ(slot.cid_glyphs.at(0), 0);
  }
}

TEST(AddedTextTest, ProgramSlotsNumberCidsAndGiveTwoTextsOfOneGlyphTwoCids) {
  if (!std::filesystem::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  FontSet set;
  const FontHandle handle = program_handle(kDejaVuSans);
  ASSERT_TRUE(add_font(set, handle));
  // CIDs follow first use, not glyph order: "b" gets 1 and "a" gets 2, high byte first. The
  // explicit length keeps the zero bytes in the string.
  EXPECT_EQ(one_code(encode_text(set, 0, 0, "ba")), std::string("\0\1\0\2", 4));
  EXPECT_EQ(one_code(encode_text(set, 0, 0, "a")), std::string("\0\2", 2));
  auto& slot = std::get<ProgramSlot>(set.slots[0]);
  const auto glyphs = map_text_to_glyphs(handle, "a");
  ASSERT_TRUE(glyphs);
  // The same glyph asked for with another text gets a CID of its own.
  const std::uint16_t glyph = (*glyphs)[0].glyph;
  // Changing the recorded text makes the next "a" look like a second text for the same glyph.
  slot.cid_texts[2] = "alpha";
  EXPECT_EQ(one_code(encode_text(set, 0, 0, "a")), std::string("\0\3", 2));
  EXPECT_EQ(slot.glyph_cids.at(glyph), (std::vector<std::uint16_t>{2, 3}));
  EXPECT_TRUE(set.notes.empty());
  // Without room for another CID, the first one is reused and noted.
  slot.next_cid = 65536;
  slot.cid_texts[2] = "alpha";
  slot.cid_texts[3] = "beta";
  EXPECT_EQ(one_code(encode_text(set, 0, 0, "a")), std::string("\0\2", 2));
  ASSERT_EQ(set.notes.size(), 1u);
  EXPECT_EQ(set.notes[0].kept_text, "alpha");
  EXPECT_EQ(set.notes[0].other_text, "a");

  const auto advance = encode_text(set, 0, 0, "b");
  ASSERT_TRUE(advance);
  // The advance is scaled from the font's own units to thousandths.
  EXPECT_NEAR(advance->advance, (*map_text_to_glyphs(handle, "b"))[0].advance * 1000.0 / handle.layout.units_per_em, 1e-9);
  EXPECT_EQ(encode_text(set, 0, 0, "\U0010FFFD").error().code(), "missing-glyph");
}

TEST(AddedTextTest, WholeFontSlotsUseGlyphIdsAsCids) {
  if (!std::filesystem::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  FontSet set;
  FontHandle handle = program_handle(kDejaVuSans);
  handle.layout.fs_type = 0x0100;
  ASSERT_TRUE(add_font(set, handle));
  const std::uint16_t glyph = (*map_text_to_glyphs(handle, "a"))[0].glyph;
  const std::string codes = one_code(encode_text(set, 0, 0, "a"));
  EXPECT_EQ(codes, std::string({static_cast<char>(glyph >> 8), static_cast<char>(glyph & 0xFF)}));
  auto& slot = std::get<ProgramSlot>(set.slots[0]);
  // The CID equal to the glyph id is now taken by another text, so "a" moves to the first number
  // past the glyph ids, which is glyph_count.
  slot.cid_texts[glyph] = "other";
  const std::string extra = one_code(encode_text(set, 0, 0, "a"));
  const std::uint16_t count = handle.layout.glyph_count;
  EXPECT_EQ(extra, std::string({static_cast<char>(count >> 8), static_cast<char>(count & 0xFF)}));
}

TEST(AddedTextTest, NextCidSkipsInvisibleCodePointsOfSubsets) {
  ProgramSlot slot;
  slot.remapper.emplace();
  slot.glyph_count = 70000 & 0xFFFF;
  slot.next_cid = 0x200A;
  // After 0x200A the counter passes over 0x200B to 0x200F, so the next CID is 0x2010. In the same
  // way 0xFEFF is passed over for 0xFF00.
  EXPECT_EQ(next_cid(slot), 0x200A);
  EXPECT_EQ(next_cid(slot), 0x2010);
  slot.next_cid = 0xFEFF;
  EXPECT_EQ(next_cid(slot), 0xFF00);
  // Past the two-byte range the returned CID is held at 65535, while the counter still moves on to
  // 65537.
  slot.next_cid = 65536;
  EXPECT_EQ(next_cid(slot), 65535);
  EXPECT_EQ(slot.next_cid, 65537u);
  // A whole font keeps its glyph ids even where they are invisible code points.
  ProgramSlot whole;
  whole.glyph_count = 0x3000;
  whole.next_cid = 0x200B;
  EXPECT_EQ(next_cid(whole), 0x200B);
  // 0x200B lay below glyph_count and was kept as a glyph id. 0xFEFF lies above it, and here the
  // flag is off.
  whole.avoid_invisible = false;
  whole.next_cid = 0xFEFF;
  EXPECT_EQ(next_cid(whole), 0xFEFF);
}

TEST(AddedTextTest, PageFontCodesPreferTheLongestPiece) {
  FontReusePlan plan;
  plan.text_to_code = {{"f", {102, 1}}, {"i", {105, 1}}, {"fi", {2, 1}}, {" ", {32, 1}}};
  // "fi" is taken as one piece although "f" and "i" have codes of their own. In "if" no longer
  // piece fits, so the text gives four codes: 2, 32, 105, 102.
  const auto codes = encode_in_page_font(plan, "fi if");
  ASSERT_TRUE(codes);
  ASSERT_EQ(codes->size(), 4u);
  EXPECT_EQ((*codes)[0].code, 2u);
  EXPECT_TRUE((*codes)[1].space);
  EXPECT_EQ((*codes)[2].code, 105u);
  EXPECT_FALSE((*codes)[2].space);
  EXPECT_EQ((*codes)[3].code, 102u);
  // The error carries the character for which no piece was found.
  EXPECT_EQ(encode_in_page_font(plan, "fix").error(), U'x');
}

}  // namespace
}  // namespace osmirapdf::text
