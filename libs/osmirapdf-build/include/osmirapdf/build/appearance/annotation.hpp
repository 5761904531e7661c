#pragma once

// The normal appearances of the annotations made of paths: text markup, notes,
// carets, ink, shapes, lines, polygons and polylines, file attachments and redaction
// marks, each drawn from its normalised specification into an unfinished canvas whose
// box is the appearance's BBox. Free text and stamps are drawn elsewhere; given here
// they, like anything that draws no point, give the empty canvas (box 0 0 0 0, no
// content, no graphics state).

#include <cstdint>
#include <optional>
#include <span>

#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/build/appearance/canvas.hpp"
#include "osmirapdf/build/appearance/path.hpp"
#include "osmirapdf/content/edit/edits.hpp"

namespace osmirapdf::build {

// The colours an appearance is written in: every colour turned to RGB, to CMYK, or
// each kept in its own model.
enum class ColourModel : std::uint8_t { Rgb, Cmyk, Keep };

content::Colour convert_colour(const content::Colour& colour, ColourModel model);

// `colour` absent takes the kind's default. Never fails.
AppearanceCanvas draw_annotation_canvas(const AnnotSpec& spec, const std::optional<content::Colour>& colour,
                                        double opacity, ColourModel model);

// The smallest box holding every point of the quads (QuadPoints order: upper left,
// upper right, lower left, lower right); none for no quads.
std::optional<CanvasBox> quad_bounds(std::span<const Quad> quads);

// A round cap: l to centre + r·q, then a half circle through centre + r·(qy, -qx) to
// centre - r·q.
void cap_arc(PathPen& pen, Point centre, Point q, double r);

// A closed circle at origin + (cx, cy), adding nothing to any bounds.
void icon_circle(AppearanceCanvas& canvas, Point origin, double cx, double cy, double r);

// The paragraph sign of size s at origin + (x, y): a filled bowl and its stems, stroked.
void pilcrow(AppearanceCanvas& canvas, Point origin, double x, double y, double s);

}  // namespace osmirapdf::build
