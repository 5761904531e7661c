#pragma once

// An annotation's kind-specific keys written from its normalised AnnotSpec record, in
// the forms other viewers read and this engine reads back: a text box's default
// appearance and style strings, its plain and rich text, its intent with the callout
// line, its border and inner differences, and the engine's private font keys; the
// other kinds' geometry, icons, line endings and colours, the ink's own widths and
// smoothing, and a redaction mark's fill and overlay text. Every
// value written was checked before, so writing never fails.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/build/appearance/standard_text.hpp"
#include "osmirapdf/build/border.hpp"
#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::ops {

// Sets and removes the keys of the record's kind. The text colour is the
// annotation's colour, used by a text box only; none is black.
void write_annot_spec(syntax::Dictionary& annot, const build::AnnotSpec& spec,
                      const std::optional<content::Colour>& text_colour);

inline constexpr std::size_t kLineEndingCount = static_cast<std::size_t>(build::LineEnding::Slash) + 1;
// The name of a line ending in /LE: None, Square, ... Slash.
std::string_view line_ending_name(build::LineEnding ending);

// /DA of a redaction mark: the overlay text white on a dark fill, black on a light one.
std::string redaction_appearance_string(const build::RgbBytes& fill);

// /IC, removed when there is none.
void write_interior_colour(syntax::Dictionary& annot, const std::optional<content::Colour>& interior);

// /LE as the two names, start then end.
void write_line_endings(syntax::Dictionary& annot, const build::LineEndings& ends);

// The colour's 1, 3 or 4 components as reals.
syntax::Array colour_array(const content::Colour& colour);

// "#RRGGBB" of the colour as RGB, each channel clamped and rounded.
std::string colour_hex(const content::Colour& colour);

// /BS with its width and style, /BE for a cloudy one (removed otherwise); the older
// /Border array is removed.
void write_annot_border(syntax::Dictionary& annot, const build::Border& border);

// /RD: how far the box the record drew in lies inside /Rect as the
// dictionary holds it, left, top, right, bottom, none below 0. Left alone when /Rect
// is not four numbers.
void write_rect_differences(syntax::Dictionary& annot, const build::WireRect& rect);

// The five markup characters as entities, and every character above U+007F as a
// hexadecimal character reference.
std::string xml_escape(std::string_view text);

// Each paragraph's runs joined, paragraphs separated by one carriage return.
std::string free_text_plain_text(const build::Paragraphs& paragraphs);

}  // namespace osmirapdf::ops
