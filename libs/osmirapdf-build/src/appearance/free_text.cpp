/*
 * Draws a free text annotation: the callout line first, then the frame, then the text on top. Both
 * drawing helpers share one pen, which gathers the bounds of the paths, and each returns how far
 * its stroke reaches past them. From these the canvas box is widened beyond the annotation's
 * rectangle, so that a callout pointing outside is not clipped. The text is laid out from a
 * TextBlockLayout filled from the annotation.
 */
#include "osmirapdf/build/appearance/free_text.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "appearance/point_math.hpp"
#include "osmirapdf/build/appearance/path.hpp"

namespace osmirapdf::build {

using namespace point_math;

namespace {

// A callout drawn without a border still needs a line to point with.
constexpr double kCalloutWidthWithoutBorder = 1;

// Scales to length 1, so (3, 4) becomes (0.6, 0.8). The negated test also catches NaN, and a zero
// or infinite length gives the fallback, as none of these has a usable direction.
Point unit_or_along(Point d, Point otherwise) {
  const double l = length(d);
  if (!(l > 0) || std::isinf(l)) return otherwise;
  return (1 / l) * d;
}

// Zero stands for no border; negative, infinite and NaN widths count as that too.
double stroke_width(const Border& border) { return std::isfinite(border.width) && border.width > 0 ? border.width : 0; }

// The line from the box to what it points at, its ending at the first point; how far
// its stroke reaches beyond the points drawn.
double draw_callout(PathPen& pen, const free_text_intent::Callout& callout, const Border& border,
                    const content::Colour& colour) {
  // A single point gives no line and no direction, and the code below indexes the second point.
  if (callout.line.size() < 2) return 0;
  const double width = stroke_width(border) > 0 ? stroke_width(border) : kCalloutWidthWithoutBorder;
  // The callout takes only its width from the border; its style is solid whatever the frame's is.
  stroke_setup(pen.content(), Border{width, border::Solid{}}, colour);
  open_path(pen, callout.line, false, false);
  pen.content().op("S");
  const std::size_t n = callout.line.size();
  const Point start = callout.line[0];
  const Point finish = callout.line[n - 1];
  // Both directions point outwards, away from the neighbouring point: for a line from (0, 0) to
  // (10, 0) the start direction is (-1, 0). The fallbacks for coinciding points assume the same
  // left-to-right run.
  line_endings(pen, {callout.end, LineEnding::None},
               {.start = start,
                .start_direction = unit_or_along(start - callout.line[1], Point{-1, 0}),
                .end = finish,
                .end_direction = unit_or_along(finish - callout.line[n - 2], Point{1, 0})},
               colour, true, width);
  // A stroke is centred on its path, so half of it lies on either side.
  return width / 2;
}

// The fill and the border inside the rectangle: the border's stroke is inset by half
// its width so that it stays within the box the text is padded from.
double draw_frame(PathPen& pen, const annot_spec::FreeText& box, const content::Colour& colour,
                  const std::optional<content::Colour>& fill) {
  const WireRect& r = box.rect;
  // Capped at half of each side so that a thick border cannot turn the inner rectangle inside out:
  // a 10 by 4 box with width 6 takes min(3, 5, 2) = 2, leaving 6 by 0.
  const double inset = std::min({stroke_width(box.border) / 2, (r.x1 - r.x0) / 2, (r.y1 - r.y0) / 2});
  const WireRect inner{r.x0 + inset, r.y0 + inset, r.x1 - inset, r.y1 - inset};
  if (!fill && stroke_width(box.border) == 0) return 0;
  return draw_shape(pen, ShapeRequest{.rect = inner, .border = box.border, .kind = ShapeKind::Square}, colour, fill);
}

}  // namespace

TextBlockLayout free_text_layout(const annot_spec::FreeText& box, const std::optional<content::Colour>& colour) {
  TextBlockLayout layout;
  layout.box = {box.rect.x0, box.rect.y0, box.rect.x1, box.rect.y1};
  layout.lines = box.text;
  layout.size = box.size;
  layout.align = box.align;
  layout.first_font = box.font;
  layout.fallback_fonts = box.fallbacks;
  layout.colour = colour;
  // Typewriter text gets no frame, so the layout is not told of a border.
  if (!std::holds_alternative<free_text_intent::Typewriter>(box.intent)) layout.border = box.border;
  layout.rotation = box.rotation;
  return layout;
}

std::expected<FinishedCanvas, BuildError> draw_free_text_appearance(cos::ObjectStore& store,
                                                                     const annot_spec::FreeText& box,
                                                                     const AnnotationAppearanceRequest& request) {
  const ColourModel model = request.colour_model;
  // Black stands in when the request has no colour. This converted colour serves the callout and
  // frame; the text is handed the request's own optional colour and the model.
  const content::Colour colour = convert_colour(request.colour.value_or(content::colour::Gray{0}), model);
  const bool typewriter = std::holds_alternative<free_text_intent::Typewriter>(box.intent);

  // The box is left empty here because it depends on the paths drawn below.
  AppearanceCanvas canvas = begin_canvas({}, request.opacity, false);
  PathPen pen(canvas.content);
  double reach = 0;
  if (const auto* callout = std::get_if<free_text_intent::Callout>(&box.intent)) {
    reach = draw_callout(pen, *callout, box.border, colour);
  }
  if (!typewriter) {
    std::optional<content::Colour> fill;
    if (box.fill) fill = convert_colour(*box.fill, model);
    reach = std::max(reach, draw_frame(pen, box, colour, fill));
  }

  const WireRect& r = box.rect;
  double x0 = r.x0, y0 = r.y0, x1 = r.x1, y1 = r.y1;
  // The bounds cover points, not stroke width, so reach is added on every side. A path out to x =
  // -20 with a reach of 0.5 moves a left edge at 0 to -20.5. Without paths, the rectangle is kept.
  if (const auto bounds = pen.bounds()) {
    x0 = std::min(x0, bounds->min_x - reach);
    y0 = std::min(y0, bounds->min_y - reach);
    x1 = std::max(x1, bounds->max_x + reach);
    y1 = std::max(y1, bounds->max_y + reach);
  }
  // Sorting the corners keeps the box in order even when the rectangle arrives with its corners
  // swapped.
  canvas.box = {narrow(std::min(x0, x1)), narrow(std::min(y0, y1)), narrow(std::max(x0, x1)),
                narrow(std::max(y0, y1))};

  if (auto written = write_text_block(canvas, store, free_text_layout(box, request.colour), request.colour, model);
      !written) {
    return std::unexpected(BuildError(std::move(written.error())));
  }
  // The canvas is moved away here, so everything that adds content or fonts to it has to come
  // earlier.
  auto finished = finish_canvas(std::move(canvas), store);
  if (!finished) return std::unexpected(BuildError(std::move(finished.error())));
  return *finished;
}

}  // namespace osmirapdf::build
