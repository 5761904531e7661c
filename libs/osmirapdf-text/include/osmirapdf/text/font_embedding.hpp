#pragma once

// Writing the fonts of added text into the document: a simple font for a standard
// font, a Type0 font over a subset (or the whole) of a font program otherwise, each
// with a ToUnicode CMap, under the numbers the text edits reserved.

#include <array>
#include <cstdint>
#include <map>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/font_error.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/text/font_set.hpp"

namespace osmirapdf::text {

// Writes every used slot in slot order under its reserved number. Objects added for
// slots written before a failure stay.
[[nodiscard]] std::expected<std::vector<EmbeddedFont>, FontError> embed_font(
    const FontSet& set, cos::ObjectStore& store);

// A FontDescriptor of the layout font; the bounding box, when given, is already in
// 1000-unit glyph space.
syntax::Dictionary write_font_descriptor(const LayoutFont& font, std::string_view name,
                                         const std::optional<std::array<float, 4>>& bbox);

// UTF-16 units of UTF-8 text, stopping before the character that would pass 256
// units; and the units as upper-case hexadecimal, four digits each.
std::vector<std::uint16_t> utf16_units(std::string_view text);
std::string utf16_hex(const std::vector<std::uint16_t>& units);

// The ToUnicode CMap texts: one-byte codes of a simple font, two-byte CIDs of a
// Type0 font.
std::string simple_tounicode(const std::map<std::uint8_t, std::string>& code_texts);
std::string cid_tounicode(const std::map<std::uint16_t, std::string>& cid_texts);

// The number of faces of a font file (1) or collection; invalid-font (face 0) for
// bytes that are neither.
[[nodiscard]] std::expected<std::uint32_t, FontError> face_count(syntax::BytesView bytes);

// One face of a collection as a font file of its own, or none when a table lies
// outside the bytes.
std::optional<syntax::Bytes> cut_face(syntax::BytesView collection, std::uint32_t face_index);

// The characters U+0021 to U+007E that a PDF name or string takes without escapes.
std::string clean_font_name(std::string_view text);

// The face a handle's source gives: font-not-shapable without a readable program,
// invalid-font when the bytes are no font at the face index.
[[nodiscard]] std::expected<const LoadedFace*, FontError> font_face(const FontHandle& handle);

}  // namespace osmirapdf::text
