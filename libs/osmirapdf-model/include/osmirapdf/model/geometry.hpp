#pragma once

// Page geometry that needs no document: the boxes and how they clip each other,
// UserUnit values, the mapping from page space to the upright view,
// and the matrix helpers used to carry rectangles between coordinate systems.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

// Maps (x, y) to (a·x + c·y + e, b·x + d·y + f), in PDF order.
struct Matrix {
  double a = 1;
  double b = 0;
  double c = 0;
  double d = 1;
  double e = 0;
  double f = 0;
  friend bool operator==(const Matrix&, const Matrix&) = default;
};

Point transform_point(const Matrix& m, Point p);

// The affine product m1 × m2 with row vectors: the result maps a point by m1 first,
// then by m2. Every term is computed, so NaN and infinities spread as the product
// spreads them.
Matrix matrix_concat(const Matrix& m1, const Matrix& m2);

// The bounds of the four mapped corners. A coordinate that is not a number takes
// no part; an axis without any numeric coordinate spans -inf to +inf.
Rect transform_rect(const Rect& r, const Matrix& m);

// None when the determinant is zero, infinite or not a number.
std::optional<Matrix> invert_matrix(const Matrix& m);

// The effective MediaBox and the CropBox clipped to it.
struct PageBoxes {
  std::optional<Rect> media;
  std::optional<Rect> crop;
  friend bool operator==(const PageBoxes&, const PageBoxes&) = default;
};

// The part of box inside bounds; none when they do not overlap. Touching boxes
// overlap: a result of zero width or height counts.
std::optional<Rect> clip_rect(const Rect& box, const Rect& bounds);

// The boxes of a page from its effective MediaBox and CropBox: the crop is clipped
// to the media box, and falls back to the media box when the two are disjoint.
PageBoxes page_boxes_from(std::optional<Rect> media, std::optional<Rect> crop);

// A page's other box (BleedBox, TrimBox, ArtBox) clipped to the crop box, falling
// back to the crop box when they are disjoint or the box is absent.
std::optional<Rect> clip_to_crop(std::optional<Rect> box, std::optional<Rect> crop);

// Where a page's content is mapped into its upright view: the visible box, the
// scale (UserUnit), and clockwise quarter turns.
struct ViewTransform {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  double scale = 1;
  std::uint8_t rotation = 0;
  friend bool operator==(const ViewTransform&, const ViewTransform&) = default;
};

struct PageGeometry {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  double user_unit = 1;    // always positive and finite
  std::uint8_t rotation = 0;  // clockwise quarter turns, 0 to 3
  bool defaulted = false;  // neither box was usable; US Letter was put in

  // A page's geometry is its view transform.
  operator ViewTransform() const {  // NOLINT: implicit by design
    return ViewTransform{x0, y0, x1, y1, user_unit, rotation};
  }
  friend bool operator==(const PageGeometry&, const PageGeometry&) = default;
};

// The default visible box when a page has none: US Letter in default units.
inline constexpr Rect kDefaultPageBox{0, 0, 612, 792};

// The visible box is the crop box when it has positive width and height, else the
// media box under the same test, else the default box with `defaulted` set. A
// user unit that is not positive and finite becomes 1.
PageGeometry page_geometry_from(const PageBoxes& boxes, std::uint8_t rotation,
                                double user_unit);

// A /UserUnit value: an integer or a real that is positive and finite.
std::optional<double> parse_user_unit(const syntax::Object& value);

// A /Rotate value as quarter turns (0 to 3), reduced modulo 360 first (-90 is 270).
// Integers count, and reals without a fractional part; a value that is not a
// multiple of 90 gives none.
std::optional<std::uint8_t> parse_rotate(const syntax::Object& object);

// The smallest rectangle that holds every point of every list (the area a set of
// paths covers); none when there is no point. A NaN coordinate never wins against a
// number; an axis with nothing but NaN keeps NaN, the one way this Rect is not finite.
std::optional<Rect> point_bounds(std::span<const std::vector<std::array<double, 2>>> lists);

// Page space to the view, whose origin is the top-left corner of the rotated box,
// x to the right and y downwards.
Point point_to_view(const ViewTransform& t, Point p);
// The bounds of the two mapped corners.
Rect rect_to_view(const ViewTransform& t, const Rect& r);
// The view back to page space: the inverse of point_to_view. A scale of 0 gives
// infinite entries, which an invertibility test rejects.
Matrix view_to_page_matrix(const ViewTransform& t);

}  // namespace osmirapdf::model
