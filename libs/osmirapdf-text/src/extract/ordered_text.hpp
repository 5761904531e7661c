#pragma once

// The reading order of right-to-left text: glyphs sorted along their run with marks
// kept with their bases, the bidirectional algorithm's visual runs, and grapheme
// clusters reversed.

#include <cstddef>
#include <string>
#include <string_view>

#include "osmirapdf/text/extraction_device.hpp"

namespace osmirapdf::text {

inline constexpr double kTinyLength = 0x1p-52;

double vector_length(model::Point v);
// The unit vector of v; (1, 0) when v is not longer than kTinyLength.
model::Point unit_or_x(model::Point v);
double dot(model::Point a, model::Point b);

// The gap along `direction` between glyph `before` and glyph `after` as one sees it:
// from where the drawing of `before` ends (its width, without letter and word
// spacing) to the origin of `after`. Producers set large letter spacing both to lay
// out tables, a glyph to a cell, and to cancel it again between every two letters
// of a word; where the pen stands after a glyph says nothing of either. Vertical
// text is measured from the pen.
double gap_between(const GlyphRecords& glyphs, const GlyphRecord& before, const GlyphRecord& after,
                   model::Point direction);

// The least gap along the line, in the view, that reads as a word space next to a
// glyph of this context.
double word_space_gap(const GlyphContext& context);

// Whether the space rule puts a space between `so_far` and `next`: both non-empty,
// neither white space where they meet, and the gap wider than the word space gap of
// either glyph.
bool needs_space(std::string_view so_far, std::string_view next, double gap,
                 const GlyphContext& before, const GlyphContext& after);

// The text of glyphs [start, end) with bases sorted along the run and marks after
// their bases.
std::string ordered_text(const GlyphRecords& glyphs, std::size_t start, std::size_t end);

// The text as the bidirectional algorithm orders it for display as one line, its
// right-to-left level runs with their grapheme clusters reversed.
std::string bidi_visual_text(std::string_view text);

// The text with its grapheme clusters in reverse order.
std::string reverse_graphemes(std::string_view text);

}  // namespace osmirapdf::text
