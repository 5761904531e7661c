/*
 * Draws annotation specifications into canvases in memory and checks the content, box and graphics
 * state, without a file or a renderer. The tests go through draw_annotation_canvas, varying the
 * specification, colour, opacity and colour model. One runs the shared table of worked examples;
 * the others cover empty input, colour conversion, icons, numbers that are not finite or too
 * large, and very long paths. Most checks compare text, so a change in spacing or number format
 * fails them as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "appearance_examples.hpp"
#include "appearance_support.hpp"
#include "osmirapdf/build/appearance/annotation.hpp"

namespace osmirapdf::build {
namespace {

using testing::kInf;
using testing::kNaN;
using testing::quad;
namespace spec = annot_spec;

// No state gives an empty string, so a single comparison tells both whether a state exists and
// what it holds.
std::string graphics_state(const AppearanceCanvas& canvas) {
  return canvas.graphics_state ? syntax::object_to_bytes(syntax::Object(*canvas.graphics_state)) : "";
}

TEST(AnnotationAppearanceTest, WorkedExamples) {
  for (const testing::WorkedExample& c : testing::worked_examples()) {
    SCOPED_TRACE(c.name);
    const AppearanceCanvas canvas = draw_annotation_canvas(c.spec, std::nullopt, 1, ColourModel::Rgb);
    if (c.part) {
      EXPECT_NE(canvas.content.text().find(c.text), std::string::npos) << canvas.content.text();
    } else {
      EXPECT_EQ(canvas.content.text(), c.text);
    }
    // The table gives some sides rounded to six decimals, such as 5.696152, so an exact comparison
    // would fail.
    EXPECT_NEAR(canvas.box.x0, c.box.x0, 1e-5);
    EXPECT_NEAR(canvas.box.y0, c.box.y0, 1e-5);
    EXPECT_NEAR(canvas.box.x1, c.box.x1, 1e-5);
    EXPECT_NEAR(canvas.box.y1, c.box.y1, 1e-5);
    // At opacity 1 only a highlight carries a state, for its blend mode. The kind is read only
    // after holds_alternative has passed, as std::get would throw for another type.
    EXPECT_EQ(graphics_state(canvas),
              std::holds_alternative<spec::TextMarkup>(c.spec) &&
                      std::get<spec::TextMarkup>(c.spec).kind == TextMarkupKind::Highlight
                  ? "<< /Type /ExtGState /BM /Multiply >>"
                  : "");
  }
}

TEST(AnnotationAppearanceTest, NothingToDrawIsTheEmptyCanvas) {
  // Covers default free text and stamps, and kinds whose quads, strokes or points are missing. Ink
  // with one empty stroke and ink with no strokes are separate cases.
  const std::vector<AnnotSpec> specs = {
      spec::FreeText{},
      spec::Stamp{},
      spec::TextMarkup{TextMarkupKind::Underline, {}},
      spec::Redact{redact_area::Text{{}}, {}},
      spec::Ink{{InkStroke{{}, std::nullopt}}, 1, true},
      spec::Ink{{}, 1, true},
      spec::Poly{PolyKind::Polygon, {}, {}, std::nullopt, {}},
      spec::Poly{PolyKind::PolyLine, {}, {LineEnding::OpenArrow, LineEnding::OpenArrow}, std::nullopt, {}},
  };
  for (std::size_t i = 0; i < specs.size(); ++i) {
    SCOPED_TRACE(i);
    // Half opacity would normally bring a graphics state, so the check below shows that an empty
    // drawing doesn't leave one behind.
    const AppearanceCanvas canvas = draw_annotation_canvas(specs[i], content::colour::Gray{0}, 0.5, ColourModel::Keep);
    EXPECT_TRUE(canvas.content.empty()) << canvas.content.text();
    EXPECT_FALSE(canvas.graphics_state);
    EXPECT_EQ(canvas.box, (CanvasBox{0, 0, 0, 0}));
  }
}

TEST(AnnotationAppearanceTest, ColoursAreWrittenInTheModelAsked) {
  struct Case {
    std::optional<content::Colour> colour;
    ColourModel model;
    const char* fill;     // the highlight's fill
    const char* outline;  // a note's outline
  };
  // From CMYK each channel is (1 - ink)(1 - k): 0.5, 0, 1, 0.5 gives 0.25, 0.5, 0. Back the other
  // way k is 1 less the largest channel, so 0.5, 0.25, 0 has k = 0.5 and magenta (0.75 - 0.5) /
  // 0.5 = 0.5. For black that division would be 0 / 0, and the result has to be 0 0 0 1. The
  // note's outline stays black whatever colour is given; only its operator follows the model.
  const std::vector<Case> cases = {
      {std::nullopt, ColourModel::Rgb, "1 1 0 rg", "0 0 0 RG"},
      {std::nullopt, ColourModel::Cmyk, "0 0 1 0 k", "0 0 0 1 K"},
      {std::nullopt, ColourModel::Keep, "1 1 0 rg", "0 G"},
      {content::colour::Gray{0.25}, ColourModel::Rgb, "0.25 0.25 0.25 rg", "0 0 0 RG"},
      {content::colour::Gray{0.25}, ColourModel::Cmyk, "0 0 0 0.75 k", "0 0 0 1 K"},
      {content::colour::Cmyk{0.5, 0, 1, 0.5}, ColourModel::Rgb, "0.25 0.5 0 rg", "0 0 0 RG"},
      {content::colour::Rgb{0, 0, 0}, ColourModel::Cmyk, "0 0 0 1 k", "0 0 0 1 K"},
      {content::colour::Rgb{0.5, 0.25, 0}, ColourModel::Cmyk, "0 0.5 1 0.5 k", "0 0 0 1 K"},
      {content::colour::Cmyk{0.1, 0.2, 0.3, 0.4}, ColourModel::Keep, "0.1 0.2 0.3 0.4 k", "0 G"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fill) + " / " + c.outline);
    const auto highlight = draw_annotation_canvas(spec::TextMarkup{TextMarkupKind::Highlight, {quad(0, 0, 1, 1)}},
                                                  c.colour, 1, c.model);
    // The newlines on both sides make this match a whole line. Without them "1 1 0 rg" would also
    // be found in "0.1 1 0 rg".
    EXPECT_NE(highlight.content.text().find(std::string("\n") + c.fill + "\n"), std::string::npos)
        << highlight.content.text();
    const auto note = draw_annotation_canvas(spec::Note{{0, 20}, NoteIcon::Insert, false}, c.colour, 1, c.model);
    EXPECT_NE(note.content.text().find(std::string("\n") + c.outline + "\n"), std::string::npos)
        << note.content.text();
  }
  // Interiors are converted too.
  const auto shape = draw_annotation_canvas(
      spec::Shape{ShapeKind::Square, {0, 0, 10, 10}, content::colour::Gray{1}, {}}, std::nullopt, 1, ColourModel::Cmyk);
  // White paper means no ink, so gray 1 becomes four zeros. The fill has to come right before the
  // B that paints it.
  EXPECT_NE(shape.content.text().find("\n0 0 0 0 k\nB"), std::string::npos) << shape.content.text();
}

TEST(AnnotationAppearanceTest, EveryIconDrawsInItsBoxWithTheOutlineAndColour) {
  const std::vector<AnnotSpec> icons = {
      spec::Note{{0, 20}, NoteIcon::Note, false},         spec::Note{{0, 20}, NoteIcon::Comment, false},
      spec::Note{{0, 20}, NoteIcon::Key, false},          spec::Note{{0, 20}, NoteIcon::Help, false},
      spec::Note{{0, 20}, NoteIcon::Paragraph, false},    spec::Note{{0, 20}, NoteIcon::NewParagraph, false},
      spec::Note{{0, 20}, NoteIcon::Insert, false},       spec::FileAttachment{{0, 20}, FileAttachmentIcon::Paperclip, {}},
      spec::FileAttachment{{0, 20}, FileAttachmentIcon::PushPin, {}},
      spec::FileAttachment{{0, 20}, FileAttachmentIcon::Graph, {}},
      spec::FileAttachment{{0, 20}, FileAttachmentIcon::Tag, {}},
  };
  for (std::size_t i = 0; i < icons.size(); ++i) {
    SCOPED_TRACE(i);
    const AppearanceCanvas canvas = draw_annotation_canvas(icons[i], std::nullopt, 0.5, ColourModel::Rgb);
    // The point given is the icon's top left corner: from (0, 20) the box runs 20 to the right and
    // 20 down.
    EXPECT_EQ(canvas.box, (CanvasBox{0, 0, 20, 20}));
    EXPECT_EQ(canvas.content.text().substr(0, 8), "/GS0 gs\n");
    const std::string& text = canvas.content.text();
    // Ending in a painting operator means the last path isn't left undrawn.
    EXPECT_TRUE(text.ends_with("\nS") || text.ends_with("\nB") || text.ends_with("\nf")) << text;
    // Every coordinate stays within the icon's box.
    std::istringstream numbers(text);
    std::string token;
    while (numbers >> token) {
      // Skips operators and names. Line widths and colour values aren't told apart from
      // coordinates, which does no harm as they lie within 0 to 20 too.
      if (token.find_first_not_of("-.0123456789") != std::string::npos) continue;
      const double v = std::stod(token);
      EXPECT_GE(v, 0) << text;
      EXPECT_LE(v, 20) << text;
    }
  }
  // The paperclip is stroked in the attachment's own colour.
  const auto clip = draw_annotation_canvas(spec::FileAttachment{{0, 20}, FileAttachmentIcon::Paperclip, {}},
                                           std::nullopt, 1, ColourModel::Rgb);
  // 54 is the length of the expected text, which stops inside the line that sets the width; change
  // both together. The usual black outline is set first and then replaced by the clip's own
  // colour.
  EXPECT_EQ(clip.content.text().substr(0, 54), "0.18 0.42 0.85 rg\n0 0 0 RG\n0.6 w\n0.18 0.42 0.85 RG\n1.8");
}

TEST(AnnotationAppearanceTest, NotFiniteInputNeverReachesTheContentOrTheBox) {
  // 1e300 is finite as a double but far above the float maximum of about 3.4e38, so it would turn
  // infinite when narrowed.
  const std::vector<double> bad = {kNaN, kInf, -kInf, 1e300, -1e300};
  for (const double b : bad) {
    SCOPED_TRACE(b);
    const content::Colour colour = content::colour::Rgb{b, 0.5, b};
    const Border border{.width = b, .style = border::Dashed{{b, 2}}};
    const Border cloud{.width = 1, .style = border::Cloudy{b}};
    const std::vector<AnnotSpec> specs = {
        spec::TextMarkup{TextMarkupKind::Highlight, {quad(0, 0, b, 10)}},
        spec::TextMarkup{TextMarkupKind::Underline, {quad(b, 0, 10, b)}},
        spec::TextMarkup{TextMarkupKind::Squiggly, {quad(0, 0, b, 12)}},
        spec::TextMarkup{TextMarkupKind::StrikeOut, {quad(0, b, 10, 12)}},
        spec::Note{{b, 700}, NoteIcon::Help, false},
        spec::FileAttachment{{10, b}, FileAttachmentIcon::Tag, {}},
        spec::Caret{{0, 0, b, 20}, CaretSymbol::Paragraph},
        spec::Ink{{InkStroke{{{0, 0}, {b, 5}, {10, 10}}, std::nullopt}}, b, true},
        spec::Ink{{InkStroke{{{0, 0}, {5, b}, {10, 10}}, std::vector<float>{1, 2, 3}}}, 1, true},
        spec::Ink{{InkStroke{{{0, 0}, {5, 5}}, std::vector<float>{static_cast<float>(b), 2}}}, 1, true},
        spec::Shape{ShapeKind::Circle, {0, 0, b, 10}, colour, border},
        spec::Shape{ShapeKind::Square, {0, 0, b, 10}, colour, cloud},
        spec::Shape{ShapeKind::Circle, {0, 0, 50, 10}, std::nullopt, cloud},
        spec::Poly{PolyKind::Polygon, {{0, 0}, {b, 0}, {5, 5}}, {}, colour, cloud},
        spec::Poly{PolyKind::PolyLine, {{0, 0}, {b, b}}, {LineEnding::Slash, LineEnding::Circle}, colour, border},
        spec::LineMark{{0, 0}, {b, 0}, {LineEnding::ClosedArrow, LineEnding::Square}, colour, border, Leader{b, b, b}},
        spec::Redact{redact_area::Area{{0, 0, b, 10}}, {}},
        spec::Redact{redact_area::Text{{quad(b, 0, 10, 10)}}, {}},
    };
    for (std::size_t i = 0; i < specs.size(); ++i) {
      SCOPED_TRACE(i);
      // The bad value also goes in as opacity and through the colour conversion, not just the
      // geometry.
      const AppearanceCanvas canvas = draw_annotation_canvas(specs[i], colour, b, ColourModel::Cmyk);
      const std::string& text = canvas.content.text();
      // PDF numbers have no exponent form, so something like 1e+20 in the content couldn't be read
      // as a number.
      for (const char* word : {"nan", "inf", "e+", "e-"}) {
        EXPECT_EQ(text.find(word), std::string::npos) << text;
      }
      for (const double v : {canvas.box.x0, canvas.box.y0, canvas.box.x1, canvas.box.y1}) {
        EXPECT_TRUE(std::isfinite(v));
        // isfinite alone would let 1e300 through; this limit makes sure each side still fits a
        // float.
        EXPECT_LE(std::fabs(v), std::numeric_limits<float>::max());
      }
    }
  }
}

TEST(AnnotationAppearanceTest, LongStrokesAndOverflowingCloudsDrawOnce) {
  // A million points: one operation each, no more.
  std::vector<Point> points;
  points.reserve(1000000);
  // Sweeps a square row by row: x runs 0 to 999, and the integer division raises y by one after
  // each thousand points.
  for (int i = 0; i < 1000000; ++i) points.push_back({static_cast<double>(i % 1000), static_cast<double>(i / 1000)});
  const auto ink = draw_annotation_canvas(spec::Ink{{InkStroke{points, std::nullopt}}, 1, false}, std::nullopt, 1,
                                          ColourModel::Rgb);
  // Colour, width, cap and join take four lines, each point takes one, and the closing S has no
  // newline after it.
  EXPECT_EQ(std::count(ink.content.text().begin(), ink.content.text().end(), '\n'), 1000000 + 4);
  EXPECT_EQ(ink.box, (CanvasBox{-0.5, -0.5, 999.5, 999.5}));

  // A squiggle far longer than any page takes longer steps.
  const auto squiggly = draw_annotation_canvas(
      spec::TextMarkup{TextMarkupKind::Squiggly, {quad(0, 0, 1e12, 12)}}, std::nullopt, 1, ColourModel::Rgb);
  // At the step of 2 used for short squiggles, a width of 1e12 would need 5e11 segments.
  EXPECT_LE(std::count(squiggly.content.text().begin(), squiggly.content.text().end(), '\n'), 100010);

  // The first two points are 3.4e308 apart, beyond the largest double, so the side's length
  // overflows. Instead of bumps, the result has to be one plain outline with its points at 0.
  const auto cloud = draw_annotation_canvas(
      spec::Poly{PolyKind::Polygon, {{-1.7e308, 0}, {1.7e308, 0}, {0, 1.7e308}}, {}, std::nullopt,
                 Border{.width = 1, .style = border::Cloudy{1}}},
      std::nullopt, 1, ColourModel::Rgb);
  EXPECT_EQ(cloud.content.text(), "1 0 0 RG\n1 w\n1 J\n1 j\n0 0 m\n0 0 l\n0 0 l\nh\nS");
}

}  // namespace
}  // namespace osmirapdf::build
