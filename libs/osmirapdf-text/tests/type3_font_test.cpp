// Type 3 glyph boxes: what each operator of a glyph procedure adds to the box, the
// abandoned procedures and their large box, and the font matrix.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/text/font_decoder.hpp"
#include "support/fonts.hpp"

namespace osmirapdf::text {
namespace {

using font_testing::dict;
using font_testing::open_objects;
using font_testing::stream_object;

// The checks write a glyph procedure as text, let load_font_decoder measure it as the glyph of a
// small Type 3 font, and compare the box with literal numbers. box_of does the loading and hands
// out the box of code 0, and same_box compares it. Boxes are in thousandths of text space, so
// under the default matrix of 0.001 glyph units come out unchanged. This constant is the box
// expected when a procedure's extent cannot be told.
constexpr GlyphBox kLarge = {true, -10000, -10000, 11000, 11000};

// The box of code 0 drawn by one procedure, with the font matrix and the font's
// XObjects (objects 3, 4, ...).
GlyphBox box_of(const std::string& procedure, const std::string& matrix = "[0.001 0 0 0.001 0 0]",
                const std::string& xobjects = "", const std::vector<std::string>& more = {}) {
  // open_objects numbers its bodies from 2, so the procedure is the object 2 that CharProcs names
  // and the first of `more` is object 3.
  std::vector<std::string> objects = {stream_object(procedure)};
  objects.insert(objects.end(), more.begin(), more.end());
  const cos::Reader reader = open_objects(objects);
  const auto loaded = load_font_decoder(
      reader, dict("<< /Subtype /Type3 /FontMatrix " + matrix +
                   " /Encoding << /Differences [0 /g] >> /CharProcs << /g 2 0 R >> "
                   "/Resources << /XObject << " +
                   xobjects + " >> >> >>"));
  EXPECT_TRUE(loaded);
  const auto& boxes = loaded->decoder.simple()->glyph_boxes;
  EXPECT_EQ(boxes.size(), 256u);
  return boxes.empty() ? GlyphBox{} : boxes[0];
}

// Boxes equal up to the rounding of the font matrix's products.
::testing::AssertionResult same_box(const GlyphBox& actual, const GlyphBox& expected) {
  // Presence is compared as well as the corners, so an absent box does not pass for an empty one
  // at the origin.
  const auto near = [](double a, double b) { return std::abs(a - b) < 1e-9; };
  if (actual.present == expected.present && near(actual.x0, expected.x0) &&
      near(actual.y0, expected.y0) && near(actual.x1, expected.x1) && near(actual.y1, expected.y1))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "box " << actual.present << " (" << actual.x0 << ", " << actual.y0 << ", " << actual.x1
         << ", " << actual.y1 << ")";
}

TEST(Type3FontTest, StrokedPathsAreWidenedByHalfTheLineWidth) {
  EXPECT_TRUE(same_box(box_of("0 0 m 100 100 l S"), (GlyphBox{true, -0.5, -0.5, 100.5, 100.5})));
  // The width is scaled along with the path: the rectangle becomes 20 by 40 and half of 4 becomes
  // 4, giving -4 to 24 and -4 to 44. The fill is widened just as a stroke is.
  EXPECT_TRUE(
      same_box(box_of("4 w 2 0 0 2 0 0 cm 0 0 10 20 re f"), (GlyphBox{true, -4, -4, 24, 44})));
  // q and Q restore the matrix and the line width.
  EXPECT_TRUE(same_box(box_of("q 10 0 0 10 0 0 cm 0 w Q 0 0 m 10 0 c 5 5 6 6 7 7 c f"),
                       (GlyphBox{true, -0.5, -0.5, 7.5, 7.5})));
}

TEST(Type3FontTest, D1BoxEntersUnmapped) {
  // The path reaches only 200.5 and lies inside the d1 box, so the result is the d1 box itself.
  const GlyphBox box = box_of("500 0 0 0 400 700 d1 100 100 m 200 200 l f");
  EXPECT_TRUE(same_box(box, {true, 0, 0, 400, 700}));
  // Six numbers with no operator after them draw nothing.
  EXPECT_TRUE(same_box(box_of("1 0 0 0 1 1"), GlyphBox{}));
  EXPECT_TRUE(same_box(box_of("1 0 0 0 0 0 d1"), GlyphBox{}));  // an empty d1 box adds nothing
}

TEST(Type3FontTest, ProceduresWithoutExtentHaveNoBoxAndUnknowableOnesTheLargeBox) {
  EXPECT_TRUE(same_box(box_of("0.5 g 1 0 0 RG"), GlyphBox{}));
  EXPECT_TRUE(same_box(box_of("BT /F1 12 Tf (a) Tj ET"), kLarge));
  EXPECT_TRUE(same_box(box_of("0 0 m 1 1 l /Sh sh"), kLarge));
  EXPECT_TRUE(same_box(box_of("/Missing Do"), kLarge));
  EXPECT_TRUE(same_box(box_of("Do"), kLarge));

  std::string long_procedure;
  // An overlong procedure is abandoned for the large box, though its moves all go to the origin.
  for (int i = 0; i < 20000; ++i) long_procedure += "0 0 m\n";
  EXPECT_TRUE(same_box(box_of(long_procedure), kLarge));
  // With two path operators and 9997 q this makes 9999 operators, which are still measured. No
  // painting operator follows, so the points count as soon as the path is built, and the unclosed
  // q do no harm.
  std::string short_procedure = "0 0 m 10 10 l\n";
  for (int i = 0; i < 9997; ++i) short_procedure += "q\n";
  EXPECT_TRUE(same_box(box_of(short_procedure), (GlyphBox{true, -0.5, -0.5, 10.5, 10.5})));
}

TEST(Type3FontTest, ImagesAndFormsAreBoundedByTheirBoxes) {
  // An image fills the unit square, which the matrix maps to 0 to 100; unlike a path it is not
  // widened by the line width.
  const std::string image = stream_object("x", "/Subtype /Image /Width 1 /Height 1");
  EXPECT_TRUE(
      same_box(box_of("100 0 0 100 0 0 cm /Im Do", "[0.001 0 0 0.001 0 0]", "/Im 3 0 R", {image}),
               (GlyphBox{true, 0, 0, 100, 100})));
  EXPECT_TRUE(same_box(box_of("BI /W 1 /H 1 /BPC 8 /CS /G ID x EI"), (GlyphBox{true, 0, 0, 1, 1})));
  EXPECT_TRUE(same_box(box_of("50 0 0 50 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID x EI"),
                       (GlyphBox{true, 0, 0, 50, 50})));

  // The BBox corners are given in reverse and still span 0 to 10; the form's matrix doubles them
  // and adds 5, giving 5 to 25.
  const std::string form =
      stream_object("", "/Subtype /Form /BBox [10 10 0 0] /Matrix [2 0 0 2 5 5]");
  EXPECT_TRUE(same_box(box_of("/Fm Do", "[0.001 0 0 0.001 0 0]", "/Fm 3 0 R", {form}),
                       (GlyphBox{true, 5, 5, 25, 25})));
  const std::string boxless = stream_object("", "/Subtype /Form");
  EXPECT_TRUE(same_box(box_of("/Fm Do", "[0.001 0 0 0.001 0 0]", "/Fm 3 0 R", {boxless}), kLarge));
}

TEST(Type3FontTest, FontMatrixMapsTheBoxAndOddMatricesFallBack) {
  // The widened path runs from -0.5 to 10.5; times 0.01 and 1000 that is -5 to 105 across, and
  // times 0.02 and 1000 it is -10 to 210 upward.
  EXPECT_TRUE(same_box(box_of("0 0 10 10 re f", "[0.01 0 0 0.02 0 0]"),
                       (GlyphBox{true, -5, -10, 105, 210})));
  // Five numbers: boxes use the default matrix, widths and ascent their own numbers.
  EXPECT_TRUE(same_box(box_of("0 0 10 10 re f", "[0.01 0 0 0.02 0]"),
                       (GlyphBox{true, -0.5, -0.5, 10.5, 10.5})));
  const cos::Reader reader = open_objects({});
  const auto loaded = load_font_decoder(
      reader, dict("<< /Subtype /Type3 /FontMatrix [0.01 0 0 0.002 0] /FontBBox [0 -100 10 400] "
                   "/FirstChar 0 /Widths [5] >>"));
  ASSERT_TRUE(loaded);
  // The short matrix's own numbers are used here: 5 x 0.01 x 1000 is 50, 400 x 0.002 x 1000 is
  // 800, and -100 gives -200. The default matrix would give 5, 400 and -100.
  EXPECT_DOUBLE_EQ(loaded->decoder.simple()->widths[0], 50);
  EXPECT_DOUBLE_EQ(loaded->decoder.ascent, 800);
  EXPECT_DOUBLE_EQ(loaded->decoder.descent, -200);
  EXPECT_TRUE(loaded->decoder.simple()->glyph_boxes.empty());  // no CharProcs
}

}  // namespace
}  // namespace osmirapdf::text
