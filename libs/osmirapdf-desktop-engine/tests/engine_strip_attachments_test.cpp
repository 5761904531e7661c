// Stripping attachments and annotations through the real engine program over pipes,
// saved by the full rewrite the strip asks for and read back by the trusted tools:
// poppler lists no embedded file, qpdf finds no entry that embeds or associates one, a
// walk of every annotation finds only links, widgets and redaction marks, the pages
// draw as before outside what was removed and read as before, and an undo gives the
// document back.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine::strip_attachments_test {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
namespace kit = ::osmirapdf::testing;
using Json = nlohmann::json;

const fs::path kLatexDocs = "/usr/share/doc/texlive-doc/latex";

// Per page, the annotations by subtype and, in pixels at 72 dpi from the top left and
// grown by 2, the rectangles of those the annotations strip takes; pop-ups whose
// parent is missing or no annotation; annotations still replying to another.
constexpr std::string_view kAnnotationWalk =
    "import sys, json, math, pikepdf\n"
    "from collections import Counter\n"
    "pdf = pikepdf.open(sys.argv[1])\n"
    "kept = {'/Link', '/Widget', '/Redact', '/Popup'}\n"
    "subtypes, pages, orphans, replies = Counter(), [], 0, 0\n"
    "for page in pdf.pages:\n"
    "    box = [float(v) for v in page.obj.get('/CropBox', page.mediabox)]\n"
    "    rects = []\n"
    "    annots = page.obj.get('/Annots')\n"
    "    annots = annots if isinstance(annots, pikepdf.Array) else []\n"
    "    for a in annots:\n"
    "        if not isinstance(a, pikepdf.Dictionary): continue\n"
    "        s = str(a.get('/Subtype'))\n"
    "        subtypes[s] += 1\n"
    "        if s == '/Popup':\n"
    "            p = a.get('/Parent')\n"
    "            if not isinstance(p, pikepdf.Dictionary) or p.get('/Subtype') is None: orphans += 1\n"
    "        if '/IRT' in a: replies += 1\n"
    "        if s in kept or '/Rect' not in a: continue\n"
    "        x = sorted(float(a.Rect[i]) for i in (0, 2))\n"
    "        y = sorted(float(a.Rect[i]) for i in (1, 3))\n"
    "        rects.append([math.floor(x[0] - box[0]) - 2, math.floor(box[3] - y[1]) - 2,\n"
    "                      math.ceil(x[1] - box[0]) + 2, math.ceil(box[3] - y[0]) + 2])\n"
    "    pages.append(rects)\n"
    "print(json.dumps({'subtypes': subtypes, 'pages': pages, 'orphans': orphans, 'replies': replies}))\n";

// The file less every annotation the annotations strip takes, as a trusted tool
// removes them from the pages' lists: what a reader should see after the strip.
constexpr std::string_view kWithoutComments =
    "import sys, pikepdf\n"
    "pdf = pikepdf.open(sys.argv[1])\n"
    "for page in pdf.pages:\n"
    "    annots = page.obj.get('/Annots')\n"
    "    if not isinstance(annots, pikepdf.Array): continue\n"
    "    page.obj.Annots = pikepdf.Array([a for a in annots if isinstance(a, pikepdf.Dictionary) and\n"
    "                                     str(a.get('/Subtype')) in ('/Link', '/Widget', '/Redact')])\n"
    "pdf.save(sys.argv[2])\n";

Json walk_of(const fs::path& file) {
  const auto walked = kit::run_command({kit::python3(), "-c", std::string(kAnnotationWalk), file.string()});
  EXPECT_EQ(walked.exit_code, 0) << walked.output;
  return walked.exit_code == 0 ? Json::parse(walked.output) : Json();
}

Json objects_of(const fs::path& file) {
  Json json = Json::parse(kit::run_command({"qpdf", "--json=2", "--json-key=qpdf", file.string()}).output);
  return json.at("qpdf").at(1);
}

// Every key of every dictionary and stream dictionary of the file, once each.
std::set<std::string> keys_of(const Json& objects) {
  std::set<std::string> keys;
  std::vector<const Json*> stack;
  for (const auto& [name, object] : objects.items()) stack.push_back(&object);
  while (!stack.empty()) {
    const Json& value = *stack.back();
    stack.pop_back();
    if (value.is_object()) {
      for (const auto& [key, nested] : value.items()) {
        keys.insert(key);
        stack.push_back(&nested);
      }
    } else if (value.is_array()) {
      for (const Json& nested : value) stack.push_back(&nested);
    }
  }
  return keys;
}

std::string text_of(const fs::path& file) {
  return kit::run_command({"pdftotext", "-layout", file.string(), "-"}).output;
}

std::string embedded_list(const fs::path& file) {
  return kit::run_command({"pdfdetach", "-list", file.string()}).output;
}

std::multiset<std::string> kinds_of(const Json& items) {
  std::multiset<std::string> kinds;
  for (const Json& item : items) kinds.insert(item.at("kind").get<std::string>() + " " + item.value("subtype", ""));
  return kinds;
}

class EngineStripAttachmentsTest : public testing::EngineEditSession {
 protected:
  Json stripped(protocol::DocId doc, std::string_view op) {
    const records::EditReport report =
        this->report(doc, edit::Apply{testing::secret_text(testing::one_op_log(op, "{}"))});
    EXPECT_TRUE(report.sanitised.has_value());
    return report.sanitised ? Json::parse(*report.sanitised) : Json();
  }
  // Saved as the desktop program saves, no mode asked for: the strip makes it a full
  // rewrite, which qpdf checks.
  fs::path write_saved(protocol::DocId doc, const std::string& name) {
    const auto answer = saved(doc, protocol::save_job::Write{records::SaveRequest{}});
    const auto* written = std::get_if<records::answer::Written>(&answer);
    EXPECT_NE(written, nullptr);
    if (written != nullptr) { EXPECT_EQ(written->written.mode, records::SaveMode::FullRewrite); }
    const std::string bytes = written != nullptr ? fetch_all(doc, written->written.len, 16u << 20) : "";
    EXPECT_TRUE(std::holds_alternative<records::answer::Dropped>(saved(doc, protocol::save_job::Drop{})));
    const fs::path path = dir.path() / name;
    kit::write_file(path, bytes);
    const auto checked = kit::run_command({"qpdf", "--check", path.string()});
    EXPECT_EQ(checked.exit_code, 0) << name << ": " << checked.output;
    return path;
  }
  // Undone, the document writes out as it did before the strip.
  void expect_undo_restores(protocol::DocId doc, const fs::path& original, const std::string& name) {
    EXPECT_EQ(report(doc, edit::Undo{}).reversal, records::Reversal::Applied);
    EXPECT_EQ(objects_of(write_out(doc, name)), objects_of(original)) << name;
  }
  protocol::DocId next_doc = 1;
};

TEST_F(EngineStripAttachmentsTest, EmbeddedFilesGoAndTheCommentsStay) {
  const fs::path note = dir.path() / "note.txt";
  kit::write_file(note, "a note to carry along\n");
  const auto corpus = kit::corpus_files();
  ASSERT_FALSE(corpus.empty());
  const fs::path corpus_file = corpus.front();
  const fs::path attached = dir.path() / "attached.pdf";
  ASSERT_EQ(kit::run_command({"pdfattach", corpus_file.string(), note.string(), attached.string()}).exit_code, 0);
  const struct {
    fs::path file;
    std::size_t files;
  } rows[] = {{kLatexDocs / "microtype/microtype-code.pdf", 2}, {attached, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file.filename().string());
    ASSERT_NE(embedded_list(row.file).find(std::to_string(row.files) + " embedded files"), std::string::npos);
    const Json before = walk_of(row.file);
    const protocol::DocId doc = next_doc++;
    open(doc, row.file);
    const fs::path original = write_out(doc, row.file.stem().string() + "-original.pdf");
    const Json report = stripped(doc, "stripAttachments");
    EXPECT_EQ(report.at("categories"), Json::parse(R"(["history","attachments"])"));
    EXPECT_EQ(kinds_of(report.at("attachments")).count("embedded-file "), row.files) << report.dump();
    EXPECT_EQ(kinds_of(report.at("attachments")).count("annotation FileAttachment"),
              before.at("subtypes").value("/FileAttachment", 0u));
    const fs::path saved = write_saved(doc, row.file.stem().string() + "-stripped.pdf");
    EXPECT_NE(embedded_list(saved).find("0 embedded files"), std::string::npos) << embedded_list(saved);
    Json expected = before.at("subtypes");
    expected.erase("/FileAttachment");
    EXPECT_EQ(walk_of(saved).at("subtypes"), expected) << "the comments stay";
    expect_undo_restores(doc, original, row.file.stem().string() + "-undone.pdf");
  }
}

// A file attachment with its pop-up, a page's associated file given directly, the
// catalog's by reference, a portfolio, and a file only the page's list names.
TEST_F(EngineStripAttachmentsTest, EachPlaceAFileHangsOffIsReportedOnce) {
  const fs::path source = dir.path() / "files.pdf";
  const auto made = kit::run_command(
      {kit::python3(), "-c",
       "import sys, pikepdf\n"
       "from pikepdf import Name, Dictionary, Array, String\n"
       "pdf = pikepdf.new()\n"
       "pdf.add_blank_page(page_size=(200, 200))\n"
       "page = pdf.pages[0].obj\n"
       "def spec(name, data):\n"
       "    stream = pdf.make_stream(data, Type=Name.EmbeddedFile)\n"
       "    return pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String(name), UF=String(name),\n"
       "                                        EF=Dictionary(F=stream)))\n"
       "named, held, unlisted = spec('named.txt', b'n'), spec('held.txt', b'h'), spec('only.txt', b'o')\n"
       "pdf.Root.Names = Dictionary(EmbeddedFiles=Dictionary(Names=Array([String('named.txt'), named])))\n"
       "pdf.Root.AF = pdf.make_indirect(Array([named]))\n"
       "pdf.Root.Collection = Dictionary(Type=Name.Collection)\n"
       "popup = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Popup, Rect=[20, 20, 120, 80]))\n"
       "clip = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.FileAttachment, Rect=[10, 10, 30, 30],\n"
       "                                    FS=held, Popup=popup, Contents=String('held')))\n"
       "popup.Parent = clip\n"
       "page.Annots = Array([clip, popup])\n"
       "page.AF = Array([unlisted])\n"
       "pdf.save(sys.argv[1])\n",
       source.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  open(1, source);
  const fs::path original = write_out(1, "original.pdf");
  const Json report = stripped(1, "stripAttachments");
  std::multiset<std::string> items;
  const Json catalog = objects_of(source).at("trailer").at("value").at("/Root");
  const std::string catalog_number = catalog.get<std::string>().substr(0, catalog.get<std::string>().find(' '));
  for (const Json& item : report.at("attachments")) {
    std::string key = item.at("kind").get<std::string>();
    if (item.contains("subtype")) key += " " + item.at("subtype").get<std::string>();
    if (item.contains("index")) key += " page " + std::to_string(item.at("index").get<int>());
    if (item.contains("object")) key += " with object";
    if (item.contains("holder"))
      key += std::to_string(item.at("holder").get<int>()) == catalog_number ? " held by the catalog" : " held";
    items.insert(key);
  }
  EXPECT_EQ(items, (std::multiset<std::string>{
                       "annotation FileAttachment page 0 with object",
                       "annotation Popup page 0 with object",
                       "associated-files with object held by the catalog",
                       "associated-files held",
                       "collection held by the catalog",
                       "embedded-file with object",
                       "embedded-file with object",
                       "embedded-file with object",
                   }))
      << report.dump();
  const fs::path saved = write_saved(1, "stripped.pdf");
  const std::set<std::string> keys = keys_of(objects_of(saved));
  for (const std::string key : {"/EF", "/AF", "/Collection", "/EmbeddedFiles", "/FS"})
    EXPECT_FALSE(keys.contains(key)) << key;
  EXPECT_NE(embedded_list(saved).find("0 embedded files"), std::string::npos);
  expect_undo_restores(1, original, "undone.pdf");
}

// Real documents with notes, carets and file attachments. poppler draws no caret
// that has no appearance of its own, mupdf draws one larger than its rectangle, and
// an attachment's appearance holds text: so poppler's pages are held against the
// original outside the removed annotations, and mupdf's pages and the text against
// the original less those annotations.
// A document a test of its own: each draws every page four times, about a minute of a
// loaded two-core machine under the sanitizers.
class EngineStripCommentsTest : public EngineStripAttachmentsTest,
                                public ::testing::WithParamInterface<const char*> {};

TEST_P(EngineStripCommentsTest, CommentsGoFromRealDocumentsAndThePagesLookTheSame) {
  {
    const fs::path file = kLatexDocs / GetParam();
    const Json before = walk_of(file);
    const fs::path reference = dir.path() / (file.stem().string() + "-reference.pdf");
    ASSERT_EQ(kit::run_command({kit::python3(), "-c", std::string(kWithoutComments), file.string(),
                                reference.string()})
                  .exit_code,
              0);
    const protocol::DocId doc = next_doc++;
    open(doc, file);
    const fs::path original = write_out(doc, file.stem().string() + "-original.pdf");
    const Json report = stripped(doc, "stripAnnotations");
    EXPECT_EQ(report.at("categories"), Json::parse(R"(["history","annotations"])"));
    const fs::path saved = write_saved(doc, file.stem().string() + "-stripped.pdf");
    const Json after = walk_of(saved);
    for (const auto& [subtype, count] : after.at("subtypes").items())
      EXPECT_TRUE(subtype == "/Link" || subtype == "/Widget" || subtype == "/Redact") << subtype;
    EXPECT_EQ(after.at("subtypes").value("/Link", 0), before.at("subtypes").value("/Link", 0));
    EXPECT_EQ(after.at("orphans"), 0);
    std::size_t removed = 0;
    for (const auto& [subtype, count] : before.at("subtypes").items())
      removed += subtype == "/Link" ? 0 : count.get<std::size_t>();
    EXPECT_EQ(report.at("annotations").size(), removed);
    EXPECT_EQ(text_of(saved), text_of(reference));
    const Json& pages = before.at("pages");
    for (std::size_t page = 0; page < pages.size(); ++page) {
      // The pages the strip took comments off, and the first: drawing each of a long
      // manual's pages four times was minutes under the sanitizers, and a page the strip
      // did not touch is the full rewrite's, which its own corpus tests draw.
      if (page != 0 && pages[page].empty()) continue;
      std::vector<kit::PixelRect> allowed;
      for (const Json& rect : pages[page])
        allowed.push_back({rect[0].get<int>(), rect[1].get<int>(), rect[2].get<int>(), rect[3].get<int>()});
      const int number = static_cast<int>(page) + 1;
      const auto drawn = kit::render_page(kit::Renderer::Pdftoppm, file, number);
      const auto redrawn = kit::render_page(kit::Renderer::Pdftoppm, saved, number);
      const auto expected = kit::render_page(kit::Renderer::Mutool, reference, number);
      const auto got = kit::render_page(kit::Renderer::Mutool, saved, number);
      ASSERT_TRUE(drawn && redrawn && expected && got) << number;
      EXPECT_EQ(kit::changed_pixels_outside(*drawn, *redrawn, allowed), 0u) << number;
      EXPECT_EQ(kit::changed_pixels_outside(*expected, *got, {}), 0u) << number;
    }
    expect_undo_restores(doc, original, file.stem().string() + "-undone.pdf");
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, EngineStripCommentsTest,
                         ::testing::Values("hyperref/slides.pdf", "microtype/microtype-code.pdf"));

// A note with its pop-up and a reply, both going; a redaction mark replying to the
// note, which stays without its thread and is reported as not applied.
TEST_F(EngineStripAttachmentsTest, RepliesThatStayLoseTheirThreadAndRedactionMarksAreReported) {
  const fs::path source = dir.path() / "thread.pdf";
  const auto made = kit::run_command(
      {kit::python3(), "-c",
       "import sys, pikepdf\n"
       "from pikepdf import Name, Dictionary, Array, String\n"
       "pdf = pikepdf.new()\n"
       "pdf.add_blank_page(page_size=(200, 200))\n"
       "page = pdf.pages[0].obj\n"
       "def annot(subtype, **kw):\n"
       "    return pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=subtype, Rect=[10, 10, 30, 30], **kw))\n"
       "note = annot(Name.Text, Contents=String('first'))\n"
       "popup = annot(Name.Popup, Parent=note)\n"
       "note.Popup = popup\n"
       "reply = annot(Name.Text, IRT=note, Contents=String('second'))\n"
       "mark = annot(Name.Redact, IRT=note)\n"
       "link = annot(Name.Link, Border=Array([0, 0, 0]))\n"
       "page.Annots = Array([note, popup, reply, mark, link])\n"
       "pdf.save(sys.argv[1])\n"
       "out = pikepdf.open(sys.argv[1])\n"
       "print(out.pages[0].Annots[3].objgen[0])\n",
       source.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const int mark = std::stoi(made.output);
  open(1, source);
  const Json report = stripped(1, "stripAnnotations");
  EXPECT_EQ(kinds_of(report.at("annotations")),
            (std::multiset<std::string>{"annotation Text", "annotation Text", "annotation Popup"}));
  EXPECT_EQ(report.at("warnings"),
            Json::parse(R"([{"code":"redaction-marks-kept","annotations":[)" + std::to_string(mark) + "]}]"));
  const Json after = walk_of(write_saved(1, "stripped.pdf"));
  EXPECT_EQ(after.at("subtypes"), Json::parse(R"({"/Link":1,"/Redact":1})"));
  EXPECT_EQ(after.at("replies"), 0);
}

}  // namespace
}  // namespace osmirapdf::engine::strip_attachments_test
