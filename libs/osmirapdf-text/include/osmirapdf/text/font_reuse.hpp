#pragma once

// The font reuse check for text edits: which codes of a page's font give which short
// texts, and whether the font can encode new text at all.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/text/font_cache.hpp"
#include "osmirapdf/text/font_decoder.hpp"

namespace osmirapdf::text {

struct ShownCode {
  std::uint32_t code = 0;
  std::uint8_t length = 1;
  friend bool operator==(const ShownCode&, const ShownCode&) = default;
};

enum class FontReuseClass : std::uint8_t { Type3Font, VerticalFont, NoMappedText, Reusable };

struct FontReusePlan {
  SharedFontDecoder decoder;
  // Texts of 1 to 4 characters, ordered bytewise, and the first code found for each.
  std::map<std::string, ShownCode> text_to_code;
  FontReuseClass font_class = FontReuseClass::NoMappedText;
};

// Classifies the font object and maps the texts of the given codes (those found
// drawn with it) and, for a font that is not a subset, of every one-byte code with a
// positive advance.
[[nodiscard]] std::expected<FontReusePlan, cos::ReadError> font_dict_kind(
    FontCache& cache, const cos::Reader& reader, syntax::ObjectId font,
    std::span<const ShownCode> codes);

}  // namespace osmirapdf::text
