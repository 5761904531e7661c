#pragma once

// The model the text edits share without reading fonts: the caller lists the glyphs a
// text object shows, in showing order, each with its code and width. This connects
// that list with the operations: the numbers an advance depends on, text-showing
// operations decoded into glyph references and adjustments, glyph indexes turned back
// into code bytes, and text-showing operations built again in the form of the one
// they replace.

#include <cstdint>
#include <expected>
#include <span>
#include <variant>
#include <vector>

#include "osmirapdf/content/edit/splice.hpp"
#include "osmirapdf/content/operators.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::content {

// One shown glyph, or one spacing step (code_length 0), as the caller's text analysis
// found it.
struct GlyphEntry {
  // Thousandths of text space: the glyph's width, or a spacing step's displacement.
  double width = 0;
  // The code's bytes big-endian in the low-order bytes.
  std::uint32_t code = 0;
  std::uint8_t code_length = 0;  // 1 to 4; 0 for a spacing entry
  std::uint8_t word_space = 0;   // 1 where word spacing applies
  std::uint16_t extra = 0;       // the caller's; never read here
  bool is_spacing() const { return code_length == 0; }
  friend bool operator==(const GlyphEntry&, const GlyphEntry&) = default;
};

// Where glyph indexes point: below the table's size into the table, from there on
// into the added glyphs.
struct GlyphSource {
  std::span<const GlyphEntry> table;
  std::span<const GlyphEntry> added;
  // Null for an index that names nothing.
  const GlyphEntry* entry(std::uint64_t index) const;
};

// What the advance of a glyph depends on, kept up to date operation by operation.
struct ShowMetrics {
  double font_size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double horizontal_scale = 1;  // Tz / 100
  friend bool operator==(const ShowMetrics&, const ShowMetrics&) = default;
};

// Tf, Tc, Tw, Tz and " change the metrics; an operand that is missing or not a number
// leaves its field as it was.
void update_show_metrics(ShowMetrics& metrics, syntax::BytesView operator_text,
                         std::span<const syntax::Object> operands);

namespace show_item {
struct GlyphRef {
  std::uint64_t index = 0;
  friend bool operator==(const GlyphRef&, const GlyphRef&) = default;
};
// A TJ number, thousandths of text space.
struct Adjustment {
  double value = 0;
  friend bool operator==(const Adjustment&, const Adjustment&) = default;
};
}  // namespace show_item

using ShowItem = std::variant<show_item::GlyphRef, show_item::Adjustment>;

// Whole operations (style changes) that come between shown glyphs.
struct ShowOps {
  std::vector<ContentOp> ops;
  friend bool operator==(const ShowOps&, const ShowOps&) = default;
};

using ShowPart = std::variant<ShowItem, ShowOps>;

// ' and ", which move to the next line before they show.
bool is_quote_operator(syntax::BytesView operator_text);

// An operand of " before its string (0: word spacing, 1: character spacing), or none
// when the operation lacks it.
std::vector<syntax::Object> quote_spacing_operand(const ContentOp& op, std::size_t index);

// Horizontal advance in unscaled text space: a glyph's with spacing and scaling, a
// spacing entry's and an adjustment's with scaling alone.
double entry_advance(const GlyphEntry& entry, const ShowMetrics& metrics);
double adjustment_advance(double value, const ShowMetrics& metrics);
// An index that names nothing advances by nothing.
double item_advance(const ShowItem& item, const GlyphSource& source, const ShowMetrics& metrics);

// Matches the bytes against the table from the cursor on, appending a GlyphRef per
// matched entry. Unavailable when a code is missing, differs or splits the bytes.
[[nodiscard]] ContentEditResult match_string(syntax::BytesView bytes,
                                             std::span<const GlyphEntry> table,
                                             std::uint64_t& cursor, std::vector<ShowItem>& items);

// The items of a Tj, TJ, ' or ", the cursor moved past their glyphs; Unavailable for an
// operation without operands, a last operand that is neither a string nor (for TJ) an
// array, an array element that is neither, or a string that does not match.
[[nodiscard]] std::expected<std::vector<ShowItem>, ContentEditRefusal> decode_show_op(
    const ContentOp& op, std::span<const GlyphEntry> table, std::uint64_t& cursor);

// The last code_length bytes of the entry's code (all four above 4); none for a
// spacing entry or an index that names nothing.
syntax::Bytes glyph_code_bytes(const GlyphSource& source, std::uint64_t index);

// The operations that show the parts in the form of the template they replace: the
// first text built keeps the template's operator (a quote operator's line move and
// spacing with it, even when it shows nothing), later text is Tj or TJ, and strings
// take the format of the template's first string.
std::vector<ContentOp> build_show_ops(const ContentOp& template_op, std::span<const ShowPart> parts,
                                      const GlyphSource& source);

}  // namespace osmirapdf::content
