/*
 * Builds a one-page document in an object store, makes font handles for it, puts lines of encoded
 * text on its page and writes the store back out as a PDF. A test typically starts from
 * one_page_store(), adds fonts, passes their object ids to show_on_page() and ends with
 * write_store(). The helpers share fixed object numbers: 1 is the catalog and 3 the page.
 */
#pragma once

// Fixtures of the tests of fonts for added text: a one-page document in an object
// store, font programs found on the machine or made with fontTools at test time, and
// the store written out as a file for the trusted tools.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "osmirapdf/text/font_embedding.hpp"
#include "osmirapdf/text/font_set.hpp"

namespace osmirapdf::text::embed_testing {

// Tests that use this font need it installed at this path.
inline const std::filesystem::path kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Catalog 1, pages 2, an empty page 3.
inline cos::ObjectStore one_page_store() {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  // Size is one more than the highest object number, 3.
  pdf.table("/Size 4 /Root 1 0 R");
  auto reader = cos::open_reader(
      osmirapdf::testing::memory_source(pdf.bytes()), {});
  EXPECT_TRUE(reader) << reader.error().message();
  return cos::ObjectStore(std::move(*reader));
}

// The store's live objects as a file of their own.
inline std::string write_store(const cos::ObjectStore& store) {
  osmirapdf::testing::PdfFixture pdf;
  // One past the last number in use, or the base file's size when the store has no next number. It
  // bounds the loop and becomes the new file's /Size.
  const std::uint64_t end = store.state().next_number().value_or(store.base_size());
  for (std::uint32_t number = 1; number < end; ++number) {
    // Looks up generation 0. Numbers that are missing or fail to load are skipped, which leaves
    // gaps in the numbering but keeps references between objects valid.
    auto object = store.get_object({number, 0});
    if (!object || !*object) continue;
    std::string text;
    syntax::object_cos_write(***object, text);
    pdf.object(number, text);
  }
  // The root is fixed at object 1, so the store must have its catalog there.
  pdf.table("/Size " + std::to_string(end) + " /Root 1 0 R");
  return pdf.bytes();
}

// Shows each (font resource name, codes) line on page 3, one line per 30 points.
inline void show_on_page(cos::ObjectStore& store,
                         const std::vector<std::pair<syntax::ObjectId, std::string>>& lines) {
  std::string content;
  syntax::Dictionary fonts;
  double y = 740;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Resource names follow the position in lines: F1, F2 and so on. The same font listed twice
    // gets two names.
    const std::string name = "F" + std::to_string(i + 1);
    syntax::dict_set_ref(fonts, name, lines[i].first.number, lines[i].first.generation);
    std::string hex;
    // Hex strings carry any byte without escaping, so codes of one or two bytes both work: the
    // bytes 00 41 become <0041>. The cast keeps bytes above 7F from being shifted as negative
    // values where char is signed.
    for (const char c : lines[i].second) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      hex.push_back(kDigits[(static_cast<unsigned char>(c) >> 4) & 0xF]);
      hex.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
    }
    content += "BT /" + name + " 20 Tf 50 " + std::to_string(static_cast<int>(y)) + " Td <" + hex +
               "> Tj ET\n";
    // Line i sits at 740 - 30 × i, so 25 lines fit, the last at 20; a further one would fall below
    // the page at -10.
    y -= 30;
  }
  // The stream is stored first because the page needs its object number for /Contents.
  auto stream = store.add_object(syntax::Object(syntax::Stream(syntax::Dictionary(), content)));
  ASSERT_TRUE(stream);
  syntax::Dictionary resources;
  syntax::dict_set_dict(resources, "Font", std::move(fonts));
  auto page = store.get_object({3, 0});
  ASSERT_TRUE(page && *page);
  // Edits a copy of the page dictionary and puts it back, keeping the other entries. Resources and
  // Contents are replaced, so a second call drops the lines of the first.
  syntax::Dictionary dict = *(**page)->as_dictionary();
  syntax::dict_set_dict(dict, "Resources", std::move(resources));
  syntax::dict_set_ref(dict, "Contents", stream->number, stream->generation);
  ASSERT_TRUE(store.put_object({3, 0}, syntax::Object(std::move(dict))));
}

inline std::shared_ptr<const FontSource> source_of(const std::filesystem::path& path,
                                                   std::uint32_t face = 0) {
  return std::make_shared<const FontSource>(osmirapdf::testing::read_file(path), face);
}

// The layout record of a face as the text edits would make it, read with fontTools.
inline LayoutFont layout_of(const std::filesystem::path& path, std::uint32_t face = 0) {
  // Prints one line of values in exactly the order the stream extraction below reads them; change
  // both together. Values are split at whitespace, so the PostScript name must not contain any.
  // The face number picks a font within a collection.
  static constexpr const char* kScript = R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1], fontNumber=int(sys.argv[2]), lazy=True)
head, os2, hhea = f['head'], f['OS/2'], f['hhea']
name = f['name'].getDebugName(6) or 'Font'
print(name, head.unitsPerEm, f['maxp'].numGlyphs, os2.fsType, os2.usWeightClass,
      head.xMin, head.yMin, head.xMax, head.yMax, hhea.ascent, hhea.descent,
      getattr(os2, 'sCapHeight', 0), getattr(os2, 'sxHeight', 0), f['post'].italicAngle)
)";
  const auto result = osmirapdf::testing::cached_command(
      {"/usr/bin/python3", "-c", kScript, path.string(), std::to_string(face)});
  EXPECT_EQ(result.exit_code, 0) << path;
  std::istringstream in(result.output);
  LayoutFont font;
  float cap = 0;
  float x = 0;
  in >> font.postscript_name >> font.units_per_em >> font.glyph_count >> font.fs_type >>
      font.weight_class >> font.bbox[0] >> font.bbox[1] >> font.bbox[2] >> font.bbox[3] >>
      font.ascent >> font.descent >> cap >> x >> font.italic_angle;
  // The script prints 0 when the OS/2 table lacks the field, so 0 leaves the height unset.
  if (cap != 0) font.cap_height = cap;
  if (x != 0) font.x_height = x;
  // Fixed at nonsymbolic for every font, whatever its real style.
  font.flags = 32;
  return font;
}

inline FontHandle program_handle(const std::filesystem::path& path, std::uint32_t face = 0) {
  FontHandle handle;
  // The program and the layout record must come from the same face, or the metrics would describe
  // another font.
  handle.source = source_of(path, face);
  handle.layout = layout_of(path, face);
  return handle;
}

// A handle for one of the 14 built-in fonts, identified by its index; it sets no font program
// source.
inline FontHandle standard_handle(StandardFontIndex index) {
  FontHandle handle;
  handle.kind = index;
  handle.layout = standard_layout_font(index);
  return handle;
}

}  // namespace osmirapdf::text::embed_testing
