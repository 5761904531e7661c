/*
 * Does the arithmetic for page boxes and coordinates: affine matrices, rectangle bounds and
 * clipping, the choice of a page's visible box, and the mapping between page and view space. Page
 * boxes are settled first by page_boxes_from and then reduced by page_geometry_from to one visible
 * box, a quarter-turn rotation and a unit. In page space y grows upwards, in view space downwards,
 * so the view functions flip an axis as well as rotate and scale.
 */
#include "osmirapdf/model/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace osmirapdf::model {
namespace {

// Running bounds of one axis that skip NaN coordinates.
struct AxisBounds {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  // Tells an axis that received no usable value from one with real bounds, as the starting
  // infinities are inverted and must not leak out.
  bool seen = false;

  void add(double v) {
    if (std::isnan(v)) return;
    low = std::min(low, v);
    high = std::max(high, v);
    seen = true;
  }
  // The plain versions report an axis without values as unbounded; the NaN versions report it as
  // unknown.
  double lower() const { return seen ? low : -std::numeric_limits<double>::infinity(); }
  double lower_or_nan() const { return seen ? low : std::numeric_limits<double>::quiet_NaN(); }
  double upper_or_nan() const { return seen ? high : std::numeric_limits<double>::quiet_NaN(); }
  double upper() const { return seen ? high : std::numeric_limits<double>::infinity(); }
};

// False for inverted rectangles and for any NaN coordinate, since such comparisons fail.
bool has_area(const Rect& r) { return r.x2 > r.x1 && r.y2 > r.y1; }

}  // namespace

Point transform_point(const Matrix& m, Point p) {
  return Point{m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

// The result applies m1 first and then m2, so the order of the arguments matters.
Matrix matrix_concat(const Matrix& m1, const Matrix& m2) {
  return Matrix{m1.a * m2.a + m1.b * m2.c,        m1.a * m2.b + m1.b * m2.d,
                m1.c * m2.a + m1.d * m2.c,        m1.c * m2.b + m1.d * m2.d,
                m1.e * m2.a + m1.f * m2.c + m2.e, m1.e * m2.b + m1.f * m2.d + m2.f};
}

Rect transform_rect(const Rect& r, const Matrix& m) {
  AxisBounds xs;
  AxisBounds ys;
  // All four corners are needed because a rotation or skew can make any of them the extreme one.
  for (const Point corner : {Point{r.x1, r.y1}, Point{r.x2, r.y1}, Point{r.x1, r.y2},
                             Point{r.x2, r.y2}}) {
    const Point p = transform_point(m, corner);
    xs.add(p.x);
    ys.add(p.y);
  }
  return Rect{xs.lower(), ys.lower(), xs.upper(), ys.upper()};
}

std::optional<Rect> point_bounds(std::span<const std::vector<std::array<double, 2>>> lists) {
  AxisBounds xs;
  AxisBounds ys;
  bool any = false;
  for (const auto& list : lists) {
    for (const auto& [x, y] : list) {
      xs.add(x);
      ys.add(y);
      any = true;
    }
  }
  // No points at all gives nullopt, while points made only of NaN give a rectangle of NaN.
  if (!any) return std::nullopt;
  return Rect{xs.lower_or_nan(), ys.lower_or_nan(), xs.upper_or_nan(), ys.upper_or_nan()};
}

std::optional<Matrix> invert_matrix(const Matrix& m) {
  const double det = m.a * m.d - m.b * m.c;
  // A zero determinant means the matrix flattens the plane and cannot be undone. For {2, 0, 0, 4,
  // 10, 20} it is 8, and the inverse is {0.5, 0, 0, 0.25, -5, -5}.
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  return Matrix{m.d / det,
                -m.b / det,
                -m.c / det,
                m.a / det,
                (m.c * m.f - m.d * m.e) / det,
                (m.b * m.e - m.a * m.f) / det};
}

std::optional<Rect> clip_rect(const Rect& box, const Rect& bounds) {
  const Rect r{std::max(box.x1, bounds.x1), std::max(box.y1, bounds.y1),
               std::min(box.x2, bounds.x2), std::min(box.y2, bounds.y2)};
  // Rectangles that only touch still meet, giving a result of zero width or height.
  if (r.x1 <= r.x2 && r.y1 <= r.y2) return r;
  return std::nullopt;
}

PageBoxes page_boxes_from(std::optional<Rect> media, std::optional<Rect> crop) {
  // A crop box wholly outside the media box is dropped in favour of the media box.
  if (media && crop) return PageBoxes{media, clip_rect(*crop, *media).value_or(*media)};
  if (media) return PageBoxes{media, media};
  return PageBoxes{std::nullopt, crop};
}

std::optional<Rect> clip_to_crop(std::optional<Rect> box, std::optional<Rect> crop) {
  // A box with no overlap is replaced by the whole crop box, not by an empty one.
  if (box && crop) return clip_rect(*box, *crop).value_or(*crop);
  return box ? box : crop;
}

PageGeometry page_geometry_from(const PageBoxes& boxes, std::uint8_t rotation,
                                double user_unit) {
  Rect visible = kDefaultPageBox;
  bool defaulted = false;
  // Crop comes first, then media, then the default; a box without area is passed over, and
  // defaulted records that neither was usable.
  if (boxes.crop && has_area(*boxes.crop)) {
    visible = *boxes.crop;
  } else if (boxes.media && has_area(*boxes.media)) {
    visible = *boxes.media;
  } else {
    defaulted = true;
  }
  // Written as a negation so that NaN is caught as well as zero and negative units.
  if (!(user_unit > 0) || !std::isfinite(user_unit)) user_unit = 1.0;
  return PageGeometry{visible.x1,     visible.y1,
                      visible.x2,     visible.y2,
                      user_unit,      static_cast<std::uint8_t>(rotation & 3),
                      defaulted};
}

std::optional<double> parse_user_unit(const syntax::Object& value) {
  const auto number = value.number();
  if (!number || !(*number > 0) || !std::isfinite(*number)) return std::nullopt;
  return *number;
}

// Returns clockwise quarter turns from 0 to 3, or nothing if the angle is not a multiple of 90.
// 450 reduces to 90 and gives 1; -90 becomes 270 and gives 3.
std::optional<std::uint8_t> parse_rotate(const syntax::Object& object) {
  std::int64_t degrees = 0;
  if (const auto* integer = object.as_integer()) {
    degrees = *integer;
  } else if (const auto* real = object.as_real()) {
    // Limits the magnitude before the cast, since converting a double outside the integer's range
    // is undefined. Fractions are refused, not rounded.
    if (!std::isfinite(*real) || std::fabs(*real) >= 1e15 || std::trunc(*real) != *real)
      return std::nullopt;
    degrees = static_cast<std::int64_t>(*real);
  } else {
    return std::nullopt;
  }
  std::int64_t reduced = degrees % 360;
  // The remainder takes the sign of the dividend in C++, so negative angles need one more full
  // turn.
  if (reduced < 0) reduced += 360;
  if (reduced % 90 != 0) return std::nullopt;
  return static_cast<std::uint8_t>(reduced / 90);
}

// Puts the view's origin at the top left of the rotated page. With x0 = 0, y0 = 0, y1 = 800 and
// scale 2, page point (10, 790) maps to (20, 20) unrotated and to (1580, 20) after one quarter
// turn.
Point point_to_view(const ViewTransform& t, Point p) {
  const double s = t.scale;
  switch (t.rotation & 3) {
    case 1: return Point{(p.y - t.y0) * s, (p.x - t.x0) * s};
    case 2: return Point{(t.x1 - p.x) * s, (p.y - t.y0) * s};
    case 3: return Point{(t.y1 - p.y) * s, (t.x1 - p.x) * s};
    default: return Point{(p.x - t.x0) * s, (t.y1 - p.y) * s};
  }
}

Rect rect_to_view(const ViewTransform& t, const Rect& r) {
  // Two opposite corners are enough because quarter turns keep the sides parallel to the axes; min
  // and max then restore the order that flipping an axis reverses.
  const Point a = point_to_view(t, Point{r.x1, r.y1});
  const Point b = point_to_view(t, Point{r.x2, r.y2});
  return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// The inverse of point_to_view, case by case, so the two must change together. The scale must not
// be zero. With scale 2, x0 = 0 and y1 = 800, view point (20, 20) goes back to (0.5 * 20, 800 -
// 0.5 * 20) = (10, 790).
Matrix view_to_page_matrix(const ViewTransform& t) {
  const double s = 1 / t.scale;
  switch (t.rotation & 3) {
    case 1: return Matrix{0, s, s, 0, t.x0, t.y0};
    case 2: return Matrix{-s, 0, 0, s, t.x1, t.y0};
    case 3: return Matrix{0, -s, -s, 0, t.x1, t.y1};
    default: return Matrix{s, 0, 0, -s, t.x0, t.y1};
  }
}

}  // namespace osmirapdf::model
