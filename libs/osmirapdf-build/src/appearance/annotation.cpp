/*
 * Draws the appearance of an annotation as content operators on a canvas with a bounding box.
 * draw_annotation_canvas picks the routine by the spec's alternative, once a missing colour has
 * been replaced by the kind's own and the result converted to the wanted colour model. Markup,
 * redactions, carets and icons know their box before they draw. Ink, lines, shapes and polygons
 * start from a zero box and get the real one afterwards from the points their pen wrote, through
 * bounded. Free text and stamps give the empty canvas here.
 */
#include "osmirapdf/build/appearance/annotation.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "appearance/icons.hpp"
#include "appearance/point_math.hpp"
#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::build {

using namespace point_math;

namespace {

namespace colour = content::colour;

// The colour a kind is drawn in when the annotation has none.
const content::Colour kHighlightColour = colour::Rgb{1, 1, 0};
const content::Colour kUnderlineColour = colour::Rgb{0, 0.6, 0};
const content::Colour kStrikeOutColour = colour::Rgb{1, 0, 0};
const content::Colour kSquigglyColour = colour::Rgb{0, 0.4, 1};
const content::Colour kNoteColour = colour::Rgb{1, 0.82, 0};
const content::Colour kCaretColour = colour::Rgb{0, 0, 1};
const content::Colour kAttachmentColour = colour::Rgb{0.18, 0.42, 0.85};
// Shared by ink, shapes, polygons, lines and redactions.
const content::Colour kMarkColour = colour::Rgb{1, 0, 0};

// The longest squiggle drawn: a line long beyond any page takes longer steps rather
// than endless ones.
constexpr double kMostSquiggleSteps = 100000;

// Black in the model's own colour space, so that an icon's outline and its converted fill agree
// under Rgb and Cmyk. Keep leaves the switch and takes gray.
content::Colour outline_black(ColourModel model) {
  switch (model) {
    case ColourModel::Rgb:
      return colour::Rgb{0, 0, 0};
    case ColourModel::Cmyk:
      return colour::Cmyk{0, 0, 0, 1};
    case ColourModel::Keep:
      break;
  }
  return colour::Gray{0};
}

AppearanceCanvas empty_canvas() { return begin_canvas({0, 0, 0, 0}, 1, false); }

// The box as it is drawn: every side through the float rule, so it stays finite.
CanvasBox drawn_box(double x0, double y0, double x1, double y1) {
  // The corners may come in either order: (5, 9) and (1, 2) give the box 1, 2, 5, 9.
  return {narrow(std::min(x0, x1)), narrow(std::min(y0, y1)), narrow(std::max(x0, x1)), narrow(std::max(y0, y1))};
}

// The canvas, its box the pen's bounds grown by `reach`; the empty canvas when the
// pen wrote no point.
AppearanceCanvas bounded(AppearanceCanvas canvas, const PathPen& pen, double reach) {
  // Just the bounds are read from the pen: it was built on the content of the caller's canvas,
  // which has been moved from by now, so nothing more may be drawn with it.
  const auto bounds = pen.bounds();
  if (!bounds) return empty_canvas();
  // A stroke lies half outside its path. With a width of 3 the reach is 1.5, which keeps that
  // outer half from being clipped by the box.
  canvas.box = drawn_box(bounds->min_x - reach, bounds->min_y - reach, bounds->max_x + reach, bounds->max_y + reach);
  return canvas;
}

// A zero, negative or NaN width gives no reach.
double half_width(double width) { return width > 0 ? width / 2 : 0; }

std::optional<content::Colour> converted(const std::optional<content::Colour>& colour, ColourModel model) {
  // No interior stays no interior: unlike the main colour, it has no default.
  if (!colour) return std::nullopt;
  return convert_colour(*colour, model);
}

// The unit vector along d, or `otherwise` where d has no length or direction.
Point unit_or(Point d, Point otherwise) {
  const double l = length(d);
  // Written as !(l > 0) so that a NaN length takes the fallback too. Dividing by an infinite
  // length would give a zero or NaN vector.
  if (!(l > 0) || std::isinf(l)) return otherwise;
  return (1 / l) * d;
}

AppearanceCanvas draw_markup(const annot_spec::TextMarkup& markup, const content::Colour& colour, double opacity) {
  const auto box = quad_bounds(markup.quads);
  if (!box) return empty_canvas();
  const bool highlight = markup.kind == TextMarkupKind::Highlight;
  AppearanceCanvas canvas = begin_canvas(drawn_box(box->x0, box->y0, box->x1, box->y1), opacity, highlight);
  PathPen pen(canvas.content);
  if (highlight) {
    write_fill_colour(colour, canvas.content);
    // A quad holds its upper corners in 0 and 1 and its lower ones in 2 and 3, each pair left to
    // right. The outline therefore goes 2, 3, 1, 0; in index order it would cross itself.
    for (const Quad& q : markup.quads) {
      pen.move_to(q[2]);
      pen.line_to(q[3]);
      pen.line_to(q[1]);
      pen.line_to(q[0]);
      pen.close();
    }
    // One fill paints all the quads as a single path, so where two of the same winding overlap,
    // the colour is laid down once.
    canvas.content.op("f");
    return canvas;
  }
  write_stroke_colour(colour, canvas.content);
  for (const Quad& q : markup.quads) {
    // Height and run are measured along the quad's own left and lower sides, not the page axes, so
    // the mark on rotated text turns with it.
    const Point base = q[2];
    const double height = length(q[0] - base);
    const double run = length(q[3] - base);
    // A quad without height or length still has a side to stand on.
    const Point along = unit_or(q[3] - base, Point{1, 0});
    const Point up = unit_or(q[0] - base, perpendicular(along));
    // A height of 14 gives a width of 1; below a height of 7 the floor of 0.5 takes over.
    const double width = std::max(height / 14, 0.5);
    canvas.content.op("w", {width});
    const Point end = base + run * along;
    switch (markup.kind) {
      case TextMarkupKind::Underline:
        // Raised by half its width, so that the lower edge of the line rests on the quad's base
        // instead of hanging below the box.
        pen.move_to(base + (width / 2) * up);
        pen.line_to(end + (width / 2) * up);
        break;
      case TextMarkupKind::StrikeOut:
        pen.move_to(base + (height / 2) * up);
        pen.line_to(end + (height / 2) * up);
        break;
      case TextMarkupKind::Squiggly: {
        pen.move_to(base + (width / 2) * up);
        if (run > 0) {
          // Half a wave per step: a height of 12 gives steps of 2, so a run of 30 takes 15
          // segments. Heights under 3 keep a step of 0.5, and for a very long run the last term
          // bounds the number of segments.
          const double step = std::max(std::max(height / 3, 1.0) / 2, run / kMostSquiggleSteps);
          bool high = true;
          for (double t = 0; t < run;) {
            // The last step is cut to end exactly at run, which also ends the loop.
            t = std::min(t + step, run);
            // The points alternate between a peak at a sixth of the height and a low at half the
            // line width, where the path began.
            pen.line_to(base + t * along + (high ? height / 6 : width / 2) * up);
            high = !high;
          }
        }
        break;
      }
      case TextMarkupKind::Highlight:
        break;
    }
    // Each quad is stroked by itself because its width is its own, and PDF allows no "w" between
    // the start of a path and its painting.
    canvas.content.op("S");
  }
  return canvas;
}

AppearanceCanvas draw_redaction(const annot_spec::Redact& redact, const content::Colour& colour, double opacity) {
  std::vector<Quad> quads;
  std::optional<CanvasBox> box;
  if (const auto* area = std::get_if<redact_area::Area>(&redact.area)) {
    const WireRect& r = area->rect;
    // The corners go in the order of a text quad, upper pair first, so that the loop below serves
    // both kinds of area.
    quads.push_back(Quad{Point{r.x0, r.y1}, Point{r.x1, r.y1}, Point{r.x0, r.y0}, Point{r.x1, r.y0}});
    box = CanvasBox{r.x0, r.y0, r.x1, r.y1};
  } else {
    quads = std::get<redact_area::Text>(redact.area).quads;
    box = quad_bounds(quads);
  }
  if (!box) return empty_canvas();
  AppearanceCanvas canvas = begin_canvas(drawn_box(box->x0, box->y0, box->x1, box->y1), opacity, false);
  write_stroke_colour(colour, canvas.content);
  canvas.content.op("w", {1});
  PathPen pen(canvas.content);
  for (const Quad& q : quads) {
    const Point centre{(q[0].x + q[1].x + q[2].x + q[3].x) / 4, (q[0].y + q[1].y + q[2].y + q[3].y) / 4};
    // Moves a coordinate 0.5 toward the centre, so that the stroke of width 1 on an upright quad
    // stays inside the box: sides at 10 and 50 go to 10.5 and 49.5. A coordinate within 0.5 of the
    // centre stops there, as going past it would turn a thin quad inside out.
    const auto inset = [](double v, double c) { return std::fabs(v - c) <= 0.5 ? c : v < c ? v + 0.5 : v - 0.5; };
    const auto in = [&](Point p) { return Point{inset(p.x, centre.x), inset(p.y, centre.y)}; };
    pen.move_to(in(q[2]));
    pen.line_to(in(q[3]));
    pen.line_to(in(q[1]));
    pen.line_to(in(q[0]));
    pen.close();
  }
  canvas.content.op("S");
  return canvas;
}

AppearanceCanvas draw_caret(const annot_spec::Caret& caret, const content::Colour& colour, double opacity) {
  const WireRect& r = caret.rect;
  AppearanceCanvas canvas = begin_canvas(drawn_box(r.x0, r.y0, r.x1, r.y1), opacity, false);
  const double w = r.x1 - r.x0;
  const double h = r.y1 - r.y0;
  const bool paragraph = caret.symbol == CaretSymbol::Paragraph;
  // With a paragraph symbol the caret keeps to the lower half of the rectangle and leaves the
  // upper half to the pilcrow.
  const double height = paragraph ? h / 2 : h;
  ContentWriter& content = canvas.content;
  write_fill_colour(colour, content);
  PathPen pen(content);
  pen.move_to({r.x0, r.y0});
  // Two curves mirrored about the middle of the width: up from the lower left corner to the tip,
  // then down to the lower right.
  pen.curve_to({r.x0 + 0.275 * w, r.y0 + 0.2 * height}, {r.x0 + 0.425 * w, r.y0 + 0.6 * height},
               {r.x0 + 0.5 * w, r.y0 + height});
  pen.curve_to({r.x0 + 0.575 * w, r.y0 + 0.6 * height}, {r.x0 + 0.725 * w, r.y0 + 0.2 * height}, {r.x0 + w, r.y0});
  pen.close();
  content.op("f");
  if (paragraph) {
    write_stroke_colour(colour, content);
    content.op("w", {std::max(w / 12, 0.3)});
    // The largest square that fits the upper half, centred across: a rectangle 20 wide and 30 high
    // gives a size of 15, placed 2.5 from the left and 15 up.
    const double size = std::min(h / 2, w);
    pilcrow(canvas, {r.x0, r.y0}, w / 2 - size / 2, h / 2, size);
  }
  return canvas;
}

AppearanceCanvas draw_icon_canvas(WirePoint at, const IconSteps& icon, const content::Colour& colour,
                                  double opacity, ColourModel model) {
  // The anchor is the upper left corner of a 20 by 20 box, while the icon is drawn from the lower
  // left: an anchor at (100, 700) gives the box 100, 680, 120, 700.
  AppearanceCanvas canvas = begin_canvas(drawn_box(at.x, at.y - 20, at.x + 20, at.y), opacity, false);
  const content::Colour outline = outline_black(model);
  write_fill_colour(colour, canvas.content);
  write_stroke_colour(outline, canvas.content);
  canvas.content.op("w", {0.6});
  draw_icon(canvas, {at.x, at.y - 20}, icon, colour, outline);
  return canvas;
}

// A stroke with widths of its own is drawn as a filled outline, as a PDF stroke has one width
// along its whole path. The others are stroked at the ink's width, and a single point becomes a
// dot either way.
AppearanceCanvas draw_ink(const annot_spec::Ink& ink, const content::Colour& colour, double opacity) {
  AppearanceCanvas canvas = begin_canvas({0, 0, 0, 0}, opacity, false);
  ContentWriter& content = canvas.content;
  PathPen pen(content);
  // The stroke settings are written once, before the first stroke that needs them. They hold for
  // the later ones because the filled strokes between change just the fill colour.
  bool set_up = false;
  for (const InkStroke& stroke : ink.strokes) {
    const std::vector<Point>& p = stroke.points;
    const std::size_t n = p.size();
    if (n == 0) continue;
    if (stroke.widths && !stroke.widths->empty()) {
      const std::vector<float>& widths = *stroke.widths;
      // Points beyond the end of the widths repeat the last one: widths 2 and 4 on four points
      // give halves 1, 2, 2, 2. The list must not be empty, or size() - 1 would wrap; the test
      // above sees to that.
      const auto half = [&](std::size_t i) { return static_cast<double>(widths[std::min(i, widths.size() - 1)]) / 2; };
      write_fill_colour(colour, content);
      if (n == 1) {
        ellipse_path(pen, p[0].x, p[0].y, half(0), half(0));
        content.op("f");
        continue;
      }
      std::vector<Point> normals(n);
      std::vector<Point> left(n);
      std::vector<Point> right(n);
      for (std::size_t i = 0; i < n; ++i) {
        // The direction at a point runs from its previous neighbour to its next. The first and
        // last points stand in for the neighbour they lack.
        const Point d = p[std::min(i + 1, n - 1)] - p[i > 0 ? i - 1 : 0];
        const double l = length(d);
        const Point u = l > 0 ? (1 / l) * d : d;
        // Neighbours that coincide give no direction, so a fixed normal keeps the outline at its
        // width there.
        normals[i] = length(u) > 0 ? perpendicular(u) : Point{0, 1};
        left[i] = p[i] + half(i) * normals[i];
        right[i] = p[i] - half(i) * normals[i];
      }
      // The outline is one closed path: out along the left side, round the end, back along the
      // right side and round the start. The right side is reversed for the way back.
      std::reverse(right.begin(), right.end());
      open_path(pen, left, ink.smoothing, false);
      cap_arc(pen, p[n - 1], normals[n - 1], half(n - 1));
      open_path(pen, right, ink.smoothing, true);
      // The normal is negated because the path arrives here on the right side, and cap_arc starts
      // on the side its vector points to.
      cap_arc(pen, p[0], -normals[0], half(0));
      pen.close();
      content.op("f");
      continue;
    }
    if (!set_up) {
      stroke_setup(content, Border{.width = ink.width, .style = border::Solid{}}, colour);
      set_up = true;
    }
    if (n == 1) {
      write_fill_colour(colour, content);
      ellipse_path(pen, p[0].x, p[0].y, ink.width / 2, ink.width / 2);
      content.op("f");
      continue;
    }
    open_path(pen, p, ink.smoothing, false);
    // An ink too thin to stroke shows nothing rather than a hairline in black.
    content.op(ink.width > 0 ? "S" : "n");
  }
  // One pen serves all the strokes, so its bounds span them all. Filled outlines already trace
  // their outer edge; the reach is for the stroked ones.
  return bounded(std::move(canvas), pen, half_width(ink.width));
}

AppearanceCanvas draw_line(const annot_spec::LineMark& line, const content::Colour& colour,
                           const std::optional<content::Colour>& interior, double opacity) {
  AppearanceCanvas canvas = begin_canvas({0, 0, 0, 0}, opacity, false);
  PathPen pen(canvas.content);
  const Point from{line.from.x, line.from.y};
  const Point to{line.to.x, line.to.y};
  const Point u = unit_or(to - from, Point{1, 0});
  const Point p = perpendicular(u);
  const bool stroked = stroke_setup(canvas.content, line.border, colour);
  double shift = 0;
  if (line.leader) {
    const Leader& leader = *line.leader;
    // The leader's length moves the line sideways off its two points, and its sign chooses the
    // side.
    shift = leader.length;
    const double side = leader.length < 0 ? -1 : 1;
    for (const Point end : {from, to}) {
      pen.move_to(end + (side * leader.offset) * p);
      // Offset and extension follow the sign of the length. With length -10, offset 2 and
      // extension 3, a leader runs from -2 to -13 along the perpendicular and the line lies at
      // -10.
      pen.line_to(end + (leader.length + side * leader.extension) * p);
    }
  }
  const Point start = from + shift * p;
  const Point finish = to + shift * p;
  pen.move_to(start);
  pen.line_to(finish);
  // The leaders and the line are one path. Without a stroke, "n" ends it unpainted, so that the
  // line endings start a path of their own.
  canvas.content.op(stroked ? "S" : "n");
  // Both directions point outward, away from the line, hence -u at the start.
  line_endings(pen, line.ends, {.start = start, .start_direction = -u, .end = finish, .end_direction = u}, interior,
               stroked, line.border.width);
  return bounded(std::move(canvas), pen, stroked ? half_width(line.border.width) : 0);
}

}  // namespace

content::Colour convert_colour(const content::Colour& colour, ColourModel model) {
  if (model == ColourModel::Rgb) {
    return std::visit(syntax::Overloaded{
                          [](const colour::Gray& c) -> content::Colour { return colour::Rgb{c.gray, c.gray, c.gray}; },
                          [](const colour::Rgb& c) -> content::Colour { return c; },
                          [](const colour::Cmyk& c) -> content::Colour {
                            // Each component is dimmed by black: cyan 0.5 with black 0.2 gives red
                            // 0.5 * 0.8 = 0.4.
                            return colour::Rgb{(1 - c.c) * (1 - c.k), (1 - c.m) * (1 - c.k), (1 - c.y) * (1 - c.k)};
                          },
                      },
                      colour);
  }
  if (model == ColourModel::Cmyk) {
    return std::visit(syntax::Overloaded{
                          [](const colour::Gray& c) -> content::Colour { return colour::Cmyk{0, 0, 0, 1 - c.gray}; },
                          [](const colour::Rgb& c) -> content::Colour {
                            // Black is what the brightest component lacks of 1, and the inks make
                            // up the rest: RGB 0.5, 0.25, 0 gives black 0.5 and then cyan 0,
                            // magenta 0.5, yellow 1.
                            const double k = 1 - std::max({c.r, c.g, c.b});
                            // Pure black would divide by zero below.
                            if (k >= 1) return colour::Cmyk{0, 0, 0, 1};
                            return colour::Cmyk{(1 - c.r - k) / (1 - k), (1 - c.g - k) / (1 - k),
                                                (1 - c.b - k) / (1 - k), k};
                          },
                          [](const colour::Cmyk& c) -> content::Colour { return c; },
                      },
                      colour);
  }
  // Keep leaves the colour in the space it came in.
  return colour;
}

std::optional<CanvasBox> quad_bounds(std::span<const Quad> quads) {
  if (quads.empty()) return std::nullopt;
  ContentWriter unused;
  // The pen is borrowed for its bounds alone; nothing is drawn into the writer.
  PathPen bounds(unused);
  for (const Quad& q : quads)
    for (const Point& p : q) bounds.grow(p);
  // There is a value to take, as the list isn't empty and each quad has grown the bounds.
  const PathBounds b = *bounds.bounds();
  return CanvasBox{b.min_x, b.min_y, b.max_x, b.max_y};
}

// Adds a half circle from centre + r * q to centre - r * q as two quarter curves, leaving the path
// open. It bulges toward t, which is q turned clockwise: q (0, 1) bulges toward (1, 0). q must be
// a unit vector, or the radius is off.
void cap_arc(PathPen& pen, Point centre, Point q, double r) {
  const Point t{q.y, -q.x};
  const double k = kKappa * r;
  pen.line_to(centre + r * q);
  pen.curve_to(centre + r * q + k * t, centre + r * t + k * q, centre + r * t);
  pen.curve_to(centre + r * t - k * q, centre - r * q + k * t, centre - r * q);
}

// Writes just the path, for the caller to paint. Its pen is its own, so the circle doesn't count
// in the bounds of a pen the caller holds.
void icon_circle(AppearanceCanvas& canvas, Point origin, double cx, double cy, double r) {
  PathPen unbounded(canvas.content);
  ellipse_path(unbounded, origin.x + cx, origin.y + cy, r, r);
}

// Draws in a square of side s at (x, y) from the origin. The fill colour, stroke colour and line
// width must be set beforehand, as none is set here.
void pilcrow(AppearanceCanvas& canvas, Point origin, double x, double y, double s) {
  icon_circle(canvas, origin, x + 0.42 * s, y + 0.75 * s, 0.22 * s);
  // The bowl is filled before the strokes begin, as they form a separate path. Its top, 0.75 +
  // 0.22 = 0.97, meets the bar.
  canvas.content.op("f");
  PathPen pen(canvas.content);
  const auto at = [&](double dx, double dy) { return Point{origin.x + x + dx * s, origin.y + y + dy * s}; };
  pen.move_to(at(0.42, 0.97));
  pen.line_to(at(0.82, 0.97));
  pen.move_to(at(0.6, 0.97));
  pen.line_to(at(0.6, 0));
  pen.move_to(at(0.82, 0.97));
  pen.line_to(at(0.82, 0));
  canvas.content.op("S");
}

AppearanceCanvas draw_annotation_canvas(const AnnotSpec& spec, const std::optional<content::Colour>& colour,
                                        double opacity, ColourModel model) {
  // The default goes through the same conversion as a given colour, so a yellow highlight also
  // comes out as CMYK when the model asks for it.
  const auto look = [&](const content::Colour& fallback) { return convert_colour(colour.value_or(fallback), model); };
  return std::visit(
      syntax::Overloaded{
          [&](const annot_spec::TextMarkup& markup) {
            const content::Colour& fallback = markup.kind == TextMarkupKind::Highlight   ? kHighlightColour
                                              : markup.kind == TextMarkupKind::Underline ? kUnderlineColour
                                              : markup.kind == TextMarkupKind::StrikeOut ? kStrikeOutColour
                                                                                         : kSquigglyColour;
            return draw_markup(markup, look(fallback), opacity);
          },
          [&](const annot_spec::Note& note) {
            return draw_icon_canvas(note.at, note_icon(note.icon), look(kNoteColour), opacity, model);
          },
          [&](const annot_spec::FileAttachment& attachment) {
            return draw_icon_canvas(attachment.at, attachment_icon(attachment.icon), look(kAttachmentColour), opacity,
                                    model);
          },
          [&](const annot_spec::Caret& caret) { return draw_caret(caret, look(kCaretColour), opacity); },
          [&](const annot_spec::Ink& ink) { return draw_ink(ink, look(kMarkColour), opacity); },
          [&](const annot_spec::Shape& shape) {
            AppearanceCanvas canvas = begin_canvas({0, 0, 0, 0}, opacity, false);
            PathPen pen(canvas.content);
            // The drawing routine returns how far its paint goes beyond the pen's points, and
            // bounded then replaces the zero box.
            const double reach = draw_shape(pen, {.rect = shape.rect, .border = shape.border, .kind = shape.kind},
                                            look(kMarkColour), converted(shape.interior, model));
            return bounded(std::move(canvas), pen, reach);
          },
          [&](const annot_spec::Poly& poly) {
            AppearanceCanvas canvas = begin_canvas({0, 0, 0, 0}, opacity, false);
            PathPen pen(canvas.content);
            const double reach = draw_poly(
                pen, {.vertices = poly.vertices, .border = poly.border, .ends = poly.ends, .kind = poly.kind},
                look(kMarkColour), converted(poly.interior, model));
            return bounded(std::move(canvas), pen, reach);
          },
          [&](const annot_spec::LineMark& line) {
            return draw_line(line, look(kMarkColour), converted(line.interior, model), opacity);
          },
          [&](const annot_spec::Redact& redact) { return draw_redaction(redact, look(kMarkColour), opacity); },
          [&](const annot_spec::FreeText&) { return empty_canvas(); },
          [&](const annot_spec::Stamp&) { return empty_canvas(); },
      },
      spec);
}

}  // namespace osmirapdf::build
