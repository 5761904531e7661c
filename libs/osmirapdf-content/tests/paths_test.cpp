// Path objects on located content written in the test: the frame from the path's
// space to the view, replacing a path, the painting rule, device colours, the clips
// that reach an object, and initial colours.

#include "osmirapdf/content/edit/paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/content/edit/edits.hpp"
#include "osmirapdf/content/walk.hpp"
#include "support/located_content.hpp"

namespace osmirapdf::content {
namespace {
namespace paths_test {

using R = ContentEditRefusal;
using testing::ops_text;
namespace step = path_step;

// From the results below, this view maps user space (x, y) to (x, 100 - y). The view points (0,
// 100) and (20, 100) in kSteps are therefore (0, 0) and (20, 0) on the page.
const model::ViewTransform kView{0, 0, 100, 100, 1, 0};
const std::vector<PathStep> kSteps{step::Move{0, 100}, step::Line{20, 100}, step::Close{}};

// The object's range is half open, so end_op - first_op is its number of operations. An unknown id
// gives a text that no expected content equals, so the comparison fails readably.
std::string object_text(const PageContent& content, std::uint32_t id) {
  const ContentObject* object = find_content_object(content, id);
  if (object == nullptr) return "(none)";
  return ops_text(std::span(content.ops).subspan(object->first_op, object->end_op - object->first_op));
}

TEST(PathsTest, ANewPathGivenInViewSpaceLandsInThePathsOwnSpace) {
  const testing::LocatingDocument doc;
  PageContent content = doc.located("2 0 0 2 0 0 cm 0 0 m 10 0 l 10 10 l h f");
  ASSERT_TRUE(edit_path(content, 0, kSteps, kView));
  // The CTM doubles lengths, so the view's 20 becomes 10 in the operand. The f is kept, as only
  // the construction operators are replaced.
  EXPECT_EQ(object_text(content, 0), "0 0 m 10 0 l h f");

  // Wrapped by a transform, the path is built after the transform's cm.
  PageContent moved = doc.located("2 0 0 2 0 0 cm 0 0 m 10 0 l 10 10 l h f");
  // The shift is given in view space: 10 there is 5 under the doubled CTM, hence the inner cm 1 0
  // 0 1 5 0.
  ASSERT_TRUE(transform_object(moved, 0, model::Matrix{1, 0, 0, 1, 10, 0}, kView));
  const auto frame = path_object_frame(moved, 0, kView);
  ASSERT_TRUE(frame);
  // A point passes the inner cm first, then the outer one, then the flip: x becomes 2(x + 5) = 2x
  // + 10 and y becomes 100 - 2y. Inverting this takes view x 0 and 20 to -5 and 5 in the rewritten
  // path.
  EXPECT_EQ(frame->to_view, (model::Matrix{2, 0, 0, -2, 10, 100}));
  ASSERT_TRUE(edit_path(moved, 0, kSteps, kView));
  EXPECT_EQ(object_text(moved, 0), "q 1 0 0 1 5 0 cm -5 0 m 5 0 l h f Q");

  // Every subpath goes, the new path stands where the first one stood.
  PageContent subpaths = doc.located("0 0 m 5 5 l 1 1 2 2 re 3 3 m 4 4 l W B");
  // No cm here, so 20 stays 20. The W and B after the last subpath must survive, or the object
  // would lose its clip or its paint.
  ASSERT_TRUE(edit_path(subpaths, 0, kSteps, kView));
  EXPECT_EQ(object_text(subpaths, 0), "0 0 m 20 0 l h W B");
}

TEST(PathsTest, PathsThatCannotBeFramedAreRefused) {
  const testing::LocatingDocument doc;
  PageContent content = doc.located("BT ET 0 0 m 1 1 l S 2 2 m 3 3 l S 4 4 m 5 5 l S");
  // Compared after the first three refusals only, since the replacements further down change the
  // content on purpose.
  const PageContent before = content;
  EXPECT_EQ(edit_path(content, 0, kSteps, kView), std::unexpected(R::Unavailable));  // text
  EXPECT_EQ(edit_path(content, 9, kSteps, kView), std::unexpected(R::Unavailable));
  // The fifth value is 0 where kView has 1; the same object and steps are refused with this view.
  EXPECT_EQ(edit_path(content, 1, kSteps, model::ViewTransform{0, 0, 100, 100, 0, 0}),
            std::unexpected(R::Unavailable));
  EXPECT_EQ(content, before);
  // An object left with S alone has no construction operator whose place the new path could take.
  replace_object_ops(content, 2, {content_op_from_text("S", {})});
  EXPECT_EQ(edit_path(content, 2, kSteps, kView), std::unexpected(R::Unavailable));
  // This cm has five operands instead of six, so no matrix can be read from it and the path has no
  // frame.
  replace_object_ops(content, 3,
                     {content_op_from_text("cm", {1, 0, 0, 1, 0}), content_op_from_text("m", {0, 0}),
                      content_op_from_text("S", {})});
  EXPECT_EQ(edit_path(content, 3, kSteps, kView), std::unexpected(R::Unavailable));
}

TEST(PathsTest, PathStepsBecomeOneOperationEach) {
  const std::vector<PathStep> steps{step::Move{1, 2}, step::Curve{1, 1, 2, 2, 3, 3}, step::Line{0.5, 0},
                                    step::Close{}};
  // The matrix maps (x, y) to (2x + 1, 2y): the move to (1, 2) gives 3 4, the line to (0.5, 0)
  // gives 2 0. The curve has all three of its points mapped.
  EXPECT_EQ(ops_text(path_ops(steps, model::Matrix{2, 0, 0, 2, 1, 0})), "3 4 m 3 2 5 4 7 6 c 2 0 l h");
  EXPECT_TRUE(path_ops({}, model::Matrix{}).empty());
  // Integers and reals are both accepted as numbers. One operand of another kind refuses the whole
  // list, while an empty list is a valid result, as for h, which takes no operands.
  EXPECT_EQ(numbers_of_operands(std::vector<syntax::Object>{1, 2.5}), (std::vector<double>{1, 2.5}));
  EXPECT_EQ(numbers_of_operands(std::vector<syntax::Object>{1, syntax::new_name_object("a")}).error(),
            R::Unavailable);
  EXPECT_TRUE(numbers_of_operands({})->empty());
}

TEST(PathsTest, TheFirstPaintingOperatorDecidesThePaintRule) {
  const testing::LocatingDocument doc;
  // The four flags are, in order, fill, stroke, even-odd and close: b* sets all of them, and s
  // strokes and closes without filling. In the case with W n the first painting operator is n,
  // which paints nothing, so the later f is not looked at.
  const std::vector<std::pair<std::string, PaintRule>> cases = {
      {"0 0 m 1 1 l f", {true, false, false, false}},
      {"0 0 m 1 1 l F", {true, false, false, false}},
      {"0 0 m 1 1 l f*", {true, false, true, false}},
      {"0 0 m 1 1 l S", {false, true, false, false}},
      {"0 0 m 1 1 l s", {false, true, false, true}},
      {"0 0 m 1 1 l B", {true, true, false, false}},
      {"0 0 m 1 1 l B*", {true, true, true, false}},
      {"0 0 m 1 1 l b", {true, true, false, true}},
      {"0 0 m 1 1 l b*", {true, true, true, true}},
      {"0 0 m 5 5 l W n 0 0 m 1 1 l f", {}},
      {"", {}},
  };
  for (const auto& [text, rule] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(paint_rule(doc.located(text).ops), rule);
  }
}

TEST(PathsTest, DeviceColoursAreWrittenAsGiven) {
  // The flag picks the stroking operator when true (G, K) and the non-stroking one when false (g,
  // rg). The 1.5 shows that components are not clamped to the range 0 to 1.
  const std::vector<ContentOp> ops{device_colour_op(colour::Gray{0.5}, true),
                                   device_colour_op(colour::Rgb{1, 0, 0}, false),
                                   device_colour_op(colour::Cmyk{0, 0, 1.5, 0}, true),
                                   device_colour_op(colour::Gray{1}, false)};
  EXPECT_EQ(ops_text(ops), "0.5 G 1 0 0 rg 0 0 1.5 0 K 1 g");
}

TEST(PathsTest, ClipSourcesAreTheClipsStillInForce) {
  const testing::LocatingDocument doc;
  // Object 0 is the clipping path and object 1 the filled one. Q drops the clip before object 1 is
  // drawn, yet the clipping path counts as a source for itself.
  const PageContent closed = doc.located("q 0 0 50 50 re W n Q 0 0 1 1 re f");
  EXPECT_TRUE(clip_sources(closed, 1).empty());
  EXPECT_EQ(clip_sources(closed, 0), std::vector<std::uint32_t>{0});
  const PageContent open = doc.located("0 0 50 50 re W n q 1 1 5 5 re W* n Q 2 2 9 9 re W n 0 0 1 1 re f");
  // Object 1 clips between q and Q, so its clip is gone by object 3. Objects 0 and 2 clip outside
  // that pair and both still apply, listed in painting order.
  EXPECT_EQ(clip_sources(open, 3), (std::vector<std::uint32_t>{0, 2}));
  // A clip made by an operation that belongs to no object names nothing.
  const PageContent loose = doc.located("W 0 0 1 1 re f");
  EXPECT_TRUE(clip_sources(loose, 0).empty());
  EXPECT_TRUE(clip_sources(loose, 5).empty());
}

TEST(PathsTest, InitialColoursAreBlackOrEmpty) {
  EXPECT_EQ(initial_colour(colour_space::DeviceGray{}).components, std::vector<double>{0});
  EXPECT_EQ(initial_colour(colour_space::DeviceRgb{}).components, (std::vector<double>{0, 0, 0}));
  // In CMYK, black is full K with the other inks at 0, so all zeros would be white here, unlike in
  // gray and RGB.
  EXPECT_EQ(initial_colour(colour_space::DeviceCmyk{}).components, (std::vector<double>{0, 0, 0, 1}));
  EXPECT_TRUE(initial_colour(colour_space::Pattern{}).components.empty());
  // The function is given only the resource name, not the space it stands for, so it reports no
  // components but keeps the name in the result.
  const PaintColour named = initial_colour(colour_space::Named{"CS0"});
  EXPECT_TRUE(named.components.empty());
  EXPECT_FALSE(named.pattern);
  EXPECT_EQ(named.space, ColorSpace(colour_space::Named{"CS0"}));
}

}  // namespace paths_test
}  // namespace
}  // namespace osmirapdf::content
