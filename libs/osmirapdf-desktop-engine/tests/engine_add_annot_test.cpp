// Annotations of every kind and redaction marks added through the real engine program
// over pipes to a real manual: the saved file passes qpdf --check, pikepdf and mutool
// read each dictionary's keys in order, pdfdetach lists the attached file, pdftoppm
// and mutool draw the new annotations alike and change nothing outside their
// rectangles (mutool by a level at most), and so do the engine's own tiles; pdftotext
// reads the page's text unchanged under a redaction mark, and undo gives the pages'
// pixels back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace engine_add_annot {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::Pixmap;
using osmirapdf::testing::PixelRect;
using osmirapdf::testing::Renderer;
using osmirapdf::testing::run_command;
using testing::secret_text;

// pikepdf's reading of every annotation of the pages given (from 1): its number, its
// keys in order, its Rect, and for a file attachment whether FS leads to an embedded file.
Json annotations(const fs::path& file, const std::vector<int>& pages) {
  static const std::string script = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
out = []
for n in sys.argv[2:]:
    page = pdf.pages[int(n) - 1]
    for a in page.obj.get("/Annots", []):
        entry = {"page": int(n), "number": a.objgen[0], "keys": list(a.keys()),
                 "subtype": str(a.get("/Subtype")), "rect": [float(x) for x in a.Rect]}
        if "/FS" in a: entry["embedded"] = "/EF" in a.FS and "/F" in a.FS.EF
        if "/IC" in a: entry["ic"] = [float(x) for x in a.IC]
        if "/DA" in a: entry["da"] = str(a.DA)
        out.append(entry)
print(json.dumps(out))
)py";
  std::vector<std::string> command{osmirapdf::testing::python3(), "-c", script, file.string()};
  for (int page : pages) command.push_back(std::to_string(page));
  const auto made = run_command(command);
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.exit_code == 0 ? Json::parse(made.output) : Json::array();
}

// Pixels at 72 dpi on a page 792 high, grown by two for anti-aliasing.
PixelRect pixels_of(const Json& rect) {
  const double x0 = std::min(rect[0].get<double>(), rect[2].get<double>());
  const double x1 = std::max(rect[0].get<double>(), rect[2].get<double>());
  const double y0 = std::min(rect[1].get<double>(), rect[3].get<double>());
  const double y1 = std::max(rect[1].get<double>(), rect[3].get<double>());
  return PixelRect{static_cast<int>(std::floor(x0)) - 2, static_cast<int>(std::floor(792 - y1)) - 2,
                   static_cast<int>(std::ceil(x1)) + 2, static_cast<int>(std::ceil(792 - y0)) + 2};
}

// The share of pixels whose channels differ by more than a quarter of their range.
double far_share(const Pixmap& a, const Pixmap& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1;
  std::size_t far = 0;
  for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > 64) {
        ++far;
        break;
      }
    }
  }
  return static_cast<double>(far) / static_cast<double>(a.rgb.size() / 3);
}

// Pixels outside every rectangle whose channels differ by more than `levels`: mutool
// composites a page holding blended annotations in a group of its own, which moves
// the page's other pixels by one level.
std::size_t moved_outside(const Pixmap& a, const Pixmap& b, const std::vector<PixelRect>& allowed, int levels) {
  if (a.width != b.width || a.height != b.height) return a.rgb.size() + b.rgb.size() + 1;
  std::size_t moved = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (std::any_of(allowed.begin(), allowed.end(), [&](const PixelRect& r) { return r.contains(x, y); })) continue;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])) > levels) {
          ++moved;
          break;
        }
      }
    }
  }
  return moved;
}

Pixmap render(Renderer renderer, const fs::path& file, int page) {
  auto pixmap = osmirapdf::testing::render_page(renderer, file, page);
  EXPECT_TRUE(pixmap.has_value()) << file << " page " << page;
  return pixmap ? *pixmap : Pixmap{};
}

std::string page_text(const fs::path& file, int page) {
  const std::string number = std::to_string(page);
  return run_command({"pdftotext", "-layout", "-f", number, "-l", number, file.string(), "-"}).output;
}

// The first word on the page as pdftotext places it, as a quad in QuadPoints order.
Json first_word_quad(const fs::path& file, int page) {
  static const std::string script = R"py(
import json, re, subprocess, sys
out = subprocess.run(["pdftotext", "-bbox", "-f", sys.argv[2], "-l", sys.argv[2], sys.argv[1], "-"],
                     capture_output=True, text=True).stdout
m = re.search(r'<page width="([\d.]+)" height="([\d.]+)">', out)
h = float(m.group(2))
w = re.search(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">', out)
x0, y0, x1, y1 = (float(v) for v in w.groups())
print(json.dumps([[x0, h - y0], [x1, h - y0], [x0, h - y1], [x1, h - y1]]))
)py";
  const auto made = run_command({osmirapdf::testing::python3(), "-c", script, file.string(), std::to_string(page)});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.exit_code == 0 ? Json::parse(made.output) : Json::array();
}

const char* const kPng =
    "import sys, zlib, struct\n"
    "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)\n"
    "rows = b''.join(b'\\x00' + bytes([200, 30, 30]) * 8 for _ in range(8))\n"
    "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 8, 8, 8, 2, 0, 0, 0))"
    " + chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))\n";

class EngineAddAnnotTest : public testing::EngineEditSession {
 protected:
  // The engine's own tile of the whole page (from 0) at 72 dpi, as RGB.
  Pixmap tile(protocol::DocId doc, std::uint32_t page) {
    protocol::request::RenderTile request;
    request.req = next_req++;
    request.doc = doc;
    request.page = page;
    request.w = 612;
    request.h = 792;
    const auto answer = ask(request);
    EXPECT_TRUE(std::holds_alternative<protocol::event::Tile>(answer)) << testing::answer_text(answer);
    const syntax::Bytes& rgba = engine.last_body();
    if (!std::holds_alternative<protocol::event::Tile>(answer) || rgba.size() != std::size_t{612} * 792 * 4) return {};
    Pixmap pixmap{612, 792, {}};
    pixmap.rgb.reserve(std::size_t{612} * 792 * 3);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      for (std::size_t c = 0; c < 3; ++c) pixmap.rgb.push_back(static_cast<std::uint8_t>(rgba[i + c]));
    }
    return pixmap;
  }
};

TEST_F(EngineAddAnnotTest, EveryKindIsWrittenDrawnAlikeAndUndone) {
  const fs::path source = osmirapdf::testing::corpus_file("icccm.pdf");
  open(1, source);
  const auto pages = report(1, edit::Undo{}).pages;
  const Json p1 = pages.at(0).id;
  const Json p2 = pages.at(1).id;
  const std::string png = run_command({osmirapdf::testing::python3(), "-c", kPng}).output;
  const Json image = add_blob(1, png);
  const Json file = add_blob(1, "attached notes\n");
  const Json quad = first_word_quad(source, 2);
  const std::vector<Pixmap> tiles_before{tile(1, 0), tile(1, 1)};

  const Json ops = Json::array({
      {"addAnnot", {{"page", p1}, {"spec", {{"type", "textMarkup"}, {"kind", "highlight"},
                                            {"quads", {{{72, 700}, {200, 700}, {72, 686}, {200, 686}}}}}},
                    {"common", {{"color", {1, 1, 0}}, {"author", "Ann"}}}}},
      {"addAnnot", {{"page", p1}, {"spec", {{"type", "note"}, {"at", {400, 700}}, {"icon", "help"}}},
                    {"common", {{"contents", "Why?"}}}}},
      {"addAnnot", {{"page", p1}, {"spec", {{"type", "caret"}, {"rect", {60, 640, 72, 655}}, {"symbol", "paragraph"}}}}},
      {"addAnnot", {{"page", p1}, {"spec", {{"type", "ink"}, {"width", 2},
                                            {"strokes", {{{"points", {{100, 600}, {150, 620}, {200, 590}}}}}}}},
                    {"common", {{"color", {0, 0, 1}}}}}},
      {"addAnnot", {{"page", p1}, {"spec", {{"type", "shape"}, {"kind", "square"}, {"rect", {300, 560, 400, 620}},
                                            {"interior", {0.9, 0.9, 1}}}},
                    {"common", {{"color", {1, 0, 0}}, {"opacity", 0.5}}}}},
      {"addAnnot", {{"page", p1}, {"spec", {{"type", "line"}, {"from", {100, 500}}, {"to", {250, 520}},
                                            {"ends", {"none", "closedArrow"}}}},
                    {"common", {{"color", {0, 0.5, 0}}}}}},
      {"addAnnot", {{"page", p1}, {"spec", {{"type", "poly"}, {"kind", "polygon"},
                                            {"vertices", {{320, 440}, {400, 500}, {440, 430}}}}},
                    {"common", {{"color", {0.5, 0, 0.5}}}}}},
      {"addAnnot", {{"page", p1}, {"spec", {{"type", "freeText"}, {"rect", {72, 380, 260, 430}},
                                            {"text", {{{{"text", "A text box"}}}}}, {"fill", {1, 1, 0.8}}}}}},
      {"addAnnot", {{"page", p1}, {"spec", {{"type", "stamp"}, {"rect", {300, 330, 480, 380}},
                                            {"stamp", {{"standard", "approved"}}}}}}},
      {"addAnnot", {{"page", p1}, {"spec", {{"type", "stamp"}, {"rect", {72, 250, 132, 310}},
                                            {"stamp", {{"image", image}}}}}}},
      {"addAnnot", {{"page", p1}, {"spec", {{"type", "stamp"}, {"rect", {300, 250, 480, 300}},
                                            {"stamp", {{"dynamic", {{"lines", {"Seen", "by Ann"}}, {"style", "red"}}}}}}}}},
      {"addAnnot", {{"page", p1}, {"spec", {{"type", "fileAttachment"}, {"at", {520, 250}}, {"icon", "pushPin"},
                                            {"file", {{"file", file}, {"name", "notes.txt"}, {"mime", "text/plain"}}}}}}},
      {"markRedaction", {{"page", p2}, {"area", {{"type", "text"}, {"quads", {quad}}}},
                         {"look", {{"fill", "#0000ff"}, {"overlayText", "Withheld"}}}}},
      {"markRedaction", {{"page", p2}, {"area", {{"type", "area"}, {"rect", {400, 100, 500, 150}}}}}},
  });
  const std::string log = Json{{"v", 1}, {"ops", ops}}.dump();
  const auto applied = report(1, edit::Apply{secret_text(log)});
  ASSERT_TRUE(applied.changed);
  // The note's popup is made with it but not listed.
  EXPECT_EQ(applied.created_annotations.size(), 14U);

  const fs::path out = write_out(1, "every-kind.pdf");
  const std::vector<Pixmap> tiles_after{tile(1, 0), tile(1, 1)};
  const Json added = annotations(out, {1, 2});
  std::vector<std::string> subtypes;
  std::vector<PixelRect> page1_rects;
  std::vector<PixelRect> page2_rects;
  for (const Json& annot : added) {
    subtypes.push_back(annot["subtype"]);
    (annot["page"] == 1 ? page1_rects : page2_rects).push_back(pixels_of(annot["rect"]));
    // pikepdf lists keys in its own order; mutool shows them in the file's.
    const auto shown = run_command({"mutool", "show", out.string(), std::to_string(annot["number"].get<int>())});
    const std::string& text = shown.output;
    const std::size_t type = text.find("/Type /Annot");
    const std::size_t subtype = text.find("/Subtype " + annot["subtype"].get<std::string>());
    const std::size_t rect = text.find("/Rect");
    const std::size_t page = text.find("/P ");
    EXPECT_TRUE(type < subtype && subtype < rect && rect < page && page != std::string::npos) << text;
  }
  EXPECT_EQ(subtypes, (std::vector<std::string>{"/Highlight", "/Text", "/Popup", "/Caret", "/Ink", "/Square", "/Line",
                                                "/Polygon", "/FreeText", "/Stamp", "/Stamp", "/Stamp",
                                                "/FileAttachment", "/Redact", "/Redact"}));
  for (const Json& annot : added) {
    if (annot["subtype"] == "/FileAttachment") { EXPECT_TRUE(annot["embedded"].get<bool>()); }
    if (annot["subtype"] == "/Redact" && annot["keys"].dump().find("OverlayText") != std::string::npos) {
      EXPECT_EQ(annot["ic"], Json::parse("[0.0, 0.0, 1.0]"));
      EXPECT_EQ(annot["da"], "/Helv 0 Tf 1 g");
      EXPECT_NE(annot["keys"].dump().find("/QuadPoints"), std::string::npos);
    }
  }
  EXPECT_NE(run_command({"pdfdetach", "-list", out.string()}).output.find("notes.txt"), std::string::npos);
  EXPECT_EQ(page_text(out, 2), page_text(source, 2));

  for (const auto& [page, rects] : {std::pair{1, page1_rects}, std::pair{2, page2_rects}}) {
    SCOPED_TRACE("page " + std::to_string(page));
    const Pixmap before = render(Renderer::Pdftoppm, source, page);
    const Pixmap after = render(Renderer::Pdftoppm, out, page);
    const Pixmap after_mutool = render(Renderer::Mutool, out, page);
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(before, after, rects), 0U);
    // Two pixels under the push pin's point, which mutool alone draws past the icon.
    EXPECT_LE(moved_outside(render(Renderer::Mutool, source, page), after_mutool, rects, 1), 2U);
    EXPECT_GT(osmirapdf::testing::changed_pixels_outside(before, after, {}), 0U);
    // The renderers' own differences on the page as it was, and no more than a little
    // beside them once the annotations are drawn.
    const double base = far_share(before, render(Renderer::Mutool, source, page));
    EXPECT_LE(far_share(after, after_mutool), base + 0.01);
    // PDFium, as the engine draws its tiles, keeps to the rectangles too and agrees
    // with both as closely as it did on the page before.
    const Pixmap& tile_before = tiles_before[page - 1];
    const Pixmap& tile_after = tiles_after[page - 1];
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(tile_before, tile_after, rects), 0U);
    EXPECT_GT(osmirapdf::testing::changed_pixels_outside(tile_before, tile_after, {}), 0U);
    EXPECT_LE(far_share(tile_after, after), far_share(tile_before, before) + 0.01);
    EXPECT_LE(far_share(tile_after, after_mutool), far_share(tile_before, render(Renderer::Mutool, source, page)) + 0.01);
  }

  // Incremental saves pass too.
  records::SaveRequest incremental;
  const auto answer = saved(1, protocol::save_job::Write{incremental});
  const auto* written = std::get_if<records::answer::Written>(&answer);
  ASSERT_NE(written, nullptr);
  const fs::path update = dir.path() / "every-kind-update.pdf";
  // The update is appended to the bytes it was opened from.
  osmirapdf::testing::write_file(update, osmirapdf::testing::read_file(source) +
                                             fetch_all(1, written->written.len, 16u << 20));
  EXPECT_TRUE(std::holds_alternative<records::answer::Dropped>(saved(1, protocol::save_job::Drop{})));
  testing::expect_update_checks_clean(update, source);
  EXPECT_EQ(annotations(update, {1, 2}).size(), added.size());

  report(1, edit::Undo{});
  const fs::path undone = write_out(1, "undone.pdf");
  for (int page : {1, 2}) {
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(render(Renderer::Pdftoppm, source, page),
                                                         render(Renderer::Pdftoppm, undone, page), {}),
              0U)
        << page;
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(tiles_before[page - 1], tile(1, page - 1), {}), 0U) << page;
  }
  report(1, edit::Redo{});
  EXPECT_EQ(annotations(write_out(1, "redone.pdf"), {1, 2}).size(), added.size());
}

}  // namespace engine_add_annot
}  // namespace
}  // namespace osmirapdf::engine
