// Painted areas on real pages, held against qpdf and pdftoppm: black rectangles laid
// over chosen glyphs with qpdf's overlay cover exactly those glyphs, and laid under
// them, half transparent or in optional content cover none; every dark pixel of a
// render lies near something the ink inspector found; and a glyph found covered on
// an unmodified page shows no strokes in the render. The ink boxes of Type 3 glyphs
// hold all the ink of their glyphs, and every glyph whose procedure paints shows ink
// in its box; glyphs whose procedures paint nothing (the empty slots of TeX's bitmap
// fonts) are told apart by reading the procedures through qpdf.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "osmirapdf/text/covered_text.hpp"
#include "osmirapdf/text/page_text.hpp"
#include "osmirapdf/text/painted_areas.hpp"

namespace osmirapdf::text {
namespace {
namespace painted_corpus {

namespace fs = std::filesystem;
using osmirapdf::testing::corpus_files;
using osmirapdf::testing::read_file;
using osmirapdf::testing::TempDir;

// What one walk over a page yields. Glyph indices in `text`, `areas.covering` and `grid` go
// together: the grid is built from the other two, so a change to either calls for a new grid.
struct InspectedPage {
  PageText text;
  PaintedAreas areas;
  std::vector<model::Rect> ink;
  std::vector<model::Rect> images;
  CoverGrid grid;
};

// Both members are empty when the file does not open; only `tree` is empty when its page tree
// cannot be read. Users therefore test `tree` before they touch `document`.
struct OpenedFile {
  std::optional<Document> document;
  std::optional<model::PageTree> tree;
};

OpenedFile open_file(const fs::path& file) {
  OpenedFile opened;
  auto reader = cos::open_reader(osmirapdf::testing::memory_source(read_file(file)), {});
  if (!reader) return opened;
  opened.document.emplace(cos::ObjectStore(std::move(*reader)), DocumentServices{});
  auto tree = model::read_page_tree(opened.document->reader());
  if (tree) opened.tree = std::move(*tree);
  return opened;
}

// Takes the opened file so that several pages can be inspected without parsing it again. An index
// past the last page, missing geometry and failed text extraction all give nullopt.
std::optional<InspectedPage> inspect_page(OpenedFile& file, std::size_t index) {
  if (!file.tree || index >= file.tree->pages.size()) return std::nullopt;
  const model::PageHandle page = model::page_at(*file.tree, index);
  auto geometry = model::page_geometry(page);
  if (!geometry) return std::nullopt;
  // The inspector is handed to the text extraction and gathers the page's paint during that walk,
  // so its results are read only after extract_page_text has returned.
  PageInkInspector ink(*geometry);
  FontCache fonts;
  auto text = extract_page_text(*file.document, fonts, page, &ink);
  if (!text) return std::nullopt;
  InspectedPage inspected{std::move(*text), finish_paint_inspection(std::move(ink.paint)),
                          ink.ink_rects(), ink.image_rects(), {}};
  // The grid starts empty because it needs the glyphs and covering areas, which have just been
  // moved into `inspected`.
  inspected.grid = cover_grid(inspected.text.glyphs, inspected.areas.covering);
  return inspected;
}

std::optional<InspectedPage> inspect_file(const fs::path& file, std::size_t index = 0) {
  OpenedFile opened = open_file(file);
  return inspect_page(opened, index);
}

// The upright box around the four corners, whatever their order: corners (3, 1), (5, 2), (4, 4),
// (2, 3) give 2, 1, 5, 4. For a slanted glyph the box is larger than the quad.
model::Rect quad_box(const Quad& quad) {
  model::Rect box{quad[0].x, quad[0].y, quad[0].x, quad[0].y};
  for (const model::Point& p : quad) {
    box = {std::fmin(box.x1, p.x), std::fmin(box.y1, p.y), std::fmax(box.x2, p.x),
           std::fmax(box.y2, p.y)};
  }
  return box;
}

bool covered_glyph(const InspectedPage& page, std::size_t i) {
  // The run goes from i to i + 1 and so holds one glyph. The answer comes either for the run as a
  // whole or glyph by glyph, and in the second case index 0 is glyph i.
  const CoverRun run{i, i + 1, "", false, false};
  const CoverAnswer answer = glyphs_covered(page.text.glyphs, run, page.areas.covering, page.grid);
  if (const auto* whole = std::get_if<CoveredWhole>(&answer)) return whole->covered;
  return std::get<CoveredGlyphs>(answer).covered[0];
}

// The set holds glyph indices, so the sets of two pages can be compared only when both have the
// same glyphs in the same order.
std::set<std::size_t> covered_glyphs(const InspectedPage& page) {
  std::set<std::size_t> covered;
  for (std::size_t i = 0; i < page.text.glyphs.size(); ++i)
    if (covered_glyph(page, i)) covered.insert(i);
  return covered;
}

// On such a page a unit of the view is one pixel of a 72 dpi render, so glyph boxes serve as pixel
// coordinates without conversion, and going back to page space takes just a shift and a flip of y.
bool is_upright(const model::PageGeometry& g) { return g.rotation == 0 && g.user_unit == 1; }

// Up to a dozen visible glyphs spread over the page, each inside it with no other
// glyph's centre near its box, so that a rectangle over one covers it alone.
std::vector<std::size_t> choose_glyphs(const InspectedPage& page) {
  const GlyphRecords& glyphs = page.text.glyphs;
  const model::PageGeometry& g = page.text.geometry;
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const model::Rect box = quad_box(glyphs[i].quad);
    if (syntax::trim_unicode_white_space(glyphs.text(glyphs[i])).empty()) continue;
    // Written as !(width > 2) so that a NaN width is rejected as well as a small one. The view
    // starts at 0, so its far edges are the differences g.x1 - g.x0 and g.y1 - g.y0.
    if (glyphs.context(glyphs[i]).invisible || !(box.x2 - box.x1 > 2) || !(box.y2 - box.y1 > 2) ||
        box.x1 < 0 || box.y1 < 0 || box.x2 > g.x1 - g.x0 || box.y2 > g.y1 - g.y0)
      continue;
    candidates.push_back(i);
  }
  std::vector<std::size_t> chosen;
  // Steps through the candidates instead of taking neighbours: 480 candidates give a step of 10,
  // so at most 48 are tried. Below 96 the step is 1.
  const std::size_t step = std::max<std::size_t>(1, candidates.size() / 48);
  for (std::size_t k = 0; k < candidates.size() && chosen.size() < 12; k += step) {
    const std::size_t i = candidates[k];
    const model::Rect box = quad_box(glyphs[i].quad);
    bool alone = true;
    // Every glyph of the page counts as a neighbour, blank and invisible ones too, because the
    // test compares the covered set of the whole page and a rectangle that caught one of them
    // would upset it.
    for (std::size_t j = 0; j < glyphs.size() && alone; ++j) {
      const model::Point centre = glyph_centre(glyphs[j].quad);
      alone = j == i || !(centre.x >= box.x1 - 1 && centre.x <= box.x2 + 1 &&
                          centre.y >= box.y1 - 1 && centre.y <= box.y2 + 1);
    }
    if (alone) chosen.push_back(i);
  }
  return chosen;
}

// How the rectangles are painted in the overlay page.
enum class Paint { Opaque, HalfAlpha, OptionalContent };

// A page of the same visible box that fills black rectangles over the glyphs' boxes.
std::string rectangles_pdf(const InspectedPage& page, const std::vector<std::size_t>& glyphs,
                           Paint paint) {
  const model::PageGeometry& g = page.text.geometry;
  std::ostringstream content;
  // Seventeen digits carry a double through text unchanged; the default of six would turn
  // 123.456789 into 123.457 and move the rectangle's edges.
  content.precision(17);
  if (paint == Paint::HalfAlpha) content << "/Half gs\n";
  if (paint == Paint::OptionalContent) content << "/OC /Layer BDC\n";
  content << "0 g\n";
  for (const std::size_t i : glyphs) {
    // Page space has y running up, so the lower edge comes from box.y2: with g.y1 = 792 a box from
    // y 100 to 110 becomes a rectangle at 682 with height 10, reaching up to 692.
    const model::Rect box = quad_box(page.text.glyphs[i].quad);
    // The view's y runs down from the top of the visible box.
    content << g.x0 + box.x1 << ' ' << g.y1 - box.y2 << ' ' << box.x2 - box.x1 << ' '
            << box.y2 - box.y1 << " re\n";
  }
  // A single fill paints all the rectangles as one path. They all run in the same direction, so
  // under the nonzero rule places where two overlap stay filled.
  content << "f\n";
  if (paint == Paint::OptionalContent) content << "EMC\n";
  const std::string data = content.str();

  // qpdf fits an overlaid page into the page it is laid on. With the same box on both, that fit
  // neither scales nor shifts the rectangles.
  std::ostringstream media;
  media.precision(17);
  media << '[' << g.x0 << ' ' << g.y0 << ' ' << g.x1 << ' ' << g.y1 << ']';
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // The graphics state and the layer are declared for every variant; the content stream alone
  // decides whether they are used.
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox " + media.str() +
                    " /Resources << /ExtGState << /Half << /ca 0.5 >> >>"
                    " /Properties << /Layer 5 0 R >> >> /Contents 4 0 R >>");
  // The length counts only `data`, not the line break added before endstream.
  pdf.object(4, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                    "\nendstream");
  pdf.object(5, "<< /Type /OCG /Name (Layer) >>");
  // The size is one more than the highest object number, since the table also counts entry 0.
  pdf.table("/Size 6 /Root 1 0 R");
  return pdf.bytes();
}

// The pages the checks use: the first upright page with some text of up to eight
// files.
struct SamplePage {
  fs::path file;
  // Counted from 0, while qpdf and pdftoppm count pages from 1; hence the + 1 wherever it goes
  // into a command.
  std::size_t index = 0;
};
std::vector<SamplePage> sample_pages() {
  std::vector<SamplePage> pages;
  const std::vector<fs::path> files = corpus_files();
  // Files spread over the corpus, which sorts them by name, for several producers.
  const std::size_t stride = std::max<std::size_t>(1, files.size() / 8);
  // The stride rounds down, so more than eight files may be visited: 50 files give a stride of 6
  // and nine candidates. Files without a fitting page add nothing, so fewer than eight samples can
  // come back.
  for (std::size_t k = 0; k < files.size(); k += stride) {
    const fs::path& file = files[k];
    OpenedFile opened = open_file(file);
    if (!opened.tree) continue;
    // Only the first three pages are tried, which bounds the work on a long file that has no
    // fitting page.
    for (std::size_t i = 0; i < std::min<std::size_t>(opened.tree->pages.size(), 3); ++i) {
      const auto page = inspect_page(opened, i);
      if (page && is_upright(page->text.geometry) && page->text.glyphs.size() >= 100) {
        pages.push_back({file, i});
        break;
      }
    }
    if (pages.size() == 8) break;
  }
  return pages;
}

// One page of the file, alone, as qpdf writes it.
fs::path single_page(const SamplePage& sample) {
  // What the command writes under <out> is found in the folder of the result.
  const auto made = testing::cached_files({"qpdf", "--empty", "--pages", sample.file.string(),
                                           std::to_string(sample.index + 1), "--", "<out>/page.pdf"});
  // An ASSERT_ macro would need a void function, so a failure is recorded here and the path is
  // returned all the same.
  EXPECT_TRUE(testing::qpdf_succeeded(made.result)) << sample.file;
  return made.folder / "page.pdf";
}

// Takes the covered set of the plain page, then that of the page with each variant laid on it.
// Comparing whole sets catches a neighbour wrongly found covered as well as a chosen glyph that
// was missed.
TEST(PaintedAreasCorpusTest, OverlaidRectanglesCoverExactlyTheirGlyphs) {
  const std::vector<SamplePage> samples = sample_pages();
  ASSERT_FALSE(samples.empty());
  for (const SamplePage& sample : samples) {
    SCOPED_TRACE(sample.file.filename().string() + " page " + std::to_string(sample.index + 1));
    TempDir dir;
    const fs::path page_file = single_page(sample);
    // The baseline is the page file that goes into the overlay command, not the corpus file, so
    // both sides of the comparison come from the same page.
    const auto page = inspect_file(page_file);
    ASSERT_TRUE(page);
    const std::vector<std::size_t> chosen = choose_glyphs(*page);
    ASSERT_GE(chosen.size(), 3u);
    // Glyphs the page covers by itself stay expected in every variant.
    const std::set<std::size_t> before = covered_glyphs(*page);

    struct Variant {
      const char* option;
      Paint paint;
      bool covers;
    };
    // An underlay is painted before the page's own content, so its opaque rectangles lie beneath
    // the glyphs and hide none.
    const Variant variants[] = {{"--overlay", Paint::Opaque, true},
                                {"--underlay", Paint::Opaque, false},
                                {"--overlay", Paint::HalfAlpha, false},
                                {"--overlay", Paint::OptionalContent, false}};
    for (const Variant& variant : variants) {
      SCOPED_TRACE(std::string(variant.option) + " paint " +
                   std::to_string(static_cast<int>(variant.paint)));
      const fs::path rects = dir.path() / "rects.pdf";
      testing::write_file(rects, rectangles_pdf(*page, chosen, variant.paint));
      const auto overlaid = testing::cached_files(
          {"qpdf", page_file.string(), variant.option, rects.string(), "--", "<out>/out.pdf"});
      ASSERT_TRUE(testing::qpdf_succeeded(overlaid.result));
      const auto laid = inspect_file(overlaid.folder / "out.pdf");
      ASSERT_TRUE(laid);
      // The rectangles bring no text, so the count must not change. If it did, the indices of the
      // two sets would no longer name the same glyphs and the comparison below would mean nothing.
      ASSERT_EQ(laid->text.glyphs.size(), page->text.glyphs.size());
      std::set<std::size_t> expected = before;
      if (variant.covers) expected.insert(chosen.begin(), chosen.end());
      EXPECT_EQ(covered_glyphs(*laid), expected);
    }
  }
}

// Rows run from the top, as the view's y does, with one byte per pixel from 0 for black to 255 for
// white. at() checks no bounds; callers clamp their ranges to width and height first.
struct GreyMap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> grey;
  int at(int x, int y) const { return grey[static_cast<std::size_t>(y) * width + x]; }
};

// The page rendered at 72 dpi in grey, without annotations, as a binary PGM.
std::optional<GreyMap> render_grey(const fs::path& file, std::size_t index) {
  const std::string number = std::to_string(index + 1);
  // With -singlefile the output name carries no page number, which is why page.pgm can be looked
  // for whatever page was rendered.
  const fs::path out = testing::cached_files({"pdftoppm", "-r", "72", "-gray", "-hide-annotations", "-f",
                                              number, "-l", number, "-singlefile", file.string(),
                                              "<out>/page"})
                           .folder /
                       "page.pgm";
  if (!fs::exists(out)) return std::nullopt;
  const std::string bytes = read_file(out);
  std::istringstream in(bytes);
  std::string magic;
  GreyMap map;
  int most = 0;
  // A maximum of 255 means one byte per sample, which the read below relies on.
  if (!(in >> magic >> map.width >> map.height >> most) || magic != "P5" || most != 255)
    return std::nullopt;
  // One white-space byte separates the header from the pixels and >> leaves it unread. Without
  // this every pixel would be shifted by one.
  in.get();
  map.grey.resize(static_cast<std::size_t>(map.width) * map.height);
  in.read(reinterpret_cast<char*>(map.grey.data()), static_cast<std::streamsize>(map.grey.size()));
  if (in.gcount() != static_cast<std::streamsize>(map.grey.size())) return std::nullopt;
  return map;
}

// Which pixels lie within `reach` of some rectangle: the rectangles are summed into a
// grid of corner marks, so the work is the page's pixels plus the rectangles.
class Reach {
 public:
  // The marks have one column and one row more than the page, so that a rectangle ending at the
  // right or bottom edge has room for its closing marks at x = width or y = height.
  Reach(int width, int height) : width_(width), height_(height), marks_((width + 1) * (height + 1)) {}

  void add(const model::Rect& r, double reach) {
    // Drops inverted rectangles and those with NaN edges. One of zero width or height stays, since
    // a hairline grown by `reach` still covers pixels.
    if (!(r.x2 >= r.x1) || !(r.y2 >= r.y1)) return;
    // Rounds outwards so that partly touched pixels count: x from 10.3 to 12.1 with a reach of 2
    // gives 8 and 15, that is pixels 8 to 14.
    const int x0 = clamp_x(std::floor(r.x1 - reach));
    const int x1 = clamp_x(std::ceil(r.x2 + reach));
    const int y0 = clamp_y(std::floor(r.y1 - reach));
    const int y1 = clamp_y(std::ceil(r.y2 + reach));
    // A rectangle wholly off the page is clamped to nothing here.
    if (x0 >= x1 || y0 >= y1) return;
    // Summed from the top left, these four marks give 1 for x0 <= x < x1 and y0 <= y < y1 and 0
    // elsewhere: the two negative marks end the rectangle to the right and below, and the last one
    // makes up for subtracting twice beyond both.
    mark(x0, y0, 1);
    mark(x1, y0, -1);
    mark(x0, y1, -1);
    mark(x1, y1, 1);
  }

  // The pixels reached, one flag per pixel.
  std::vector<bool> reached() const {
    // Sums a copy, so the marks stay as they are and more rectangles may be added afterwards.
    std::vector<std::int64_t> sums(marks_.begin(), marks_.end());
    for (int y = 0; y <= height_; ++y) {
      for (int x = 0; x <= width_; ++x) {
        std::int64_t& s = sums[index(x, y)];
        if (x > 0) s += sums[index(x - 1, y)];
        if (y > 0) s += sums[index(x, y - 1)];
        // The sums to the left and above both contain the area up and to the left, so it is taken
        // off once.
        if (x > 0 && y > 0) s -= sums[index(x - 1, y - 1)];
      }
    }
    // The flags have `width_` entries per row, without the extra column of the marks. Where
    // rectangles overlap the sum is above 1, hence the test for > 0.
    std::vector<bool> flags(static_cast<std::size_t>(width_) * height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) flags[static_cast<std::size_t>(y) * width_ + x] = sums[index(x, y)] > 0;
    return flags;
  }

 private:
  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * (width_ + 1) + x; }
  // Clamps before the cast, because converting a double outside the range of int is undefined.
  int clamp_x(double v) const { return static_cast<int>(std::clamp(v, 0.0, double(width_))); }
  int clamp_y(double v) const { return static_cast<int>(std::clamp(v, 0.0, double(height_))); }
  void mark(int x, int y, std::int64_t v) { marks_[index(x, y)] += v; }

  int width_;
  int height_;
  std::vector<std::int64_t> marks_;
};

// Paint whose every component is at least 0.9 is not ink to the inspector (a light
// background is not what the analysis measures), so a pixel is dark below 0.9 white.
constexpr int kInkGrey = 229;

// How far past its quad a glyph's ink may reach, in sizes. The circle fonts of LaTeX
// draw their discs centred on the origin, half an em before it.
double ink_reach(std::string_view font_name) {
  // The caller multiplies this by the glyph's size: at size 10 it allows 6 units for a circle font
  // and 2 for others.
  return font_name.find("LCIRCLE") != std::string_view::npos ? 0.6 : 0.2;
}

// Checks one direction only: ink in the render must have been found by the walk. Areas found that
// show no ink pass, such as covered glyphs.
TEST(PaintedAreasCorpusTest, EveryDarkPixelLiesNearInkTheWalkFound) {
  for (const SamplePage& sample : sample_pages()) {
    SCOPED_TRACE(sample.file.filename().string() + " page " + std::to_string(sample.index + 1));
    const auto page = inspect_file(sample.file, sample.index);
    ASSERT_TRUE(page);
    const auto render = render_grey(sample.file, sample.index);
    ASSERT_TRUE(render);
    Reach reach(render->width, render->height);
    // Pixel (x, y) covers [x, x + 1] × [y, y + 1] of the view; within 2 px of a
    // rectangle is the rectangle grown by 2.
    for (const model::Rect& r : page->ink) reach.add(r, 2);
    for (const model::Rect& r : page->images) reach.add(r, 2);
    for (const GlyphRecord& glyph : page->text.glyphs.all()) {
      const GlyphContext& context = page->text.glyphs.context(glyph);
      // The size is taken as absolute, since a negative one would shrink the reach. At size 10 an
      // ordinary glyph reaches 2 + 0.2 × 10 = 4 px past its box.
      reach.add(quad_box(glyph.quad), 2 + ink_reach(*context.font_name) * std::abs(context.size));
    }
    const std::vector<bool> reached = reach.reached();
    std::size_t dark = 0, stray = 0;
    int first_x = -1, first_y = -1;
    for (int y = 0; y < render->height; ++y) {
      for (int x = 0; x < render->width; ++x) {
        if (render->at(x, y) >= kInkGrey) continue;
        ++dark;
        if (!reached[static_cast<std::size_t>(y) * render->width + x]) {
          if (stray++ == 0) first_x = x, first_y = y;
        }
      }
    }
    // A blank render would have no stray pixels and pass the next check without showing anything.
    EXPECT_GT(dark, 0u);
    EXPECT_EQ(stray, 0u) << "of " << dark << " dark pixels; the first at " << first_x << ", "
                         << first_y;
  }
}

TEST(PaintedAreasCorpusTest, GlyphsFoundCoveredShowNoStrokes) {
  std::size_t found = 0;
  for (const fs::path& file : corpus_files()) {
    OpenedFile opened = open_file(file);
    if (!opened.tree) continue;
    for (std::size_t index = 0; index < std::min<std::size_t>(opened.tree->pages.size(), 5);
         ++index) {
      const auto page = inspect_page(opened, index);
      if (!page || !is_upright(page->text.geometry)) continue;
      const std::set<std::size_t> covered = covered_glyphs(*page);
      // Leaves before rendering, so pdftoppm runs only for pages with something to check.
      if (covered.empty()) continue;
      SCOPED_TRACE(file.filename().string() + " page " + std::to_string(index + 1));
      const auto render = render_grey(file, index);
      ASSERT_TRUE(render);
      for (const std::size_t i : covered) {
        ++found;
        const model::Rect box = quad_box(page->text.glyphs[i].quad);
        // Both start at the wrong end of the scale, so the first pixel read sets them both.
        int lightest = 0, darkest = 255;
        // Rounds inwards, so only pixels wholly inside the box are read and ink just beyond its
        // edge does not count: x from 10.3 to 14.8 reads pixels 11 to 13.
        const int x0 = std::max(0, static_cast<int>(std::ceil(box.x1)));
        const int y0 = std::max(0, static_cast<int>(std::ceil(box.y1)));
        const int x1 = std::min(render->width, static_cast<int>(std::floor(box.x2)));
        const int y1 = std::min(render->height, static_cast<int>(std::floor(box.y2)));
        for (int y = y0; y < y1; ++y) {
          for (int x = x0; x < x1; ++x) {
            lightest = std::max(lightest, render->at(x, y));
            darkest = std::min(darkest, render->at(x, y));
          }
        }
        // A box too small to hold a whole pixel has nothing to compare. It is still counted in
        // `found`.
        if (x0 < x1 && y0 < y1) {
          // The cover may have any colour, so the check is for evenness and not for black; a
          // stroke showing through would spread the greys further apart.
          EXPECT_LE(lightest - darkest, 16)
              << "glyph " << i << " '" << page->text.glyphs.text(page->text.glyphs[i]) << "' at "
              << box.x1 << ", " << box.y1;
        }
      }
    }
  }
  std::cout << "glyphs found covered: " << found << "\n";
}

// Whether each Type 3 glyph procedure of a file paints, read from qpdf's JSON of
// the file: its own tokens, not our lexer, decide.
class Type3Procedures {
 public:
  // Goes from each Type 3 font through its encoding's differences to the procedure of each code
  // and keeps just whether that paints. A font without such differences adds no codes, and
  // paints() then answers nullopt for it.
  explicit Type3Procedures(const fs::path& file) {
    const auto result = testing::cached_command({"qpdf", "--json=2", "--json-key=qpdf",
                                                 "--json-stream-data=inline", file.string()});
    EXPECT_TRUE(testing::qpdf_succeeded(result)) << file;
    // Parsing without exceptions gives a discarded value on bad input, which is reported as a test
    // failure and leaves the map empty.
    const auto json = nlohmann::json::parse(result.output, nullptr, false);
    if (json.is_discarded()) {
      ADD_FAILURE() << "qpdf's JSON does not parse";
      return;
    }
    // In this JSON format the second element of the "qpdf" array holds the objects, under keys
    // such as "obj:12 0 R".
    const nlohmann::json& objects = json["qpdf"][1];
    for (const auto& [key, object] : objects.items()) {
      const nlohmann::json* value = find(object, "value");
      if (value == nullptr || !value->is_object() || value->value("/Subtype", "") != "/Type3")
        continue;
      // Drops "obj:" and lets stoul stop at the space, so "obj:12 0 R" gives 12. Keys of another
      // form, such as the trailer's, have been passed over by the subtype test.
      const std::uint32_t font = static_cast<std::uint32_t>(std::stoul(key.substr(4)));
      const nlohmann::json* encoding = resolve(objects, find(*value, "/Encoding"));
      const nlohmann::json* procs = resolve(objects, find(*value, "/CharProcs"));
      const nlohmann::json* differences = encoding ? find(*encoding, "/Differences") : nullptr;
      if (procs == nullptr || differences == nullptr || !differences->is_array()) continue;
      // A number sets the code and each name takes the current code and moves it on by one: [65 /a
      // /b 70 /c] gives a 65, b 66 and c 70.
      std::int64_t code = 0;
      for (const nlohmann::json& item : *differences) {
        if (item.is_number()) {
          code = item.get<std::int64_t>();
          continue;
        }
        const nlohmann::json* procedure = find(*procs, item.get<std::string>());
        if (procedure != nullptr && procedure->is_string()) {
          const nlohmann::json* stream = find(objects, "obj:" + procedure->get<std::string>());
          const nlohmann::json* inner = stream ? find(*stream, "stream") : nullptr;
          const nlohmann::json* data = inner ? find(*inner, "data") : nullptr;
          if (data != nullptr && data->is_string())
            paints_[{font, static_cast<std::uint32_t>(code)}] = paints(base64(data->get<std::string>()));
        }
        // Moves on even when the name has no usable procedure, or the names after it would get the
        // wrong codes.
        ++code;
      }
    }
  }

  // None when the procedure of the code is not known.
  std::optional<bool> paints(std::uint32_t font, std::uint32_t code) const {
    // The font's object number is part of the key because different fonts use the same codes.
    const auto found = paints_.find({font, code});
    if (found == paints_.end()) return std::nullopt;
    return found->second;
  }

 private:
  // The pointer goes into the JSON passed in and lives only as long as that does. A missing key
  // and a value that is no object both give null, so lookups can be chained.
  static const nlohmann::json* find(const nlohmann::json& object, const std::string& key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
  }

  // Follows one reference. A direct value comes back as it is, while a string that names no
  // object, such as a predefined encoding's name, gives null.
  static const nlohmann::json* resolve(const nlohmann::json& objects, const nlohmann::json* value) {
    if (value == nullptr || !value->is_string()) return value;
    const nlohmann::json* object = find(objects, "obj:" + value->get<std::string>());
    return object ? find(*object, "value") : nullptr;
  }

  // Each character adds six bits, and a byte goes out once eight are waiting: "QUI=" gives 16, 20
  // and 8, hence 65 and 66, "AB", with two bits left over and dropped. Padding and line breaks are
  // skipped.
  static std::string base64(std::string_view text) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
      int v = -1;
      if (c >= 'A' && c <= 'Z') v = c - 'A';
      if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
      if (c >= '0' && c <= '9') v = c - '0' + 52;
      if (c == '+') v = 62;
      if (c == '/') v = 63;
      if (v < 0) continue;
      bits = (bits << 6) | static_cast<std::uint32_t>(v);
      if ((count += 6) >= 8) {
        count -= 8;
        out.push_back(static_cast<char>((bits >> count) & 0xFF));
      }
    }
    return out;
  }

  // Whether the procedure paints: a painting operator before any inline image data.
  static bool paints(std::string_view procedure) {
    static const std::set<std::string_view> painting = {
        "BI", "Do", "f", "F", "f*", "S", "s", "B", "B*", "b", "b*", "sh", "Tj", "TJ", "'", "\""};
    std::size_t i = 0;
    while (i < procedure.size()) {
      // The quote operators and the star of f* are not in this list, so they remain part of their
      // tokens.
      while (i < procedure.size() && std::string_view(" \t\r\n\f()<>[]{}/%").find(procedure[i]) !=
                                         std::string_view::npos)
        ++i;
      std::size_t end = i;
      while (end < procedure.size() && std::string_view(" \t\r\n\f()<>[]{}/%").find(
                                           procedure[end]) == std::string_view::npos)
        ++end;
      const std::string_view token = procedure.substr(i, end - i);
      if (painting.contains(token)) return true;
      // Image bytes follow ID and could look like operators by chance.
      if (token == "ID") return false;
      i = end;
    }
    return false;
  }

  std::map<std::pair<std::uint32_t, std::uint32_t>, bool> paints_;
};

// Only Type 3 fonts give glyphs ink boxes.
bool type3_glyph(const GlyphRecord& glyph) { return glyph.has_ink_box(); }

// Scales to 0 to 255 so that the result compares with kInkGrey: pure yellow gives 0.886 × 255,
// about 226, and still counts as dark.
double luma_of(const Rgb& c) { return 255 * (0.299 * c.r + 0.587 * c.g + 0.114 * c.b); }

// Whether any pixel of the box grown by `grow` is dark.
bool holds_ink(const GreyMap& render, const model::Rect& box, double grow) {
  // Rounds outwards, so pixels the grown box only touches are included. A box wholly off the page
  // leaves an empty range and gives false.
  const int x0 = std::max(0, static_cast<int>(std::floor(box.x1 - grow)));
  const int y0 = std::max(0, static_cast<int>(std::floor(box.y1 - grow)));
  const int x1 = std::min(render.width, static_cast<int>(std::ceil(box.x2 + grow)));
  const int y1 = std::min(render.height, static_cast<int>(std::ceil(box.y2 + grow)));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (render.at(x, y) < kInkGrey) return true;
  return false;
}

// Checks both directions: dark pixels must lie in a box or near other paint, so boxes are not too
// small, and each visible glyph that paints must show ink in its box, so boxes are not misplaced.
TEST(Type3InkCorpusTest, InkBoxesHoldTheirGlyphsInk) {
  for (const char* name : {"CAD.pdf", "encguide.pdf"}) {
    const fs::path file = testing::corpus_file(name);
    SCOPED_TRACE(name);
    const Type3Procedures procedures(file);
    OpenedFile opened = open_file(file);
    ASSERT_TRUE(opened.tree);
    std::size_t boxes = 0, inkless = 0, shown = 0;
    for (std::size_t index = 0; index < opened.tree->pages.size(); ++index) {
      const auto page = inspect_page(opened, index);
      ASSERT_TRUE(page);
      const GlyphRecords& glyphs = page->text.glyphs;
      if (std::none_of(glyphs.all().begin(), glyphs.all().end(),
                       type3_glyph))
        continue;
      SCOPED_TRACE("page " + std::to_string(index + 1));
      const auto render = render_grey(file, index);
      ASSERT_TRUE(render);
      // Within 1 px of a Type 3 ink box, or near some other paint of the page.
      Reach reach(render->width, render->height);
      for (const model::Rect& r : page->ink) reach.add(r, 2);
      for (const model::Rect& r : page->images) reach.add(r, 2);
      for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const GlyphRecord& glyph = glyphs[i];
        const GlyphContext& context = glyphs.context(glyph);
        if (!type3_glyph(glyph)) {
          reach.add(quad_box(glyph.quad), 2 + ink_reach(*context.font_name) * std::abs(context.size));
          continue;
        }
        const model::Rect box = quad_box(glyphs.ink_box(glyph));
        // Just one pixel of slack, against the wider reach given to other glyphs by their quads;
        // this is what makes the stray count below a test of the ink boxes.
        reach.add(box, 1);
        ++boxes;
        // Number 0 belongs to no font object, so a glyph without one finds no procedure and fails
        // the expectation below.
        const std::uint32_t font = context.font_object ? context.font_object->number : 0;
        const std::optional<bool> paints = procedures.paints(font, glyph.code);
        EXPECT_TRUE(paints.has_value()) << "font " << font << " code " << glyph.code;
        // An unknown procedure has already failed above and is then treated as painting, so its
        // box is still checked.
        if (!paints.value_or(true)) {
          ++inkless;
          continue;
        }
        // Ink is only to be seen where nothing hides or clips it, on the page.
        const bool seen = !context.invisible && context.colour &&
                          luma_of(*context.colour) < kInkGrey &&
                          (!context.clip || (context.clip->x1 <= box.x1 && context.clip->y1 <= box.y1 &&
                                             context.clip->x2 >= box.x2 && context.clip->y2 >= box.y2)) &&
                          box.x1 >= 0 && box.y1 >= 0 && box.x2 <= render->width &&
                          box.y2 <= render->height && !covered_glyph(*page, i);
        // A glyph passed over here has still added its box to the reach, so it takes part in the
        // stray check.
        if (!seen) continue;
        ++shown;
        EXPECT_TRUE(holds_ink(*render, box, 1))
            << "font " << font << " code " << glyph.code << " box "
            << box.x1 << ", " << box.y1 << ", " << box.x2 << ", " << box.y2;
      }
      const std::vector<bool> reached = reach.reached();
      std::size_t stray = 0;
      int first_x = -1, first_y = -1;
      for (int y = 0; y < render->height; ++y) {
        for (int x = 0; x < render->width; ++x) {
          if (render->at(x, y) >= kInkGrey || reached[static_cast<std::size_t>(y) * render->width + x])
            continue;
          if (stray++ == 0) first_x = x, first_y = y;
        }
      }
      EXPECT_EQ(stray, 0u) << "dark pixels outside every box; the first at " << first_x << ", "
                           << first_y;
    }
    // Fails if the conditions above let no glyph through, as the ink check would then have tested
    // nothing.
    EXPECT_GT(shown, 0u);
    std::cout << name << ": " << boxes << " Type 3 ink boxes, " << shown << " checked for ink, "
              << inkless << " of procedures that paint nothing\n";
  }
}

}  // namespace painted_corpus
}  // namespace
}  // namespace osmirapdf::text
