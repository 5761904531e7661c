/*
 * Answers questions about a font program through HarfBuzz. The constructor stacks three handles: a
 * blob over the bytes, a face over the blob and a font over the face. Tables, glyph count and the
 * set of code points are read from the face; glyph lookup, advances and boxes from the font. The
 * font carries variation coordinates as shared state, so h_advance puts them back to the default
 * before it returns, and glyph_box relies on that.
 */
#include "opentype/opentype_face.hpp"

#include <hb.h>

#include <limits>
#include <span>
#include <string_view>

namespace osmirapdf::text {

OpenTypeFace::OpenTypeFace(syntax::BytesView program, std::uint32_t face_index) {
  // A blob holds at most 4 GiB; a larger program is no font this reader can open.
  const bool fits = program.size() <= std::numeric_limits<unsigned int>::max();
  blob_ = hb_blob_create(fits ? program.data() : nullptr,
                         fits ? static_cast<unsigned int>(program.size()) : 0,
                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  face_ = hb_face_create(blob_, face_index);
  font_ = hb_font_create(face_);
}

OpenTypeFace::~OpenTypeFace() {
  // Each HarfBuzz object holds its own reference to the one below it, so these calls give up only
  // the references taken in the constructor.
  hb_font_destroy(font_);
  hb_face_destroy(face_);
  hb_blob_destroy(blob_);
}

std::optional<std::uint32_t> OpenTypeFace::nominal_glyph(char32_t code_point) const {
  hb_codepoint_t glyph = 0;
  if (hb_font_get_nominal_glyph(font_, code_point, &glyph) == 0) return std::nullopt;
  return glyph;
}

std::vector<std::pair<char32_t, std::uint32_t>> OpenTypeFace::unicode_map() const {
  std::vector<std::pair<char32_t, std::uint32_t>> out;
  hb_set_t* unicodes = hb_set_create();
  hb_face_collect_unicodes(face_, unicodes);
  // Starting from the invalid value makes hb_set_next deliver the smallest member first.
  hb_codepoint_t code_point = HB_SET_VALUE_INVALID;
  while (hb_set_next(unicodes, &code_point) != 0) {
    if (const auto glyph = nominal_glyph(code_point)) out.emplace_back(code_point, *glyph);
  }
  hb_set_destroy(unicodes);
  return out;
}

}  // namespace osmirapdf::text

namespace osmirapdf::text {

// Packs the first byte highest and pads a short tag with spaces: "cvt" becomes 0x63767420. Bytes
// past the fourth are ignored.
std::uint32_t table_tag(std::string_view tag) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(i < tag.size() ? tag[i] : ' ');
  return value;
}

bool OpenTypeFace::has_table(std::string_view tag) const {
  // A missing table comes back as an empty blob, so a table of length zero counts as absent too.
  // The reference must be released either way.
  hb_blob_t* table = hb_face_reference_table(face_, table_tag(tag));
  const bool present = hb_blob_get_length(table) > 0;
  hb_blob_destroy(table);
  return present;
}

std::uint32_t OpenTypeFace::glyph_count() const { return hb_face_get_glyph_count(face_); }

std::int32_t OpenTypeFace::h_advance(std::uint32_t glyph, std::span<const int> coordinates) const {
  // The coordinates are set for this one question: the font is shared by every
  // question of the face.
  hb_font_set_var_coords_normalized(font_, coordinates.data(),
                                    static_cast<unsigned int>(coordinates.size()));
  const hb_position_t advance = hb_font_get_glyph_h_advance(font_, glyph);
  hb_font_set_var_coords_normalized(font_, nullptr, 0);
  return advance;
}

std::optional<std::array<std::int32_t, 4>> OpenTypeFace::glyph_box(std::uint32_t glyph) const {
  hb_glyph_extents_t extents{};
  if (hb_font_get_glyph_extents(font_, glyph, &extents) == 0) return std::nullopt;
  if (extents.width == 0 && extents.height == 0) return std::nullopt;
  // Height runs downwards from the top edge and so is negative: a bearing of 700 with a height of
  // -710 puts the bottom at -10.
  return std::array<std::int32_t, 4>{extents.x_bearing, extents.y_bearing + extents.height,
                                     extents.x_bearing + extents.width, extents.y_bearing};
}

}  // namespace osmirapdf::text
