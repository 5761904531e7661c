// Images, shapes, pages of other PDFs and text added to real documents by the engine
// program over pipes, and what the trusted tools see of the saved files: pdfimages,
// pdftoppm and mutool draw, pdftotext, pdffonts, qpdf and the ParentTree checker.
// An undo draws the page exactly as before.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::run_command;
using testing::secret_text;

// The pictures: an RGBA PNG whose top half is red and bottom half blue with a
// transparent top-left quarter, and a JPEG stored on its side (red left, blue right)
// whose Exif orientation 6 turns it upright, red on top.
constexpr const char* kImagesScript = R"py(
import sys, subprocess
from PIL import Image
png = Image.new("RGBA", (40, 40), (0, 0, 255, 255))
for y in range(40):
    for x in range(40):
        if y < 20: png.putpixel((x, y), (255, 0, 0, 0 if x < 20 and y < 20 else 255))
for y in range(20):
    for x in range(20, 40): png.putpixel((x, y), (255, 0, 0, 255))
png.save(sys.argv[1])
jpeg = Image.new("RGB", (40, 40), (0, 0, 255))
for y in range(40):
    for x in range(20): jpeg.putpixel((x, y), (255, 0, 0))
exif = Image.Exif()
exif[0x0112] = 6
jpeg.save(sys.argv[2], quality=95, exif=exif)
)py";

// Pixel checks of two renders of the same page at the same size, as JSON.
//   box A B x0 y0 x1 y1: the colours at the box's upper and lower middle, whether its
//     top-left corner shows A, and how many pixels outside the box differ.
//   behind A B x0 y0 x1 y1: inside the box, the dark pixels of A, those that are no
//     longer dark in B, A's white pixels and those B fills.
//   same A B: the number of pixels that differ.
//   scaled SOURCE B x0 y0: B's pixels from (x0, y0) against SOURCE's, their mean
//     difference, SOURCE's dark pixels and how many of them B shows dark.
constexpr const char* kPixelsScript = R"py(
import sys, json
from PIL import Image
mode = sys.argv[1]
a = Image.open(sys.argv[2]).convert("RGB")
b = Image.open(sys.argv[3]).convert("RGB")
dark = lambda p: sum(p) < 240
if mode == "same":
    print(json.dumps({"size": a.size == b.size, "differ": sum(1 for p, q in zip(a.getdata(), b.getdata()) if p != q)}))
elif mode == "box":
    x0, y0, x1, y1 = map(int, sys.argv[4:8])
    differ = 0
    for y in range(a.size[1]):
        for x in range(a.size[0]):
            if x0 - 2 <= x < x1 + 2 and y0 - 2 <= y < y1 + 2: continue
            p, q = a.getpixel((x, y)), b.getpixel((x, y))
            if max(abs(p[i] - q[i]) for i in range(3)) > 8: differ += 1
    mid = (x0 + x1) // 2
    corner = all(a.getpixel((x, y)) == b.getpixel((x, y)) for x in range(x0 + 2, x0 + 8) for y in range(y0 + 2, y0 + 8))
    print(json.dumps({"top": b.getpixel((mid + 10, y0 + 10)), "bottom": b.getpixel((mid, y1 - 10)),
                      "corner": corner, "outside": differ, "size": a.size == b.size}))
elif mode == "behind":
    x0, y0, x1, y1 = map(int, sys.argv[4:8])
    counts = {"dark": 0, "lost": 0, "white": 0, "filled": 0}
    for y in range(y0, y1):
        for x in range(x0, x1):
            p, q = a.getpixel((x, y)), b.getpixel((x, y))
            if dark(p):
                counts["dark"] += 1
                if not dark(q): counts["lost"] += 1
            elif min(p) > 250:
                counts["white"] += 1
                if q[2] < 100 and q[0] > 200 and q[1] > 200: counts["filled"] += 1
    print(json.dumps(counts))
elif mode == "scaled":
    x0, y0 = map(int, sys.argv[4:6])
    w, h = a.size[0] - 4, a.size[1] - 4
    total, ink_a, kept = 0, 0, 0
    for y in range(2, h):
        for x in range(2, w):
            p, q = a.getpixel((x, y)), b.getpixel((x0 + x, y0 + y))
            total += sum(abs(p[i] - q[i]) for i in range(3)) / 3
            ink_a += dark(p)
            kept += dark(p) and dark(q)
    print(json.dumps({"mean": total / ((w - 2) * (h - 2)), "ink": ink_a, "kept": kept}))
)py";

// Shared steps for the tests below: a test opens a document, applies an edit log, writes the
// result out, has both renderers draw the original and the edited file, and lets a Python script
// judge the pixels. The C++ side holds no image code, so a new kind of pixel check means a new
// mode in kPixelsScript.
class EngineAddedContentTest : public testing::EngineEditSession {
 protected:
  records::EditReport apply(protocol::DocId doc, const std::string& log) {
    return report(doc, edit::Apply{secret_text(log)});
  }
  // The page drawn at `dpi` by pdftoppm and by mutool, as files.
  std::array<fs::path, 2> draw(const fs::path& file, int page, int dpi = 72) {
    // The name comes from the file's stem, the page and the dpi: guide.pdf, page 1 at 144 dpi,
    // gives "guide-1-144-poppler.png". The folder plays no part, so two files being compared must
    // have different stems. Otherwise the second drawing would replace the first and the
    // comparison would look at one picture twice.
    const std::string stem = (dir.path() / (file.stem().string() + "-" + std::to_string(page) + "-" +
                                            std::to_string(dpi)))
                                 .string();
    const std::string number = std::to_string(page);
    // With -singlefile pdftoppm adds no page number to the name and puts ".png" on the stem
    // itself, whereas mutool is handed the complete file name. Both names are therefore known here
    // without searching the folder.
    const auto poppler = run_command({"pdftoppm", "-r", std::to_string(dpi), "-f", number, "-l", number,
                                      "-singlefile", "-png", file.string(), stem + "-poppler"});
    EXPECT_EQ(poppler.exit_code, 0) << poppler.output;
    const auto mu = run_command(
        {"mutool", "draw", "-q", "-r", std::to_string(dpi), "-o", stem + "-mu.png", file.string(), number});
    EXPECT_EQ(mu.exit_code, 0) << mu.output;
    return {stem + "-poppler.png", stem + "-mu.png"};
  }
  Json pixels(std::vector<std::string> args) {
    // The interpreter, "-c" and the script go in front, which makes the caller's first argument
    // sys.argv[1], the mode. The vector is taken by value, so the insertion does not show in the
    // caller's copy.
    args.insert(args.begin(), {osmirapdf::testing::python3(), "-c", kPixelsScript});
    const auto ran = run_command(args);
    EXPECT_EQ(ran.exit_code, 0) << ran.output;
    // A failed run yields an empty object, and callers read numbers with a default that fails
    // their check: -1 where 0 is expected, 255.0 where a small mean is.
    return ran.exit_code == 0 ? Json::parse(ran.output) : Json::object();
  }
  // Every render of `edited` against the same of `original` answers `args`.
  std::vector<Json> compare(const std::string& mode, const fs::path& original, const fs::path& edited, int page,
                            const std::vector<std::string>& args, int dpi = 72) {
    const auto before = draw(original, page, dpi);
    const auto after = draw(edited, page, dpi);
    std::vector<Json> found;
    // Index 0 is pdftoppm and 1 is mutool in both arrays, so a drawing is compared only with one
    // made by the same renderer. The two anti-alias differently, and a comparison across them
    // would count those differences as edits.
    for (std::size_t tool = 0; tool < 2; ++tool) {
      std::vector<std::string> command{mode, before[tool].string(), after[tool].string()};
      command.insert(command.end(), args.begin(), args.end());
      found.push_back(pixels(command));
    }
    return found;
  }
  void expect_undo_draws_as_before(protocol::DocId doc, const fs::path& original, int page, const std::string& name) {
    // One undo takes back the whole last log, however many ops it held. The comparison then allows
    // no differing pixel at all, unlike the "box" mode with its tolerance of 8 levels. The
    // document is left in the undone state, so a caller that wants to go on from the edit has to
    // apply it again.
    EXPECT_TRUE(report(doc, edit::Undo{}).reversal.has_value());
    const fs::path undone = write_out(doc, name);
    for (const Json& found : compare("same", original, undone, page, {})) {
      EXPECT_EQ(found.value("differ", -1), 0) << name << ": " << found.dump();
    }
  }
  static std::string object_log(const std::string& op, const std::string& args) {
    return testing::one_op_log(op, args);
  }
};

// The matrix gives a square 100 points wide with its displayed top-left corner at (72, 72), so at
// 72 dpi it fills pixels 72 to 172 both ways. The text in `rest` is spliced in before "modified"
// and must be empty or end with a comma, such as "alt":"decorative", with its comma. The other
// arguments are not escaped either, so they may hold no quotes.
std::string image_args(const std::string& id, const std::string& page, const std::string& blob,
                       const std::string& rest = "") {
  return R"({"id":")" + id + R"(","page":")" + page + R"(","object":{"image":{"blob":")" + blob +
         R"("}},"matrix":[100,0,0,100,72,72],)" + rest + R"("modified":"D:20261214170000Z"})";
}

// The limits leave room for JPEG loss and colour rounding, yet the white of a page fails them:
// (255, 255, 255) is red enough, but its green is not under 60.
bool reddish(const Json& pixel) { return pixel[0] > 200 && pixel[1] < 60 && pixel[2] < 60; }
bool bluish(const Json& pixel) { return pixel[0] < 60 && pixel[1] < 60 && pixel[2] > 200; }

// Runs four combinations, a PNG with transparency and a JPEG with an Exif orientation, each on an
// upright and on a turned page. The same matrix and the same expected box serve all four, which
// shows that placing follows the page as displayed and not its raw coordinates.
TEST_F(EngineAddedContentTest, ImagesStandUprightAtTheirPlaceOnPlainAndTurnedPages) {
  const fs::path png = dir.path() / "rgba.png";
  const fs::path jpeg = dir.path() / "turned.jpg";
  const auto made = run_command({osmirapdf::testing::python3(), "-c", kImagesScript, png.string(), jpeg.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const fs::path plain = corpus_file("asymptote.pdf");
  const fs::path turned = dir.path() / "asymptote-turned.pdf";
  // qpdf adds 90 degrees to the first page's rotation and leaves its content stream as it was. An
  // image placed without regard to that rotation would land elsewhere and lie on its side.
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(
      run_command({"qpdf", "--rotate=+90:1", plain.string(), turned.string()})));

  // The number goes up at the end of each pass, so every combination is opened as a document of
  // its own, 1 to 4, and no edit or undo history carries over.
  protocol::DocId doc = 1;
  for (const fs::path& original : {plain, turned}) {
    for (const fs::path& image : {png, jpeg}) {
      SCOPED_TRACE(original.filename().string() + " " + image.filename().string());
      open(doc, original);
      const std::string blob = add_blob(doc, osmirapdf::testing::read_file(image));
      const records::EditReport added =
          apply(doc, object_log("addContentObject", image_args("picture", page_id(doc), blob)));
      EXPECT_TRUE(added.changed);
      const std::string name = original.stem().string() + "-" + image.extension().string().substr(1);
      const fs::path out = write_out(doc, name + ".pdf");

      const std::string listed = run_command({"pdfimages", "-f", "1", "-l", "1", "-list", out.string()}).output;
      // The spaces are the column padding of pdfimages' table: width, height, then colour space.
      // Both pictures are 40 by 40, so one pattern serves the PNG and the JPEG, and it shows that
      // the pixels were stored at full size and not resampled to the 100-point square.
      EXPECT_NE(listed.find("   40    40  rgb "), std::string::npos) << listed;
      const bool alpha = image == png;
      // pdfimages lists an alpha channel as an image of its own with the type smask. The PNG must
      // have one to keep its transparent quarter, and the JPEG, which has no alpha, must not gain
      // one.
      EXPECT_EQ(listed.find("smask") != std::string::npos, alpha) << listed;

      // A turned page is 792 wide as displayed: the square keeps its place from the
      // displayed top-left corner either way.
      for (const Json& found : compare("box", original, out, 1, {"72", "72", "172", "172"})) {
        EXPECT_TRUE(found.value("size", false)) << found.dump();
        // The upper sample lies at (132, 82), ten pixels right of the middle, because the PNG's
        // top-left quarter is transparent and would show the page there. The lower sample is at
        // (122, 162).
        EXPECT_TRUE(reddish(found["top"])) << found.dump();
        EXPECT_TRUE(bluish(found["bottom"])) << found.dump();
        // The corner is the patch from 74 to 79 both ways. It equals the original page only where
        // the PNG is transparent; the JPEG paints it red, so the expected answer is the same flag
        // as for the smask.
        EXPECT_EQ(found.value("corner", false), alpha) << found.dump();
        // The script skips a margin of two pixels around the box and ignores changes of up to 8
        // levels, so anti-aliased edges do not count as damage to the rest of the page.
        EXPECT_EQ(found.value("outside", -1), 0) << found.dump();
      }
      expect_undo_draws_as_before(doc, original, 1, name + "-undone.pdf");
      ++doc;
    }
  }
}

TEST_F(EngineAddedContentTest, AShapeBehindTheTextLeavesTheGlyphsDark) {
  const fs::path original = corpus_file("reportlab-userguide.pdf");
  open(1, original);
  // Pages are counted from 0 here and from 1 by the renderers: index 2 is the page that compare()
  // draws as page 3 further down.
  const std::string page = page_id(1, 2);
  const std::string shape =
      R"({"shape":{"path":{"rect":{"rect":[0,0,480,250],"radius":12}},"fill":[1,1,0],)"
      R"("stroke":{"color":[0,0,1],"width":3,"dash":"dashed"}}})";
  // The matrix only shifts the shape, so the 480 by 250 rectangle covers 60 to 540 across and 150
  // to 400 down. The box checked below is inset by 6 on each side, past the 1.5 points that half
  // of the 3-point stroke reaches inward. Its corners clear the rounding too: they lie about 8.5
  // points from the centre of the 12-point arc, short of the stroke's inner edge at 10.5.
  const std::string args = R"({"id":"band","page":")" + page + R"(","object":)" + shape +
                           R"(,"matrix":[1,0,0,1,60,150],"layer":"behind","modified":"D:20261214170000Z"})";
  EXPECT_TRUE(apply(1, object_log("addContentObject", args)).changed);
  const fs::path out = write_out(1, "band.pdf");
  // Inside the stroke, in layout points at 72 dpi.
  for (const Json& found : compare("behind", original, out, 3, {"66", "156", "534", "394"})) {
    // This guards the next check: with no dark pixels in the box, "lost" would be 0 whatever the
    // layer order. A shape drawn in front would cover the glyphs with yellow and make that count
    // large.
    EXPECT_GT(found.value("dark", 0), 500) << found.dump();
    EXPECT_EQ(found.value("lost", -1), 0) << found.dump();
    // A white pixel counts as filled when it has turned yellow, with red and green above 200 and
    // blue below 100. More than nine tenths must have done so, for example over 900 of 1000.
    // Without this check a shape that was never drawn would pass.
    EXPECT_GT(found.value("filled", 0), found.value("white", 0) * 9 / 10) << found.dump();
  }
  expect_undo_draws_as_before(1, original, 3, "band-undone.pdf");
}

TEST_F(EngineAddedContentTest, APageOfAnotherPdfIsDrawnScaledIntoItsBox) {
  const fs::path source = corpus_file("reportlab-userguide.pdf");
  const fs::path original = corpus_file("asymptote.pdf");
  open(1, original);
  const std::string blob = add_blob(1, osmirapdf::testing::read_file(source));
  // Half the A4 page's size, 36 points in: 72 pixels in at 144 dpi, the page's own size.
  const std::string args = R"({"id":"guide","page":")" + page_id(1) + R"(","object":{"form":{"blob":")" + blob +
                           R"(","page":1}},"matrix":[297.638,0,0,420.945,36,36],"alt":"decorative",)"
                           R"("modified":"D:20261214170000Z"})";
  // The form's "page":1 counts from 0 and means the second page of the source, which is why page 2
  // of the source is drawn for the comparison.
  EXPECT_TRUE(apply(1, object_log("addContentObject", args)).changed);
  const fs::path out = write_out(1, "guide.pdf");
  // At 144 dpi a point is two pixels, so the 297.638 by 420.945 box becomes about 595 by 842
  // pixels, and its 36-point offset becomes the 72 passed to the "scaled" mode. That matches the
  // source page at 72 dpi pixel for pixel, and no resizing is needed before comparing.
  const auto shown = draw(out, 1, 144);
  const auto page2 = draw(source, 2, 72);
  for (std::size_t tool = 0; tool < 2; ++tool) {
    const Json found = pixels({"scaled", page2[tool].string(), shown[tool].string(), "72", "72"});
    // Enough dark pixels in the source keep the last check from passing on a nearly blank page.
    // The mean difference, out of 255, rules out a form that is shifted or scaled wrongly, and the
    // share kept shows that the glyphs themselves came out dark.
    EXPECT_GT(found.value("ink", 0), 5000) << found.dump();
    EXPECT_LT(found.value("mean", 255.0), 12.0) << found.dump();
    // The form covers nothing: the target page's own text shows through where the source is white.
    EXPECT_GT(found.value("kept", 0), found.value("ink", 0) * 9 / 10) << found.dump();
  }
  expect_undo_draws_as_before(1, original, 1, "guide-undone.pdf");
}

// Splits at white space and counts repeats, so a word that occurs three times on a page and only
// twice after an edit is noticed, which a plain search for the word would not do.
std::map<std::string, int> word_counts(const std::string& text) {
  std::map<std::string, int> counts;
  std::istringstream words(text);
  for (std::string word; words >> word;) ++counts[word];
  return counts;
}

TEST_F(EngineAddedContentTest, AddedTextIsReadBackWithItsFontsAndThePageKeepsItsWords) {
  const fs::path original = corpus_file("asymptote.pdf");
  open(1, original);
  // The \n in this raw string reaches the engine as a JSON escape and breaks the line there. The
  // two runs have different weights but share the first line, so finding "Reviewed copy sent back"
  // as one phrase shows that the second run follows straight on from the first.
  const std::string args =
      R"({"id":"note","page":")" + page_id(1) +
      R"(","rect":[72,600,400,700],"runs":[{"text":"Reviewed copy ","bold":true},{"text":"sent back\nwith two lines"}],)"
      R"("size":14,"modified":"D:20261214170000Z"})";
  EXPECT_TRUE(apply(1, object_log("addText", args)).changed);
  const fs::path out = write_out(1, "text.pdf");
  const auto text_of = [](const fs::path& file) {
    return run_command({"pdftotext", "-f", "1", "-l", "1", file.string(), "-"}).output;
  };
  const std::string text = text_of(out);
  EXPECT_NE(text.find("Reviewed copy sent back"), std::string::npos) << text;
  EXPECT_NE(text.find("with two lines"), std::string::npos) << text;
  auto counts = word_counts(text);
  for (const auto& [word, count] : word_counts(text_of(original))) {
    // The new text may repeat words of the page, so counts may grow but not shrink. Indexing the
    // map gives 0 for a word that is gone, which fails the check and names the word.
    EXPECT_GE(counts[word], count) << word;
  }

  const std::string fonts = run_command({"pdffonts", "-f", "1", "-l", "1", out.string()}).output;
  // The newline ties the match to the start of a table row and the space ends the name. Hence the
  // Helvetica-Bold row cannot stand in for Helvetica, nor can a name carrying a subset prefix.
  EXPECT_NE(fonts.find("\nHelvetica "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("\nHelvetica-Bold "), std::string::npos) << fonts;
  expect_undo_draws_as_before(1, original, 1, "text-undone.pdf");
}

TEST_F(EngineAddedContentTest, TheArrayFormAddsWhatTheObjectFormAdds) {
  const fs::path original = corpus_file("reportlab-userguide.pdf");
  open(1, original);
  open(2, original);
  // The page id is read from document 1 and used in both logs. That works only if the same file
  // opened twice gives its pages the same ids.
  const std::string page = page_id(1);
  const std::string shape = R"({"shape":{"path":{"polygon":{"points":[[0,0],[50,0],[25,40]]}},"fill":[0,0.5,0]}})";
  const std::string object =
      R"({"op":"addContentObject","args":{"id":"tri","page":")" + page + R"(","object":)" + shape +
      R"(,"matrix":[1,0,0,1,100,100],"opacity":0.5,"layer":"behind","alt":{"text":"A triangle"},"modified":"D:2026"}},)"
      R"({"op":"addText","args":{"id":"t","page":")" + page +
      R"(","rect":[100,200,300,240],"runs":[{"text":"Both forms"}],"align":"center","fonts":["times"],"color":[1,0,0],)"
      R"("tag":"artifact","modified":"D:2026"}})";
  // The array form is positional, so every argument up to the last one used has to be written out.
  // The 12 after the fonts is the text size, which the object form above leaves out; the saved
  // bytes can agree only while 12 is also the default size. Changing that default means changing
  // this number.
  const std::string array = R"(["addContentObject",["tri",")" + page + R"(",)" + shape +
                            R"(,[1,0,0,1,100,100],0.5,"behind",{"text":"A triangle"},"D:2026"]],)"
                            R"(["addText",["t",")" + page +
                            R"(",[100,200,300,240],[["Both forms"]],"center",["times"],12,[1,0,0],"artifact","D:2026"]])";
  const records::EditReport by_object = apply(1, R"({"v":1,"ops":[)" + object + "]}");
  const records::EditReport by_array = apply(2, R"({"v":1,"ops":[)" + array + "]}");
  EXPECT_TRUE(by_object.changed);
  EXPECT_EQ(by_array, by_object);

  records::SaveRequest request;
  // Both saves get the same date and instance id, since values made afresh for each save would
  // differ and hide whether the two forms wrote the same content.
  request.metadata_date = "2026-12-14T17:00:00Z";
  request.instance_id = std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::array<std::string, 2> bytes;
  for (protocol::DocId doc : {1, 2}) {
    const auto answer = saved(doc, protocol::save_job::Write{request});
    const auto* written = std::get_if<records::answer::Written>(&answer);
    ASSERT_NE(written, nullptr);
    bytes[doc - 1] = fetch_all(doc, written->written.len, 16u << 20);
  }
  // Two empty results would also be equal, so the first is checked for content. The comparison
  // itself uses EXPECT_TRUE because EXPECT_EQ would print both binary files on a failure.
  EXPECT_FALSE(bytes[0].empty());
  EXPECT_TRUE(bytes[0] == bytes[1]) << "the two forms saved different bytes";
}

// A PDF/UA file as weasyprint writes it: its one page's text in a P element.
fs::path tagged_file(const fs::path& folder) {
  const fs::path html = folder / "tagged.html";
  // PDF/UA asks for a document language and a title, which the lang attribute and the title
  // element supply. The heading and the paragraph give the file a structure tree to which later
  // additions are compared.
  osmirapdf::testing::write_file(html, R"(<html lang="en"><head><title>Added</title></head><body>
<h1>Added content</h1><p>A paragraph of text that stays where it is.</p></body></html>)");
  const fs::path pdf = folder / "tagged.pdf";
  const auto made = run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), pdf.string()});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return pdf;
}

// The structure elements under the document element: type, Alt and K, one a line.
constexpr const char* kElementsScript = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
def walk(node, depth=0):
    if depth > 40 or not isinstance(node, pikepdf.Dictionary): return
    if node.get("/Type") == "/StructElem" and node.get("/S") in ("/Figure", "/P") and isinstance(node.get("/K"), int):
        print(str(node.S), str(node.get("/Alt", "-")), int(node.K), node.Pg.objgen == pdf.pages[0].obj.objgen)
    kids = node.get("/K")
    for kid in (kids if isinstance(kids, pikepdf.Array) else [kids]): walk(kid, depth + 1)
walk(pdf.Root.StructTreeRoot)
contents = pdf.pages[0].obj.Contents
streams = list(contents) if isinstance(contents, pikepdf.Array) else [contents]
print("contents", b"/Artifact" in b"".join(s.read_bytes() for s in streams))
)py";

TEST_F(EngineAddedContentTest, APdfUaFileGetsAFigureAnArtifactAndAParagraph) {
  const fs::path original = tagged_file(dir.path());
  const fs::path png = dir.path() / "rgba.png";
  // The script writes both pictures in one run, so it needs a path for the JPEG even though this
  // test uses only the PNG.
  ASSERT_EQ(run_command({osmirapdf::testing::python3(), "-c", kImagesScript, png.string(),
                         (dir.path() / "unused.jpg").string()})
                .exit_code,
            0);
  const auto elements = [&](const fs::path& file) {
    return run_command({osmirapdf::testing::python3(), "-c", kElementsScript, file.string()}).output;
  };
  const std::string before = elements(original);
  open(1, original);
  const std::string blob = add_blob(1, osmirapdf::testing::read_file(png));
  const std::string page = page_id(1);

  // In a PDF/UA file an image has to say what it shows or that it is decorative. This one does
  // neither, and the refusal must leave the structure as it was, which the next check reads from a
  // saved copy.
  EXPECT_EQ(refusal(1, object_log("addContentObject", image_args("bare", page, blob))), "content-needs-alt-text");
  EXPECT_EQ(elements(write_out(1, "refused.pdf")), before);

  // One log adds a described image, a decorative image and a text, with both images taken from the
  // same blob. The three outcomes expected are a Figure element, an artifact with no element, and
  // a P element.
  const std::string log = R"({"v":1,"ops":[{"op":"addContentObject","args":)" +
                          image_args("logo", page, blob, R"("alt":{"text":"A red and blue logo"},)") +
                          R"(},{"op":"addContentObject","args":)" +
                          image_args("dots", page, blob, R"("alt":"decorative",)") +
                          R"(},{"op":"addText","args":{"id":"note","page":")" + page +
                          R"(","rect":[72,400,400,440],"runs":[{"text":"An added note"}],"modified":"D:2026"}}]})";
  EXPECT_TRUE(apply(1, log).changed);
  const fs::path out = write_out(1, "tagged-added.pdf");
  const std::string after = elements(out);
  // Two new elements beside weasyprint's own: the figure with its text and the paragraph.
  EXPECT_NE(after.find("/Figure A red and blue logo "), std::string::npos) << after;
  // The script prints "-" for an element without alternate text, so this line would appear if the
  // decorative image had been given a Figure of its own.
  EXPECT_EQ(after.find("/Figure -"), std::string::npos) << after;
  EXPECT_NE(after.find("contents True"), std::string::npos) << after;
  std::istringstream lines_before(before), lines_after(after);
  int counted_before = 0, counted_after = 0, paragraphs_before = 0, paragraphs_after = 0;
  for (std::string line; std::getline(lines_before, line);) {
    // Element lines start with a slash, and the closing "contents" line does not, so it stays out
    // of the count. The comparison adds 1 when it is true.
    counted_before += line.starts_with("/");
    paragraphs_before += line.starts_with("/P ");
  }
  for (std::string line; std::getline(lines_after, line);) {
    counted_after += line.starts_with("/");
    paragraphs_after += line.starts_with("/P ");
  }
  // The described image and the text add one element each and the decorative image none, which
  // makes two. The paragraph count below then grows by one alone.
  EXPECT_EQ(counted_after, counted_before + 2) << before << "\n" << after;
  EXPECT_EQ(paragraphs_after, paragraphs_before + 1) << after;
  const auto checked =
      run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, out.string()});
  EXPECT_EQ(checked.output, "ok\n");
}


// Two PNGs: 40 by 40 with a red left half and a blue right half, and 20 by 20 green.
constexpr const char* kHalvesScript = R"py(
import sys
from PIL import Image
halves = Image.new("RGB", (40, 40), (0, 0, 255))
for y in range(40):
    for x in range(20): halves.putpixel((x, y), (255, 0, 0))
halves.save(sys.argv[1])
Image.new("RGB", (20, 20), (0, 255, 0)).save(sys.argv[2])
)py";

// The pixels at the given points of a picture, as a JSON list of [r, g, b].
constexpr const char* kColoursScript = R"py(
import sys, json
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
points = list(map(int, sys.argv[2:]))
print(json.dumps([image.getpixel((points[i], points[i + 1])) for i in range(0, len(points), 2)]))
)py";

// What qpdf's JSON shows of the first page: the ids of the added items in /Contents
// order (from each placing stream's form record), its ExtGState names, and the
// number of content streams that set a graphics state.
constexpr const char* kQpdfPageScript = R"py(
import sys, json, base64, re, subprocess
out = subprocess.run(["qpdf", "--json=2", "--json-stream-data=inline", "--decode-level=generalized", sys.argv[1]],
                     capture_output=True, check=True).stdout
document = json.loads(out)
objects = document["qpdf"][1]
def value(x):
    if isinstance(x, str) and x.endswith(" R"):
        entry = objects["obj:" + x]
        return entry["stream"] if "stream" in entry else entry["value"]
    return x
def dictionary(x):
    x = value(x)
    return x["dict"] if isinstance(x, dict) and "dict" in x else x
page = dictionary(document["pages"][0]["object"])
resources = dictionary(page.get("/Resources", {}))
xobjects = dictionary(resources.get("/XObject", {}))
contents = page["/Contents"]
contents = contents if isinstance(contents, list) else [contents]
ids, setters = [], 0
for ref in contents:
    data = base64.b64decode(value(ref).get("data", "")).decode("latin-1")
    setters += bool(re.search(r" gs\b", data))
    drawn = re.fullmatch(r"\s*q [-\d. ]+ cm( /\S+ gs)?( /\S+ <<[^>]*>> BDC)? /(\S+) Do( EMC)? Q\s*", data)
    if not drawn or ("/" + drawn.group(3)) not in xobjects: continue
    form = dictionary(xobjects["/" + drawn.group(3)])
    record = dictionary(dictionary(dictionary(form.get("/PieceInfo", {})).get("/OsmiraPDF", {})).get("/Private", {}))
    ids.append(str(record.get("/Id", "?"))[2:])
print(json.dumps({"ids": ids, "states": sorted(dictionary(resources.get("/ExtGState", {})).keys()), "setters": setters}))
)py";

// The first page's ParentTree array, an entry a word: "null", or the element's type and
// alternate text ("Figure:Second_words").
constexpr const char* kParentArrayScript = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
def find(node, key, depth=0):
    if depth > 40: return None
    nums = node.get("/Nums")
    if nums is not None:
        for i in range(0, len(nums) - 1, 2):
            if int(nums[i]) == key: return nums[i + 1]
    for kid in node.get("/Kids", []):
        found = find(kid, key, depth + 1)
        if found is not None: return found
    return None
entries = find(pdf.Root.StructTreeRoot.ParentTree, int(pdf.pages[0].obj.StructParents))
print(" ".join(str(e.get("/S"))[1:] + ":" + str(e.get("/Alt", "")).replace(" ", "_") if isinstance(e, pikepdf.Dictionary)
               else "null" for e in entries))
)py";

// Adds what tests of later changes need: step() chains edits, each checked by an undo, and the
// readers show colours, structure and content streams. Deriving from the fixture above reuses its
// helpers without running its tests again, as those are registered under the other class.
class EngineUpdatedContentTest : public EngineAddedContentTest {
 protected:
  // halves.png, and green.png beside it.
  fs::path halves_png() {
    const fs::path halves = dir.path() / "halves.png";
    const auto made = run_command(
        {osmirapdf::testing::python3(), "-c", kHalvesScript, halves.string(), (dir.path() / "green.png").string()});
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return halves;
  }
  std::string elements(const fs::path& file) {
    return run_command({osmirapdf::testing::python3(), "-c", kElementsScript, file.string()}).output;
  }
  // Like pixels(), but for any script that prints a single JSON value. The scripts that print
  // plain lines, for the structure elements and the ParentTree array, are run directly because
  // their output would not parse.
  Json run_python(const char* script, std::vector<std::string> args) {
    args.insert(args.begin(), {osmirapdf::testing::python3(), "-c", script});
    const auto ran = run_command(args);
    EXPECT_EQ(ran.exit_code, 0) << ran.output;
    return ran.exit_code == 0 ? Json::parse(ran.output) : Json::array();
  }
  // The colours at layout points (72 dpi) in both renderers' drawings of the page.
  std::array<Json, 2> colours(const fs::path& file, int page, std::vector<std::string> points) {
    // `points` is a flat list of x and y, so {"122", "122", "375", "350"} asks for two pixels. The
    // result is indexed by renderer first, then by point: found[1][0] is mutool's colour at the
    // first one.
    const auto drawn = draw(file, page);
    std::array<Json, 2> found;
    for (std::size_t tool = 0; tool < 2; ++tool) {
      std::vector<std::string> args{drawn[tool].string()};
      args.insert(args.end(), points.begin(), points.end());
      found[tool] = run_python(kColoursScript, args);
    }
    return found;
  }
  std::string parent_array(const fs::path& file) {
    const auto ran = run_command({osmirapdf::testing::python3(), "-c", kParentArrayScript, file.string()});
    EXPECT_EQ(ran.exit_code, 0) << ran.output;
    return ran.output;
  }
  void expect_parent_tree_ok(const fs::path& file) {
    const auto checked = run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, file.string()});
    EXPECT_EQ(checked.output, "ok\n") << file.filename();
  }
  // The log applied and saved as `name`; then undone, which must draw the page as
  // `before` did, and applied again. Answers the saved file.
  fs::path step(protocol::DocId doc, const fs::path& before, int page, const std::string& log,
                const std::string& name) {
    // `before` must show the document as it stands now, since the undo is compared with it;
    // callers therefore pass the file the previous step answered. The undo check leaves the edit
    // taken back, and so the log is applied a second time before returning. `name` must be new for
    // each step, as it names the saved files and their drawings.
    EXPECT_TRUE(apply(doc, log).changed) << name;
    const fs::path out = write_out(doc, name + ".pdf");
    expect_undo_draws_as_before(doc, before, page, name + "-undone.pdf");
    EXPECT_TRUE(apply(doc, log).changed) << name;
    return out;
  }
  static std::string update_log(const std::string& id, const std::string& page, const std::string& fields) {
    // `fields` goes in front of "modified" and must end with a comma. Only the fields named are
    // meant to change: the tests rely on an image that was moved staying at its new place when a
    // later log sets nothing but its opacity or crop.
    return object_log("updateContentObject", R"({"id":")" + id + R"(","page":")" + page + R"(",)" + fields +
                                                 R"("modified":"D:20270101120000Z"})");
  }
};

bool greenish(const Json& pixel) { return pixel[0] < 60 && pixel[1] > 200 && pixel[2] < 60; }

TEST_F(EngineUpdatedContentTest, AnImageMovesFadesRecropsAndTakesNewBytes) {
  const fs::path halves = halves_png();
  // halves_png() has written this file too, so it must be called before the path is read.
  const fs::path green = dir.path() / "green.png";
  const fs::path original = corpus_file("asymptote.pdf");
  open(1, original);
  const std::string page = page_id(1);
  const std::string blob = add_blob(1, osmirapdf::testing::read_file(halves));
  const std::string green_blob = add_blob(1, osmirapdf::testing::read_file(green));
  EXPECT_TRUE(apply(1, object_log("addContentObject", image_args("pic", page, blob))).changed);
  fs::path current = write_out(1, "pic.pdf");
  // Taken after the image was added at full opacity but before any fading, so it holds just the
  // graphics states the page has without one for the image. The later steps are measured against
  // it.
  const Json states_before = run_python(kQpdfPageScript, {current.string()})["states"];

  // Moved from 72..172 to 300..400: the old place shows the page again.
  current = step(1, current, 1, update_log("pic", page, R"("matrix":[100,0,0,100,300,300],)"), "moved");
  // The point (122, 122) lies inside the old square and (375, 350) in the right half of the new
  // one. Their colours on the untouched page tell later whether the page shows through at these
  // places.
  const auto page_colours = colours(original, 1, {"122", "122", "375", "350"});
  auto seen = colours(current, 1, {"122", "122", "325", "350", "375", "350"});
  for (std::size_t tool = 0; tool < 2; ++tool) {
    EXPECT_EQ(seen[tool][0], page_colours[tool][0]) << seen[tool].dump();
    EXPECT_TRUE(reddish(seen[tool][1])) << seen[tool].dump();
    EXPECT_TRUE(bluish(seen[tool][2])) << seen[tool].dump();
  }

  // Half transparent, then opaque again: the state leaves the page's resources.
  current = step(1, current, 1, update_log("pic", page, R"("opacity":0.5,)"), "faded");
  Json shown = run_python(kQpdfPageScript, {current.string()});
  // Half opacity needs one more graphics state in the resources and one content stream that sets
  // it. Going back to opacity 1 must remove both, so repeated fading does not pile up unused
  // states.
  EXPECT_EQ(shown["states"].size(), states_before.size() + 1) << shown.dump();
  EXPECT_EQ(shown["setters"], 1) << shown.dump();
  current = step(1, current, 1, update_log("pic", page, R"("opacity":1,)"), "opaque");
  shown = run_python(kQpdfPageScript, {current.string()});
  EXPECT_EQ(shown["states"], states_before) << shown.dump();
  EXPECT_EQ(shown["setters"], 0) << shown.dump();

  // The left half only, then the whole image again.
  current = step(1, current, 1, update_log("pic", page, R"("crop":[0,0,0.5,1],)"), "cropped");
  seen = colours(current, 1, {"325", "350", "375", "350"});
  for (std::size_t tool = 0; tool < 2; ++tool) {
    EXPECT_TRUE(reddish(seen[tool][0])) << seen[tool].dump();
    EXPECT_EQ(seen[tool][1], page_colours[tool][1]) << seen[tool].dump();
  }
  current = step(1, current, 1, update_log("pic", page, R"("crop":null,)"), "uncropped");
  seen = colours(current, 1, {"375", "350"});
  for (std::size_t tool = 0; tool < 2; ++tool) EXPECT_TRUE(bluish(seen[tool][0])) << seen[tool].dump();

  // Only the bytes change here. The matrix still sets a 100-point square, so the 20 by 20 picture
  // fills the same place and both sample points turn green. The old 40 by 40 image must also be
  // gone from the page's images, not just hidden.
  current = step(1, current, 1, update_log("pic", page, R"("blob":")" + green_blob + R"(",)"), "green");
  const std::string listed = run_command({"pdfimages", "-f", "1", "-l", "1", "-list", current.string()}).output;
  EXPECT_NE(listed.find("   20    20  rgb "), std::string::npos) << listed;
  EXPECT_EQ(listed.find("   40    40  rgb "), std::string::npos) << listed;
  seen = colours(current, 1, {"325", "350", "375", "350"});
  for (std::size_t tool = 0; tool < 2; ++tool) {
    EXPECT_TRUE(greenish(seen[tool][0]) && greenish(seen[tool][1])) << seen[tool].dump();
  }
}

// The words of the first page with their boxes, from pdftotext -bbox.
std::vector<std::pair<std::string, double>> word_tops(const fs::path& file) {
  const std::string html = run_command({"pdftotext", "-bbox", "-f", "1", "-l", "1", file.string(), "-"}).output;
  std::vector<std::pair<std::string, double>> words;
  for (std::size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
    // The 6 is the length of the text yMin=" and stod stops at the closing quote. Only the top of
    // each box is kept, measured by pdftotext downwards from the top of the page.
    const std::size_t y = html.find("yMin=\"", at) + 6;
    const std::size_t text = html.find('>', at) + 1;
    words.emplace_back(html.substr(text, html.find('<', text) - text), std::stod(html.substr(y)));
  }
  return words;
}

// Answers the first match, so a word that also occurs earlier on the page would give the wrong
// place; the callers pick words expected only in the added text. If nothing matches, the test is
// marked as failed and goes on with -1.
double top_of(const std::vector<std::pair<std::string, double>>& words, const std::string& word) {
  for (const auto& [text, top] : words) {
    if (text == word) return top;
  }
  ADD_FAILURE() << "no word " << word;
  return -1;
}

TEST_F(EngineUpdatedContentTest, ATallerTextBlockKeepsItsFirstLineWhereItWas) {
  const fs::path original = corpus_file("asymptote.pdf");
  open(1, original);
  const std::string page = page_id(1);
  const std::string args = R"({"id":"note","page":")" + page +
                           R"(","rect":[72,560,400,660],"runs":[["Earlier wording"]],"modified":"D:2026"})";
  EXPECT_TRUE(apply(1, object_log("addText", args)).changed);
  const fs::path added = write_out(1, "note.pdf");
  // The width stays at 400 - 72 = 328 while the height grows from 100 to 140. A block held at its
  // bottom edge would push its first line up by 40 points, far beyond the 0.5 allowed below.
  const fs::path changed = step(
      1, added, 1,
      update_log("note", page, R"("text":{"width":328,"height":140,"runs":[["Replacement wording\nand more"]]},)"),
      "retexted");
  EXPECT_NEAR(top_of(word_tops(changed), "Replacement"), top_of(word_tops(added), "Earlier"), 0.5);
  const std::string text = run_command({"pdftotext", "-f", "1", "-l", "1", changed.string(), "-"}).output;
  EXPECT_NE(text.find("Replacement wording"), std::string::npos) << text;
  EXPECT_NE(text.find("and more"), std::string::npos) << text;
  EXPECT_EQ(text.find("Earlier"), std::string::npos) << text;
}

TEST_F(EngineUpdatedContentTest, AnOrderRestacksTheFrontItemsAndTheTopColourFollows) {
  const fs::path original = corpus_file("reportlab-userguide.pdf");
  open(1, original);
  const std::string page = page_id(1);
  // The map iterates in key order, so the squares are added as A, B, C, and the comma test on "A"
  // in the loop below depends on that. All three cover 300 to 350, and only the colour of the
  // topmost can be seen.
  const std::map<std::string, std::string> colour_of{{"A", "[1,0,0]"}, {"B", "[0,1,0]"}, {"C", "[0,0,1]"}};
  std::string log = R"({"v":1,"ops":[)";
  for (const auto& [id, colour] : colour_of) {
    log += std::string(id == "A" ? "" : ",") + R"({"op":"addContentObject","args":{"id":")" + id + R"(","page":")" +
           page + R"(","object":{"shape":{"path":{"rect":{"rect":[0,0,50,50]}},"fill":)" + colour +
           R"(}},"matrix":[1,0,0,1,300,300],"modified":"D:2026"}})";
  }
  EXPECT_TRUE(apply(1, log + "]}").changed);
  fs::path current = write_out(1, "stacked.pdf");
  EXPECT_EQ(run_python(kQpdfPageScript, {current.string()})["ids"], Json({"A", "B", "C"}));
  struct Case {
    int order;
    std::vector<std::string> ids;
  };
  // Each case starts from the stack the one before left. From A, B, C: -1 puts A last; 1 moves it
  // to index 1, counted from 0, giving B, A, C; 5 is past the end and means last; -10 is before
  // the start and means first. The last id in /Contents order is drawn on top.
  for (const Case& c : std::vector<Case>{{-1, {"B", "C", "A"}}, {1, {"B", "A", "C"}}, {5, {"B", "C", "A"}},
                                         {-10, {"A", "B", "C"}}}) {
    const std::string name = "order" + std::to_string(c.order);
    current = step(1, current, 1, update_log("A", page, "\"order\":" + std::to_string(c.order) + ","), name);
    EXPECT_EQ(run_python(kQpdfPageScript, {current.string()})["ids"], Json(c.ids)) << name;
    const auto seen = colours(current, 1, {"325", "325"});
    // In these cases the stack ends in A or C and never in B, so red or blue are the only colours
    // to expect at the middle of the squares. A new case that ends in B would need a green check
    // here.
    const bool red_on_top = c.ids.back() == "A";
    for (std::size_t tool = 0; tool < 2; ++tool) {
      EXPECT_EQ(red_on_top ? reddish(seen[tool][0]) : bluish(seen[tool][0]), true) << name << seen[tool].dump();
    }
  }
}

TEST_F(EngineUpdatedContentTest, TheStructureTreeFollowsAltAndADeletedParagraph) {
  const fs::path original = tagged_file(dir.path());
  const fs::path png = halves_png();
  open(1, original);
  const std::string page = page_id(1);
  const std::string blob = add_blob(1, osmirapdf::testing::read_file(png));
  const std::string log = R"({"v":1,"ops":[{"op":"addContentObject","args":)" +
                          image_args("logo", page, blob, R"("alt":{"text":"First words"},)") +
                          R"(},{"op":"addText","args":{"id":"note","page":")" + page +
                          R"(","rect":[72,400,400,440],"runs":[{"text":"An added note"}],"modified":"D:2026"}}]})";
  EXPECT_TRUE(apply(1, log).changed);
  fs::path current = write_out(1, "tagged.pdf");
  expect_parent_tree_ok(current);
  EXPECT_NE(elements(current).find("/Figure First words "), std::string::npos) << elements(current);

  // Calling the image decorative has to remove its Figure element, and describing it again has to
  // make a new one. The ParentTree is checked after each change because it must keep agreeing with
  // the marked content on the page.
  current = step(1, current, 1, update_log("logo", page, R"("alt":"decorative",)"), "decorative");
  expect_parent_tree_ok(current);
  EXPECT_EQ(elements(current).find("/Figure"), std::string::npos) << elements(current);

  current = step(1, current, 1, update_log("logo", page, R"("alt":{"text":"Second words"},)"), "described");
  expect_parent_tree_ok(current);
  EXPECT_NE(elements(current).find("/Figure Second words "), std::string::npos) << elements(current);

  // The paragraph's MCID is the one before the new figure's: the last but one entry.
  std::istringstream before_entries(parent_array(current));
  // Entries are separated by white space, which is why the script turns the spaces of an alternate
  // text into underscores. The image was added before the text, yet its new Figure now stands
  // after the paragraph: it took a fresh entry at the end.
  std::vector<std::string> before{std::istream_iterator<std::string>(before_entries), {}};
  ASSERT_GE(before.size(), 2u);
  EXPECT_EQ(before.back(), "Figure:Second_words");
  EXPECT_EQ(before[before.size() - 2], "P:");
  current = step(1, current, 1, object_log("deleteContentObject", R"({"id":"note","page":")" + page + R"("})"),
                 "deleted");
  expect_parent_tree_ok(current);
  std::istringstream after_entries(parent_array(current));
  std::vector<std::string> after{std::istream_iterator<std::string>(after_entries), {}};
  // Deleting the paragraph must not shorten the array. An entry's position is its MCID, so
  // removing one would shift the Figure behind it onto another number; the slot becomes null
  // instead, and every other entry stays as it was.
  ASSERT_EQ(after.size(), before.size());
  std::vector<std::string> expected = before;
  expected[expected.size() - 2] = "null";
  EXPECT_EQ(after, expected);
  const std::string text = run_command({"pdftotext", "-f", "1", "-l", "1", current.string(), "-"}).output;
  EXPECT_EQ(text.find("An added note"), std::string::npos) << text;
  EXPECT_NE(text.find("A paragraph of text that stays where it is."), std::string::npos) << text;
}


// Another program's rewrite of an added image's record: its /Spec no longer reads.
constexpr const char* kSpoilSpecScript = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
for name, form in pdf.pages[0].Resources.XObject.items():
    info = form.get("/PieceInfo")
    if info is not None and "/OsmiraPDF" in info:
        info.OsmiraPDF.Private.Spec = pikepdf.String('{"image":"rewritten"}')
pdf.save(sys.argv[2])
)py";

TEST_F(EngineUpdatedContentTest, AnObjectWhoseRecordNoLongerReadsCanStillBeMovedButNotRedrawn) {
  const fs::path halves = halves_png();
  open(1, corpus_file("asymptote.pdf"));
  const std::string blob = add_blob(1, osmirapdf::testing::read_file(halves));
  EXPECT_TRUE(apply(1, object_log("addContentObject", image_args("pic", page_id(1), blob))).changed);
  const fs::path added = write_out(1, "pic.pdf");
  const fs::path spoiled = dir.path() / "spoiled.pdf";
  const auto ran = run_command({osmirapdf::testing::python3(), "-c", kSpoilSpecScript, added.string(), spoiled.string()});
  ASSERT_EQ(ran.exit_code, 0) << ran.output;

  // The altered copy is opened as a second document, so the engine has only the file's own record
  // to go by and not what it knows of document 1.
  open(2, spoiled);
  const std::string page = page_id(2);
  // A new crop means drawing the image afresh from its /Spec, which no longer reads, so the op is
  // refused. A new matrix needs only the placement, and the step below succeeds with the drawing
  // as it is stored: red on the left half and blue on the right at the new place.
  EXPECT_EQ(refusal(2, update_log("pic", page, R"("crop":[0,0,0.5,1],)")), "invalid-op");
  const fs::path moved = step(2, spoiled, 1, update_log("pic", page, R"("matrix":[100,0,0,100,300,300],)"), "moved");
  const auto seen = colours(moved, 1, {"325", "350", "375", "350"});
  for (std::size_t tool = 0; tool < 2; ++tool) {
    EXPECT_TRUE(reddish(seen[tool][0]) && bluish(seen[tool][1])) << seen[tool].dump();
  }
}

}  // namespace
}  // namespace osmirapdf::engine
