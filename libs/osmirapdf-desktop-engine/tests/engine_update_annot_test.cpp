// Annotations changed through the real engine program over pipes: another producer's
// carets recoloured and moved on a real manual, the engine's own annotations of several
// kinds patched in object and in array form, and a rich text box of another editor
// given a new size. Every saved file passes qpdf --check, and pdftoppm, mutool and the
// engine's own tiles draw each changed page alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/grey_image.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace engine_update_annot {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::Grey;
using osmirapdf::testing::Pixmap;
using osmirapdf::testing::PixelRect;
using osmirapdf::testing::Renderer;
using osmirapdf::testing::run_command;
using testing::secret_text;

// pikepdf's reading of the page's annotations (page from 1): number, subtype, Rect and
// the keys given.
Json annotations(const fs::path& file, int page) {
  // Rect is given as stored, with its corners in whatever order the file has them. The four values
  // lose their slash, so /LL is read as entry["LL"], and arrays become nested lists of floats that
  // compare directly with JSON literals. The names under "keys" keep their slash.
  static const std::string script = R"py(
import json, sys, pikepdf
def plain(v):
    if isinstance(v, pikepdf.Array): return [plain(x) for x in v]
    return float(v)
pdf = pikepdf.open(sys.argv[1])
out = []
for a in pdf.pages[int(sys.argv[2]) - 1].obj.get("/Annots", []):
    entry = {"number": a.objgen[0], "subtype": str(a.get("/Subtype")), "rect": [float(x) for x in a.Rect],
             "keys": sorted(a.keys())}
    for key in ("/InkList", "/IC", "/LL", "/C"):
        if key in a: entry[key[1:]] = plain(a[key])
    out.append(entry)
print(json.dumps(out))
)py";
  // The page goes in counted from 1 and the script takes one off. A failed run is recorded as a
  // test failure and gives an empty array, so a loop over the result runs over nothing.
  const auto made = run_command({osmirapdf::testing::python3(), "-c", script, file.string(), std::to_string(page)});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.exit_code == 0 ? Json::parse(made.output) : Json::array();
}

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one. After a failure the caller goes on with an empty Pixmap.
Pixmap render(Renderer renderer, const fs::path& file, int page) {
  auto pixmap = osmirapdf::testing::render_page(renderer, file, page);
  EXPECT_TRUE(pixmap.has_value()) << file << " page " << page;
  return pixmap ? *pixmap : Pixmap{};
}

// Three bytes of rgb make one grey value, in the same row order. The call inside is qualified
// because this function's own name hides the three-channel grey_of of the testing namespace.
Grey grey_of(const Pixmap& pixmap) {
  Grey grey{static_cast<std::uint32_t>(pixmap.width), static_cast<std::uint32_t>(pixmap.height), {}};
  grey.values.reserve(pixmap.rgb.size() / 3);
  // The bound i + 2 keeps all three reads inside the buffer, even if its length is not a multiple
  // of three.
  for (std::size_t i = 0; i + 2 < pixmap.rgb.size(); i += 3)
    grey.values.push_back(osmirapdf::testing::grey_of(pixmap.rgb[i], pixmap.rgb[i + 1], pixmap.rgb[i + 2]));
  return grey;
}

// At 72 dpi on a page `height` high, grown by two for anti-aliasing.
PixelRect pixels_of(const Json& rect, double height) {
  // A PDF Rect may name any two opposite corners, so both axes are sorted before use.
  const double x0 = std::min(rect[0].get<double>(), rect[2].get<double>());
  const double x1 = std::max(rect[0].get<double>(), rect[2].get<double>());
  const double y0 = std::min(rect[1].get<double>(), rect[3].get<double>());
  const double y1 = std::max(rect[1].get<double>(), rect[3].get<double>());
  // Page space counts y upwards and pixels count it downwards, so the top edge comes from y1. With
  // [72, 600, 372, 680] on a page 792 high, x runs from 70 to 374 and y from 792 - 680 - 2 = 110
  // to 792 - 600 + 2 = 194. Near a page edge the result can lie outside the image.
  return PixelRect{static_cast<int>(std::floor(x0)) - 2, static_cast<int>(std::floor(height - y1)) - 2,
                   static_cast<int>(std::ceil(x1)) + 2, static_cast<int>(std::ceil(height - y0)) + 2};
}

// Pixels where the two renders differ, as (x, y) pairs.
std::set<std::pair<int, int>> differing(const Pixmap& a, const Pixmap& b) {
  std::set<std::pair<int, int>> found;
  // Renders of different sizes have no matching pixels and give an empty set, the same answer as
  // two equal renders.
  if (a.width != b.width || a.height != b.height) return found;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      // All three channels must match, so a change of one step in one channel already counts.
      if (!std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y))) found.insert({x, y});
    }
  }
  return found;
}

// The pixels whose red stands clear of green and blue, and those whose blue does.
std::pair<std::size_t, std::size_t> red_and_blue(const Pixmap& pixmap, const PixelRect& within) {
  std::size_t red = 0;
  std::size_t blue = 0;
  // Clipped to the image, since a rectangle from pixels_of may start below zero or end past the
  // last pixel. The upper bounds x1 and y1 are exclusive.
  for (int y = std::max(within.y0, 0); y < std::min(within.y1, pixmap.height); ++y) {
    for (int x = std::max(within.x0, 0); x < std::min(within.x1, pixmap.width); ++x) {
      const int r = pixmap.at(x, y)[0];
      const int g = pixmap.at(x, y)[1];
      const int b = pixmap.at(x, y)[2];
      // The margin of 60 leaves out black, grey and pale edge pixels: (255, 0, 0) counts as red,
      // while (255, 200, 200) does not, as 255 is less than 260. No pixel can count as both red
      // and blue.
      if (r > g + 60 && r > b + 60) ++red;
      if (b > r + 60 && b > g + 60) ++blue;
    }
  }
  return {red, blue};
}

// Adds to the edit session a three-way comparison of one page. Two of the drawings come from a
// saved file and the third from the document open in the engine, so the file passed in must have
// been written from that document with no edit in between.
class EngineUpdateAnnotTest : public testing::EngineEditSession {
 protected:
  // The engine's own drawing of the whole page (from 0) at 72 dpi, grey.
  Grey engine_page(protocol::DocId doc, std::uint32_t page) {
    // The page's size has to be known before a tile can be asked for. Each request takes a fresh
    // number from the session's counter.
    const auto described = ask(protocol::request::DescribePages{next_req++, doc});
    const auto* pages = std::get_if<protocol::event::PageInfo>(&described);
    // Another kind of answer, or a page past the last one, gives an empty Grey and records no
    // failure here.
    if (pages == nullptr || pages->sizes.size() <= page) return {};
    const auto size = pages->sizes[page];
    protocol::request::RenderTile tile;
    tile.req = next_req++;
    tile.doc = doc;
    tile.page = page;
    // At 72 dpi one point is one pixel, so the page's size in points is the tile's size in pixels.
    // A part of a point is cut off: a width of 595.28 gives 595.
    tile.w = static_cast<std::uint32_t>(std::floor(size.width));
    tile.h = static_cast<std::uint32_t>(std::floor(size.height));
    const auto drawn = ask(tile);
    EXPECT_TRUE(std::holds_alternative<protocol::event::Tile>(drawn)) << testing::answer_text(drawn);
    if (!std::holds_alternative<protocol::event::Tile>(drawn)) return {};
    // The pixels are not in the Tile event but in the body that came with it, so they are read
    // before anything else is asked of the engine. They are four bytes each, RGBA.
    const syntax::Bytes& body = engine.last_body();
    return osmirapdf::testing::grey_of_rgba(std::string_view(body.data(), body.size()), tile.w, tile.h);
  }

  // pdftoppm, mutool and the engine's tiles draw the page alike, within the render
  // tests' bounds.
  void expect_renderers_agree(const fs::path& file, protocol::DocId doc, int page) {
    // Puts the file and page into the message of each failure below, as this check runs several
    // times in one test.
    SCOPED_TRACE(file.filename().string() + " page " + std::to_string(page));
    const Grey poppler = grey_of(render(Renderer::Pdftoppm, file, page));
    const Grey mupdf = grey_of(render(Renderer::Mutool, file, page));
    // The engine counts pages from 0, the two command line tools from 1.
    const Grey pdfium = engine_page(doc, static_cast<std::uint32_t>(page - 1));
    // Comparing all three pairs shows which renderer stands apart: if only the engine differs, the
    // two pairs with pdfium fail and the first one holds. Pointers keep the images from being
    // copied into the tuples.
    for (const auto& [name, a, b] : {std::tuple{"pdftoppm and mutool", &poppler, &mupdf},
                                     std::tuple{"pdfium and pdftoppm", &pdfium, &poppler},
                                     std::tuple{"pdfium and mutool", &pdfium, &mupdf}}) {
      const auto agreement = osmirapdf::testing::best_agreement(*a, *b);
      EXPECT_LE(agreement.rmse, 12) << name;
      EXPECT_LE(agreement.far_share, 0.04) << name;
    }
  }

};

// The ops go in as a JSON array and come out as the text of one log, which is applied, and later
// undone, as a single step.
std::string log_of(const Json& ops) { return Json{{"v", 1}, {"ops", ops}}.dump(); }

// Two edits are stacked, first the colour and then the move, and each is compared with the state
// just before it. Two undos then walk back through the same states, so the order of edits, saved
// files and renders matters.
TEST_F(EngineUpdateAnnotTest, CaretsRecolouredAndMovedChangeOnlyTheirOwnPixels) {
  const fs::path source = osmirapdf::testing::corpus_file("metadata/microtype-code.pdf");
  open(1, source);
  constexpr int kPage = 7;
  // An undo with nothing to undo answers the pages.
  const double height = report(1, edit::Undo{}).pages.at(kPage - 1).size.height;
  std::vector<std::string> carets;
  std::vector<PixelRect> old_rects;
  for (const Json& annot : annotations(source, kPage)) {
    if (annot["subtype"] != "/Caret") continue;
    // The engine's id for an annotation that was already in the file is built from its object
    // number with the ending ".0": object 412 gives "a412.0".
    carets.push_back("a" + std::to_string(annot["number"].get<int>()) + ".0");
    old_rects.push_back(pixels_of(annot["rect"], height));
  }
  // Makes sure the page really has many carets. With none, the checks below would have nothing to
  // test.
  ASSERT_GT(carets.size(), 100U);

  Json recolour = Json::array();
  Json move = Json::array();
  for (const std::string& id : carets) {
    recolour.push_back({"updateAnnot", {{"id", id}, {"color", {1, 0, 0}}}});
    // Whole points are whole pixels at 72 dpi, so a moved caret should cover the pixel grid just
    // as it did before. The negative dy moves it down the page.
    move.push_back({"updateAnnot", {{"id", id}, {"translate", {{"dx", 36}, {"dy", -18}}}}});
  }
  const auto recoloured_report = report(1, edit::Apply{secret_text(log_of(recolour))});
  ASSERT_TRUE(recoloured_report.changed);
  EXPECT_TRUE(recoloured_report.warnings.empty());
  const fs::path recoloured = write_out(1, "recoloured.pdf");
  expect_renderers_agree(recoloured, 1, kPage);
  std::vector<PixelRect> drawn_rects;
  // The allowed area is read from the recoloured file, so it fits the rectangles the carets have
  // after the edit.
  for (const Json& annot : annotations(recoloured, kPage)) {
    if (annot["subtype"] == "/Caret") drawn_rects.push_back(pixels_of(annot["rect"], height));
  }
  const Pixmap before = render(Renderer::Pdftoppm, source, kPage);
  const Pixmap red = render(Renderer::Pdftoppm, recoloured, kPage);
  EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(before, red, drawn_rects), 0U);
  const auto [red_pixels, blue_pixels] = red_and_blue(red, PixelRect{0, 0, red.width, red.height});
  // Asks for more than one clearly red pixel per caret on average, which shows that the colour is
  // visible and not just stored.
  EXPECT_GT(red_pixels, carets.size());

  ASSERT_TRUE(report(1, edit::Apply{secret_text(log_of(move))}).changed);
  const fs::path moved = write_out(1, "moved.pdf");
  expect_renderers_agree(moved, 1, kPage);
  const Pixmap shifted = render(Renderer::Pdftoppm, moved, kPage);
  std::vector<PixelRect> both = drawn_rects;
  // Both the place a caret left and the place it reached may change. Since dy = -18 is downwards
  // and pixel rows count downwards, it becomes +18 here: rows 100 to 110 turn into 118 to 128.
  for (const PixelRect& r : drawn_rects) both.push_back(PixelRect{r.x0 + 36, r.y0 + 18, r.x1 + 36, r.y1 + 18});
  EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(red, shifted, both), 0U);
  // The carets' own pixels, where they cover the page, are where they were, moved.
  const auto caret_pixels = differing(before, red);
  // Compared with the untouched page, this holds the places the carets reached and also those they
  // left, where the page now shows without them.
  const auto moved_pixels = differing(before, shifted);
  std::size_t misplaced = 0;
  // Forward check: a caret pixel at (100, 200) must have its partner at (136, 218).
  for (const auto& [x, y] : caret_pixels) {
    if (!moved_pixels.contains({x + 36, y + 18})) ++misplaced;
  }
  // Backward check: a changed pixel must either have come from a caret pixel or be one that a
  // caret has left. Anything else is a stray change.
  for (const auto& [x, y] : moved_pixels) {
    if (!caret_pixels.contains({x - 36, y - 18}) && !caret_pixels.contains({x, y})) ++misplaced;
  }
  // One in twenty may miss, so 2000 caret pixels allow 100. The sets cannot be expected to match
  // fully, because a pixel that ends up in the colour it had before is in neither of them.
  EXPECT_LE(misplaced, caret_pixels.size() / 20) << caret_pixels.size() << " caret pixels";

  // One undo takes back the move of all the carets, as they were moved in one Apply. The empty
  // list allows no area to differ, so the whole page must match the recoloured render.
  ASSERT_EQ(report(1, edit::Undo{}).reversal, records::Reversal::Applied);
  EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(
                red, render(Renderer::Pdftoppm, write_out(1, "unmoved.pdf"), kPage), {}),
            0U);
  ASSERT_EQ(report(1, edit::Undo{}).reversal, records::Reversal::Applied);
  EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(
                before, render(Renderer::Pdftoppm, write_out(1, "undone.pdf"), kPage), {}),
            0U);
}

// The words pdftotext -bbox-layout finds on the page, each with its box in page space.
Json words_of(const fs::path& file, int page) {
  // pdftotext measures y from the top of the page, so the script flips it with the page height: on
  // a page 792 high, yMin 112 and yMax 128 become y1 680 and y0 664. Without a page element in the
  // output the script fails, and the caller sees the exit code.
  static const std::string script = R"py(
import json, re, subprocess, sys
out = subprocess.run(["pdftotext", "-bbox-layout", "-f", sys.argv[2], "-l", sys.argv[2], sys.argv[1], "-"],
                     capture_output=True, text=True).stdout
h = float(re.search(r'<page width="[\d.]+" height="([\d.]+)">', out).group(1))
words = [{"text": w[4], "x0": float(w[0]), "x1": float(w[2]), "y0": h - float(w[3]), "y1": h - float(w[1])}
         for w in re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', out)]
print(json.dumps(words))
)py";
  const auto made = run_command({osmirapdf::testing::python3(), "-c", script, file.string(), std::to_string(page)});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.exit_code == 0 ? Json::parse(made.output) : Json::array();
}

// What pikepdf reads of an annotation that a user sees, its appearance's object left out.
Json seen(const Json& annot) {
  // Works on a copy, so the caller's list keeps its numbers. What stays to be compared is the
  // subtype, the rectangle, the names of the keys and the four values read.
  Json kept = annot;
  kept.erase("number");
  return kept;
}

// Two documents opened from one file get the same additions. Document 1 is then patched in object
// form and document 2 in array form, and their reports and saved files must agree.
TEST_F(EngineUpdateAnnotTest, AddedAnnotationsArePatchedAlikeInObjectAndArrayForm) {
  const fs::path source = osmirapdf::testing::corpus_file("icccm.pdf");
  const std::string first_file = "first attached file\n";
  const std::string second_file = "the file that replaces it\n";
  std::string blob;
  std::vector<std::string> ids;
  // Both blob and ids are overwritten in the second round, and the values from document 2 are then
  // used for document 1 as well. This relies on equal steps giving equal names in both documents.
  for (protocol::DocId doc : {1, 2}) {
    open(doc, source);
    const auto pages = report(doc, edit::Undo{}).pages;
    const Json p1 = pages.at(0).id;
    const Json p2 = pages.at(1).id;
    const Json file = add_blob(doc, first_file);
    blob = add_blob(doc, second_file);
    // The order here fixes the indexes used later: ids[0] is the ink, 1 the square, 2 the line, 3
    // the attachment, 4 the redaction on the second page and 5 the text box.
    const Json adds = Json::array({
        {"addAnnot", {{"page", p1}, {"spec", {{"type", "ink"}, {"width", 2},
                                              {"strokes", {{{"points", {{100, 600}, {150, 620}, {200, 590}}}},
                                                           {{"points", {{100, 580}, {200, 580}}}}}}}},
                      {"common", {{"color", {0, 0, 1}}}}}},
        {"addAnnot", {{"page", p1}, {"spec", {{"type", "shape"}, {"kind", "square"}, {"rect", {300, 560, 400, 620}},
                                              {"interior", {0.9, 0.9, 1}}}},
                      {"common", {{"color", {1, 0, 0}}}}}},
        {"addAnnot", {{"page", p1}, {"spec", {{"type", "line"}, {"from", {100, 500}}, {"to", {250, 520}}}},
                      {"common", {{"color", {0, 0.5, 0}}}}}},
        {"addAnnot", {{"page", p1}, {"spec", {{"type", "fileAttachment"}, {"at", {520, 250}},
                                              {"file", {{"file", file}, {"name", "old.txt"}}}}}}},
        {"markRedaction", {{"page", p2}, {"area", {{"type", "area"}, {"rect", {400, 100, 500, 150}}}},
                           {"look", {{"overlayText", "Withheld"}}}}},
        {"addAnnot", {{"page", p1}, {"spec", {{"type", "freeText"}, {"rect", {72, 380, 300, 440}},
                                              {"text", {{{{"text", "A text box"}}}}}}}}},
    });
    const auto added = report(doc, edit::Apply{secret_text(log_of(adds))});
    // Must stop the test on a mismatch, since ids is indexed up to 5 below.
    ASSERT_EQ(added.created_annotations.size(), 6U);
    ids = added.created_annotations;
  }
  // Saved before the first patch, as the state the undos at the end must bring back.
  const fs::path before = write_out(1, "added.pdf");

  // Object form as a user sends it; array form says every field up to the patch, so
  // its colour is the one each was drawn in, the attachment's contents are what they
  // were, and the texts these annotations never had are removed.
  const Json stroke = {{"points", {{100, 560}, {160, 540}}}};
  // Absent fields stay as they are, while an explicit null takes a value away, as with the
  // square's interior and the redaction's overlay text. The ink loses stroke 0 and gains a new
  // one, so the old second stroke comes first afterwards.
  const Json object_form = Json::array({
      {"updateAnnot", {{"id", ids[0]}, {"spec", {{"type", "ink"}, {"remove", {0}}, {"add", Json::array({stroke})}}}}},
      {"updateAnnot", {{"id", ids[1]}, {"spec", {{"type", "shape"}, {"interior", nullptr}}}}},
      {"updateAnnot", {{"id", ids[2]}, {"spec", {{"type", "line"}, {"leader", {{"length", 12}}}}}}},
      {"updateAnnot", {{"id", ids[3]}, {"spec", {{"type", "fileAttachment"}, {"file", {{"file", blob}, {"name", "new.txt"}}}}}}},
      {"updateAnnot", {{"id", ids[4]}, {"spec", {{"type", "redact"}, {"overlayText", nullptr}}}}},
  });
  // The places are id, contents, five fields left null, colour, one more null, and the patch. A
  // null for contents removes the text, so an annotation that has contents must pass them again.
  const auto positional = [](const std::string& id, const Json& colour, const Json& spec, const Json& contents = nullptr) {
    return Json::array({"updateAnnot", {id, contents, nullptr, nullptr, nullptr, nullptr, nullptr, colour, nullptr, spec}});
  };
  // Must have the same effect as object_form, entry by entry. The attachment was added without
  // contents, yet passes "old.txt", the name its file was given, as that is what its contents
  // hold. In the line's patch the leader stands last, after nulls for the fields before it.
  const Json array_form = Json::array({
      positional(ids[0], {0, 0, 1}, {"ink", nullptr, {0}, {{{{100, 560}, {160, 540}}}}}),
      positional(ids[1], {1, 0, 0}, {"shape", nullptr, nullptr}),
      positional(ids[2], {0, 0.5, 0}, {"line", nullptr, nullptr, nullptr, nullptr, nullptr, {12}}),
      positional(ids[3], nullptr, {"fileAttachment", nullptr, Json::array({blob, "new.txt"})}, "old.txt"),
      positional(ids[4], {1, 0, 0}, {"redact", nullptr, nullptr}),
  });
  const auto by_object = report(1, edit::Apply{secret_text(log_of(object_form))});
  const auto by_array = report(2, edit::Apply{secret_text(log_of(array_form))});
  ASSERT_TRUE(by_object.changed);
  // Compares the whole reports, not only their changed flags.
  EXPECT_EQ(by_array, by_object);

  // A text box's text, size and alignment; an array form's null would remove the
  // contents that are its text, which a text box refuses.
  const Json box = {{"type", "freeText"}, {"text", {{{{"text", "Changed words here"}}}}}, {"size", 16}, {"align", "center"}};
  EXPECT_EQ(refusal(2, log_of(Json::array({Json::array({"updateAnnot", {ids[5], nullptr, nullptr, nullptr, nullptr,
                                                                      nullptr, nullptr, nullptr, nullptr, box}})}))),
            "invalid-op");
  // The refusal must have left document 2 as it was: both documents now get the same object form,
  // and their annotations are compared below.
  for (protocol::DocId doc : {1, 2})
    EXPECT_TRUE(report(doc, edit::Apply{secret_text(log_of(Json::array({{"updateAnnot", {{"id", ids[5]}, {"spec", box}}}})))}).changed);

  const fs::path out = write_out(1, "patched.pdf");
  const fs::path out_array = write_out(2, "patched-array.pdf");
  for (int page : {1, 2}) {
    const Json read = annotations(out, page);
    const Json read_array = annotations(out_array, page);
    ASSERT_EQ(read.size(), read_array.size());
    // Sizes were asserted equal first, so the index is valid in both lists.
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(seen(read[i]), seen(read_array[i])) << page << " " << i;
    expect_renderers_agree(out, 1, page);
  }
  const Json page1 = annotations(out, 1);
  // Gives the first annotation of the subtype, or a null Json if there is none. Looking up a key
  // in that null gives null again, so a missing annotation fails the comparison instead of ending
  // the program.
  const auto find = [&](const Json& list, const std::string& subtype) {
    for (const Json& annot : list)
      if (annot["subtype"] == subtype) return annot;
    return Json();
  };
  EXPECT_EQ(find(page1, "/Ink")["InkList"], Json::parse("[[100.0,580.0,200.0,580.0],[100.0,560.0,160.0,540.0]]"));
  EXPECT_FALSE(find(page1, "/Square").contains("IC"));
  // Shows that only the fill went and the border colour stayed. It also fails if no square was
  // found, which the check for IC alone would let through.
  EXPECT_TRUE(find(page1, "/Square").contains("C"));
  EXPECT_EQ(find(page1, "/Line")["LL"], 12.0);
  const std::string redaction_keys = find(annotations(out, 2), "/Redact")["keys"].dump();
  EXPECT_EQ(redaction_keys.find("/OverlayText"), std::string::npos) << redaction_keys;

  const fs::path detached = dir.path() / "detached";
  fs::create_directories(detached);
  // pdfdetach saves each attachment under its own name, so reading new.txt checks the new name and
  // the new bytes together.
  ASSERT_EQ(run_command({"pdfdetach", "-saveall", "-o", detached.string(), out.string()}).exit_code, 0);
  EXPECT_EQ(osmirapdf::testing::read_file(detached / "new.txt"), second_file);

  // The box's words, in its rectangle less its padding, centred on it.
  const Json text_box = find(page1, "/FreeText");
  const double x0 = text_box["rect"][0], y0 = text_box["rect"][1], x1 = text_box["rect"][2], y1 = text_box["rect"][3];
  std::string words;
  // Start values beyond any page, so the first word replaces both. If no word is found, the
  // comparison of the words fails.
  double left = 1e9, right = -1e9;
  for (const Json& word : words_of(out, 1)) {
    // Skips the manual's own words. One point of slack allows for rounding and for word boxes that
    // reach slightly past the rectangle.
    if (word["x0"] < x0 - 1 || word["x1"] > x1 + 1 || word["y0"] < y0 - 1 || word["y1"] > y1 + 1) continue;
    words += (words.empty() ? "" : " ") + word["text"].get<std::string>();
    left = std::min(left, word["x0"].get<double>());
    right = std::max(right, word["x1"].get<double>());
    EXPECT_GT(word["y1"].get<double>() - word["y0"].get<double>(), 12) << word;
  }
  EXPECT_EQ(words, "Changed words here");
  // Centred text has equal space on both sides: for a box from 72 to 300 the middle of the words
  // must lie within 2 points of 186.
  EXPECT_NEAR((left + right) / 2, (x0 + x1) / 2, 2);

  // Undone, the pages are as they were added.
  report(1, edit::Undo{});
  report(1, edit::Undo{});
  const fs::path undone = write_out(1, "undone.pdf");
  for (int page : {1, 2}) {
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(render(Renderer::Pdftoppm, before, page),
                                                         render(Renderer::Pdftoppm, undone, page), {}),
              0U)
        << page;
  }
}

// A box of another editor whose rich text has words of two colours.
constexpr std::string_view kTwoColourBox = R"py(
import sys, pikepdf
rc = ('<?xml version="1.0"?><body xmlns="http://www.w3.org/1999/xhtml" '
      'xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/" xfa:APIVersion="Acrobat:11.0.0" xfa:spec="2.0.2" '
      'style="font-size:12.0pt;text-align:left;color:#000000;font-weight:normal;font-style:normal;'
      'font-family:Helvetica,sans-serif;font-stretch:normal"><p dir="ltr"><span style="color:#FF0000">Red words</span>'
      ' and <span style="color:#0000FF">blue words</span></p></body>')
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(612, 792))
box = pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.FreeText, Rect=[72, 600, 372, 680],
                         Contents=pikepdf.String("Red words and blue words"), DA=pikepdf.String("/Helv 12 Tf 0 g"),
                         RC=pikepdf.String(rc))
pdf.pages[0].Annots = pikepdf.Array([pdf.make_indirect(box)])
pdf.save(sys.argv[1], static_id=True)
)py";

// Only the size is patched, on a box whose text the engine did not write. The colours of single
// words may be lost, but the user must be warned and no word may go missing.
TEST_F(EngineUpdateAnnotTest, ARichTextBoxGivenANewSizeWarnsAndIsDrawnInOneColour) {
  // The script writes to the path it is given, and "<out>" stands for the folder returned in
  // made.folder. It saves with a static id, so the file's ID does not change from run to run. The
  // box gets no appearance stream, so how the source looks is up to each renderer.
  const auto made =
      osmirapdf::testing::cached_files({osmirapdf::testing::python3(), "-c", std::string(kTwoColourBox), "<out>/rich.pdf"});
  ASSERT_EQ(made.result.exit_code, 0) << made.result.output;
  const fs::path source = made.folder / "rich.pdf";
  open(1, source);
  const Json listed = annotations(source, 1);
  ASSERT_EQ(listed.size(), 1U);
  const std::string id = "a" + std::to_string(listed[0]["number"].get<int>()) + ".0";
  const auto changed = report(1, edit::Apply{secret_text(log_of(Json::array(
                                     {{"updateAnnot", {{"id", id}, {"spec", {{"type", "freeText"}, {"size", 14}}}}}})))});
  ASSERT_TRUE(changed.changed);
  // Exactly one warning, asserted so that warnings[0] exists. It is JSON text and is parsed before
  // its fields are read.
  ASSERT_EQ(changed.warnings.size(), 1U);
  const Json warning = Json::parse(changed.warnings[0]);
  EXPECT_EQ(warning["code"], "rich-text-simplified");
  EXPECT_EQ(warning["data"]["annotations"], Json::array({id}));

  const fs::path out = write_out(1, "simplified.pdf");
  expect_renderers_agree(out, 1, 1);
  const Pixmap drawn = render(Renderer::Pdftoppm, out, 1);
  // 792 is the page height set in the script.
  const PixelRect box = pixels_of(annotations(out, 1)[0]["rect"], 792);
  // One colour for all its words, whichever the reading kept.
  const auto [red, blue] = red_and_blue(drawn, box);
  // All red, all blue or all black passes, as at least one count is then zero. Only red and blue
  // together fail.
  EXPECT_TRUE(red == 0 || blue == 0) << red << " red and " << blue << " blue pixels";
  // The empty list makes any changed pixel on the page count, so this shows that the patch altered
  // the drawing at all.
  EXPECT_GT(osmirapdf::testing::changed_pixels_outside(render(Renderer::Pdftoppm, source, 1), drawn, {}), 0U);
  // "Red words and blue words" has five words, and all must still be there as text.
  EXPECT_EQ(words_of(out, 1).size(), 5U);
}

}  // namespace engine_update_annot
}  // namespace
}  // namespace osmirapdf::engine
