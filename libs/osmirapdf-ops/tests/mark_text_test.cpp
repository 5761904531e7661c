/*
 * Checks how the text of page marks is made and placed: a template is filled in from a page's
 * values, and the result becomes a text block with a matrix in one of the page's slots, or nothing
 * when it is blank. The slot tests go through both steps, first by placing finished text and then
 * by starting from a template. Distances in the matrices run down from the top edge of the area.
 * The turn of a watermark and the count of characters are checked apart from this path.
 */
#include "marks/mark_text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf::ops {
namespace {

using build::MarkSlot;

// The five values all differ, so a name filled in with another's value shows up in the result.
TemplateValues page_3_of_12() {
  TemplateValues values;
  values.label = "iii";
  values.date = "2024-05-01";
  values.file = "report.pdf";
  values.page = 3;
  values.pages = 12;
  return values;
}

TEST(MarkTextTest, TemplatesFillInTheFiveNamesAndKeepEverythingElseAsTyped) {
  // A doubled brace stands for one brace and is taken from the left: "{{{page}}}" reads as "{{",
  // "{page}", "}}" and gives "{3}". Names match exactly, so a capital, a space or a missing brace
  // leaves the text as typed.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Page {page} of {pages}", "Page 3 of 12"},
      {"{label} {date} {file}", "iii 2024-05-01 report.pdf"},
      {"{{page}}", "{page}"},
      {"{{{page}}}", "{3}"},
      {"}}{{", "}{"},
      {"{Page} { page } {page", "{Page} { page } {page"},
      {"{pagesx} {pag} {} {", "{pagesx} {pag} {} {"},
      {"a}b{c", "a}b{c"},
      {"{page}{pages}", "312"},
      {"né {file}", "né report.pdf"},
  };
  for (const auto& [text, expanded] : cases) EXPECT_EQ(expand_template(text, page_3_of_12()), expanded) << text;
  // Linear in the template: brace runs of any length expand in one pass.
  EXPECT_EQ(expand_template(std::string(100000, '{'), {}), std::string(50000, '{'));
  // An odd run: 49,999 pairs give one brace each, and the single brace left over is kept, which
  // makes 50,000.
  EXPECT_EQ(expand_template(std::string(99999, '}'), {}), std::string(50000, '}'));
}

build::TextBlock block_of(const SlotBlock& slot) { return std::get<json::Newtype<build::TextBlock>>(slot.block).value; }

TEST(MarkTextTest, SlotTextsHangFromTheTopMarginOrStandOnTheBottomMargin) {
  MarkTextStyle style;
  style.size = 10;
  style.fonts = {build::StandardFont::Times};
  style.color = content::colour::Gray{0.5};
  const build::MarkMargins margins{36, 36, 36, 36};

  const auto top = place_slot_text("Title", MarkSlot::TopCenter, margins, style, 612, 792);
  ASSERT_TRUE(top);
  // A line is 1.5 times the size, so 15 here, and the block's lower edge lies at 36 + 15 = 51 from
  // the top. The -1 turns the block's upward axis into the area's downward one.
  EXPECT_EQ(top->matrix, (model::Matrix{1, 0, 0, -1, 36, 51}));
  EXPECT_FALSE(top->bottom);
  build::TextBlock expected;
  // The page's width less both side margins: 612 - 36 - 36.
  expected.width = 540;
  expected.height = 15;
  expected.runs = {build::TextSpan{"Title", false, false}};
  expected.align = build::TextAlign::Center;
  expected.fonts = style.fonts;
  expected.size = 10;
  expected.color = style.color;
  EXPECT_EQ(block_of(*top), expected);

  const auto bottom = place_slot_text("a\nb", MarkSlot::BottomRight, margins, style, 612, 792);
  ASSERT_TRUE(bottom);
  // The lower edge rests on the margin at 792 - 36 = 756, whatever the height, so two lines grow
  // upwards from it.
  EXPECT_EQ(bottom->matrix, (model::Matrix{1, 0, 0, -1, 36, 756}));
  EXPECT_TRUE(bottom->bottom);
  EXPECT_EQ(block_of(*bottom).height, 30);
  EXPECT_EQ(block_of(*bottom).align, build::TextAlign::Right);
  EXPECT_EQ(block_of(*bottom).runs[0].text, "a\nb");
  EXPECT_EQ(block_of(*place_slot_text("x", MarkSlot::BottomLeft, margins, style, 612, 792)).align,
            build::TextAlign::Left);

  // A line feed at the end counts the empty line after it; 1,000 of them count 255.
  EXPECT_EQ(block_of(*place_slot_text("x\n", MarkSlot::TopLeft, margins, style, 612, 792)).height, 30);
  EXPECT_EQ(block_of(*place_slot_text("x" + std::string(1000, '\n'), MarkSlot::TopLeft, margins, style, 612, 792)).height,
            10 * 1.5 * 255);
  // Margins wider than the page leave a block one point wide.
  const build::MarkMargins wide{36, 400, 36, 400};
  // 612 - 400 - 400 is negative, and the width is held at 1 instead.
  EXPECT_EQ(block_of(*place_slot_text("x", MarkSlot::TopLeft, wide, style, 612, 792)).width, 1);
}

TEST(MarkTextTest, BlankSlotsAndSlotsWithoutATemplateDrawNothing) {
  const MarkTextStyle style;
  const build::MarkMargins margins;
  // The last text holds a no-break space and an em space, so blank covers more than the ASCII
  // spaces.
  for (const std::string_view blank : {"", " \n ", "\t\u00a0\u2003"}) {
    EXPECT_FALSE(place_slot_text(blank, MarkSlot::TopLeft, margins, style, 612, 792)) << blank;
  }
  EXPECT_FALSE(expand_slot_template(page_3_of_12(), margins, style, 612, 792, MarkSlot::TopLeft, std::nullopt));
  // The template is not blank, but the empty label makes it so: blankness is judged after filling
  // in.
  EXPECT_FALSE(expand_slot_template({}, margins, style, 612, 792, MarkSlot::TopLeft, " {label}\n"));
  const auto filled = expand_slot_template(page_3_of_12(), margins, style, 612, 792, MarkSlot::BottomCenter,
                                           "Page {page} of {pages}");
  ASSERT_TRUE(filled);
  EXPECT_EQ(block_of(*filled).runs[0].text, "Page 3 of 12");
  EXPECT_EQ(block_of(*filled).align, build::TextAlign::Center);
}

TEST(MarkTextTest, WatermarksTurnAboutTheCentreOfTheArea) {
  // Sines and cosines of these angles are not exact in doubles, so the entries are compared within
  // 1e-12.
  const auto near = [](const model::Matrix& m, const std::array<double, 6>& want) {
    const std::array<double, 6> got{m.a, m.b, m.c, m.d, m.e, m.f};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
  };
  // The -0.0 compares equal to 0.0. The last two entries are the centre, half of 612 and half of
  // 792.
  EXPECT_EQ(rotation_about_centre(0, 612, 792), (model::Matrix{1, 0, -0.0, 1, 306, 396}));
  near(rotation_about_centre(90, 612, 792), {0, -1, 1, 0, 306, 396});
  near(rotation_about_centre(45, 100, 50), {std::sqrt(0.5), -std::sqrt(0.5), std::sqrt(0.5), std::sqrt(0.5), 50, 25});
}

// Counts are of characters, not bytes: "né€😀" is 10 bytes long and counts 4. Several texts add up,
// as 5 + 1 + 0 = 6.
TEST(MarkTextTest, CharactersAreCountedAsUnicodeScalarValues) {
  EXPECT_EQ(count_characters(""), 0U);
  EXPECT_EQ(count_characters("abc"), 3U);
  EXPECT_EQ(count_characters("né€😀"), 4U);
  // An ill-formed byte run counts as the one character it is replaced by.
  EXPECT_EQ(count_characters("a\xff\xfe" "b"), 4U);
  const std::array<std::string_view, 3> texts = {"Page ", "😀", ""};
  EXPECT_EQ(count_characters(texts), 6U);
  const build::TextSpan run = plain_run("x");
  EXPECT_EQ(run, (build::TextSpan{"x", false, false}));
}

}  // namespace
}  // namespace osmirapdf::ops
