/*
 * Tests text blocks in two stages: split_text_lines cuts the styled runs into lines and settles
 * box, fonts and look, and draw_text_block turns that layout into a form in an object store. The
 * splitting tests compare a bracketed text rendering of the pieces. The drawing tests build a
 * layout, change single fields of it, draw it into a store and compare the form's operators and
 * dictionary as text. Baselines are worked out by hand from the font's ascent, the inset and a
 * line step of 1.2 sizes.
 */
#include "osmirapdf/build/appearance/text_block.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "appearance_support.hpp"

namespace osmirapdf::build {
namespace {

using testing::appearance_store;
using testing::kInf;
using testing::kNaN;
using testing::operand_text;
using testing::stored_form;
namespace colour = content::colour;

// Each line's pieces as text, bold shown as *…* and italic as _…_.
std::vector<std::string> shown(const Paragraphs& lines) {
  // The same mark stands on both sides of a piece and is not mirrored, so bold italic text reads
  // [*_e*_]. A line without pieces gives an empty string, which is why a piece with empty text is
  // a failure: it would show as [] and mean the same line in another form.
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::string text;
    for (const TextSpan& piece : line) {
      EXPECT_FALSE(piece.text.empty());
      const std::string mark = std::string(piece.bold ? "*" : "") + (piece.italic ? "_" : "");
      text += "[" + mark + piece.text + mark + "]";
    }
    out.push_back(text);
  }
  return out;
}

TextSpan bold(std::string text) { return TextSpan{std::move(text), true, false}; }

TEST(TextBlockTest, RunsAreCutIntoLinesAtTheirOwnBreaks) {
  struct Case {
    const char* name;
    std::vector<TextSpan> runs;
    std::vector<std::string> lines;
  };
  // A CR and the LF after it are one break even when they fall in different runs or have an empty
  // run between them, so the splitter has to remember a CR across runs. Any character in between
  // ends that: in "a\rb\nc" the LF breaks again. No runs at all still give one empty line. The
  // last literal is in two parts because a hex escape would otherwise take the b as a further
  // digit.
  const std::vector<Case> cases = {
      {"two runs, one line", {{"ab"}, bold("cd")}, {"[ab][*cd*]"}},
      {"CR LF", {{"a\r\nb"}}, {"[a]", "[b]"}},
      {"CR CR", {{"a\r\rb"}}, {"[a]", "", "[b]"}},
      {"LF LF", {{"a\n\nb"}}, {"[a]", "", "[b]"}},
      {"LF CR is two breaks", {{"a\n\rb"}}, {"[a]", "", "[b]"}},
      {"CR ending one run, LF starting the next", {{"a\r"}, bold("\nb")}, {"[a]", "[*b*]"}},
      {"and an empty run between them", {{"a\r"}, {""}, {"\nb"}}, {"[a]", "[b]"}},
      {"a trailing break", {{"a\n"}}, {"[a]", ""}},
      {"a break after a letter after CR", {{"a\rb\nc"}}, {"[a]", "[b]", "[c]"}},
      {"a break of its own run", {{"a"}, {"\r\n"}, TextSpan{"b", false, true}}, {"[a]", "[_b_]"}},
      {"no runs", {}, {""}},
      {"other breaks stay for the layout", {{"a\xE2\x80\xA8" "b"}}, {"[a\xE2\x80\xA8" "b]"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(split_text_lines(TextBlock{.width = 10, .height = 10, .runs = c.runs}).lines), c.lines)
        << c.name;
  }
}

TEST(TextBlockTest, TheBlockGivesItsBoxFontsAndLook) {
  const BlobId first{1};
  const BlobId second{2};
  TextBlock block{.width = 200, .height = 100, .runs = {{"x"}}};
  TextBlockLayout layout = split_text_lines(block);
  EXPECT_EQ(layout.box, (CanvasBox{0, 0, 200, 100}));
  EXPECT_EQ(layout.first_font, FontRef(StandardFont::Helvetica));
  EXPECT_TRUE(layout.fallback_fonts.empty());
  EXPECT_EQ(layout.size, 12);
  EXPECT_FALSE(layout.colour);
  EXPECT_FALSE(layout.border);
  EXPECT_EQ(layout.rotation, 0);

  // A negative width extends the box to the left of the origin, and the box comes out with its
  // corners in order: -50 becomes the range -50 to 0. Of the fonts, the first leads whatever its
  // kind, while only the blobs among the rest become fallbacks, so Courier is dropped here.
  block = {.width = -50, .height = 30, .runs = {}, .align = TextAlign::Right,
           .fonts = {StandardFont::Times, first, StandardFont::Courier, second}, .size = 9,
           .color = colour::Rgb{1, 0, 0}};
  layout = split_text_lines(block);
  EXPECT_EQ(layout.box, (CanvasBox{-50, 0, 0, 30}));
  EXPECT_EQ(layout.first_font, FontRef(StandardFont::Times));
  EXPECT_EQ(layout.fallback_fonts, (std::vector<BlobId>{first, second}));
  EXPECT_EQ(layout.align, TextAlign::Right);
  EXPECT_EQ(layout.size, 9);
  EXPECT_EQ(layout.colour, content::Colour(colour::Rgb{1, 0, 0}));

  // With a blob in front it becomes the font itself and must not be repeated among the fallbacks.
  block.fonts = {first, second};
  const FreeTextContent box = text_as_free_text(block);
  EXPECT_EQ(box.font, FontRef(first));
  EXPECT_EQ(box.fallbacks, std::vector<BlobId>{second});
}

// Each call uses a store of its own. A failed draw is reported here and yields an empty form, so
// the caller's comparisons fail instead of reading a missing id.
testing::StoredForm drawn(const TextBlockLayout& layout, ColourModel model = ColourModel::Keep, double opacity = 1) {
  cos::ObjectStore store = appearance_store();
  auto id = draw_text_block(store, layout, layout.colour, opacity, model);
  EXPECT_TRUE(id) << (id ? "" : id.error().message());
  return id ? stored_form(store, *id) : testing::StoredForm{};
}

TextBlockLayout block_of(std::vector<TextSpan> runs, double width = 200, double height = 100) {
  return split_text_lines(TextBlock{.width = width, .height = height, .runs = std::move(runs)});
}

// The x and y of every text matrix, in order.
std::vector<std::pair<std::string, std::string>> origins(const std::string& content) {
  // Walks from one " Tm" to the next, goes back to the start of that line and cuts it at the
  // spaces. The six operands are a matrix, so parts 4 and 5 are its x and y. On the first line
  // rfind gives npos, and adding 1 makes that 0. The numbers stay text, so they are compared
  // exactly as written.
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t end = 0;
  while ((end = content.find(" Tm", end)) != std::string::npos) {
    const std::size_t start = content.rfind('\n', end) + 1;
    std::vector<std::string> parts;
    std::string part;
    for (std::size_t i = start; i <= end; ++i) {
      if (i == end || content[i] == ' ') {
        parts.push_back(part);
        part.clear();
      } else {
        part += content[i];
      }
    }
    out.emplace_back(parts.at(4), parts.at(5));
    end += 3;
  }
  return out;
}

TEST(TextBlockTest, LinesAreDrawnClippedFromTheTopOneAndAFifthSizesApart) {
  // The text keeps 1 from each edge, and the first baseline lies an ascent below the top: 100 - 1
  // - 718 * 12 / 1000 = 90.384. Each Tm sets the matrix afresh, so the second line's y is
  // absolute, 14.4 lower. The clip comes before the cm and is therefore in the box's own
  // coordinates. Full opacity needs no graphics state.
  const testing::StoredForm form = drawn(block_of({{"Hello\nWorld"}}));
  EXPECT_EQ(form.content,
            "q\n0 0 200 100 re\nW\nn\n1 0 0 1 0 0 cm\n0 g\n0 G\nBT\n"
            "1 0 0 1 1 90.384 Tm\n/S0 12 Tf\n(Hello) Tj\n"
            "1 0 0 1 1 " + operand_text(90.384 - 14.4) + " Tm\n(World) Tj\nET\nQ");
  EXPECT_NE(form.dictionary.find("/BBox [0 0 200 100]"), std::string::npos) << form.dictionary;
  EXPECT_NE(form.dictionary.find("/Font << /S0 "), std::string::npos) << form.dictionary;
  EXPECT_EQ(form.dictionary.find("ExtGState"), std::string::npos);

  // An empty line still takes its place.
  EXPECT_EQ(origins(drawn(block_of({{"a\n\nb"}})).content),
            (std::vector<std::pair<std::string, std::string>>{{"1", "90.384"}, {"1", operand_text(90.384 - 28.8)}}));
}

TEST(TextBlockTest, AlignmentFamiliesAndFaces) {
  const double hello = (win_ansi_width(4, 'H') + win_ansi_width(4, 'e') + 2 * win_ansi_width(4, 'l') +
                        win_ansi_width(4, 'o')) * 12 / 1000;
  struct Case {
    TextAlign align;
    double x;
  };
  // An inset of 1 on both sides of the 200 wide box leaves 198 to centre in, and 199 as the right
  // edge.
  for (const Case& c : {Case{TextAlign::Left, 1}, Case{TextAlign::Center, 1 + (198 - hello) / 2},
                        Case{TextAlign::Right, 199 - hello}}) {
    TextBlockLayout layout = block_of({{"Hello"}});
    layout.align = c.align;
    EXPECT_EQ(origins(drawn(layout).content).at(0).first, operand_text(c.x)) << static_cast<int>(c.align);
  }

  struct Family {
    StandardFont family;
    double ascent;
    const char* face;
  };
  // The family's ascent sets the first baseline: 99 - 8.196 = 90.804 for Times, 99 - 7.548 =
  // 91.452 for Courier.
  for (const Family& f : {Family{StandardFont::Helvetica, 718, "Helvetica"}, Family{StandardFont::Times, 683, "Times-Roman"},
                          Family{StandardFont::Courier, 629, "Courier"}}) {
    TextBlockLayout layout = block_of({{"x"}});
    layout.first_font = f.family;
    cos::ObjectStore store = appearance_store();
    auto id = draw_text_block(store, layout, std::nullopt, 1, ColourModel::Keep);
    ASSERT_TRUE(id);
    EXPECT_EQ(origins(stored_form(store, *id).content).at(0).second, operand_text(99 - f.ascent * 12 / 1000)) << f.face;
    // The font is looked up as the object numbered just before the form, so this holds only while
    // drawing stores the font directly ahead of the form.
    const std::string fonts = syntax::object_to_bytes(**store.get_object({id->number - 1, 0}).value());
    EXPECT_NE(fonts.find(std::string("/BaseFont /") + f.face), std::string::npos) << fonts;
  }
  // A blob font is set in Helvetica.
  TextBlockLayout blob = block_of({{"x"}});
  blob.first_font = BlobId{3};
  EXPECT_EQ(origins(drawn(blob).content).at(0).second, "90.384");

  // Faces named in the order of first use, selected only where the face changes,
  // across lines too.
  const std::string faces =
      drawn(block_of({{"a"}, bold("b\nc"), {"d"}, TextSpan{"e", true, true}})).content;
  // The selected font outlasts a Tm, so c on the second line needs no Tf after b. The d goes back
  // to the plain face and has to select /S0 again, under the name it got first.
  EXPECT_NE(faces.find("/S0 12 Tf\n(a) Tj\n/S1 12 Tf\n(b) Tj\n1 0 0 1 1 " + operand_text(90.384 - 14.4) +
                       " Tm\n(c) Tj\n/S0 12 Tf\n(d) Tj\n/S2 12 Tf\n(e) Tj"),
            std::string::npos)
      << faces;
}

TEST(TextBlockTest, ColourModelsOpacityBorderAndRotation) {
  struct Case {
    const char* name;
    std::optional<content::Colour> colour;
    ColourModel model;
    const char* operators;
  };
  const std::vector<Case> cases = {
      {"absent is black", std::nullopt, ColourModel::Keep, "0 g\n0 G\n"},
      {"absent as RGB", std::nullopt, ColourModel::Rgb, "0 0 0 rg\n0 0 0 RG\n"},
      {"CMYK black as RGB", colour::Cmyk{0, 0, 0, 1}, ColourModel::Rgb, "0 0 0 rg\n0 0 0 RG\n"},
      {"RGB white as CMYK", colour::Rgb{1, 1, 1}, ColourModel::Cmyk, "0 0 0 0 k\n0 0 0 0 K\n"},
      {"RGB black as CMYK", colour::Rgb{0, 0, 0}, ColourModel::Cmyk, "0 0 0 1 k\n0 0 0 1 K\n"},
      {"kept", colour::Rgb{1, 0, 0}, ColourModel::Keep, "1 0 0 rg\n1 0 0 RG\n"},
  };
  for (const Case& c : cases) {
    TextBlockLayout layout = block_of({{"x"}});
    layout.colour = c.colour;
    // Looking for the operators between "cm" and "BT" also shows that no other colour operator
    // stands there.
    EXPECT_NE(drawn(layout, c.model).content.find(std::string("cm\n") + c.operators + "BT"), std::string::npos)
        << c.name;
  }

  const testing::StoredForm faint = drawn(block_of({{"x"}}), ColourModel::Keep, 0.5);
  // A search with rfind from position 0 can match only at the start, so the graphics state must be
  // set before the q. CA and ca are both given, as strokes and fills have separate opacities.
  EXPECT_EQ(faint.content.rfind("/GS0 gs\nq\n", 0), 0u) << faint.content;
  EXPECT_NE(faint.dictionary.find("/ExtGState << /GS0 << /Type /ExtGState /CA 0.5 /ca 0.5 >> >>"), std::string::npos)
      << faint.dictionary;

  // A border of 2 moves the text's inset from 1 to 4, at the left and at the top alike: 100 - 4 =
  // 96.
  TextBlockLayout bordered = block_of({{"x"}});
  bordered.border = Border{.width = 2};
  EXPECT_EQ(origins(drawn(bordered).content).at(0), (std::pair<std::string, std::string>{"4", operand_text(96 - 8.616)}));

  // A quarter turn lays the text out along the box's other side, from the turned top.
  struct Turn {
    std::uint16_t rotation;
    const char* matrix;
    double height;
  };
  // The box is 100 by 50. At 90 and 270 the text's frame is 100 high, so the first baseline is 100
  // - 1 - 8.616 = 90.384; at 180 it is 50 high and the baseline 40.384. A turn of 45 is drawn like
  // 0. The clip precedes the turn and so keeps the box's own width and height.
  for (const Turn& t : {Turn{90, "0 1 -1 0 100 0 cm", 100}, Turn{180, "-1 0 0 -1 100 50 cm", 50},
                        Turn{270, "0 -1 1 0 0 50 cm", 100}, Turn{45, "1 0 0 1 0 0 cm", 50}}) {
    TextBlockLayout turned = block_of({{"x"}}, 100, 50);
    turned.rotation = t.rotation;
    const std::string content = drawn(turned).content;
    EXPECT_NE(content.find(std::string("0 0 100 50 re\nW\nn\n") + t.matrix), std::string::npos) << content;
    EXPECT_EQ(origins(content).at(0).second, operand_text(t.height - 1 - 8.616)) << t.rotation;
  }
}

TEST(TextBlockTest, BadBlocksStillDrawAFiniteForm) {
  // A character the standard fonts lack leaves the text out, never part of it.
  const testing::StoredForm unshown = drawn(block_of({{"ok \xC4\x81"}}));
  EXPECT_EQ(unshown.content, "q\n0 0 200 100 re\nW\nn\n1 0 0 1 0 0 cm\n0 g\n0 G\nQ");
  EXPECT_EQ(unshown.dictionary.find("/Font"), std::string::npos);

  // One bad value goes into width, height, font size, border width and opacity at once. PDF
  // numbers have no exponent form, so "e+" and "e-" are as wrong as nan and inf. The searches
  // cover the shown text too, so the sample words must not contain any of these strings.
  for (const double bad : {kNaN, kInf, -kInf, 1e300, -5.0, 0.0}) {
    TextBlockLayout layout = block_of({{"some words to wrap"}}, bad, bad);
    layout.size = bad;
    layout.border = Border{.width = bad};
    const testing::StoredForm form = drawn(layout, ColourModel::Cmyk, bad);
    for (const char* never : {"nan", "inf", "e+", "e-"}) {
      EXPECT_EQ(form.content.find(never), std::string::npos) << bad << "\n" << form.content;
      EXPECT_EQ(form.dictionary.find(never), std::string::npos) << bad << "\n" << form.dictionary;
    }
  }

  // A million characters on one line are cut to the width in one pass.
  std::string million;
  // Lines below the box are drawn as well and left to the clip: 100 points hold only about six
  // lines of 14.4, yet more than 1000 origins are expected.
  for (int i = 0; i < 100000; ++i) million += "wordy text";
  const testing::StoredForm long_form = drawn(block_of({{million}}, 500, 100));
  EXPECT_GT(origins(long_form.content).size(), 1000u);

  cos::ObjectStore full = appearance_store(2);
  EXPECT_FALSE(draw_text_block(full, block_of({{"x"}}), std::nullopt, 1, ColourModel::Keep));
  // A block without runs fails as well, since its form has to be stored even when there is no
  // text.
  EXPECT_FALSE(draw_text_block(full, block_of({}), std::nullopt, 1, ColourModel::Keep));
}

}  // namespace
}  // namespace osmirapdf::build
