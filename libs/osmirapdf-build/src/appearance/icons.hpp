#pragma once

// The icons of notes and file attachments, each a short list of drawing steps in the
// coordinates of a 20 by 20 box.

#include <array>
#include <cstdint>
#include <span>

#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/build/appearance/canvas.hpp"
#include "osmirapdf/content/edit/edits.hpp"

namespace osmirapdf::build {

enum class IconOp : std::uint8_t {
  Rect,          // x y width height re
  Move,          // x y m
  Line,          // x y l
  Curve,         // x1 y1 x2 y2 x3 y3 c
  Close,         // h
  FillStroke,    // B
  Stroke,        // S
  Fill,          // f
  Circle,        // centre x, y, radius: a closed circle
  Width,         // w
  FillOutline,   // the fill colour becomes the outline colour
  StrokeColour,  // the stroke colour becomes the annotation colour
  Pilcrow,       // x y size
};

struct IconStep {
  IconOp op;
  std::array<double, 6> v{};
};

using IconSteps = std::span<const IconStep>;

IconSteps note_icon(NoteIcon icon);
IconSteps attachment_icon(FileAttachmentIcon icon);

// The steps with their points moved to the icon origin.
void draw_icon(AppearanceCanvas& canvas, Point origin, IconSteps icon, const content::Colour& colour,
               const content::Colour& outline);

}  // namespace osmirapdf::build
