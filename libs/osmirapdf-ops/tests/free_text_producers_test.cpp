// Other producers' text boxes read back: pdflatex's pdfcomment boxes, and pikepdf
// boxes whose rich text comes in the styles other editors write. The text read is the
// text the producer stored, by Python's own XML reader where it is rich text, and a
// reading is lossy exactly where the rich text states what one look cannot carry.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/free_text_reading.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::ops {
namespace {

namespace fs = std::filesystem;
namespace colour = content::colour;
namespace intent = build::free_text_intent;

// Puts a line feed between paragraphs and none after the last, while spans join with nothing
// between them: the spans "a" and "b" followed by a paragraph "c" give "ab\nc". Bold and italic
// are dropped. The Python script for rich text joins its paragraphs the same way, so the two
// strings can be compared directly.
std::string paragraphs_text(const build::Paragraphs& paragraphs) {
  std::string text;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) text += '\n';
    for (const build::TextSpan& span : paragraphs[i]) text += span.text;
  }
  return text;
}

// Loads an annotation by object number and reads it as a text box. A failed load or read is
// recorded as a test failure and yields a default reading, so the caller's list keeps one entry
// for each box and its indexes stay right.
FreeTextReading read_object(const cos::Reader& reader, std::uint32_t number) {
  // The scripts print just the object number, so generation 0 is assumed here.
  auto dict = model::load_object_dict(reader, {number, 0});
  EXPECT_TRUE(dict && *dict) << number;
  if (!dict || !*dict) return {};
  // The result has two layers: the outer one tells whether reading failed, the inner one whether
  // there was a text box to read. Both must hold before the value is used.
  auto read = read_free_text(reader, **dict);
  EXPECT_TRUE(read && *read) << number;
  return read && *read ? **read : FreeTextReading{};
}

// The options vary so that each box proves something else: the first states font, size, alignment
// and both colours, the second leaves the colours out, and the third names no font and is a
// callout. The order matters, because the test looks the boxes up by position.
constexpr std::string_view kPdfcommentBoxes = R"tex(\documentclass{article}
\usepackage{pdfcomment}
\begin{document}
Some text.
\pdffreetextcomment[width=6cm,height=2cm,justification=center,font=Times,fontsize=14pt,fontcolor={0 0 1},color={1 1 0.8}]{A centred note in Times}

\pdffreetextcomment[width=5cm,height=1.5cm,font=Courier,fontsize=10pt,justification=right]{Plain Courier text}

\pdffreetextcomment[width=5cm,height=1.5cm,fontsize=12pt,type=callout,line={10 10 40 40 60 40},lineend=/ClosedArrow]{Callout here}
\end{document}
)tex";

// The boxes' objects and contents as pikepdf finds them, page order.
constexpr std::string_view kListBoxes = R"py(
import json, sys, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    for annot in pdf.pages[0].Annots:
        if annot.Subtype == "/FreeText":
            print(json.dumps({"object": annot.objgen[0], "text": str(annot.Contents)}))
)py";

// Expects one JSON value on each line and skips empty lines. The parser throws on other text, so a
// script read through here must print nothing but JSON.
std::vector<nlohmann::json> json_lines(const std::string& output) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  }
  return lines;
}

// Two independent readers meet here: pikepdf lists the object numbers and contents, and the engine
// must read the same text from the same objects.
TEST(FreeTextProducersTest, PdfcommentBoxesReadAsWritten) {
  const fs::path source = osmirapdf::testing::kept_file(kPdfcommentBoxes, "boxes.tex");
  // The <out> part stands for the folder that comes back as made.folder. pdflatex names its output
  // after the source, so boxes.tex becomes boxes.pdf there.
  const auto made = osmirapdf::testing::cached_files(
      {"pdflatex", "-interaction=nonstopmode", "-output-directory=<out>", source.string()});
  // Without a built file nothing below can run, so the test stops and shows the output of the
  // command.
  ASSERT_EQ(made.result.exit_code, 0) << made.result.output;
  const fs::path file = made.folder / "boxes.pdf";
  const auto listed =
      osmirapdf::testing::run_command({osmirapdf::testing::python3(), "-c", std::string(kListBoxes), file.string()});
  ASSERT_EQ(listed.exit_code, 0) << listed.output;
  const auto boxes = json_lines(listed.output);
  // Guards the fixed indexes 0 to 2 used below.
  ASSERT_EQ(boxes.size(), 3U) << listed.output;

  const cos::Reader reader = osmirapdf::testing::open_bytes(osmirapdf::testing::read_file(file));
  std::vector<FreeTextReading> read;
  for (const auto& box : boxes) {
    read.push_back(read_object(reader, box["object"].get<std::uint32_t>()));
    EXPECT_EQ(paragraphs_text(read.back().box.text), box["text"].get<std::string>());
    // Each of these boxes has a single look, so nothing may be reported as lost.
    EXPECT_FALSE(read.back().lossy);
  }
  // pdfcomment names its fonts by their base names and sizes them in TeX points.
  EXPECT_EQ(read[0].box.font, (build::FontRef{build::StandardFont::Times}));
  // A TeX point is 1/72.27 inch and a PDF unit 1/72, so 14 of them come to about 13.948. The
  // tolerance allows for floating-point error but not for a size rounded to 14.
  EXPECT_NEAR(read[0].box.size, 13.94766, 1e-9);
  EXPECT_EQ(read[0].box.align, build::TextAlign::Center);
  // The text colour belongs to the reading, not to the box record; the fill in the next check is
  // part of the box.
  EXPECT_EQ(read[0].text_colour, (content::Colour{colour::Rgb{0, 0, 1}}));
  EXPECT_EQ(read[0].box.fill, (content::Colour{colour::Rgb{1, 1, 0.8}}));
  EXPECT_EQ(read[0].box.intent, (build::FreeTextIntent{intent::TextBox{}}));
  EXPECT_EQ(read[1].box.font, (build::FontRef{build::StandardFont::Courier}));
  EXPECT_EQ(read[1].box.align, build::TextAlign::Right);
  // The plain boxes carry a /CL of their own but no intent: still plain boxes.
  EXPECT_EQ(read[1].box.intent, (build::FreeTextIntent{intent::TextBox{}}));
  EXPECT_EQ(read[2].box.font, (build::FontRef{build::StandardFont::Helvetica}));
  // The six numbers of the line option pair up into three points in the order given, and the line
  // ending comes from the lineend name.
  EXPECT_EQ(read[2].box.intent,
            (build::FreeTextIntent{intent::Callout{{{10, 10}, {40, 40}, {60, 40}}, build::LineEnding::ClosedArrow}}));
  for (const FreeTextReading& box : read) {
    // The tolerance is tight enough that a width rounded to 1 would fail.
    EXPECT_NEAR(box.box.border.width, 0.99998, 1e-9);
    EXPECT_EQ(box.box.border.style, build::BorderStyle{build::border::Solid{}});
  }
}

// Boxes in the rich-text styles of other editors, written by pikepdf; each line says
// the box's object, its text as Python's XML reader finds it (its Contents where it
// has no rich text) and whether its rich text states more than one look.
constexpr std::string_view kRichBoxes = R"py(
import json, sys, pikepdf
import xml.etree.ElementTree as ET
XFA = ('<?xml version="1.0"?><body xmlns="http://www.w3.org/1999/xhtml" '
       'xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/" xfa:APIVersion="Acrobat:11.0.0" xfa:spec="2.0.2" '
       'style="font-size:12.0pt;text-align:left;color:#000000;font-weight:normal;font-style:normal;'
       'font-family:Helvetica,sans-serif;font-stretch:normal">')
BODY = '<?xml version="1.0"?><body xmlns="http://www.w3.org/1999/xhtml" style="font:italic 10pt Times;color:#336699">'
boxes = [
    (XFA + '<p dir="ltr"><span style="color:#FF0000">Red words</span> and <span style="color:#0000FF">blue '
     'words</span></p></body>', "Red words and blue words", "/Helv 12 Tf 0 g", True),
    (BODY + '<p>Plain and <b>bold</b> and <span style="font-weight:bold">more bold</span></p>'
     '<p>Second paragraph &amp; more</p></body>', "Plain and bold and more bold\rSecond paragraph & more",
     "/TiRo 10 Tf 0.2 0.4 0.6 rg", False),
    (XFA + '<p dir="ltr"><span style="font-family:Helvetica;font-size:12.0pt;text-decoration:none;'
     'font-stretch:normal">Acrobat style</span></p><p dir="ltr">second line</p></body>',
     "Acrobat style\rsecond line", "/Helv 12 Tf 0 g", False),
    (XFA + '<p><span style="text-decoration:underline">Underlined</span> words</p></body>', "Underlined words",
     "/Helv 12 Tf 0 g", True),
    (None, "Contents only\r\nover two lines", "/Cour 11 Tf 0 0 1 rg", False),
]
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
annots = []
for i, (rc, contents, da, lossy) in enumerate(boxes):
    y = 700 - 100 * i
    annot = pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.FreeText,
                               Rect=[72, y, 372, y + 80], Contents=pikepdf.String(contents),
                               DA=pikepdf.String(da))
    if rc is not None:
        annot.RC = pikepdf.String(rc)
    annots.append(pdf.make_indirect(annot))
pdf.pages[0].Annots = pikepdf.Array(annots)
pdf.save(sys.argv[1], static_id=True)
with pikepdf.open(sys.argv[1]) as saved:
    for (rc, contents, da, lossy), annot in zip(boxes, saved.pages[0].Annots):
        if "/RC" in annot:
            body = ET.fromstring(str(annot.RC))
            text = "\n".join("".join(p.itertext()) for p in body.iter("{http://www.w3.org/1999/xhtml}p"))
        else:
            text = str(annot.Contents).replace("\r\n", "\n").replace("\r", "\n")
        print(json.dumps({"object": annot.objgen[0], "text": text, "lossy": lossy}))
)py";

// Unlike the test above, one script both writes the file and prints the expected text and flags,
// so a box and its expectation stay together in the script's list.
TEST(FreeTextProducersTest, RichTextOfOtherEditorsReadsItsTextAndFlagsWhatIsLost) {
  // The path under <out> reaches the script as sys.argv[1], where it saves the file and then opens
  // it again to report the final object numbers.
  const auto made =
      osmirapdf::testing::cached_files({osmirapdf::testing::python3(), "-c", std::string(kRichBoxes), "<out>/rich.pdf"});
  ASSERT_EQ(made.result.exit_code, 0) << made.result.output;
  const auto boxes = json_lines(made.result.output);
  // One line for each entry of the script's list; the indexes 1 and 4 below rely on that order.
  ASSERT_EQ(boxes.size(), 5U) << made.result.output;
  const cos::Reader reader = osmirapdf::testing::open_bytes(osmirapdf::testing::read_file(made.folder / "rich.pdf"));
  std::vector<FreeTextReading> read;
  for (const auto& box : boxes) {
    // Adds the box's JSON line to a failure message, including one raised inside read_object.
    SCOPED_TRACE(box.dump());
    read.push_back(read_object(reader, box["object"].get<std::uint32_t>()));
    EXPECT_EQ(paragraphs_text(read.back().box.text), box["text"].get<std::string>());
    // Two colours in one box, or an underline on part of the text, are lossy. Bold on part of the
    // text is not, because each span carries its own bold flag, and neither is a span that merely
    // repeats the style of the body.
    EXPECT_EQ(read.back().lossy, box["lossy"].get<bool>());
  }
  // The rich text's look comes first, then the default appearance's.
  EXPECT_EQ(read[1].box.font, (build::FontRef{build::StandardFont::Times}));
  EXPECT_EQ(read[1].box.size, 10);
  // Two hex digits give one component out of 255: 0x33 is 51, and 51 / 255 = 0.2. In the same way
  // 66 gives 0.4 and 99 gives 0.6.
  EXPECT_EQ(read[1].text_colour, (content::Colour{colour::Rgb{0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0}}));
  // The b element and the font-weight style must lead to the same flag. The spaces around the bold
  // words belong to the plain spans and must survive, or the words would run together.
  EXPECT_EQ(read[1].box.text[0],
            (std::vector<build::TextSpan>{{"Plain and "}, {"bold", true}, {" and "}, {"more bold", true}}));
  // This box has no rich text, so font, size and colour come from its default appearance: /Cour,
  // 11 and 0 0 1 rg.
  EXPECT_EQ(read[4].box.font, (build::FontRef{build::StandardFont::Courier}));
  EXPECT_EQ(read[4].box.size, 11);
  EXPECT_EQ(read[4].text_colour, (content::Colour{colour::Rgb{0, 0, 1}}));
}

}  // namespace
}  // namespace osmirapdf::ops
