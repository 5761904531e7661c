// Annotations flattened into their pages through the real engine program over pipes, on
// real files: the code listing's carets, which have no look of their own, drawn for
// viewing and left for printing; its attached files; every kind the engine adds, on a
// page turned a quarter and on a tagged page. Each written file passes qpdf --check;
// pdftoppm, mutool and the engine's own PDFium tiles draw the flattened pages as the
// annotated ones were drawn, and as qpdf's own flattening draws them; pikepdf finds
// nothing of the families left, and undo brings them back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace engine_flatten_annots {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::Pixmap;
using osmirapdf::testing::Renderer;
using osmirapdf::testing::run_command;
using testing::secret_text;

const fs::path kCodeListing = "/usr/share/doc/texlive-doc/latex/microtype/microtype-code.pdf";

// What pikepdf reads of a written file: every page's annotations as [number, subtype],
// the structure tree's Annot elements and object references, and for each page given
// (from 1) how many of the forms the flattening paints ("/Fm…") are drawn inside and
// outside an Artifact sequence.
Json file_facts(const fs::path& file, const std::vector<int>& pages = {}) {
  static const std::string script = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
out = {"pages": [[[a.objgen[0], str(a.get("/Subtype"))] for a in p.obj.get("/Annots", [])] for p in pdf.pages],
       "annot_elements": 0, "objrs": 0, "painted": {}}
root = pdf.Root.get("/StructTreeRoot")
seen = set()
def walk(node, depth=0):
    if depth > 60 or not isinstance(node, pikepdf.Dictionary): return
    if node.is_indirect:
        if node.objgen in seen: return
        seen.add(node.objgen)
    if node.get("/Type") == "/OBJR": out["objrs"] += 1; return
    if node.get("/S") == "/Annot": out["annot_elements"] += 1
    kids = node.get("/K")
    for kid in (list(kids) if isinstance(kids, pikepdf.Array) else [kids]): walk(kid, depth + 1)
if root is not None: walk(root)
for n in sys.argv[2:]:
    inside = outside = 0
    tags = []
    for operands, op in pikepdf.parse_content_stream(pdf.pages[int(n) - 1]):
        op = str(op)
        if op in ("BMC", "BDC"): tags.append(str(operands[0]))
        elif op == "EMC" and tags: tags.pop()
        elif op == "Do" and str(operands[0]).startswith("/Fm"):
            if "/Artifact" in tags: inside += 1
            else: outside += 1
    out["painted"][n] = [inside, outside]
print(json.dumps(out))
)py";
  std::vector<std::string> command{osmirapdf::testing::python3(), "-c", script, file.string()};
  for (int page : pages) command.push_back(std::to_string(page));
  const auto made = run_command(command);
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.exit_code == 0 ? Json::parse(made.output) : Json::object();
}

// The IDs of the annotations of that subtype, over every page.
std::vector<std::string> ids_of(const Json& facts, const std::string& subtype) {
  std::vector<std::string> ids;
  for (const Json& page : facts["pages"])
    for (const Json& annot : page)
      if (annot[1] == subtype) ids.push_back("a" + std::to_string(annot[0].get<int>()) + ".0");
  return ids;
}

std::size_t annotation_count(const Json& facts) {
  std::size_t count = 0;
  for (const Json& page : facts["pages"]) count += page.size();
  return count;
}

Pixmap render(Renderer renderer, const fs::path& file, int page) {
  auto pixmap = osmirapdf::testing::render_page(renderer, file, page);
  EXPECT_TRUE(pixmap.has_value()) << file << " page " << page;
  return pixmap ? *pixmap : Pixmap{};
}

// Pixels whose channels differ by more than `levels`; every pixel when the sizes differ.
std::size_t differing(const Pixmap& a, const Pixmap& b, int levels) {
  if (a.width != b.width || a.height != b.height) return a.rgb.size() + b.rgb.size() + 1;
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > levels) {
        ++count;
        break;
      }
    }
  }
  return count;
}

// The share of pixels more than a quarter of the range apart: how far two renderers'
// drawings of one page are.
double far_share(const Pixmap& a, const Pixmap& b) {
  if (a.rgb.empty()) return 1;
  return static_cast<double>(differing(a, b, 64)) / static_cast<double>(a.rgb.size() / 3);
}

// Pixels not white.
std::size_t inked(const Pixmap& image) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < image.rgb.size(); i += 3)
    if (image.rgb[i] < 200 || image.rgb[i + 1] < 200 || image.rgb[i + 2] < 200) ++count;
  return count;
}

// The pixmap cut to the first `width` × `height` pixels, so that renderers rounding a
// page's size differently compare on what they share.
Pixmap cropped(const Pixmap& image, int width, int height) {
  Pixmap out{std::min(width, image.width), std::min(height, image.height), {}};
  for (int y = 0; y < out.height; ++y) {
    const std::uint8_t* row = image.at(0, y);
    out.rgb.insert(out.rgb.end(), row, row + static_cast<std::size_t>(out.width) * 3);
  }
  return out;
}

// Every kind the engine adds that can be flattened, on a page of 595 × 842 or larger:
// a note with its popup among them, which stays upright on a turned page.
Json every_kind(const std::string& page, const std::string& file) {
  return Json::array({
      {"addAnnot", {{"page", page}, {"spec", {{"type", "textMarkup"}, {"kind", "highlight"},
                                              {"quads", {{{72, 700}, {200, 700}, {72, 686}, {200, 686}}}}}},
                    {"common", {{"color", {1, 1, 0}}, {"author", "Ann"}}}}},
      {"addAnnot", {{"page", page}, {"spec", {{"type", "note"}, {"at", {400, 700}}, {"icon", "help"}}},
                    {"common", {{"contents", "Why?"}}}}},
      {"addAnnot", {{"page", page}, {"spec", {{"type", "caret"}, {"rect", {60, 640, 72, 655}}}}}},
      {"addAnnot", {{"page", page}, {"spec", {{"type", "ink"}, {"width", 2},
                                              {"strokes", {{{"points", {{100, 600}, {150, 620}, {200, 590}}}}}}}},
                    {"common", {{"color", {0, 0, 1}}}}}},
      {"addAnnot", {{"page", page}, {"spec", {{"type", "shape"}, {"kind", "square"}, {"rect", {300, 560, 400, 620}},
                                              {"interior", {0.9, 0.9, 1}}}},
                    {"common", {{"color", {1, 0, 0}}, {"opacity", 0.5}}}}},
      {"addAnnot", {{"page", page}, {"spec", {{"type", "line"}, {"from", {100, 500}}, {"to", {250, 520}},
                                              {"ends", {"none", "closedArrow"}}}},
                    {"common", {{"color", {0, 0.5, 0}}}}}},
      {"addAnnot", {{"page", page}, {"spec", {{"type", "freeText"}, {"rect", {72, 380, 260, 430}},
                                              {"text", {{{{"text", "A text box"}}}}}, {"fill", {1, 1, 0.8}}}}}},
      {"addAnnot", {{"page", page}, {"spec", {{"type", "stamp"}, {"rect", {300, 330, 480, 380}},
                                              {"stamp", {{"standard", "approved"}}}}}}},
      {"addAnnot", {{"page", page}, {"spec", {{"type", "fileAttachment"}, {"at", {520, 250}}, {"icon", "pushPin"},
                                              {"file", {{"file", file}, {"name", "notes.txt"}}}}}}},
  });
}

Json flatten(const std::vector<std::string>& ids, const std::string& intent) {
  return Json{{"op", "flattenAnnots"}, {"args", {{"annots", ids}, {"intent", intent}}}};
}

class EngineFlattenAnnotsTest : public testing::EngineEditSession {
 protected:
  records::EditReport apply(protocol::DocId doc, const Json& ops) {
    return report(doc, edit::Apply{secret_text(Json{{"v", 1}, {"ops", ops}}.dump())});
  }

  // The engine's own tile of the whole page (from 0) at 72 dpi, as RGB.
  Pixmap tile(protocol::DocId doc, std::uint32_t page, std::uint32_t width, std::uint32_t height) {
    protocol::request::RenderTile request;
    request.req = next_req++;
    request.doc = doc;
    request.page = page;
    request.w = width;
    request.h = height;
    const auto answer = ask(request);
    EXPECT_TRUE(std::holds_alternative<protocol::event::Tile>(answer)) << testing::answer_text(answer);
    const auto* drawn = std::get_if<protocol::event::Tile>(&answer);
    const syntax::Bytes& rgba = engine.last_body();
    // A tile past the page's edge is cut to it.
    if (drawn == nullptr || rgba.size() != std::size_t{drawn->w} * drawn->h * 4) return {};
    Pixmap pixmap{static_cast<int>(drawn->w), static_cast<int>(drawn->h), {}};
    pixmap.rgb.reserve(rgba.size() / 4 * 3);
    for (std::size_t i = 0; i < rgba.size(); i += 4)
      for (std::size_t c = 0; c < 3; ++c) pixmap.rgb.push_back(static_cast<std::uint8_t>(rgba[i + c]));
    return pixmap;
  }
};

// The carets have no Print flag and no look: for viewing each is drawn and then
// painted into its page, where the three renderers draw it alike; for printing none is
// touched and nothing is reported.
TEST_F(EngineFlattenAnnotsTest, TheCodeListingsCaretsAreDrawnForViewingAndLeftForPrinting) {
  const Json source_facts = file_facts(kCodeListing);
  const std::vector<std::string> carets = ids_of(source_facts, "/Caret");
  ASSERT_EQ(carets.size(), 265U);
  open(1, kCodeListing);

  const auto printed = apply(1, Json::array({flatten(carets, "print")}));
  EXPECT_TRUE(printed.touched.empty()) << printed.touched.size();
  EXPECT_TRUE(printed.warnings.empty());
  const fs::path for_print = write_out(1, "carets-print.pdf");
  EXPECT_EQ(ids_of(file_facts(for_print), "/Caret"), carets);
  report(1, edit::Undo{});

  // The carets sit on pages 7 and 8.
  const std::vector<int> pages{7, 8};
  std::vector<Pixmap> tiles_before;
  for (int page : pages) tiles_before.push_back(tile(1, page - 1, 595, 841));
  const auto viewed = apply(1, Json::array({flatten(carets, "view")}));
  EXPECT_TRUE(viewed.changed);
  EXPECT_TRUE(viewed.warnings.empty()) << (viewed.warnings.empty() ? "" : viewed.warnings[0]);
  EXPECT_EQ(viewed.touched.size(), 2U);
  const fs::path flat = write_out(1, "carets-view.pdf");
  const std::string listed = run_command({"qpdf", "--json", flat.string()}).output;
  EXPECT_EQ(listed.find("/Caret"), std::string::npos);
  EXPECT_EQ(ids_of(file_facts(flat), "/Link").size(), ids_of(source_facts, "/Link").size());

  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(pages[i]));
    // PDFium's tile has the page's whole pixels only.
    const Pixmap pdfium = tile(1, pages[i] - 1, 595, 841);
    const Pixmap pdfium_before = tiles_before[i];
    const Pixmap poppler = cropped(render(Renderer::Pdftoppm, flat, pages[i]), 595, 841);
    const Pixmap mupdf = cropped(render(Renderer::Mutool, flat, pages[i]), 595, 841);
    const Pixmap poppler_before = cropped(render(Renderer::Pdftoppm, kCodeListing, pages[i]), 595, 841);
    const Pixmap mupdf_before = cropped(render(Renderer::Mutool, kCodeListing, pages[i]), 595, 841);
    // Each renderer now draws the carets where it drew none of its own.
    EXPECT_GT(inked(poppler), inked(poppler_before));
    EXPECT_GT(inked(pdfium), inked(pdfium_before));
    // Pairwise, the three are as close on the flattened page as on the page before.
    const double poppler_mupdf = far_share(poppler_before, mupdf_before);
    const double poppler_pdfium = far_share(poppler_before, pdfium_before);
    const double mupdf_pdfium = far_share(mupdf_before, pdfium_before);
    EXPECT_LE(far_share(poppler, mupdf), poppler_mupdf + 0.005);
    EXPECT_LE(far_share(poppler, pdfium), poppler_pdfium + 0.005);
    EXPECT_LE(far_share(mupdf, pdfium), mupdf_pdfium + 0.005);
  }
}

// The two attached files have looks of their own: their pages draw as before in all
// three renderers once they are painted in, and the files leave with them.
TEST_F(EngineFlattenAnnotsTest, TheCodeListingsAttachmentsDrawAsBeforeOnceFlattened) {
  const std::vector<std::string> attached = ids_of(file_facts(kCodeListing), "/FileAttachment");
  ASSERT_EQ(attached.size(), 2U);
  open(1, kCodeListing);
  const std::vector<int> pages{229, 234};
  std::vector<Pixmap> tiles_before;
  for (int page : pages) tiles_before.push_back(tile(1, page - 1, 595, 841));
  const auto flattened = apply(1, Json::array({flatten(attached, "view")}));
  EXPECT_TRUE(flattened.changed);
  const fs::path flat = write_out(1, "attachments-flat.pdf");
  EXPECT_TRUE(ids_of(file_facts(flat), "/FileAttachment").empty());
  EXPECT_EQ(run_command({"pdfdetach", "-list", flat.string()}).output.find("microtype-logo"), std::string::npos);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(pages[i]));
    for (Renderer renderer : {Renderer::Pdftoppm, Renderer::Mutool}) {
      const Pixmap before = render(renderer, kCodeListing, pages[i]);
      const Pixmap after = render(renderer, flat, pages[i]);
      EXPECT_EQ(differing(before, after, 0), 0U);
    }
    const Pixmap after = tile(1, pages[i] - 1, 595, 841);
    EXPECT_EQ(differing(tiles_before[i], after, 0), 0U);
  }
}

// weasyprint's one tagged page, as a PDF/UA-1 file.
fs::path tagged_page(const fs::path& folder) {
  const fs::path html = folder / "tagged.html";
  osmirapdf::testing::write_file(html, R"(<html lang="en"><head><title>Flattened</title></head><body>
<h1>A heading to annotate</h1><p>A paragraph of text under the heading.</p></body></html>)");
  const fs::path pdf = folder / "tagged.pdf";
  const auto made = run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), pdf.string()});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return pdf;
}

// The manual with its first page turned a quarter.
fs::path turned_page(const fs::path& folder) {
  const fs::path pdf = folder / "turned.pdf";
  const auto made = run_command({"qpdf", osmirapdf::testing::corpus_file("icccm.pdf").string(), "--rotate=+90:1",
                                 "--pages", ".", "1-2", "--", pdf.string()});
  EXPECT_TRUE(made.exit_code == 0 || made.exit_code == 3) << made.output;
  return pdf;
}

// Every kind added by the engine, then flattened: the page draws as the annotated
// page did in each renderer and as qpdf's flattening draws it; pikepdf finds no
// annotation or Annot element left, every painted look of the tagged page is an
// artifact and its parent tree stays sound; undo brings every family back.
TEST_F(EngineFlattenAnnotsTest, EveryKindFlattensAsDrawnOnATurnedAndATaggedPage) {
  const struct {
    const char* name;
    fs::path source;
    bool tagged;
    std::uint32_t width;  // the page's whole pixels at 72 dpi, as the engine's tiles have them
    std::uint32_t height;
  } rows[] = {{"turned", turned_page(dir.path()), false, 792, 612}, {"tagged", tagged_page(dir.path()), true, 595, 841}};
  protocol::DocId doc = 1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = row.name;
    open(doc, row.source);
    const std::string page = page_id(doc);
    const auto added = apply(doc, every_kind(page, add_blob(doc, "attached notes\n")));
    ASSERT_EQ(added.created_annotations.size(), 9U);
    const fs::path annotated = write_out(doc, name + "-annotated.pdf");
    const Json before = file_facts(annotated, {1});
    ASSERT_EQ(before["pages"][0].size(), 10U) << before.dump();  // the note's popup with them
    if (row.tagged) { EXPECT_GT(before["annot_elements"].get<int>(), 0); }
    const Pixmap drawn = render(Renderer::Pdftoppm, annotated, 1);
    const Pixmap tile_before = tile(doc, 0, row.width, row.height);

    const auto flattened = apply(doc, Json::array({flatten(added.created_annotations, "view")}));
    EXPECT_TRUE(flattened.changed);
    EXPECT_NE(std::ranges::find(flattened.touched, page), flattened.touched.end());
    const fs::path flat = write_out(doc, name + "-flat.pdf");
    const Json after = file_facts(flat, {1});
    EXPECT_EQ(annotation_count(after), annotation_count(before) - 10) << after.dump();
    EXPECT_EQ(after["annot_elements"], 0);
    EXPECT_EQ(after["objrs"].get<int>(), before["objrs"].get<int>() - before["annot_elements"].get<int>());
    // Nine looks painted: the popup is not drawn.
    EXPECT_EQ(after["painted"]["1"], row.tagged ? Json::array({9, 0}) : Json::array({0, 9}));
    if (row.tagged) {
      EXPECT_EQ(run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, flat.string()}).output, "ok\n");
    }

    // pdftoppm and PDFium draw the page as before but for the upright note's edge,
    // which they round their own way on a turned page. mutool strokes the half-opaque
    // square's border a little darker once it is page content (never by a quarter of
    // the range), as it does qpdf's flattening, which it draws exactly as ours.
    const Pixmap poppler = render(Renderer::Pdftoppm, flat, 1);
    const Pixmap mupdf = render(Renderer::Mutool, flat, 1);
    EXPECT_LE(differing(drawn, poppler, 0), 24U);
    EXPECT_LE(differing(tile_before, tile(doc, 0, row.width, row.height), 0), 24U);
    EXPECT_EQ(differing(render(Renderer::Mutool, annotated, 1), mupdf, 64), 0U);
    const fs::path by_qpdf = dir.path() / (name + "-qpdf.pdf");
    const auto made = run_command({"qpdf", "--flatten-annotations=all", annotated.string(), by_qpdf.string()});
    EXPECT_TRUE(made.exit_code == 0 || made.exit_code == 3) << made.output;
    EXPECT_EQ(differing(render(Renderer::Pdftoppm, by_qpdf, 1), poppler, 0), 0U);
    EXPECT_EQ(differing(render(Renderer::Mutool, by_qpdf, 1), mupdf, 0), 0U);

    report(doc, edit::Undo{});
    const fs::path undone = write_out(doc, name + "-undone.pdf");
    const Json back = file_facts(undone, {1});
    EXPECT_EQ(back["pages"], before["pages"]);
    EXPECT_EQ(back["annot_elements"], before["annot_elements"]);
    EXPECT_EQ(differing(render(Renderer::Pdftoppm, undone, 1), drawn, 0), 0U);
    if (row.tagged) {
      EXPECT_EQ(run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, undone.string()}).output,
                "ok\n");
    }
    ++doc;
  }
}

// A blue page under two opaque red looks, one annotation asking for half opacity, the
// other for Multiply: what each renderer makes of an annotation's own CA and BM over a
// look that does not ask for them.
fs::path blended_looks(const fs::path& folder) {
  osmirapdf::testing::PdfFixture pdf;
  const std::string red = "1 0 0 rg 0 0 60 60 re f";
  const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 60 60] /Length " +
                           std::to_string(red.size()) + " >>\nstream\n" + red + "\nendstream";
  const std::string blue = "0 0 1 rg 0 0 200 100 re f";
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Annots [5 0 R 7 0 R] >>")
      .object(4, "<< /Length " + std::to_string(blue.size()) + " >>\nstream\n" + blue + "\nendstream")
      .object(5, "<< /Type /Annot /Subtype /Square /Rect [20 20 80 80] /F 4 /CA 0.5 /AP << /N 6 0 R >> >>")
      .object(6, form)
      .object(7, "<< /Type /Annot /Subtype /Square /Rect [120 20 180 80] /F 4 /BM /Multiply /AP << /N 8 0 R >> >>")
      .object(8, form);
  pdf.table("/Size 9 /Root 1 0 R");
  const fs::path file = folder / "blended.pdf";
  osmirapdf::testing::write_file(file, pdf.bytes());
  return file;
}

// Red at the middle of each look, in every renderer: none applies the annotation's CA
// or BM to a look of its own, so the flattened page, which paints the looks as they
// are, draws as the page did.
TEST_F(EngineFlattenAnnotsTest, NoRendererAppliesAnAnnotationsOpacityOrBlendToItsLook) {
  const fs::path source = blended_looks(dir.path());
  open(1, source);
  const Pixmap tile_before = tile(1, 0, 200, 100);
  ASSERT_EQ(tile_before.width, 200);
  EXPECT_TRUE(apply(1, Json::array({flatten({"a5.0", "a7.0"}, "view")})).changed);
  const fs::path flat = write_out(1, "blended-flat.pdf");
  EXPECT_TRUE(file_facts(flat)["pages"][0].empty());
  const std::vector<std::pair<const char*, Pixmap>> drawings{
      {"pdftoppm", render(Renderer::Pdftoppm, source, 1)}, {"mutool", render(Renderer::Mutool, source, 1)},
      {"pdfium", tile_before}, {"pdftoppm flattened", render(Renderer::Pdftoppm, flat, 1)},
      {"mutool flattened", render(Renderer::Mutool, flat, 1)}, {"pdfium flattened", tile(1, 0, 200, 100)}};
  for (const auto& [name, image] : drawings) {
    SCOPED_TRACE(name);
    ASSERT_EQ(image.width, 200);
    for (const int x : {50, 150}) {
      const std::uint8_t* pixel = image.at(x, 50);
      EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{255, 0, 0})) << x;
    }
  }
}

}  // namespace engine_flatten_annots
}  // namespace
}  // namespace osmirapdf::engine
