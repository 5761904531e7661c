#pragma once

// The one door to embedded TrueType and OpenType programs: a face opened over the
// decoded program bytes, its Unicode character map walked in the facility's order
// and single code points looked up. Unreadable bytes give a face with an empty map.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "osmirapdf/syntax/bytes.hpp"

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace osmirapdf::text {

class OpenTypeFace {
 public:
  // The bytes are borrowed and must outlive the face.
  explicit OpenTypeFace(syntax::BytesView program);
  ~OpenTypeFace();
  OpenTypeFace(const OpenTypeFace&) = delete;
  OpenTypeFace& operator=(const OpenTypeFace&) = delete;

  // The glyph the chosen Unicode map gives a code point (a symbol map is used when
  // there is no Unicode one).
  std::optional<std::uint32_t> nominal_glyph(char32_t code_point) const;

  // (code point, glyph) for every code point the map holds, ascending.
  std::vector<std::pair<char32_t, std::uint32_t>> unicode_map() const;

 private:
  hb_blob_t* blob_;
  hb_face_t* face_;
  hb_font_t* font_;
};

}  // namespace osmirapdf::text
