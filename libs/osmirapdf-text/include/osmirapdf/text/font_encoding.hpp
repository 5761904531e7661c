#pragma once

// A simple font's code-to-glyph-name table: the /Encoding entry, the base encoding
// it selects (or the font's default) and its /Differences. Reads are lenient: a
// missing or malformed entry falls back to a default and marks the font damaged;
// only the read failures that must reach the caller end the reading.

#include <array>
#include <expected>
#include <optional>
#include <string>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/text/encodings.hpp"
#include "osmirapdf/text/standard_fonts.hpp"

namespace osmirapdf::text {

// What the loading of one font carries along: the reader and the three findings
// that the font loader hands back with the font.
struct FontLoadContext {
  explicit FontLoadContext(const cos::Reader& font_reader) : reader(&font_reader) {}

  const cos::Reader* reader;
  // An entry was missing or malformed and a default was used.
  bool damaged = false;
  // A CMap or ToUnicode CMap had bad entries, or a predefined CMap has no table.
  bool cmap_invalid = false;
  // Widths or code splitting may be wrong.
  bool metrics_uncertain = false;
};

// The lenient read of one entry of a font dictionary. Limit, strict, data-pending,
// source and reference-cycle failures come back as errors; any other failure reads
// as none and marks the font damaged.
[[nodiscard]] std::expected<std::optional<cos::Resolved>, cos::ReadError> resolve_for_font(
    const syntax::Object& value, FontLoadContext& context);

// What a font's /Encoding entry says.
struct EncodingEntry {
  std::optional<syntax::Bytes> base_name;
  // The resolved /Differences value, of whatever type.
  syntax::SharedObject differences;
  // /Encoding is neither a name nor a dictionary.
  bool wrong_type = false;
};

[[nodiscard]] std::expected<EncodingEntry, cos::ReadError> read_encoding_entry(
    const syntax::Dictionary& font, FontLoadContext& context);

// The base encoding a font has without an /Encoding: the standard font's own, none
// for Type 3 and symbolic fonts, StandardEncoding otherwise.
[[nodiscard]] std::expected<BuiltinEncoding, cos::ReadError> default_encoding(
    const syntax::Dictionary& font, std::optional<StandardFontIndex> standard,
    FontLoadContext& context);

// Glyph names by one-byte code; none where the code has no glyph.
using GlyphNameTable = std::array<std::optional<std::string>, 256>;

// The base encoding the entry names (or the default) with its /Differences applied.
// Where the entry names no base encoding, the names of the embedded program's own
// encoding (`program`, when given) stand in for the default's: they name the glyphs
// the program draws for those codes.
GlyphNameTable apply_encoding(const EncodingEntry& entry, BuiltinEncoding default_kind,
                              FontLoadContext& context, const GlyphNameTable* program = nullptr);

// The whole rule for one simple font: read_encoding_entry, default_encoding and
// apply_encoding.
[[nodiscard]] std::expected<GlyphNameTable, cos::ReadError> simple_font_glyph_names(
    const syntax::Dictionary& font, std::optional<StandardFontIndex> standard,
    FontLoadContext& context, const GlyphNameTable* program = nullptr);

}  // namespace osmirapdf::text
