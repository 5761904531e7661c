#pragma once

// The path geometry appearance streams share: strokes set up from a border, open and
// closed paths, ellipses, cloudy outlines, line endings, and the two composite
// drawings of shapes and polygons. A pen writes the operations and keeps the bounds of
// every point it wrote, control points included, so that a caller can size its box
// from what was drawn.

#include <optional>
#include <span>
#include <vector>

#include "osmirapdf/build/annot_specs.hpp"
#include "osmirapdf/build/appearance/content_writer.hpp"
#include "osmirapdf/build/border.hpp"
#include "osmirapdf/build/specs.hpp"
#include "osmirapdf/content/edit/edits.hpp"

namespace osmirapdf::build {

// The smallest rectangle holding the points drawn.
struct PathBounds {
  double min_x = 0;
  double min_y = 0;
  double max_x = 0;
  double max_y = 0;
  friend bool operator==(const PathBounds&, const PathBounds&) = default;
};

class PathPen {
 public:
  explicit PathPen(ContentWriter& content) : content_(&content) {}

  void move_to(Point p);
  void line_to(Point p);
  void curve_to(Point c1, Point c2, Point end);
  void close();

  // A NaN coordinate leaves its side of the bounds alone; any other counts as the
  // float it is written as, so a coordinate too large to draw is bounded where it is
  // drawn, at 0.
  void grow(Point p);

  // None until a point was drawn. An axis that only ever saw NaN spans 0.
  std::optional<PathBounds> bounds() const;
  ContentWriter& content() { return *content_; }

 private:
  void point(Point p);

  ContentWriter* content_;
  bool drawn_ = false;
  double min_x_ = 0;
  double min_y_ = 0;
  double max_x_ = 0;
  double max_y_ = 0;
  bool has_x_ = false;
  bool has_y_ = false;
};

// The stroke colour, width, round cap and join, and a dashed style's dash; nothing,
// and false, for a width of 0 or less.
bool stroke_setup(ContentWriter& content, const Border& border, const content::Colour& stroke);

// The dash of a border drawn from the pattern; nothing for a pattern that draws solid
// (empty, a negative length, or lengths that add up to nothing).
void write_border_dash(ContentWriter& content, const std::vector<double>& pattern);

// m (l when continuing) to the first point, then l to each further one, or with
// smooth and more than two points a Catmull-Rom spline through them all.
void open_path(PathPen& pen, std::span<const Point> points, bool smooth, bool continue_path);
void closed_polygon(PathPen& pen, std::span<const Point> points);
// Half circles over the outline, bulging outwards whichever way it runs; 3 to 4096 of
// them, fewer for a higher intensity.
void cloudy_polygon(PathPen& pen, std::span<const Point> points, double intensity);
void ellipse_path(PathPen& pen, double cx, double cy, double rx, double ry);
// S or n without a fill; with one its colour, then B or f.
void paint_path(ContentWriter& content, const std::optional<content::Colour>& fill, bool stroke);

// Both ends of a line: where each is and the unit direction pointing away from the
// line there.
struct LineEndingRequest {
  Point start;
  Point start_direction;
  Point end;
  Point end_direction;
};
void line_endings(PathPen& pen, LineEndings codes, const LineEndingRequest& request,
                  const std::optional<content::Colour>& fill, bool stroke, double line_width);

struct ShapeRequest {
  WireRect rect;
  Border border;
  ShapeKind kind = ShapeKind::Square;
};
struct PolyRequest {
  std::span<const Point> vertices;
  Border border;
  LineEndings ends{LineEnding::None, LineEnding::None};
  PolyKind kind = PolyKind::Polygon;
};

// Each answers how far the stroke reaches beyond the path: half the border width when
// it is stroked, else 0.
double draw_shape(PathPen& pen, const ShapeRequest& shape, const content::Colour& stroke,
                  const std::optional<content::Colour>& interior);
double draw_poly(PathPen& pen, const PolyRequest& poly, const content::Colour& stroke,
                 const std::optional<content::Colour>& interior);

}  // namespace osmirapdf::build
