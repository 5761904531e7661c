/*
 * Writes the paths of shapes, polygons, polylines and line endings as PDF operators while PathPen
 * tracks the extent of the points drawn through it. draw_shape and draw_poly follow the same
 * course: stroke_setup writes the line state and says whether there is a stroke, a path function
 * builds the outline, and paint_path ends it with an operator that fits the stroke and fill. Both
 * return the distance by which the stroke reaches past the path, because the pen's bounds cover
 * points only and take no account of line width.
 */
#include "osmirapdf/build/appearance/path.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "appearance/point_math.hpp"
#include "osmirapdf/build/appearance/canvas.hpp"

namespace osmirapdf::build {

namespace {

using namespace point_math;

// The dash lengths as drawn; none that a reader could refuse or loop on (a negative
// length, or lengths that add up to nothing), which draw solid instead.
std::vector<double> drawable_dash(const std::vector<double>& pattern) {
  // The tests look at the narrowed lengths, the ones that are written. {3, -1} and {0, 0} come
  // back empty, while {0, 3} is kept because one length is above zero.
  std::vector<double> dash;
  bool any = false;
  for (const double length : pattern) {
    const double drawn = narrow(length);
    if (drawn < 0) return {};
    any = any || drawn > 0;
    dash.push_back(drawn);
  }
  return any ? dash : std::vector<double>{};
}

void write_dash(ContentWriter& content, std::span<const double> dash) {
  // The phase is 0, so a pattern starts at its first dash. An empty array is meaningful here: "[]
  // 0 d" sets a solid line again.
  content.number_array(dash).number(0).op("d");
}

double half_stroke(const Border& border) { return border.width > 0 ? border.width / 2 : 0; }

// The centre of two coordinates without overflowing their sum.
double centre(double a, double b) {
  // Two values no larger than half the greatest double can be added without overflow. Halving
  // first is kept for larger ones, as it could lose the last bit of very small numbers.
  constexpr double kHalfMax = 8.988465674311579e307;
  if (std::fabs(a) > kHalfMax || std::fabs(b) > kHalfMax) return a / 2 + b / 2;
  return (a + b) / 2;
}

}  // namespace

// Writes only the operands; the caller adds the operator once its points are complete. Every point
// that goes through here also widens the bounds.
void PathPen::point(Point p) {
  content_->real(p.x).real(p.y);
  grow(p);
}

void PathPen::move_to(Point p) {
  point(p);
  content_->op("m");
}

void PathPen::line_to(Point p) {
  point(p);
  content_->op("l");
}

// Control points count towards the bounds as well. A Bézier curve stays within the hull of its
// four points, so the box may be larger than the curve but does not cut it.
void PathPen::curve_to(Point c1, Point c2, Point end) {
  point(c1);
  point(c2);
  point(end);
  content_->op("c");
}

void PathPen::close() { content_->op("h"); }

// The two axes are tracked apart, so a NaN on one does not lose the other. After (NaN, 5) and (2,
// 3) the box runs from 2 to 2 in x and from 3 to 5 in y. The first number on an axis replaces the
// stored limits instead of being compared with them.
void PathPen::grow(Point p) {
  drawn_ = true;
  if (!std::isnan(p.x)) {
    const double x = narrow(p.x);
    min_x_ = has_x_ ? std::min(min_x_, x) : x;
    max_x_ = has_x_ ? std::max(max_x_, x) : x;
    has_x_ = true;
  }
  if (!std::isnan(p.y)) {
    const double y = narrow(p.y);
    min_y_ = has_y_ ? std::min(min_y_, y) : y;
    max_y_ = has_y_ ? std::max(max_y_, y) : y;
    has_y_ = true;
  }
}

std::optional<PathBounds> PathPen::bounds() const {
  // A path whose coordinates were all NaN on one axis still counts as drawn; that axis then
  // reports the limits the pen was created with.
  if (!drawn_) return std::nullopt;
  return PathBounds{.min_x = min_x_, .min_y = min_y_, .max_x = max_x_, .max_y = max_y_};
}

void write_border_dash(ContentWriter& content, const std::vector<double>& pattern) {
  const std::vector<double> dash = drawable_dash(pattern);
  // With nothing drawable no operator is written and the dash already in force stays. stroke_setup
  // differs: for a dashed border it writes the empty array, which makes the line solid.
  if (!dash.empty()) write_dash(content, dash);
}

// A width of zero or less writes nothing and returns false, which callers hand to paint_path so
// that the path is not stroked. Otherwise caps and joins are set round.
bool stroke_setup(ContentWriter& content, const Border& border, const content::Colour& stroke) {
  if (border.width <= 0) return false;
  write_stroke_colour(stroke, content);
  content.op("w", {border.width});
  content.op("J", {1});
  content.op("j", {1});
  if (const auto* dashed = std::get_if<border::Dashed>(&border.style)) {
    const std::vector<double> dash = drawable_dash(dashed->pattern);
    write_dash(content, dash);
  }
  return true;
}

// With continue_path the first point is joined by a line to the subpath already open, so the pen
// must have a current point by then. Smoothing needs at least three points; two are joined by a
// straight line.
void open_path(PathPen& pen, std::span<const Point> points, bool smooth, bool continue_path) {
  if (points.empty()) return;
  if (continue_path) {
    pen.line_to(points[0]);
  } else {
    pen.move_to(points[0]);
  }
  const std::size_t n = points.size();
  if (smooth && n > 2) {
    // Indexes before the first or after the last point give the end point itself, so the curve
    // needs no special case at its ends. The index is signed because i - 2 is -1 on the first
    // pass.
    const auto at = [&](std::ptrdiff_t i) {
      return points[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(n) - 1))];
    };
    // Each control point lies a sixth of the way along the chord between a point's two neighbours,
    // so the curve passes through the points without a kink. For (0, 0), (6, 0), (12, 6) the first
    // curve has controls (1, 0) and (4, -1), and the second starts towards (8, 1), the same
    // direction in which the first one arrives.
    for (std::ptrdiff_t i = 1; i < static_cast<std::ptrdiff_t>(n); ++i) {
      const Point c1 = at(i - 1) + (1.0 / 6) * (at(i) - at(i - 2));
      const Point c2 = at(i) - (1.0 / 6) * (at(i + 1) - at(i - 1));
      pen.curve_to(c1, c2, at(i));
    }
    return;
  }
  for (std::size_t i = 1; i < n; ++i) pen.line_to(points[i]);
}

void closed_polygon(PathPen& pen, std::span<const Point> points) {
  if (points.empty()) return;
  pen.move_to(points[0]);
  for (std::size_t i = 1; i < points.size(); ++i) pen.line_to(points[i]);
  pen.close();
}

// Four quarter curves starting from the point at cx + rx, with control points set off by kKappa
// times the radius of their axis.
void ellipse_path(PathPen& pen, double cx, double cy, double rx, double ry) {
  const double kx = kKappa * rx;
  const double ky = kKappa * ry;
  pen.move_to({cx + rx, cy});
  pen.curve_to({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  pen.curve_to({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  pen.curve_to({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  pen.curve_to({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  pen.close();
}

// Replaces a polygon's outline by half circles that bulge outwards. The bump ends are spread
// evenly over the whole perimeter, so they need not fall on the corners.
void cloudy_polygon(PathPen& pen, std::span<const Point> points, double intensity) {
  if (points.empty()) return;
  const std::size_t n = points.size();
  const auto next = [&](std::size_t i) { return points[i + 1 == n ? 0 : i + 1]; };
  double perimeter = 0;
  double area = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Sums the side lengths and, by the cross products, twice the signed area. Only the sign of
    // the area is used later, to tell which side is outside.
    perimeter += length(next(i) - points[i]);
    area += points[i].x * next(i).y - next(i).x * points[i].y;
  }
  // An infinite perimeter has no usable step length, so the plain polygon is drawn instead.
  if (std::isinf(perimeter)) {
    closed_polygon(pen, points);
    return;
  }
  if (!(perimeter > 0)) return;

  // Rounded halves away from zero; a NaN or negative count (a bad intensity) takes
  // the fewest bumps.
  const double wanted = std::round(perimeter / (8 * intensity + 4));
  // Compared as a double before the cast, so a huge or NaN count never reaches the integer
  // conversion. A 100 by 50 rectangle at intensity 1 gives 300 / 12 = 25 bumps, 12 units apart.
  const std::size_t bumps = wanted >= 4096 ? 4096 : wanted >= 3 ? static_cast<std::size_t>(wanted) : 3;

  // The bump ends, evenly spaced along the outline from the first point.
  std::vector<Point> placed;
  placed.reserve(bumps);
  const double step = perimeter / static_cast<double>(bumps);
  double walked = 0;
  // The last edge takes all the ends still to be placed, so rounding in the running length cannot
  // leave one out and placed always holds the full count. In the 100 by 50 rectangle, end 9 lies
  // at 108, past the first edge of 100, so it lands at 8 / 50 = 0.16 of the second.
  for (std::size_t i = 0; i < n && placed.size() < bumps; ++i) {
    const Point a = points[i];
    const Point b = next(i);
    const double edge = length(b - a);
    const bool last = i + 1 == n;
    while (placed.size() < bumps) {
      const double at = step * static_cast<double>(placed.size());
      if (!last && !(at < walked + edge)) break;
      const double t = edge > 0 ? std::clamp((at - walked) / edge, 0.0, 1.0) : 0.0;
      placed.push_back(a + t * (b - a));
    }
    walked += edge;
  }

  // perpendicular turns to the left, which is the inside of a counter-clockwise outline (positive
  // area), so the normal is flipped there and kept for a clockwise one.
  const double side = area < 0 ? 1 : -1;
  pen.move_to(placed[0]);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Point a = placed[i];
    const Point b = placed[i + 1 == placed.size() ? 0 : i + 1];
    const Point d = b - a;
    const double chord = length(d);
    const double r = chord / 2;
    // Two ends at the same place have no direction to divide by. Skipping them leaves no gap,
    // since the current point is already where the next bump starts.
    if (!(r > 0)) continue;
    const Point u = (1 / chord) * d;
    const Point normal = side * perpendicular(u);
    const Point apex = 0.5 * (a + b) + r * normal;
    const double k = kKappa * r;
    pen.curve_to(a + k * normal, apex - k * u, apex);
    pen.curve_to(apex + k * u, b + k * normal, b);
  }
  pen.close();
}

// A path with neither fill nor stroke is still ended, by n, so that it does not run on into the
// next one.
void paint_path(ContentWriter& content, const std::optional<content::Colour>& fill, bool stroke) {
  if (!fill) {
    content.op(stroke ? "S" : "n");
    return;
  }
  write_fill_colour(*fill, content);
  content.op(stroke ? "B" : "f");
}

// Each ending is a path of its own, painted at once. The direction passed in must have length 1
// and point away from the line, as the offsets are multiples of it. The dash is cleared first so
// that a dashed line still gets solid endings.
void line_endings(PathPen& pen, LineEndings codes, const LineEndingRequest& request,
                  const std::optional<content::Colour>& fill, bool stroke, double line_width) {
  if (codes[0] == LineEnding::None && codes[1] == LineEnding::None) return;
  write_dash(pen.content(), {});
  // A width of 2 gives size 12, half 6 and arrow about 6.93. An arrowhead is thus 12 long and
  // 13.86 across, with three equal sides.
  const double size = (line_width > 0 ? line_width : 0) * 3 + 6;
  const double half = size / 2;
  const double arrow = 0.57735027 * size;
  const auto ending = [&](LineEnding code, Point g, Point h) {
    const Point p = perpendicular(h);
    const auto polygon = [&](std::initializer_list<Point> corners) {
      closed_polygon(pen, std::span<const Point>(corners.begin(), corners.size()));
      paint_path(pen.content(), fill, stroke);
    };
    // Drawn without a fill whatever the interior colour, because the two strokes do not enclose an
    // area.
    const auto open_arrow = [&](Point base) {
      pen.move_to(base + arrow * p);
      pen.line_to(g);
      pen.line_to(base - arrow * p);
      paint_path(pen.content(), std::nullopt, stroke);
    };
    switch (code) {
      case LineEnding::None:
        return;
      case LineEnding::Square:
        polygon({g + half * h + half * p, g - half * h + half * p, g - half * h - half * p, g + half * h - half * p});
        return;
      case LineEnding::Circle:
        ellipse_path(pen, g.x, g.y, half, half);
        paint_path(pen.content(), fill, stroke);
        return;
      case LineEnding::Diamond:
        polygon({g + half * h, g + half * p, g - half * h, g - half * p});
        return;
      case LineEnding::OpenArrow:
        open_arrow(g - size * h);
        return;
      case LineEnding::ROpenArrow:
        open_arrow(g + size * h);
        return;
      case LineEnding::ClosedArrow:
      case LineEnding::RClosedArrow: {
        // The tip is on the end point in both cases. The base lies back along the line for
        // ClosedArrow and beyond the end for RClosedArrow, which therefore points the other way.
        const Point base = code == LineEnding::ClosedArrow ? g - size * h : g + size * h;
        polygon({base + arrow * p, g, base - arrow * p});
        return;
      }
      case LineEnding::Butt:
        pen.move_to(g + half * p);
        pen.line_to(g - half * p);
        paint_path(pen.content(), std::nullopt, stroke);
        return;
      case LineEnding::Slash: {
        // The line's direction turned 60 degrees counter-clockwise and scaled to half the size, so
        // the slash is size long and centred on the end point.
        const Point q = half * Point{0.5 * h.x - 0.8660254 * h.y, 0.8660254 * h.x + 0.5 * h.y};
        pen.move_to(g + q);
        pen.line_to(g - q);
        paint_path(pen.content(), std::nullopt, stroke);
        return;
      }
    }
  };
  ending(codes[0], request.start, request.start_direction);
  ending(codes[1], request.end, request.end_direction);
}

double draw_shape(PathPen& pen, const ShapeRequest& shape, const content::Colour& stroke,
                  const std::optional<content::Colour>& interior) {
  const bool stroked = stroke_setup(pen.content(), shape.border, stroke);
  const WireRect& r = shape.rect;
  const double cx = centre(r.x0, r.x1);
  const double cy = centre(r.y0, r.y1);
  // Halving each side before subtracting keeps a very wide rectangle from overflowing.
  const double rx = r.x1 / 2 - r.x0 / 2;
  const double ry = r.y1 / 2 - r.y0 / 2;
  const auto* cloudy = std::get_if<border::Cloudy>(&shape.border.style);
  const std::array<Point, 4> corners{Point{r.x0, r.y0}, Point{r.x1, r.y0}, Point{r.x1, r.y1}, Point{r.x0, r.y1}};
  if (cloudy != nullptr && cloudy->intensity > 0) {
    if (shape.kind == ShapeKind::Square) {
      cloudy_polygon(pen, corners, cloudy->intensity);
    } else {
      // The cloud works on polygons, so the ellipse is first approximated by 48 points.
      std::array<Point, 48> around{};
      for (std::size_t i = 0; i < around.size(); ++i) {
        const double angle = static_cast<double>(i) * 2 * std::numbers::pi / 48;
        around[i] = {cx + rx * std::cos(angle), cy + ry * std::sin(angle)};
      }
      cloudy_polygon(pen, around, cloudy->intensity);
    }
  } else if (shape.kind == ShapeKind::Square) {
    closed_polygon(pen, corners);
  } else {
    ellipse_path(pen, cx, cy, rx, ry);
  }
  paint_path(pen.content(), interior, stroked);
  return stroked ? half_stroke(shape.border) : 0;
}

double draw_poly(PathPen& pen, const PolyRequest& poly, const content::Colour& stroke,
                 const std::optional<content::Colour>& interior) {
  const bool stroked = stroke_setup(pen.content(), poly.border, stroke);
  const std::span<const Point> v = poly.vertices;
  if (poly.kind == PolyKind::Polygon) {
    const auto* cloudy = std::get_if<border::Cloudy>(&poly.border.style);
    if (cloudy != nullptr && cloudy->intensity > 0) {
      cloudy_polygon(pen, v, cloudy->intensity);
    } else {
      closed_polygon(pen, v);
    }
    paint_path(pen.content(), interior, stroked);
    return stroked ? half_stroke(poly.border) : 0;
  }
  // A polyline's own path is never filled; the interior colour goes only to its line endings.
  open_path(pen, v, false, false);
  paint_path(pen.content(), std::nullopt, stroked);
  if (!v.empty()) {
    const Point first = v.front();
    const Point last = v.back();
    // The direction comes from the nearest vertex that differs from the end, so repeated points do
    // no harm: (0, 0), (0, 0), (3, 4) gives (-0.6, -0.8). If there is no such vertex the endings
    // point left and right.
    Point start_direction{-1, 0};
    for (std::size_t i = 1; i < v.size(); ++i) {
      const double distance = length(first - v[i]);
      if (distance > 0) {
        start_direction = (1 / distance) * (first - v[i]);
        break;
      }
    }
    Point end_direction{1, 0};
    // The decrement in the condition makes the loop start at the last vertex but one and stop
    // after index 0, with no unsigned wrap inside the body.
    for (std::size_t i = v.size() - 1; i-- > 0;) {
      const double distance = length(last - v[i]);
      if (distance > 0) {
        end_direction = (1 / distance) * (last - v[i]);
        break;
      }
    }
    line_endings(pen, poly.ends,
                 {.start = first, .start_direction = start_direction, .end = last, .end_direction = end_direction},
                 interior, stroked, poly.border.width);
  }
  return stroked ? half_stroke(poly.border) : 0;
}

}  // namespace osmirapdf::build
