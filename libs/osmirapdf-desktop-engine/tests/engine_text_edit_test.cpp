// Text of real pages edited in place and replaced many at once through the real engine
// program over pipes, each run named as a log's author names it (the object's
// ordinal and hash over qpdf's decoded streams, the glyphs counted by pikepdf's
// parser), and held as a user would hold it: the page's text from pdftotext with its
// spaces, its pixels from pdftoppm and mutool, its fonts from pdffonts, the structure
// from pikepdf and the ParentTree checker, and the original pixels back after an
// undo. Every file is saved as an update and passes qpdf --check.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdffonts.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace engine_text_edit {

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

// A page's content objects as content_objects.py names them, each text object with
// the texts of its glyphs by show operation (one glyph per code, two bytes a code in
// a Type0 font, its text from the font's ToUnicode map or else the code itself) and
// the /BaseFont each show is drawn in.
const char* const kGlyphsScript = R"py(
import json, os, re, sys, pikepdf
sys.path.insert(0, os.path.dirname(sys.argv[1]))
import content_objects as co
path, number = sys.argv[2], int(sys.argv[3])
pdf = pikepdf.open(path)
page = pdf.pages[number - 1]
data = b"\n".join(co.page_streams(path, number))
ops = co.operations(data)
def unicode_map(font):
    table = {}
    if "/ToUnicode" not in font: return table
    cmap = font.ToUnicode.read_bytes().decode("latin-1")
    text = lambda hexes: bytes.fromhex(hexes).decode("utf-16-be", "replace")
    for block in re.findall(r"beginbfchar(.*?)endbfchar", cmap, re.S):
        for code, value in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]*)>", block):
            table[int(code, 16)] = text(value)
    for block in re.findall(r"beginbfrange(.*?)endbfrange", cmap, re.S):
        for low, high, value in re.findall(r"<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>\s*<([0-9A-Fa-f]+)>", block):
            for code in range(int(low, 16), int(high, 16) + 1):
                table[code] = chr(int(value, 16) + code - int(low, 16))
    return table
fonts = {}
def font_of(name):
    if name not in fonts:
        font = page.Resources.Font[name]
        fonts[name] = (font.get("/Subtype") == "/Type0", unicode_map(font))
    return fonts[name]
found, j = [], 0
while j < len(ops):
    name, end, kind = ops[j][0], j + 1, None
    if name in co.CONSTRUCTION:
        kind = "path"
        while end < len(ops) and (ops[end][0] in co.CONSTRUCTION or ops[end][0] in co.CLIP): end += 1
        if end < len(ops) and ops[end][0] in co.PAINTING: end += 1
    elif name == "BT":
        kind = "text"
        while end < len(ops) and ops[end][0] != "ET": end += 1
        end = min(end + 1, len(ops))
    elif name in ("sh", "Do"):
        kind = name
    if kind:
        start, stop = ops[j][1], ops[end - 1][2]
        entry = {"ordinal": len(found), "hash": "%016x" % co.fnv1a(data[start:stop]), "kind": kind, "shows": [],
                 "fonts": []}
        font, base = (False, {}), None
        for op in (pikepdf.parse_content_stream(pikepdf.Stream(pdf, data[start:stop])) if kind == "text" else []):
            operator = str(op.operator)
            if operator == "Tf":
                font = font_of(str(op.operands[0]))
                base = str(page.Resources.Font[str(op.operands[0])].get("/BaseFont", ""))[1:]
            if operator not in ("Tj", "'", '"', "TJ"): continue
            strings = {"Tj": [op.operands[0]], "'": [op.operands[0]], '"': [op.operands[-1]]}.get(operator)
            if strings is None: strings = [x for x in op.operands[0] if isinstance(x, pikepdf.String)]
            glyphs, step = [], 2 if font[0] else 1
            for s in strings:
                raw = bytes(s)
                for k in range(0, len(raw) - step + 1, step):
                    code = int.from_bytes(raw[k:k + step], "big")
                    glyphs.append(font[1].get(code, "\ufffd" if font[0] else chr(code)))
            entry["shows"].append(glyphs)
            entry["fonts"].append(base)
        found.append(entry)
    j = end
print(json.dumps(found))
)py";

// Gives the paragraph element whose marked content draws the given text object an
// ActualText; prints the MCID of every text object's marked content, by ordinal.
const char* const kDescribeScript = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
def entries(node):
    out = {}
    nums = node.get("/Nums", [])
    for i in range(0, len(nums) - 1, 2): out[int(nums[i])] = nums[i + 1]
    for kid in node.get("/Kids", []): out.update(entries(kid))
    return out
array = entries(pdf.Root.StructTreeRoot.ParentTree)[int(page.obj.StructParents)]
stack, mcids = [], []
for op in pikepdf.parse_content_stream(page):
    name = str(op.operator)
    if name in ("BDC", "BMC"):
        props = op.operands[1] if len(op.operands) > 1 else None
        stack.append(int(props.MCID) if isinstance(props, pikepdf.Dictionary) and "/MCID" in props else None)
    elif name == "EMC" and stack: stack.pop()
    elif name == "BT": mcids.append(next((m for m in reversed(stack) if m is not None), None))
array[mcids[int(sys.argv[3])]].ActualText = pikepdf.String(sys.argv[4])
pdf.save(sys.argv[2])
print(json.dumps(mcids))
)py";

// The ActualText of the element that owns an MCID of the first page, or null.
const char* const kActualTextScript = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
def entries(node):
    out = {}
    nums = node.get("/Nums", [])
    for i in range(0, len(nums) - 1, 2): out[int(nums[i])] = nums[i + 1]
    for kid in node.get("/Kids", []): out.update(entries(kid))
    return out
tree = pdf.Root.StructTreeRoot
array = entries(tree.ParentTree).get(int(page.obj.get("/StructParents", -1)), [])
mcid = int(sys.argv[2])
owner = array[mcid] if mcid < len(array) else None
def holds(element, depth=0):
    if depth > 100 or not isinstance(element, pikepdf.Dictionary): return False
    k = element.get("/K")
    kids = k if isinstance(k, pikepdf.Array) else [k]
    return any(x == mcid or (isinstance(x, pikepdf.Dictionary) and x.get("/MCID") == mcid) for x in kids)
print(json.dumps({"owned": isinstance(owner, pikepdf.Dictionary) and holds(owner),
                  "actual": str(owner.ActualText) if isinstance(owner, pikepdf.Dictionary) and "/ActualText" in owner
                            else None}))
)py";

// The output is parsed whole, so a script run through here may print its JSON and nothing else. A
// non-zero exit is recorded as a failure without stopping the test, and the caller gets a null
// Json: looping over it visits nothing, so run_of then ends in its own failure.
Json python_json(const std::vector<std::string>& command) {
  const auto made = run_command(command);
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.exit_code == 0 ? Json::parse(made.output) : Json();
}

// Giving the same number to -f and -l limits the output to one page, counted from 1. With -raw the
// text comes in content stream order, not rearranged by layout, so a comparison of two versions
// also shows whether an edit moved text within the stream.
std::string page_text(const fs::path& file, int page) {
  const auto text =
      run_command({"pdftotext", "-raw", "-f", std::to_string(page), "-l", std::to_string(page), file.string(), "-"});
  EXPECT_EQ(text.exit_code, 0) << text.output;
  return text.output;
}

// The text with each line given replaced by its edited form, once.
std::string with_lines_replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& lines) {
  for (const auto& [before, after] : lines) {
    // The newline is part of the search but not of the replacement, which covers before.size()
    // characters. The given text must therefore reach the end of its line, and the line break
    // stays. Later pairs search the text as earlier ones left it.
    const std::size_t at = text.find(before + "\n");
    EXPECT_NE(at, std::string::npos) << before;
    // A line that is not found has already been recorded as a failure. The text is then left as it
    // is, because replacing at npos would throw.
    if (at != std::string::npos) text.replace(at, before.size(), after);
  }
  return text;
}

Pixmap rendered(Renderer renderer, const fs::path& file, int page) {
  auto pixmap = osmirapdf::testing::render_page(renderer, file, page);
  EXPECT_TRUE(pixmap.has_value()) << file;
  // A page that could not be rendered gives a recorded failure and an empty Pixmap, so no empty
  // optional is dereferenced. Callers that compare two pages check the widths first.
  return pixmap ? std::move(*pixmap) : Pixmap{};
}

// pdftotext's box of the first word on the page that starts with the text (points,
// y from the top): xMin, yMin, xMax, yMax.
std::array<double, 4> word_box(const fs::path& file, int page, const std::string& word) {
  const auto boxes = run_command({"pdftotext", "-bbox", "-f", std::to_string(page), "-l", std::to_string(page),
                                  file.string(), "-"});
  // In the -bbox output a word's text directly follows the closing quote and bracket of its tag.
  // Searching for that pair plus the word therefore matches the beginning of a word, not its
  // middle. A longer word with the same start matches too.
  const std::size_t at = boxes.output.find("\">" + word);
  EXPECT_NE(at, std::string::npos) << word;
  if (at == std::string::npos) return {};
  // The match lies behind the attributes, so the search goes back to the opening of the same tag.
  // Reading forward from there keeps the four numbers from being taken from a neighbouring word.
  const std::size_t open = boxes.output.rfind("<word", at);
  const auto number = [&](const std::string& key) {
    // The added 2 skips the equals sign and the opening quote: for xMin that is 4 + 2 = 6
    // characters, which puts the position on the first digit. stod then stops by itself at the
    // closing quote.
    const std::size_t from = boxes.output.find(key + "=\"", open) + key.size() + 2;
    return std::stod(boxes.output.substr(from));
  };
  return {number("xMin"), number("yMin"), number("xMax"), number("yMax")};
}

// The right end of the line pdftotext reads as starting with the text.
double line_end(const fs::path& file, int page, const std::string& start) {
  const auto layout = run_command({"pdftotext", "-bbox-layout", "-f", std::to_string(page), "-l",
                                   std::to_string(page), file.string(), "-"});
  const std::string& xml = layout.output;
  // -bbox-layout nests the words inside line elements. The lines are tried in the order of the
  // output, and the first whose joined text begins with the wanted text gives the answer.
  for (std::size_t at = xml.find("<line "); at != std::string::npos; at = xml.find("<line ", at + 1)) {
    const std::size_t close = xml.find("</line>", at);
    std::string text;
    // The words of one line are those that open before its closing tag. When no further word
    // exists, find returns npos, which is not less than close, so the loop ends there as well.
    for (std::size_t w = xml.find("<word", at); w < close; w = xml.find("<word", w + 1)) {
      const std::size_t from = xml.find('>', w) + 1;
      // Words are joined by one space whatever their distance on the page, so the text to look for
      // must be written with single spaces.
      text += (text.empty() ? "" : " ") + xml.substr(from, xml.find('<', from) - from);
    }
    if (text.rfind(start, 0) != 0) continue;
    // The line's own tag comes before those of its words, so the first xMax after it is the right
    // end of the whole line and not of a word. The 6 is the length of the key with its equals sign
    // and quote.
    const std::size_t key = xml.find("xMax=\"", at) + 6;
    return std::stod(xml.substr(key));
  }
  ADD_FAILURE() << "no line starts with " << start;
  return 0;
}

// The band of the page (72 dpi, rows from the top) that the word's line covers.
PixelRect line_band(const fs::path& file, int page, const std::string& word, int width) {
  const auto box = word_box(file, page, word);
  // At 72 dpi a point is one pixel, so the box needs no scaling. The margins leave room for
  // antialiasing and for the fractions cut off: a word from 100.4 to 112.7 gives rows 98 up to
  // 115. The full width is taken because a replacement of another length shifts the rest of its
  // line.
  return PixelRect{0, static_cast<int>(box[1]) - 2, width, static_cast<int>(box[3]) + 3};
}

// The pixels in the rectangle that pass the test.
template <class Test>
std::size_t pixels_where(const Pixmap& pixmap, const PixelRect& rect, Test test) {
  std::size_t count = 0;
  // The rectangle is clipped to the pixmap, so a box grown past the page edge reads no pixel
  // outside it. The right and bottom edges are exclusive, and a rectangle that is empty after
  // clipping counts 0.
  for (int y = std::max(rect.y0, 0); y < std::min(rect.y1, pixmap.height); ++y) {
    for (int x = std::max(rect.x0, 0); x < std::min(rect.x1, pixmap.width); ++x) {
      if (test(pixmap.at(x, y))) ++count;
    }
  }
  return count;
}

// The three channels must average below 160, which takes in the darker part of antialiased edges.
// Pure red sums to 255 and counts as ink too, while yellow, at 510, does not.
bool inked(const std::uint8_t* p) { return p[0] + p[1] + p[2] < 3 * 160; }
// Strong red with little green and blue. An edge pixel blended halfway between red and white,
// about (255, 127, 127), does not count, so what is counted is the solid part of the strokes.
bool reddened(const std::uint8_t* p) { return p[0] > 180 && p[1] < 90 && p[2] < 90; }

// Left and top are rounded down and right and bottom up, so a pixel the box touches partly is
// still included. With grow 1, a box from 10.4 to 20.2 becomes 9 up to 22, while an edge on a
// whole number is not pushed out by the rounding.
PixelRect pixels_of(const std::array<double, 4>& box, int grow) {
  return PixelRect{static_cast<int>(box[0]) - grow, static_cast<int>(box[1]) - grow,
                   static_cast<int>(box[2] + 0.999) + grow, static_cast<int>(box[3] + 0.999) + grow};
}

// The tests share one course: objects_of reads the file on disk, run_of turns a word into glyph
// positions, a log built from them is applied through report, write_update saves the result under
// a new name, and expect_undo_restores takes the edit back. The object's hash ties a run to the
// bytes it was read from, so a run can be used again once the edits to its object are undone.
class EngineTextEditTest : public testing::EngineEditSession {
 protected:
  // Pages are counted from 1 here, as in the command line tools, while page_id counts from 0. The
  // path of content_objects.py is passed as the first argument because the script puts its
  // directory on the import path. Ordinals count paths, shadings and XObject draws along with text
  // objects.
  Json objects_of(const fs::path& file, int page) {
    return python_json({osmirapdf::testing::python3(), "-c", kGlyphsScript, OSMIRA_CONTENT_OBJECTS, file.string(),
                        std::to_string(page)});
  }
  // The run of the `nth` match of the word that lies within one show operation of a
  // text object (of the one at `ordinal` when given), as a log names it.
  static Json run_of(const Json& objects, const std::string& word, int nth = 0, int ordinal = -1) {
    for (const Json& object : objects) {
      if (ordinal >= 0 && object["ordinal"] != ordinal) continue;
      // Glyph positions run on through the shows of one object and start again at 0 in the next.
      // If the first show has 5 glyphs, a match at the third glyph of the second show starts at 5
      // + 2 = 7.
      std::uint32_t glyph = 0;
      for (const Json& show : object["shows"]) {
        std::string text;
        std::vector<std::size_t> starts;  // of each glyph in the text
        for (const Json& g : show) {
          // The offset is taken before the glyph's text is added. Offsets and glyph numbers differ
          // as soon as a glyph stands for more than one byte, such as a ligature or a letter
          // outside ASCII.
          starts.push_back(text.size());
          text += g.get<std::string>();
        }
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
          const auto first = std::find(starts.begin(), starts.end(), at);
          const auto last = std::find(starts.begin(), starts.end(), at + word.size());
          // A run names whole glyphs, so a match must begin and end on a glyph's edge. With the
          // glyphs o, ffi, c, e the offsets are 0, 1, 4 and 5: "ice" is found at 3, inside the
          // ligature, and is passed over. A match that reaches the end of the show has no
          // following offset, and is let through by comparing with the text's length.
          if (first == starts.end() || (last == starts.end() && at + word.size() != text.size())) continue;
          // Matches that cut a glyph do not count towards nth, since they were passed over above.
          // The count carries on over shows and objects, so without an ordinal the second match
          // may lie in another object than the first.
          if (nth-- > 0) continue;
          const auto start = glyph + static_cast<std::uint32_t>(first - starts.begin());
          // The end is exclusive. For a match at the end of the show, last is starts.end(), and
          // the subtraction gives the number of glyphs in the show, which is the right value
          // without a special case.
          const auto end = glyph + static_cast<std::uint32_t>(last - starts.begin());
          return {{"object", {{"ordinal", object["ordinal"]}, {"hash", object["hash"]}}}, {"start", start}, {"end", end}};
        }
        glyph += static_cast<std::uint32_t>(show.size());
      }
    }
    // The failure is recorded, and a well-formed run with a zero hash is returned so that the
    // caller can still build its log.
    ADD_FAILURE() << word << " is in no show";
    return {{"object", {{"ordinal", 0}, {"hash", "0000000000000000"}}}, {"start", 0}, {"end", 0}};
  }
  // The fonts are the fallbacks for characters the run's own font lacks: the id of a blob added to
  // the document earlier, or a name such as times. The default empty list offers none, so such a
  // character is refused with missing-glyph.
  static std::string edit_text_log(const std::string& page, const Json& run, const std::string& text,
                                   const Json& fonts = Json::array()) {
    return one_op_log("editText", Json{{"page", page}, {"run", run}, {"text", text}, {"fonts", fonts}}.dump());
  }
  // After an undo the pages render as the original's do, pixel for pixel.
  void expect_undo_restores(protocol::DocId doc, const fs::path& original, const std::vector<int>& pages,
                            const std::string& name) {
    // One undo is expected to take back the last applied log, however many pages it touched. A
    // test that has applied two logs must undo one itself before calling this. Afterwards the
    // document is back at its original content, which lets a test apply its next edit with the
    // same run.
    EXPECT_TRUE(report(doc, edit::Undo{}).reversal.has_value());
    const fs::path undone = write_update(doc, original, name);
    for (const Renderer renderer : {Renderer::Pdftoppm, Renderer::Mutool}) {
      for (const int page : pages) {
        const Pixmap before = rendered(renderer, original, page);
        const Pixmap after = rendered(renderer, undone, page);
        // The widths are compared before the pixels, so that a page of another size is reported as
        // such. The assertion leaves this helper, not the test that called it.
        ASSERT_EQ(before.width, after.width);
        // The list of excepted rectangles is empty, so the whole page is compared and a single
        // differing pixel fails.
        EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(before, after, {}), 0u) << name << " page " << page;
      }
    }
  }
  void expect_parent_tree_checked(const fs::path& file) {
    // The result is judged by the printed text, so additional output fails the check as well as a
    // missing ok.
    const auto checked = run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, file.string()});
    EXPECT_EQ(checked.output, "ok\n") << file;
  }
  // A tagged page made by weasyprint from the body given.
  fs::path weasyprint(const std::string& body, const std::string& name) {
    // The name serves as file name and as document title, so two pages made in one test need
    // different names. The pdf/ua-1 variant is what makes the output tagged, and that standard
    // asks for the title and language set here. The body is inserted as markup.
    const fs::path html = dir.path() / (name + ".html");
    osmirapdf::testing::write_file(html, "<html lang=\"en\"><head><title>" + name + "</title></head><body>" + body +
                                             "</body></html>");
    const fs::path made = dir.path() / (name + ".pdf");
    EXPECT_EQ(run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), made.string()}).exit_code,
              0);
    return made;
  }
};

// A subset's name carries a tag in front, as in ABCDEF+DejaVuSans, which is removed before
// comparing. Every matching row is returned, so a test can see from the size whether a font was
// embedded once or several times.
std::vector<osmirapdf::testing::PdffontsRow> fonts_named(const fs::path& file, const std::string& name) {
  std::vector<osmirapdf::testing::PdffontsRow> rows;
  for (const auto& row : osmirapdf::testing::pdffonts_rows(file)) {
    if (osmirapdf::testing::without_subset_tag(row.name) == name) rows.push_back(row);
  }
  return rows;
}

TEST_F(EngineTextEditTest, AWordInAStandardFontTakesALongerOneAndOnlyItsLineChanges) {
  const fs::path file = corpus_file("reportlab-userguide.pdf");
  constexpr int kPage = 9;
  const std::string line = "If you are a total beginner to Python, you should check out one or more from the growing "
                           "number of";
  open(1, file);
  // The same page is number 9 for pdftotext and the renderers and index 8 for page_id.
  const std::string page = page_id(1, kPage - 1);
  const Json run = run_of(objects_of(file, kPage), "total");
  const auto edited = report(1, edit::Apply{secret_text(edit_text_log(page, run, "complete"))});
  EXPECT_TRUE(edited.changed);
  const fs::path out = write_update(1, file, "complete.pdf");
  std::string edited_line = line;
  edited_line.replace(edited_line.find("total"), 5, "complete");
  // The whole page's text is compared, not just the edited line, so a lost space or a moved line
  // break elsewhere on the page fails here too.
  EXPECT_EQ(page_text(out, kPage), with_lines_replaced(page_text(file, kPage), {{line, edited_line}}));
  for (const Renderer renderer : {Renderer::Pdftoppm, Renderer::Mutool}) {
    SCOPED_TRACE(renderer == Renderer::Pdftoppm ? "pdftoppm" : "mutool");
    const Pixmap before = rendered(renderer, file, kPage);
    const Pixmap after = rendered(renderer, out, kPage);
    ASSERT_EQ(before.width, after.width);
    const PixelRect band = line_band(file, kPage, "total", before.width);
    // This guards the next check: if the edit drew nothing new, there would be no changed pixels
    // outside the band either, and that check would pass without proving anything.
    EXPECT_GT(osmirapdf::testing::changed_pixels_outside(before, after, {}), 0u);
    EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(before, after, {band}), 0u);
  }
  expect_undo_restores(1, file, {kPage}, "complete-undone.pdf");
}

TEST_F(EngineTextEditTest, CharactersAnEmbeddedSubsetLacksAreDrawnWithAnEmbeddedFallback) {
  const fs::path file = corpus_file("asymptote.pdf");
  constexpr int kPage = 7;
  open(1, file);
  const std::string page = page_id(1, kPage - 1);
  // The font must be added before the edit that names it, because an id the document does not know
  // is refused with unknown-blob.
  const std::string blob = add_blob(1, osmirapdf::testing::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  const Json run = run_of(objects_of(file, kPage), "Pythagoras");
  EXPECT_TRUE(report(1, edit::Apply{secret_text(edit_text_log(page, run, "Pythagoras\u2019 \u0416\u2260\u03A9",
                                                              Json::array({blob})))})
                  .changed);
  const fs::path out = write_update(1, file, "fallback.pdf");
  const auto dejavu = fonts_named(out, "DejaVuSans");
  // One row is expected although several characters come from the fallback, so they have to share
  // one embedded subset. The size is asserted because the next line reads the first row. The
  // ToUnicode map is what lets pdftotext give the characters back.
  ASSERT_EQ(dejavu.size(), 1u);
  EXPECT_TRUE(dejavu[0].embedded && dejavu[0].subset && dejavu[0].to_unicode);
  EXPECT_NE(page_text(out, kPage).find("Pythagoras\u2019 \u0416\u2260\u03A9"), std::string::npos)
      << page_text(out, kPage);
  expect_undo_restores(1, file, {kPage}, "fallback-undone.pdf");

  // Without a file, the standard fallback takes the run font's face: a bold run
  // lacking letters the page does not use draws them in Times-Bold.
  const fs::path bold = weasyprint("<p>Plain words and <b>bold</b> here.</p>", "bold");
  open(2, bold);
  const std::string bold_page = page_id(2, 0);
  EXPECT_TRUE(report(2, edit::Apply{secret_text(edit_text_log(bold_page, run_of(objects_of(bold, 1), "bold"),
                                                              "bold Wax", Json::array({"times"})))})
                  .changed);
  const fs::path times = write_update(2, bold, "times-bold.pdf");
  // The log names just times. The bold face has to come from the run that is edited, so the plain
  // Times face would fail here.
  EXPECT_EQ(fonts_named(times, "Times-Bold").size(), 1u);
  EXPECT_NE(page_text(times, 1).find("Plain words and bold Wax here."), std::string::npos) << page_text(times, 1);
  expect_undo_restores(2, bold, {1}, "times-bold-undone.pdf");
}

TEST_F(EngineTextEditTest, MatchesAcrossObjectsAndPagesAreReplacedInOneStep) {
  const fs::path file = corpus_file("reportlab-userguide.pdf");
  const Json page9 = objects_of(file, 9);
  const Json page2 = objects_of(file, 2);
  const Json paragraph = run_of(page9, "If you are");
  // The ordinal pins the later searches to this paragraph's text object. Without it, "you" or
  // "Python" could be found in an object that comes earlier on the page.
  const int ordinal = paragraph["object"]["ordinal"];
  open(1, file);
  const std::string p9 = page_id(1, 8);
  const std::string p2 = page_id(1, 1);
  // Three in one text object in reading order, two on another page.
  const Json edits = Json::array({
      {{"page", p9}, {"run", run_of(page9, "you", 0, ordinal)}, {"text", "YOU"}},
      {{"page", p9}, {"run", run_of(page9, "Python", 0, ordinal)}, {"text", "Snake"}},
      {{"page", p9}, {"run", run_of(page9, "Python", 1, ordinal)}, {"text", "Serpent"}},
      {{"page", p2}, {"run", run_of(page2, "Introduction")}, {"text", "Opening"}},
      {{"page", p2}, {"run", run_of(page2, "Acknowledgements")}, {"text", "Thanks"}},
  });
  // The five replacements go in as one operation, and their runs are named against the page before
  // the edit. Three lie in one object and one of those changes the length, Python to Serpent, so
  // positions must be read as those of the unedited object and not be shifted by the replacements
  // before them.
  const std::string log = one_op_log("replaceText", Json{{"edits", edits}}.dump());
  const auto replaced = report(1, edit::Apply{secret_text(log)});
  EXPECT_TRUE(replaced.changed);
  const fs::path out = write_update(1, file, "replaced.pdf");
  EXPECT_EQ(page_text(out, 9),
            with_lines_replaced(page_text(file, 9),
                                {{"If you are a total beginner to Python, you should check out one or more from the "
                                  "growing number of",
                                  "If YOU are a total beginner to Snake, you should check out one or more from the "
                                  "growing number of"},
                                 {"resources on Python programming. The following are freely available on the web:",
                                  "resources on Serpent programming. The following are freely available on the web:"}}));
  const std::string before2 = page_text(file, 2);
  std::string expected2 = before2;
  // The words around the replaced one select the right entry, since the bare word might stand
  // elsewhere on the page. The counts 22 and 20 are the lengths of the two searched strings. If
  // one were absent, replace would throw on npos and the test would fail.
  expected2.replace(expected2.find("Chapter 1 Introduction"), 22, "Chapter 1 Opening");
  expected2.replace(expected2.find("1.5 Acknowledgements"), 20, "1.5 Thanks");
  EXPECT_EQ(page_text(out, 2), expected2);

  // The same log with its operation in the array form: the same report, the same bytes.
  Json array_edits = Json::array();
  for (const Json& e : edits) {
    const Json& r = e["run"];
    // Here the fields are given by position: the page, then the run as ordinal and hash, start and
    // end, then the text. The empty list that follows the edits in the operation has no
    // counterpart in the object form, so equal results also show that it amounts to leaving it
    // out.
    array_edits.push_back(Json::array(
        {e["page"], Json::array({Json::array({r["object"]["ordinal"], r["object"]["hash"]}), r["start"], r["end"]}),
         e["text"]}));
  }
  const std::string array_log =
      R"({"v":1,"ops":[["replaceText",)" + Json::array({array_edits, Json::array()}).dump() + "]]}";
  // Two freshly opened documents are used because the first already holds an edit. Comparing the
  // saved files byte for byte requires that nothing which varies between documents gets into the
  // update.
  open(2, file);
  open(3, file);
  EXPECT_EQ(report(2, edit::Apply{secret_text(array_log)}), report(3, edit::Apply{secret_text(log)}));
  EXPECT_EQ(osmirapdf::testing::read_file(write_update(2, file, "array.pdf")),
            osmirapdf::testing::read_file(write_update(3, file, "object.pdf")));
  // Both pages are compared after a single undo, which shows that the replacements on them were
  // one step.
  expect_undo_restores(1, file, {2, 9}, "replaced-undone.pdf");
}

TEST_F(EngineTextEditTest, TheStructureFollowsEditedAndEmptiedText) {
  const fs::path made = weasyprint("<h1>Invoice</h1><p>Total 100</p>", "totals");
  const fs::path file = dir.path() / "described.pdf";
  // The 1 is an index among the text objects alone, counted from 0, so it means the paragraph
  // after the heading. It is not the ordinal a log uses, which counts other painted objects too.
  const Json mcids = python_json(
      {osmirapdf::testing::python3(), "-c", kDescribeScript, made.string(), file.string(), "1", "Total 100"});
  // There must be one entry for the heading and one for the paragraph, because the test reads both
  // by index from here on.
  ASSERT_EQ(mcids.size(), 2u) << mcids.dump();
  const auto described = [&](const fs::path& pdf, const Json& mcid) {
    return python_json({osmirapdf::testing::python3(), "-c", kActualTextScript, pdf.string(), mcid.dump()});
  };
  ASSERT_EQ(described(file, mcids[1])["actual"], "Total 100");
  const Json objects = objects_of(file, 1);
  open(1, file);
  const std::string page = page_id(1, 0);
  // The page draws no 2, so an embedded subset font need not contain one, and times is offered as
  // a fallback. The edit names the three digits alone, while the ActualText covers the whole
  // paragraph: the part that changed has to be replaced inside it, turning Total 100 into Total
  // 120.
  EXPECT_TRUE(report(1, edit::Apply{secret_text(edit_text_log(page, run_of(objects, "100"), "120",
                                                              Json::array({"times"})))}).changed);
  const fs::path total = write_update(1, file, "total.pdf");
  EXPECT_EQ(described(total, mcids[1])["actual"], "Total 120");
  EXPECT_NE(page_text(total, 1).find("Total 120"), std::string::npos);
  expect_parent_tree_checked(total);

  // The heading's text object was all its marked content painted: emptied, it leaves
  // the content and its MCID leaves the tree.
  EXPECT_TRUE(report(1, edit::Apply{secret_text(edit_text_log(page, run_of(objects, "Invoice"), ""))}).changed);
  const fs::path emptied = write_update(1, file, "emptied.pdf");
  // The element may remain in the file. What is checked is that the heading's MCID no longer leads
  // to an element that lists it among its kids.
  EXPECT_EQ(described(emptied, mcids[0])["owned"], false);
  // The earlier edit must outlast this one. The run for the heading came from the file before
  // either edit and is still accepted, as the change to the paragraph left the heading's object
  // alone.
  EXPECT_EQ(described(emptied, mcids[1])["actual"], "Total 120");
  EXPECT_EQ(page_text(emptied, 1).find("Invoice"), std::string::npos);
  // Exactly one object less: the emptied text is gone from the content rather than left behind as
  // an object that draws nothing.
  EXPECT_EQ(objects_of(emptied, 1).size(), objects.size() - 1);
  expect_parent_tree_checked(emptied);
  // Two logs have been applied. This undo takes back the emptied heading, and the one in
  // expect_undo_restores takes back the changed total.
  EXPECT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  expect_undo_restores(1, file, {1}, "totals-undone.pdf");
}

TEST_F(EngineTextEditTest, RefusalsComeBackWithTheirCodes) {
  const fs::path file = corpus_file("reportlab-userguide.pdf");
  const Json objects = objects_of(file, 9);
  open(1, file);
  const std::string page = page_id(1, 8);
  const std::string not_a_font = add_blob(1, "no font at all");
  const Json run = run_of(objects, "total");
  // The ordinal and the glyph range stay valid and just the hash differs, so the refusal can come
  // from nothing but the comparison of the hash.
  Json stale = run;
  stale["object"]["hash"] = "0000000000000000";
  // The rows on fallbacks ask for the same character and differ in the list: empty gives
  // missing-glyph, an id that was not added gives unknown-blob, and an added blob that is not a
  // font gives invalid-font.
  const struct {
    const char* name;
    std::string log;
    const char* code;
  } cases[] = {
      {"a stale object", edit_text_log(page, stale, "x"), "content-object-stale"},
      {"a character no font has", edit_text_log(page, run, "\u0416"), "missing-glyph"},
      {"a fallback not sent", edit_text_log(page, run, "\u0416", Json::array({std::string(64, 'a')})), "unknown-blob"},
      {"a fallback that is no font", edit_text_log(page, run, "\u0416", Json::array({not_a_font})), "invalid-font"},
      {"no replacements", one_op_log("replaceText", R"({"edits":[]})"), "invalid-op"},
      {"one run twice", one_op_log("replaceText", Json{{"edits", Json::array({
                                                         {{"page", page}, {"run", run}, {"text", "a"}},
                                                         {{"page", page}, {"run", run}, {"text", "b"}},
                                                     })}}.dump()),
       "invalid-op"},
      {"a restyle of no runs", one_op_log("setTextStyle", Json{{"page", page}, {"runs", Json::array()},
                                                               {"bold", true}}.dump()),
       "invalid-op"},
      {"a restyle of a stale object", one_op_log("setTextStyle", Json{{"page", page}, {"runs", Json::array({stale})},
                                                                      {"bold", true}}.dump()),
       "content-object-stale"},
      {"a restyle in a font not sent",
       one_op_log("setTextStyle", Json{{"page", page}, {"runs", Json::array({run})},
                                       {"font", std::string(64, 'b')}}.dump()),
       "unknown-blob"},
  };
  // The rows run one after another on the same document. A refused log must leave it as it was,
  // since later rows name the same run by its hash.
  for (const auto& c : cases) EXPECT_EQ(refusal(1, c.log), c.code) << c.name;
  // A text object drawn as a clip can't take new text.
  const fs::path clip = dir.path() / "clip.pdf";
  // Text rendering mode 7 adds the glyphs to the clipping path without painting them. The
  // rectangle filled after ET then shows through the letters, so other content depends on the
  // shape of this text.
  ASSERT_EQ(run_command({osmirapdf::testing::python3(), "-c",
                         "import sys, pikepdf\npdf = pikepdf.new()\npdf.add_blank_page(page_size=(200, 200))\n"
                         "page = pdf.pages[0]\n"
                         "page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=pdf.make_indirect(pikepdf.Dictionary("
                         "Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1, BaseFont=pikepdf.Name.Helvetica))))\n"
                         "page.Contents = pdf.make_stream(b'q 7 Tr BT /F1 12 Tf 20 100 Td (clip) Tj ET 0 0 200 200 re f Q')\n"
                         "pdf.save(sys.argv[1])\n",
                         clip.string()})
                .exit_code,
            0);
  open(2, clip);
  EXPECT_EQ(refusal(2, edit_text_log(page_id(2, 0), run_of(objects_of(clip, 1), "clip"), "x")),
            "content-not-editable");
}


// The style is taken by value and completed with the page and the runs, so callers list just the
// properties they want changed. The runs are an array even for a single one, and an empty array is
// refused with invalid-op.
std::string style_log(const std::string& page, const Json& runs, Json style) {
  style["page"] = page;
  style["runs"] = runs;
  return one_op_log("setTextStyle", style.dump());
}

// The /BaseFont of the show that draws the word's first match.
std::string font_of_word(const Json& objects, const std::string& word) {
  // The script writes one font per show, so the index of a show is also the index of its font. The
  // word must lie within a single show. An empty string is returned when none holds it.
  for (const Json& object : objects) {
    for (std::size_t i = 0; i < object["shows"].size(); ++i) {
      std::string text;
      for (const Json& g : object["shows"][i]) text += g.get<std::string>();
      if (text.find(word) != std::string::npos) return object["fonts"][i];
    }
  }
  return "";
}

TEST_F(EngineTextEditTest, ARunRestyledInAStandardFontShowsItsNewLookAndReadsTheSame) {
  const fs::path file = corpus_file("reportlab-userguide.pdf");
  constexpr int kPage = 2;
  const Json objects = objects_of(file, kPage);
  const Json run = Json::array({run_of(objects, "About")});
  // The starting font is asserted because the bold face expected below is the one belonging to
  // Helvetica.
  ASSERT_EQ(font_of_word(objects, "About"), "Helvetica");
  // The texts and pixels to compare with are taken from the untouched file once and serve the
  // whole test, as each edit is saved under a name of its own.
  const std::string words = page_text(file, kPage);
  const PixelRect box = pixels_of(word_box(file, kPage, "About"), 1);
  open(1, file);
  const std::string page = page_id(1, kPage - 1);
  const std::string blob = add_blob(1, osmirapdf::testing::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  const Pixmap original = rendered(Renderer::Pdftoppm, file, kPage);

  // Bold: the run's font is Helvetica-Bold, and its box holds more ink.
  EXPECT_TRUE(report(1, edit::Apply{secret_text(style_log(page, run, {{"bold", true}}))}).changed);
  const fs::path bold = write_update(1, file, "bold.pdf");
  EXPECT_EQ(font_of_word(objects_of(bold, kPage), "About"), "Helvetica-Bold");
  EXPECT_EQ(page_text(bold, kPage), words);
  // The box was measured around the original word, so this compares ink over the same area. Bold
  // strokes are wider and must darken more pixels there.
  EXPECT_GT(pixels_where(rendered(Renderer::Pdftoppm, bold, kPage), box, inked), pixels_where(original, box, inked));
  expect_undo_restores(1, file, {kPage}, "bold-undone.pdf");

  // A font sent with the edit is embedded as a subset.
  EXPECT_TRUE(report(1, edit::Apply{secret_text(style_log(page, run, {{"font", blob}}))}).changed);
  const fs::path dejavu = write_update(1, file, "dejavu.pdf");
  const auto embedded = fonts_named(dejavu, "DejaVuSans");
  ASSERT_EQ(embedded.size(), 1u);
  EXPECT_TRUE(embedded[0].embedded && embedded[0].subset);
  EXPECT_EQ(page_text(dejavu, kPage), words);
  expect_undo_restores(1, file, {kPage}, "dejavu-undone.pdf");

  // Red: the run's ink is red to both renderers, and nothing was red before.
  EXPECT_TRUE(report(1, edit::Apply{secret_text(style_log(page, run, {{"color", {1, 0, 0}}}))}).changed);
  const fs::path red = write_update(1, file, "red.pdf");
  for (const Renderer renderer : {Renderer::Pdftoppm, Renderer::Mutool}) {
    // The original is checked as well, since red pixels already present in the box would make the
    // next line pass without an edit.
    EXPECT_EQ(pixels_where(rendered(renderer, file, kPage), box, reddened), 0u);
    EXPECT_GT(pixels_where(rendered(renderer, red, kPage), box, reddened), 20u);
  }
  EXPECT_EQ(page_text(red, kPage), words);
  expect_undo_restores(1, file, {kPage}, "red-undone.pdf");

  // 18 points raised: 0.65 of 18 high, its baseline above the line's.
  EXPECT_TRUE(
      report(1, edit::Apply{secret_text(style_log(page, run, {{"size", 18}, {"baseline", "super"}}))}).changed);
  const fs::path raised = write_update(1, file, "raised.pdf");
  const auto before = word_box(file, kPage, "About");
  const auto after = word_box(raised, kPage, "About");
  // The height of pdftotext's box grows with the font size, so the ratio of the two heights gives
  // the ratio of the sizes. The word was set at 12 points and is now at 18 * 0.65 = 11.7, which
  // gives 0.975, with 0.05 allowed either way.
  EXPECT_NEAR((after[3] - after[1]) / (before[3] - before[1]), 18 * 0.65 / 12, 0.05);
  // Distances are measured from the top of the page, so a smaller yMax means higher up. More than
  // 2 points are asked for, which the slight change in size alone would not explain.
  EXPECT_LT(after[3], before[3] - 2);
  expect_undo_restores(1, file, {kPage}, "raised-undone.pdf");
}

TEST_F(EngineTextEditTest, EmbeddedTextIsMadeBoldByStrokingAndUnderlinedUnderItsExtent) {
  const fs::path file = corpus_file("asymptote.pdf");
  constexpr int kPage = 7;
  const Json run = Json::array({run_of(objects_of(file, kPage), "Pythagoras")});
  const auto box = word_box(file, kPage, "Pythagoras");
  open(1, file);
  const std::string page = page_id(1, kPage - 1);
  const Pixmap original = rendered(Renderer::Pdftoppm, file, kPage);

  EXPECT_TRUE(report(1, edit::Apply{secret_text(style_log(page, run, {{"bold", true}}))}).changed);
  const fs::path bold = write_update(1, file, "synthetic-bold.pdf");
  // The ink must grow by more than a tenth, so a few changed edge pixels are not enough. The count
  // is multiplied before it is divided, because 11 / 10 on its own would be 1 in integers.
  EXPECT_GT(pixels_where(rendered(Renderer::Pdftoppm, bold, kPage), pixels_of(box, 1), inked),
            pixels_where(original, pixels_of(box, 1), inked) * 11 / 10);
  EXPECT_EQ(page_text(bold, kPage), page_text(file, kPage));
  expect_undo_restores(1, file, {kPage}, "synthetic-bold-undone.pdf");

  EXPECT_TRUE(report(1, edit::Apply{secret_text(style_log(page, run, {{"underline", true}}))}).changed);
  const fs::path underlined = write_update(1, file, "underlined.pdf");
  // A row just under the word is inked across its extent, and nowhere past it.
  const Pixmap lined = rendered(Renderer::Pdftoppm, underlined, kPage);
  // pdftotext's word takes the comma after the run in too.
  const PixelRect under{static_cast<int>(box[0]) + 1, static_cast<int>(box[3]) - 3,
                        static_cast<int>(box[2]) - 5, static_cast<int>(box[3]) + 4};
  std::size_t full_rows = 0;
  for (int y = under.y0; y < under.y1; ++y) {
    // A row counts when its ink covers the full width between the two edges. Letters leave gaps
    // between them, so a row of glyph parts does not qualify and an unbroken line does. Several
    // rows are tried because the exact height and thickness of the line are left open.
    if (pixels_where(lined, PixelRect{under.x0, y, under.x1, y + 1}, inked) ==
        static_cast<std::size_t>(under.x1 - under.x0)) {
      ++full_rows;
    }
  }
  EXPECT_GE(full_rows, 1u);
  // The line may reach at most 4 pixels beyond the word's box, and the rest of the page must match
  // the original exactly.
  EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(original, lined, {pixels_of(box, 4)}), 0u);
  EXPECT_EQ(page_text(underlined, kPage), page_text(file, kPage));
  expect_undo_restores(1, file, {kPage}, "underlined-undone.pdf");

  // On tagged text the line is an artifact, and the structure stays sound.
  const fs::path tagged = weasyprint("<p>Total 100</p>", "tagged");
  open(2, tagged);
  EXPECT_TRUE(report(2, edit::Apply{secret_text(style_log(page_id(2, 0),
                                                          Json::array({run_of(objects_of(tagged, 1), "Total")}),
                                                          {{"underline", true}}))})
                  .changed);
  const fs::path artifact = write_update(2, tagged, "artifact.pdf");
  // BMC takes a tag as its one operand, so finding /Artifact there shows that the document has
  // content marked as lying outside the structure. The ParentTree check after it covers the tagged
  // content.
  const auto found = run_command({osmirapdf::testing::python3(), "-c",
                                  "import sys, pikepdf\n"
                                  "pdf = pikepdf.open(sys.argv[1])\n"
                                  "ops = pikepdf.parse_content_stream(pdf.pages[0])\n"
                                  "print(any(str(o.operator) == 'BMC' and str(o.operands[0]) == '/Artifact'"
                                  " for o in ops))\n",
                                  artifact.string()});
  EXPECT_EQ(found.output, "True\n");
  expect_parent_tree_checked(artifact);
  expect_undo_restores(2, tagged, {1}, "artifact-undone.pdf");
}

TEST_F(EngineTextEditTest, LinesAreAlignedToTheLongestAndSpacedByTheirSize) {
  const fs::path file = corpus_file("reportlab-userguide.pdf");
  constexpr int kPage = 9;
  const Json objects = objects_of(file, kPage);
  const Json first = run_of(objects, "If you are");
  const Json second = run_of(objects, "resources on Python");
  open(1, file);
  const std::string page = page_id(1, kPage - 1);
  EXPECT_TRUE(
      report(1, edit::Apply{secret_text(style_log(page, Json::array({first, second}), {{"align", "right"}}))})
          .changed);
  const fs::path right = write_update(1, file, "right.pdf");
  // The target is measured in the original, because aligning to the right moves the shorter line
  // to the end of the longest and leaves the longest in place.
  const double end = line_end(file, kPage, "If you are");  // the longer line
  EXPECT_NEAR(line_end(right, kPage, "If you are"), end, 0.01);
  EXPECT_NEAR(line_end(right, kPage, "resources on Python"), end, 0.01);
  // Without this, two lines that already ended at the same point would pass the checks above with
  // nothing moved.
  EXPECT_GT(end - line_end(file, kPage, "resources on Python"), 1);
  EXPECT_EQ(page_text(right, kPage), page_text(file, kPage));
  expect_undo_restores(1, file, {kPage}, "right-undone.pdf");

  const fs::path lines = dir.path() / "lines.pdf";
  // The three lines are set 14 points apart by TL and T*, in a 12 point font. The distance
  // expected after the edit, 1.5 times the size, is 18 and so differs from the one at the start.
  ASSERT_EQ(run_command({osmirapdf::testing::python3(), "-c",
                         "import sys, pikepdf\npdf = pikepdf.new()\npdf.add_blank_page(page_size=(300, 300))\n"
                         "page = pdf.pages[0]\n"
                         "page.Resources = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=pdf.make_indirect("
                         "pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,"
                         " BaseFont=pikepdf.Name.Helvetica))))\n"
                         "page.Contents = pdf.make_stream(b'BT /F1 12 Tf 14 TL 20 250 Td (alpha) Tj T* (beta) Tj"
                         " T* (gamma) Tj ET')\n"
                         "pdf.save(sys.argv[1])\n",
                         lines.string()})
                .exit_code,
            0);
  const Json three = objects_of(lines, 1);
  open(2, lines);
  EXPECT_TRUE(report(2, edit::Apply{secret_text(style_log(
                            page_id(2, 0), Json::array({run_of(three, "alpha"), run_of(three, "beta"),
                                                        run_of(three, "gamma")}),
                            {{"lineSpacing", 1.5}}))})
                  .changed);
  const fs::path spaced = write_update(2, lines, "spaced.pdf");
  // This is the bottom of the word's box rather than the baseline itself. The three words share
  // one font and size, so the distance between the two is the same for each and cancels out in the
  // differences below.
  const double baseline = word_box(spaced, 1, "alpha")[3];
  // The first line is the anchor and must not move. The others follow at 18 and 36 points below
  // it, counted downwards from the top of the page.
  EXPECT_NEAR(word_box(spaced, 1, "alpha")[3], word_box(lines, 1, "alpha")[3], 1e-6);
  EXPECT_NEAR(word_box(spaced, 1, "beta")[3] - baseline, 18, 0.01);
  EXPECT_NEAR(word_box(spaced, 1, "gamma")[3] - baseline, 36, 0.01);
  expect_undo_restores(2, lines, {1}, "spaced-undone.pdf");
}

}  // namespace engine_text_edit
}  // namespace
}  // namespace osmirapdf::engine
