/*
 * Exercises the page geometry functions: clipping page boxes, choosing the visible box, reading
 * user units and rotations, mapping between page space and a rotated view, and the matrix and
 * bounds arithmetic underneath. The tests are independent and share only the constants below.
 * Expected values are worked out by hand and mostly compared exactly, with inputs whose results
 * are exact in binary. Page space has y pointing up and view space has y pointing down, which
 * explains many of the expected numbers.
 */
#include "osmirapdf/model/geometry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <limits>
#include <vector>

namespace osmirapdf::model {
namespace {

using syntax::Object;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Rect kLetter{0, 0, 612, 792};

TEST(GeometryTest, ClipsTheCropBoxToTheMediaBox) {
  struct Case {
    Rect crop;
    Rect expected;
  };
  const std::vector<Case> cases = {
      {{100, 100, 700, 700}, {100, 100, 612, 700}},
      {{700, 700, 800, 800}, kLetter},   // disjoint: the media box
      {{612, 0, 700, 792}, {612, 0, 612, 792}},  // touching: zero width is kept
      {{-10, -10, 1000, 1000}, kLetter},
  };
  for (const auto& c : cases) {
    // Clipping works per edge: for {100, 100, 700, 700} only x2 exceeds the media box, so 700
    // becomes 612 while y2 stays 700.
    const PageBoxes boxes = page_boxes_from(kLetter, c.crop);
    EXPECT_EQ(boxes.media, kLetter);
    EXPECT_EQ(boxes.crop, c.expected);
  }
  // A missing crop box takes the media box, but a missing media box stays missing and leaves the
  // crop box unclipped.
  EXPECT_EQ(page_boxes_from(kLetter, std::nullopt), (PageBoxes{kLetter, kLetter}));
  EXPECT_EQ(page_boxes_from(std::nullopt, Rect{1, 2, 3, 4}),
            (PageBoxes{std::nullopt, Rect{1, 2, 3, 4}}));
  EXPECT_EQ(page_boxes_from(std::nullopt, std::nullopt), PageBoxes{});
}

TEST(GeometryTest, ClipsOtherBoxesToTheCropBox) {
  const Rect crop{100, 100, 500, 700};
  EXPECT_EQ(clip_to_crop(Rect{0, 0, 300, 300}, crop), (Rect{100, 100, 300, 300}));
  // This box starts right of the crop box (600 > 500) and ends below it (50 < 100), so there is no
  // overlap and the whole crop box is returned.
  EXPECT_EQ(clip_to_crop(Rect{600, 0, 700, 50}, crop), crop);
  EXPECT_EQ(clip_to_crop(std::nullopt, crop), crop);
  EXPECT_EQ(clip_to_crop(Rect{1, 2, 3, 4}, std::nullopt), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(clip_to_crop(std::nullopt, std::nullopt), std::nullopt);
}

TEST(GeometryTest, ChoosesTheVisibleBox) {
  const PageGeometry cropped =
      page_geometry_from(PageBoxes{kLetter, Rect{10, 20, 300, 400}}, 1, 2.0);
  // The result holds the box edges, then user unit, quarter turns and the defaulted flag; the call
  // takes the turns before the unit.
  EXPECT_EQ(cropped, (PageGeometry{10, 20, 300, 400, 2.0, 1, false}));

  // A crop box without width falls back to the media box.
  const PageGeometry thin = page_geometry_from(page_boxes_from(kLetter, Rect{612, 0, 700, 792}), 0, 1);
  EXPECT_EQ(thin, (PageGeometry{0, 0, 612, 792, 1, 0, false}));

  // With no box at all the size becomes 612 by 792 and defaulted is set, yet the requested three
  // turns are kept.
  const PageGeometry none = page_geometry_from(PageBoxes{}, 3, 1);
  EXPECT_EQ(none, (PageGeometry{0, 0, 612, 792, 1, 3, true}));
  // Both boxes have zero height, so the fallback from crop to media finds nothing usable either.
  const PageGeometry flat =
      page_geometry_from(PageBoxes{Rect{0, 0, 100, 0}, Rect{0, 0, 100, 0}}, 0, 1);
  EXPECT_TRUE(flat.defaulted);

  for (const double unit : {0.0, -2.0, kInf, kNaN}) {
    EXPECT_EQ(page_geometry_from(PageBoxes{kLetter, kLetter}, 0, unit).user_unit, 1.0);
  }
}

TEST(GeometryTest, ParsesUserUnits) {
  EXPECT_EQ(parse_user_unit(Object(2)), 2.0);
  EXPECT_EQ(parse_user_unit(Object(0.5)), 0.5);
  // Unusable values give nullopt here, not 1.0; page_geometry_from is where a bad unit turns into
  // 1.0.
  for (const Object& bad : {Object(0), Object(-2), Object(0.0), Object(kInf), Object(kNaN),
                            Object(syntax::Name("x"))}) {
    EXPECT_EQ(parse_user_unit(bad), std::nullopt);
  }
}

TEST(GeometryTest, MapsPointsToTheRotatedView) {
  struct Case {
    std::uint8_t turns;
    Point bottom_left;  // where the page's (x0, y0) lands
    Point top_left;     // where (x0, y1) lands
    Point top_right;    // where (x1, y1) lands
  };
  // A box [10 20 110 220] (100 wide, 200 high) at scale 2.
  const std::vector<Case> cases = {
      {0, {0, 400}, {0, 0}, {200, 0}},
      {1, {0, 0}, {400, 0}, {400, 200}},
      {2, {200, 0}, {200, 400}, {0, 400}},
      {3, {400, 200}, {0, 200}, {0, 0}},
  };
  // With no turn, (10, 20) lands at y = (220 - 20) * 2 = 400, the bottom of the view. With one
  // turn the view is 400 wide and 200 high, and (10, 220) lands at x = (220 - 20) * 2 = 400, y =
  // 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.turns));
    const ViewTransform t{10, 20, 110, 220, 2, c.turns};
    EXPECT_EQ(point_to_view(t, {10, 20}), c.bottom_left);
    EXPECT_EQ(point_to_view(t, {10, 220}), c.top_left);
    EXPECT_EQ(point_to_view(t, {110, 220}), c.top_right);
  }

  // A PageGeometry can be passed directly as the transform, its own turn included: page height 792
  // becomes the view's x.
  const PageGeometry letter{0, 0, 612, 792, 1, 1, false};
  EXPECT_EQ(point_to_view(letter, {0, 792}), (Point{792, 0}));
  EXPECT_EQ(point_to_view(letter, {0, 0}), (Point{0, 0}));
}

TEST(GeometryTest, ViewToPageMatrixUndoesTheViewMapping) {
  for (const std::uint8_t turns : {0, 1, 2, 3}) {
    SCOPED_TRACE(static_cast<int>(turns));
    const ViewTransform t{10, 20, 110, 220, 2, turns};
    const Matrix back = view_to_page_matrix(t);
    // Two corners and one off-centre point. With no turn, (35, 170) maps to (50, 100) and back to
    // (50 / 2 + 10, 220 - 100 / 2).
    for (const Point p : {Point{10, 20}, Point{110, 220}, Point{35, 170}}) {
      EXPECT_EQ(transform_point(back, point_to_view(t, p)), p);
    }
  }
  EXPECT_EQ(view_to_page_matrix(ViewTransform{0, 0, 612, 792, 1, 0}), (Matrix{1, 0, 0, -1, 0, 792}));
  // A scale of zero collapses the view to a point, so its matrix has no inverse.
  EXPECT_FALSE(invert_matrix(view_to_page_matrix(ViewTransform{0, 0, 612, 792, 0, 0})));
}

TEST(GeometryTest, MapsRectanglesToTheView) {
  const ViewTransform t{0, 0, 612, 792, 1, 0};
  // The flip swaps the y edges, so they must be put back in order: 792 - 220 = 572 and 792 - 20 =
  // 772.
  EXPECT_EQ(rect_to_view(t, Rect{10, 20, 110, 220}), (Rect{10, 572, 110, 772}));
  const ViewTransform turned{0, 0, 612, 792, 0.5, 1};
  // One turn exchanges the axes: x runs from 20 * 0.5 to 220 * 0.5, y from 10 * 0.5 to 110 * 0.5.
  EXPECT_EQ(rect_to_view(turned, Rect{10, 20, 110, 220}), (Rect{10, 5, 110, 55}));
}

TEST(GeometryTest, TransformsRectanglesAsBoundsOfTheirCorners) {
  EXPECT_EQ(transform_rect(Rect{0, 0, 10, 20}, Matrix{2, 0, 0, 3, 5, 7}), (Rect{5, 7, 25, 67}));
  // A quarter turn: corners swap axes.
  EXPECT_EQ(transform_rect(Rect{0, 0, 10, 20}, Matrix{0, 1, -1, 0, 0, 0}), (Rect{-20, 0, 0, 10}));
  // Infinity times zero is NaN: the corners at x = 0 take no part on that axis.
  const Rect open = transform_rect(Rect{0, 0, 10, 20}, Matrix{kInf, 0, 0, 1, 0, 0});
  EXPECT_EQ(open.x2, kInf);
  EXPECT_EQ(open.y1, 0);
  EXPECT_EQ(open.y2, 20);
  // Here x is NaN at all four corners, so that axis becomes unbounded, while y keeps its normal
  // range.
  const Rect none = transform_rect(Rect{1, 1, 2, 2}, Matrix{kNaN, 0, 0, 1, 0, 0});
  EXPECT_EQ(none.x1, -kInf);
  EXPECT_EQ(none.x2, kInf);
  EXPECT_EQ(none.y1, 1);
}

TEST(GeometryTest, ConcatenatedMatricesApplyTheFirstOneFirst) {
  const Matrix translate{1, 0, 0, 1, 10, 20};
  const Matrix scale{2, 0, 0, 2, 0, 0};
  // Scaling first leaves the offset at (10, 20); translating first doubles it to (20, 40).
  EXPECT_EQ(matrix_concat(scale, translate), (Matrix{2, 0, 0, 2, 10, 20}));
  EXPECT_EQ(matrix_concat(translate, scale), (Matrix{2, 0, 0, 2, 20, 40}));
  const Matrix rotate{0, 1, -1, 0, 0, 0};
  const Point p{3, 4};
  // Rotation takes (3, 4) to (-4, 3), and the translation then gives (6, 23).
  const Point both = transform_point(matrix_concat(rotate, translate), p);
  const Point steps = transform_point(translate, transform_point(rotate, p));
  EXPECT_EQ(both, steps);
  // Zero terms are multiplied too, so an infinity reaches every entry it touches.
  const Matrix spread = matrix_concat(Matrix{1, 0, 0, 1, kInf, 0}, Matrix{1, 0, 0, 1, 0, 0});
  EXPECT_EQ(spread.e, kInf);
  // f includes infinity * 0, which is NaN.
  EXPECT_TRUE(std::isnan(spread.f));
}

TEST(GeometryTest, InvertsMatricesWithAUsableDeterminant) {
  EXPECT_EQ(invert_matrix(Matrix{2, 0, 0, 2, 10, 20}), (Matrix{0.5, 0, 0, 0.5, -5, -10}));
  // The determinant is 1 * 4 - 2 * 2 = 0.
  EXPECT_EQ(invert_matrix(Matrix{1, 2, 2, 4, 0, 0}), std::nullopt);
  EXPECT_EQ(invert_matrix(Matrix{kInf, 0, 0, 1, 0, 0}), std::nullopt);
  EXPECT_EQ(invert_matrix(Matrix{kNaN, 0, 0, 1, 0, 0}), std::nullopt);
  EXPECT_EQ(invert_matrix(Matrix{1e200, 0, 0, 1e200, 0, 0}), std::nullopt);  // det overflows

  const double tiny = std::numeric_limits<double>::denorm_min();
  // Any finite non-zero determinant is accepted, however small. Only the presence of a result is
  // checked, since 1 / tiny exceeds the range of double.
  EXPECT_TRUE(invert_matrix(Matrix{tiny, 0, 0, 1, 0, 0}).has_value());

  const Matrix m{0.6, 0.8, -0.8, 0.6, 30, -40};
  const auto inverse = invert_matrix(m);
  ASSERT_TRUE(inverse.has_value());
  // 0.6 and 0.8 have no exact binary form, so the round trip through about (25.4, -27.8) needs a
  // tolerance.
  const Point back = transform_point(*inverse, transform_point(m, {7, 11}));
  EXPECT_NEAR(back.x, 7, 1e-12);
  EXPECT_NEAR(back.y, 11, 1e-12);
}

TEST(GeometryTest, RotateValuesAsQuarterTurns) {
  const struct {
    Object value;
    std::optional<std::uint8_t> turns;
  } cases[] = {
      {0, 0},     {90, 1},    {450, 1},  {-90, 3},  {-450, 3},    {180, 2},
      {270, 3},   {360, 0},   {45, {}},  {90.0, 1}, {-270.0, 1},  {90.5, {}},
      {kNaN, {}}, {1e15, {}}, {syntax::Name("R"), {}},      {syntax::PdfString{"90", false}, {}},
      {std::numeric_limits<std::int64_t>::min(), {}},  // -9223372036854775808 mod 360 = 352
  };
  // Angles are reduced modulo 360 into a non-negative range: -450 becomes 270, three turns. 1e15
  // leaves 280, which is no quarter turn, and a string is refused even if it spells 90.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.number().value_or(-1));
    EXPECT_EQ(parse_rotate(c.value), c.turns);
  }
}

TEST(GeometryTest, PointBoundsCoverEveryListAndIgnoreNaN) {
  using Points = std::vector<std::array<double, 2>>;
  EXPECT_EQ(point_bounds({}), std::nullopt);
  const std::vector<Points> empty_lists{{}, {}};
  EXPECT_EQ(point_bounds(empty_lists), std::nullopt);
  const std::vector<Points> lists{{{kNaN, 5}, {3, kNaN}}, {}, {{-1, 7}, {4, 2}}};
  // Each coordinate counts on its own: {NaN, 5} still offers y = 5 and {3, NaN} still offers x =
  // 3.
  EXPECT_EQ(point_bounds(lists), (Rect{-1, 2, 4, 7}));
  const std::vector<Points> no_x{{{kNaN, 1}, {kNaN, 2}}};
  const auto y_only = point_bounds(no_x);
  ASSERT_TRUE(y_only.has_value());
  // An axis with no usable number stays NaN, unlike transform_rect, which opens it to infinity.
  EXPECT_TRUE(std::isnan(y_only->x1) && std::isnan(y_only->x2));
  EXPECT_EQ(y_only->y1, 1);
  EXPECT_EQ(y_only->y2, 2);
}

}  // namespace
}  // namespace osmirapdf::model
