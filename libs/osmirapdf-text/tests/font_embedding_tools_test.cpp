// Fonts for added text as the trusted tools read them: a page that shows text in
// standard fonts, in subsets of font programs and in a face cut out of a collection.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/text/added_text.hpp"
#include "osmirapdf/text/font_embedding.hpp"
#include "support/embedding.hpp"

namespace osmirapdf::text {
namespace {

namespace fs = std::filesystem;
using embed_testing::kDejaVuSans;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;

// Font programs made from DejaVu Sans: a collection of two subsets, and a bare
// name-keyed CFF font redrawn from the TrueType outlines.
constexpr const char* kMakeFonts = R"(
import sys
from fontTools.ttLib import TTFont
from fontTools.ttLib.ttCollection import TTCollection
from fontTools import subset
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen

src, out = sys.argv[1], sys.argv[2]
def cut(text):
    font = TTFont(src)
    options = subset.Options()
    options.layout_features = []
    sub = subset.Subsetter(options)
    sub.populate(text=text)
    sub.subset(font)
    return font
collection = TTCollection()
collection.fonts = [cut('abc'), cut('Collection face two')]
collection.save(out + '/pair.ttc')

font = cut('CFF outlines Hello')
glyphs = font.getGlyphSet()
order = font.getGlyphOrder()
strings = {}
for name in order:
    pen = T2CharStringPen(glyphs[name].width, glyphs)
    glyphs[name].draw(pen)
    strings[name] = pen.getCharString()
builder = FontBuilder(font['head'].unitsPerEm, isTTF=False)
builder.setupGlyphOrder(order)
builder.setupCharacterMap(font.getBestCmap())
builder.setupCFF('DejaVuCFF', {'FullName': 'DejaVuCFF'}, strings, {})
builder.setupHorizontalMetrics({name: font['hmtx'][name] for name in order})
builder.setupHorizontalHeader(ascent=font['hhea'].ascent, descent=font['hhea'].descent)
builder.setupNameTable({'familyName': 'DejaVuCFF', 'styleName': 'Book', 'psName': 'DejaVuCFF-Book'})
builder.setupOS2(sTypoAscender=font['OS/2'].sTypoAscender, usWinAscent=font['OS/2'].usWinAscent,
                 usWinDescent=font['OS/2'].usWinDescent)
builder.setupPost()
builder.save(out + '/cff.otf')
)";

// A variable font on a width axis, its masters drawn at x-scales 1 and 1.5, once
// with TrueType outlines and once with CFF2 ones.
constexpr const char* kMakeVariableFonts = R"(
import sys, os
from fontTools.ttLib import TTFont
from fontTools import subset
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.transformPen import TransformPen
from fontTools.fontBuilder import FontBuilder
from fontTools.designspaceLib import DesignSpaceDocument, AxisDescriptor, SourceDescriptor
from fontTools import varLib

src, out = sys.argv[1], sys.argv[2]
base = TTFont(src)
options = subset.Options(); options.layout_features = []; options.hinting = False
options.notdef_outline = True
sub = subset.Subsetter(options); sub.populate(text='Wide text'); sub.subset(base)
order = base.getGlyphOrder()
glyphs = base.getGlyphSet()
cmap = base.getBestCmap()
upem = base['head'].unitsPerEm

def master(scale, cff, name):
    builder = FontBuilder(upem, isTTF=not cff)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap(cmap)
    drawn = {}
    for g in order:
        width = round(glyphs[g].width * scale)
        if cff:
            pen = T2CharStringPen(width, None)
        else:
            pen = TTGlyphPen(None)
        glyphs[g].draw(TransformPen(pen, (scale, 0, 0, 1, 0, 0)))
        drawn[g] = pen.getCharString() if cff else pen.glyph()
    if cff:
        builder.setupCFF('VarTest', {'FullName': 'VarTest'}, drawn, {})
    else:
        builder.setupGlyf(drawn)
    builder.setupHorizontalMetrics({g: (round(glyphs[g].width * scale), 0) for g in order})
    builder.setupHorizontalHeader(ascent=1901, descent=-483)
    builder.setupNameTable({'familyName': 'VarTest', 'styleName': 'Regular', 'psName': 'VarTest'})
    builder.setupOS2(sTypoAscender=1556, usWinAscent=1901, usWinDescent=483)
    builder.setupPost()
    path = os.path.join(out, name)
    builder.save(path)
    return path

for cff, name in ((False, 'var.ttf'), (True, 'var-cff2.otf')):
    doc = DesignSpaceDocument()
    axis = AxisDescriptor(); axis.tag = 'wdth'; axis.name = 'Width'
    axis.minimum, axis.default, axis.maximum = 100, 100, 150
    doc.addAxis(axis)
    for scale, loc in ((1.0, 100), (1.5, 150)):
        s = SourceDescriptor()
        s.path = master(scale, cff, 'm%d%s' % (loc, '.otf' if cff else '.ttf'))
        s.location = {'Width': loc}
        doc.addSource(s)
    font, _, _ = varLib.build(doc)
    font.save(os.path.join(out, name))
)";

// One row of the pdffonts listing. The three flags keep the tool's own words, "yes" or "no".
struct FontLine {
  std::string name;
  std::string emb, sub, uni;
};

// Runs pdffonts and returns its rows in listing order. A failed run is recorded as a test failure,
// and whatever rows were printed are still parsed.
std::vector<FontLine> pdffonts(const fs::path& pdf) {
  const auto result = run_command({"pdffonts", pdf.string()});
  EXPECT_EQ(result.exit_code, 0);
  std::vector<FontLine> out;
  std::istringstream lines(result.output);
  std::string line;
  // The first two lines are the column titles and the dashes below them.
  for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
  }
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) tokens.push_back(word);
    // The flags are counted from the end, since the type column can hold several words. "F CID
    // TrueType Identity-H yes yes yes 4 0" has nine tokens: index 9 - 5 = 4 is emb, followed by
    // sub and uni, then the object number and generation. With six tokens or more, the emb index
    // can't fall on the name.
    if (tokens.size() < 6) continue;
    const std::size_t n = tokens.size();
    out.push_back({tokens[0], tokens[n - 5], tokens[n - 4], tokens[n - 3]});
  }
  return out;
}

// One line of text to show in one font. The subset flag is what pdffonts is expected to report; it
// is not passed to the embedding.
struct Line {
  FontHandle handle;
  std::string text;
  bool subset;
};

TEST(FontEmbeddingToolsTest, AddedTextReadsBackInTheTrustedTools) {
  if (!fs::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const TempDir temp;
  // The script writes pair.ttc and cff.otf into the temporary directory. Without them the handles
  // below have no program to load, so a failed run ends the test here and prints the script's
  // output.
  const auto made = run_command({"/usr/bin/python3", "-c", kMakeFonts, kDejaVuSans.string(),
                                 temp.path().string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;

  std::vector<Line> lines;
  // The first and last letters of the second word lie outside WinAnsiEncoding, so this slot needs
  // codes of its own for them.
  lines.push_back({embed_testing::standard_handle(*find_standard_font("Helvetica")),
                   "Helvetica \u0141\u00F3d\u017A", false});
  // Symbol and ZapfDingbats do not use the Latin encoding, so their text must read back through
  // the ToUnicode map.
  lines.push_back({embed_testing::standard_handle(kSymbolFont), "\u03B1\u03B2\u2211", false});
  lines.push_back({embed_testing::standard_handle(kZapfDingbatsFont), "\u2701\u2702", false});
  // U+10300 lies beyond the basic plane and needs a surrogate pair, D800 DF00, in the ToUnicode
  // map.
  lines.push_back({embed_testing::program_handle(kDejaVuSans), "Caf\u00E9 \u1EA0 \U00010300", true});
  // Face 1 is the one cut for this text; face 0 holds only the letters a, b and c.
  FontHandle whole = embed_testing::program_handle(temp.path() / "pair.ttc", 1);
  // In OpenType this fsType bit forbids subsetting, so the face has to be embedded whole, and the
  // row expects no subset.
  whole.layout.fs_type = 0x0100;
  lines.push_back({whole, "Collection face two", false});
  lines.push_back({embed_testing::program_handle(temp.path() / "cff.otf"), "CFF outlines Hello", true});

  cos::ObjectStore store = embed_testing::one_page_store();
  FontSet set;
  // Pairs each font's object number with the codes to show in it, in the order of the lines. The
  // page is drawn from this list after embedding.
  std::vector<std::pair<syntax::ObjectId, std::string>> shown;
  // The loop index doubles as the slot index, which holds because the set starts empty and each
  // line adds one slot.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].text);
    ASSERT_TRUE(add_font(set, lines[i].handle));
    std::string codes;
    // Characters are encoded one at a time and their codes joined. Codes handed out by earlier
    // calls must therefore stay valid as the slot grows, or the line would not read back.
    for (const char32_t c : syntax::utf8_to_code_points(lines[i].text)) {
      std::string one;
      syntax::append_utf8(one, c);
      const auto encoded = encode_text(set, i, 0, one);
      ASSERT_TRUE(encoded) << encoded.error().message();
      codes += encoded->codes;
    }
    // A slot is either a StandardSlot or a ProgramSlot. Both have the used and reserved fields, so
    // one generic lambda serves for both.
    std::visit(
        [&](auto& slot) {
          slot.used = true;
          // The number has to come from the store that embed_font later writes to, and be reserved
          // before that call. The page refers to the font by this same number.
          slot.reserved = *store.reserve_object_number();
          shown.emplace_back(slot.reserved, codes);
        },
        set.slots[i]);
  }
  const auto reports = embed_font(set, store);
  ASSERT_TRUE(reports) << reports.error().message();
  embed_testing::show_on_page(store, shown);
  const fs::path pdf = temp.path() / "added.pdf";
  osmirapdf::testing::write_file(pdf, embed_testing::write_store(store));

  // qpdf exits with 3 for mere warnings, so a 0 rules those out as well as errors.
  const auto check = run_command({"qpdf", "--check", pdf.string()});
  EXPECT_EQ(check.exit_code, 0) << check.output;

  const auto fonts = pdffonts(pdf);
  // Equal counts allow the rows to be matched to the lines by index below, which relies on
  // pdffonts listing the fonts in the order they were shown.
  ASSERT_EQ(fonts.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(fonts[i].name);
    const bool standard = lines[i].handle.is_standard();
    EXPECT_EQ(fonts[i].emb, standard ? "no" : "yes");
    EXPECT_EQ(fonts[i].sub, lines[i].subset ? "yes" : "no");
    // Standard fonts are not embedded but still need a ToUnicode map, so "yes" is expected for
    // each row.
    EXPECT_EQ(fonts[i].uni, "yes");
  }

  // The output is forced to UTF-8 to match the literals. Each line is only searched for, so line
  // breaks and spacing between the lines do not matter.
  const auto text = run_command({"pdftotext", "-raw", "-enc", "UTF-8", pdf.string(), "-"});
  ASSERT_EQ(text.exit_code, 0);
  for (const Line& line : lines) EXPECT_NE(text.output.find(line.text), std::string::npos) << line.text << "\n" << text.output;

  // The stored programs hold only the tables asked for; the face kept whole keeps all.
  const auto extracted = run_command({"/bin/sh", "-c", "cd \"$0\" && mutool extract \"$1\" >/dev/null 2>&1; ls",
                                      temp.path().string(), pdf.string()});
  // The shell takes the directory as $0 and the PDF as $1. It ends with ls, so this exit code says
  // nothing about mutool; the counts below show whether the programs were extracted.
  ASSERT_EQ(extracted.exit_code, 0);
  std::istringstream files(extracted.output);
  int programs = 0;
  std::multiset<std::string> table_sets;
  for (std::string file; files >> file;) {
    // The directory also holds the PDF and the fonts made by the script, so only names in mutool's
    // font- form are counted.
    if (!file.starts_with("font-")) continue;
    ++programs;
    if (!file.ends_with(".ttf")) continue;  // the bare CFF program
    const auto listed = run_command({"/usr/bin/python3", "-c",
                                     "import sys\nfrom fontTools.ttLib import TTFont\n"
                                     "print(' '.join(sorted(TTFont(sys.argv[1]).keys())))",
                                     (temp.path() / file).string()});
    EXPECT_EQ(listed.exit_code, 0) << file;
    table_sets.insert(listed.output);
  }
  // The subset of DejaVu Sans keeps its hinting tables cvt, fpgm and prep. The double space comes
  // from the tag "cvt ", which is padded to four characters, and GlyphOrder is an entry fontTools
  // adds, not a table in the file. A count of one means the whole face has a different list.
  EXPECT_EQ(table_sets.count("GlyphOrder cvt  fpgm glyf head hhea hmtx loca maxp name post prep\n"), 1u)
      << extracted.output;
  // A multiset counts equal lists separately, so this is the number of TrueType programs: the
  // DejaVu subset and the collection face.
  EXPECT_EQ(table_sets.size(), 2u);
  // The CFF program is the third; the three standard fonts store none.
  EXPECT_EQ(programs, 3);
}

TEST(FontEmbeddingToolsTest, VariableFontsAreInstancedOrKeptAtTheirDefault) {
  if (!fs::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const TempDir temp;
  const auto made = run_command({"/usr/bin/python3", "-c", kMakeVariableFonts,
                                 kDejaVuSans.string(), temp.path().string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // The instance is given twice, as the axis value 150 and as a normalised coordinate. 150 is the
  // axis maximum, which is 1.0 or 1 << 14 in 2.14 fixed point, so the two must be changed
  // together.
  const auto wide = std::make_shared<const std::vector<VariationSetting>>(
      std::vector<VariationSetting>{{{'w', 'd', 't', 'h'}, 150.0f}});
  const auto wide_coords = std::make_shared<const std::vector<int>>(std::vector<int>{1 << 14});

  FontHandle instanced = embed_testing::program_handle(temp.path() / "var.ttf");
  instanced.settings = wide;
  instanced.coordinates = wide_coords;
  FontHandle cff2 = embed_testing::program_handle(temp.path() / "var-cff2.otf");
  // Copied before the settings are added, so cff2 itself stays at the default width of 100.
  FontHandle cff2_wide = cff2;
  cff2_wide.settings = wide;
  cff2_wide.coordinates = wide_coords;

  cos::ObjectStore store = embed_testing::one_page_store();
  FontSet set;
  std::vector<std::pair<syntax::ObjectId, std::string>> shown;
  // The order fixes the slots: 0 is the TrueType instance, 1 the CFF2 font at its default, 2 the
  // CFF2 font at 150. The steps after the refusal count on slot 2 being the last.
  for (const FontHandle* handle : {&instanced, &cff2, &cff2_wide}) {
    const auto ref = add_font(set, *handle);
    ASSERT_TRUE(ref);
    // Encoding works for all three handles, including the one that cannot be embedded; the refusal
    // comes only from embed_font.
    const auto encoded = encode_text(set, ref->slot, 0, "Wide text");
    ASSERT_TRUE(encoded) << encoded.error().message();
    std::visit(
        [&](auto& slot) {
          slot.used = true;
          slot.reserved = *store.reserve_object_number();
          shown.emplace_back(slot.reserved, encoded->codes);
        },
        set.slots[ref->slot]);
  }
  // The instance is half as wide again as the default.
  const auto at_default = map_text_to_glyphs(cff2, "W");
  const auto at_wide = map_text_to_glyphs(instanced, "W");
  ASSERT_TRUE(at_default && at_wide);
  // Both fonts are drawn from the same outlines, so the CFF2 default can serve as the base for the
  // TrueType instance. The tolerance leaves room for widths the script rounded to whole units.
  EXPECT_NEAR((*at_wide)[0].advance, 1.5 * (*at_default)[0].advance, 1.0);

  // CFF2 outlines cannot be instanced.
  const auto refused = embed_font(set, store);
  // One slot that cannot be written fails the whole call, although the other two could be
  // embedded.
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().get_if<FontError::SubsetFailed>());
  EXPECT_EQ(refused.error().get_if<FontError::SubsetFailed>()->reason,
            FontError::SubsetFailed::kUnsupportedFeature);
  // Unused slots are skipped by embed_font. The slot's codes are dropped from the page list too,
  // or the page would refer to a font that is never written.
  std::get<ProgramSlot>(set.slots[2]).used = false;
  shown.pop_back();

  cos::ObjectStore fresh = embed_testing::one_page_store();
  // The slots still carry numbers reserved in the first store. The new store must hand out the
  // same two, in the same order, before they count as reserved there; the assertion stops the test
  // if they differ.
  for (std::size_t i = 0; i < 2; ++i) ASSERT_EQ(*fresh.reserve_object_number(), shown[i].first);
  const auto reports = embed_font(set, fresh);
  ASSERT_TRUE(reports) << reports.error().message();
  embed_testing::show_on_page(fresh, shown);
  const fs::path pdf = temp.path() / "variable.pdf";
  osmirapdf::testing::write_file(pdf, embed_testing::write_store(fresh));

  EXPECT_EQ(run_command({"qpdf", "--check", pdf.string()}).exit_code, 0);
  const auto fonts = pdffonts(pdf);
  ASSERT_EQ(fonts.size(), 2u);
  // The font kept at its default is still cut to the glyphs in use, so both rows must say subset.
  for (const FontLine& font : fonts) {
    EXPECT_EQ(font.emb, "yes") << font.name;
    EXPECT_EQ(font.sub, "yes") << font.name;
    EXPECT_EQ(font.uni, "yes") << font.name;
  }
  // This is how pdffonts names CFF outlines in an OpenType wrapper, the form expected for the CFF2
  // font. FontLine drops the type column, so the raw output is searched.
  EXPECT_NE(run_command({"pdffonts", pdf.string()}).output.find("CID Type 0C (OT)"), std::string::npos);
  const auto text = run_command({"pdftotext", "-raw", pdf.string(), "-"});
  // An exact match: both fonts give the same line, nothing else is on the page, and the form feed
  // ends it.
  EXPECT_EQ(text.output, "Wide text\nWide text\n\f");

  // The instance keeps no hinting and no variation tables.
  const auto listed = run_command(
      {"/bin/sh", "-c",
       "cd \"$0\" && mutool extract \"$1\" >/dev/null 2>&1 && for f in font-*.ttf; do "
       "/usr/bin/python3 -c 'import sys\nfrom fontTools.ttLib import TTFont\n"
       "print(\" \".join(sorted(TTFont(sys.argv[1]).keys())))' \"$f\"; done",
       temp.path().string(), pdf.string()});
  // A single line is expected, so just one extracted program, the instance, may end in .ttf.
  EXPECT_EQ(listed.output, "GlyphOrder glyf head hhea hmtx loca maxp name post\n");
}

// A page in the given fonts, one line of the text each, written to the path.
void write_page(const std::vector<FontHandle>& handles, const std::string& text, const fs::path& pdf) {
  // The assertions below return only from this helper. After a failure the caller goes on without
  // the file, and its next command on that path reports the rest.
  cos::ObjectStore store = embed_testing::one_page_store();
  FontSet set;
  std::vector<std::pair<syntax::ObjectId, std::string>> shown;
  // Takes font programs only: std::get throws when the slot of a standard font is asked for as a
  // ProgramSlot.
  for (const FontHandle& handle : handles) {
    const auto ref = add_font(set, handle);
    ASSERT_TRUE(ref);
    const auto encoded = encode_text(set, ref->slot, 0, text);
    ASSERT_TRUE(encoded) << encoded.error().message();
    auto& slot = std::get<ProgramSlot>(set.slots[ref->slot]);
    slot.used = true;
    slot.reserved = *store.reserve_object_number();
    shown.emplace_back(slot.reserved, encoded->codes);
  }
  const auto reports = embed_font(set, store);
  ASSERT_TRUE(reports) << reports.error().message();
  embed_testing::show_on_page(store, shown);
  osmirapdf::testing::write_file(pdf, embed_testing::write_store(store));
}

TEST(FontEmbeddingToolsTest, SubsetsRenderLikeTheWholeFont) {
  if (!fs::exists(kDejaVuSans)) GTEST_SKIP() << "DejaVu Sans is not installed";
  const TempDir temp;
  const auto made = run_command({"/usr/bin/python3", "-c", kMakeFonts, kDejaVuSans.string(),
                                 temp.path().string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  std::vector<FontHandle> subsets{embed_testing::program_handle(kDejaVuSans),
                                  embed_testing::program_handle(temp.path() / "cff.otf")};
  // Both lists name the same programs and differ only in the fsType bit that forbids subsetting,
  // so a difference between the pages must come from the subsetting.
  std::vector<FontHandle> whole = subsets;
  for (FontHandle& handle : whole) handle.layout.fs_type = 0x0100;
  // cff.otf was cut to just this text, so other characters may have no glyph in it.
  const std::string text = "CFF outlines Hello";
  write_page(subsets, text, temp.path() / "subset.pdf");
  write_page(whole, text, temp.path() / "whole.pdf");
  for (const char* name : {"subset", "whole"}) {
    const std::string stem = (temp.path() / name).string();
    // pdftoppm adds the page number and suffix itself, giving subset-poppler-1.pgm, whereas mutool
    // writes to the exact name it is given.
    ASSERT_EQ(run_command({"pdftoppm", "-r", "60", "-gray", stem + ".pdf", stem + "-poppler"}).exit_code, 0);
    ASSERT_EQ(run_command({"mutool", "draw", "-q", "-r", "60", "-c", "gray", "-o", stem + "-mupdf.pgm",
                           stem + ".pdf"}).exit_code, 0);
  }
  using osmirapdf::testing::read_file;
  // Each renderer is compared only with itself, byte for byte, because two renderers may smooth
  // the same outline differently.
  const std::string poppler = read_file(temp.path() / "subset-poppler-1.pgm");
  EXPECT_EQ(poppler, read_file(temp.path() / "whole-poppler-1.pgm"));
  EXPECT_EQ(read_file(temp.path() / "subset-mupdf.pgm"), read_file(temp.path() / "whole-mupdf.pgm"));
  // Something was drawn at all.
  EXPECT_NE(poppler.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace osmirapdf::text
