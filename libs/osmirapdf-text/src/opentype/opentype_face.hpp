#pragma once

// The one door to TrueType and OpenType programs: a face opened over the program
// bytes (a face of a collection by its index), its Unicode character map walked in
// the facility's order, single code points looked up, and the tables and metrics
// that embedding reads. Unreadable bytes give a face with an empty map.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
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
  explicit OpenTypeFace(syntax::BytesView program, std::uint32_t face_index = 0);
  ~OpenTypeFace();
  OpenTypeFace(const OpenTypeFace&) = delete;
  OpenTypeFace& operator=(const OpenTypeFace&) = delete;

  // The glyph the chosen Unicode map gives a code point (a symbol map is used when
  // there is no Unicode one).
  std::optional<std::uint32_t> nominal_glyph(char32_t code_point) const;

  // (code point, glyph) for every code point the map holds, ascending.
  std::vector<std::pair<char32_t, std::uint32_t>> unicode_map() const;

  bool has_table(std::string_view tag) const;
  std::uint32_t glyph_count() const;
  // The horizontal advance in font units at normalised coordinates (2.14 fixed
  // point); the default location when there are none.
  std::int32_t h_advance(std::uint32_t glyph, std::span<const int> coordinates) const;

  // The glyph's outline box (left, bottom, right, top) in font units at the default
  // location; none for a glyph without outline.
  std::optional<std::array<std::int32_t, 4>> glyph_box(std::uint32_t glyph) const;

  hb_face_t* hb_face() const { return face_; }

 private:
  hb_blob_t* blob_;
  hb_face_t* face_;
  hb_font_t* font_;
};

// A four-byte table tag as the facility's number.
std::uint32_t table_tag(std::string_view tag);

}  // namespace osmirapdf::text
