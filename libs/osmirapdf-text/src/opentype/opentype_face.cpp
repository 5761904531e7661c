#include "opentype/opentype_face.hpp"

#include <hb.h>

#include <limits>

namespace osmirapdf::text {

OpenTypeFace::OpenTypeFace(syntax::BytesView program) {
  // A blob holds at most 4 GiB; a larger program is no font this reader can open.
  const bool fits = program.size() <= std::numeric_limits<unsigned int>::max();
  blob_ = hb_blob_create(fits ? program.data() : nullptr,
                         fits ? static_cast<unsigned int>(program.size()) : 0,
                         HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  face_ = hb_face_create(blob_, 0);
  font_ = hb_font_create(face_);
}

OpenTypeFace::~OpenTypeFace() {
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
  hb_codepoint_t code_point = HB_SET_VALUE_INVALID;
  while (hb_set_next(unicodes, &code_point) != 0) {
    if (const auto glyph = nominal_glyph(code_point)) out.emplace_back(code_point, *glyph);
  }
  hb_set_destroy(unicodes);
  return out;
}

}  // namespace osmirapdf::text
