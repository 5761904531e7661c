#pragma once

// A text box's appearance: its callout line with its ending, the fill and border of
// its box, and its paragraphs set in the standard fonts inside the border, turned by
// quarter turns with the box. A typewriter note is the text alone.

#include <expected>

#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/build/appearance/canvas.hpp"
#include "osmirapdf/build/appearance/stamps.hpp"
#include "osmirapdf/build/appearance/text_block.hpp"
#include "osmirapdf/build_error.hpp"
#include "osmirapdf/cos/object_store.hpp"

namespace osmirapdf::build {

// What the box's text is laid out with: its rectangle, paragraphs, fonts, size,
// alignment, border (none for a typewriter) and rotation.
TextBlockLayout free_text_layout(const annot_spec::FreeText& box, const std::optional<content::Colour>& colour);

// A new form XObject whose box is the rectangle grown to hold the callout line and its
// ending. The text, border and line are in the request's colour (black without one),
// the fill in the box's. Only the store can make it fail.
[[nodiscard]] std::expected<FinishedCanvas, BuildError> draw_free_text_appearance(
    cos::ObjectStore& store, const annot_spec::FreeText& box, const AnnotationAppearanceRequest& request);

}  // namespace osmirapdf::build
