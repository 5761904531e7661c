/*
 * Opens a font file with FreeType and copies out the names, metrics, flags and variation axes that
 * layout and embedding work with. read_font_file turns away collections without faces, files
 * FreeType can't open and files that lack the tables it depends on, and then fills the record
 * field by field from face 0. The result holds its own copy of the bytes, so nothing in it points
 * into FreeType's memory or the caller's buffer. layout_of carries the record over into the form
 * the text code takes.
 */
#include "osmirapdf/ops/text/font_file.hpp"

#include <cmath>
#include <memory>
#include <string_view>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include "osmirapdf/syntax/ciphers.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/text/font_embedding.hpp"

namespace osmirapdf::ops {

namespace {

struct FreeTypeLibraryCloser {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FreeTypeFaceCloser {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FreeTypeLibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, FreeTypeLibraryCloser>;
using FreeTypeFacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FreeTypeFaceCloser>;

FontError not_a_font() { return FontError(FontError::InvalidFont{0}); }

// With a null buffer and a length of 0, FreeType reports the size of the table and copies nothing.
// An empty result means the table can't be loaded, which the callers read as absent.
std::optional<FT_ULong> sfnt_table_length(FT_Face face, FT_ULong tag) {
  FT_ULong length = 0;
  if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0) return std::nullopt;
  return length;
}

// Joins surrogate pairs: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate
// without its partner becomes U+FFFD, and an odd last byte is dropped.
std::string utf16be_to_utf8(const FT_Byte* bytes, FT_UInt length) {
  std::string out;
  for (FT_UInt i = 0; i + 1 < length; i += 2) {
    char32_t unit = static_cast<char32_t>(bytes[i] << 8 | bytes[i + 1]);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < length) {
      const char32_t low = static_cast<char32_t>(bytes[i + 2] << 8 | bytes[i + 3]);
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        // Passes over the low half; the loop's own step passes over the high one.
        i += 2;
      }
    }
    if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
    syntax::append_utf8(out, unit);
  }
  return out;
}

// A name record as a font tool shows it: the Windows English record first, then
// any Windows record, then a Macintosh Roman one (its upper half read as Latin-1,
// which agrees for the letters names use).
std::string sfnt_name_record(FT_Face face, FT_UShort name_id) {
  // Ranks run from 4 down to 1, and Apple Unicode records share the lowest with Macintosh Roman
  // ones in other languages. A record in an encoding not handled here keeps rank 0 and can't win.
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  int best_rank = 0;
  std::string best;
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != name_id) continue;
    int rank = 0;
    std::string text;
    if (name.platform_id == TT_PLATFORM_MICROSOFT &&
        (name.encoding_id == TT_MS_ID_UNICODE_CS || name.encoding_id == TT_MS_ID_UCS_4 ||
         name.encoding_id == TT_MS_ID_SYMBOL_CS)) {
      rank = name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES ? 4 : 3;
      text = utf16be_to_utf8(name.string, name.string_len);
    } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN) {
      rank = name.language_id == TT_MAC_LANGID_ENGLISH ? 2 : 1;
      for (FT_UInt k = 0; k < name.string_len; ++k) syntax::append_utf8(text, name.string[k]);
    } else if (name.platform_id == TT_PLATFORM_APPLE_UNICODE) {
      rank = 1;
      text = utf16be_to_utf8(name.string, name.string_len);
    }
    // The strict comparison lets the first of several records with the same rank win.
    if (rank > best_rank) {
      best_rank = rank;
      best = std::move(text);
    }
  }
  return best;
}

// Converts 16.16 fixed point: 0x00018000 gives 1.5.
float fixed_value(FT_Fixed value) { return static_cast<float>(static_cast<double>(value) / 65536.0); }

}  // namespace

// A long name becomes its first 47 bytes, an underscore and eight hex digits, 56 bytes in all. The
// digits come from a hash of the full name, so two long names with the same beginning still come
// out different in practice.
std::string shorten_base_name(std::string name) {
  if (name.size() <= kMaxBaseNameBytes) return name;
  const syntax::SecretBytes digest = syntax::sha256_parts({syntax::BytesView(name)});
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out = name.substr(0, 47);
  out.push_back('_');
  for (std::size_t i = 0; i < 4; ++i) {
    const auto byte = static_cast<unsigned char>(digest.view()[i]);
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
  return out;
}

std::expected<FontFileInfo, FontError> read_font_file(syntax::BytesView bytes) {
  // A collection header that counts no faces is a collection all the same.
  if (bytes.size() >= 12 && bytes.starts_with("ttcf") && bytes.substr(8, 4) == std::string_view("\0\0\0\0", 4)) {
    return std::unexpected(FontError(FontError::CollectionIndex{}));
  }
  auto faces = text::face_count(bytes);
  if (!faces) return std::unexpected(faces.error());
  if (*faces == 0) return std::unexpected(FontError(FontError::CollectionIndex{}));

  FT_Library raw_library = nullptr;
  if (FT_Init_FreeType(&raw_library) != 0) return std::unexpected(not_a_font());
  // Declared before the face so that it is destroyed after it. Closing the library also frees its
  // faces, so the opposite order would close the face twice.
  const FreeTypeLibraryPtr library(raw_library);
  FT_Face raw_face = nullptr;
  // FreeType reads from this buffer without copying it, so the bytes have to stay in place until
  // the face is closed at the end of the function.
  if (FT_New_Memory_Face(raw_library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                         static_cast<FT_Long>(bytes.size()), 0, &raw_face) != 0) {
    return std::unexpected(not_a_font());
  }
  const FreeTypeFacePtr face(raw_face);
  // FreeType opens other formats as well, and those lack the sfnt tables read below.
  if (!FT_IS_SFNT(raw_face)) return std::unexpected(not_a_font());

  const auto* head = static_cast<const TT_Header*>(FT_Get_Sfnt_Table(raw_face, FT_SFNT_HEAD));
  const auto maxp_length = sfnt_table_length(raw_face, TTAG_maxp);
  // The glyph count sits in bytes 4 and 5 of maxp, after the version, so a table under 6 bytes
  // can't hold it. A zero em size would make it impossible to scale the metrics.
  if (head == nullptr || head->Units_Per_EM == 0 || !maxp_length || *maxp_length < 6) {
    return std::unexpected(not_a_font());
  }
  const auto* maxp = static_cast<const TT_MaxProfile*>(FT_Get_Sfnt_Table(raw_face, FT_SFNT_MAXP));
  const bool has_os2_table = sfnt_table_length(raw_face, TTAG_OS2).has_value();
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(raw_face, FT_SFNT_OS2));
  // OS/2 may be absent, but a file that has the table and can't get it parsed is refused. A
  // missing post table is accepted and means an italic angle of 0.
  if (maxp == nullptr || (has_os2_table && os2 == nullptr)) return std::unexpected(not_a_font());
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(raw_face, FT_SFNT_POST));

  FontFileInfo info;
  info.units_per_em = head->Units_Per_EM;
  info.glyph_count = maxp->numGlyphs;
  info.italic_angle = post != nullptr ? fixed_value(post->italicAngle) : 0.0F;
  // These values stay in font units, so a reader needs units_per_em to scale them.
  info.ascent = static_cast<float>(raw_face->ascender);
  info.descent = static_cast<float>(raw_face->descender);
  info.bbox = std::array<float, 4>{static_cast<float>(raw_face->bbox.xMin), static_cast<float>(raw_face->bbox.yMin),
                                   static_cast<float>(raw_face->bbox.xMax), static_cast<float>(raw_face->bbox.yMax)};
  // The OS/2 table has these two heights from version 2 on; in an older one the fields hold no
  // data from the file, so they stay unset.
  if (os2 != nullptr && os2->version >= 2) {
    info.cap_height = static_cast<float>(os2->sCapHeight);
    info.x_height = static_cast<float>(os2->sxHeight);
  }
  info.fs_type = os2 != nullptr ? os2->fsType : 0;

  const std::uint8_t fixed = FT_IS_FIXED_WIDTH(raw_face) ? 1 : 0;
  const bool slanted = info.italic_angle != 0 || std::isnan(info.italic_angle);
  // Bit 4 is set in all three branches, 64 for a slanted face and 1 for a fixed-width one, so a
  // slanted fixed-width face gets 69. An italic angle other than 0 settles the slant by itself;
  // without one, the lowest bit of fsSelection decides. The weight is 400 when there is no OS/2
  // table.
  if (slanted) {
    info.flags = static_cast<std::uint8_t>(4 | 64 | fixed);
    info.weight = os2 != nullptr ? os2->usWeightClass : 400;
  } else if (os2 != nullptr) {
    info.flags = static_cast<std::uint8_t>(4 | ((os2->fsSelection & 1) != 0 ? 64 : 0) | fixed);
    info.weight = os2->usWeightClass;
  } else {
    info.flags = static_cast<std::uint8_t>(4 | fixed);
    info.weight = 400;
  }

  // The typographic family is preferred because the older family name may carry part of the style.
  // The base name has its own fallbacks, from the PostScript name to the family to "Font", so it
  // is not left empty.
  info.family = sfnt_name_record(raw_face, TT_NAME_ID_TYPOGRAPHIC_FAMILY);
  if (info.family.empty()) info.family = sfnt_name_record(raw_face, TT_NAME_ID_FONT_FAMILY);
  std::string base = text::clean_font_name(sfnt_name_record(raw_face, TT_NAME_ID_PS_NAME));
  if (base.empty()) base = text::clean_font_name(info.family);
  if (base.empty()) base = "Font";
  info.base_name = shorten_base_name(std::move(base));

  // A font whose axes can't be read is still accepted, with an empty list of axes.
  if (FT_HAS_MULTIPLE_MASTERS(raw_face) && sfnt_table_length(raw_face, TTAG_fvar)) {
    FT_MM_Var* variations = nullptr;
    if (FT_Get_MM_Var(raw_face, &variations) == 0 && variations != nullptr) {
      for (FT_UInt i = 0; i < variations->num_axis; ++i) {
        const FT_Var_Axis& axis = variations->axis[i];
        FontAxis entry;
        // Takes the tag apart from the highest byte down: 0x77676874 gives "wght".
        for (int k = 0; k < 4; ++k) entry.tag[static_cast<std::size_t>(k)] = static_cast<char>((axis.tag >> (24 - 8 * k)) & 0xFF);
        entry.minimum = fixed_value(axis.minimum);
        entry.default_value = fixed_value(axis.def);
        entry.maximum = fixed_value(axis.maximum);
        info.axes.push_back(entry);
      }
      // FreeType allocated this record, so it must be freed through the library while that is
      // still open. The values needed were copied above.
      FT_Done_MM_Var(raw_library, variations);
    }
  }
  // A glyf table decides the matter: a file that has one doesn't count as CFF even if a CFF table
  // is there too.
  info.cff_outlines = !sfnt_table_length(raw_face, TTAG_glyf) &&
                      (sfnt_table_length(raw_face, TTAG_CFF).has_value() || sfnt_table_length(raw_face, TTAG_CFF2).has_value());
  info.source = std::make_shared<const text::FontSource>(syntax::Bytes(bytes), 0);
  return info;
}

text::LayoutFont layout_of(const FontFileInfo& info) {
  text::LayoutFont layout;
  layout.postscript_name = info.base_name;
  layout.weight_class = info.weight;
  layout.italic_angle = info.italic_angle;
  layout.flags = info.flags;
  layout.units_per_em = info.units_per_em;
  layout.glyph_count = info.glyph_count;
  layout.fs_type = info.fs_type;
  // A missing box leaves the layout's default in place.
  if (info.bbox) layout.bbox = *info.bbox;
  layout.ascent = info.ascent;
  layout.descent = info.descent;
  layout.cap_height = info.cap_height;
  layout.x_height = info.x_height;
  return layout;
}

}  // namespace osmirapdf::ops
