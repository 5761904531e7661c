// Page marks through the real engine program over pipes, on corpus files: headers,
// footers and Bates numbers read back by pdftotext on every page beside every word
// the page had; a turned watermark that changes pixels only inside its box in
// pdftoppm and mutool; a PNG background drawn from one image object; a hideable
// background whose layer a reader lists and can turn off; footers of a tagged file
// placed as pagination artifacts; an undo that renders as the original again.
// Updates and deletions: new texts on the updated pages only, Bates numbers counted
// again, a deleted watermark's page drawn as the original by both renderers, its
// layer gone from every list with the last page, and undos that bring back the
// drawing and the layer list as they were. Each result is saved as an update and
// passes qpdf.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace engine_page_marks {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::write_file;
using testing::secret_text;

// The one date `op` stamps into every edit it builds, so nothing in those logs depends on the
// clock. The two hand-written logs of the array form test spell out the same value.
constexpr const char* kDate = "D:20261229120000Z";

// Every page of the marked file against the original's: the file text, the page's
// label as pikepdf reads the original's labels, "Page N of M", the Bates number, and
// no word of the original page lost. Prints "ok" or the first fault.
const char* const kTextScript = R"py(
import collections, subprocess, sys, pikepdf
original, marked, file_text = sys.argv[1:4]
source = pikepdf.open(original)
labels = [p.label for p in source.pages]
def pages(path):
    out = subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], capture_output=True, check=True).stdout
    return out.decode("utf-8").split("\f")[:len(labels)]
before, after = pages(original), pages(marked)
count = len(labels)
for i, (old, new) in enumerate(zip(before, after)):
    for want in (file_text, labels[i], "Page %d of %d" % (i + 1, count), "OCT%06d" % (i + 1)):
        if want not in new: sys.exit("page %d lacks %r" % (i + 1, want))
    lost = collections.Counter(old.split()) - collections.Counter(new.split())
    if lost: sys.exit("page %d lost %r" % (i + 1, dict(lost)))
print("ok")
)py";

// The pixels of each page that differ from the original's at 50 dpi, in pdftoppm and
// in mutool, lie inside the watermark's box turned about the page's centre (1.5
// pixels of anti-aliasing allowed), and some do. Prints "ok" or the first fault.
const char* const kBoxScript = R"py(
import math, os, subprocess, sys, tempfile, pikepdf
from PIL import Image, ImageChops
original, marked, pages, width, height, angle = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), float(sys.argv[6])
source = pikepdf.open(original)
box = source.pages
tmp = tempfile.mkdtemp()
def render(tool, path, page, tag):
    out = os.path.join(tmp, "%s-%s-%d" % (tool, tag, page))
    if tool == "pdftoppm":
        subprocess.run(["pdftoppm", "-r", "50", "-f", str(page), "-l", str(page), "-png", "-singlefile", path, out], check=True)
    else:
        subprocess.run(["mutool", "draw", "-q", "-r", "50", "-o", out + ".png", path, str(page)], check=True, capture_output=True)
    return Image.open(out + ".png").convert("RGB")
a = math.radians(angle)
for page in range(1, pages + 1):
    media = [float(v) for v in box[page - 1].mediabox]
    w, h = media[2] - media[0], media[3] - media[1]
    for tool in ("pdftoppm", "mutool"):
        old, new = render(tool, original, page, "o"), render(tool, marked, page, "m")
        diff = ImageChops.difference(old, new).convert("L").point(lambda v: 255 if v > 8 else 0)
        inside = 0
        scale = 72.0 / 50
        pixels = diff.load()
        for y in range(diff.size[1]):
            for x in range(diff.size[0]):
                if not pixels[x, y]: continue
                dx, dy = (x + 0.5) * scale - w / 2, (y + 0.5) * scale - h / 2
                u = dx * math.cos(a) - dy * math.sin(a)
                v = dx * math.sin(a) + dy * math.cos(a)
                if abs(u) > width / 2 + 1.5 * scale or abs(v) > height / 2 + 1.5 * scale:
                    sys.exit("%s page %d: pixel %d,%d changed outside the box" % (tool, page, x, y))
                inside += 1
        if inside == 0: sys.exit("%s page %d: no pixel changed" % (tool, page))
print("ok")
)py";

// The page's placing streams and the artifact properties they open.
const char* const kArtifactScript = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
found = []
for page in pdf.pages:
    contents = page.obj.Contents
    for stream in (contents if isinstance(contents, pikepdf.Array) else [contents]):
        for op in pikepdf.parse_content_stream(stream):
            if str(op.operator) == "BDC" and str(op.operands[0]) == "/Artifact":
                props = op.operands[1]
                found.append([str(props.get("/Type")), str(props.get("/Subtype"))])
print(json.dumps(found))
)py";

// The layers as qpdf's JSON lists them, and the page rendered with the last one off.
const char* const kLayerScript = R"py(
import json, subprocess, sys, pikepdf
qpdf = json.loads(subprocess.run(["qpdf", "--json", "--json-key=qpdf", sys.argv[1]], capture_output=True, check=True).stdout)
objects = qpdf["qpdf"][1]
catalog = next(v["value"] for v in objects.values() if isinstance(v, dict) and isinstance(v.get("value"), dict) and v["value"].get("/Type") == "/Catalog")
props = catalog["/OCProperties"]
names = [objects["obj:" + ref]["value"]["/Name"] for ref in props["/OCGs"]]
order = props["/D"]["/Order"]
last = objects["obj:" + order[-1]]["value"]["/Name"]
pdf = pikepdf.open(sys.argv[1])
d = pdf.Root.OCProperties.D
d.OFF = pikepdf.Array([pdf.Root.OCProperties.D.Order[-1]])
pdf.save(sys.argv[2])
print(json.dumps({"names": names, "last": last}))
)py";

// Every page's header, footer and Bates number: on pages first to last (from 1) the
// updated ones, the Bates number counted from 500 in the update's order (last to
// first), and none of the old texts; elsewhere the old ones. Prints "ok" or the first
// fault.
const char* const kUpdatedTextScript = R"py(
import subprocess, sys
marked, first, last = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
out = subprocess.run(["pdftotext", "-enc", "UTF-8", marked, "-"], capture_output=True, check=True).stdout
pages = out.decode("utf-8").split("\f")[:-1]
for i, text in enumerate(pages, 1):
    if first <= i <= last:
        want = ["Final header %d" % i, "New footer %d" % i, "NEW%06d" % (500 + last - i)]
        gone = ["Draft header", "Old footer", "OCT0"]
    else:
        want = ["Draft header %d" % i, "Old footer %d" % i, "OCT%06d" % i]
        gone = ["Final header", "New footer", "NEW0"]
    for w in want:
        if w not in text: sys.exit("page %d lacks %r" % (i, w))
    for g in gone:
        if g in text: sys.exit("page %d still has %r" % (i, g))
print("ok %d" % len(pages))
)py";

// The catalog's /OCProperties as qpdf's JSON holds it, every reference in it followed;
// null without one.
const char* const kPropertiesScript = R"py(
import json, re, subprocess, sys
objects = json.loads(subprocess.run(["qpdf", "--json", "--json-key=qpdf", sys.argv[1]], capture_output=True, check=True).stdout)["qpdf"][1]
ref = re.compile(r"^\d+ \d+ R$")
def deep(v, seen=()):
    if isinstance(v, str) and ref.match(v) and v not in seen:
        o = objects.get("obj:" + v)
        return deep(o.get("value") if o else None, seen + (v,))
    if isinstance(v, list): return [deep(x, seen) for x in v]
    if isinstance(v, dict): return {k: deep(x, seen) for k, x in v.items()}
    return v
root = objects["obj:" + objects["trailer"]["value"]["/Root"]]["value"]
print(json.dumps(deep(root.get("/OCProperties")), sort_keys=True))
)py";

// The file with one layer of its own, Existing, listed in /D and in a second
// configuration, Print.
const char* const kExistingLayerScript = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
layer = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.OCG, Name="Existing"))
pdf.Root.OCProperties = pikepdf.Dictionary(
    OCGs=pikepdf.Array([layer]), D=pikepdf.Dictionary(Name="Default", Order=pikepdf.Array([layer])),
    Configs=pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(Name="Print", ON=pikepdf.Array([layer])))]))
pdf.save(sys.argv[2])
)py";

// The watermark's layer (the last in /OCGs) also listed in the Print configuration,
// nested under a label in its /Order and in a usage entry given by reference, as
// another editor might list it.
const char* const kListedElsewhereScript = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
props = pdf.Root.OCProperties
existing, mark = props.OCGs[0], props.OCGs[-1]
printing = props.Configs[0]
printing.ON = pikepdf.Array([existing, mark])
printing.Order = pikepdf.Array([existing, pikepdf.Array([pikepdf.String("Marks"), mark])])
printing.AS = pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(
    Event=pikepdf.Name.Print, Category=pikepdf.Array([pikepdf.Name.Print]), OCGs=pikepdf.Array([existing, mark])))])
pdf.save(sys.argv[2])
)py";

// Expects the command to print one JSON document and nothing else. A failed command is recorded as
// a test failure and gives a null value, which has size 0, so a caller that indexes the result
// should assert its size first, as the watermark test does.
Json python_json(const std::vector<std::string>& command) {
  const auto made = run_command(command);
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.exit_code == 0 ? Json::parse(made.output) : Json();
}

// Gives back the script's output without looking at its exit code. The check lies in the caller's
// comparison: a script that finds a fault leaves through sys.exit before its last print, so its
// output cannot equal "ok\n".
std::string python_check(const char* script, const std::vector<std::string>& args) {
  // With -c, Python puts the first entry of `args` in sys.argv[1], which is where the scripts
  // above start reading.
  std::vector<std::string> command{osmirapdf::testing::python3(), "-c", script};
  command.insert(command.end(), args.begin(), args.end());
  const auto ran = run_command(command);
  return ran.output;
}

// The rendered page's pixels, as pdftoppm gives them.
std::string rendered(const fs::path& file, int page, const fs::path& out) {
  // With -singlefile pdftoppm adds no page number to the name, so the result is exactly `out` plus
  // ".ppm" for whatever page is asked.
  const auto drawn = run_command({"pdftoppm", "-r", "30", "-f", std::to_string(page), "-l", std::to_string(page),
                                  "-singlefile", file.string(), out.string()});
  EXPECT_EQ(drawn.exit_code, 0) << drawn.output;
  // The bytes are read into memory before returning, so a loop may pass the same `out` for each
  // page and simply overwrite the last picture. Two renderings compared with each other still get
  // different stems in these tests.
  return read_file(out.string() + ".ppm");
}

// The rendered page's pixels, as mutool draws them.
std::string drawn_by_mutool(const fs::path& file, int page, const fs::path& out) {
  // mutool takes the picture format from the extension. As .pnm differs from the .ppm of
  // `rendered`, one stem can serve both renderers in the same test without either overwriting the
  // other.
  const auto drawn = run_command({"mutool", "draw", "-q", "-r", "30", "-o", out.string() + ".pnm", file.string(),
                                  std::to_string(page)});
  EXPECT_EQ(drawn.exit_code, 0) << drawn.output;
  return read_file(out.string() + ".pnm");
}

// Adds to the edit session the steps these tests share: open a document, take its page ids, apply
// a log of operations, save it as an update, then read the file back with outside tools. Documents
// are told apart by the number given to `open`, and one test may hold two at once.
class EnginePageMarksTest : public testing::EngineEditSession {
 protected:
  // Gets the ids from the report of an undo, which lists the document's pages. Call it right after
  // `open`, before any edit: later on, the same request would take back the last edit instead of
  // only reporting.
  std::vector<std::string> page_ids(protocol::DocId doc) {
    std::vector<std::string> ids;
    for (const auto& page : report(doc, edit::Undo{}).pages) ids.push_back(page.id);
    return ids;
  }

  // The document saved as an update of `original` into the test's folder, the
  // pending output dropped; the file passes qpdf.
  fs::path save_update(protocol::DocId doc, const fs::path& original, const std::string& name) {
    records::SaveRequest request;
    // The same date goes into every save, which the array form test relies on when it compares two
    // saved files byte for byte.
    request.metadata_date = "2026-12-29T12:00:00Z";
    const auto answer = saved(doc, protocol::save_job::Write{request});
    const auto* written = std::get_if<records::answer::Written>(&answer);
    // A fatal gtest assertion needs a function returning void, so here the null case is recorded
    // as a failure and then left by hand with an empty path.
    EXPECT_NE(written, nullptr);
    if (written == nullptr) return {};
    // Everything below rests on this mode: an incremental save yields only the bytes to append,
    // not a whole file.
    EXPECT_EQ(written->written.mode, records::SaveMode::Incremental);
    // The whole tail is fetched before the Drop that follows, since dropping gives up the pending
    // output. The document itself stays open and can be edited and saved again.
    const std::string tail = fetch_all(doc, written->written.len, 16u << 20);
    EXPECT_TRUE(std::holds_alternative<records::answer::Dropped>(saved(doc, protocol::save_job::Drop{})));
    const fs::path path = dir.path() / name;
    // The tail goes after the bytes of `original`, never after an earlier save. Each saved file in
    // a test is therefore the opened file plus one update holding all edits still in force, and
    // `original` must be the very file the document was opened from, as offsets in the tail count
    // from its start.
    write_file(path, read_file(original) + tail);
    testing::expect_update_checks_clean(path, original);
    return path;
  }

  // The first pages of a corpus file, as a file of their own.
  fs::path first_pages(const std::string& corpus, int count) {
    // The name depends on the count alone, so within one test a second cut with the same count
    // would replace the first, even from another corpus file.
    const fs::path out = dir.path() / ("first" + std::to_string(count) + ".pdf");
    // Starts from an empty document and takes in pages 1 to `count`, so the result keeps those
    // pages but not the document-level data of the corpus file.
    const auto cut = run_command({"qpdf", "--empty", "--pages", corpus_file(corpus).string(),
                                  "1-" + std::to_string(count), "--", out.string()});
    EXPECT_LE(cut.exit_code, 3) << cut.output;
    return out;
  }

  // The script follows references and sorts the keys, so two files with the same layer setup give
  // the same text even when their object numbers differ. That lets tests compare states by plain
  // string equality. The text ends in a newline, and is "null\n" when the catalog has no such
  // entry.
  std::string properties(const fs::path& file) {
    return python_check(kPropertiesScript, {file.string()});
  }

  // Sends all of `ops` as one Apply, which makes them one step for undo: a log with two operations
  // is taken back by a single Undo. Returns an empty text on success and the reason otherwise, so
  // that comparing with "" prints the engine's message when a test fails.
  std::string apply_log(protocol::DocId doc, const std::vector<Json>& ops) {
    const auto answer = ask(protocol::request::Edit{next_req++, doc,
                                                    edit::Apply{secret_text(Json{{"v", 1}, {"ops", Json(ops)}}.dump())}});
    if (const auto* error = std::get_if<protocol::event::Error>(&answer)) {
      // A log can name hundreds of page ids, so only its first 400 characters are added to the
      // message.
      return error->message + " " + Json(ops).dump().substr(0, 400);
    }
    // An answer that is neither an error nor an Edited event must not pass for success, so it gets
    // a text of its own.
    return std::get_if<protocol::event::Edited>(&answer) != nullptr ? "" : "no answer";
  }
};

// Takes `args` by value in order to add the date to its own copy. It must be a JSON object,
// because indexing an array by a key throws. The deletions further down are written out by hand
// instead and carry no date.
Json op(const std::string& name, Json args) {
  args["modified"] = kDate;
  return Json{{"op", name}, {"args", std::move(args)}};
}

TEST_F(EnginePageMarksTest, HeadersFootersAndBatesNumbersReadOnEveryPage) {
  // Labelled pages: roman front matter, then numbers.
  const fs::path original = corpus_file("asymptote.pdf");
  // The document number 1 is what every later call in the test uses to reach this file.
  open(1, original);
  const std::vector<std::string> pages = page_ids(1);
  // Page 100 is rendered at the end, so the file has to be at least that long for the comparison
  // to mean anything.
  ASSERT_GT(pages.size(), 100u);
  // A null leaves its slot empty. The braces are filled in page by page: the third slot shows the
  // page's own label, such as a roman numeral in the front matter, while {page} counts from 1
  // whatever the label says.
  const Json slots = {"{file}", nullptr, "{label}", nullptr, "Page {page} of {pages}", nullptr};
  ASSERT_EQ(apply_log(1, {op("setHeaderFooter", {{"id", "hf"}, {"pages", pages}, {"slots", slots},
                                                 {"file", "asymptote.pdf"}, {"size", 9}})}),
            "");
  // Saved only for the checks inside `save_update`. The next edit then starts from a document that
  // has already been saved once, and its save must still hold the headers.
  save_update(1, original, "header.pdf");
  // A start of 1 with six digits over all pages gives page 7 the text OCT000007, which is how the
  // script works out the number it looks for on each page.
  ASSERT_EQ(apply_log(1, {op("applyBates", {{"id", "bn"}, {"pages", pages}, {"prefix", "OCT"}, {"start", 1},
                                            {"digits", 6}, {"slot", "bottomRight"}, {"size", 9}})}),
            "");
  const fs::path marked = save_update(1, original, "bates.pdf");
  // Run on the second save, so one pass shows that the header, the footer and the numbers stand
  // together and that none of them hid a word of the page.
  EXPECT_EQ(python_check(kTextScript, {original.string(), marked.string(), "asymptote.pdf"}), "ok\n");

  // The marks were applied in two logs, so it takes two undos to get back to the opened document.
  // Each must report a reversal, or there was nothing left to take back.
  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const fs::path undone = save_update(1, original, "undone.pdf");
  for (const int page : {1, 7, 100}) {
    EXPECT_EQ(rendered(undone, page, dir.path() / "u"), rendered(original, page, dir.path() / "o")) << page;
  }
}

TEST_F(EnginePageMarksTest, ATurnedWatermarkChangesOnlyItsBox) {
  const fs::path original = first_pages("gnuplot.pdf", 10);
  // Opened from the cut file, which is also the base for each save and the reference for every
  // pixel comparison in this test.
  open(1, original);
  const std::vector<std::string> pages = page_ids(1);
  ASSERT_EQ(pages.size(), 10u);
  const Json mark = {{"text", {{"text", "DRAFT"}, {"size", 48}}}};
  ASSERT_EQ(apply_log(1, {op("addWatermark", {{"id", "draft"}, {"pages", pages}, {"mark", mark}, {"angle", 45},
                                              {"opacity", 0.3}})}),
            "");
  const fs::path marked = save_update(1, original, "draft.pdf");
  // The block the layout gives: 0.9 of the diagonal wide, one line of 1.5 × 48 high.
  const auto media = python_json({osmirapdf::testing::python3(), "-c",
                                  "import json,sys,pikepdf\npdf=pikepdf.open(sys.argv[1])\nb=pdf.pages[0].mediabox\n"
                                  "print(json.dumps([float(b[2])-float(b[0]),float(b[3])-float(b[1])]))",
                                  original.string()});
  // Guards the indexing below: had the script failed, `media` would be null and have size 0.
  ASSERT_EQ(media.size(), 2u);
  // The first page's size stands for all ten. A page of 612 by 792 points, for example, has a
  // diagonal of about 1000.9, which makes the block about 900.8 points wide.
  const double width = 0.9 * std::hypot(media[0].get<double>(), media[1].get<double>());
  // At 50 dpi a pixel is 72 / 50 = 1.44 points, so the allowance of 1.5 pixels is 2.16 points.
  // With a height of 72 a changed pixel may lie up to 36 + 2.16 = 38.16 points from the block's
  // middle line. The angle has to match the one in the operation, since the script turns each
  // pixel back by it before measuring.
  EXPECT_EQ(python_check(kBoxScript, {original.string(), marked.string(), "10", std::to_string(width), "72", "45"}),
            "ok\n");

  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const fs::path undone = save_update(1, original, "undone.pdf");
  EXPECT_EQ(rendered(undone, 3, dir.path() / "u"), rendered(original, 3, dir.path() / "o"));
}

TEST_F(EnginePageMarksTest, BackgroundsShareTheirImageAndAHideableOneHasALayer) {
  const fs::path original = first_pages("gnuplot.pdf", 6);
  const fs::path png = dir.path() / "tile.png";
  // The size of 40 by 30 is what later picks this image out of the pdfimages listing, so both
  // places must change together.
  const auto made = run_command({osmirapdf::testing::python3(), "-c",
                                 "import sys\nfrom PIL import Image\nImage.new('RGB', (40, 30), (250, 230, 180))"
                                 ".save(sys.argv[1])\n",
                                 png.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  open(1, original);
  const std::vector<std::string> pages = page_ids(1);
  // The image bytes travel beside the request instead of inside a log. The log then refers to them
  // by the number in the answer, so the blob has to be added before the background that uses it.
  engine.send(protocol::request::AddBlob{next_req++, 1}, read_file(png));
  // If no event arrives, a heartbeat takes its place. It is not the answer wanted, so the check
  // below fails with a readable message and no empty optional is ever read.
  const auto added = engine.next_event().value_or(protocol::EngineEvent{protocol::event::Heartbeat{}});
  // Points into `added`, which has to stay alive until the log below has been built.
  const auto* blob = std::get_if<protocol::event::BlobAdded>(&added);
  ASSERT_NE(blob, nullptr) << testing::answer_text(added);

  const Json tiles = {pages[0], pages[1], pages[2]};
  // Both backgrounds go in as one step: the image on pages 1 to 3, and the hideable text on page 5
  // alone, so the image listing and the layer check never meet on one page.
  ASSERT_EQ(apply_log(1, {op("addBackground", {{"id", "tile"}, {"pages", tiles}, {"mark", {{"image", {{"blob", blob->blob}}}}}}),
                          op("addBackground", {{"id", "secret"},
                                               {"pages", {pages[4]}},
                                               {"mark", {{"text", {{"text", "CONFIDENTIAL"}, {"size", 60}}}}},
                                               {"hideable", true}})}),
            "");
  const fs::path marked = save_update(1, original, "backgrounds.pdf");

  // One image object behind the three pages.
  const auto listed = run_command({"pdfimages", "-list", "-f", "1", "-l", "3", marked.string()});
  ASSERT_EQ(listed.exit_code, 0) << listed.output;
  // pdfimages prints a row for each use of an image, so sharing shows as three rows that name one
  // object. Counting rows alone could not tell one shared image from three copies.
  std::set<std::string> objects;
  int rows = 0;
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> cells{std::istream_iterator<std::string>(fields), {}};
    // Columns 3 and 4 are the width and height, and column 10 is the object number. The heading
    // and the dashed line below it drop out here too, as neither has 40 and 30 in those places.
    if (cells.size() < 12 || cells[3] != "40" || cells[4] != "30") continue;
    ++rows;
    objects.insert(cells[10]);
  }
  EXPECT_EQ(rows, 3) << listed.output;
  EXPECT_EQ(objects.size(), 1u) << listed.output;

  const fs::path off = dir.path() / "off.pdf";
  // The script also writes `off`, with the last layer of /Order switched off, so it has to run
  // before that file is rendered below.
  const Json layers = python_json({osmirapdf::testing::python3(), "-c", kLayerScript, marked.string(), off.string()});
  // The "u:" is how qpdf's JSON marks a text string and is not part of the layer's name.
  EXPECT_EQ(layers["last"], "u:Background: CONFIDENTIAL") << layers.dump();
  EXPECT_NE(std::ranges::find(layers["names"], Json("u:Background: CONFIDENTIAL")), layers["names"].end());
  EXPECT_EQ(rendered(off, 5, dir.path() / "f"), rendered(original, 5, dir.path() / "o"));
  // Without this the comparison above would also hold for a background that never drew anything.
  EXPECT_NE(rendered(marked, 5, dir.path() / "m"), rendered(original, 5, dir.path() / "o"));
}

TEST_F(EnginePageMarksTest, TheArrayFormGivesTheSameReportAndBytes) {
  const fs::path original = first_pages("gnuplot.pdf", 3);
  // Leaves out the digits, the size and other settings, while the array form below has to give a
  // value for every position. The two can only agree if the values written there, such as 6
  // digits, are the ones the engine takes by default.
  const std::string object = R"({"v":1,"ops":[{"op":"applyBates","args":{"id":"bn","pages":["p3.0","p4.0"],)"
                             R"("prefix":"X-","start":41,"slot":"topRight","modified":"D:20261229120000Z"}}]})";
  const std::string array = R"({"v":1,"ops":[["applyBates",["bn",["p3.0","p4.0"],"X-",41,6,"","topRight",[],12,)"
                            R"(null,{},"D:20261229120000Z"]]]})";
  open(1, original);
  const std::vector<std::string> pages = page_ids(1);
  ASSERT_GE(pages.size(), 2u);
  // Puts the real ids of the first two pages in place of the two written into the logs. Each of
  // those must occur in the log: `replace` throws when `find` comes back with nothing.
  const auto with_pages = [&](std::string log) {
    for (const auto& [from, to] : {std::pair{"p3.0", pages[0]}, {"p4.0", pages[1]}}) {
      log.replace(log.find(from), std::string_view(from).size(), to);
    }
    return log;
  };
  // The same file opened a second time, so each form is applied to a document without earlier
  // edits, and the reports and bytes can be compared directly.
  open(2, original);
  const records::EditReport by_object = report(1, edit::Apply{secret_text(with_pages(object))});
  const records::EditReport by_array = report(2, edit::Apply{secret_text(with_pages(array))});
  // Rules out that the two reports are equal merely because neither log did anything.
  EXPECT_TRUE(by_object.changed);
  EXPECT_EQ(by_object, by_array);
  // The bytes can match only because the dates agree too: the one in both logs and the one
  // `save_update` sets.
  EXPECT_EQ(read_file(save_update(1, original, "object.pdf")), read_file(save_update(2, original, "array.pdf")));
}

TEST_F(EnginePageMarksTest, FootersOfATaggedFileArePaginationArtifacts) {
  const fs::path html = dir.path() / "doc.html";
  // The forced break before the second paragraph gives the two pages asserted below, and the
  // PDF/UA variant makes weasyprint write a tagged file.
  write_file(html, R"(<html lang="en"><head><title>Report</title></head><body><h1>Report</h1><p>One.</p>
<p style="break-before: page">Two.</p></body></html>)");
  const fs::path original = dir.path() / "tagged.pdf";
  const auto printed = run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), original.string()});
  ASSERT_EQ(printed.exit_code, 0) << printed.output;
  open(1, original);
  const std::vector<std::string> pages = page_ids(1);
  ASSERT_EQ(pages.size(), 2u);
  const Json slots = {nullptr, nullptr, nullptr, nullptr, "Page {page} of {pages}", nullptr};
  ASSERT_EQ(apply_log(1, {op("setHeaderFooter", {{"id", "ft"}, {"pages", pages}, {"slots", slots}})}), "");
  const fs::path marked = save_update(1, original, "footers.pdf");
  const Json artifacts = python_json({osmirapdf::testing::python3(), "-c", kArtifactScript, marked.string()});
  // One footer for each of the two pages. Only this exact pair is counted, so artifacts of another
  // kind in the file do not disturb the result.
  EXPECT_EQ(std::ranges::count(artifacts, Json{"/Pagination", "/Footer"}), 2) << artifacts.dump();
  const auto checked = run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, marked.string()});
  EXPECT_EQ(checked.output, "ok\n");
}

TEST_F(EnginePageMarksTest, UpdatedHeadersAndBatesNumbersReadOnTheirPagesOnly) {
  const fs::path original = corpus_file("gnuplot.pdf");
  open(1, original);
  const std::vector<std::string> pages = page_ids(1);
  ASSERT_GT(pages.size(), 300u);
  // Fills the first slot and the fifth. The page number follows each text, so page 12 reads "Draft
  // header 12" and the script can tell a text on its own page from one that landed elsewhere.
  const auto header = [](const std::string& top, const std::string& bottom) {
    return Json{top + " {page}", nullptr, nullptr, nullptr, bottom + " {page}", nullptr};
  };
  ASSERT_EQ(apply_log(1, {op("setHeaderFooter", {{"id", "hf"}, {"pages", pages}, {"slots", header("Draft header", "Old footer")},
                                                 {"size", 8}}),
                          op("applyBates", {{"id", "bn"}, {"pages", pages}, {"prefix", "OCT"}, {"start", 1},
                                            {"slot", "bottomRight"}, {"size", 8}})}),
            "");
  const fs::path marked = save_update(1, original, "marked.pdf");

  // Pages 10 to 20; the Bates numbers listed from page 20 down.
  const std::vector<std::string> some(pages.begin() + 9, pages.begin() + 20);
  // Numbers follow the order in which pages are listed, not their order in the file: page 20 comes
  // first and gets NEW000500, and page 10 comes last and gets NEW000510. The script computes the
  // same as 500 + 20 - page.
  const std::vector<std::string> downward(some.rbegin(), some.rend());
  const Json bates = {{"bates", {{"prefix", "NEW"}, {"start", 500}, {"slot", "bottomRight"}, {"size", 8}}}};
  // Each update names an existing mark by its id and gives new content of the same kind, for some
  // of its pages only. The other pages must keep the old texts under that same id.
  ASSERT_EQ(apply_log(1, {op("updatePageMark", {{"id", "hf"}, {"pages", some},
                                                {"mark", {{"headerFooter", {{"slots", header("Final header", "New footer")},
                                                                            {"size", 8}}}}}}),
                          op("updatePageMark", {{"id", "bn"}, {"pages", downward}, {"mark", bates}})}),
            "");
  const fs::path updated = save_update(1, original, "updated.pdf");
  // The script prints how many pages it read, so an output cut short fails here even if every page
  // in it was right.
  EXPECT_EQ(python_check(kUpdatedTextScript, {updated.string(), "10", "20"}),
            "ok " + std::to_string(pages.size()) + "\n");

  // Both updates were one log, so this single undo takes back the two of them and leads to the
  // marked state, not to the file as opened. That is why the pages are compared with `marked`.
  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const fs::path undone = save_update(1, original, "undone.pdf");
  // The page just before the updated range, then its first and its last, where a slip by one would
  // show.
  for (const int page : {9, 10, 20}) {
    EXPECT_EQ(rendered(undone, page, dir.path() / "u"), rendered(marked, page, dir.path() / "m")) << page;
  }
}

TEST_F(EnginePageMarksTest, ADeletedWatermarkLeavesItsPageAsItWasAndItsLayerWithTheLastPage) {
  const fs::path original = corpus_file("gnuplot.pdf");
  open(1, original);
  const std::vector<std::string> pages = page_ids(1);
  const Json mark = {{"text", {{"text", "CONFIDENTIAL"}, {"size", 60}}}};
  ASSERT_EQ(apply_log(1, {op("addWatermark", {{"id", "wm"}, {"pages", {pages[0], pages[1], pages[2]}}, {"mark", mark},
                                              {"angle", 30}, {"opacity", 0.4}, {"hideable", true}})}),
            "");
  const fs::path marked = save_update(1, original, "marked.pdf");
  // The layer list with the watermark in place, kept as the state that later steps must either
  // leave alone or bring back.
  const std::string listed = properties(marked);
  EXPECT_NE(listed.find("u:Watermark: CONFIDENTIAL"), std::string::npos) << listed;

  const Json only_second = {{"id", "wm"}, {"pages", {pages[1]}}};
  // Takes the mark off one page while its id lives on with the other two, so the next deletion can
  // still name "wm".
  ASSERT_EQ(apply_log(1, {Json{{"op", "deletePageMark"}, {"args", only_second}}}), "");
  const fs::path second_gone = save_update(1, original, "second.pdf");
  EXPECT_EQ(rendered(second_gone, 2, dir.path() / "s"), rendered(original, 2, dir.path() / "o"));
  EXPECT_EQ(drawn_by_mutool(second_gone, 2, dir.path() / "s"), drawn_by_mutool(original, 2, dir.path() / "o"));
  for (const int page : {1, 3}) {
    EXPECT_EQ(rendered(second_gone, page, dir.path() / "s"), rendered(marked, page, dir.path() / "m")) << page;
    // Shows that pages 1 and 3 still carry the watermark, since matching `marked` would prove
    // little if the mark had never been visible on them.
    EXPECT_NE(rendered(second_gone, page, dir.path() / "s"), rendered(original, page, dir.path() / "o")) << page;
  }
  // Two pages still draw in the layer, so deleting the mark from one page must leave the list
  // untouched.
  EXPECT_EQ(properties(second_gone), listed);

  // The remaining pages are named out of file order, page 3 before page 1. Once both are gone
  // nothing uses the layer any more.
  const Json the_rest = {{"id", "wm"}, {"pages", {pages[2], pages[0]}}};
  ASSERT_EQ(apply_log(1, {Json{{"op", "deletePageMark"}, {"args", the_rest}}}), "");
  const fs::path all_gone = save_update(1, original, "all.pdf");
  // The whole entry has to go, not just the layer in it: an empty set of lists left behind would
  // not print as null.
  EXPECT_EQ(properties(all_gone), "null\n");
  for (const int page : {1, 3}) {
    EXPECT_EQ(rendered(all_gone, page, dir.path() / "a"), rendered(original, page, dir.path() / "o")) << page;
  }

  // Each undo brings back the drawing and the layer list of the step before.
  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  // Back to the state after the first deletion: page 3 shows the watermark again, while page 2
  // stays bare until the second undo.
  const fs::path one_undone = save_update(1, original, "undo1.pdf");
  EXPECT_EQ(properties(one_undone), listed);
  EXPECT_EQ(rendered(one_undone, 3, dir.path() / "u"), rendered(marked, 3, dir.path() / "m"));
  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const fs::path both_undone = save_update(1, original, "undo2.pdf");
  EXPECT_EQ(rendered(both_undone, 2, dir.path() / "u"), rendered(marked, 2, dir.path() / "m"));
  EXPECT_EQ(drawn_by_mutool(both_undone, 2, dir.path() / "u"), drawn_by_mutool(marked, 2, dir.path() / "m"));
  EXPECT_EQ(properties(both_undone), listed);
}

TEST_F(EnginePageMarksTest, ADeletedLayerLeavesEveryConfigurationThatListsIt) {
  const fs::path layered = dir.path() / "layered.pdf";
  // The cut file gets a layer of its own, so unlike in the test before, /OCProperties has to
  // survive the deletion and lose only what belongs to the mark.
  const auto made = run_command({osmirapdf::testing::python3(), "-c", kExistingLayerScript,
                                 first_pages("gnuplot.pdf", 4).string(), layered.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  open(1, layered);
  const std::vector<std::string> pages = page_ids(1);
  const Json mark = {{"text", {{"text", "DRAFT"}, {"size", 60}}}};
  ASSERT_EQ(apply_log(1, {op("addBackground", {{"id", "bg"}, {"pages", pages}, {"mark", mark}, {"hideable", true}})}), "");
  const fs::path marked = save_update(1, layered, "marked.pdf");
  const fs::path elsewhere = dir.path() / "elsewhere.pdf";
  // Rewrites the marked file into a new one outside the engine. From here on `elsewhere` is the
  // base, both for opening and for the bytes the next update is appended to.
  const auto listed = run_command({osmirapdf::testing::python3(), "-c", kListedElsewhereScript, marked.string(),
                                   elsewhere.string()});
  ASSERT_EQ(listed.exit_code, 0) << listed.output;

  // Document 2 knows nothing of the edit made in document 1, so the deletion below has to find the
  // mark "bg" from what the file itself carries.
  open(2, elsewhere);
  const std::string before = properties(elsewhere);
  // `page_ids` runs while the log is being built, before the deletion is applied, so its undo
  // finds no edit to take back.
  ASSERT_EQ(apply_log(2, {Json{{"op", "deletePageMark"}, {"args", {{"id", "bg"}, {"pages", page_ids(2)}}}}}), "");
  const fs::path deleted = save_update(2, elsewhere, "deleted.pdf");
  const Json existing = {{"/Type", "/OCG"}, {"/Name", "u:Existing"}};
  // A list with one object in it needs a pair of braces more than the object alone, as in /Configs
  // and /AS. The label Marks stays in its nested list although the layer it headed is gone: only
  // references to the deleted layer are taken out.
  const Json expected = {
      {"/OCGs", {existing}},
      {"/D", {{"/Name", "u:Default"}, {"/Order", {existing}}}},
      {"/Configs",
       {{{"/Name", "u:Print"},
         {"/ON", {existing}},
         {"/Order", {existing, {"u:Marks"}}},
         {"/AS", {{{"/Event", "/Print"}, {"/Category", {"/Print"}}, {"/OCGs", {existing}}}}}}}}};
  // Compared as parsed JSON, so the order in which the keys are written does not matter.
  EXPECT_EQ(Json::parse(properties(deleted)), expected);
  // The reference is `layered`, the file before the background was added, as `elsewhere` still
  // shows it.
  for (const int page : {1, 4}) {
    EXPECT_EQ(rendered(deleted, page, dir.path() / "d"), rendered(layered, page, dir.path() / "l")) << page;
  }
  EXPECT_TRUE(report(2, edit::Undo{}).reversal.has_value());
  // The undo has to restore each place that listed the layer, including the nested /Order and the
  // usage entry added outside the engine.
  EXPECT_EQ(properties(save_update(2, elsewhere, "undone.pdf")), before);
}

}  // namespace engine_page_marks
}  // namespace
}  // namespace osmirapdf::engine
