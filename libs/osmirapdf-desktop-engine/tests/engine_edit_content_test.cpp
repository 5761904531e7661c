// Content objects of real pages moved, cropped, deleted, given new images, repainted,
// clipped and unmasked through the real engine program over pipes, each named by the ordinal and hash that the
// definition gives over qpdf's decoded streams, and held as a user would hold them:
// pixels from pdftoppm and mutool, words from pdftotext, images from pdfimages, the
// structure from pikepdf and the ParentTree checker, and the original pixels back
// after an undo. Every file written passes qpdf --check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace engine_edit_content {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::PixelRect;
using osmirapdf::testing::Pixmap;
using osmirapdf::testing::Renderer;
using osmirapdf::testing::run_command;
using testing::one_op_log;
using testing::secret_text;

Json python_json(const std::vector<std::string>& command) {
  const auto made = run_command(command);
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.exit_code == 0 ? Json::parse(made.output) : Json();
}

// The pixel box (72 dpi, rows from the top) of every image XObject the first page
// draws, by name, from the matrices in force at its Do.
const char* const kImageBoxes = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[int(sys.argv[2]) - 1]
top = float(page.mediabox[3])
def mul(a, b):
    return [a[0]*b[0] + a[1]*b[2], a[0]*b[1] + a[1]*b[3], a[2]*b[0] + a[3]*b[2], a[2]*b[1] + a[3]*b[3],
            a[4]*b[0] + a[5]*b[2] + b[4], a[4]*b[1] + a[5]*b[3] + b[5]]
ctm, stack, boxes = [1, 0, 0, 1, 0, 0], [], {}
for op in pikepdf.parse_content_stream(page):
    name = str(op.operator)
    if name == "q": stack.append(ctm)
    elif name == "Q" and stack: ctm = stack.pop()
    elif name == "cm": ctm = mul([float(x) for x in op.operands], ctm)
    elif name == "Do":
        xobject = page.Resources.XObject[op.operands[0]]
        if xobject.get("/Subtype") == "/Image":
            xs = [ctm[0]*u + ctm[2]*v + ctm[4] for u, v in ((0, 0), (1, 0), (0, 1), (1, 1))]
            ys = [ctm[1]*u + ctm[3]*v + ctm[5] for u, v in ((0, 0), (1, 0), (0, 1), (1, 1))]
            boxes[str(op.operands[0])[1:]] = [min(xs), top - max(ys), max(xs), top - min(ys)]
print(json.dumps(boxes))
)py";

// A tagged page made by weasyprint whose first image's element becomes a Figure with
// an /Alt; prints the image's name.
const char* const kFigureScript = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
root = pdf.Root.StructTreeRoot
def entries(node):
    out = {}
    nums = node.get("/Nums", [])
    for i in range(0, len(nums) - 1, 2): out[int(nums[i])] = nums[i + 1]
    for kid in node.get("/Kids", []): out.update(entries(kid))
    return out
array = entries(root.ParentTree)[int(page.obj.StructParents)]
stack = []
for op in pikepdf.parse_content_stream(page):
    name = str(op.operator)
    if name in ("BDC", "BMC"):
        props = op.operands[1] if len(op.operands) > 1 else None
        stack.append(int(props.MCID) if isinstance(props, pikepdf.Dictionary) and "/MCID" in props else None)
    elif name == "EMC" and stack: stack.pop()
    elif name == "Do" and page.Resources.XObject[op.operands[0]].get("/Subtype") == "/Image":
        image, mcid = str(op.operands[0])[1:], next(m for m in reversed(stack) if m is not None)
        break
owner = array[mcid]
owner.S = pikepdf.Name.Figure
owner.Alt = pikepdf.String("A red box")
pdf.save(sys.argv[2])
print(json.dumps({"image": image, "mcid": mcid}))
)py";

// The Alt (text or null) and the marked-content kids of every Figure, from the
// structure tree root.
const char* const kFiguresScript = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
found = []
def walk(e, depth):
    if depth > 100 or not isinstance(e, pikepdf.Dictionary): return
    k = e.get("/K")
    kids = k if isinstance(k, pikepdf.Array) else [k]
    if e.get("/S") == "/Figure":
        mcids = [int(x) for x in kids if isinstance(x, int)]
        mcids += [int(x.MCID) for x in kids if isinstance(x, pikepdf.Dictionary) and "/MCID" in x]
        found.append({"alt": None if e.get("/Alt") is None else str(e.Alt), "mcids": mcids})
    for x in kids: walk(x, depth + 1)
walk(pdf.Root.StructTreeRoot, 0)
print(json.dumps(found))
)py";

std::map<std::string, int> word_counts(const fs::path& file, int page) {
  const auto text = run_command({"pdftotext", "-f", std::to_string(page), "-l", std::to_string(page), file.string(), "-"});
  EXPECT_EQ(text.exit_code, 0) << text.output;
  std::map<std::string, int> counts;
  std::istringstream words(text.output);
  for (std::string word; words >> word;) ++counts[word];
  return counts;
}

Pixmap rendered(Renderer renderer, const fs::path& file, int page) {
  auto pixmap = osmirapdf::testing::render_page(renderer, file, page);
  EXPECT_TRUE(pixmap.has_value()) << file;
  return pixmap ? std::move(*pixmap) : Pixmap{};
}

bool same_pixel(const Pixmap& a, int ax, int ay, const Pixmap& b, int bx, int by) {
  return std::equal(a.at(ax, ay), a.at(ax, ay) + 3, b.at(bx, by));
}

PixelRect pixels_of(const Json& box, int grow) {
  return PixelRect{static_cast<int>(box[0].get<double>()) - grow, static_cast<int>(box[1].get<double>()) - grow,
                   static_cast<int>(box[2].get<double>() + 0.999) + grow,
                   static_cast<int>(box[3].get<double>() + 0.999) + grow};
}

class EngineEditContentTest : public testing::EngineEditSession {
 protected:
  // The first page's content objects as the definition names them.
  Json objects_of(const fs::path& file, int page = 1) {
    return python_json({osmirapdf::testing::python3(), OSMIRA_CONTENT_OBJECTS, file.string(), std::to_string(page)});
  }
  static Json ref(const Json& object) { return {{"ordinal", object["ordinal"]}, {"hash", object["hash"]}}; }
  static Json named(const Json& objects, const std::string& name) {
    for (const Json& object : objects) {
      if (object["name"] == name) return object;
    }
    ADD_FAILURE() << name << " not in " << objects.dump();
    return Json{{"ordinal", 0}, {"hash", "0000000000000000"}};
  }
  std::string edit_log(const std::string& page, const Json& edits) {
    return one_op_log("editContent", Json{{"page", page}, {"edits", edits}}.dump());
  }
  // After an undo the page renders as the original does, pixel for pixel.
  void expect_undo_restores(protocol::DocId doc, const fs::path& original, int page, const std::string& name) {
    EXPECT_TRUE(report(doc, edit::Undo{}).reversal.has_value());
    const fs::path undone = write_out(doc, name);
    for (const Renderer renderer : {Renderer::Pdftoppm, Renderer::Mutool}) {
      const Pixmap before = rendered(renderer, original, page);
      const Pixmap after = rendered(renderer, undone, page);
      ASSERT_EQ(before.width, after.width);
      EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(before, after, {}), 0u) << name;
    }
  }
  void expect_parent_tree_checked(const fs::path& file) {
    const auto checked = run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, file.string()});
    EXPECT_EQ(checked.output, "ok\n") << file;
  }
};

TEST_F(EngineEditContentTest, AnImageMovedByWholePixelsIsDrawnShiftedAndNothingElseChanges) {
  const fs::path file = corpus_file("reportlab-userguide.pdf");
  const Json boxes = python_json({osmirapdf::testing::python3(), "-c", kImageBoxes, file.string(), "1"});
  ASSERT_EQ(boxes.size(), 1u) << boxes.dump();
  const std::string image = boxes.begin().key();
  const Json object = named(objects_of(file), image);
  open(1, file);
  const std::string page = page_id(1);
  // The view frame runs down the page: 12 right and 7 down.
  constexpr int dx = 12, dy = 7;
  EXPECT_TRUE(report(1, edit::Apply{secret_text(edit_log(
                            page, Json::array({{{"transform", {{"object", ref(object)},
                                                                {"matrix", {1, 0, 0, 1, dx, dy}}}}}})))})
                  .changed);
  const fs::path moved = write_out(1, "moved.pdf");
  const PixelRect old_box = pixels_of(boxes[image], 0);
  for (const Renderer renderer : {Renderer::Pdftoppm, Renderer::Mutool}) {
    SCOPED_TRACE(renderer == Renderer::Pdftoppm ? "pdftoppm" : "mutool");
    const Pixmap before = rendered(renderer, file, 1);
    const Pixmap after = rendered(renderer, moved, 1);
    ASSERT_EQ(before.width, after.width);
    const PixelRect grown = pixels_of(boxes[image], 1);
    const PixelRect shifted{grown.x0 + dx, grown.y0 + dy, grown.x1 + dx, grown.y1 + dy};
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(before, after, {grown, shifted}), 0u);
    std::size_t unshifted = 0;
    for (int y = old_box.y0 + 1; y < old_box.y1 - 1; ++y) {
      for (int x = old_box.x0 + 1; x < old_box.x1 - 1; ++x) {
        if (!same_pixel(before, x, y, after, x + dx, y + dy)) ++unshifted;
      }
    }
    EXPECT_EQ(unshifted, 0u);
  }
  expect_undo_restores(1, file, 1, "moved-undone.pdf");
}

TEST_F(EngineEditContentTest, ACroppedImageShowsThePageBehindOutsideTheRectangle) {
  const fs::path file = corpus_file("reportlab-userguide.pdf");
  const Json boxes = python_json({osmirapdf::testing::python3(), "-c", kImageBoxes, file.string(), "1"});
  ASSERT_EQ(boxes.size(), 1u);
  const std::string image = boxes.begin().key();
  const Json box = boxes[image];
  const double middle = std::floor((box[0].get<double>() + box[2].get<double>()) / 2);
  open(1, file);
  const std::string page = page_id(1);
  const Json rect = {box[0], box[1], middle, box[3]};
  EXPECT_TRUE(report(1, edit::Apply{secret_text(edit_log(
                            page, Json::array({{{"crop", {{"object", ref(named(objects_of(file), image))},
                                                           {"rect", rect}}}}})))})
                  .changed);
  const fs::path cropped = write_out(1, "cropped.pdf");
  const PixelRect kept = pixels_of(box, 0);
  for (const Renderer renderer : {Renderer::Pdftoppm, Renderer::Mutool}) {
    const Pixmap before = rendered(renderer, file, 1);
    const Pixmap after = rendered(renderer, cropped, 1);
    ASSERT_EQ(before.width, after.width);
    const PixelRect right{static_cast<int>(middle) + 1, kept.y0 + 1, kept.x1 - 1, kept.y1 - 1};
    const PixelRect left{kept.x0 + 1, kept.y0 + 1, static_cast<int>(middle) - 1, kept.y1 - 1};
    std::size_t unblank = 0, changed_left = 0;
    for (int y = right.y0; y < right.y1; ++y) {
      for (int x = right.x0; x < right.x1; ++x) {
        if (after.at(x, y)[0] != 255 || after.at(x, y)[1] != 255 || after.at(x, y)[2] != 255) ++unblank;
      }
      for (int x = left.x0; x < left.x1; ++x) {
        if (!same_pixel(before, x, y, after, x, y)) ++changed_left;
      }
    }
    EXPECT_EQ(unblank, 0u);
    EXPECT_EQ(changed_left, 0u);
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(before, after, {pixels_of(box, 1)}), 0u);
  }
  expect_undo_restores(1, file, 1, "cropped-undone.pdf");
}

TEST_F(EngineEditContentTest, ADeletedTextObjectTakesOnlyItsWords) {
  const fs::path file = corpus_file("reportlab-userguide.pdf");
  const Json objects = objects_of(file);
  // The cover's second text object shows its title; the first shows nothing.
  std::vector<Json> texts;
  for (const Json& object : objects) {
    if (object["kind"] == "text") texts.push_back(object);
  }
  ASSERT_GE(texts.size(), 2u);
  const Json text = texts[1];
  open(1, file);
  const std::string page = page_id(1);
  const std::string log = edit_log(page, Json::array({{{"delete", {{"object", ref(text)}}}}}));
  EXPECT_TRUE(report(1, edit::Apply{secret_text(log)}).changed);
  const fs::path deleted = write_out(1, "deleted.pdf");
  const auto before = word_counts(file, 1);
  const auto after = word_counts(deleted, 1);
  std::map<std::string, int> lost;
  for (const auto& [word, count] : before) {
    const int left = after.contains(word) ? after.at(word) : 0;
    if (left != count) lost[word] = count - left;
  }
  for (const auto& [word, count] : after) EXPECT_TRUE(before.contains(word)) << word;
  EXPECT_EQ(lost, (std::map<std::string, int>{{"Library", 1}, {"PDF", 1}, {"ReportLab", 1}}));

  // The same log in array form: the same report and the same bytes.
  open(2, file);
  const Json array_form = Json::array({Json::array({"editContent", Json::array({page,
      Json::array({{{"delete", {{"object", Json::array({text["ordinal"], text["hash"]})}}}}})})})});
  const std::string array_log = R"({"v":1,"ops":)" + array_form.dump() + "}";
  open(3, file);
  EXPECT_EQ(report(2, edit::Apply{secret_text(array_log)}), report(3, edit::Apply{secret_text(log)}));
  EXPECT_EQ(osmirapdf::testing::read_file(write_out(2, "array.pdf")),
            osmirapdf::testing::read_file(write_out(3, "object.pdf")));
  expect_undo_restores(1, file, 1, "deleted-undone.pdf");
}

TEST_F(EngineEditContentTest, AReplacedImageWithAlphaComesWithItsMaskAndTheFigureLosesItsAlt) {
  const fs::path html = dir.path() / "figure.html";
  const auto images = run_command({osmirapdf::testing::python3(), "-c",
                                   "import sys\nfrom PIL import Image\n"
                                   "Image.new('RGB', (20, 10), (200, 30, 30)).save(sys.argv[1])\n"
                                   "Image.new('RGBA', (33, 17), (0, 200, 0, 100)).save(sys.argv[2])\n",
                                   (dir.path() / "a.png").string(), (dir.path() / "new.png").string()});
  ASSERT_EQ(images.exit_code, 0) << images.output;
  osmirapdf::testing::write_file(html, R"(<html lang="en"><head><title>Figure</title></head><body><h1>Picture</h1>
<figure><img src="a.png" alt="red" width="80"><figcaption>A red box</figcaption></figure><p>After.</p></body></html>)");
  const fs::path made = dir.path() / "weasy.pdf";
  ASSERT_EQ(run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), made.string()}).exit_code, 0);
  const fs::path file = dir.path() / "figure.pdf";
  const Json made_figure =
      python_json({osmirapdf::testing::python3(), "-c", kFigureScript, made.string(), file.string()});
  const std::string image = made_figure.value("image", "");
  ASSERT_FALSE(image.empty());
  const auto figures_of = [&](const fs::path& pdf) {
    const Json found = python_json({osmirapdf::testing::python3(), "-c", kFiguresScript, pdf.string()});
    EXPECT_EQ(found.size(), 1u) << found.dump();
    return found.empty() ? Json::object() : found[0];
  };
  const Json mcid = made_figure["mcid"];
  const Json figure = figures_of(file);
  ASSERT_EQ(figure["alt"], "A red box");
  ASSERT_NE(std::find(figure["mcids"].begin(), figure["mcids"].end(), mcid), figure["mcids"].end());
  const Json object = named(objects_of(file), image);

  open(1, file);
  const std::string page = page_id(1);
  const std::string blob = add_blob(1, osmirapdf::testing::read_file(dir.path() / "new.png"));
  EXPECT_TRUE(report(1, edit::Apply{secret_text(edit_log(
                            page, Json::array({{{"replaceImage", {{"object", ref(object)}, {"blob", blob}}}}})))})
                  .changed);
  const fs::path replaced = write_out(1, "replaced.pdf");
  const auto listed = run_command({"pdfimages", "-list", "-f", "1", "-l", "1", replaced.string()});
  EXPECT_NE(listed.output.find("smask"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("    33    17"), std::string::npos) << listed.output;
  EXPECT_EQ(figures_of(replaced)["alt"], nullptr);
  expect_parent_tree_checked(replaced);
  expect_undo_restores(1, file, 1, "replaced-undone.pdf");

  // Deleting the figure's image leaves its marked content painting nothing: the
  // figure no longer holds it.
  EXPECT_TRUE(report(1, edit::Apply{secret_text(
                            edit_log(page, Json::array({{{"delete", {{"object", ref(object)}}}}})))})
                  .changed);
  const fs::path deleted = write_out(1, "figure-deleted.pdf");
  const Json left = figures_of(deleted)["mcids"];
  EXPECT_EQ(std::find(left.begin(), left.end(), mcid), left.end()) << left.dump();
  expect_parent_tree_checked(deleted);
  EXPECT_EQ(run_command({"pdfimages", "-list", "-f", "1", "-l", "1", deleted.string()}).output.find(" image "),
            std::string::npos);
}

// A page made with pikepdf: an image with a soft mask, a path under a luminosity soft
// mask, and both drawn over black so that what the masks let through shows.
const char* const kMaskedScript = R"py(
import sys, zlib, pikepdf
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(100, 100))
page = pdf.pages[0]
mask = pdf.make_stream(zlib.compress(bytes([60]) * 100), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image,
                       Width=10, Height=10, ColorSpace=pikepdf.Name.DeviceGray, BitsPerComponent=8,
                       Filter=pikepdf.Name.FlateDecode)
image = pdf.make_stream(zlib.compress(bytes([255, 255, 255]) * 100), Type=pikepdf.Name.XObject,
                        Subtype=pikepdf.Name.Image, Width=10, Height=10, ColorSpace=pikepdf.Name.DeviceRGB,
                        BitsPerComponent=8, Filter=pikepdf.Name.FlateDecode, SMask=mask)
group = pdf.make_stream(b"0.25 g 0 0 100 100 re f", Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Form,
                        BBox=[0, 0, 100, 100], Group=pikepdf.Dictionary(S=pikepdf.Name.Transparency,
                                                                        CS=pikepdf.Name.DeviceGray))
page.Resources = pikepdf.Dictionary(
    XObject=pikepdf.Dictionary(Im=image),
    ExtGState=pikepdf.Dictionary(Sm=pikepdf.Dictionary(Type=pikepdf.Name.ExtGState, SMask=pikepdf.Dictionary(
        S=pikepdf.Name.Luminosity, G=group))))
page.Contents = pdf.make_stream(b"0 g 0 0 100 100 re f q 40 0 0 40 5 55 cm /Im Do Q "
                                b"q /Sm gs 1 1 1 rg 55 55 40 40 re f Q")
pdf.save(sys.argv[1])
)py";

// The operands of the d operators of the first page, read by pikepdf's parser.
const char* const kDashScript = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
print(json.dumps([[[float(x) for x in op.operands[0]], float(op.operands[1])]
                  for op in pikepdf.parse_content_stream(pdf.pages[0]) if str(op.operator) == "d"]))
)py";

TEST_F(EngineEditContentTest, APathRepaintedRedAndDottedIsDrawnSo) {
  const fs::path file = corpus_file("reportlab-userguide.pdf");
  const Json objects = objects_of(file);
  Json line;
  for (const Json& object : objects) {
    if (object["kind"] == "path" && line.is_null()) line = object;
  }
  ASSERT_FALSE(line.is_null());
  open(1, file);
  const std::string page = page_id(1);
  // The cover's rule, 72 to 523 along y = 120, stroked black with width 1.
  EXPECT_TRUE(report(1, edit::Apply{secret_text(edit_log(
                            page, Json::array({{{"setPaint", {{"object", ref(line)},
                                                               {"stroke", {{"colour", {1, 0, 0}}}}}}}})))})
                  .changed);
  const fs::path red = write_out(1, "red.pdf");
  for (const Renderer renderer : {Renderer::Pdftoppm, Renderer::Mutool}) {
    const Pixmap before = rendered(renderer, file, 1);
    const Pixmap after = rendered(renderer, red, 1);
    ASSERT_EQ(before.width, after.width);
    const PixelRect rule{72, before.height - 122, 524, before.height - 118};
    // Where the rule inked the page, the red channel is full now and the others keep
    // the ink's coverage.
    std::size_t reddened = 0, otherwise = 0;
    for (int y = rule.y0; y < rule.y1; ++y) {
      for (int x = rule.x0 + 2; x < rule.x1 - 2; ++x) {
        const std::uint8_t* was = before.at(x, y);
        const std::uint8_t* now = after.at(x, y);
        if (was[0] > 250) continue;
        if (now[0] > 250 && now[1] < 250 && now[1] == now[2]) {
          ++reddened;
        } else {
          ++otherwise;
        }
      }
    }
    EXPECT_GT(reddened, 400u);
    EXPECT_EQ(otherwise, 0u);
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(before, after, {rule}), 0u);
  }
  expect_undo_restores(1, file, 1, "red-undone.pdf");

  EXPECT_TRUE(report(1, edit::Apply{secret_text(edit_log(
                            page, Json::array({{{"setPaint", {{"object", ref(line)},
                                                               {"line", {{"width", 2}, {"dash", "dotted"}}}}}}})))})
                  .changed);
  const fs::path dotted = write_out(1, "dotted.pdf");
  EXPECT_EQ(python_json({osmirapdf::testing::python3(), "-c", kDashScript, dotted.string()}),
            Json::parse("[[[0.0, 4.0], 0.0]]"));
  const Pixmap dots = rendered(Renderer::Pdftoppm, dotted, 1);
  int runs = 0;
  bool inked = false;
  for (int x = 72; x < 524; ++x) {
    const bool dark = dots.at(x, dots.height - 120)[0] < 160;
    if (dark && !inked) ++runs;
    inked = dark;
  }
  EXPECT_GT(runs, 50);
}

TEST_F(EngineEditContentTest, AnImageClippedToAnEllipseShowsThePageOutsideIt) {
  const fs::path file = corpus_file("reportlab-userguide.pdf");
  const Json boxes = python_json({osmirapdf::testing::python3(), "-c", kImageBoxes, file.string(), "1"});
  ASSERT_EQ(boxes.size(), 1u);
  const std::string image = boxes.begin().key();
  const Json box = boxes[image];
  const double x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2, k = 0.5523;
  const Json steps = Json::array({
      {{"move", {cx + rx, cy}}},
      {{"curve", {cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry}}},
      {{"curve", {cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy}}},
      {{"curve", {cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry}}},
      {{"curve", {cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy}}},
      "close",
  });
  open(1, file);
  const std::string page = page_id(1);
  EXPECT_TRUE(report(1, edit::Apply{secret_text(edit_log(
                            page, Json::array({{{"setClip", {{"object", ref(named(objects_of(file), image))},
                                                              {"clip", {{"steps", steps}}}}}}})))})
                  .changed);
  const fs::path clipped = write_out(1, "ellipse.pdf");
  for (const Renderer renderer : {Renderer::Pdftoppm, Renderer::Mutool}) {
    const Pixmap before = rendered(renderer, file, 1);
    const Pixmap after = rendered(renderer, clipped, 1);
    std::size_t outside_inked = 0, inside_changed = 0;
    for (int y = static_cast<int>(y0) + 1; y < static_cast<int>(y1) - 1; ++y) {
      for (int x = static_cast<int>(x0) + 1; x < static_cast<int>(x1) - 1; ++x) {
        const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
        const double r = u * u + v * v;
        const std::uint8_t* now = after.at(x, y);
        if (r > 1.1 && (now[0] != 255 || now[1] != 255 || now[2] != 255)) ++outside_inked;
        if (r < 0.9 && !same_pixel(before, x, y, after, x, y)) ++inside_changed;
      }
    }
    EXPECT_EQ(outside_inked, 0u);
    EXPECT_EQ(inside_changed, 0u);
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(before, after, {pixels_of(box, 1)}), 0u);
  }
  expect_undo_restores(1, file, 1, "ellipse-undone.pdf");
}

TEST_F(EngineEditContentTest, MasksComeOffTheImageAndThePath) {
  const fs::path file = dir.path() / "masked.pdf";
  ASSERT_EQ(run_command({osmirapdf::testing::python3(), "-c", kMaskedScript, file.string()}).exit_code, 0);
  const auto listed_before = run_command({"pdfimages", "-list", file.string()});
  ASSERT_NE(listed_before.output.find("smask"), std::string::npos) << listed_before.output;
  const Json objects = objects_of(file);
  ASSERT_EQ(objects.size(), 3u) << objects.dump();
  open(1, file);
  const std::string page = page_id(1);
  EXPECT_TRUE(report(1, edit::Apply{secret_text(edit_log(
                            page, Json::array({{{"removeMask", {{"object", ref(objects[1])}}}},
                                               {{"removeMask", {{"object", ref(objects[2])}}}}})))})
                  .changed);
  const fs::path unmasked = write_out(1, "unmasked.pdf");
  const auto listed = run_command({"pdfimages", "-list", unmasked.string()});
  EXPECT_EQ(listed.output.find("smask"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find(" image "), std::string::npos) << listed.output;
  for (const Renderer renderer : {Renderer::Pdftoppm, Renderer::Mutool}) {
    const Pixmap before = rendered(renderer, file, 1);
    const Pixmap after = rendered(renderer, unmasked, 1);
    // Both white shapes now cover the black page fully; before, their masks let it through.
    for (const auto& [x, y] : {std::pair{25, 25}, std::pair{75, 25}}) {
      EXPECT_LT(before.at(x, y)[0], 200) << x;
      EXPECT_EQ(after.at(x, y)[0], 255) << x;
    }
  }
  expect_undo_restores(1, file, 1, "unmasked-undone.pdf");
  EXPECT_EQ(refusal(1, edit_log(page, Json::array({{{"removeMask", {{"object", ref(objects[0])}}}}}))), "invalid-op");
}

TEST_F(EngineEditContentTest, RefusalsOverThePipe) {
  const fs::path file = corpus_file("reportlab-userguide.pdf");
  const Json objects = objects_of(file);
  open(1, file);
  const std::string page = page_id(1);
  Json stale = ref(objects[0]);
  std::string hash = stale["hash"];
  hash.back() = hash.back() == '0' ? '1' : '0';
  stale["hash"] = hash;
  EXPECT_EQ(refusal(1, edit_log(page, Json::array())), "invalid-op");
  EXPECT_EQ(refusal(1, edit_log(page, Json::array({{{"delete", {{"object", stale}}}}}))), "content-object-stale");
  EXPECT_EQ(refusal(1, edit_log(page, Json::array({{{"replaceImage", {{"object", ref(objects[0])},
                                                                     {"blob", std::string(64, 'a')}}}}}))),
            "invalid-op");
  const std::string gif = add_blob(1, "GIF89a\x01\x00\x01\x00\x00\x00\x00;");
  const Json image = named(objects, python_json({osmirapdf::testing::python3(), "-c", kImageBoxes, file.string(), "1"})
                                        .begin()
                                        .key());
  EXPECT_EQ(refusal(1, edit_log(page, Json::array({{{"replaceImage", {{"object", ref(image)}, {"blob", std::string(64, 'a')}}}}}))),
            "unknown-blob");
  EXPECT_EQ(refusal(1, edit_log(page, Json::array({{{"replaceImage", {{"object", ref(image)}, {"blob", gif}}}}}))),
            "invalid-op");
}

}  // namespace engine_edit_content
}  // namespace
}  // namespace osmirapdf::engine
