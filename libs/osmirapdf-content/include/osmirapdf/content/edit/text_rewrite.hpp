#pragma once

// Rebuilding a text object after one run of its glyphs was edited or restyled: the
// pieces that take the run's place show in their own style, the style in force comes
// back after them, the text after the run on its line moves by the change of width,
// and every other glyph stays where it was. The rewrite reads no fonts: widths and
// codes come from the caller's glyph table and pieces.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/edit/glyph_runs.hpp"
#include "osmirapdf/content/edit/splice.hpp"
#include "osmirapdf/content/page_content.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::content {

// Text that replaces a run (edit) or a style applied to it (restyle).
struct TextPiece {
  std::optional<double> size_scale;   // of the font size in force
  std::optional<double> rise;         // as a fraction of the piece's font size
  std::optional<double> stroke_bold;  // outline width: filled, then stroked
  std::optional<double> slant;        // the text matrix sheared by [1 0 slant 1 0 0]
  std::optional<Colour> colour;       // fill colour
  std::optional<syntax::Bytes> font;  // font resource name
  std::vector<GlyphEntry> glyphs;     // the edit's glyphs; a restyle ignores them
  friend bool operator==(const TextPiece&, const TextPiece&) = default;
};

namespace rewrite_result {
// The run's total advance before and after, unscaled text space.
struct Rewritten {
  double old_width = 0;
  double new_width = 0;
  friend bool operator==(const Rewritten&, const Rewritten&) = default;
};
struct Refused {
  ContentEditRefusal reason = ContentEditRefusal::Unavailable;
  friend bool operator==(const Refused&, const Refused&) = default;
};
}  // namespace rewrite_result

using RewriteResult = std::variant<rewrite_result::Rewritten, rewrite_result::Refused>;

// Replaces the run [start, end) of the object's glyph table (every code the object
// shows, in showing order) by the pieces, or with `restyle` applies the one piece's
// style to it. Refused (Unavailable or Clips) leaves the content as it was.
RewriteResult rewrite_text_object(PageContent& content, std::uint32_t id,
                                  std::span<const GlyphEntry> table, std::uint64_t start,
                                  std::uint64_t end, std::span<const TextPiece> pieces,
                                  bool restyle);

}  // namespace osmirapdf::content
