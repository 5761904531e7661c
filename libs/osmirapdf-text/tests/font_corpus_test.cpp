// The font decoders on the corpus: every font that the pages use loads, Type 3 glyph
// procedures get their boxes, and the character maps of embedded TrueType programs
// agree with what fontTools reads from the programs that mutool extracts.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/font_reads.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/cos/warning.hpp"
#include "osmirapdf/model/fonts.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "osmirapdf/text/font_cache.hpp"
#include "osmirapdf/text/font_decoder.hpp"

namespace osmirapdf::text {
namespace {

namespace fs = std::filesystem;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;

// A font of a corpus file with the object number of its TrueType program's
// descriptor, when it has one that mutool can extract.
struct LoadedCorpusFont {
  std::uint32_t font = 0;
  // Shared, because it outlives both the reader and the cache it came from, which end with each
  // file's turn in corpus().
  SharedFontDecoder decoder;
  // Unset for fonts without a FontFile2 program; the comparison with fontTools passes over them.
  std::optional<std::uint32_t> descriptor;
  // The descendant's CIDToGIDMap stream, decoded.
  std::optional<std::string> cid_to_gid;
  // Codes whose glyph name has a Type 3 glyph procedure.
  std::size_t procedures = 0;
};

struct CorpusFile {
  fs::path path;
  std::vector<LoadedCorpusFont> fonts;
};

// Gives null for a missing value as well as for one that cannot be resolved, so callers test once
// and treat both as absent.
syntax::SharedObject object_of(const cos::Reader& reader, const syntax::Object* value) {
  if (value == nullptr) return nullptr;
  auto object = cos::resolve_owned(reader, *value);
  return object && *object ? **object : nullptr;
}

const syntax::Dictionary* as_dict(const syntax::SharedObject& object) {
  return object ? dict_of(*object) : nullptr;
}

// The descriptor (by number) of a font's TrueType program, and a CIDToGIDMap stream.
void find_program(const cos::Reader& reader, const syntax::Dictionary& font,
                  LoadedCorpusFont& out) {
  // A simple font holds its descriptor itself. For a composite font the descriptor and the
  // CIDToGIDMap belong to the first descendant, so the holder changes below.
  const syntax::Dictionary* holder = &font;
  // Declared outside the block because holder goes on pointing into this object after the block
  // ends.
  syntax::SharedObject descendant;
  if (const auto descendants = object_of(reader, syntax::dict_get(font, "DescendantFonts"));
      descendants && descendants->as_array() && !descendants->as_array()->empty()) {
    descendant = object_of(reader, &descendants->as_array()->front());
    holder = as_dict(descendant);
    if (holder == nullptr) return;
    const auto map = object_of(reader, syntax::dict_get(*holder, "CIDToGIDMap"));
    // The entry may also be the name Identity, which is no stream. Then cid_to_gid stays empty and
    // CIDs are taken as glyph numbers.
    if (map && map->as_stream()) {
      auto data = cos::decode_stream(reader, *map->as_stream(), std::nullopt);
      if (data) out.cid_to_gid = std::string(*data);
    }
  }
  const syntax::Object* descriptor = syntax::dict_get(*holder, "FontDescriptor");
  // The descriptor has to be an indirect object: its number is what mutool is asked for and what
  // the extracted file is named after.
  if (descriptor == nullptr || descriptor->as_reference() == nullptr) return;
  const syntax::Dictionary* dict = as_dict(object_of(reader, descriptor));
  // Only FontFile2 holds a TrueType program. Fonts with another kind of program, or with none,
  // keep descriptor unset.
  if (dict == nullptr || syntax::dict_get(*dict, "FontFile2") == nullptr) return;
  out.descriptor = descriptor->as_reference()->number;
}

const std::vector<CorpusFile>& corpus() {
  // Built on the first call and then shared by the tests, since loading the corpus is slow work. A
  // file that fails is reported in whichever test comes first, and the other one sees it missing.
  static const std::vector<CorpusFile> files = [] {
    std::vector<CorpusFile> out;
    for (const fs::path& path : corpus_files()) {
      auto reader = cos::open_reader(osmirapdf::testing::memory_source(read_file(path)), {});
      // EXPECT with a continue, since ASSERT returns without a value and so cannot stand in a
      // lambda that returns one. One bad file does not keep the rest from loading.
      EXPECT_TRUE(reader) << path;
      if (!reader) continue;
      const auto records = model::document_fonts(*reader);
      EXPECT_TRUE(records) << path;
      if (!records) continue;
      CorpusFile file{path, {}};
      // One cache per file: its keys are object numbers, and the same number means a different
      // font in another file.
      FontCache cache;
      for (const model::FontRecord& record : *records) {
        // A font written directly in a resource dictionary has no object number to use as a key or
        // to report, so it is not checked here.
        if (!record.object) continue;
        const auto object =
            cos::resolve_reference(*reader, record.object->number, record.object->generation);
        EXPECT_TRUE(object) << path;
        const syntax::Dictionary* dict = object ? as_dict(*object) : nullptr;
        if (dict == nullptr) continue;
        auto decoder =
            cached_font_decoder(cache, *reader, FontKey::of_object(*record.object), *dict);
        EXPECT_TRUE(decoder) << path << " font " << record.object->number << ": "
                             << (decoder ? "" : decoder.error().message());
        if (!decoder) continue;
        LoadedCorpusFont font{record.object->number, *decoder, {}, {}, 0};
        find_program(*reader, *dict, font);
        const syntax::Dictionary* procedures =
            as_dict(object_of(*reader, syntax::dict_get(*dict, "CharProcs")));
        for (const auto& name :
             (*decoder)->simple() ? (*decoder)->simple()->glyph_names : GlyphNameTable{}) {
          // Counts codes, not procedures: if two codes share a glyph name, its procedure counts
          // twice. The boxes it is compared with are counted from the decoder's table in the same
          // manner.
          if (procedures != nullptr && name && syntax::dict_get(*procedures, *name) != nullptr)
            ++font.procedures;
        }
        file.fonts.push_back(std::move(font));
      }
      std::map<std::string, int> counts;
      // Damaged fonts and CMaps are tallied for the log only. They do not fail the tests, because
      // a damaged font still gets a decoder.
      for (const cos::Warning& warning : cos::recorded_warnings(*reader)) {
        if (warning.code() == cos::WarningCode::FontInvalid ||
            warning.code() == cos::WarningCode::CmapInvalid)
          ++counts[std::string(cos::warning_code_text(warning.code()))];
      }
      std::cout << path.filename().string() << ": " << file.fonts.size() << " fonts";
      for (const auto& [code, count] : counts) std::cout << ", " << count << " " << code;
      std::cout << "\n";
      out.push_back(std::move(file));
    }
    return out;
  }();
  return files;
}

TEST(FontCorpusTest, EveryFontLoadsAndType3GlyphsGetBoxes) {
  std::size_t simple = 0, composite = 0, type3 = 0, programs = 0, boxes = 0, large = 0;
  std::size_t procedures = 0;
  for (const CorpusFile& file : corpus()) {
    for (const LoadedCorpusFont& font : file.fonts) {
      if (font.decoder->composite() != nullptr) {
        ++composite;
        continue;
      }
      ++simple;
      const SimpleFontData& data = *font.decoder->simple();
      if (!data.program_code_map.empty()) ++programs;
      // Added before the check for boxes, so a font that has procedures but got no boxes shows up
      // as a difference in the totals.
      procedures += font.procedures;
      if (data.glyph_boxes.empty()) continue;
      ++type3;
      for (const GlyphBox& box : data.glyph_boxes) {
        if (!box.present) continue;
        ++boxes;
        // No glyph in the corpus may end up with this box; the font is printed so that the
        // offender can be found.
        if (box == GlyphBox{true, -10000, -10000, 11000, 11000}) {
          ++large;
          std::cout << file.path.filename().string() << " font " << font.font
                    << ": a glyph with the large box\n";
        }
      }
    }
  }
  std::cout << simple << " simple fonts (" << type3 << " Type 3, " << programs
            << " with a program map), " << composite << " composite; " << boxes
            << " Type 3 glyph boxes, " << large << " large\n";
  // The minimum counts apply only when the helper says that the corpus can meet them. The two
  // checks after this block hold for any set of files.
  if (osmirapdf::testing::corpus_counts_hold()) {
    EXPECT_GT(simple, 200u);
    EXPECT_GT(composite, 10u);
    // The corpus's Type 3 fonts are the bitmap fonts of CAD.pdf, of a glyph or two each.
    EXPECT_GE(type3, 4u);
  }
  // A present box for each code with a glyph procedure. The totals are compared, so the lines
  // printed above help to find the file when they differ.
  EXPECT_EQ(boxes, procedures);
  EXPECT_EQ(large, 0u);
}

// Per extracted program: "G glyph code-point" for its glyph-to-Unicode table and "C
// code code-point" for its one-byte code map, each after a "F name" line.
constexpr const char* kFontToolsScript = R"(
import sys
from fontTools.ttLib import TTFont
for path in sys.argv[1:]:
    print('F', path.rsplit('/', 1)[-1])
    font = TTFont(path, fontNumber=0, lazy=True)
    cmap = font.getBestCmap() if 'cmap' in font else None
    if cmap is None:
        table = font['cmap'].getcmap(3, 0) if 'cmap' in font else None
        cmap = table.cmap if table is not None else {}
    glyph_unicode = {}
    for code_point in sorted(cmap):
        glyph = font.getGlyphID(cmap[code_point])
        if glyph == 0 or 0xF000 <= code_point <= 0xF0FF or 0xD800 <= code_point <= 0xDFFF:
            continue
        glyph_unicode.setdefault(glyph, code_point)
    for glyph, code_point in sorted(glyph_unicode.items()):
        print('G', glyph, code_point)
    for code in range(256):
        name = cmap.get(0xF000 + code) or cmap.get(code)
        if name is not None and font.getGlyphID(name) in glyph_unicode:
            print('C', code, glyph_unicode[font.getGlyphID(name)])
)";

struct FontToolsMaps {
  // When several characters share a glyph, the lowest code point wins, because the script walks
  // them in order and keeps the first: U+0020 and U+00A0 on one glyph give U+0020. Values from
  // U+F000 to U+F0FF and surrogates are left out.
  std::map<std::uint32_t, char32_t> glyph_unicode;
  // A code is looked up at U+F000 + code first and then at the code itself, so 0x41 tries U+F041
  // before U+0041. The value is the glyph's entry in the table above, not the key that led to the
  // glyph.
  std::map<std::uint8_t, char32_t> codes;
};

std::map<std::string, FontToolsMaps> font_tools_maps(const fs::path& pdf,
                                                     const std::vector<std::uint32_t>& numbers) {
  // Holds the extracted programs until the script has read them, and is this call's own, so the
  // directory listing below finds nothing else.
  const TempDir temp;
  // mutool writes into the current directory, hence the cd. The shell takes the first argument
  // after the script as $0, the directory, and the rest as $@. The PDF's path is used after the
  // cd, so it has to be absolute. Passing paths as arguments keeps spaces in them intact.
  std::vector<std::string> extract = {"/bin/sh", "-c",
                                      "cd \"$0\" && exec mutool extract \"$@\" 2>/dev/null",
                                      temp.path().string(), pdf.string()};
  for (const std::uint32_t number : numbers) extract.push_back(std::to_string(number));
  EXPECT_EQ(run_command(extract).exit_code, 0) << pdf;
  std::vector<std::string> python = {"/usr/bin/python3", "-c", kFontToolsScript};
  // The listing comes in no fixed order, which does no harm because the results are keyed by file
  // name.
  for (const auto& entry : fs::directory_iterator(temp.path()))
    python.push_back(entry.path().string());
  const auto result = osmirapdf::testing::cached_command(python);
  EXPECT_EQ(result.exit_code, 0) << result.output;
  std::map<std::string, FontToolsMaps> out;
  std::istringstream lines(result.output);
  FontToolsMaps* current = nullptr;
  for (std::string kind; lines >> kind;) {
    if (kind == "F") {
      std::string name;
      lines >> name;
      // Pointers to the values of a std::map stay valid while more programs are added.
      current = &out[name];
      continue;
    }
    std::uint32_t key = 0, value = 0;
    lines >> key >> value;
    if (current == nullptr) continue;
    if (kind == "G") current->glyph_unicode[key] = value;
    // The script prints codes from 0 to 255, so the cast loses nothing.
    if (kind == "C") current->codes[static_cast<std::uint8_t>(key)] = value;
  }
  return out;
}

// mutool pads the number to four digits: 12 becomes font-0012.ttf, while 12345 is left as it is.
std::string extracted_name(std::uint32_t descriptor) {
  std::string number = std::to_string(descriptor);
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return "font-" + number + ".ttf";
}

TEST(FontCorpusTest, ProgramMapsAgreeWithFontTools) {
  std::size_t compared = 0;
  for (const CorpusFile& file : corpus()) {
    std::vector<std::uint32_t> numbers;
    for (const LoadedCorpusFont& font : file.fonts) {
      if (font.descriptor) numbers.push_back(*font.descriptor);
    }
    if (numbers.empty()) continue;
    // One extraction covers the file's descriptors together, so each file costs one run of mutool
    // and one of Python.
    const auto theirs = font_tools_maps(file.path, numbers);
    for (const LoadedCorpusFont& font : file.fonts) {
      if (!font.descriptor) continue;
      const auto it = theirs.find(extracted_name(*font.descriptor));
      // Stops the whole test: without the entry there is nothing to compare, and the iterator must
      // not be read.
      ASSERT_NE(it, theirs.end()) << file.path << " descriptor " << *font.descriptor;
      ++compared;
      // Simple fonts are compared by one-byte code, composite fonts by CID.
      if (const SimpleFontData* simple = font.decoder->simple()) {
        EXPECT_EQ(simple->program_code_map, it->second.codes) << file.path << " font " << font.font;
        continue;
      }
      // Without a map stream the CID is the glyph number, so the glyph table can stand as it is.
      std::map<std::uint32_t, char32_t> expected = it->second.glyph_unicode;
      if (font.cid_to_gid) {
        expected.clear();
        const std::string& map = *font.cid_to_gid;
        // Each CID has two bytes, high byte first: 00 05 at offset 6 gives CID 3 glyph 5. The
        // bound i + 1 leaves out an odd last byte, which would otherwise be read as half a pair.
        for (std::size_t i = 0; i + 1 < map.size(); i += 2) {
          // The casts to unsigned char come first, because a plain char of 0x80 or more may be
          // negative and would set the upper bits of the glyph number.
          const std::uint32_t glyph = (std::uint32_t{static_cast<unsigned char>(map[i])} << 8) |
                                      static_cast<unsigned char>(map[i + 1]);
          const auto found = it->second.glyph_unicode.find(glyph);
          // Glyphs without a character leave no entry, and several CIDs may name the same glyph
          // and each get its character.
          if (found != it->second.glyph_unicode.end()) expected[i / 2] = found->second;
        }
      }
      EXPECT_EQ(font.decoder->composite()->cid_to_unicode, expected)
          << file.path << " font " << font.font;
    }
  }
  std::cout << compared << " embedded TrueType programs compared\n";
  if (osmirapdf::testing::corpus_counts_hold()) {
    EXPECT_GT(compared, 20u);
  }
}

}  // namespace
}  // namespace osmirapdf::text
