// Text boxes as a reader sees them: boxes drawn left, centred and right in the three
// families with bold and italic runs, turned by 90 and 270, a three-point callout
// ending in a closed arrow and a typewriter note, put on a page as annotations.
// pdftotext finds every word inside its box in reading order on the side the box is
// aligned to; pdftoppm, mutool and PDFium draw the pages alike; pdffonts lists the
// standard faces used, none embedded.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "annotation_renders.hpp"
#include "appearance_support.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"

namespace osmirapdf::build {
namespace {

namespace colour = content::colour;
namespace intent = free_text_intent;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::run_command;

// pdftotext counts y down from the page's top, the boxes' rectangles up from its bottom. The
// checks turn one into the other as kBoxPageHeight - y, which holds only while the pages are 792
// points high.
constexpr double kBoxPageHeight = 792;

// A text box and what pdftotext should find in it. A turned box sets upright to false: its words
// are then compared sorted and its alignment is not checked, as its lines run up or down the page.
struct BoxOnPage {
  annot_spec::FreeText box;
  std::vector<std::string> words;  // in reading order
  bool upright = true;
};

annot_spec::FreeText box_at(WireRect rect, Paragraphs text, StandardFont font, TextAlign align) {
  annot_spec::FreeText box;
  box.rect = rect;
  box.text = std::move(text);
  box.font = font;
  box.align = align;
  // The /DA string in drawn_page names the same size, so change both together.
  box.size = 11;
  return box;
}

// The order matters, as the test reaches the callout as index 5. The rectangles must not overlap,
// since a word counts for a box when its centre lies inside the rectangle.
std::vector<BoxOnPage> boxes_on_page() {
  std::vector<BoxOnPage> boxes;
  auto left = box_at({40, 640, 290, 760},
                     {{{"Left aligned "}, {"bold", true}, {" and "}, {"italic", false, true}, {" words"}},
                      {{"in a second paragraph"}}},
                     StandardFont::Helvetica, TextAlign::Left);
  left.fill = colour::Rgb{0.6, 0.8, 1};
  boxes.push_back({left, {"Left", "aligned", "bold", "and", "italic", "words", "in", "a", "second", "paragraph"}});

  auto centred =
      box_at({320, 640, 570, 760}, {{{"Centred "}, {"Times", true}}, {{"bold italic", true, true}, {" end"}}},
             StandardFont::Times, TextAlign::Center);
  centred.border = {2, border::Dashed{{3, 2}}};
  centred.fill = colour::Gray{0.75};
  boxes.push_back({centred, {"Centred", "Times", "bold", "italic", "end"}});

  auto right = box_at({40, 500, 290, 610}, {{{"Right"}}, {{"Courier ", false, true}, {"text"}}}, StandardFont::Courier,
                      TextAlign::Right);
  right.fill = colour::Rgb{1, 0.85, 0.6};
  boxes.push_back({right, {"Right", "Courier", "text"}});

  // The box is 80 points wide and 190 high, which gives the turned text the long side to run
  // along.
  auto ninety = box_at({330, 420, 410, 610}, {{{"Turned ninety"}}}, StandardFont::Helvetica, TextAlign::Left);
  ninety.rotation = 90;
  ninety.fill = colour::Rgb{0.8, 1, 0.8};
  boxes.push_back({ninety, {"Turned", "ninety"}, false});
  auto back = box_at({460, 420, 540, 610}, {{{"Turned back"}}}, StandardFont::Times, TextAlign::Left);
  back.rotation = 270;
  back.fill = colour::Rgb{0.8, 1, 0.8};
  boxes.push_back({back, {"Turned", "back"}, false});

  auto callout = box_at({150, 300, 350, 360}, {{{"A callout box"}}}, StandardFont::Helvetica, TextAlign::Left);
  // The first point, (60, 200), is the arrow's tip outside the rectangle; the last, (150, 330),
  // meets the left edge halfway between 300 and 360.
  callout.intent = intent::Callout{{{60, 200}, {100, 250}, {150, 330}}, LineEnding::ClosedArrow};
  callout.border = {1.5, border::Solid{}};
  callout.fill = colour::Rgb{1, 1, 0.7};
  boxes.push_back({callout, {"A", "callout", "box"}});

  auto typed = box_at({380, 300, 570, 330}, {{{"Typed on the page"}}}, StandardFont::Courier, TextAlign::Left);
  typed.intent = intent::Typewriter{};
  boxes.push_back({typed, {"Typed", "on", "the", "page"}});
  return boxes;
}

// Stores a form for each box and pairs it with its annotation's rectangle, in the order of the
// boxes. That rectangle is the finished canvas's box, not the text box's own, because a callout's
// line reaches outside the latter.
std::vector<testing::Placed> drawn_page(cos::ObjectStore& store, const std::vector<BoxOnPage>& boxes,
                                        ColourModel model) {
  std::vector<testing::Placed> page;
  for (const BoxOnPage& placed : boxes) {
    const AnnotationAppearanceRequest request{
        .colour = colour::Rgb{0, 0, 0.45}, .spec = placed.box, .colour_model = model};
    auto form = appearance_builder()->annotation_appearance(store, request);
    EXPECT_TRUE(form) << (form ? "" : form.error().message());
    // A failed drawing has been reported by now; an empty canvas in its place keeps the later
    // indices in step.
    const FinishedCanvas finished = form.value_or(FinishedCanvas{});
    const CanvasBox& b = finished.box;
    page.push_back({finished, {b.x0, b.y0, b.x1, b.y1}, "/Subtype /FreeText /DA (/Helv 11 Tf 0 0 0.45 rg)"});
  }
  return page;
}

struct Word {
  double x0, y0, x1, y1;  // points, y from the page's top
  std::string text;
};
using WordLines = std::vector<std::vector<Word>>;

// The lines pdftotext finds on a page, each with its words, in its reading order.
WordLines word_lines(const std::string& file, int page) {
  const auto layout = cached_command(
      {"pdftotext", "-bbox-layout", "-f", std::to_string(page), "-l", std::to_string(page), file, "-"});
  EXPECT_EQ(layout.exit_code, 0) << layout.output;
  static const std::regex kWord(
      R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  WordLines lines;
  std::istringstream in(layout.output);
  for (std::string row; std::getline(in, row);) {
    // A row that opens a line starts a new group, and each word joins the latest one. Words before
    // the first line are dropped.
    if (row.find("<line ") != std::string::npos) lines.emplace_back();
    std::smatch m;
    if (!lines.empty() && std::regex_search(row, m, kWord)) {
      lines.back().push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
  }
  return lines;
}

// The rectangle is flipped to count from the top, so y from 640 to 760 becomes 32 to 152. Each
// side has half a point of slack.
bool word_inside(const Word& w, const WireRect& r) {
  const double top = kBoxPageHeight - r.y1;
  const double bottom = kBoxPageHeight - r.y0;
  return w.x0 >= r.x0 - 0.5 && w.x1 <= r.x1 + 0.5 && w.y0 >= top - 0.5 && w.y1 <= bottom + 0.5;
}

// Goes line by line and picks words by their centre, since one line of pdftotext's may span boxes
// that stand side by side. A word that strays fails either way: with its centre inside but an edge
// out, word_inside refuses it; with its centre outside, it is missing from found.
void expect_words_in_box(const WordLines& lines, const BoxOnPage& placed) {
  const WireRect& r = placed.box.rect;
  std::vector<std::string> found;
  // The gap from the rectangle's edge to the text: 1 for a typewriter note, which has no border,
  // else the border's width and 2, so 3.5 for the callout.
  const double pad = std::holds_alternative<intent::Typewriter>(placed.box.intent) ? 1 : placed.box.border.width + 2;
  for (const auto& line : lines) {
    std::vector<Word> in_box;
    std::copy_if(line.begin(), line.end(), std::back_inserter(in_box), [&](const Word& w) {
      const double cx = (w.x0 + w.x1) / 2;
      const double cy = kBoxPageHeight - (w.y0 + w.y1) / 2;
      return cx > r.x0 && cx < r.x1 && cy > r.y0 && cy < r.y1;
    });
    if (in_box.empty()) continue;
    for (const Word& w : in_box) {
      EXPECT_TRUE(word_inside(w, r)) << w.text;
      found.push_back(w.text);
    }
    if (!placed.upright) continue;
    // Each line sits where the box's alignment puts it, within the font's side bearings.
    const double first = in_box.front().x0;
    const double last = in_box.back().x1;
    switch (placed.box.align) {
      case TextAlign::Left:
        EXPECT_NEAR(first, r.x0 + pad, 2) << in_box.front().text;
        break;
      case TextAlign::Right:
        EXPECT_NEAR(last, r.x1 - pad, 2) << in_box.back().text;
        break;
      case TextAlign::Center:
        EXPECT_NEAR((first + last) / 2, (r.x0 + r.x1) / 2, 2) << in_box.front().text;
        break;
    }
  }
  if (placed.upright) {
    EXPECT_EQ(found, placed.words);
  } else {
    // Sorting gives up the order but not the count, so a word missing or found twice still fails.
    std::ranges::sort(found);
    std::vector<std::string> expected = placed.words;
    std::ranges::sort(expected);
    EXPECT_EQ(found, expected);
  }
}

TEST(FreeTextRendersTest, WordsInTheirBoxesAndTheRenderersAgreeInRgbAndCmyk) {
  const std::vector<BoxOnPage> boxes = boxes_on_page();
  cos::ObjectStore store = testing::appearance_store();
  // Page 1 has the boxes in RGB and page 2 the same boxes in CMYK, both from one store, so they
  // can be saved as one file.
  const std::vector<std::vector<testing::Placed>> pages = {drawn_page(store, boxes, ColourModel::Rgb),
                                                           drawn_page(store, boxes, ColourModel::Cmyk)};
  const std::string bytes = testing::document_of(store, pages);
  const std::string file = osmirapdf::testing::kept_file(bytes, "text-boxes.pdf").string();
  const auto checked = run_command({"qpdf", "--check", file});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;

  // The callout's box holds its line down to the arrow's tip.
  EXPECT_LE(pages[0][5].form.box.x0, 60);
  EXPECT_LE(pages[0][5].form.box.y0, 200);

  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    const WordLines lines = word_lines(file, page);
    for (const BoxOnPage& placed : boxes) {
      SCOPED_TRACE(placed.words.front() + " " + placed.words.back());
      expect_words_in_box(lines, placed);
    }
    testing::expect_renderers_agree(file, bytes, page);
  }

  // The list follows from the runs in boxes_on_page: Times-Roman comes from " end" and "Turned
  // back", Courier-Oblique from the italic "Courier ". Changing a run's flags or a box's font can
  // change it.
  EXPECT_EQ(testing::unembedded_fonts(file),
            (std::vector<std::string>{"Courier", "Courier-Oblique", "Helvetica", "Helvetica-Bold", "Helvetica-Oblique",
                                      "Times-Bold", "Times-BoldItalic", "Times-Roman"}));
}

}  // namespace
}  // namespace osmirapdf::build
