#pragma once

// Font decoders: the facts of one font dictionary that turn shown codes into Unicode
// text and advances, for simple fonts (Type 1, TrueType, Type 3 and the standard 14),
// composite fonts (Type0 with CMaps, CIDs and W/W2 metrics) and the glyph boxes of
// Type 3 fonts. A decoder is built once and never changed; loading never fails on a
// damaged font, which falls back to defaults and reports what it found beside the
// decoder.

#include <array>
#include <bitset>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/cos/reader.hpp"
#include "osmirapdf/syntax/object.hpp"
#include "osmirapdf/text/cmap.hpp"
#include "osmirapdf/text/font_encoding.hpp"

namespace osmirapdf::text {

// A glyph's extent in thousandths of text space.
struct GlyphBox {
  bool present = false;
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  friend bool operator==(const GlyphBox&, const GlyphBox&) = default;
};

// Every font whose Subtype is not Type0, Type 3 fonts included. Tables are indexed by
// the one-byte code.
struct SimpleFontData {
  GlyphNameTable glyph_names;
  // Advances in thousandths of text space.
  std::array<double, 256> widths{};
  // The width came from Widths, a standard font's metrics, or a given MissingWidth.
  std::array<bool, 256> width_known{};
  // The embedded program's own character map, consulted after the glyph names.
  std::map<std::uint8_t, char32_t> program_code_map;
  // Glyph names are looked up in the ZapfDingbats list first.
  bool zapf_dingbats = false;
  // Type 3 fonts with CharProcs: one box per code; empty otherwise.
  std::vector<GlyphBox> glyph_boxes;
};

// How a composite font's codes become CIDs.
struct IdentityCMap {};
// A predefined Unicode CMap: codes are UTF-16 and every CID is 0.
struct UnicodeCMap {};
// An embedded CMap, merged with its UseCMap parents.
using CompositeCMap = std::variant<IdentityCMap, UnicodeCMap, CMap>;

struct VerticalMetrics {
  double w1y = 0;  // vertical displacement
  double vx = 0;   // position vector
  double vy = 0;
  friend bool operator==(const VerticalMetrics&, const VerticalMetrics&) = default;
};

// A W entry from its first CID (the map key) to `last`: one width for the whole
// range, or one per CID.
struct WidthEntry {
  std::uint32_t last = 0;
  std::variant<double, std::vector<double>> widths;
  friend bool operator==(const WidthEntry&, const WidthEntry&) = default;
};

struct VerticalEntry {
  std::uint32_t last = 0;
  std::variant<VerticalMetrics, std::vector<VerticalMetrics>> metrics;
  friend bool operator==(const VerticalEntry&, const VerticalEntry&) = default;
};

// DW2.
struct DefaultVertical {
  double position_y = 880;
  double w1y = -1000;
  friend bool operator==(const DefaultVertical&, const DefaultVertical&) = default;
};

// The character collection a descendant's CIDSystemInfo names, where its CIDs have
// a known text: Adobe's four CJK collections.
enum class CidCollection : std::uint8_t { None, CNS1, GB1, Japan1, Korea1 };

struct CompositeFontData {
  CompositeCMap cmap;
  std::map<std::uint32_t, WidthEntry> cid_widths;
  double default_width = 1000;
  std::map<std::uint32_t, VerticalEntry> vertical_metrics;
  DefaultVertical default_vertical;
  // From the descendant's embedded TrueType or OpenType program.
  std::map<std::uint32_t, char32_t> cid_to_unicode;
  // Read after the program's map.
  CidCollection collection = CidCollection::None;
  double ascent = 800;
  double descent = -200;
  bool vertical = false;

  // The kind the code splitting of CMaps works with.
  CMapKind cmap_kind() const;
};

// The texts of a simple font's 256 codes as code_to_text gives them, laid out once
// as the decoder is loaded: the extractor wants one for every glyph it records.
struct CodeTexts {
  std::string bytes;  // the mapped codes' texts in code order
  std::array<std::uint32_t, 257> starts{};  // code c's text is [starts[c], starts[c + 1])
  std::bitset<256> mapped;

  std::optional<std::string_view> text(std::uint8_t code) const {
    if (!mapped[code]) return std::nullopt;
    return std::string_view(bytes).substr(starts[code], starts[code + 1] - starts[code]);
  }
};

struct FontDecoder {
  std::variant<SimpleFontData, std::shared_ptr<const CompositeFontData>> font;
  std::optional<CMap> to_unicode;
  // BaseFont as text, invalid UTF-8 replaced; empty when absent or not a name.
  std::shared_ptr<const std::string> base_font;
  // The glyph box's top and bottom in thousandths of text space; descent <= 0.
  double ascent = 800;
  double descent = -200;
  // Widths or code splitting may be wrong: positions are estimates.
  bool metrics_uncertain = false;
  // Simple fonts that load_font_decoder made; none otherwise.
  std::optional<CodeTexts> code_texts;

  const SimpleFontData* simple() const { return std::get_if<SimpleFontData>(&font); }
  const CompositeFontData* composite() const;
};

using SharedFontDecoder = std::shared_ptr<const FontDecoder>;

// A loaded decoder and the two findings that are reported rather than kept.
struct LoadedFont {
  FontDecoder decoder;
  // An entry was missing or malformed and a default was used.
  bool damaged = false;
  // A CMap had bad entries, or the font names a predefined CMap without a table.
  bool cmap_invalid = false;
};

// Builds the decoder of a font dictionary. Only the failures the lenient font reads
// pass on (limits, strict mode, pending data, the source, reference cycles) end it.
[[nodiscard]] std::expected<LoadedFont, cos::ReadError> load_font_decoder(
    const cos::Reader& reader, const syntax::Dictionary& font);

// The Unicode text (UTF-8) of a code of 1 to 4 bytes: ToUnicode first, then the
// font's own sources; none when nothing maps it.
std::optional<std::string> code_to_text(const FontDecoder& decoder, std::uint32_t code,
                                        std::uint8_t length);

// The horizontal advance of a code in thousandths of text space.
double glyph_advance(const FontDecoder& decoder, std::uint32_t code, std::uint8_t length);

// The vertical metrics of a code of a composite font: W2, else DW2 (whose position
// vector has no x; vx is half the horizontal advance). None for simple fonts.
std::optional<VerticalMetrics> glyph_vertical_metrics(const FontDecoder& decoder,
                                                      std::uint32_t code, std::uint8_t length);

// The CID of a code by the kind of CMap.
std::uint32_t code_to_cid(const CompositeFontData& font, std::uint32_t code, std::uint8_t length);

// The W width and W2 metrics of a CID; none where the caller uses DW or DW2.
std::optional<double> cid_width(const CompositeFontData& font, std::uint32_t cid);
std::optional<VerticalMetrics> cid_vertical(const CompositeFontData& font, std::uint32_t cid);

}  // namespace osmirapdf::text
