/*
 * Turns a font dictionary into a decoder that maps character codes to UTF-8 text, advance widths
 * and vertical metrics. load_font_decoder reads the ToUnicode map and BaseFont, then splits on
 * Subtype: Type0 goes to load_composite_font, anything else to load_simple_font, and the result
 * lands in the decoder's font variant. One FontLoadContext passes through these steps and gathers
 * the damage flags, which are copied out after the last read. code_to_text, glyph_advance and
 * glyph_vertical_metrics query the finished decoder. For simple fonts the loader itself runs
 * code_to_text over the 256 codes, so to_unicode and font must be set before that loop.
 */
#include "osmirapdf/text/font_decoder.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "embed/loaded_face.hpp"
#include "encodings/cid_collections.hpp"
#include "fonts/font_loading.hpp"
#include "fonts/font_reads.hpp"
#include "fonts/type1_encoding.hpp"
#include "opentype/opentype_face.hpp"
#include "osmirapdf/model/fonts.hpp"
#include "osmirapdf/syntax/try.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/encodings.hpp"

namespace osmirapdf::text {
namespace {

using cos::ReadError;

// Surrogates (0xD800 to 0xDFFF) have no UTF-8 form, and the values that pass here end up in
// append_utf8.
bool is_scalar_value(char32_t value) {
  return value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

// Top and bottom of a four-number box; a top that is not above 0 gives none.
std::optional<VerticalExtent> box_extent(const std::vector<double>& box) {
  if (box.size() != 4) return std::nullopt;
  // The corners may come in either order, so both y values are compared. {0, 700, 1000, -200}
  // gives 700 and -200; {0, 50, 1000, 700} gives a bottom of 0, because the 0.0 in the list keeps
  // the descent from rising above the baseline.
  const double top = std::max(box[1], box[3]);
  const double bottom = std::min({box[1], box[3], 0.0});
  if (!(std::isfinite(top) && top > 0 && std::isfinite(bottom))) return std::nullopt;
  return VerticalExtent{top, -std::abs(bottom)};
}

std::optional<VerticalExtent> standard_extent(StandardFontIndex index) {
  const StandardFont& font = standard_font_entry(index);
  // Ascender and descender count only as a pair; a font that lacks either falls back to its
  // bounding box, which can still give nothing.
  if (font.ascender && font.descender && *font.ascender > 0)
    return VerticalExtent{double(*font.ascender), -std::abs(double(*font.descender))};
  return box_extent(
      {double(font.bbox[0]), double(font.bbox[1]), double(font.bbox[2]), double(font.bbox[3])});
}

std::expected<std::optional<CMap>, ReadError> load_to_unicode(const syntax::Dictionary& font,
                                                              FontLoadContext& context) {
  OSMIRA_TRY(const auto stream, model::to_unicode_stream(font, *context.reader));
  if (!stream) return std::optional<CMap>();
  OSMIRA_TRY(const auto data, font_stream_data(*(*stream)->as_stream(), context));
  if (!data) return std::optional<CMap>();
  CMap cmap = parse_cmap(*data);
  // A map with parse errors is still returned and used; the flag just reports it. A stream that
  // fails to decode has already left as "no map" above.
  if (cmap.error_count != 0) context.cmap_invalid = true;
  return std::optional<CMap>(std::move(cmap));
}

bool name_is(const std::optional<cos::Resolved>& value, syntax::BytesView name) {
  if (!value) return false;
  const syntax::Name* as_name = (*value)->as_name();
  return as_name != nullptr && *as_name == name;
}

std::map<std::uint32_t, char32_t> glyph_unicode_of(const OpenTypeFace& face) {
  std::map<std::uint32_t, char32_t> table;
  for (const auto& [code_point, glyph] : face.unicode_map()) {
    // Glyph 0 is the missing-glyph shape, and U+F000 to U+F0FF is where symbol fonts park their
    // raw codes, so neither tells what text a glyph stands for.
    if (glyph == 0 || (code_point >= 0xF000 && code_point <= 0xF0FF) ||
        !is_scalar_value(code_point))
      continue;
    // emplace leaves an existing key alone: a glyph shared by U+0020 and U+00A0 keeps whichever of
    // them unicode_map lists first.
    table.emplace(glyph, code_point);
  }
  return table;
}

// Goes from code to glyph through the program's character map, then from glyph back to a code
// point through the inverted map. If code 0x41 selects glyph 36 and U+0041 also maps to glyph 36,
// code 0x41 reads as "A".
std::map<std::uint8_t, char32_t> program_code_map(syntax::BytesView program) {
  const OpenTypeFace face(program);
  const auto glyph_unicode = glyph_unicode_of(face);
  std::map<std::uint8_t, char32_t> out;
  for (std::uint32_t code = 0; code < 256; ++code) {
    // The symbol range is tried before the plain code, so code 0x41 looks up U+F041 first and
    // U+0041 only when that has no glyph.
    auto glyph = face.nominal_glyph(0xF000 + code);
    if (!glyph) glyph = face.nominal_glyph(code);
    if (!glyph) continue;
    // A glyph reached through U+F000 to U+F0FF alone has no entry in glyph_unicode; its code stays
    // out of the map.
    if (const auto it = glyph_unicode.find(*glyph); it != glyph_unicode.end())
      out.emplace(static_cast<std::uint8_t>(code), it->second);
  }
  return out;
}

// A font that carries the dingbats under their own name (as URW's clone does), which
// resolves to no standard font: its glyph names are the ZapfDingbats list's.
bool is_dingbats_clone(std::string_view base_font) {
  const std::size_t plus = base_font.find('+');
  // Drops a seven-byte subset prefix, so "ABCDEF+Dingbats" compares as "Dingbats". A plus sign at
  // any other position leaves the name whole.
  if (plus == 6) base_font.remove_prefix(7);
  return base_font == "Dingbats";
}

// The glyph names of an embedded Type 1 program's encoding (FontFile) or a CFF
// program's (FontFile3 of Subtype Type1C); none without such a program.
std::expected<std::optional<GlyphNameTable>, ReadError> program_encoding(
    const syntax::Dictionary& descriptor, FontLoadContext& context) {
  OSMIRA_TRY(const auto type1, font_dict_entry(descriptor, "FontFile", context));
  // font_dict_entry also lets plain dictionaries through, hence the as_stream test. Once FontFile
  // is a stream it settles the answer: if it cannot be decoded the result is none, and FontFile3
  // is not tried.
  if (const syntax::Stream* stream = type1 ? (*type1)->as_stream() : nullptr) {
    OSMIRA_TRY(const auto bytes, font_stream_data(*stream, context));
    if (bytes) return std::optional<GlyphNameTable>(type1_builtin_encoding(*bytes));
    return std::optional<GlyphNameTable>();
  }
  OSMIRA_TRY(const auto compact, font_dict_entry(descriptor, "FontFile3", context));
  const syntax::Stream* stream = compact ? (*compact)->as_stream() : nullptr;
  if (stream == nullptr) return std::optional<GlyphNameTable>();
  OSMIRA_TRY(const auto subtype, font_entry(stream->dict(), "Subtype", context));
  if (!name_is(subtype, "Type1C")) return std::optional<GlyphNameTable>();
  OSMIRA_TRY(const auto bytes, font_stream_data(*stream, context));
  if (!bytes) return std::optional<GlyphNameTable>();
  const auto face = FreeTypeFace::open(*bytes, 0);
  // A CFF program that FreeType cannot open counts as having no encoding and is not an error.
  if (!face) return std::optional<GlyphNameTable>();
  return std::optional<GlyphNameTable>(face->builtin_encoding());
}

// Steps 3 to 15 of loading, for every font but Type0.
std::expected<SimpleFontData, ReadError> load_simple_font(const syntax::Dictionary& font,
                                                          const std::string& base_font,
                                                          FontLoadContext& context,
                                                          VerticalExtent& extent) {
  SimpleFontData data;
  const std::optional<StandardFontIndex> standard =
      base_font.empty() ? std::nullopt : resolve_standard_font(base_font);

  OSMIRA_TRY(const auto descriptor_entry, font_dict_entry(font, "FontDescriptor", context));
  // Points into the object behind descriptor_entry, so that entry has to stay in scope for as long
  // as descriptor is used.
  const syntax::Dictionary* descriptor = descriptor_entry ? dict_of(**descriptor_entry) : nullptr;

  std::optional<syntax::Bytes> program;
  if (descriptor != nullptr) {
    OSMIRA_TRY(program, embedded_program(*descriptor, context));
  }

  OSMIRA_TRY(const auto subtype, font_entry(font, "Subtype", context));
  const bool type3 = name_is(subtype, "Type3");

  std::optional<GlyphNameTable> builtin;
  // Type 3 glyphs are content streams looked up by name in CharProcs, so a program's encoding has
  // no say in their names.
  if (descriptor != nullptr && !type3) {
    OSMIRA_TRY(builtin, program_encoding(*descriptor, context));
  }
  OSMIRA_TRY(data.glyph_names, simple_font_glyph_names(font, standard, context,
                                                       builtin ? &*builtin : nullptr));
  // The program's own encoding also names the codes that a named base encoding
  // leaves without a glyph (symbolic fonts have none at all).
  if (builtin) {
    for (std::size_t code = 0; code < 256; ++code)
      if (!data.glyph_names[code] && (*builtin)[code]) data.glyph_names[code] = (*builtin)[code];
  }

  std::optional<double> missing_width;
  if (descriptor != nullptr) {
    OSMIRA_TRY(missing_width, font_number_entry(*descriptor, "MissingWidth", context));
  }

  double width_scale = 1;
  if (type3) {
    OSMIRA_TRY(const auto matrix, font_number_array(font, "FontMatrix", context));
    // Type 3 widths are in glyph space, and the first FontMatrix number takes them to text space;
    // the factor 1000 gives the thousandths used for other fonts. With 0.01 the scale is 10, and a
    // width of 50 becomes 500.
    if (matrix && !matrix->empty()) width_scale = 1000 * matrix->front();
  }

  // Tests for the key alone: a Widths entry of any type switches off the standard font's metrics
  // below.
  const bool has_widths = syntax::dict_get(font, "Widths") != nullptr;
  for (std::size_t code = 0; code < 256; ++code) {
    // Widths are layered, later ones winning: MissingWidth or 0 first, then the standard font's
    // metrics by glyph name, then the Widths array. width_known stays false where none of them
    // supplied a value, which tells an unknown width from a real 0.
    data.widths[code] = missing_width.value_or(0);
    data.width_known[code] = missing_width.has_value();
    if (!standard || has_widths || !data.glyph_names[code]) continue;
    const auto glyph = standard_glyph_id(*standard, *data.glyph_names[code]);
    const auto width = glyph ? standard_glyph_width(*standard, *glyph) : std::nullopt;
    if (width) {
      data.widths[code] = *width;
      data.width_known[code] = true;
    }
  }

  OSMIRA_TRY(const auto first_char_number, font_number_entry(font, "FirstChar", context));
  if (first_char_number) {
    // A FirstChar that is negative, fractional or too large for 32 bits is taken as 0. Without a
    // numeric FirstChar the Widths array is not read at all.
    const std::uint32_t first_char = whole_u32(*first_char_number).value_or(0);
    OSMIRA_TRY(const auto widths, font_entry(font, "Widths", context));
    const syntax::Array* array = widths ? (*widths)->as_array() : nullptr;
    if (widths && array == nullptr) {
      context.damaged = true;
      context.metrics_uncertain = true;
    }
    // Elements past code 255 are never read, so a huge FirstChar costs nothing.
    const std::size_t count = array == nullptr || first_char >= 256
                                  ? 0
                                  : std::min<std::size_t>(array->size(), 256 - first_char);
    for (std::size_t i = 0; i < count; ++i) {
      OSMIRA_TRY(const auto element, resolve_for_font((*array)[i], context));
      const auto number = element ? (*element)->number() : std::nullopt;
      const std::size_t code = first_char + i;
      if (number && std::isfinite(*number)) {
        data.widths[code] = *number * width_scale;
      } else {
        // An unusable element takes the fallback width, yet its code is marked known below,
        // because the array did cover it; metrics_uncertain carries the doubt instead.
        data.widths[code] = missing_width.value_or(0);
        context.damaged = true;
        context.metrics_uncertain = true;
      }
      data.width_known[code] = true;
    }
  }

  // embedded_program returns TrueType and OpenType programs only, so fonts with a Type 1 or bare
  // CFF program get no code map here.
  if (program) data.program_code_map = program_code_map(*program);

  if (type3) {
    OSMIRA_TRY(extent, type3_extent(font, context));
    // Needs the finished glyph_names, since each code's procedure is found by its name.
    OSMIRA_TRY(data.glyph_boxes, type3_glyph_boxes(context, font, data.glyph_names));
  } else {
    OSMIRA_TRY(extent, descriptor_extent(descriptor, standard, context));
  }
  // An empty standard compares unequal to kZapfDingbatsFont, so a font with no standard match
  // depends on the clone test.
  data.zapf_dingbats = standard == kZapfDingbatsFont || is_dingbats_clone(base_font);
  return data;
}

// Takes UTF-16 code units, not code points; a surrogate pair has to be passed as two units in one
// call.
std::string text_of_units(std::initializer_list<char16_t> units) {
  return utf16_to_text(std::u16string_view(units.begin(), units.size()));
}

}  // namespace

std::expected<VerticalExtent, ReadError> descriptor_extent(
    const syntax::Dictionary* descriptor, std::optional<StandardFontIndex> standard,
    FontLoadContext& context) {
  if (descriptor != nullptr) {
    OSMIRA_TRY(const auto ascent, font_number_entry(*descriptor, "Ascent", context));
    OSMIRA_TRY(const auto descent, font_number_entry(*descriptor, "Descent", context));
    // Ascent and Descent are taken together or not at all. Descent is forced to be zero or
    // negative, so a file that writes 250 for it yields -250.
    if (ascent && descent && std::isfinite(*ascent) && *ascent > 0 && std::isfinite(*descent))
      return VerticalExtent{*ascent, -std::abs(*descent)};
    OSMIRA_TRY(const auto bbox, font_number_array(*descriptor, "FontBBox", context));
    if (bbox) {
      // A box without a positive top does not end the search; the standard font's metrics come
      // next.
      if (const auto extent = box_extent(*bbox)) return *extent;
    }
  }
  if (standard) {
    if (const auto extent = standard_extent(*standard)) return *extent;
  }
  return VerticalExtent{};
}

std::expected<std::optional<syntax::Bytes>, ReadError> embedded_program(
    const syntax::Dictionary& descriptor, FontLoadContext& context) {
  OSMIRA_TRY(const auto truetype, font_entry(descriptor, "FontFile2", context));
  const syntax::Stream* stream = truetype ? (*truetype)->as_stream() : nullptr;
  // Declared outside the block because stream may point into it after the block ends.
  std::optional<cos::Resolved> opentype;
  if (stream == nullptr) {
    OSMIRA_TRY(opentype, font_entry(descriptor, "FontFile3", context));
    stream = opentype ? (*opentype)->as_stream() : nullptr;
    if (stream != nullptr) {
      OSMIRA_TRY(const auto subtype, font_entry(stream->dict(), "Subtype", context));
      // Other FontFile3 subtypes, such as Type1C, are not returned here; program_encoding reads
      // that one for its glyph names.
      if (!name_is(subtype, "OpenType")) stream = nullptr;
    }
  }
  if (stream == nullptr) return std::optional<syntax::Bytes>();
  return font_stream_data(*stream, context);
}

std::map<std::uint32_t, char32_t> program_glyph_unicode(syntax::BytesView program) {
  return glyph_unicode_of(OpenTypeFace(program));
}

CMapKind CompositeFontData::cmap_kind() const {
  if (std::holds_alternative<IdentityCMap>(cmap)) return CMapKind::Identity;
  if (std::holds_alternative<UnicodeCMap>(cmap)) return CMapKind::UnicodeCMap;
  // The fallback for whatever else the variant holds, so a new alternative would be reported as
  // Embedded until it gets its own test.
  return CMapKind::Embedded;
}

const CompositeFontData* FontDecoder::composite() const {
  const auto* shared = std::get_if<std::shared_ptr<const CompositeFontData>>(&font);
  // Null means a simple font; the query functions below rely on that and then dereference simple()
  // with no further test.
  return shared != nullptr ? shared->get() : nullptr;
}

std::expected<LoadedFont, ReadError> load_font_decoder(const cos::Reader& reader,
                                                       const syntax::Dictionary& font) {
  FontLoadContext context(reader);
  LoadedFont loaded;
  FontDecoder& decoder = loaded.decoder;
  OSMIRA_TRY(decoder.to_unicode, load_to_unicode(font, context));

  OSMIRA_TRY(const auto base_font_entry, font_entry(font, "BaseFont", context));
  std::string base_font;
  if (base_font_entry) {
    // A BaseFont that is not a name leaves base_font empty, and load_simple_font then skips the
    // standard font lookup.
    if (const syntax::Name* name = (*base_font_entry)->as_name())
      base_font = syntax::utf8_decode_lossy(name->to_bytes());
  }

  OSMIRA_TRY(const auto subtype, font_entry(font, "Subtype", context));
  if (name_is(subtype, "Type0")) {
    OSMIRA_TRY(CompositeFontData composite, load_composite_font(font, context));
    // The extents have to be copied before composite is moved into the shared object below.
    decoder.ascent = composite.ascent;
    decoder.descent = composite.descent;
    decoder.font = std::make_shared<const CompositeFontData>(std::move(composite));
  } else {
    VerticalExtent extent;
    OSMIRA_TRY(SimpleFontData simple, load_simple_font(font, base_font, context, extent));
    decoder.ascent = extent.ascent;
    decoder.descent = extent.descent;
    decoder.font = std::move(simple);
  }
  // Moved only now because load_simple_font reads base_font by reference.
  decoder.base_font = std::make_shared<const std::string>(std::move(base_font));
  decoder.metrics_uncertain = context.metrics_uncertain;
  if (decoder.simple() != nullptr) {
    // The texts are packed end to end in one string, and code c owns the bytes from starts[c] to
    // starts[c + 1]. If 65 is the first mapped code with "A" and 66 gives "fi", then starts[65] is
    // 0, starts[66] is 1 and starts[67] is 3. mapped tells a code without text from one whose text
    // is empty. code_to_text does not read this table, so it can be called while the table is
    // being filled.
    CodeTexts& texts = decoder.code_texts.emplace();
    for (std::uint32_t code = 0; code < 256; ++code) {
      texts.starts[code] = static_cast<std::uint32_t>(texts.bytes.size());
      if (auto text = code_to_text(decoder, code, 1)) {
        texts.bytes += *text;
        texts.mapped[code] = true;
      }
    }
    // The closing offset gives code 255 an end like the others.
    texts.starts[256] = static_cast<std::uint32_t>(texts.bytes.size());
  }
  loaded.damaged = context.damaged;
  loaded.cmap_invalid = context.cmap_invalid;
  return loaded;
}

std::optional<std::string> code_to_text(const FontDecoder& decoder, std::uint32_t code,
                                        std::uint8_t length) {
  if (decoder.to_unicode) {
    // ToUnicode has first say; a code it does not cover falls through to what the font itself
    // reveals.
    if (auto text = code_to_unicode(*decoder.to_unicode, code, length)) return text;
  }
  if (const CompositeFontData* composite = decoder.composite()) {
    if (std::holds_alternative<UnicodeCMap>(composite->cmap)) {
      // With a Unicode CMap the code is UTF-16 itself, and four bytes hold two units: 0xD83DDE00
      // splits into 0xD83D and 0xDE00, which is U+1F600. A shorter code must fit one unit.
      if (length == 4)
        return text_of_units({static_cast<char16_t>(code >> 16), static_cast<char16_t>(code)});
      if (code > 0xFFFF) return std::nullopt;
      return text_of_units({static_cast<char16_t>(code)});
    }
    const std::uint32_t cid = code_to_cid(*composite, code, length);
    const auto it = composite->cid_to_unicode.find(cid);
    // The font's own CID table wins; the character collection is asked only for CIDs missing from
    // it.
    if (it == composite->cid_to_unicode.end()) return collection_text(composite->collection, cid);
    std::string text;
    syntax::append_utf8(text, it->second);
    return text;
  }
  const SimpleFontData& simple = *decoder.simple();
  if (code >= 256) return std::nullopt;
  const auto& name = simple.glyph_names[code];
  if (name) {
    // An empty text counts as no match here, so the later sources still get their turn.
    if (auto text = glyph_name_to_unicode(*name, simple.zapf_dingbats); text && !text->empty())
      return text;
    if (auto text = tex_glyph_name_to_unicode(*name)) return text;
  }
  if (const auto it = simple.program_code_map.find(static_cast<std::uint8_t>(code));
      it != simple.program_code_map.end()) {
    std::string text;
    syntax::append_utf8(text, it->second);
    return text;
  }
  // The last resort, reached when neither name lookup nor the embedded program gave a text.
  if (name) return numbered_glyph_text(*name);
  return std::nullopt;
}

// Works on the code's CID for composite fonts, with default_width for CIDs that have no width of
// their own. A simple font answers 0 for codes above 255 and also where no width is known.
double glyph_advance(const FontDecoder& decoder, std::uint32_t code, std::uint8_t length) {
  if (const CompositeFontData* composite = decoder.composite())
    return cid_width(*composite, code_to_cid(*composite, code, length))
        .value_or(composite->default_width);
  return code < 256 ? decoder.simple()->widths[code] : 0;
}

std::optional<VerticalMetrics> glyph_vertical_metrics(const FontDecoder& decoder,
                                                      std::uint32_t code, std::uint8_t length) {
  const CompositeFontData* composite = decoder.composite();
  if (composite == nullptr) return std::nullopt;
  const std::uint32_t cid = code_to_cid(*composite, code, length);
  if (auto metrics = cid_vertical(*composite, cid)) return metrics;
  // Without metrics of its own, a CID takes the font's default vertical advance and y position,
  // and its x position is half the horizontal advance, which centres the glyph on the vertical
  // line: an advance of 600 gives 300.
  const double advance = cid_width(*composite, cid).value_or(composite->default_width);
  return VerticalMetrics{composite->default_vertical.w1y, advance / 2,
                         composite->default_vertical.position_y};
}

}  // namespace osmirapdf::text
