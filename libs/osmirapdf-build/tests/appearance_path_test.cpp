/*
 * Checks the path drawing behind borders, shapes, polygons and line endings by comparing the
 * operators it writes. Each test gives a ContentWriter to a PathPen; the drawing functions write
 * through the pen, which also gathers the bounds of what was drawn. The lower-level functions
 * (stroke setup, open paths, cloudy outlines, line endings) are tested first, then draw_shape and
 * draw_poly, which combine them with the painting operator. Where curves are too many to spell
 * out, they are counted instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "appearance_support.hpp"
#include "osmirapdf/build/appearance/path.hpp"

namespace osmirapdf::build {
namespace {

using testing::kNaN;
// Stroking in red and filling in blue makes a mix-up visible: the stroke shows as "1 0 0 RG" and
// the fill as "0 0 1 rg".
const content::Colour kRed = content::colour::Rgb{1, 0, 0};

// Counts lines whose last word is op. It relies on the writer putting one operation on each line.
std::size_t count_ops(const std::string& text, std::string_view op) {
  std::size_t count = 0;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The size test must come first: the subtraction is unsigned, and compare throws when its
    // position is past the end. The last test asks for a space before the operator, so "c" does
    // not match a longer operator ending in c.
    if (line.size() >= op.size() && line.compare(line.size() - op.size(), op.size(), op) == 0 &&
        (line.size() == op.size() || line[line.size() - op.size() - 1] == ' '))
      ++count;
  }
  return count;
}

Border dashed(std::vector<double> pattern, double width = 1) {
  return {.width = width, .style = border::Dashed{std::move(pattern)}};
}
Border cloudy(double intensity, double width = 1) { return {.width = width, .style = border::Cloudy{intensity}}; }

// The result tells the caller whether to stroke at all. A width of 0 or less returns false and
// writes nothing, not even the colour. A NaN width still strokes, written as 0, which PDF takes as
// the thinnest line a device can draw. In a dash, NaN also becomes 0, and the pattern survives as
// long as another length is positive: {NaN, 2} gives [0 2].
TEST(PathGeometryTest, StrokeSetupIsRoundWhateverTheBorderAndDashesFromPhaseZero) {
  struct Case {
    const char* name;
    Border border;
    bool stroked;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"solid", {}, true, "1 0 0 RG\n1 w\n1 J\n1 j"},
      {"dashed 3 2", dashed({3, 2}, 2.5), true, "1 0 0 RG\n2.5 w\n1 J\n1 j\n[3 2] 0 d"},
      {"cloudy", cloudy(1), true, "1 0 0 RG\n1 w\n1 J\n1 j"},
      {"width 0", {.width = 0, .style = {}}, false, ""},
      {"negative width", dashed({3}, -1), false, ""},
      {"NaN width strokes at 0", {.width = kNaN, .style = {}}, true, "1 0 0 RG\n0 w\n1 J\n1 j"},
      // A dash a reader could refuse or spin on draws solid.
      {"all-zero dash", dashed({0, 0}), true, "1 0 0 RG\n1 w\n1 J\n1 j\n[] 0 d"},
      {"negative dash", dashed({4, -1}), true, "1 0 0 RG\n1 w\n1 J\n1 j\n[] 0 d"},
      {"NaN dash", dashed({kNaN, 2}), true, "1 0 0 RG\n1 w\n1 J\n1 j\n[0 2] 0 d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentWriter content;
    EXPECT_EQ(stroke_setup(content, c.border, kRed), c.stroked);
    EXPECT_EQ(content.text(), c.text);
  }
}

TEST(PathGeometryTest, OpenPathsAreStraightOrACatmullRomSplineThroughThePoints) {
  // Each control point lies a sixth of the way along the vector between the neighbours of its
  // point. At (6, 6) the neighbours are (0, 0) and (12, 0), so the offset is (2, 0), giving (4, 6)
  // before it and (8, 6) after. An end point stands in for its absent neighbour: (0, 0) plus a
  // sixth of (6, 6) is (1, 1).
  const std::vector<Point> points = {{0, 0}, {6, 6}, {12, 0}};
  ContentWriter smooth;
  PathPen pen(smooth);
  open_path(pen, points, true, false);
  EXPECT_EQ(smooth.text(), "0 0 m\n1 1 4 6 6 6 c\n8 6 11 1 12 0 c");
  EXPECT_EQ(pen.bounds(), (PathBounds{0, 0, 12, 6}));

  ContentWriter straight;
  PathPen continued(straight);
  // The last argument continues a path already begun, so the first point is reached with "l"
  // instead of "m".
  open_path(continued, points, false, true);
  EXPECT_EQ(straight.text(), "0 0 l\n6 6 l\n12 0 l");

  // Two points are never smoothed; nothing at all draws nothing.
  ContentWriter two;
  PathPen pen_two(two);
  open_path(pen_two, std::span(points).first(2), true, false);
  EXPECT_EQ(two.text(), "0 0 m\n6 6 l");
  ContentWriter none;
  PathPen empty(none);
  open_path(empty, {}, true, false);
  closed_polygon(empty, {});
  cloudy_polygon(empty, {}, 1);
  EXPECT_TRUE(none.empty());
  // Bounds are empty until something is drawn, so they have to be tested before being
  // dereferenced.
  EXPECT_FALSE(empty.bounds());
}

TEST(PathGeometryTest, CloudyOutlinesTakeBumpsByPerimeterAndBulgeOutwards) {
  const std::vector<Point> square = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
  // The same square with its points reversed. The bulge direction has to follow from the outline's
  // orientation, or these bumps would point inwards.
  const std::vector<Point> clockwise(square.rbegin(), square.rend());
  struct Case {
    const char* name;
    std::vector<Point> outline;
    double intensity;
    std::size_t bumps;
  };
  // At intensity 1 there is one bump for each 12 units, so the perimeter of 300 gives 25; at
  // intensity 0 the spacing is 4, giving 75. The count is held between 3 and 4096: the tiny
  // square's perimeter of 4 would give less than one bump, and the huge one's 4,000,000 would give
  // over 333,000. NaN intensity falls to the minimum.
  const std::vector<Case> cases = {
      {"intensity 1", square, 1, 25},
      {"intensity 0", square, 0, 75},
      {"clockwise", clockwise, 1, 25},
      {"tiny", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1, 3},
      {"huge", {{0, 0}, {1e6, 0}, {1e6, 1e6}, {0, 1e6}}, 1, 4096},
      {"NaN intensity", square, kNaN, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentWriter content;
    PathPen pen(content);
    cloudy_polygon(pen, c.outline, c.intensity);
    // Each bump is made of two curves, all in one closed subpath: one "m" at the start and one "h"
    // at the end.
    EXPECT_EQ(count_ops(content.text(), "c"), 2 * c.bumps);
    EXPECT_EQ(count_ops(content.text(), "m"), 1u);
    EXPECT_EQ(content.text().substr(content.text().size() - 2), "\nh");
    if (c.bumps == 25) {
      // Bumps of radius 6 stand out on every side, whichever way the outline runs.
      const PathBounds b = *pen.bounds();
      EXPECT_NEAR(b.min_x, -6, 0.01);
      EXPECT_NEAR(b.min_y, -6, 0.01);
      EXPECT_NEAR(b.max_x, 106, 0.01);
      EXPECT_NEAR(b.max_y, 56, 0.01);
    }
  }

  // An outline whose perimeter overflows is drawn plain; one of no length not at all.
  ContentWriter overflowing;
  PathPen pen(overflowing);
  // The first side is 2e308 long, beyond the largest double, so the perimeter is infinite and no
  // bump count can come from it. The zeros are the coordinates themselves, too large for a float.
  cloudy_polygon(pen, std::vector<Point>{{-1e308, -1e308}, {1e308, -1e308}, {1e308, 1e308}}, 1);
  EXPECT_EQ(overflowing.text(), "0 0 m\n0 0 l\n0 0 l\nh");
  ContentWriter point;
  PathPen at_point(point);
  cloudy_polygon(at_point, std::vector<Point>{{5, 5}, {5, 5}}, 1);
  // A NaN coordinate spoils the perimeter too, but here nothing is drawn, unlike the infinite case
  // above.
  cloudy_polygon(at_point, std::vector<Point>{{kNaN, 5}, {5, 5}}, 1);
  EXPECT_TRUE(point.empty());
}

TEST(PathGeometryTest, LineEndingsAreSizedByTheWidthAndNeverDashed) {
  struct Case {
    const char* name;
    LineEndings codes;
    const char* text;
  };
  // A line of width 1 from (0, 0) to (100, 0): endings of size 9, half size 4.5 and
  // arrow half-width 5.196152.
  const std::vector<Case> cases = {
      {"none", {LineEnding::None, LineEnding::None}, ""},
      {"open arrow", {LineEnding::None, LineEnding::OpenArrow}, "[] 0 d\n91 5.196152 m\n100 0 l\n91 -5.196152 l\nS"},
      {"reversed open arrow", {LineEnding::None, LineEnding::ROpenArrow},
       "[] 0 d\n109 5.196152 m\n100 0 l\n109 -5.196152 l\nS"},
      {"closed arrow", {LineEnding::ClosedArrow, LineEnding::None},
       "[] 0 d\n9 -5.196152 m\n0 0 l\n9 5.196152 l\nh\n0 0 1 rg\nB"},
      {"square", {LineEnding::None, LineEnding::Square},
       "[] 0 d\n104.5 4.5 m\n95.5 4.5 l\n95.5 -4.5 l\n104.5 -4.5 l\nh\n0 0 1 rg\nB"},
      {"diamond", {LineEnding::None, LineEnding::Diamond},
       "[] 0 d\n104.5 0 m\n100 4.5 l\n95.5 0 l\n100 -4.5 l\nh\n0 0 1 rg\nB"},
      {"butt", {LineEnding::None, LineEnding::Butt}, "[] 0 d\n100 4.5 m\n100 -4.5 l\nS"},
      {"slash", {LineEnding::None, LineEnding::Slash}, "[] 0 d\n102.25 3.8971143 m\n97.75 -3.8971143 l\nS"},
  };
  // Both directions point away from the line. An arrow's base lies back along its direction: at
  // the end 100 - 9 = 91, at the start 0 + 9 = 9.
  const LineEndingRequest line{.start = {0, 0}, .start_direction = {-1, 0}, .end = {100, 0}, .end_direction = {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentWriter content;
    PathPen pen(content);
    line_endings(pen, c.codes, line, content::colour::Rgb{0, 0, 1}, true, 1);
    EXPECT_EQ(content.text(), c.text);
  }

  ContentWriter circle;
  PathPen pen(circle);
  // With neither interior nor stroke the closed path must still be ended, which "n" does without
  // painting.
  line_endings(pen, {LineEnding::Circle, LineEnding::None}, line, std::nullopt, false, -3);
  EXPECT_EQ(count_ops(circle.text(), "c"), 4u);
  EXPECT_EQ(circle.text().substr(circle.text().size() - 4), "\nh\nn");
  EXPECT_EQ(pen.bounds(), (PathBounds{-3, -3, 3, 3})) << "a negative width counts as 0: size 6";
}

TEST(PathGeometryTest, ShapesAndPolygons) {
  struct Case {
    const char* name;
    std::function<double(PathPen&)> draw;
    const char* text;
    // What the draw call returns: half the stroke width, or 0 when nothing is stroked. Line
    // endings do not enter into it: butts reaching 4.5 from the line still give 0.5.
    double reach;
  };
  const content::Colour blue = content::colour::Rgb{0, 0, 1};
  const std::vector<Point> line = {{0, 0}, {10, 0}};
  const std::vector<Point> same = {{5, 5}, {5, 5}};
  const std::vector<Point> one = {{5, 5}};
  const std::vector<Point> triangle = {{0, 0}, {10, 0}, {5, 8}};
  const Border none{.width = 0, .style = {}};
  // The lambdas capture the points, colours and border above by reference, so those must outlive
  // the loop. Fill and stroke together choose the painting operator: "f" for fill alone, "S" for
  // stroke alone, "B" for both, "n" for neither.
  const std::vector<Case> cases = {
      {"unstroked square filled",
       [&](PathPen& pen) {
         return draw_shape(pen, {.rect = {0, 0, 10, 5}, .border = none, .kind = ShapeKind::Square}, kRed, blue);
       },
       "0 0 m\n10 0 l\n10 5 l\n0 5 l\nh\n0 0 1 rg\nf", 0},
      {"unstroked square empty",
       [&](PathPen& pen) {
         return draw_shape(pen, {.rect = {0, 0, 10, 5}, .border = none, .kind = ShapeKind::Square}, kRed,
                           std::nullopt);
       },
       "0 0 m\n10 0 l\n10 5 l\n0 5 l\nh\nn", 0},
      {"stroked circle",
       [&](PathPen& pen) {
         // The ellipse starts at its rightmost point and takes four curves, with control points at
         // 0.5522847 of each radius: 10 + 5.522847 = 15.522847. The rect is used as given, not
         // inset by half the border.
         return draw_shape(pen, {.rect = {0, 0, 20, 10}, .border = {.width = 2, .style = {}}, .kind = ShapeKind::Circle},
                           kRed, std::nullopt);
       },
       "1 0 0 RG\n2 w\n1 J\n1 j\n20 5 m\n20 7.7614236 15.522847 10 10 10 c\n4.4771523 10 0 7.7614236 0 5 c\n"
       "0 2.2385762 4.4771523 0 10 0 c\n15.522847 0 20 2.2385762 20 5 c\nh\nS",
       1},
      {"polygon",
       [&](PathPen& pen) {
         return draw_poly(pen, {.vertices = triangle, .border = {}, .ends = {}, .kind = PolyKind::Polygon}, kRed, blue);
       },
       "1 0 0 RG\n1 w\n1 J\n1 j\n0 0 m\n10 0 l\n5 8 l\nh\n0 0 1 rg\nB", 0.5},
      {"polyline with dashed line and solid endings",
       [&](PathPen& pen) {
         // The dash is cleared once, after the line is stroked and before the first ending;
         // clearing it earlier would make the line solid too.
         return draw_poly(pen,
                          {.vertices = line, .border = dashed({3, 2}),
                           .ends = {LineEnding::Butt, LineEnding::Butt}, .kind = PolyKind::PolyLine},
                          kRed, blue);
       },
       "1 0 0 RG\n1 w\n1 J\n1 j\n[3 2] 0 d\n0 0 m\n10 0 l\nS\n[] 0 d\n0 -4.5 m\n0 4.5 l\nS\n10 4.5 m\n10 -4.5 l\nS",
       0.5},
      {"polyline of coinciding points faces outwards along x",
       [&](PathPen& pen) {
         // Coinciding points give no direction, so the start faces -x and the end +x. With both
         // tips at x = 5, the bases fall at 14 and -4.
         return draw_poly(pen,
                          {.vertices = same, .border = {}, .ends = {LineEnding::OpenArrow, LineEnding::OpenArrow},
                           .kind = PolyKind::PolyLine},
                          kRed, std::nullopt);
       },
       "1 0 0 RG\n1 w\n1 J\n1 j\n5 5 m\n5 5 l\nS\n[] 0 d\n14 -0.19615243 m\n5 5 l\n14 10.196153 l\nS\n"
       "-4 10.196153 m\n5 5 l\n-4 -0.19615243 l\nS",
       0.5},
      {"single-point polyline",
       [&](PathPen& pen) {
         // One point gives a path with a move and no segment, yet the requested ending is still
         // drawn around it, from 5 - 4.5 to 5 + 4.5.
         return draw_poly(pen,
                          {.vertices = one, .border = {}, .ends = {LineEnding::Butt, LineEnding::None},
                           .kind = PolyKind::PolyLine},
                          kRed, std::nullopt);
       },
       "1 0 0 RG\n1 w\n1 J\n1 j\n5 5 m\nS\n[] 0 d\n5 0.5 m\n5 9.5 l\nS", 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContentWriter content;
    PathPen pen(content);
    EXPECT_EQ(c.draw(pen), c.reach);
    EXPECT_EQ(content.text(), c.text);
  }
}

TEST(PathGeometryTest, CloudyShapesAndNotFiniteRects) {
  ContentWriter square;
  PathPen square_pen(square);
  draw_shape(square_pen, {.rect = {0, 0, 100, 50}, .border = cloudy(1), .kind = ShapeKind::Square}, kRed,
             std::nullopt);
  // A perimeter of 300 gives 25 bumps of two curves each.
  EXPECT_EQ(count_ops(square.text(), "c"), 50u);

  // A circle's cloud runs over 48 points of the ellipse, about 242 long: 20 bumps. At
  // intensity 0 the border is not cloudy at all.
  for (const auto& [intensity, curves] : std::vector<std::pair<double, std::size_t>>{{1, 40}, {0, 4}}) {
    ContentWriter circle;
    PathPen circle_pen(circle);
    // Four curves are the plain ellipse. cloudy_polygon does draw bumps at intensity 0, so the
    // plain outline has to be chosen before reaching it.
    draw_shape(circle_pen, {.rect = {0, 0, 100, 50}, .border = cloudy(intensity), .kind = ShapeKind::Circle}, kRed,
               std::nullopt);
    EXPECT_EQ(count_ops(circle.text(), "c"), curves) << intensity;
  }

  // NaN is written as 0 and leaves the bounds; a rect at the ends of the range keeps
  // its centre finite.
  ContentWriter nan;
  PathPen nan_pen(nan);
  draw_shape(nan_pen, {.rect = {kNaN, 0, 10, 10}, .border = {}, .kind = ShapeKind::Circle}, kRed, std::nullopt);
  EXPECT_EQ(nan.text().find("nan"), std::string::npos);
  EXPECT_NE(nan.text().find("\n0 5 m\n"), std::string::npos) << nan.text();
  // Just x is lost: every x derives from the NaN edge and becomes 0, while y still runs from 0 to
  // 10 around the centre at 5.
  EXPECT_EQ(nan_pen.bounds(), (PathBounds{0, 0, 0, 10}));

  ContentWriter wide;
  PathPen wide_pen(wide);
  // The rect is 3.4e308 wide, more than a double can hold, so a plain subtraction of its edges
  // gives infinity. PDF has no spelling for infinity or NaN, so neither may reach the text.
  draw_shape(wide_pen, {.rect = {-1.7e308, -1.7e308, 1.7e308, 1.7e308}, .border = cloudy(1), .kind = ShapeKind::Circle},
             kRed, std::nullopt);
  EXPECT_EQ(wide.text().find("nan"), std::string::npos);
  EXPECT_EQ(wide.text().find("inf"), std::string::npos);
}

}  // namespace
}  // namespace osmirapdf::build
