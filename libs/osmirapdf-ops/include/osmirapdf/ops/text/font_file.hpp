#pragma once

// What a font file sent with a text edit is, read once before any character is
// drawn with it: the names it goes by in the document, its descriptor flags, weight
// and slant, its metrics and what it permits, so that a file that is no usable font
// is refused before the page is touched.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/font_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/text/font_set.hpp"

namespace osmirapdf::ops {

struct FontAxis {
  std::array<char, 4> tag{};
  float minimum = 0;
  float default_value = 0;
  float maximum = 0;
  friend bool operator==(const FontAxis&, const FontAxis&) = default;
};

struct FontFileInfo {
  std::string family;     // typographic family, else family; may be empty
  std::string base_name;  // at most 56 bytes of PDF name characters
  std::uint8_t flags = 4;
  std::uint16_t weight = 400;
  float italic_angle = 0;
  float ascent = 0;
  float descent = 0;
  std::optional<float> cap_height;
  std::optional<float> x_height;
  std::optional<std::array<float, 4>> bbox;  // left, bottom, right, top
  std::uint16_t fs_type = 0;
  std::uint16_t units_per_em = 1000;
  std::uint16_t glyph_count = 0;
  std::vector<FontAxis> axes;
  bool cff_outlines = false;
  // The bytes, shared with the font set that draws with them; a collection's first
  // face is the one read.
  text::SharedFontSource source;
};

inline constexpr std::size_t kMaxBaseNameBytes = 56;

[[nodiscard]] std::expected<FontFileInfo, FontError> read_font_file(syntax::BytesView bytes);

// A name kept to kMaxBaseNameBytes: a longer one is its first 47 bytes, "_" and the
// first four bytes of its SHA-256 digest in capital hexadecimal.
std::string shorten_base_name(std::string name);

// The text library's layout record of the file.
text::LayoutFont layout_of(const FontFileInfo& info);

}  // namespace osmirapdf::ops
