// Reordering content objects on located content written in the test: what a move
// writes at the new place and leaves at the old, moves that change nothing, the
// states that must agree, and marked content around the moved and the reference
// object.

#include "osmirapdf/content/edit/reorder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/content/edit/edits.hpp"
#include "support/located_content.hpp"

namespace osmirapdf::content {
namespace {
namespace reorder_test {

using R = ContentEditRefusal;
using T = ReorderTarget;
using testing::ops_text;

// The state set afresh for an object drawn in the default state, without its colours.
constexpr const char* kLine = "1 w 0 J 0 j 10 M [] 0 d 1 i";
constexpr const char* kText = "0 Tc 0 Tw 100 Tz 0 TL 0 Tr 0 Ts";

std::string relocated(const std::string& fill, const std::string& ops) {
  return std::string("q 1 0 0 1 0 0 cm ") + kLine + " /DeviceGray CS 0 SCN " + fill + " " + kText +
         " " + ops + " Q";
}

TEST(ReorderTest, MovingToTheFrontRedrawsTheObjectInItsOwnStateAfterTheLast) {
  const testing::LocatingDocument doc;
  PageContent content = doc.located("1 0 0 rg 0 0 10 10 re f 20 20 10 10 re f");
  ASSERT_TRUE(reorder_object(content, 0, T::Front));
  EXPECT_EQ(ops_text(content.ops),
            "1 0 0 rg 20 20 10 10 re f " + relocated("/DeviceRGB cs 1 0 0 scn", "0 0 10 10 re f"));
  ASSERT_EQ(content.objects.size(), 2u);
  EXPECT_EQ(content.objects[0].id, 1u);
  EXPECT_TRUE(content.ids_unsorted);
  const ContentObject* moved = find_content_object(content, 0);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->first_op, 3u);
  EXPECT_EQ(moved->end_op, content.ops.size());
  EXPECT_FALSE(moved->bounds);
  EXPECT_EQ(moved->start_state, content.objects[0].last_state);

  // From its new place it goes back behind the other one, wrapped once more.
  ASSERT_TRUE(reorder_object(content, 0, T::Back));
  EXPECT_EQ(content.objects[0].id, 0u);
  const ContentObject& back = content.objects[0];
  EXPECT_EQ(back.first_op, 1u);
  const std::string text = ops_text(content.ops);
  EXPECT_EQ(text.rfind("1 0 0 rg q 1 0 0 1 0 0 cm ", 0), 0u) << text;
  EXPECT_NE(text.find("0 0 10 10 re f Q Q 20 20 10 10 re f"), std::string::npos) << text;
  EXPECT_EQ(back.end_op, content.ops.size() - 2);
}

TEST(ReorderTest, MovesToWhereTheObjectAlreadyIsChangeNothing) {
  const testing::LocatingDocument doc;
  struct Case {
    std::string text;
    std::uint32_t id;
    T target;
    std::optional<std::uint32_t> other;
  };
  const std::vector<Case> cases = {
      {"0 0 1 1 re f", 0, T::Front, {}},
      {"0 0 1 1 re f", 0, T::Back, {}},
      {"0 0 1 1 re f 2 2 1 1 re f", 1, T::After, 0},
      {"0 0 1 1 re f 2 2 1 1 re f", 0, T::Before, 1},
      {"0 0 1 1 re f 2 2 1 1 re f", 0, T::Before, 0},
      {"0 0 1 1 re f 2 2 1 1 re f", 1, T::Front, {}},
      {"0 0 1 1 re f 2 2 1 1 re f", 0, T::Back, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PageContent content = doc.located(c.text);
    const PageContent before = content;
    EXPECT_TRUE(reorder_object(content, c.id, c.target, c.other));
    EXPECT_EQ(content, before);
  }
}

TEST(ReorderTest, RefusedMovesChangeNothing) {
  const testing::LocatingDocument doc;
  struct Case {
    std::string text;
    std::uint32_t id;
    T target;
    std::optional<std::uint32_t> other;
    R refusal;
  };
  const std::vector<Case> cases = {
      // Drawn under a clip, moved to where there is none, and the other way round.
      {"q 0 0 100 100 re W n 0 0 10 10 re f Q 20 20 5 5 re f", 1, T::Front, {}, R::StateMismatch},
      {"q 0 0 100 100 re W n 0 0 10 10 re f Q 20 20 5 5 re f", 2, T::Before, 1, R::StateMismatch},
      // After a clipping path its clip would apply; the clipping path itself cannot move.
      {"0 0 5 5 re f 0 0 100 100 re W n 10 10 5 5 re f", 0, T::After, 1, R::StateMismatch},
      {"0 0 5 5 re f 0 0 100 100 re W n 10 10 5 5 re f", 1, T::Front, {}, R::Clips},
      // A font chosen through an ExtGState cannot be chosen again by operators.
      {"/GsF gs BT 1 0 0 1 10 10 Tm (a) Tj ET 0 0 1 1 re f", 0, T::Front, {}, R::StateMismatch},
      // Nor can transparency.
      {"0 0 1 1 re f /GsA gs 5 5 1 1 re f", 0, T::Front, {}, R::StateMismatch},
      {"0 0 1 1 re f", 0, T::After, 7, R::Unavailable},
      {"0 0 1 1 re f", 0, T::After, {}, R::Unavailable},
      {"0 0 1 1 re f", 3, T::Front, {}, R::Unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PageContent content = doc.located(c.text);
    const PageContent before = content;
    EXPECT_EQ(reorder_object(content, c.id, c.target, c.other), std::unexpected(c.refusal));
    EXPECT_EQ(content, before);
  }
  // Clips the walk records a little apart still agree.
  PageContent near_clips = doc.located(
      "q 0 0 100 100 re W n 0 0 10 10 re f Q q 0 0 100.0005 100 re W n 20 20 5 5 re f Q");
  EXPECT_TRUE(reorder_object(near_clips, 1, T::After, 3));
  PageContent far_clips = doc.located(
      "q 0 0 100 100 re W n 0 0 10 10 re f Q q 0 0 100.002 100 re W n 20 20 5 5 re f Q");
  EXPECT_EQ(reorder_object(far_clips, 1, T::After, 3), std::unexpected(R::StateMismatch));
  // Text drawn with no font at all moves.
  PageContent no_font = doc.located("BT ET 0 0 1 1 re f");
  EXPECT_TRUE(reorder_object(no_font, 0, T::Front));
  // A singular CTM at the new place.
  PageContent singular = doc.located("0 0 1 1 re f 0 0 0 0 0 0 cm 2 2 1 1 re f");
  EXPECT_EQ(reorder_object(singular, 0, T::Front), std::unexpected(R::Unavailable));
}

TEST(ReorderTest, TheStateSetAfreshCarriesTheObjectsOwnValues) {
  GraphicsParams drawn;
  drawn.line_width = 1.5;
  drawn.horizontal_scaling = 0.8;
  drawn.dash_array = {3, 2};
  drawn.rendering_intent = "Perceptual";
  drawn.font = font_ref::Resource{"F1", nullptr, std::nullopt};
  drawn.font_size = 12;
  drawn.ctm = model::Matrix{2, 0, 0, 2, 10, 0};
  drawn.stroking_colour = PaintColour{{}, "P1", colour_space::Pattern{}};
  drawn.non_stroking_colour = PaintColour{{}, std::nullopt, colour_space::Named{"CS0"}};
  GraphicsParams at;
  at.ctm = model::Matrix{1, 0, 0, 1, 10, 0};
  const auto ops = relocation_ops({}, drawn, at);
  ASSERT_TRUE(ops);
  EXPECT_EQ(ops_text(*ops),
            "q 2 0 0 2 0 0 cm 1.5 w 0 J 0 j 10 M [3 2] 0 d 1 i /Perceptual ri /Pattern CS /P1 SCN "
            "/CS0 cs 0 Tc 0 Tw 80 Tz 0 TL 0 Tr 0 Ts /F1 12 Tf Q");

  // Clips agree within a thousandth in each coordinate.
  drawn.clip = model::Rect{0, 0, 100, 100};
  at.clip = model::Rect{0, 0, 100.0005, 100};
  EXPECT_TRUE(relocation_ops({}, drawn, at));
  at.clip = model::Rect{0, 0, 100.002, 100};
  EXPECT_EQ(relocation_ops({}, drawn, at).error(), R::StateMismatch);
  at.clip.reset();
  EXPECT_EQ(relocation_ops({}, drawn, at).error(), R::StateMismatch);
}

TEST(ReorderTest, MarkedContentHoldingOnlyTheObjectMovesWithIt) {
  const testing::LocatingDocument doc;
  PageContent content = doc.located("/Span <</MCID 3>> BDC 0 0 10 10 re f EMC 20 20 5 5 re f");
  ASSERT_TRUE(reorder_object(content, 0, T::Front));
  EXPECT_EQ(ops_text(content.ops), "20 20 5 5 re f /Span << /MCID 3 >> BDC " +
                                       relocated("/DeviceGray cs 0 scn", "0 0 10 10 re f") + " EMC");
  EXPECT_TRUE(content.sequences.empty());
  const ContentObject* moved = find_content_object(content, 0);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->first_op, 2u);  // the marked content is its own now
  EXPECT_EQ(moved->end_op, content.ops.size());
}

TEST(ReorderTest, PlacementStaysOutsideMarkedContentOfTheReferenceObject) {
  const testing::LocatingDocument doc;
  // After an object that ends marked content: after its EMC.
  PageContent after = doc.located("20 20 5 5 re f /P BMC 0 0 10 10 re f EMC");
  ASSERT_TRUE(reorder_object(after, 0, T::After, 1));
  EXPECT_EQ(ops_text(after.ops),
            "/P BMC 0 0 10 10 re f EMC " + relocated("/DeviceGray cs 0 scn", "20 20 5 5 re f"));
  ASSERT_EQ(after.sequences.size(), 1u);
  EXPECT_EQ(after.sequences[0].opening, 0u);
  EXPECT_EQ(after.sequences[0].end, 3u);
  EXPECT_EQ(after.objects[0].first_op, 1u);

  // Before an object that marked content opens with: before the opening.
  PageContent before = doc.located("0 0 10 10 re f 1 1 1 1 re f /P BMC 20 20 5 5 re f EMC");
  ASSERT_TRUE(reorder_object(before, 0, T::Before, 2));
  const std::string moved = relocated("/DeviceGray cs 0 scn", "0 0 10 10 re f");
  EXPECT_EQ(ops_text(before.ops), "1 1 1 1 re f " + moved + " /P BMC 20 20 5 5 re f EMC");
  ASSERT_EQ(before.sequences.size(), 1u);
  const std::uint64_t opening = before.sequences[0].opening;
  EXPECT_EQ(ops_text(std::span(before.ops).subspan(opening, 1)), "/P BMC");
  EXPECT_EQ(before.sequences[0].end, before.ops.size() - 1);
  EXPECT_EQ(before.objects[2].first_op, opening + 1);
  EXPECT_EQ(find_content_object(before, 0)->end_op, opening);
}

TEST(ReorderTest, InsertedOperationsShiftWhatFollowsAndGrowWhatSpansThem) {
  const testing::LocatingDocument doc;
  PageContent content = doc.located("/P BMC 0 0 1 1 re f EMC BT (a) Tj ET");
  std::vector<ContentOp> added{content_op_from_text("n", {}), content_op_from_text("n", {})};
  insert_ops(content, 2, added);  // inside the path object, before its f
  EXPECT_TRUE(content.ops_changed);
  EXPECT_EQ(content.segment_changed, std::vector<std::uint8_t>{1});
  EXPECT_EQ(content.ops[2].token_start, content.ops[4].token_start);
  EXPECT_FALSE(content.ops[2].source);
  EXPECT_EQ(content.objects[0].first_op, 1u);
  EXPECT_EQ(content.objects[0].end_op, 5u);
  EXPECT_EQ(content.objects[1].first_op, 6u);
  EXPECT_EQ(content.sequences[0].opening, 0u);
  EXPECT_EQ(content.sequences[0].end, 5u);
  insert_ops(content, content.ops.size(), added);
  EXPECT_EQ(content.ops.back().token_start, content.source_text.size());
  EXPECT_EQ(content.objects[1].end_op, content.ops.size() - 2);
}

TEST(ReorderTest, ObjectIndexSearchesByIdEitherWay) {
  const testing::LocatingDocument doc;
  PageContent content = doc.located("0 0 1 1 re f 2 2 1 1 re f 4 4 1 1 re f");
  EXPECT_EQ(object_index(content, 1), (ObjectIndex{true, 1}));
  EXPECT_EQ(object_index(content, 9), (ObjectIndex{false, 3}));
  ASSERT_TRUE(reorder_object(content, 0, T::Front));
  EXPECT_EQ(object_index(content, 0), (ObjectIndex{true, 2}));
  EXPECT_EQ(object_index(content, 2), (ObjectIndex{true, 1}));
  EXPECT_FALSE(object_index(content, 9).found);
}

}  // namespace reorder_test
}  // namespace
}  // namespace osmirapdf::content
