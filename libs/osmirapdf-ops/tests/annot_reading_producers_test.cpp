// Other producers' annotations read back with the kind and geometry pikepdf finds
// in the same keys: pdfTeX's carets and file attachments in a package manual, the
// notes of a slide deck, and pdfcomment's annotations of every kind it makes. Every
// annotation of a kind that can be drawn again reads, and nothing else does.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/model/values.hpp"
#include "osmirapdf/ops/annotations/annot_reading.hpp"
#include "osmirapdf/syntax/overloaded.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::ops::annot_producer_rows {
namespace {

namespace fs = std::filesystem;
namespace spec = build::annot_spec;

// Every annotation of every page: its object, its subtype, and the numbers that
// place it, read from the keys the kind keeps them in.
constexpr std::string_view kListAnnotations = R"py(
import json, sys, pikepdf
def rect(a):
    r = [float(x) for x in a.Rect]
    return [min(r[0], r[2]), min(r[1], r[3]), max(r[0], r[2]), max(r[1], r[3])]
def numbers(key):
    return [float(x) for x in key]
with pikepdf.open(sys.argv[1]) as pdf:
    for page in pdf.pages:
        for a in page.get("/Annots", []):
            kind = str(a.get("/Subtype", ""))[1:]
            place = None
            if kind in ("Text", "FileAttachment"):
                r = rect(a); place = [r[0], r[3]]
            elif kind in ("Caret", "FreeText") and "/RD" not in a:
                place = rect(a)
            elif kind in ("Square", "Circle"):
                r = rect(a)
                d = (numbers(a.RD) + [0] * 4)[:4] if "/RD" in a else [0] * 4
                d = [max(x, 0) for x in d]
                x0, y0, x1, y1 = r[0] + d[0], r[1] + d[3], r[2] - d[2], r[3] - d[1]
                place = [min(x0, x1), min(y0, y1), max(x0, x1), max(y0, y1)]
            elif kind in ("Highlight", "Underline", "Squiggly", "StrikeOut"):
                q = numbers(a.QuadPoints); place = q[: len(q) // 8 * 8]
            elif kind == "Line":
                place = numbers(a.L)
            elif kind in ("Polygon", "PolyLine"):
                place = numbers(a.Vertices)
            elif kind == "Ink":
                place = [float(x) for stroke in a.InkList for x in stroke]
            print(json.dumps({"object": a.objgen[0], "kind": kind, "place": place}))
)py";

// Both sides of the comparison are flattened to this shape: the place holds the numbers in the
// order kListAnnotations prints them, so they can be compared one by one. For a line that is from
// x, from y, to x, to y, as in /L.
struct Placed {
  std::string kind;
  std::vector<double> place;
};

// The order is that of the script's rect(), which sorts the corners first. A reader that kept a
// swapped /Rect as written would therefore differ here.
void add_rect(std::vector<double>& out, const build::WireRect& r) { out.insert(out.end(), {r.x0, r.y0, r.x1, r.y1}); }

void add_points(std::vector<double>& out, const std::vector<build::Point>& points) {
  for (const build::Point& p : points) out.insert(out.end(), {p.x, p.y});
}

// std::visit needs a handler for each alternative of the spec, so a new kind of annotation must be
// given one here before this compiles. The kind names are spelled as the PDF subtypes, since
// read_each compares them with what pikepdf printed.
Placed placed(const build::AnnotSpec& read) {
  // The array is indexed by the enum's integer value, so its order must follow
  // build::TextMarkupKind and change with it. A mismatch would surface in read_each as a wrong
  // kind, not as a wrong place.
  static constexpr const char* kMarkups[] = {"Highlight", "Underline", "StrikeOut", "Squiggly"};
  Placed out;
  std::visit(syntax::Overloaded{
                 [&](const spec::TextMarkup& m) {
                   out.kind = kMarkups[static_cast<int>(m.kind)];
                   // A quad gives four points, so eight numbers, in the order it stores them. The
                   // script likewise keeps only whole groups of eight: 12 numbers in /QuadPoints
                   // leave 8 to compare.
                   for (const build::Quad& q : m.quads) add_points(out.place, {q.begin(), q.end()});
                 },
                 [&](const spec::Note& n) { out = {"Text", {n.at.x, n.at.y}}; },
                 [&](const spec::Caret& c) {
                   out.kind = "Caret";
                   add_rect(out.place, c.rect);
                 },
                 [&](const spec::Ink& ink) {
                   out.kind = "Ink";
                   for (const build::InkStroke& s : ink.strokes) add_points(out.place, s.points);
                 },
                 [&](const spec::Shape& s) {
                   out.kind = s.kind == build::ShapeKind::Square ? "Square" : "Circle";
                   // This rectangle already has /RD taken off, so the script does the same sum:
                   // the differences count from the left, top, right and bottom, negative ones
                   // become 0, and the corners are sorted again afterwards.
                   add_rect(out.place, s.rect);
                 },
                 [&](const spec::LineMark& l) { out = {"Line", {l.from.x, l.from.y, l.to.x, l.to.y}}; },
                 [&](const spec::Poly& p) {
                   out.kind = p.kind == build::PolyKind::Polygon ? "Polygon" : "PolyLine";
                   add_points(out.place, p.vertices);
                 },
                 [&](const spec::FreeText& f) {
                   out.kind = "FreeText";
                   add_rect(out.place, f.rect);
                 },
                 [&](const spec::Stamp& s) {
                   out.kind = "Stamp";
                   // The script has no branch for stamps and prints a null place, so this
                   // rectangle is filled in but never compared; only the kind is.
                   add_rect(out.place, s.rect);
                 },
                 [&](const spec::FileAttachment& f) { out = {"FileAttachment", {f.at.x, f.at.y}}; },
                 [&](const spec::Redact&) { out.kind = "Redact"; },
             },
             read);
  return out;
}

// This is the expected answer to whether read_annot_spec returns a record for a subtype. It holds
// the same names that placed() can give, and the two must grow together. The match is exact, so
// Link, Popup or an empty subtype gives false.
bool redrawable(const std::string& kind) {
  static const std::vector<std::string> kinds = {
      "Highlight", "Underline", "StrikeOut", "Squiggly", "Text",  "Caret",          "Ink",   "Square",
      "Circle",    "Line",      "Polygon",   "PolyLine", "FreeText", "Stamp", "FileAttachment", "Redact"};
  return std::ranges::find(kinds, kind) != kinds.end();
}

using Counts = std::map<std::string, int>;

// Reads every annotation pikepdf lists, counting those read by subtype.
void read_each(const fs::path& file, Counts& counts) {
  // The function returns void because the ASSERT macros below leave it with a plain return, which
  // is also why the counts come back through a reference. The script gets the path as its first
  // argument and prints one JSON object per line.
  const auto listed = osmirapdf::testing::run_command(
      {osmirapdf::testing::python3(), "-c", std::string(kListAnnotations), file.string()});
  EXPECT_EQ(listed.exit_code, 0) << listed.output;
  const cos::Reader reader = osmirapdf::testing::open_bytes(osmirapdf::testing::read_file(file));
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    const auto annot = nlohmann::json::parse(line);
    const auto number = annot["object"].get<std::uint32_t>();
    const auto kind = annot["kind"].get<std::string>();
    // The object number and subtype appear in each failure message of this round, since one file
    // can hold hundreds of annotations.
    SCOPED_TRACE(file.filename().string() + " object " + std::to_string(number) + " " + kind);
    // pikepdf gives object number 0 to a dictionary written directly inside another object. Such
    // an annotation could not be looked up by number in the next step.
    ASSERT_NE(number, 0U) << "written inside another object";
    // The script prints the object number without its generation, so generation 0 is taken for
    // granted here.
    const auto dict = model::load_object_dict(reader, {number, 0});
    ASSERT_TRUE(dict && *dict);
    const auto read = read_annot_spec(reader, **dict);
    // There are two levels to the result: the outer one fails on a read error, while the inner one
    // is empty when the annotation is not of a kind that can be read. The second is a proper
    // answer, which the next check holds against redrawable().
    ASSERT_TRUE(read);
    EXPECT_EQ(read->has_value(), redrawable(kind));
    // Leaving before the count keeps links and the like out of the totals, so the callers' maps
    // name only what was read.
    if (!*read) continue;
    ++counts[kind];
    const Placed found = placed((*read)->spec);
    EXPECT_EQ(found.kind, kind);
    // The place is null for stamps and redactions, and for carets and text boxes that carry /RD.
    // Those have been counted and had their kind checked by now.
    if (annot["place"].is_null()) continue;
    const auto expected = annot["place"].get<std::vector<double>>();
    // This has to be fatal: the loop below indexes both lists by the length of the expected one.
    ASSERT_EQ(found.place.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(found.place[i], expected[i], 1e-9) << i;
  }
}

// A fatal failure inside read_each ends only that function, so the counts gathered up to then are
// still returned and compared.
Counts read_all(const fs::path& file) {
  Counts counts;
  read_each(file, counts);
  return counts;
}

// The path is absolute, so the test that uses it needs the TeX Live documentation installed in
// this directory.
const fs::path kLatexDocs = "/usr/share/doc/texlive-doc/latex";

TEST(AnnotReadingProducersTest, PdftexCaretsAttachmentsAndNotes) {
  // The totals are exact and belong to this particular copy of the manual; a copy with other
  // annotations needs other numbers.
  EXPECT_EQ(read_all(osmirapdf::testing::corpus_file("metadata/microtype-code.pdf")),
            (std::map<std::string, int>{{"Caret", 265}, {"FileAttachment", 2}}));
  // A subtype gets a key in the map only once one of its annotations has been read, so a lone Text
  // entry also says that no other kind was read from the slides.
  EXPECT_EQ(read_all(kLatexDocs / "hyperref/slides.pdf"), (std::map<std::string, int>{{"Text", 2}}));
}

// The source makes twelve annotations: two notes and one of each other kind. The options for
// colours, line ends and the missing icolor of the line are what the checks at the end of the test
// rely on, so change them together.
constexpr std::string_view kPdfcommentKinds = R"tex(\documentclass{article}
\usepackage{pdfcomment}
\begin{document}
\pdfcomment[icon=Note]{A note}
\pdfcomment[icon=Help,open=true]{Help note}
\pdfmarkupcomment[markup=Highlight]{highlighted words}{hl}
\pdfmarkupcomment[markup=Underline]{underlined words}{ul}
\pdfmarkupcomment[markup=Squiggly]{squiggled words}{sq}
\pdfmarkupcomment[markup=StrikeOut]{struck words}{so}

\pdfsquarecomment[width=2cm,height=1cm,color={1 0 0},icolor={1 1 0}]{a square}
\pdfcirclecomment[width=2cm,height=1cm]{a circle}

\pdflinecomment[type=line,line={0 0 100 50},linebegin=/Circle,lineend=/OpenArrow]{a line}
\pdflinecomment[type=polygon,line={0 0 50 0 25 40}]{a polygon}
\pdflinecomment[type=polyline,line={0 0 50 0 25 40 70 40},lineend=/ClosedArrow]{a polyline}
\pdffreetextcomment[width=5cm,height=1.5cm]{a text box}
\end{document}
)tex";

TEST(AnnotReadingProducersTest, PdfcommentKinds) {
  // The name matters: pdflatex names its output after the source, and kinds.pdf is opened below.
  // In the shell script "<out>" arrives as $0, the output directory, and this path as $1.
  const fs::path source = osmirapdf::testing::kept_file(kPdfcommentKinds, "kinds.tex");
  // The markups find their places on the pages through an auxiliary file: the third
  // run writes them where the second found them.
  const auto made = osmirapdf::testing::cached_files(
      {"sh", "-c",
       "for run in 1 2 3; do pdflatex -interaction=nonstopmode -output-directory=\"$0\" \"$1\" >/dev/null || exit 1; done",
       "<out>", source.string()});
  // Any failing run ends the loop with exit code 1. pdflatex's standard output is thrown away, so
  // the message shown here will not hold its error text.
  ASSERT_EQ(made.result.exit_code, 0) << made.result.output;
  const fs::path file = made.folder / "kinds.pdf";
  EXPECT_EQ(read_all(file), (std::map<std::string, int>{{"Text", 2},
                                                         {"Highlight", 1},
                                                         {"Underline", 1},
                                                         {"Squiggly", 1},
                                                         {"StrikeOut", 1},
                                                         {"Square", 1},
                                                         {"Circle", 1},
                                                         {"Line", 1},
                                                         {"Polygon", 1},
                                                         {"PolyLine", 1},
                                                         {"FreeText", 1}}));
  // What pdfcomment states beyond the place: the ends, colours and icons.
  const cos::Reader reader = osmirapdf::testing::open_bytes(osmirapdf::testing::read_file(file));
  // A lambda that returns a value cannot use ASSERT, so failures are recorded with EXPECT and an
  // empty AnnotReading is handed back to let the test go on.
  const auto read_object = [&](std::uint32_t number) {
    const auto dict = model::load_object_dict(reader, {number, 0});
    EXPECT_TRUE(dict && *dict);
    // When the dictionary did not load, std::nullopt becomes a result that succeeded but holds
    // nothing; it passes the outer test and fails the inner one on the next line.
    auto read = dict && *dict ? read_annot_spec(reader, **dict) : std::nullopt;
    EXPECT_TRUE(read && *read) << number;
    return read && *read ? **read : AnnotReading{};
  };
  // emplace keeps the first reading for a kind, so of the two Text notes only the first listed
  // stays. The kinds examined below occur once each.
  std::map<std::string, AnnotReading> by_kind;
  std::istringstream lines(osmirapdf::testing::run_command({osmirapdf::testing::python3(), "-c",
                                                            std::string(kListAnnotations), file.string()})
                               .output);
  for (std::string line; std::getline(lines, line);) {
    const auto annot = nlohmann::json::parse(line);
    // Each listed annotation must read here, unlike in read_each, where other subtypes are
    // expected to give nothing. The document may therefore hold only kinds that can be drawn
    // again.
    by_kind.emplace(annot["kind"].get<std::string>(), read_object(annot["object"].get<std::uint32_t>()));
  }
  // The references taken into by_kind stay valid while later lookups run, because std::map does
  // not move its elements. std::get throws if the spec holds another kind, as it may after a
  // failed read.
  const auto& line = std::get<spec::LineMark>(by_kind["Line"].spec);
  // The first ending belongs to the start of the line: linebegin is /Circle and lineend is
  // /OpenArrow.
  EXPECT_EQ(line.ends, (build::LineEndings{build::LineEnding::Circle, build::LineEnding::OpenArrow}));
  // The source gives the line no icolor, so this yellow is what pdfcomment writes by itself.
  EXPECT_EQ(line.interior, (content::Colour{content::colour::Rgb{1, 1, 0}}));
  EXPECT_EQ(std::get<spec::Poly>(by_kind["PolyLine"].spec).ends,
            (build::LineEndings{build::LineEnding::None, build::LineEnding::ClosedArrow}));
  const auto& square = std::get<spec::Shape>(by_kind["Square"].spec);
  EXPECT_EQ(square.interior, (content::Colour{content::colour::Rgb{1, 1, 0}}));
  // The outline colour sits on the reading and the fill in the spec. The source makes one red and
  // the other yellow so that mixing them up would show.
  EXPECT_EQ(by_kind["Square"].colour, (content::Colour{content::colour::Rgb{1, 0, 0}}));
  // The width is checked as it comes from the file, not rounded: a tolerance of 1e-9 still tells
  // 0.99998 from 1.
  EXPECT_NEAR(square.border.width, 0.99998, 1e-9);
  for (const auto& [kind, read] : by_kind) EXPECT_FALSE(read.lossy) << kind;
}

}  // namespace
}  // namespace osmirapdf::ops::annot_producer_rows
