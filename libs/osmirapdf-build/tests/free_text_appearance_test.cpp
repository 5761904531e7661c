// A text box's appearance: the callout line and its ending first, then the fill and
// the border inside the rectangle, then the text padded inside the border and turned
// with the box; the box grown to hold the callout; and bad geometry drawn without
// failing or leaving the float range.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "appearance_support.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/build/appearance/free_text.hpp"

namespace osmirapdf::build {
namespace {

namespace colour = content::colour;
namespace intent = free_text_intent;
using testing::stored_form;

annot_spec::FreeText plain_text_box(std::uint16_t rotation = 0) {
  annot_spec::FreeText box;
  box.rect = {100, 50, 200, 150};
  box.text = {{{"Hello"}}};
  box.rotation = rotation;
  return box;
}

struct DrawnBox {
  FinishedCanvas form;
  testing::StoredForm stored;
};

DrawnBox drawn_box(const annot_spec::FreeText& box, AnnotationAppearanceRequest request = {}) {
  cos::ObjectStore store = testing::appearance_store();
  auto form = draw_free_text_appearance(store, box, request);
  EXPECT_TRUE(form);
  if (!form) return {};
  return {*form, stored_form(store, form->id)};
}

TEST(FreeTextAppearanceTest, FillAndBorderUnderPaddedText) {
  annot_spec::FreeText box = plain_text_box();
  box.fill = colour::Gray{0.9};
  const DrawnBox d = drawn_box(box, {.colour = colour::Rgb{0, 0, 1}, .colour_model = ColourModel::Keep});
  EXPECT_EQ(d.form.box, (CanvasBox{100, 50, 200, 150}));
  // The border's stroke lies half inside the rectangle; the text starts 3 (the
  // border's width and 2) inside it, its first baseline one ascent below that.
  EXPECT_EQ(d.stored.content,
            "0 0 1 RG\n1 w\n1 J\n1 j\n100.5 50.5 m\n199.5 50.5 l\n199.5 149.5 l\n100.5 149.5 l\nh\n0.9 g\nB\n"
            "q\n100 50 100 100 re\nW\nn\n1 0 0 1 100 50 cm\n0 0 1 rg\n0 0 1 RG\nBT\n1 0 0 1 3 88.384 Tm\n"
            "/S0 12 Tf\n(Hello) Tj\nET\nQ");
  EXPECT_NE(d.stored.dictionary.find("/BBox [100 50 200 150]"), std::string::npos) << d.stored.dictionary;
  EXPECT_NE(d.stored.dictionary.find("/Font << /S0"), std::string::npos) << d.stored.dictionary;
}

TEST(FreeTextAppearanceTest, TypewriterIsItsTextAlone) {
  annot_spec::FreeText box = plain_text_box();
  box.intent = intent::Typewriter{};
  box.fill = colour::Gray{0.9};
  box.border = {3, border::Solid{}};
  const DrawnBox d = drawn_box(box);
  EXPECT_TRUE(d.stored.content.starts_with("q\n100 50 100 100 re\nW\nn\n")) << d.stored.content;
  EXPECT_NE(d.stored.content.find("1 0 0 1 1 90.384 Tm"), std::string::npos) << d.stored.content;
  EXPECT_EQ(d.stored.content.find(" w\n"), std::string::npos);
}

TEST(FreeTextAppearanceTest, CalloutLineEndsOutsideAndGrowsTheBox) {
  annot_spec::FreeText box = plain_text_box();
  box.rect = {100, 100, 200, 150};
  box.border = {0, border::Solid{}};
  box.intent = intent::Callout{{{40, 20}, {70, 60}, {100, 120}}, LineEnding::ClosedArrow};
  const DrawnBox d = drawn_box(box);
  // Drawn without a border the line is 1 wide, and the box holds half of that beyond
  // the arrow's tip, the line's first point.
  EXPECT_EQ(d.form.box.x0, 39.5);
  EXPECT_EQ(d.form.box.y0, 19.5);
  EXPECT_EQ(d.form.box.x1, 200);
  EXPECT_EQ(d.form.box.y1, 150);
  const std::string& content = d.stored.content;
  EXPECT_TRUE(content.starts_with("0 0 0 RG\n1 w\n1 J\n1 j\n40 20 m\n70 60 l\n100 120 l\nS\n[] 0 d\n")) << content;
  EXPECT_LT(content.find("B\n"), content.find("BT\n")) << content;
  // The clip is the text box, not the grown box.
  EXPECT_NE(content.find("q\n100 100 100 50 re\nW\nn\n"), std::string::npos) << content;
}

TEST(FreeTextAppearanceTest, QuarterTurnsAboutTheBox) {
  const std::vector<std::pair<std::uint16_t, std::string>> turns = {
      {0, "1 0 0 1 100 50 cm"},
      {90, "0 1 -1 0 200 50 cm"},
      {180, "-1 0 0 -1 200 150 cm"},
      {270, "0 -1 1 0 100 150 cm"},
  };
  for (const auto& [rotation, cm] : turns) {
    const DrawnBox d = drawn_box(plain_text_box(rotation));
    EXPECT_NE(d.stored.content.find(cm), std::string::npos) << rotation << "\n" << d.stored.content;
    EXPECT_EQ(d.form.box, (CanvasBox{100, 50, 200, 150}));
  }
}

TEST(FreeTextAppearanceTest, TheBuilderDrawsTextBoxesInTheRequestedColourModelAndOpacity) {
  annot_spec::FreeText box = plain_text_box();
  box.fill = colour::Rgb{1, 1, 0};
  const AnnotationAppearanceRequest request{
      .colour = colour::Rgb{1, 0, 0}, .spec = box, .opacity = 0.5, .colour_model = ColourModel::Cmyk};
  cos::ObjectStore store = testing::appearance_store();
  auto built = appearance_builder()->annotation_appearance(store, request);
  ASSERT_TRUE(built) << built.error().message();
  const testing::StoredForm stored = stored_form(store, built->id);
  EXPECT_EQ(stored.content, drawn_box(box, request).stored.content);
  EXPECT_TRUE(stored.content.starts_with("/GS0 gs\n0 1 1 0 K\n")) << stored.content;
  EXPECT_NE(stored.content.find("0 0 1 0 k\nB\n"), std::string::npos) << stored.content;
  EXPECT_NE(stored.dictionary.find("/GS0"), std::string::npos);
}

TEST(FreeTextAppearanceTest, BadGeometryDrawsWithinTheFloatRange) {
  using testing::kInf;
  using testing::kNaN;
  for (const WireRect rect : {WireRect{kNaN, 0, 100, 100}, WireRect{-kInf, -1e300, kInf, 1e300},
                              WireRect{0, 0, 0, 0}, WireRect{50, 50, 40, 40}}) {
    annot_spec::FreeText box = plain_text_box(45);
    box.rect = rect;
    box.size = kNaN;
    box.border = {1e300, border::Dashed{{kNaN, -1}}};
    box.fill = colour::Gray{kNaN};
    box.intent = intent::Callout{{{kNaN, kInf}, {1e300, -1e300}, {0, 0}}, LineEnding::Circle};
    box.text = {{{std::string(10'000, 'w')}}, {}, {{"\xFF\xFE"}}};
    const DrawnBox d = drawn_box(box);
    for (const double side : {d.form.box.x0, d.form.box.y0, d.form.box.x1, d.form.box.y1}) {
      EXPECT_TRUE(std::isfinite(side) && std::fabs(side) <= 3.5e38);
    }
    EXPECT_EQ(d.stored.content.find("nan"), std::string::npos);
    EXPECT_EQ(d.stored.content.find("inf"), std::string::npos);
  }
}

}  // namespace
}  // namespace osmirapdf::build
