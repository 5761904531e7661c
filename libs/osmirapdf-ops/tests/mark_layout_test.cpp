// Where a mark's drawings sit on a page: the image scales of watermarks and
// backgrounds, the text block of a text watermark, the header and footer slots, the
// Bates number of each page in the list, and the class a mark is tagged under.

#include "marks/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace osmirapdf::ops {
namespace {
namespace mark_layout {

using build::MarkKind;
using build::MarkSlot;

// The index counts from 0, so this is page 3 of 12, while the label is what {label} shows. The
// ordinal is the page's place in the operation's list, which is separate from the index and drives
// the Bates number. The image is twice as wide as high, so fitting and covering give different
// scales.
MarkPageInput letter_page(std::uint64_t ordinal = 0) {
  return MarkPageInput{.label = "iii",
                       .width = 612,
                       .height = 792,
                       .index = 2,
                       .page_count = 12,
                       .ordinal = ordinal,
                       .image_known = true,
                       .image_width = 1000,
                       .image_height = 500};
}

// The kind is a template argument of page_mark, so both versions are written out and chosen at run
// time.
build::PageMarkSpec image_mark(MarkKind kind, double angle) {
  const build::WatermarkSpec spec{build::mark::Image{}, 1, angle, false};
  return kind == MarkKind::Watermark ? build::page_mark<MarkKind::Watermark>(spec)
                                     : build::page_mark<MarkKind::Background>(spec);
}

// Throws if the item holds an image instead of text. The reference points into the item, so it
// must not outlive it.
const build::TextBlock& block_of(const MarkItem& item) {
  return std::get<json::Newtype<build::TextBlock>>(item.spec).value;
}

void expect_matrix(const model::Matrix& got, const model::Matrix& want) {
  for (const auto& [g, w] : {std::pair{got.a, want.a}, {got.b, want.b}, {got.c, want.c}, {got.d, want.d},
                             {got.e, want.e}, {got.f, want.f}}) {
    EXPECT_NEAR(g, w, 1e-9);
  }
}

TEST(MarkLayoutTest, ImagesFitAWatermarkAndCoverABackground) {
  // An image is drawn from a unit square, so a and d of the matrix are the drawn sizes themselves.
  // The two ratios are 612 / 1000 and 792 / 500, and the smaller one keeps the whole image on the
  // page.
  const auto watermark = layout_page_mark(image_mark(MarkKind::Watermark, 0), letter_page());
  ASSERT_TRUE(watermark);
  ASSERT_EQ(watermark->size(), 1u);
  // 0.8 × min(0.612, 1.584): drawn 489.6 × 244.8 about the page's centre.
  expect_matrix((*watermark)[0].matrix, {489.6, 0, 0, 244.8, 306 - 244.8, 396 - 122.4});
  EXPECT_EQ((*watermark)[0].row, MarkRow::None);
  EXPECT_TRUE(std::holds_alternative<build::object::Image>((*watermark)[0].spec));

  // Covering takes the larger ratio, 792 / 100 = 7.92 against 6.12. The image becomes 792 wide on
  // a page of 612 and starts at 306 − 396 = −90, hanging over both sides.
  MarkPageInput square = letter_page();
  square.image_width = square.image_height = 100;
  for (const double angle : {0.0, 90.0}) {
    const auto background = layout_page_mark(image_mark(MarkKind::Background, angle), square);
    ASSERT_TRUE(background);
    // Both turns scale by 7.92: the sides exchange.
    const model::Matrix& m = (*background)[0].matrix;
    // The length of (a, b) is the drawn width whatever the turn, so one check serves both angles.
    EXPECT_NEAR(std::hypot(m.a, m.b), 792, 1e-9) << angle;
    EXPECT_NEAR(m.e, 306 - 396, 1e-9) << angle;
  }

  // Without the image's size there is no ratio to scale by, so the layout fails instead of
  // assuming one.
  MarkPageInput unknown = letter_page();
  unknown.image_known = false;
  const auto refused = layout_page_mark(image_mark(MarkKind::Watermark, 0), unknown);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), OpError::Kind::ContentObjectInvalid);
}

TEST(MarkLayoutTest, ATextWatermarkSpansMostOfTheDiagonal) {
  const auto layout = [](std::string text, double angle) {
    const build::WatermarkSpec spec{build::mark::Text{std::move(text), {}, 48, std::nullopt}, 0.3, angle, false};
    auto items = layout_page_mark(build::page_mark<MarkKind::Watermark>(spec), letter_page());
    EXPECT_TRUE(items && items->size() == 1);
    return (*items)[0];
  };
  const MarkItem two = layout("DRAFT\nCOPY", 0);
  EXPECT_NEAR(block_of(two).width, 0.9 * std::hypot(612.0, 792.0), 1e-9);
  EXPECT_NEAR(block_of(two).width, 900.81, 0.01);
  // Each line takes 1.5 × the text size, so two lines of 48 make 2 × 72 = 144.
  EXPECT_EQ(block_of(two).height, 144);
  EXPECT_EQ(block_of(two).align, build::TextAlign::Center);
  // The block's own y axis runs down, so its origin is the top edge, half of 144 above the page's
  // centre.
  expect_matrix(two.matrix, {1, 0, 0, -1, 306 - block_of(two).width / 2, 396 + 72});
  // 45°: the block's centre stays on the page's, its baseline climbs to the right.
  const MarkItem turned = layout("DRAFT", 45);
  const model::Point centre = model::transform_point(turned.matrix, {block_of(turned).width / 2, block_of(turned).height / 2});
  EXPECT_NEAR(centre.x, 306, 1e-9);
  EXPECT_NEAR(centre.y, 396, 1e-9);
  EXPECT_LT(turned.matrix.b, 0);
  // 300 line breaks make 301 lines, but the height stops growing at 255 lines: 255 × 72 = 18360.
  EXPECT_EQ(block_of(layout(std::string(300, '\n'), 0)).height, 255 * 1.5 * 48);
}

TEST(MarkLayoutTest, HeadersAndFootersTakeTheirSlotsInOrder) {
  build::HeaderFooterSpec spec;
  // The slots are filled out of order on purpose: the items must come back by slot, top left, top
  // right, bottom centre, and the three empty slots give none.
  spec.slots[static_cast<int>(MarkSlot::BottomCenter)] = "Page {page} of {pages}";
  spec.slots[static_cast<int>(MarkSlot::TopRight)] = "{label}";
  spec.slots[static_cast<int>(MarkSlot::TopLeft)] = "{file}";
  spec.file = "octave.pdf";
  const auto items = layout_page_mark(build::page_mark<MarkKind::HeaderFooter>(spec), letter_page());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ(block_of((*items)[0]).runs[0].text, "octave.pdf");
  EXPECT_EQ(block_of((*items)[1]).runs[0].text, "iii");
  EXPECT_EQ(block_of((*items)[2]).runs[0].text, "Page 3 of 12");
  EXPECT_EQ((*items)[1].row, MarkRow::Top);
  EXPECT_EQ((*items)[2].row, MarkRow::Bottom);
  // The class of a header and footer follows from the rows in use: both give Other, only the top
  // Header, only the bottom Footer. With no items there is no row to go by, and it is Other again.
  EXPECT_EQ(mark_artifact_class(MarkKind::HeaderFooter, *items), ArtifactClass::Other);
  EXPECT_EQ(mark_artifact_class(MarkKind::HeaderFooter, std::span(*items).first(2)), ArtifactClass::Header);
  EXPECT_EQ(mark_artifact_class(MarkKind::HeaderFooter, std::span(*items).last(1)), ArtifactClass::Footer);
  EXPECT_EQ(mark_artifact_class(MarkKind::HeaderFooter, {}), ArtifactClass::Other);
  // For the other kinds the kind alone decides, so the items passed here, even a header's, make no
  // difference.
  EXPECT_EQ(mark_artifact_class(MarkKind::Watermark, {}), ArtifactClass::Watermark);
  EXPECT_EQ(mark_artifact_class(MarkKind::Background, *items), ArtifactClass::Background);
  EXPECT_EQ(mark_artifact_class(MarkKind::Bates, *items), ArtifactClass::Bates);

  // No file name is set, so the only slot expands to nothing. That is a success with an empty
  // list, not an error, and the page can still be marked.
  build::HeaderFooterSpec file_only;
  file_only.slots[0] = "{file}";
  const auto none = layout_page_mark(build::page_mark<MarkKind::HeaderFooter>(file_only), letter_page());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// The number shown is start + ordinal, padded with zeros to the given digits: 1 + 2 with six
// digits is 000003. Digits are a minimum, so 99 + 1 with two digits shows 100 in full, and 0 means
// no padding.
TEST(MarkLayoutTest, BatesNumbersCountAlongTheList) {
  struct Case {
    std::string prefix;
    std::uint64_t start;
    std::uint8_t digits;
    std::uint64_t ordinal;
    std::string shown;  // empty: refused
  };
  // The largest start works for the first page, where it fills 20 digits exactly. One page further
  // the sum would overflow, and it must be refused instead of wrapping round to 0.
  const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  const std::vector<Case> cases = {
      {"ABC", 1, 6, 2, "ABC000003"},
      {"", 99, 2, 1, "100"},
      {"", 5, 0, 0, "5"},
      {"", most, 20, 0, "18446744073709551615"},
      {"", most, 6, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    build::BatesSpec spec;
    spec.prefix = c.prefix;
    spec.start = c.start;
    spec.digits = c.digits;
    spec.slot = MarkSlot::BottomRight;
    const auto items = layout_page_mark(build::page_mark<MarkKind::Bates>(spec), letter_page(c.ordinal));
    // An empty text can stand for a refusal because an accepted number has at least one digit.
    if (c.shown.empty()) {
      ASSERT_FALSE(items);
      EXPECT_EQ(items.error().kind(), OpError::Kind::InvalidOp);
      continue;
    }
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(block_of((*items)[0]).runs[0].text, c.shown);
    EXPECT_EQ((*items)[0].row, MarkRow::Bottom);
  }
}

}  // namespace mark_layout
}  // namespace
}  // namespace osmirapdf::ops
