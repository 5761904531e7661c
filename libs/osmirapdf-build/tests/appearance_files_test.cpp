// Appearances written into real files: each canvas finished and wrapped, painted by
// one line of page content, and the document saved. qpdf checks the file and gives
// back every stream's operations, pikepdf reads the forms' boxes and resources, and
// pdftoppm, mutool and PDFium draw every kind alike.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appearance_examples.hpp"
#include "appearance_support.hpp"
#include "osmirapdf/testing/pdfium_page.hpp"
#include "osmirapdf/build/appearance/annotation.hpp"
#include "osmirapdf/build/appearance/canvas.hpp"
#include "osmirapdf/render/pdfium.hpp"
#include "osmirapdf/render/renderer.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/grey_image.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/qpdf_streams.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::build {
namespace {

namespace fs = std::filesystem;
namespace colour = content::colour;
using osmirapdf::testing::cached_files;
using osmirapdf::testing::Grey;
using osmirapdf::testing::run_command;
using syntax::Dictionary;
using syntax::Name;
using syntax::Object;
using syntax::ObjectId;
using testing::quad;
namespace spec = annot_spec;

// Cells stand 70 points apart, so a page of six columns is 10 + 6 * 70 = 430 points wide.
constexpr double kCell = 60;
constexpr double kGap = 10;
constexpr int kColumns = 6;

// Pages of forms, each form painted by its own line of the page's content.
class Document {
 public:
  // Place the forms of a page, call end_page, and save after the last page. Forms placed after the
  // last end_page are on no page. The class writes the page tree as object 2 but no catalog, so
  // the starting store has to bring one.
  Document() : store_(testing::appearance_store()) {}
  // Lets a caller add objects a canvas refers to, such as fonts, to the same store the canvas is
  // finished in.
  cos::ObjectStore& store() { return store_; }

  // The canvas finished, then wrapped into the next cell of the page, its box scaled to
  // fit; the finished form's number.
  ObjectId place(AppearanceCanvas canvas) {
    // Copied first, because the next line moves the canvas away and the scale still needs its box.
    const CanvasBox box = canvas.box;
    auto finished = finish_canvas(std::move(canvas), store_);
    EXPECT_TRUE(finished) << finished.error().message();
    // A failed form takes no cell, so the next one goes where it would have stood. The caller gets
    // a default id.
    if (!finished) return {};
    // Cells fill from left to right and from the bottom row up, as y grows upwards in PDF. Index 7
    // is column 1, row 1, with its corner at (80, 80).
    const int index = static_cast<int>(cells_.size());
    const double ox = kGap + (index % kColumns) * (kCell + kGap);
    const double oy = kGap + (index / kColumns) * (kCell + kGap);
    const double w = box.x1 - box.x0;
    const double h = box.y1 - box.y0;
    // The longer side becomes 52 points, leaving 4 at either end. The floor of 1 avoids dividing
    // by zero for an empty box; it also means a box smaller than 1 isn't enlarged to fill the
    // cell.
    const double s = (kCell - 8) / std::max({w, h, 1.0});
    // Centres the scaled box in its cell and takes off the box's own origin. A box of 100 by 10
    // from (0, 0) in the first cell has s = 0.52 and measures 52 by 5.2, so it moves by 10 + 4 =
    // 14 across and 10 + 27.4 = 37.4 up. A note whose box starts at x = 100 has s = 2.6 and needs
    // the extra -260 to land in its cell.
    const model::Matrix m{s, 0, 0, s, ox + (kCell - s * w) / 2 - s * box.x0, oy + (kCell - s * h) / 2 - s * box.y0};
    auto wrapped = wrap_xobject(store_, "A", finished->id, m, {ox, oy, ox + kCell, oy + kCell});
    EXPECT_TRUE(wrapped);
    if (wrapped) cells_.push_back(*wrapped);
    // The inner form's number, not the wrapper's: its stream holds the canvas's own operations,
    // which the tests read back.
    return finished->id;
  }

  // Returns void because ASSERT_TRUE leaves the function with a plain return. After such a failure
  // no page is recorded, cells_ keeps its forms and the calling test carries on.
  void end_page() {
    Dictionary xobjects;
    std::string content;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      // Names start again at W0 on each page; that causes no clash because every page has its own
      // resources.
      const std::string name = "W" + std::to_string(i);
      xobjects.push_back({Name(name), Object(cells_[i])});
      content += "/" + name + " Do\n";
    }
    // Rounds up to whole rows: 18 forms give (18 + 5) / 6 = 3 rows and a page 10 + 3 * 70 = 220
    // points high. A page without forms still gets one row's height, since max keeps rows at 1 or
    // more.
    const int rows = (static_cast<int>(cells_.size()) + kColumns - 1) / kColumns;
    auto stream = store_.add_object(Object(syntax::Stream(Dictionary{}, content)));
    ASSERT_TRUE(stream);
    Dictionary resources;
    resources.push_back({Name("XObject"), Object(std::move(xobjects))});
    // /Parent names object 2 before the page tree is written there; save fills it in.
    Dictionary page{{Name("Type"), Object(Name("Page"))},
                    {Name("Parent"), Object(ObjectId{2, 0})},
                    {Name("MediaBox"), Object(syntax::Array{0, 0, kGap + kColumns * (kCell + kGap),
                                                            kGap + std::max(rows, 1) * (kCell + kGap)})},
                    {Name("Resources"), Object(std::move(resources))},
                    {Name("Contents"), Object(*stream)}};
    auto added = store_.add_object(Object(std::move(page)));
    ASSERT_TRUE(added);
    pages_.push_back(*added);
    // The next page starts again from the first cell.
    cells_.clear();
  }

  // Saved with the document's saver.
  fs::path save(const std::string& name) {
    syntax::Array kids;
    for (const ObjectId page : pages_) kids.push_back(Object(page));
    const Dictionary pages{{Name("Type"), Object(Name("Pages"))},
                           {Name("Kids"), Object(std::move(kids))},
                           {Name("Count"), Object(static_cast<std::int64_t>(pages_.size()))}};
    // Put at a fixed number, not added under a new one, because the pages already name object 2 as
    // their parent.
    EXPECT_TRUE(store_.put_object({2, 0}, Object(pages)));
    syntax::Bytes bytes;
    auto saved = save::full_rewrite(save::FullRewriteRequest{.document = store_, .signature_edits = {},
                                                             .edited_trailer = {}, .encryption = {}, .options = {}},
                                    bytes);
    EXPECT_TRUE(saved);
    // The ids that place returned are used to find forms in the saved file. If the saver
    // renumbered, the tests would read other objects under those numbers.
    EXPECT_FALSE(saved && saved->renumbering) << "the objects keep their numbers";
    // Kept under a name of its content, where the tools' answers about it are kept too.
    const fs::path path = osmirapdf::testing::kept_file(bytes, name);
    EXPECT_FALSE(path.empty());
    return path;
  }

 private:
  cos::ObjectStore store_;
  // Wrappers for the page being filled, in drawing order. Their position decides both cell and
  // resource name.
  std::vector<ObjectId> cells_;
  // Finished pages in the order they take in the file.
  std::vector<ObjectId> pages_;
};

// qpdf exits with 3 when it has only warnings, so a file that it can read but complains about
// fails here too.
void expect_qpdf_check(const fs::path& file) {
  const auto checked = run_command({"qpdf", "--check", file.string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
}

// Opacity 1, no colour and the RGB model are the settings the example texts are written for. The
// forms are then looked up in the saved file by number, so what is checked has been through
// finishing, wrapping and saving.
TEST(AppearanceFilesTest, SavedFormsHoldTheWorkedExamplesBoxesAndResources) {
  Document document;
  std::vector<ObjectId> forms;
  for (const testing::WorkedExample& example : testing::worked_examples())
    forms.push_back(document.place(draw_annotation_canvas(example.spec, std::nullopt, 1, ColourModel::Rgb)));

  // The kit's own: a box of a real side with a font, and 75 bumps of a cloud.
  AppearanceCanvas lettered = begin_canvas({0, 0, 100.5, 20}, 0.5, false);
  // The fonts go into the document's own store, where the finished canvas will look for them. Font
  // 4 is the one read back below as /S0 with base font /Helvetica, so select_font has to use that
  // name.
  auto fonts = standard_font_resources({.standard = {4}, .embedded = {}}, document.store());
  ASSERT_TRUE(fonts);
  lettered.fonts = std::move(*fonts);
  lettered.content.op("BT");
  select_font(lettered.content, "S0", 12);
  set_text_matrix(lettered.content, {1, 0, 0, 1, 2, 5});
  lettered.content.string("Ab").op("Tj");
  lettered.content.op("ET");
  const ObjectId lettered_id = document.place(std::move(lettered));
  AppearanceCanvas cloud = begin_canvas({-5, -5, 105, 55}, 1, false);
  // The pen writes into cloud.content, so the S added after the polygon strokes the path the pen
  // has just drawn.
  PathPen pen(cloud.content);
  cloudy_polygon(pen, std::vector<Point>{{0, 0}, {100, 0}, {100, 50}, {0, 50}}, 0);
  cloud.content.op("S");
  const ObjectId cloud_id = document.place(std::move(cloud));
  document.end_page();
  const fs::path file = document.save("examples.pdf");
  expect_qpdf_check(file);

  // This order fixes how data is indexed below: the examples first, in table order, then the
  // lettered form, then the cloud.
  std::vector<std::pair<std::uint32_t, std::uint16_t>> streams;
  for (const ObjectId id : forms) streams.emplace_back(id.number, id.generation);
  streams.emplace_back(lettered_id.number, 0);
  streams.emplace_back(cloud_id.number, 0);
  const auto data = osmirapdf::testing::qpdf_streams_data(file, "", streams, osmirapdf::testing::StreamData::Decoded);
  ASSERT_TRUE(data);
  // Checked before the loop, which indexes data by the position of each form.
  ASSERT_EQ(data->size(), streams.size());
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const testing::WorkedExample& example = testing::worked_examples()[i];
    SCOPED_TRACE(example.name);
    ASSERT_TRUE((*data)[i]);
    if (example.part) {
      EXPECT_NE((*data)[i]->find(example.text), std::string::npos) << *(*data)[i];
    } else {
      EXPECT_EQ(*(*data)[i], example.text);
    }
  }
  // The leading /GS0 gs comes from the opacity of 0.5 given to begin_canvas.
  EXPECT_EQ(*(*data)[forms.size()], "/GS0 gs\nBT\n/S0 12 Tf\n1 0 0 1 2 5 Tm\n(Ab) Tj\nET");
  const std::string& bumps = *(*data)[forms.size() + 1];
  // Two curves for each of the 75 bumps. Every letter c in the text is counted, so an operator
  // such as cm would upset the figure.
  EXPECT_EQ(std::count(bumps.begin(), bumps.end(), 'c'), 150);

  // pikepdf's reading: the box's numbers by type, and the keys of the resources.
  static const std::string script = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
out = []
for number in sys.argv[2:]:
    form = pdf.get_object((int(number), 0))
    resources = form.get("/Resources")
    out.append({"box": [type(v).__name__ + " " + str(v) for v in form.BBox],
                "resources": sorted(str(k) for k in resources.keys()),
                "states": sorted(str(k) for k in resources.get("/ExtGState", {}).keys()),
                "state": sorted(str(k) for k in resources.get("/ExtGState", {}).get("/GS0", {}).keys()),
                "font": str(resources.get("/Font", {}).get("/S0", {}).get("/BaseFont", ""))})
print(json.dumps(out))
)py";
  // Entry 0 of the example table is the highlight and entry 9 the note. Adding a row ahead of the
  // note changes which form is read here and breaks the expected view.
  const auto read = run_command({osmirapdf::testing::python3(), "-c", script, file.string(),
                                 std::to_string(forms[0].number), std::to_string(forms[9].number),
                                 std::to_string(lettered_id.number)});
  ASSERT_EQ(read.exit_code, 0) << read.output;
  const auto view = nlohmann::json::parse(read.output);
  // Whole sides have to be read as int and only 100.5 as Decimal, which shows that integers are
  // written without a fraction. The highlight's state has a blend mode but no opacity, being drawn
  // at 1; the lettered form's has /CA and /ca for its 0.5; the note has no resources at all.
  const nlohmann::json expected = nlohmann::json::parse(R"([
    {"box": ["int 0", "int 0", "int 100", "int 10"], "resources": ["/ExtGState"], "states": ["/GS0"],
     "state": ["/BM", "/Type"], "font": ""},
    {"box": ["int 100", "int 680", "int 120", "int 700"], "resources": [], "states": [], "state": [], "font": ""},
    {"box": ["int 0", "int 0", "Decimal 100.5", "int 20"], "resources": ["/ExtGState", "/Font"], "states": ["/GS0"],
     "state": ["/CA", "/Type", "/ca"], "font": "/Helvetica"}
  ])");
  EXPECT_EQ(view, expected);
}

struct Drawing {
  const char* name;
  AnnotSpec spec;
  // Without a value the kind draws in its default colour.
  std::optional<content::Colour> colour;
};

// Every kind and icon, some in their default colours and some in colours of each model.
std::vector<Drawing> every_drawing() {
  const Border dashed{.width = 2, .style = border::Dashed{{4, 2}}};
  const Border cloudy{.width = 1.5, .style = border::Cloudy{1}};
  // Twenty drawings here, with 7 note icons and 4 attachment icons added below, make 31. They take
  // six rows, so each page is 430 points square.
  std::vector<Drawing> drawings = {
      {"highlight", spec::TextMarkup{TextMarkupKind::Highlight, {quad(0, 20, 60, 32), quad(0, 0, 40, 12)}}, {}},
      {"underline", spec::TextMarkup{TextMarkupKind::Underline, {quad(0, 0, 60, 14)}}, colour::Gray{0.2}},
      {"strike-out", spec::TextMarkup{TextMarkupKind::StrikeOut, {quad(0, 0, 60, 14)}}, {}},
      {"squiggly", spec::TextMarkup{TextMarkupKind::Squiggly, {quad(0, 0, 60, 14)}}, colour::Cmyk{1, 0, 0, 0}},
      {"caret", spec::Caret{{0, 0, 16, 24}, CaretSymbol::None}, {}},
      {"caret with paragraph", spec::Caret{{0, 0, 16, 24}, CaretSymbol::Paragraph}, colour::Rgb{0.6, 0.1, 0.5}},
      {"ink", spec::Ink{{InkStroke{{{0, 0}, {10, 30}, {20, 5}, {40, 35}, {50, 10}}, std::nullopt},
                         InkStroke{{{25, 20}}, std::nullopt}},
                        3, true},
       colour::Rgb{0.1, 0.3, 0.8}},
      {"ink with widths",
       spec::Ink{{InkStroke{{{0, 0}, {15, 25}, {35, 10}, {50, 30}}, std::vector<float>{1, 6, 3, 8}},
                  InkStroke{{{10, 35}}, std::vector<float>{7}}},
                 1, true},
       {}},
      {"square", spec::Shape{ShapeKind::Square, {0, 0, 50, 30}, colour::Rgb{0.9, 0.9, 0.2}, Border{.width = 3, .style = {}}},
       {}},
      {"dashed circle", spec::Shape{ShapeKind::Circle, {0, 0, 50, 30}, std::nullopt, dashed}, colour::Gray{0}},
      {"cloudy square", spec::Shape{ShapeKind::Square, {0, 0, 50, 30}, colour::Cmyk{0, 0.2, 0.6, 0}, cloudy}, {}},
      {"cloudy circle", spec::Shape{ShapeKind::Circle, {0, 0, 50, 30}, std::nullopt, cloudy}, colour::Rgb{0, 0.5, 0}},
      {"line with endings and leader",
       spec::LineMark{{0, 0}, {50, 20}, {LineEnding::ClosedArrow, LineEnding::Circle}, colour::Rgb{0, 0.8, 0.8}, {},
                      Leader{8, 3, 1}},
       {}},
      {"line with every other ending", spec::LineMark{{0, 0}, {50, 0}, {LineEnding::Diamond, LineEnding::Slash}, {}, dashed, {}},
       colour::Cmyk{0, 1, 1, 0}},
      {"polygon", spec::Poly{PolyKind::Polygon, {{0, 0}, {40, 5}, {30, 30}, {5, 20}}, {}, colour::Gray{0.7}, {}}, {}},
      {"cloudy polygon", spec::Poly{PolyKind::Polygon, {{0, 0}, {40, 5}, {30, 30}, {5, 20}}, {}, std::nullopt, cloudy},
       {}},
      {"polyline",
       spec::Poly{PolyKind::PolyLine, {{0, 0}, {20, 25}, {40, 5}, {55, 30}}, {LineEnding::OpenArrow, LineEnding::RClosedArrow},
                  colour::Rgb{1, 0.5, 0}, {}},
       {}},
      {"polyline with square and butt",
       spec::Poly{PolyKind::PolyLine, {{0, 0}, {50, 30}}, {LineEnding::Square, LineEnding::Butt}, std::nullopt, dashed},
       {}},
      {"redaction area", spec::Redact{redact_area::Area{{0, 0, 50, 30}}, {}}, {}},
      {"redaction text", spec::Redact{redact_area::Text{{quad(0, 20, 50, 30), quad(0, 0, 30, 10)}}, {}}, colour::Gray{0.4}},
  };
  for (const NoteIcon icon : {NoteIcon::Note, NoteIcon::Comment, NoteIcon::Key, NoteIcon::Help, NoteIcon::Paragraph,
                              NoteIcon::NewParagraph, NoteIcon::Insert})
    drawings.push_back({"note icon", spec::Note{{0, 20}, icon, false}, {}});
  for (const FileAttachmentIcon icon : {FileAttachmentIcon::Paperclip, FileAttachmentIcon::PushPin,
                                        FileAttachmentIcon::Graph, FileAttachmentIcon::Tag})
    drawings.push_back({"attachment icon", spec::FileAttachment{{0, 20}, icon, {}}, colour::Rgb{0.2, 0.6, 0.3}});
  return drawings;
}

TEST(AppearanceFilesTest, EveryKindDrawsAlikeInPdftoppmMutoolAndPdfium) {
  struct Look {
    double opacity;
    ColourModel model;
  };
  // Each opacity meets each colour model, and each look gets a page of its own: looks[n] is drawn
  // on page n + 1 of the file.
  const std::vector<Look> looks = {{1, ColourModel::Rgb}, {1, ColourModel::Cmyk}, {1, ColourModel::Keep},
                                   {0.5, ColourModel::Rgb}, {0.5, ColourModel::Cmyk}, {0.5, ColourModel::Keep}};
  Document document;
  for (const Look& look : looks) {
    for (const Drawing& drawing : every_drawing())
      document.place(draw_annotation_canvas(drawing.spec, drawing.colour, look.opacity, look.model));
    document.end_page();
  }
  const fs::path file = document.save("every-kind.pdf");
  expect_qpdf_check(file);

  auto backend = render::bind_pdfium_library(render::pdfium_folder(std::nullopt));
  ASSERT_TRUE(backend) << "PDFium cannot be loaded from OSMIRA_PDF_PDFIUM_DIR; run scripts/setup";
  std::ifstream in(file, std::ios::binary);
  // Declared ahead of the opened document, so it outlives it.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto opened = (*backend)->open(osmirapdf::testing::memory_source(bytes), {});
  ASSERT_TRUE(opened);

  for (std::size_t page = 0; page < looks.size(); ++page) {
    SCOPED_TRACE("opacity " + std::to_string(looks[page].opacity) + ", model " +
                 std::to_string(static_cast<int>(looks[page].model)));
    // The command-line tools count pages from 1, while the PDFium call below takes the index from
    // 0.
    const std::string number = std::to_string(page + 1);
    // 144 dpi is two pixels a point, the same as the scale of 2 given to PDFium, so all three
    // images of a 430-point page are about 860 pixels square. With -singlefile pdftoppm adds no
    // page number to the name, which is why poppler.ppm can be opened directly.
    const auto poppler = cached_files({"pdftoppm", "-r", "144", "-f", number, "-l", number, "-singlefile",
                                       file.string(), "<out>/poppler"});
    ASSERT_EQ(poppler.result.exit_code, 0);
    const auto mupdf = cached_files({"mutool", "draw", "-q", "-r", "144", "-c", "rgb", "-o", "<out>/mutool.ppm",
                                     file.string(), number});
    ASSERT_EQ(mupdf.result.exit_code, 0);
    const std::vector<std::pair<const char*, Grey>> renders = {
        {"pdftoppm", osmirapdf::testing::read_ppm(poppler.folder / "poppler.ppm")},
        {"mutool", osmirapdf::testing::read_ppm(mupdf.folder / "mutool.ppm")},
        {"PDFium", osmirapdf::testing::pdfium_page(**opened, static_cast<std::uint32_t>(page), 2)},
    };
    for (std::size_t a = 0; a < renders.size(); ++a) {
      // Each draws the page's drawings, not a blank page.
      const auto& values = renders[a].second.values;
      const auto inked = std::count_if(values.begin(), values.end(), [](double v) { return v < 200; });
      // Needed because blank renders would pass every comparison below. At 860 by 860 pixels, 3%
      // means more than 22188 dark ones.
      EXPECT_GT(static_cast<double>(inked), 0.03 * static_cast<double>(values.size())) << renders[a].first;
      // Starting at a + 1 compares each pair once and no render with itself.
      for (std::size_t b = a + 1; b < renders.size(); ++b) {
        SCOPED_TRACE(std::string(renders[a].first) + " against " + renders[b].first);
        const auto agreement = osmirapdf::testing::best_agreement(renders[a].second, renders[b].second);
        EXPECT_LE(agreement.rmse, 12);
        EXPECT_LE(agreement.far_share, 0.04);
      }
    }
  }
}

}  // namespace
}  // namespace osmirapdf::build
