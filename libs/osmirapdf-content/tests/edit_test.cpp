// Edits of single content objects on content written in the test: splices and what
// they keep consistent, the carried state, and transforming, deleting, cropping and
// re-imaging objects, each with its refusals.

#include "osmirapdf/content/edit/edits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "osmirapdf/content/edit/splice.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "support/located_content.hpp"

namespace osmirapdf::content {
namespace {
namespace edit_test {

using R = ContentEditRefusal;
using syntax::Object;

// Parsed from one stream, every object given the default start state as if located.
PageContent located(const std::string& text) {
  const std::vector<DecodedStream> streams{{0, std::nullopt, text}};
  auto content = parse_content(model::ElementId{}, streams, {});
  EXPECT_TRUE(content.has_value());
  if (!content) return {};
  // Parsing alone is not enough for the edits, which refuse an object without a start state as
  // unavailable.
  for (ContentObject& object : content->objects) object.start_state = GraphicsParams{};
  return std::move(*content);
}

// The operations are written afresh with one space between them, so the result does not depend on
// the spacing of the text they were parsed from.
std::string ops_text(std::span<const ContentOp> ops) {
  syntax::Bytes out;
  for (const ContentOp& op : ops) {
    if (!out.empty()) out.push_back(' ');
    write_op(op, out);
  }
  return out;
}

// The refusal byte of any result, done as 255.
template <class T>
int code(const std::expected<T, ContentEditRefusal>& result) {
  return result ? kContentEditDone : static_cast<int>(result.error());
}

// Gives the operations that must be repeated after a run once the run is deleted or enclosed in q
// and Q, so that what follows draws as before.
std::string run_setup(const std::string& run) { return ops_text(state_setup_ops(located(run).ops)); }

using testing::written;

// The written content with white space runs as one space, for comparing.
std::string squeezed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\r';
    // A space at the start or after another space is dropped; the one that may remain at the end
    // is removed after the loop.
    if (space && (out.empty() || out.back() == ' ')) continue;
    out.push_back(space ? ' ' : c);
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(EditTest, NumbersBecomeIntegersWhenIntegralAndSmall) {
  EXPECT_EQ(number_operand(2.0), Object(2));
  EXPECT_EQ(number_operand(2.5), Object(2.5));
  // This value is integral yet stays real, so the cutoff for integers lies at or below it.
  EXPECT_EQ(number_operand(1e15), Object(1e15));
  EXPECT_EQ(number_operand(-0.0), Object(0));
  EXPECT_EQ(number_operand(-7.0), Object(-7));
  // PDF has no notation for infinity or NaN, so both become 0.
  EXPECT_EQ(number_operand(std::numeric_limits<double>::infinity()), Object(0));
  EXPECT_EQ(number_operand(std::nan("")), Object(0));
  EXPECT_EQ(ops_text(std::vector{cm_op(model::Matrix{1, 0, 0, -1, 0.25, 792})}), "1 0 0 -1 0.25 792 cm");
}

TEST(EditTest, CarriedStateIsWhatOutlivesTheRun) {
  // Changes between a matched q and Q end with the Q and are not carried. The " operator sets word
  // and character spacing from its first two operands, hence 1 Tw 2 Tc, and nothing when they are
  // missing. TD sets the leading to its negated second operand: -14 gives 14 TL, 5.5 gives -5.5
  // TL, and a name gives nothing. Text positions, shown text, paths and Do leave no state behind,
  // as the last case shows.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"q 1 0 0 rg 0 0 10 10 re f Q 0.5 g", "0.5 g"},
      {"Q 1 w", "1 w"},
      {"BT /F1 12 Tf 2 Tc (a) Tj ET", "/F1 12 Tf 2 Tc"},
      {"BT 1 2 (x) \" ET", "1 Tw 2 Tc"},
      {"BT 1 \" ET", ""},
      {"BT 0 -14 TD 0 5.5 TD 0 /N TD ET", "14 TL -5.5 TL"},
      // Renderers keep a cm made inside a text object after its ET.
      {"BT 1 0 0 1 100 0 cm ET", "1 0 0 1 100 0 cm"},
      {"q 2 0 0 2 0 0 cm Q", ""},
      {"/CS0 CS /CS0 cs 1 SC 1 sc 0.1 SCN /P0 scn 1 0 0 RG 1 k 1 K 1 G 2 J 1 j 3 M [1] 0 d "
       "1 i /Gs1 gs /Perceptual ri",
       "/CS0 CS /CS0 cs 1 SC 1 sc 0.1 SCN /P0 scn 1 0 0 RG 1 k 1 K 1 G 2 J 1 j 3 M [1] 0 d 1 i "
       "/Gs1 gs /Perceptual ri"},
      {"BT 1 Tz 2 TL 3 Tr 4 Ts 5 Tw 1 0 0 1 5 5 Tm 1 1 Td T* (a) ' ET /Im Do 0 0 m S", "1 Tz 2 TL 3 Tr 4 Ts 5 Tw"},
  };
  for (const auto& [run, carried] : cases) {
    SCOPED_TRACE(run);
    EXPECT_EQ(run_setup(run), carried);
  }
}

TEST(EditTest, ObjectsThatChangeLaterStateAreRefused) {
  struct Case {
    std::string text;
    std::uint32_t id;
    // An empty result means the edit is allowed. The id counts the objects of the text from 0, so
    // in the case with id 1 before ET the clipping path is object 0 and the text object 1.
    ContentEditResult expected;
  };
  // A clip is harmless when the object's own q and Q enclose it. Text render modes 4 to 7 add the
  // glyphs to the clip, also when written as a real such as 4.0, while mode 3 merely hides the
  // text.
  const std::vector<Case> cases = {
      {"0 0 10 10 re W n", 0, std::unexpected(R::Clips)},
      {"0 0 10 10 re W* n", 0, std::unexpected(R::Clips)},
      {"BT q 0 0 5 5 re W n Q ET", 0, {}},
      {"BT 0 0 5 5 re W n ET", 0, std::unexpected(R::Clips)},
      {"BT 7 Tr (a) Tj ET", 0, std::unexpected(R::Clips)},
      {"BT 4.0 Tr (a) Tj ET", 0, std::unexpected(R::Clips)},
      {"BT 3 Tr (a) Tj ET", 0, {}},
      // A Q of a state saved before the object, and a q it leaves open.
      {"q 0 0 50 50 re W n BT Q ET", 1, std::unexpected(R::Clips)},
      {"BT q (a) Tj ET Q", 0, std::unexpected(R::Clips)},
      {"0 0 1 1 re f", 1, std::unexpected(R::Unavailable)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PageContent content = located(c.text);
    EXPECT_EQ(check_object_ops(content, c.id), c.expected);
    // Collecting the operations must come to the same decision as the check on its own.
    EXPECT_EQ(code(collect_object_ops(content, c.id)), code(c.expected));
  }
  PageContent clipping_mode = located("BT (a) Tj ET");
  // The clipping mode may be set before the object, so the start state counts as well as the
  // object's own operations.
  clipping_mode.objects[0].start_state->render_mode = 7;
  EXPECT_EQ(check_object_ops(clipping_mode, 0), std::unexpected(R::Clips));
  PageContent unlocated = located("0 0 1 1 re f");
  unlocated.objects[0].start_state.reset();
  EXPECT_EQ(code(object_ops_or_error(unlocated, 0)), static_cast<int>(R::Unavailable));
}

TEST(EditTest, ReplacingAnObjectKeepsTheRestAndRenumbers) {
  PageContent content = located("0 0 1 1 re f  1 1 1 1 re f\n2 2 1 1 re f 3 3 1 1 re f 4 4 1 1 re f");
  // Bounds are set here so that the test can see them cleared; they would describe the old
  // drawing.
  content.objects[3].bounds = model::Rect{0, 0, 1, 1};
  // Each rectangle is two operations, so object 3 covers 6 up to 8. Emptied, it keeps its record
  // with the range 6 to 6, and object 4 moves from 8 to 6.
  replace_object_ops(content, 3, {});
  EXPECT_TRUE(content.ops_changed);
  ASSERT_EQ(content.objects.size(), 5u);
  EXPECT_EQ(content.objects[3].first_op, 6u);
  EXPECT_EQ(content.objects[3].end_op, 6u);
  EXPECT_FALSE(content.objects[3].bounds);
  EXPECT_EQ(content.objects[4].first_op, 6u);
  EXPECT_EQ(content.objects[4].end_op, 8u);
  // What was not replaced keeps its exact spacing, double space and line break included.
  EXPECT_EQ(written(content), "0 0 1 1 re f  1 1 1 1 re f\n2 2 1 1 re f  4 4 1 1 re f");

  // Three operations take the place of two, so object 1 now ends at 5 and the objects after it
  // move up by one.
  replace_object_ops(content, 1, located("9 9 m 8 8 l S").ops);
  EXPECT_EQ(content.objects[1].first_op, 2u);
  EXPECT_EQ(content.objects[1].end_op, 5u);
  EXPECT_EQ(content.objects[2].first_op, 5u);
  EXPECT_EQ(squeezed(written(content)), "0 0 1 1 re f 9 9 m 8 8 l S 2 2 1 1 re f 4 4 1 1 re f");

  PageContent untouched = located("0 0 1 1 re f");
  const PageContent before = untouched;
  replace_object_ops(untouched, 7, located("1 g").ops);
  // An unknown id changes nothing at all, and the content is not marked as changed.
  EXPECT_EQ(untouched, before);
}

TEST(EditTest, SplicesKeepMarkedContentBalanced) {
  // The EMC is inside the text object's range, its BDC before it.
  PageContent content = located("/P <</MCID 4>> BDC BT (a) Tj EMC ET 0 0 1 1 re f");
  ASSERT_EQ(content.sequences.size(), 1u);
  // The replaced range contains the EMC of a sequence opened before it. The EMC is kept and put
  // after the new operations, since without it the sequence would stay open to the end of the
  // page.
  replace_object_ops(content, 0, located("BT (b) Tj ET").ops);
  ASSERT_EQ(content.sequences.size(), 1u);
  EXPECT_EQ(content.sequences[0].mcid, 4);
  ASSERT_TRUE(content.sequences[0].end);
  EXPECT_EQ(content.ops[*content.sequences[0].end].operator_text, "EMC");
  // The kept EMC lies between the two objects, so the second begins one operation later.
  EXPECT_EQ(content.objects[1].first_op, *content.sequences[0].end + 1);
  EXPECT_EQ(squeezed(written(content)), "/P <</MCID 4>> BDC BT (b) Tj ET EMC 0 0 1 1 re f");

  // One splice over a whole sequence drops it, and the object it enclosed forgets it.
  PageContent wrapped = located("/A BMC 0 0 1 1 re f EMC 5 5 1 1 re f");
  EXPECT_EQ(wrapped.objects[0].enclosing, std::vector<std::size_t>{0});
  std::vector<OpSplice> whole;
  // Operations 0 up to 4 are BMC, re, f and EMC, so opening and end go in the same splice and
  // nothing is left to balance.
  whole.push_back(OpSplice{0, located("0 0 2 2 re f").ops, 0, 4, 0});
  splice_ops(wrapped, std::move(whole));
  EXPECT_TRUE(wrapped.sequences.empty());
  EXPECT_TRUE(wrapped.objects[0].enclosing.empty());
  EXPECT_EQ(wrapped.objects[1].first_op, 2u);
  EXPECT_EQ(squeezed(written(wrapped)), "0 0 2 2 re f 5 5 1 1 re f");

  // Opening and EMC removed by different splices stay, unless named to go whole.
  for (const bool whole_named : {false, true}) {
    // Each splice takes one half of the pair, which would leave the other half alone. Naming
    // sequence 0 in the set says that both halves are meant to go.
    PageContent split = located("/A BMC 1 g EMC");
    std::vector<OpSplice> two;
    two.push_back(OpSplice{std::nullopt, {}, 0, 1, split.ops[0].token_start});
    two.push_back(OpSplice{std::nullopt, {}, 2, 3, split.ops[2].token_start});
    splice_ops(split, std::move(two), whole_named ? std::set<std::size_t>{0} : std::set<std::size_t>{});
    EXPECT_EQ(squeezed(written(split)), whole_named ? "1 g" : "/A BMC 1 g EMC");
    EXPECT_EQ(split.sequences.size(), whole_named ? 0u : 1u);
  }
}

TEST(EditTest, SplicesAtOnePlaceGoInTheGivenOrder) {
  PageContent content = located("1 g");
  std::vector<OpSplice> splices;
  // The position 3 is the end of the text "1 g", and the empty range 1 to 1 inserts without
  // removing. Equal positions are settled by the order in the list.
  splices.push_back(OpSplice{std::nullopt, located("2 g").ops, 1, 1, 3});
  splices.push_back(OpSplice{std::nullopt, located("3 g").ops, 1, 1, 3});
  // Past the operations: replaces nothing, still inserted.
  splices.push_back(OpSplice{std::nullopt, located("4 g").ops, 5, 2, 3});
  splice_ops(content, std::move(splices));
  EXPECT_EQ(squeezed(written(content)), "1 g 2 g 3 g 4 g");
}

TEST(EditTest, TransformWrapsTheObjectAndCarriesItsState) {
  const model::ViewTransform upright{0, 0, 200, 200, 1, 0};
  PageContent text = located("BT /F1 12 Tf 1 0 0 rg (a) Tj ET 0 0 1 1 re f");
  // Even an identity move wraps the object. The Q after it undoes the font and the red fill set
  // inside, so both are repeated behind it for the rectangle that follows.
  ASSERT_EQ(transform_object(text, 0, model::Matrix{}, upright), ContentEditResult{});
  EXPECT_EQ(squeezed(written(text)),
            "q 1 0 0 1 0 0 cm BT /F1 12 Tf 1 0 0 rg (a) Tj ET Q /F1 12 Tf 1 0 0 rg 0 0 1 1 re f");
  EXPECT_EQ(text.objects[0].first_op, 0u);
  // That is q, cm, five operations of the text object, Q, and the two carried ones.
  EXPECT_EQ(text.objects[0].end_op, 10u);  // the carried state included
  EXPECT_EQ(text.objects[1].first_op, 10u);

  // On a page turned a quarter, 10 to the right in the view is 10 up the page.
  PageContent turned = located("0 0 1 1 re f");
  ASSERT_EQ(transform_object(turned, 0, model::Matrix{1, 0, 0, 1, 10, 0},
                             model::ViewTransform{0, 0, 200, 300, 1, 1}),
            ContentEditResult{});
  // Operation 0 is the q, so the cm is operation 1.
  EXPECT_EQ(ops_text(std::span(turned.ops).subspan(1, 1)), "1 0 0 1 0 10 cm");

  // Under a start CTM the cm is the move in the object's own space.
  PageContent scaled = located("0 0 1 1 re f");
  scaled.objects[0].start_state->ctm = model::Matrix{2, 0, 0, 2, 0, 0};
  // The start CTM doubles lengths, so a move of 10 on the page is 5 in the object's units.
  ASSERT_EQ(transform_object(scaled, 0, model::Matrix{1, 0, 0, 1, 10, 0}, upright), ContentEditResult{});
  EXPECT_EQ(ops_text(std::span(scaled.ops).subspan(1, 1)), "1 0 0 1 5 0 cm");

  PageContent singular = located("0 0 1 1 re f");
  // An all-zero CTM has no inverse, so the move cannot be brought into the object's space.
  singular.objects[0].start_state->ctm = model::Matrix{0, 0, 0, 0, 0, 0};
  const PageContent before = singular;
  EXPECT_EQ(transform_object(singular, 0, model::Matrix{}, upright), std::unexpected(R::Unavailable));
  EXPECT_EQ(transform_object(singular, 0, model::Matrix{}, model::ViewTransform{0, 0, 1, 1, 0, 0}),
            std::unexpected(R::Unavailable));
  // A refusal leaves the content equal to what it was, with no half-made wrap.
  EXPECT_EQ(singular, before);
}

TEST(EditTest, DeleteLeavesTheCarriedStateAndDropsTheRecord) {
  PageContent text = located("BT /F1 12 Tf 0.5 g (a) Tj ET 0 0 1 1 re f");
  ASSERT_EQ(delete_content_object(text, 0), ContentEditResult{});
  EXPECT_EQ(squeezed(written(text)), "/F1 12 Tf 0.5 g 0 0 1 1 re f");
  // Unlike a replacement by nothing, deletion removes the record. The remaining object keeps its
  // id 1, so ids are no index into the list after this; its range now starts behind the two
  // carried operations.
  ASSERT_EQ(text.objects.size(), 1u);
  EXPECT_EQ(text.objects[0].id, 1u);
  EXPECT_EQ(text.objects[0].first_op, 2u);
  EXPECT_EQ(delete_content_object(text, 0), std::unexpected(R::Unavailable));

  PageContent path = located("1 g 0 0 1 1 re f 2 g");
  ASSERT_EQ(delete_content_object(path, 0), ContentEditResult{});
  // The colour settings around the path belong to no object and stay.
  EXPECT_EQ(squeezed(written(path)), "1 g 2 g");

  // Marked content that holds only the object goes with it, however deep.
  PageContent artifact = located("/Artifact BMC /Span <</MCID 0>> BDC 0 0 1 1 re f EMC EMC 1 g");
  ASSERT_EQ(delete_content_object(artifact, 0), ContentEditResult{});
  EXPECT_EQ(squeezed(written(artifact)), "1 g");
  EXPECT_TRUE(artifact.sequences.empty());
  PageContent shared = located("/Artifact BMC 0 0 1 1 re f 2 2 1 1 re f EMC");
  ASSERT_EQ(delete_content_object(shared, 0), ContentEditResult{});
  EXPECT_EQ(squeezed(written(shared)), "/Artifact BMC 2 2 1 1 re f EMC");
  ASSERT_EQ(shared.sequences.size(), 1u);
  // The sequence also holds the second rectangle, so it stays, and its EMC moves from 5 to 3 as
  // two operations go.
  EXPECT_EQ(shared.sequences[0].end, 3u);

  PageContent clip = located("0 0 1 1 re W n");
  EXPECT_EQ(delete_content_object(clip, 0), std::unexpected(R::Clips));
  EXPECT_FALSE(clip.ops_changed);
}

TEST(EditTest, CropClipsImagesAndFormsToTheRectangle) {
  const model::ViewTransform upright{0, 0, 200, 200, 1, 0};
  // The view measures y downwards on a page 200 high, so 20 and 40 become 180 and 160. The clip
  // stands inside q and Q and does not reach what is drawn later.
  const std::string expected = "q 10 160 m 30 160 l 30 180 l 10 180 l h W n /Im0 Do Q";
  // The same rectangle given from its opposite corner must crop alike.
  for (const model::Rect& rect : {model::Rect{10, 20, 30, 40}, model::Rect{30, 40, 10, 20}}) {
    PageContent content = located("/Im0 Do");
    ASSERT_EQ(crop_object(content, 0, rect, upright), ContentEditResult{});
    EXPECT_EQ(squeezed(written(content)), expected);
  }
  PageContent scaled = located("/Im0 Do");
  scaled.objects[0].start_state->ctm = model::Matrix{2, 0, 0, 2, 0, 0};
  ASSERT_EQ(crop_object(scaled, 0, model::Rect{10, 20, 30, 40}, upright), ContentEditResult{});
  // The path is written in the image's own space, so a CTM of 2 halves the numbers: 10 160 becomes
  // 5 80.
  EXPECT_EQ(squeezed(written(scaled)), "q 5 80 m 15 80 l 15 90 l 5 90 l h W n /Im0 Do Q");

  PageContent others = located("0 0 1 1 re f BT ET /Im0 Do");
  const PageContent before = others;
  // The objects are a path, a text object and an image. The first two cannot be cropped, and an id
  // that does not exist is refused differently.
  EXPECT_EQ(crop_object(others, 0, {}, upright), std::unexpected(R::Clips));
  EXPECT_EQ(crop_object(others, 1, {}, upright), std::unexpected(R::Clips));
  EXPECT_EQ(crop_object(others, 9, {}, upright), std::unexpected(R::Unavailable));
  EXPECT_EQ(others, before);
}

TEST(EditTest, ReplaceImageDrawsTheNewImageInPlaceOfTheOld) {
  PageContent content = located("/Im0 Do BI /W 1 /H 1 /BPC 8 /CS /G ID x EI /Fm0 Do");
  // The kind is set by hand because the text alone does not say whether Do draws an image or a
  // form.
  content.objects[0].kind = ContentObjectKind::Image;
  content.objects[2].kind = ContentObjectKind::Form;
  // With an identity matrix the new Do simply takes the old one's place. The second call passes a
  // scale, so its Do is wrapped in q, cm and Q to keep the matrix from what follows; the whole
  // inline image from BI to EI gives way to it.
  ASSERT_EQ(replace_image_op(content, 0, "ImNew", model::Matrix{}), ContentEditResult{});
  ASSERT_EQ(replace_image_op(content, 1, "ImNew", model::Matrix{2, 0, 0, 2, 0, 0}), ContentEditResult{});
  EXPECT_EQ(squeezed(written(content)), "/ImNew Do q 2 0 0 2 0 0 cm /ImNew Do Q /Fm0 Do");
  const PageContent before = content;
  EXPECT_EQ(replace_image_op(content, 2, "ImNew", model::Matrix{}), std::unexpected(R::Unavailable));
  EXPECT_EQ(replace_image_op(content, 5, "ImNew", model::Matrix{}), std::unexpected(R::Unavailable));
  // Neither the form nor the missing id was touched by its refused call.
  EXPECT_EQ(content, before);
}

}  // namespace edit_test
}  // namespace
}  // namespace osmirapdf::content
