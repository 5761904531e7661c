// Added items on real pages, as a user sees them: a small filled rectangle placed in
// front of one word, behind another and half transparent over a third, saved as an
// update and reopened. qpdf finds the file clean; both renderers draw the front box
// over the glyphs, the glyphs over the behind box and the half box blended, every
// other pixel as before; the reopened page gives the same items; pikepdf reads the
// records; in a tagged file the new elements sit under the Document element and the
// ParentTree checker agrees, before and after one is taken away.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/added/item_record.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"
#include "osmirapdf/ops/added/placement.hpp"
#include "osmirapdf/ops/structure/added_tags.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/transaction.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace added_corpus {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;
using syntax::Object;
using syntax::ObjectId;
namespace tag = placement_tag;

// A word's box as pdftotext gives it: points from the top-left of the visible box,
// which is the layout space of a page without rotation.
struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& o, double margin) const {
    // Boxes closer than `margin` on both axes count as overlapping, and a gap of exactly the
    // margin does not. With margin 12, a box ending at x 100 overlaps one starting at 108, since
    // 96 < 100, but not one starting at 112.
    return x0 - margin < o.x1 && o.x0 - margin < x1 && y0 - margin < o.y1 && o.y0 - margin < y1;
  }
};

// Three words of the page below its running head, well apart, each at least 12 by
// 6 points.
std::vector<Box> three_words(const fs::path& file, int page) {
  // `page` counts from 1, as pdftotext does, and naming it as both first and last limits the
  // output to that page.
  const auto shown = kit::run_command(
      {"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), "-bbox", file.string(), "-"});
  // The pattern itself contains a parenthesis followed by a quote, which would end a plain raw
  // string, hence the delimiter. It also relies on the order in which pdftotext writes the four
  // attributes.
  const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">)re");
  std::vector<Box> chosen;
  for (auto it = std::sregex_iterator(shown.output.begin(), shown.output.end(), word); it != std::sregex_iterator();
       ++it) {
    const Box box{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])};
    // The size limit leaves inner_pixels something to look at: even a word 6 points high keeps at
    // least three rows after shrinking. Words starting less than 80 points from the top are taken
    // for the running head.
    if (box.x1 - box.x0 < 12 || box.y1 - box.y0 < 6 || box.y0 < 80) continue;
    // The gap of 12 points is wider than what outer_pixels adds on both sides together, so the
    // areas where change is allowed stay apart and each effect is judged on its own word.
    if (std::ranges::any_of(chosen, [&](const Box& other) { return box.overlaps(other, 12); })) continue;
    chosen.push_back(box);
    if (chosen.size() == 3) break;
  }
  // This reports the file and goes on, since the function returns a value. The caller has to check
  // the size again before it indexes the boxes.
  EXPECT_EQ(chosen.size(), 3u) << file;
  return chosen;
}

// The box's pixels at 72 dpi, shrunk by a pixel on each side past rounding.
kit::PixelRect inner_pixels(const Box& box) {
  // At 72 dpi one point is one pixel, and the right and bottom ends are exclusive. A box from
  // 100.3 to 130.7 gives 102 to 129, so the last column looked at is 128. Edge pixels, which a
  // renderer may cover in part, are left out.
  return {static_cast<int>(std::ceil(box.x0)) + 1, static_cast<int>(std::ceil(box.y0)) + 1,
          static_cast<int>(std::floor(box.x1)) - 1, static_cast<int>(std::floor(box.y1)) - 1};
}
kit::PixelRect outer_pixels(const Box& box) {
  // The other way round, this is generous, as it bounds where pixels may change: 100.3 to 130.7
  // becomes 98 up to but not including 134, which takes in soft edges.
  return {static_cast<int>(std::floor(box.x0)) - 2, static_cast<int>(std::floor(box.y0)) - 2,
          static_cast<int>(std::ceil(box.x1)) + 3, static_cast<int>(std::ceil(box.y1)) + 3};
}

struct Rgb {
  int r, g, b;
};
Rgb at(const kit::Pixmap& image, int x, int y) {
  const std::uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2]};
}
bool white(Rgb c) { return c.r > 245 && c.g > 245 && c.b > 245; }
// The caller sets the limit, because a glyph pixel is judged more loosely once red lies under it:
// below 60 before the change, below 100 after it.
bool dark(Rgb c, int below) { return c.r < below && c.g < below && c.b < below; }

template <class Check>
void each_pixel(const kit::PixelRect& rect, Check check) {
  // An empty rectangle makes no calls, so a count of misses would stay 0 and prove nothing. That
  // is why expect_drawn also asks for some counts above zero.
  for (int y = rect.y0; y < rect.y1; ++y)
    for (int x = rect.x0; x < rect.x1; ++x) check(x, y);
}

// The order of `boxes` is fixed: the first is covered from the front, the second has the rectangle
// behind it, and the third is half covered. Each is compared with the same page rendered before
// the change.
void expect_drawn(const fs::path& before_file, const fs::path& after_file, int page, const std::vector<Box>& boxes) {
  for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
    SCOPED_TRACE(renderer == kit::Renderer::Pdftoppm ? "pdftoppm" : "mutool");
    const auto before = kit::render_page(renderer, before_file, page);
    const auto after = kit::render_page(renderer, after_file, page);
    ASSERT_TRUE(before && after);
    ASSERT_EQ(before->width, after->width);
    // Pixels are counted and judged once at the end, so a wrong box gives one failure per rule and
    // not one per pixel.
    std::size_t front_misses = 0, glyphs = 0, glyphs_lost = 0, reddened = 0, blend_misses = 0, blended = 0;
    each_pixel(inner_pixels(boxes[0]), [&](int x, int y) {
      const Rgb c = at(*after, x, y);
      // Each inner pixel has to be red, including those where a glyph was: the front rectangle
      // must hide the word.
      if (!(c.r > 200 && c.g < 80 && c.b < 80)) ++front_misses;
    });
    each_pixel(inner_pixels(boxes[1]), [&](int x, int y) {
      const Rgb was = at(*before, x, y);
      const Rgb now = at(*after, x, y);
      // Dark pixels were glyph and must still be dark; pixels that were white and are now red show
      // the rectangle through. Those in between, the soft edges of letters, are in neither count.
      if (dark(was, 60)) {
        ++glyphs;
        if (!dark(now, 100)) ++glyphs_lost;
      } else if (white(was) && now.r > 200 && now.g < 80) {
        ++reddened;
      }
    });
    each_pixel(inner_pixels(boxes[2]), [&](int x, int y) {
      // The blend is checked where the page was white, since over a glyph the result depends on
      // how dark that pixel was.
      if (!white(at(*before, x, y))) return;
      ++blended;
      const Rgb now = at(*after, x, y);
      // Red at half opacity over white gives 255 for red and about 128 for green and blue, (0 +
      // 255) / 2. The range from 100 to 160 allows for rounding but rules out both full red and
      // bare white.
      if (!(now.r > 230 && now.g > 100 && now.g < 160 && now.b > 100 && now.b < 160)) ++blend_misses;
    });
    EXPECT_EQ(front_misses, 0u);
    // Without these lower bounds a word with no dark pixels, or a rectangle that was not drawn,
    // would pass the zero checks.
    EXPECT_GT(glyphs, 0u);
    EXPECT_EQ(glyphs_lost, 0u);
    EXPECT_GT(reddened, 0u);
    EXPECT_GT(blended, 0u);
    EXPECT_EQ(blend_misses, 0u);
    // Outside the three areas the two pictures must agree exactly, so a change to the state the
    // page's own content is drawn in would show here.
    EXPECT_EQ(kit::changed_pixels_outside(*before, *after, {outer_pixels(boxes[0]), outer_pixels(boxes[1]),
                                                            outer_pixels(boxes[2])}),
              0u);
  }
}

Document open_file(const std::string& bytes) {
  auto opened = kit::open_session(bytes, DocumentServices{model::model_services(), edit_services(),
                                                           change_record_services(),
                                                           std::make_shared<save::SessionSaveServices>()});
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
  return std::move(*opened);
}

// The tree is read anew on each call. An entry fetched before an item was placed would still
// describe the page without it.
model::PageEntry page_entry(const Document& document, std::size_t index) {
  auto tree = model::read_page_tree(document.store().reader());
  EXPECT_TRUE(tree && index < tree->pages.size());
  return tree->pages.at(index);
}

std::string saved_update(Document& document) {
  auto written = handle_save(document, SaveChoices{});
  EXPECT_TRUE(written) << (written ? "" : written.error().message());
  // The result holds just the update, and callers append it to the very bytes they opened, as its
  // offsets count from the start of that file. On failure it is empty. The cast to a reference
  // throws if the save handed back another type.
  return written ? *dynamic_cast<const save::WrittenSave&>(**written).bytes : std::string();
}

// The script runs by way of -c, so `args` start at sys.argv[1]. A Python error fails the test with
// its output, which is also what gets returned.
std::string python(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv{kit::python3(), "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = kit::run_command(argv);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  return run.output;
}

// Every form of the page with a record: its name, the record's values and both dates.
constexpr const char* kRecordsScript = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
xobjects = pdf.pages[int(sys.argv[2])].Resources.get("/XObject", {})
for name in sorted(xobjects.keys()):
    form = xobjects[name]
    if "/PieceInfo" not in form: continue
    data = form.PieceInfo.OsmiraPDF
    p = data.Private
    alt = str(p.Alt) if "/Alt" in p else ("decorative" if p.get("/Decorative") == True else "none")
    print(name, str(p.Id), str(p.Kind), str(p.get("/Layer", "-")), alt, str(data.LastModified), str(form.LastModified),
          "spec" if "/Spec" in p else "-")
)py";

// The Document element's kids whose K is one integer: their type, MCID and page.
constexpr const char* kElementsScript = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[int(sys.argv[2])].objgen
root = pdf.Root.StructTreeRoot
top = root.K if isinstance(root.K, pikepdf.Dictionary) else root.K[0]
kids = top.K if isinstance(top.K, pikepdf.Array) else [top.K]
for k in kids:
    if isinstance(k, pikepdf.Dictionary) and isinstance(k.get("/K"), int):
        print(str(k.S), int(k.K), k.Pg.objgen == page, str(k.get("/Alt", "-")), k.P.objgen == top.objgen)
)py";

struct Placed {
  std::string id;
  // Just the kind of tag is compared. The marked content number is not known until the tag is
  // made, so the number held here has no meaning.
  PlacementTag tag;
  double opacity;
  bool behind;
};

// `index` counts from 0, as the page tree and pikepdf do, while the renderers and pdftotext get
// `page_number`, which counts from 1.
void check_document(const fs::path& source, std::size_t index, bool tagged) {
  SCOPED_TRACE(source.filename().string());
  kit::TempDir dir;
  const std::string base = kit::read_file(source);
  const int page_number = static_cast<int>(index) + 1;
  const std::vector<Box> boxes = three_words(source, page_number);
  // three_words may return fewer, and everything below indexes 0 to 2.
  ASSERT_EQ(boxes.size(), 3u);

  Document document = open_file(base);
  // The edits to the store below belong to this transaction; the commit further down ends it,
  // before the save.
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  const model::PageEntry page = page_entry(document, index);
  ASSERT_TRUE(page.object);
  auto tree = model::read_page_tree(document.store().reader());
  auto geometry = model::page_geometry(model::page_at(*tree, index));
  ASSERT_TRUE(geometry);
  // The word boxes are used as layout coordinates as they are, which holds just for a page without
  // rotation.
  ASSERT_EQ(geometry->rotation, 0);
  const PageLayout layout = page_layout(*geometry);

  auto spec = build::read_content_object_spec(R"({"shape":{"path":{"rect":{"rect":[0.0,0.0,1.0,1.0]}},"fill":[1.0,0.0,0.0]}})");
  ASSERT_TRUE(spec);
  const syntax::PdfDate utc{0, 2026, 12, 14, 17, 0, 0};
  // The offset is in minutes: 90 has to come back as +01'30' in the date string, while 0 is
  // written as Z.
  const syntax::PdfDate ahead{90, 2026, 12, 14, 17, 0, 0};
  const std::vector<Placed> wanted{
      {"front", tagged ? PlacementTag(tag::Figure{}) : PlacementTag(tag::None{}), 1, false},
      {"behind", tagged ? PlacementTag(tag::Paragraph{}) : PlacementTag(tag::None{}), 1, true},
      {"half", tagged ? PlacementTag(tag::LayoutArtifact{}) : PlacementTag(tag::None{}), 0.5, false},
  };
  // The streams already placed behind are handed to each later placement, so that a further behind
  // item can follow them instead of going under them.
  std::vector<ObjectId> behind_streams;
  std::vector<ItemRecord> records;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    syntax::Dictionary dict{{syntax::Name("Type"), syntax::new_name_object("XObject")},
                            {syntax::Name("Subtype"), syntax::new_name_object("Form")},
                            {syntax::Name("BBox"), Object(syntax::Array{0, 0, 1, 1})}};
    // The drawing is written by hand and matches the spec: a red unit square. The test thus covers
    // the record, the tag and the placement without the appearance builder.
    auto form = document.store().add_object(Object(syntax::Stream(std::move(dict), "1 0 0 rg 0 0 1 1 re f")));
    ASSERT_TRUE(form);
    // Just the first item has an alternate text, so the readers further down can tell a stored one
    // from none.
    ItemRecord record{*spec, std::nullopt, wanted[i].id, std::string(item_kind_name(*spec)),
                      i == 0 ? std::optional<AltChoice>(alt_text("A red box")) : std::nullopt,
                      wanted[i].behind};
    ASSERT_TRUE(write_item_record(document.store(), *form, record, i == 1 ? ahead : utc));
    records.push_back(record);
    PlacementTag placed_tag = tag::None{};
    // The same calls are made for untagged files, where each is expected to give None. In a tagged
    // file, alternate text makes a Figure, the text block a Paragraph, and an image without a text
    // an artifact.
    if (i == 0) {
      auto made = tag_figure(document.store(), *page.object, record.alt);
      ASSERT_TRUE(made);
      placed_tag = *made;
    } else if (i == 1) {
      auto made = tag_text_block(document.store(), *page.object, TextTag::Paragraph);
      ASSERT_TRUE(made);
      placed_tag = *made;
    } else {
      auto made = tag_figure(document.store(), *page.object, std::nullopt);
      ASSERT_TRUE(made);
      placed_tag = *made;
    }
    // Comparing the variant's index checks the kind of tag and leaves out its number, which the
    // call has just assigned.
    ASSERT_EQ(placed_tag.index(), wanted[i].tag.index());
    // The box in layout space, then onto the page by the layout matrix.
    const Box& box = boxes[i];
    // The form's unit square has y upward and the layout space has it downward, hence the negative
    // height and the offset at the box's bottom. A box from (100, 200) to (130, 210) gives (30 0 0
    // -10 100 210): y 0 lands at 210 and y 1 at 200.
    const model::Matrix in_layout{box.x1 - box.x0, 0, 0, -(box.y1 - box.y0), box.x0, box.y1};
    const ItemPlacement placement{placed_tag, model::matrix_concat(in_layout, layout.matrix), wanted[i].opacity,
                                  wanted[i].behind};
    // The page entry is fetched again for each item, since the placement before it changed the
    // page's contents.
    auto stream = place_added_form(document.store(), page_entry(document, index), *form, placement, behind_streams);
    ASSERT_TRUE(stream) << stream.error().message();
    // A front item's stream stays out of this list, which is about the order under the page's
    // content alone.
    if (wanted[i].behind) behind_streams.push_back(*stream);
  }
  // Read before the commit and the save, this is what the reopened file is compared with below.
  auto found = find_placed_items(document.store(), page_entry(document, index));
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 3u);
  ASSERT_TRUE(commit(document));

  const fs::path saved = dir.path() / "placed.pdf";
  // The update goes after the untouched original bytes, so `base` must be the same string the
  // session was opened from.
  kit::write_file(saved, base + saved_update(document));
  const auto checked = kit::run_command({"qpdf", "--check", saved.string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  expect_drawn(source, saved, page_number, boxes);

  // The reopened page gives the same items: behind first, then the two in front.
  const std::string saved_bytes = kit::read_file(saved);
  Document reopened = open_file(saved_bytes);
  auto again = find_placed_items(reopened.store(), page_entry(reopened, index));
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 3u);
  // Items come back in painting order, not in the order they were added: the behind one, added
  // second, then the front and the half transparent one.
  const std::vector<std::size_t> order{1, 0, 2};
  for (std::size_t i = 0; i < 3; ++i) {
    const PlacedItem& item = (*again)[i];
    const PlacedItem& before = (*found)[i];
    EXPECT_EQ(item.record, records[order[i]]);
    EXPECT_EQ(item.record, before.record);
    EXPECT_EQ(item.form_name, before.form_name);
    EXPECT_EQ(item.state_name, before.state_name);
    EXPECT_EQ(item.tag, before.tag);
    EXPECT_EQ(item.position, before.position);
    EXPECT_EQ(item.opacity, wanted[order[i]].opacity);
    EXPECT_EQ(item.matrix, before.matrix);
  }
  EXPECT_EQ((*again)[0].position, 1u);  // right after the opening stream

  // pikepdf reads the records; the key order is the saved object's own.
  std::vector<std::string> lines;
  {
    // The script sorts by the form's name and prints one line each, so the lines can be compared
    // as a list.
    std::istringstream in(python(kRecordsScript, {saved.string(), std::to_string(index)}));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 3; ++i) {
    const PlacedItem& item = (*again)[i];
    // The record and the form itself both carry the date, so it is expected twice in each line.
    // The offset of the behind item has to survive the save as well.
    const std::string date = item.record.id == "behind" ? "D:20261214170000+01'30'" : "D:20261214170000Z";
    expected.push_back("/" + item.form_name + " " + item.record.id + " /Shape " +
                       (item.record.behind ? "/Behind" : "-") + " " +
                       (item.record.id == "front" ? "A red box" : "none") + " " + date + " " + date + " spec");
  }
  // The lines were built in painting order. Each begins with the form's name, so sorting them
  // gives the order of the script.
  std::ranges::sort(expected);
  EXPECT_EQ(lines, expected);
  const std::string object_head = std::to_string((*again)[0].form.number) + " 0 obj";
  // Searching from the end finds the object in the appended update. The text is then cut at the
  // stream keyword, leaving the dictionary. The behind item is used because it is the one whose
  // record has a Layer.
  const std::size_t at = saved_bytes.rfind(object_head);
  ASSERT_NE(at, std::string::npos);
  const std::string head = saved_bytes.substr(at, saved_bytes.find("stream", at) - at);
  std::vector<std::size_t> places;
  // Each key is looked for after the place of the one before, so the list also asks for that
  // order. The closing brackets before the second LastModified place that date outside the record,
  // in the form's own dictionary.
  for (const char* key : {"/BBox", "/PieceInfo", "/OsmiraPDF", "/LastModified", "/Private", "/Id", "/Kind", "/Spec",
                          "/Layer", ">>", "/LastModified"})
    places.push_back(head.find(key, places.empty() ? 0 : places.back() + 1));
  // A missing key gives npos, the largest value, and the next search wraps round to the start. Its
  // result then breaks the sorted order; if the last key is the missing one, the second condition
  // catches it.
  EXPECT_TRUE(std::ranges::is_sorted(places) && places.back() != std::string::npos) << head;

  if (!tagged) return;
  const std::string elements = python(kElementsScript, {saved.string(), std::to_string(index)});
  // In painting order the figure, in front, is at 1 and the paragraph, behind, at 0. Their numbers
  // come from the reopened file.
  const auto& figure = std::get<tag::Figure>((*again)[1].tag);
  const auto& paragraph = std::get<tag::Paragraph>((*again)[0].tag);
  // The columns are type, marked content number, whether Pg is this page, the alternate text, and
  // whether the parent is the Document element. The paragraph has a dash for the text.
  EXPECT_NE(elements.find("/Figure " + std::to_string(figure.mcid) + " True A red box True"), std::string::npos)
      << elements;
  EXPECT_NE(elements.find("/P " + std::to_string(paragraph.mcid) + " True - True"), std::string::npos) << elements;
  const auto tree_ok = kit::run_command({kit::python3(), OSMIRA_PARENT_TREE_CHECK, saved.string()});
  EXPECT_EQ(tree_ok.output, "ok\n");

  // Taking the figure's element away leaves a tree the checker still accepts.
  ASSERT_TRUE(begin(reopened, std::nullopt, TagMark::Ordinary));
  const model::PageEntry reopened_page = page_entry(reopened, index);
  // The element is found by its page and marked content number. The paragraph's element must come
  // through untouched, which is checked at the end.
  ASSERT_TRUE(remove_structure_element(reopened.store(), *reopened_page.object, figure.mcid));
  ASSERT_TRUE(commit(reopened));
  const fs::path removed = dir.path() / "removed.pdf";
  // The second update goes after the first, so the file now holds the original and two updates,
  // and `saved_bytes` must be what `reopened` was opened from.
  kit::write_file(removed, saved_bytes + saved_update(reopened));
  EXPECT_EQ(kit::run_command({"qpdf", "--check", removed.string()}).exit_code, 0);
  EXPECT_EQ(kit::run_command({kit::python3(), OSMIRA_PARENT_TREE_CHECK, removed.string()}).output, "ok\n");
  const std::string left = python(kElementsScript, {removed.string(), std::to_string(index)});
  EXPECT_EQ(left.find("/Figure"), std::string::npos) << left;
  EXPECT_NE(left.find("/P " + std::to_string(paragraph.mcid)), std::string::npos) << left;
}

TEST(AddedItemsCorpusTest, BoxesInFrontBehindAndHalfSeenOnRealPages) {
  // The index counts from 0, so these are page 3 and page 40. Both files are checked as untagged,
  // and the structure checks are skipped.
  check_document(kit::corpus_file("reportlab-userguide.pdf"), 2, false);
  check_document(kit::corpus_file("gnuplot.pdf"), 39, false);
}

TEST(AddedItemsCorpusTest, BoxesOnATaggedFileAreTaggedAndTheParentTreeHolds) {
  kit::TempDir dir;
  const fs::path html = dir.path() / "tagged.html";
  // The stream is a temporary and closes at the end of this statement, so the whole page is on
  // disk when weasyprint reads it. The long words give three_words enough to choose from.
  std::ofstream(html) << R"(<html lang="en"><head><title>Boxes</title></head><body>
<h1>Placed boxes</h1><p>Alphabetical ordering of everything written here matters.</p>
<p>Second paragraph with several longer words underneath.</p><p>Third paragraph concluding everything.</p>
</body></html>)";
  const fs::path pdf = dir.path() / "tagged.pdf";
  const auto made = kit::run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), pdf.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  check_document(pdf, 0, true);
}

// Widgets added with pikepdf to a tagged file whose pages lose their /Tabs first:
// page 1 gets two, page 2 one, listed as page 1, page 2, page 1. Prints each pair of
// page and widget object numbers, in that order.
constexpr const char* kAddWidgetsScript = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for page in pdf.pages:
    if "/Tabs" in page.obj: del page.obj["/Tabs"]
form = pdf.Root.get("/AcroForm")
if form is None:
    pdf.Root.AcroForm = pikepdf.Dictionary(Fields=pikepdf.Array())
    form = pdf.Root.AcroForm
for n, index in enumerate([0, 1, 0]):
    page = pdf.pages[index]
    widget = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget,
        FT=pikepdf.Name.Tx, T=pikepdf.String("field%d" % n), Rect=[72, 72 + 30 * n, 200, 90 + 30 * n], P=page.obj))
    if "/Annots" not in page.obj: page.obj.Annots = pikepdf.Array()
    page.obj.Annots.append(widget)
    form.Fields.append(widget)
pdf.save(sys.argv[2])
# Saving numbers the objects anew: read them back from the saved file.
saved = pikepdf.open(sys.argv[2])
found = {}
for page in saved.pages:
    for annot in page.obj.get("/Annots", []):
        if annot.get("/Subtype") == "/Widget": found[str(annot.T)] = (page.obj.objgen[0], annot.objgen[0])
for n in range(3):
    print(*found["field%d" % n])
)py";

// Each widget's StructParent leads to a Form element with an OBJR of it on its page,
// which its parent lists; each page's Tabs is S.
constexpr const char* kWidgetElementsScript = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
root = pdf.Root.StructTreeRoot
entries = {}
def walk(node, depth=0):
    if depth > 32: return
    nums = node.get("/Nums")
    if nums is not None:
        for i in range(0, len(nums) - 1, 2): entries[int(nums[i])] = nums[i + 1]
    for kid in node.get("/Kids", []): walk(kid, depth + 1)
walk(root.ParentTree)
for page in pdf.pages:
    for annot in page.obj.get("/Annots", []):
        if annot.get("/Subtype") != "/Widget": continue
        element = entries[int(annot.StructParent)]
        objr = element.K
        parent_kids = element.P.K if isinstance(element.P.K, pikepdf.Array) else [element.P.K]
        listed = any(k.objgen == element.objgen for k in parent_kids if isinstance(k, pikepdf.Dictionary))
        print(str(element.S), objr.Type, objr.Obj.objgen == annot.objgen, objr.Pg.objgen == page.obj.objgen,
              element.Pg.objgen == page.obj.objgen, listed, str(page.obj.get("/Tabs")))
)py";

TEST(AnnotationTagsCorpusTest, WidgetsOfATaggedFileGetFormElementsTheCheckerAccepts) {
  kit::TempDir dir;
  const fs::path html = dir.path() / "form.html";
  // The forced break gives the file its second page, which the widget script needs, as it puts a
  // widget on page index 1.
  std::ofstream(html) << R"(<html lang="en"><head><title>Form</title></head><body>
<h1>A form</h1><p>First page text.</p><p style="break-before: page">Second page text.</p></body></html>)";
  const fs::path made = dir.path() / "made.pdf";
  ASSERT_EQ(kit::run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), made.string()}).exit_code,
            0);
  const fs::path with_widgets = dir.path() / "widgets.pdf";
  std::istringstream pairs(python(kAddWidgetsScript, {made.string(), with_widgets.string()}));
  std::vector<ObjectId> pages, widgets;
  // The numbers are read in pairs until the output ends. The script prints no generation, so 0 is
  // filled in, and a short or broken output is caught by the count below.
  for (std::uint32_t page = 0, widget = 0; pairs >> page >> widget;) {
    pages.push_back({page, 0});
    widgets.push_back({widget, 0});
  }
  ASSERT_EQ(widgets.size(), 3u);
  const std::string base = kit::read_file(with_widgets);
  Document document = open_file(base);
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  // The two lists run in parallel: pages[i] is the page of widgets[i]. Page 1 comes up twice with
  // page 2 in between, so the call has to cope with a page it has already met.
  const auto tagged = tag_widgets(document.store(), pages, widgets);
  ASSERT_TRUE(tagged) << tagged.error().message();
  ASSERT_TRUE(commit(document));
  const fs::path saved = dir.path() / "tagged.pdf";
  kit::write_file(saved, base + saved_update(document));
  EXPECT_EQ(kit::run_command({"qpdf", "--check", saved.string()}).exit_code, 0);
  EXPECT_EQ(kit::run_command({kit::python3(), OSMIRA_PARENT_TREE_CHECK, saved.string()}).output, "ok\n");
  const std::string found = python(kWidgetElementsScript, {saved.string()});
  // Each line says that the element and its OBJR point to the right widget and page and that the
  // parent lists the element. The script removed every Tabs before, so the S at the end comes from
  // the tagging.
  EXPECT_EQ(found, "/Form /OBJR True True True True /S\n"
                                                           "/Form /OBJR True True True True /S\n"
                                                           "/Form /OBJR True True True True /S\n");

  // A file without a structure tree is left as it was.
  Document untagged = open_file(kit::read_file(kit::corpus_file("reportlab-userguide.pdf")));
  ASSERT_TRUE(begin(untagged, std::nullopt, TagMark::Ordinary));
  const model::PageEntry first = page_entry(untagged, 0);
  ASSERT_TRUE(first.object);
  // The journal's length before the call is the measure: were anything written to the store, it
  // would be longer afterwards.
  const std::size_t records = untagged.store().journal().size();
  // The page's own object is passed as the widget too. That is enough here, since without a
  // structure tree the call is expected to succeed and write nothing.
  ASSERT_TRUE(tag_widgets(untagged.store(), std::vector<ObjectId>{*first.object}, std::vector<ObjectId>{*first.object}));
  EXPECT_EQ(untagged.store().journal().size(), records);
}

}  // namespace added_corpus
}  // namespace
}  // namespace osmirapdf::ops
