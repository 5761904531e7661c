#pragma once

// A block of styled runs drawn in the standard fonts inside a box: added text, and
// the text of a text box. The runs are first cut into lines at their own line breaks
// (what a user typed), then laid out to the box's width, and drawn clipped to the box
// with the faces each run's weight and slant choose, so that no font is embedded.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "osmirapdf/blob_id.hpp"
#include "osmirapdf/build/appearance/annotation.hpp"
#include "osmirapdf/build/appearance/canvas.hpp"
#include "osmirapdf/build/appearance/standard_text.hpp"
#include "osmirapdf/build/border.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::build {

// What draw_text_block draws. Each line is a list of pieces, each a non-empty text
// with its run's weight and slant; a line may be empty.
struct TextBlockLayout {
  CanvasBox box;
  Paragraphs lines;
  double size = 12;
  TextAlign align = TextAlign::Left;
  // The face family the text is set in; a blob font is set in Helvetica here, the
  // check before drawing having refused what only that font would show.
  FontRef first_font = StandardFont::Helvetica;
  std::vector<BlobId> fallback_fonts;
  std::optional<content::Colour> colour;
  // Only its width counts here, widening the padding to width + 2; drawing the
  // border itself is the caller's, as it is part of the caller's frame.
  std::optional<Border> border;
  // 90, 180 or 270 turns the text a quarter turn at a time about the box, laying it
  // out along the turned sides; any other value draws it upright.
  std::uint16_t rotation = 0;
  friend bool operator==(const TextBlockLayout&, const TextBlockLayout&) = default;
};

// The block's runs cut at carriage returns and line feeds (CR LF, also across two
// runs, is one break), with its box from (0, 0) to (width, height), its first font
// (Helvetica when it names none) and its later blob fonts as fallbacks. Never fails.
[[nodiscard]] TextBlockLayout split_text_lines(const TextBlock& block);

// The same text as a text box holds it, for the check made before drawing.
struct FreeTextContent {
  Paragraphs paragraphs;
  FontRef font = StandardFont::Helvetica;
  std::vector<BlobId> fallbacks;
};
[[nodiscard]] FreeTextContent text_as_free_text(const TextBlock& block);

// Writes the block into the canvas: q, the box as a clip, the rotation, the colour
// for filling and stroking, and the lines, each at its baseline 1.2 × size below the
// last, then Q. Its fonts join the canvas's as S0, S1 ... in the order the text first
// selects them. An absent colour is black. A character the standard fonts cannot
// show leaves the text out, since a drawing that silently skips letters would
// misquote the user. The store's refusal of a font object is the error.
[[nodiscard]] std::expected<void, cos::ReadError> write_text_block(AppearanceCanvas& canvas, cos::ObjectStore& store,
                                                                   const TextBlockLayout& layout,
                                                                   const std::optional<content::Colour>& colour,
                                                                   ColourModel model);

// The block as a new form XObject whose box is the layout's box; an opacity below 1
// gives it the graphics state GS0.
[[nodiscard]] std::expected<syntax::ObjectId, cos::ReadError> draw_text_block(
    cos::ObjectStore& store, const TextBlockLayout& layout, const std::optional<content::Colour>& colour,
    double opacity, ColourModel model);

}  // namespace osmirapdf::build
