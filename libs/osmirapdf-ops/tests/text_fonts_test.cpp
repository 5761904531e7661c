// The fonts that draw new text in a run: font files read as a font tool reads them
// (fontTools is the oracle), the fallback faces chosen by the run font's name, and
// the cutting of new text into pieces per font with the codes each piece is shown
// with.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/text/font_decoder.hpp"
#include "osmirapdf/ops/text/font_chain.hpp"
#include "osmirapdf/ops/text/font_file.hpp"

namespace osmirapdf::ops {
namespace {
namespace text_fonts {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;
using Json = nlohmann::json;

// The tests below count on this face having the arrow U+2192 and lacking the ideograph U+4E00.
const fs::path kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string font_bytes(const fs::path& path) { return kit::read_file(path); }

// A standard font stands in for the run's font where the tests need one: a plan that
// knows the letters a and b, and no space.
DecodedFont letters_ab() {
  // Each letter maps to a pair of its byte code and 1, the same two numbers that come back in the
  // entries encode_with_run_font makes.
  text::FontReusePlan plan;
  plan.font_class = text::FontReuseClass::Reusable;
  text::FontDecoder decoder;
  text::SimpleFontData simple;
  // The two widths differ, so an entry that took the other letter's width would show in
  // EncodesRunFontAndChainFontText.
  simple.widths['a'] = 500;
  simple.widths['b'] = 600;
  simple.width_known['a'] = simple.width_known['b'] = true;
  decoder.font = simple;
  plan.decoder = std::make_shared<const text::FontDecoder>(std::move(decoder));
  plan.text_to_code = {{"a", {'a', 1}}, {"b", {'b', 1}}};
  return decoded_font(std::move(plan));
}

// Every byte of the id is the seed, so different seeds give different ids. Below, 1 holds a real
// font, 2 holds bytes that are no font, and 3 is never put among the blobs.
BlobId blob_of(char seed) {
  BlobId id{};
  id.fill(static_cast<std::uint8_t>(seed));
  return id;
}

std::string code_of(const OpError& error) { return std::string(error.code()); }

// What fontTools reads of each file, in one run of the interpreter.
Json fonttools_answers(const std::vector<fs::path>& files) {
  kit::TempDir dir;
  const fs::path script = dir.path() / "read.py";
  // The script prints one JSON list with an entry per path, in argument order, so entry i answers
  // for files[i]. Collections are read at face 0. A font without OS/2 counts as weight 400 and
  // fsType 0. The flags are summed from bits: a slanted proportional face gives 4 + 64 = 68, and a
  // slanted fixed-pitch one 69.
  kit::write_file(script, R"(import json, sys
from fontTools.ttLib import TTFont
out = []
for path in sys.argv[1:]:
    f = TTFont(path, fontNumber=0, lazy=True)
    name = f['name']
    family = name.getDebugName(16) or name.getDebugName(1) or ''
    os2 = f['OS/2'] if 'OS/2' in f else None
    axes = [[a.axisTag, a.minValue, a.defaultValue, a.maxValue] for a in f['fvar'].axes] if 'fvar' in f else []
    out.append({'family': family, 'ps': name.getDebugName(6) or '',
                'weight': os2.usWeightClass if os2 else 400, 'fs_type': os2.fsType if os2 else 0,
                'italic': f['post'].italicAngle, 'upem': f['head'].unitsPerEm,
                'glyphs': f['maxp'].numGlyphs, 'axes': axes,
                'cff': 'glyf' not in f and ('CFF ' in f or 'CFF2' in f),
                'flags': 4 | (64 if f['post'].italicAngle != 0 or (os2 and os2.fsSelection & 1) else 0)
                         | (1 if f['post'].isFixedPitch else 0)})
print(json.dumps(out))
)");
  std::vector<std::string> argv{kit::python3(), script.string()};
  for (const fs::path& file : files) argv.push_back(file.string());
  const kit::CommandResult result = kit::run_command(argv);
  // EXPECT and not ASSERT, because ASSERT returns without a value and can't stand in a function
  // that gives Json. If the output isn't JSON, the parse below throws and ends the test.
  EXPECT_EQ(result.exit_code, 0);
  return Json::parse(result.output);
}

TEST(FontFileTest, ReadsWhatFontToolsReads) {
  // The list mixes TrueType and CFF outlines, upright, bold and slanted faces, fixed pitch, a
  // collection and a variable font, so that the outline kind, the flags and the axes each have
  // files on both sides.
  const std::vector<fs::path> files = {
      kDejaVuSans,
      "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
      "/usr/share/fonts/opentype/urw-base35/C059-Italic.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Bold.otf",
      "/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc",
      "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf",
  };
  const Json theirs = fonttools_answers(files);
  // Checked before the loop, which indexes their list by the position in ours.
  ASSERT_EQ(theirs.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].string());
    const auto info = read_font_file(font_bytes(files[i]));
    ASSERT_TRUE(info) << info.error().message();
    const Json& their = theirs[i];
    EXPECT_EQ(info->family, their["family"].get<std::string>());
    EXPECT_EQ(info->base_name, their["ps"].get<std::string>());
    EXPECT_EQ(info->weight, their["weight"].get<int>());
    EXPECT_EQ(info->fs_type, their["fs_type"].get<int>());
    // The angle is stored as a 16.16 fixed-point number, as the axis values below are, so the two
    // readings are compared with a small tolerance.
    EXPECT_NEAR(info->italic_angle, their["italic"].get<double>(), 1e-4);
    EXPECT_EQ(info->units_per_em, their["upem"].get<int>());
    EXPECT_EQ(info->glyph_count, their["glyphs"].get<int>());
    EXPECT_EQ(info->cff_outlines, their["cff"].get<bool>());
    EXPECT_EQ(info->flags, their["flags"].get<int>());
    // ASSERT, because the loop goes by our count and reads their list at the same index.
    ASSERT_EQ(info->axes.size(), their["axes"].size());
    for (std::size_t a = 0; a < info->axes.size(); ++a) {
      const Json& axis = their["axes"][a];
      // The length 4 is given because a tag is four characters with no promise of a closing zero.
      EXPECT_EQ(std::string(info->axes[a].tag.data(), 4), axis[0].get<std::string>());
      EXPECT_NEAR(info->axes[a].minimum, axis[1].get<double>(), 1e-3);
      EXPECT_NEAR(info->axes[a].default_value, axis[2].get<double>(), 1e-3);
      EXPECT_NEAR(info->axes[a].maximum, axis[3].get<double>(), 1e-3);
    }
  }
}

// Copies of DejaVuSans that fontTools rewrites: with a 70-letter PostScript name, and
// with no name records at all.
TEST(FontFileTest, NamesTooLongOrMissingAreMadeUp) {
  kit::TempDir dir;
  const fs::path script = dir.path() / "rename.py";
  // The long name is set in both the Windows and the Macintosh record of name 6, so it is found
  // whichever record a reader prefers. The order of the saves matters: the long-named copy has to
  // be written before the records are emptied for the second copy.
  kit::write_file(script, R"(import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
f['name'].setName('A' * 35 + 'B' * 35, 6, 3, 1, 0x409)
f['name'].setName('A' * 35 + 'B' * 35, 6, 1, 0, 0)
f.save(sys.argv[2])
f['name'].names = []
f.save(sys.argv[3])
)");
  const fs::path long_name = dir.path() / "long.ttf";
  const fs::path no_names = dir.path() / "none.ttf";
  ASSERT_EQ(kit::run_command({kit::python3(), script.string(), kDejaVuSans.string(), long_name.string(),
                              no_names.string()})
                .exit_code,
            0);
  const auto shortened = read_font_file(font_bytes(long_name));
  ASSERT_TRUE(shortened);
  // 56 is 48 + 8: the first 47 characters of the name (35 A and 12 B), an underscore, and eight
  // hexadecimal digits. ASSERT guards the substr(48) calls below, which throw on a shorter string.
  ASSERT_EQ(shortened->base_name.size(), 56u);
  EXPECT_EQ(shortened->base_name.substr(0, 48), std::string(35, 'A') + std::string(12, 'B') + "_");
  // The first four bytes of SHA-256 of 35 A and 35 B.
  EXPECT_EQ(shortened->base_name.substr(48), shorten_base_name(std::string(35, 'A') + std::string(35, 'B')).substr(48));
  // The search starts after the underscore and finds nothing only if the whole tail is uppercase
  // hexadecimal.
  EXPECT_EQ(shortened->base_name.find_first_not_of("0123456789ABCDEF", 48), std::string::npos);

  // With no records at all the base name falls back to a fixed word, since a font needs some name,
  // while the family stays empty.
  const auto nameless = read_font_file(font_bytes(no_names));
  ASSERT_TRUE(nameless);
  EXPECT_EQ(nameless->base_name, "Font");
  EXPECT_EQ(nameless->family, "");
}

TEST(FontFileTest, RefusesWhatIsNoFont) {
  std::string zero_em = font_bytes(kDejaVuSans);
  // head's unitsPerEm sits 18 bytes into the table; the directory names its offset.
  const std::size_t tables = static_cast<unsigned char>(zero_em[4]) << 8 | static_cast<unsigned char>(zero_em[5]);
  // The table directory starts after a 12-byte header and has 16 bytes per table: tag, checksum,
  // offset, length. Record 2 thus starts at 12 + 32 = 44 and its offset at 52.
  for (std::size_t t = 0; t < tables; ++t) {
    const std::size_t record = 12 + 16 * t;
    if (zero_em.compare(record, 4, "head") != 0) continue;
    std::size_t offset = 0;
    // Offsets are big-endian. The cast to unsigned char matters where char is signed: a byte of
    // 0x80 or more would otherwise spread its sign over the higher bits.
    for (int k = 0; k < 4; ++k) offset = offset << 8 | static_cast<unsigned char>(zero_em[record + 8 + k]);
    zero_em[offset + 18] = zero_em[offset + 19] = 0;
  }
  // The length is passed because the literal holds zero bytes; without it the string would end
  // after "ttcf". The last four bytes are the count of faces, 0.
  const std::string empty_collection("ttcf\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  // A collection without faces has a code of its own, since its header reads well and only the
  // face asked for is lacking; the other cases share one code.
  const struct {
    const char* name;
    std::string bytes;
    const char* code;
  } cases[] = {
      {"truncated", font_bytes(kDejaVuSans).substr(0, 100), "invalid-font"},
      {"not a font", "%PDF-1.7 and nothing like a font", "invalid-font"},
      {"empty", "", "invalid-font"},
      {"a collection of no faces", empty_collection, "collection-index"},
      {"unitsPerEm 0", zero_em, "invalid-font"},
  };
  for (const auto& c : cases) {
    const auto info = read_font_file(c.bytes);
    ASSERT_FALSE(info) << c.name;
    EXPECT_EQ(info.error().code(), c.code) << c.name;
  }
}

TEST(FontChainTest, NamesAndStandardFaces) {
  // A subset tag is dropped only if it is exactly six capitals and a plus: five letters, or a
  // small one among them, stay as part of the name. Hyphens and plus signs go, and the rest
  // becomes lower case.
  const struct {
    const char* name;
    const char* normalised;
  } names[] = {{"ABCDEF+Times-Bold", "timesbold"}, {"TimesBold", "timesbold"}, {"ABCDE+Times", "abcdetimes"},
               {"ABCdEF+Times", "abcdeftimes"}, {"A+B+Times", "abtimes"}, {"", ""}};
  for (const auto& n : names) EXPECT_EQ(normalise_font_name(n.name), n.normalised) << n.name;

  // The result is an index: 0 Helvetica, 1 Times, 2 Courier. The name has to be the standard one
  // as it stands, so a subset tag or a shortened name gives nothing.
  EXPECT_EQ(standard_family_of("Helvetica-Bold"), 0);
  EXPECT_EQ(standard_family_of("Times-Roman"), 1);
  EXPECT_EQ(standard_family_of("Courier"), 2);
  EXPECT_EQ(standard_family_of("ABCDEF+Times-Roman"), std::nullopt);
  EXPECT_EQ(standard_family_of("Helv"), std::nullopt);

  // The family comes from the request and only the style from the run font's name, in any case of
  // letters. So an Arial run with Times asked for gets Times-BoldItalic, and Oblique in the name
  // picks the slanted face. A name without a style gets the regular face.
  const struct {
    const char* run_font;
    build::StandardFont family;
    const char* face;
  } faces[] = {
      {"ABCDEF+Arial-BoldItalicMT", build::StandardFont::Times, "Times-BoldItalic"},
      {"DejaVuSans-Oblique", build::StandardFont::Helvetica, "Helvetica-Oblique"},
      {"NimbusMonoPS-BOLD", build::StandardFont::Courier, "Courier-Bold"},
      {"Palatino", build::StandardFont::Times, "Times-Roman"},
  };
  for (const auto& f : faces) {
    const auto chain = build_font_chain({}, f.run_font, {f.family});
    ASSERT_TRUE(chain) << f.run_font;
    ASSERT_EQ(chain->fonts.size(), 1u);
    EXPECT_EQ(chain->fonts[0].name, f.face) << f.run_font;
    EXPECT_TRUE(chain->fonts[0].differs);
    // Building a chain marks nothing as used; encoding text with a font does.
    EXPECT_FALSE(chain->fonts[0].used);
  }
}

TEST(FontChainTest, FontFilesComeFromTheEditsBlobs) {
  Blobs blobs;
  blobs[blob_of(1)] = std::make_shared<const syntax::Bytes>(font_bytes(kDejaVuSans));
  blobs[blob_of(2)] = std::make_shared<const syntax::Bytes>("no font at all");

  // The subset tag on the run font's name doesn't count in the comparison, so the same face sent
  // as a file isn't told as a different one.
  const auto same = build_font_chain(blobs, "ABCDEF+DejaVuSans", {blob_of(1), build::StandardFont::Courier});
  ASSERT_TRUE(same);
  ASSERT_EQ(same->fonts.size(), 2u);
  EXPECT_EQ(same->fonts[0].name, "DejaVuSans");
  EXPECT_FALSE(same->fonts[0].differs);
  EXPECT_EQ(same->fonts[0].standard_index, kNotStandard);
  // The slot is the place in the request, so Courier, asked for second, has 1.
  EXPECT_EQ(same->fonts[1].slot, 1u);
  EXPECT_EQ(same->fonts[0].set_id, same->set.set_id);
  const auto other = build_font_chain(blobs, "Times-Roman", {blob_of(1)});
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->fonts[0].differs);
  // Two chains made from the same blob still have sets of their own, so their ids have to differ.
  EXPECT_NE(other->set.set_id, same->set.set_id);

  // The error carries the id of the blob that is lacking, so the caller can tell which one to
  // send.
  const auto unsent = build_font_chain(blobs, "Times-Roman", {blob_of(3)});
  ASSERT_FALSE(unsent);
  EXPECT_EQ(code_of(unsent.error()), "unknown-blob");
  ASSERT_NE(unsent.error().blob(), nullptr);
  EXPECT_EQ(*unsent.error().blob(), blob_of(3));
  // The file is read when the chain is built, so bytes that are no font fail here and not at the
  // first text drawn.
  const auto not_font = build_font_chain(blobs, "Times-Roman", {blob_of(2)});
  ASSERT_FALSE(not_font);
  EXPECT_EQ(code_of(not_font.error()), "invalid-font");
}

TEST(FontChainTest, EachCharacterGoesToTheFirstFontThatHasIt) {
  Blobs blobs;
  blobs[blob_of(1)] = std::make_shared<const syntax::Bytes>(font_bytes(kDejaVuSans));
  const DecodedFont run = letters_ab();
  auto chain = build_font_chain(blobs, "Run", {build::StandardFont::Helvetica, blob_of(1)});
  ASSERT_TRUE(chain);

  using Segments = std::vector<TextSegment>;
  // A segment is whether it uses the chain, the index in the chain (0 for the run's font), and its
  // text. é is in both Helvetica and DejaVuSans and goes to Helvetica, which comes first; the
  // arrow is only in DejaVuSans, index 1. A leading space has no piece before it and joins the run
  // font's piece.
  const struct {
    const char* text;
    Segments segments;
  } cases[] = {
      {"ab", {{false, 0, "ab"}}},
      {" ab", {{false, 0, " ab"}}},
      // A space goes with the piece before it, a chain font's too.
      {"a é b", {{false, 0, "a "}, {true, 0, "é "}, {false, 0, "b"}}},
      {"a\u2192a", {{false, 0, "a"}, {true, 1, "\u2192"}, {false, 0, "a"}}},
      {"é\u2192", {{true, 0, "é"}, {true, 1, "\u2192"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto segments = split_text_by_font(c.text, run, "Run", *chain);
    ASSERT_TRUE(segments) << c.text;
    EXPECT_EQ(*segments, c.segments) << c.text;
  }

  // No font has it: the run font's name and the character are told.
  const auto missing = split_text_by_font("a\U00004E00", run, "Run", *chain);
  ASSERT_FALSE(missing);
  // get_if gives null for an error of another kind, so this check has to stand before the two
  // reads below.
  ASSERT_NE(missing.error().get_if<FontError::MissingGlyph>(), nullptr);
  EXPECT_EQ(missing.error().get_if<FontError::MissingGlyph>()->font, "Run");
  EXPECT_EQ(missing.error().get_if<FontError::MissingGlyph>()->character, U'\U00004E00');
  // A chain of no fonts is valid: text the run's font can show still splits, and anything else is
  // a missing glyph.
  auto empty = build_font_chain({}, "Run", {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(split_text_by_font("ab", run, "Run", *empty)->size(), 1u);
  EXPECT_FALSE(split_text_by_font("é", run, "Run", *empty));

  const auto segments = split_text_by_font("a\u2192a", run, "Run", *chain);
  const std::vector<Substitution> substitutions = substitution_list(*segments, *chain);
  // The two pieces in the run's font are left out of the list; only the arrow was drawn with
  // another face.
  ASSERT_EQ(substitutions.size(), 1u);
  EXPECT_EQ(substitutions[0], (Substitution{"\u2192", "DejaVuSans", true}));
}

TEST(FontChainTest, EncodesRunFontAndChainFontText) {
  const DecodedFont run = letters_ab();
  // The run's font lacks a space: each becomes a gap of a third of the size.
  const auto spaced = encode_with_run_font(run, "Run", "a  b");
  ASSERT_TRUE(spaced);
  // Each of the two spaces has an entry of its own with width 333, a third of 1000, and zeros for
  // the rest, so it shows no code.
  const std::vector<content::GlyphEntry> expected = {
      {500, 'a', 1, 0, 0}, {333, 0, 0, 0, 0}, {333, 0, 0, 0, 0}, {600, 'b', 1, 0, 0}};
  EXPECT_EQ(*spaced, expected);
  const auto unknown = encode_with_run_font(run, "Run", "a c");
  ASSERT_FALSE(unknown);
  // The space before it is passed over as a gap, so the character told is c.
  EXPECT_EQ(unknown.error().get_if<FontError::MissingGlyph>()->character, U'c');

  Blobs blobs;
  blobs[blob_of(1)] = std::make_shared<const syntax::Bytes>(font_bytes(kDejaVuSans));
  auto chain = build_font_chain(blobs, "Run", {build::StandardFont::Helvetica, blob_of(1)});
  ASSERT_TRUE(chain);
  const auto standard = encode_with_chain_font(*chain, 0, "A é");
  ASSERT_TRUE(standard);
  // Three entries for four bytes: text is taken by character, and é is two bytes in UTF-8.
  ASSERT_EQ(standard->size(), 3u);
  EXPECT_EQ((*standard)[0].code_length, 1);
  EXPECT_DOUBLE_EQ((*standard)[0].width, 667);  // Helvetica's A
  EXPECT_EQ((*standard)[1].word_space, 1);       // WinAnsi's space, code 32
  // Only the font that encoded something is marked, which is why the chain isn't const.
  // add_chain_fonts_to_page puts just the marked fonts on a page.
  EXPECT_TRUE(chain->fonts[0].used);
  EXPECT_FALSE(chain->fonts[1].used);
  const auto program = encode_with_chain_font(*chain, 1, "\u2192");
  ASSERT_TRUE(program);
  ASSERT_EQ(program->size(), 1u);
  // A font from a file is shown with two-byte codes, a standard font with one-byte codes as above.
  EXPECT_EQ((*program)[0].code_length, 2);
  EXPECT_GT((*program)[0].width, 0);

  // Index 2 is one past the last font; it has to come back as an error and not as a read outside
  // the list.
  const auto past = encode_with_chain_font(*chain, 2, "a");
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message(), "the font isn't in the chain");
}

}  // namespace text_fonts
}  // namespace
}  // namespace osmirapdf::ops
