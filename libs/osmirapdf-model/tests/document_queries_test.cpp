/*
 * Builds small PDFs in memory and checks what the query layer reports for outline items,
 * destinations, page sizes and page labels. document() supplies two fixed pages and a catalog and
 * appends the outline items a test passes in. build() reads that outline, works out the page
 * transforms and turns the top-level items into OutlineNode trees. The transforms come first
 * because a target is given in view coordinates, not in page coordinates. The destination test
 * skips the PDF and uses transforms made by hand.
 */
#include "osmirapdf/model/document_queries.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/model/page_geometry.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model::query {
namespace {

using testing::open_objects;

// Page 3: Letter, upright. Page 4: 200 x 100, turned 90 degrees, UserUnit 2. Items
// 6.. are the outline's top level.
std::vector<std::string> document(const std::vector<std::string>& items) {
  // Position in this list is the object number: the first body is object 1, the fixed ones end at
  // 5 and the first item becomes 6. Another body here would shift the items and break both the
  // references to 6 and the ids the tests expect.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /Names << /Dests << /Names [(known) [4 0 R /Fit]] >> >>"
      " /PageLabels << /Nums [0 << /S /r >> 1 << /P (A-) /St 5000000000 >>] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 90 /UserUnit 2 >>",
      "<< /First 6 0 R >>",
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string body = items[i];
    // Links item i, which is object i + 6, to object i + 7; the last item gets no /Next. The text
    // goes in two characters before the end, so an item has to finish with exactly ">>".
    if (i + 1 < items.size()) body.insert(body.size() - 2, " /Next " + std::to_string(i + 7) + " 0 R");
    bodies.push_back(body);
  }
  return bodies;
}

std::vector<ViewTransform> transforms(const PageTree& tree) {
  std::vector<ViewTransform> out;
  for (std::size_t i = 0; i < tree.page_count(); ++i) out.push_back(page_geometry(page_at(tree, i)).value());
  return out;
}

std::vector<OutlineNode> build(const cos::Reader& reader) {
  auto model = read_outline(reader);
  EXPECT_TRUE(model);
  auto tree = model_pages(*model).value();
  const auto views = transforms(*tree);
  std::vector<OutlineNode> out;
  for (const std::size_t root : model->roots) {
    auto node = outline_node(*model, root, views);
    EXPECT_TRUE(node && *node);
    out.push_back(std::move(**node));
  }
  return out;
}

TEST(OutlineNodeTest, TargetsNamesAndActions) {
  const auto reader = open_objects(document({
      "<< /Title (<page 9>) /Dest [9 /Fit] >>",
      "<< /Title (undefined) /Dest (nowhere) /A << /S /GoTo /D [0 /Fit] >> >>",
      "<< /Dest [0 /FitH 700] /A << /S /GoTo /D [1 /Fit] >> >>",
      "<< /Dest 12 /A << /S /GoTo /D /known >> >>",
      "<< /A << /S /JavaScript /JS (x) >> >>",
      "<< /A << /S /URI /URI (http://a) >> >>",
      "<< /A << /S /Custom >> >>",
  }));
  const auto nodes = build(reader);
  ASSERT_EQ(nodes.size(), 7u);
  EXPECT_EQ(nodes[0].title, "<page 9>");
  EXPECT_FALSE(nodes[0].target);
  // An undefined name still counts as the item's destination: the name is kept, and the GoTo in /A
  // does not step in.
  EXPECT_FALSE(nodes[1].target);
  EXPECT_EQ(nodes[1].destination_name, "nowhere");
  // A readable /Dest wins over /A. On the 792 high page 0, /FitH 700 lies 792 - 700 = 92 below the
  // top.
  EXPECT_EQ(nodes[2].target, (TargetView{0, ViewFitWidth{92}}));
  // 12 is no destination, so the action is followed; /known leads through the name tree to object
  // 4, page index 1.
  EXPECT_EQ(nodes[3].target, (TargetView{1, ViewFit{}}));
  EXPECT_EQ(nodes[3].destination_name, "known");
  EXPECT_FALSE(nodes[4].target);
  EXPECT_EQ(nodes[4].other_action, "JavaScript");
  EXPECT_EQ(nodes[5].uri, "http://a");
  EXPECT_FALSE(nodes[5].other_action);
  EXPECT_EQ(nodes[6].other_action, "Custom");
  EXPECT_EQ(nodes[2].id, ElementId::of_object(IdKind::OutlineItem, {8, 0}));
}

TEST(OutlineNodeTest, StyleColourOpenAndChildren) {
  const auto reader = open_objects(document({
      "<< /Title <FEFF00E9> /F 3 /C [1 0.5 0] /Count 5 /First 20 0 R >>",
      "<< /F 2.0 /C [2 -1 0] /Count -3 >>",
      "<< /F 1 /C [1 0] /Count 0 >>",
  }));
  auto nodes = build(reader);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].title, "\xC3\xA9");
  EXPECT_TRUE(nodes[0].bold && nodes[0].italic);
  // Components scale to 0..255 and round: 0.5 * 255 = 127.5 gives 128.
  EXPECT_EQ(nodes[0].color, (std::array<std::uint8_t, 3>{255, 128, 0}));
  EXPECT_TRUE(nodes[0].open);
  // The flags are not taken from a real number, although bit 2 means bold in the integer 3 above.
  EXPECT_FALSE(nodes[1].bold || nodes[1].italic);
  // Components outside 0..1 are clamped: 2 gives 255 and -1 gives 0.
  EXPECT_EQ(nodes[1].color, (std::array<std::uint8_t, 3>{255, 0, 0}));
  EXPECT_FALSE(nodes[1].open);
  EXPECT_TRUE(nodes[2].italic && !nodes[2].bold);
  EXPECT_FALSE(nodes[2].color);
  EXPECT_TRUE(nodes[0].children.empty());  // 20 does not exist

  // Children in order, at any depth.
  std::vector<std::string> bodies = document({"<< /Title (top) /First 7 0 R >>"});
  // document() stopped at object 6, so these become 7, 8 and 9: 8 is the sibling of 7, and 9 its
  // child.
  bodies.push_back("<< /Title (k1) /Next 8 0 R /First 9 0 R >>");
  bodies.push_back("<< /Title (k2) >>");
  bodies.push_back("<< /Title (k1a) >>");
  const auto nested = open_objects(bodies);
  auto tree = build(nested);
  ASSERT_EQ(tree.size(), 1u);
  ASSERT_EQ(tree[0].children.size(), 2u);
  EXPECT_EQ(tree[0].children[0].title, "k1");
  EXPECT_EQ(tree[0].children[1].title, "k2");
  ASSERT_EQ(tree[0].children[0].children.size(), 1u);
  EXPECT_EQ(tree[0].children[0].children[0].title, "k1a");
}

TEST(DestinationViewTest, ViewsOnTurnedAndUprightPages) {
  // The last two values are the scale and the number of quarter turns.
  const ViewTransform upright{0, 0, 612, 792, 1, 0};
  const ViewTransform turned{0, 0, 612, 792, 1, 1};
  const ViewTransform scaled{0, 0, 612, 792, 2, 0};
  const auto view = [](DestView v, const ViewTransform& t) {
    Destination d;
    d.page_index = 3;
    d.view = v;
    return destination_view(d, t)->view;
  };
  // A quarter turn swaps the axes: y 500 becomes the horizontal offset, and the absent x leaves
  // the vertical one empty. Zoom 0 comes out as no zoom.
  EXPECT_EQ(view(dest::XYZ{std::nullopt, 500, 0}, turned), (TargetViewKind{ViewAt{500, std::nullopt, std::nullopt}}));
  // x is 10 * 2 = 20 and y is (792 - 700) * 2 = 184; the zoom itself is not scaled.
  EXPECT_EQ(view(dest::XYZ{10, 700, 2}, scaled), (TargetViewKind{ViewAt{20, 184, 2}}));
  EXPECT_EQ(view(dest::FitH{700}, upright), (TargetViewKind{ViewFitWidth{92}}));
  // After the turn the line at y 700 runs vertically, so it gives no top offset for a fit to
  // width.
  EXPECT_EQ(view(dest::FitBH{700}, turned), (TargetViewKind{ViewFitWidth{}}));
  EXPECT_EQ(view(dest::FitV{100}, upright), (TargetViewKind{ViewFitHeight{100}}));
  EXPECT_EQ(view(dest::FitB{}, turned), (TargetViewKind{ViewFit{}}));
  // Flipping y also swaps the edges: 792 - 40 = 752 is the top and 792 - 20 = 772 the bottom.
  EXPECT_EQ(view(dest::FitR{Rect{10, 20, 30, 40}}, upright), (TargetViewKind{ViewFitRect{10, 752, 30, 772}}));
  EXPECT_EQ(view(dest::FitR{Rect{10, 20, 30, 40}}, turned), (TargetViewKind{ViewFitRect{20, 10, 40, 30}}));

  Destination none;
  EXPECT_FALSE(destination_view(none, upright));
  // One past the largest 32-bit index: the result is empty, not wrapped round to page 0.
  none.page_index = 1ull << 32;
  EXPECT_FALSE(destination_view(none, upright));
  none.page_index = 0;
  EXPECT_EQ(destination_view(none, upright), (TargetView{0, ViewAt{}}));
  EXPECT_EQ(target_view_name(ViewFitRect{}), "fit-rect");
}

TEST(PageSummariesTest, SizesRotationLabelsAndRanges) {
  const auto reader = open_objects(document({"<< >>"}));
  auto tree = read_page_tree(reader);
  ASSERT_TRUE(tree);
  PageLabelCache labels;
  auto summaries = page_summaries(*tree, labels);
  ASSERT_TRUE(summaries);
  ASSERT_EQ(summaries->size(), 2u);
  EXPECT_EQ((*summaries)[0].width, 612);
  EXPECT_EQ((*summaries)[0].height, 792);
  EXPECT_EQ((*summaries)[0].label, "i");
  EXPECT_EQ((*summaries)[1].width, 200);
  // The turn makes 200 x 100 into 100 x 200, and UserUnit 2 doubles that to 200 x 400.
  EXPECT_EQ((*summaries)[1].height, 400);
  EXPECT_EQ((*summaries)[1].rotation, 90u);
  EXPECT_EQ((*summaries)[1].id, ElementId::of_object(IdKind::Page, {4, 0}));

  auto ranges = read_page_labels(reader);
  ASSERT_TRUE(ranges);
  ASSERT_EQ(ranges->size(), 2u);
  const auto second = label_range_entry(*tree, (*ranges)[1]);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->page, ElementId::of_object(IdKind::Page, {4, 0}));
  EXPECT_EQ(second->prefix, "A-");
  EXPECT_EQ(second->style, 255);
  // /St 5000000000 does not fit in 32 bits and ends up at the maximum, 4294967295.
  EXPECT_EQ(second->first, 0xFFFFFFFFu);
  PageLabelRange beyond = (*ranges)[0];
  beyond.page = 2;
  EXPECT_FALSE(label_range_entry(*tree, beyond));
}

}  // namespace
}  // namespace osmirapdf::model::query
