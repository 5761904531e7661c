// Sanitising through the real engine program over pipes, saved by the full rewrite
// it asks for and read back by the trusted tools: a document holding something of
// every category keeps nothing of any (poppler finds no script and no embedded file,
// exiftool no metadata, pikepdf no layers and no hidden word in any content stream),
// and reads and draws as before outside what went. Two sanitising operations in one
// log answer one report and undo and redo as one; an encrypted document stays
// encrypted as it was; and a preview reports what the Apply does and leaves no trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine::sanitise_test {
namespace {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
namespace kit = ::osmirapdf::testing;
using Json = nlohmann::json;

const std::string kEveryCategory =
    R"(["history","metadata","attachments","active-content","annotations","hidden-content"])";

// The words a reader cannot see on the page: white on white, off the page, too small
// to read and in a layer that is off.
const std::vector<std::string> kHiddenWords{"Whiteword", "Outsideword", "Tinyword", "Layerword"};

// One 300 pt page showing "Seen" with a link onto itself, the hidden words, a square
// comment, a document script run on opening, the document information and an XMP
// packet; pdfattach then adds an embedded file in a second revision.
constexpr std::string_view kEverythingScript =
    "import sys, pikepdf\n"
    "from pikepdf import Name, Dictionary, Array, String\n"
    "pdf = pikepdf.new()\n"
    "pdf.add_blank_page(page_size=(300, 300))\n"
    "page = pdf.pages[0].obj\n"
    "font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,\n"
    "                                    Encoding=Name.WinAnsiEncoding))\n"
    "layer = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String('Draft')))\n"
    "pdf.Root.OCProperties = Dictionary(OCGs=Array([layer]), D=Dictionary(OFF=Array([layer])))\n"
    "page.Resources = Dictionary(Font=Dictionary(F1=font), Properties=Dictionary(L1=layer))\n"
    "page.Contents = pdf.make_stream(\n"
    "    b'BT /F1 12 Tf 20 250 Td (Seen) Tj ET'\n"
    "    b' 1 1 1 rg BT /F1 12 Tf 20 200 Td (Whiteword) Tj ET 0 g'\n"
    "    b' BT /F1 12 Tf -400 120 Td (Outsideword) Tj ET'\n"
    "    b' BT /F1 0.3 Tf 20 150 Td (Tinyword) Tj ET'\n"
    "    b' /OC /L1 BDC BT /F1 12 Tf 150 60 Td (Layerword) Tj ET EMC')\n"
    "comment = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square, Rect=[200, 200, 260, 260],\n"
    "                                       C=Array([1, 0, 0]), Contents=String('a remark')))\n"
    "link = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=[20, 245, 60, 265],\n"
    "                                    Border=Array([0, 0, 0]), A=Dictionary(S=Name.GoTo, D=Array([page, Name.Fit]))))\n"
    "page.Annots = Array([comment, link])\n"
    "script = pdf.make_indirect(Dictionary(S=Name.JavaScript, JS=String('app.alert(\"hello\");')))\n"
    "pdf.Root.OpenAction = script\n"
    "pdf.Root.Names = Dictionary(JavaScript=Dictionary(Names=Array([String('init'), script])))\n"
    "pdf.docinfo['/Title'] = 'Secret title'\n"
    "with pdf.open_metadata(set_pikepdf_as_editor=False) as meta:\n"
    "    meta['dc:title'] = 'Secret title'\n"
    "pdf.save(sys.argv[1])\n";

// What pikepdf finds left of the layers, the links and the hidden words: whether the
// catalog has optional content, the links' action types, and the words any content
// stream (the pages' and every other stream's, decoded) still holds.
constexpr std::string_view kLeftScript =
    "import sys, json, pikepdf\n"
    "pdf = pikepdf.open(sys.argv[1], password=sys.argv[2])\n"
    "words = sys.argv[3:]\n"
    "found = set()\n"
    "for obj in pdf.objects:\n"
    "    if not isinstance(obj, pikepdf.Stream): continue\n"
    "    try: data = obj.read_bytes()\n"
    "    except Exception: continue\n"
    "    found.update(w for w in words if w.encode() in data)\n"
    "links = [str(a.A.S) for p in pdf.pages for a in p.obj.get('/Annots', [])\n"
    "         if a.get('/Subtype') == '/Link' and '/A' in a]\n"
    "print(json.dumps({'ocProperties': '/OCProperties' in pdf.Root, 'links': links, 'words': sorted(found)}))\n";

Json left_in(const fs::path& file, const std::string& password = "") {
  std::vector<std::string> argv{kit::python3(), "-c", std::string(kLeftScript), file.string(), password};
  argv.insert(argv.end(), kHiddenWords.begin(), kHiddenWords.end());
  const auto run = kit::run_command(argv);
  EXPECT_EQ(run.exit_code, 0) << run.output;
  return run.exit_code == 0 ? Json::parse(run.output) : Json();
}

// The words pdftotext reads, in order.
std::vector<std::string> words_of(const fs::path& file) {
  std::istringstream text(kit::run_command({"pdftotext", file.string(), "-"}).output);
  std::vector<std::string> words;
  for (std::string word; text >> word;) words.push_back(word);
  return words;
}

// exiftool's tags of the document information and of XMP packets.
std::vector<std::string> metadata_tags(const fs::path& file) {
  std::istringstream lines(kit::run_command({"exiftool", "-a", "-G1", "-s", file.string()}).output);
  const std::set<std::string> from_structure{"PDFVersion", "Linearized", "PageCount"};
  std::vector<std::string> tags;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("[XMP")) tags.push_back(line);
    if (!line.starts_with("[PDF]")) continue;
    std::istringstream words(line.substr(5));
    std::string tag;
    words >> tag;
    if (!from_structure.contains(tag)) tags.push_back(line);
  }
  return tags;
}

// qpdf's objects of the file, decrypted with the password. An encrypted file's
// second identifier is new at every save (its strings and streams are encrypted with
// fresh vectors), so it is left out.
Json objects_of(const fs::path& file, const std::string& password = "") {
  std::vector<std::string> argv{"qpdf", "--json=2", "--json-key=qpdf"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back(file.string());
  Json objects = Json::parse(kit::run_command(argv).output).at("qpdf").at(1);
  if (password.empty()) return objects;
  for (auto& [key, object] : objects.items()) {
    if (object.contains("value") && key == "trailer") object.at("value").erase("/ID");
    if (object.contains("stream") && object.at("stream").at("dict").value("/Type", "") == "/XRef")
      object.at("stream").at("dict").erase("/ID");
  }
  return objects;
}

std::string sanitise_log(const std::string& categories) {
  return testing::one_op_log("sanitise", R"({"categories":)" + categories + "}");
}

class EngineSanitiseTest : public testing::EngineEditSession {
 protected:
  // The document with everything, made once per test in its folder.
  fs::path everything() {
    const fs::path base = dir.path() / "base.pdf";
    const fs::path file = dir.path() / "everything.pdf";
    const fs::path note = dir.path() / "note.txt";
    kit::write_file(note, "a note to carry along\n");
    const auto made = kit::run_command({kit::python3(), "-c", std::string(kEverythingScript), base.string()});
    EXPECT_EQ(made.exit_code, 0) << made.output;
    EXPECT_EQ(kit::run_command({"pdfattach", base.string(), note.string(), file.string()}).exit_code, 0);
    return file;
  }
  Json applied(protocol::DocId doc, const std::string& log) {
    const records::EditReport report = this->report(doc, edit::Apply{testing::secret_text(log)});
    EXPECT_TRUE(report.sanitised.has_value());
    return report.sanitised ? Json::parse(*report.sanitised) : Json();
  }
  // Saved as the desktop program saves, no mode asked for (sanitising makes it a full
  // rewrite), or as a rewrite asked for. Its bytes, fetched; the pending output is
  // dropped.
  std::string saved_bytes(protocol::DocId doc, bool rewrite = false) {
    records::SaveRequest request;
    request.rewrite = rewrite;
    const auto answer = saved(doc, protocol::save_job::Write{request});
    const auto* written = std::get_if<records::answer::Written>(&answer);
    EXPECT_NE(written, nullptr);
    if (written != nullptr) { EXPECT_EQ(written->written.mode, records::SaveMode::FullRewrite); }
    const std::string bytes = written != nullptr ? fetch_all(doc, written->written.len, 16u << 20) : "";
    EXPECT_TRUE(std::holds_alternative<records::answer::Dropped>(saved(doc, protocol::save_job::Drop{})));
    return bytes;
  }
  // Into the test's folder; qpdf checks it, with the password when there is one.
  fs::path write_saved(protocol::DocId doc, const std::string& name, const std::string& password = "",
                       bool rewrite = false) {
    const fs::path path = dir.path() / name;
    kit::write_file(path, saved_bytes(doc, rewrite));
    std::vector<std::string> argv{"qpdf", "--check"};
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.push_back(path.string());
    const auto checked = kit::run_command(argv);
    EXPECT_EQ(checked.exit_code, 0) << name << ": " << checked.output;
    return path;
  }
};

TEST_F(EngineSanitiseTest, EveryCategoryGoesAndThePageReadsAndLooksAsBefore) {
  const fs::path source = everything();
  ASSERT_NE(kit::run_command({"pdfinfo", source.string()}).output.find("JavaScript:      yes"), std::string::npos);
  ASSERT_FALSE(metadata_tags(source).empty());
  open(1, source);
  const Json report = applied(1, sanitise_log(kEveryCategory));
  EXPECT_EQ(report.at("categories"), Json::parse(kEveryCategory));
  for (const char* list : {"metadata", "attachments", "activeContent", "annotations", "hiddenContent", "history"})
    EXPECT_FALSE(report.at(list).empty()) << list << ": " << report.dump();

  const fs::path saved = write_saved(1, "sanitised.pdf");
  EXPECT_NE(kit::run_command({"pdfinfo", saved.string()}).output.find("JavaScript:      no"), std::string::npos);
  EXPECT_NE(kit::run_command({"pdfdetach", "-list", saved.string()}).output.find("0 embedded files"),
            std::string::npos);
  EXPECT_EQ(metadata_tags(saved), std::vector<std::string>{});
  const Json left = left_in(saved);
  EXPECT_EQ(left.at("ocProperties"), false);
  EXPECT_EQ(left.at("words"), Json::array());
  EXPECT_EQ(left.at("links"), Json::parse(R"(["/GoTo"])")) << "a link inside the document stays";
  EXPECT_EQ(words_of(saved), std::vector<std::string>{"Seen"});

  // Outside the comment's rectangle and the tiny text (pixels from the top left at
  // 72 dpi, grown by a few), every pixel is as it was.
  const std::vector<kit::PixelRect> allowed{{197, 37, 263, 103}, {15, 145, 40, 155}};
  for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
    const auto before = kit::render_page(renderer, source, 1);
    const auto after = kit::render_page(renderer, saved, 1);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(kit::changed_pixels_outside(*before, *after, allowed), 0u) << static_cast<int>(renderer);
  }
}

// The metadata strip then a sanitise in one log answer one report, which the undo
// takes back whole and the redo gives again; an encrypted copy is saved encrypted as
// before.
TEST_F(EngineSanitiseTest, TwoStepsInOneLogReportOnceAndUndoAndRedoAsOne) {
  const fs::path plain = everything();
  const fs::path locked = dir.path() / "locked.pdf";
  ASSERT_TRUE(kit::qpdf_succeeded(
      kit::run_command({"qpdf", "--encrypt", "u", "o", "256", "--", plain.string(), locked.string()})));
  const std::string log = testing::log_of(
      {R"({"op":"stripMetadata","args":{}})", R"({"op":"sanitise","args":{"categories":["metadata","hidden-content"]}})"});
  const struct {
    fs::path file;
    std::string password;
  } rows[] = {{plain, ""}, {locked, "u"}};
  protocol::DocId doc = 1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file.filename().string());
    open(doc, row.file);
    if (!row.password.empty()) {
      ASSERT_TRUE(std::holds_alternative<protocol::event::Unlocked>(
          ask(protocol::request::Unlock{next_req++, doc, testing::secret_text(row.password)})));
    }
    const fs::path original = write_saved(doc, "original-" + std::to_string(doc) + ".pdf", row.password, true);
    const Json merged = applied(doc, log);
    EXPECT_EQ(merged.at("categories"), Json::parse(R"(["history","metadata","hidden-content"])"));
    std::multiset<std::string> metadata;
    for (const Json& item : merged.at("metadata")) metadata.insert(item.at("kind").get<std::string>());
    EXPECT_EQ(metadata, (std::multiset<std::string>{"info", "xmp"})) << "found by the first step only";
    EXPECT_FALSE(merged.at("hiddenContent").empty());
    EXPECT_TRUE(merged.at("annotations").empty() && merged.at("activeContent").empty());
    const fs::path saved = write_saved(doc, "sanitised-" + std::to_string(doc) + ".pdf", row.password);
    if (!row.password.empty()) {
      EXPECT_EQ(testing::qpdf_encryption(saved, row.password).at("R"), "6");
      EXPECT_EQ(testing::qpdf_encryption(saved, "o").at("R"), "6") << "the owner's password opens it still";
    }
    EXPECT_EQ(left_in(saved, row.password).at("words"), Json::array());

    EXPECT_EQ(report(doc, edit::Undo{}).reversal, records::Reversal::Applied);
    const fs::path undone = write_saved(doc, "undone-" + std::to_string(doc) + ".pdf", row.password, true);
    EXPECT_EQ(objects_of(undone, row.password), objects_of(original, row.password));
    const records::EditReport redone = report(doc, edit::Redo{});
    EXPECT_EQ(redone.reversal, records::Reversal::Applied);
    const fs::path again = write_saved(doc, "redone-" + std::to_string(doc) + ".pdf", row.password);
    EXPECT_EQ(objects_of(again, row.password), objects_of(saved, row.password));
    ++doc;
  }
}

// A preview answers the report the Apply answers and the elements it would touch,
// in order; the Apply after it saves the same bytes as one never previewed.
TEST_F(EngineSanitiseTest, APreviewReportsTheApplyAndLeavesNoTrace) {
  const fs::path source = everything();
  open(1, source);
  open(2, source);
  const records::EditReport preview = report(1, edit::PreviewSanitise{kEveryCategory});
  EXPECT_FALSE(preview.changed);
  ASSERT_TRUE(preview.sanitised.has_value());
  EXPECT_FALSE(preview.touched.empty());
  std::vector<records::ElementId> ids;
  for (const std::string& text : preview.touched) {
    const auto id = model::parse_element_id(text);
    ASSERT_TRUE(id.has_value()) << text;
    ids.push_back(*id);
  }
  EXPECT_TRUE(std::ranges::is_sorted(ids) && std::ranges::adjacent_find(ids) == ids.end())
      << ::testing::PrintToString(preview.touched);

  const records::EditReport previewed = report(1, edit::Apply{testing::secret_text(sanitise_log(kEveryCategory))});
  const records::EditReport plain = report(2, edit::Apply{testing::secret_text(sanitise_log(kEveryCategory))});
  ASSERT_TRUE(previewed.sanitised && plain.sanitised);
  EXPECT_EQ(Json::parse(*preview.sanitised), Json::parse(*previewed.sanitised));
  // The preview names every element the journal shows changed, the file
  // specification removed too; the Apply names the pages and annotations it changed.
  for (const std::string& id : previewed.touched)
    EXPECT_NE(std::ranges::find(preview.touched, id), preview.touched.end()) << id;
  EXPECT_EQ(*previewed.sanitised, *plain.sanitised);
  const std::string with_preview = saved_bytes(1);
  EXPECT_FALSE(with_preview.empty());
  EXPECT_TRUE(with_preview == saved_bytes(2)) << "the saves differ";
}

// The pages (from 0) whose hidden text of a kind a reader might still make out was
// taken: text too small, near the background's colour or covered. Their pixels and
// words may change; every other page's may not. Text taken from a form counts for
// every page, since any page may draw it.
std::set<std::size_t> pages_changed_for_a_reader(const Json& report, int pages) {
  std::set<std::size_t> changed;
  for (const Json& item : report.at("hiddenContent")) {
    if (item.at("kind") != "hidden-text") continue;
    const std::string subtype = item.value("subtype", "");
    if (subtype != "tiny" && subtype != "low-contrast" && subtype != "covered") continue;
    if (!item.contains("index")) {
      for (int page = 0; page < pages; ++page) changed.insert(static_cast<std::size_t>(page));
      return changed;
    }
    changed.insert(item.at("index").get<std::size_t>());
  }
  return changed;
}

// pdftotext's words of each page, split at its form feeds.
std::vector<std::size_t> words_per_page(const fs::path& file) {
  const std::string text = kit::cached_command({"pdftotext", file.string(), "-"}).output;
  std::vector<std::size_t> counts;
  std::size_t from = 0;
  for (std::size_t feed = text.find('\f'); feed != std::string::npos; feed = text.find('\f', from)) {
    std::istringstream page(text.substr(from, feed - from));
    std::size_t words = 0;
    for (std::string word; page >> word;) ++words;
    counts.push_back(words);
    from = feed + 1;
  }
  return counts;
}

// Each file is stripped and saved, and its pages drawn twice: a shard each, side by
// side.
constexpr std::size_t kShards = 8;

class EngineStripHiddenCorpusTest : public EngineSanitiseTest, public ::testing::WithParamInterface<std::size_t> {};

// Every corpus file, and a manual set with microtype, stripped of hidden content: the
// copy checks clean and keeps its pages, and a page nothing visible-in-principle was
// taken from draws and reads as before. A document the strip took nothing from has
// only its first and last pages drawn (the full rewrite's own corpus tests draw the
// rest).
TEST_P(EngineStripHiddenCorpusTest, PagesReadAndLookAsBefore) {
  std::vector<fs::path> files = kit::corpus_shard(GetParam(), kShards);
  if (GetParam() == 0) files.push_back("/usr/share/doc/texlive-doc/latex/microtype/microtype.pdf");
  if (files.empty()) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
  protocol::DocId doc = 1;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    open(doc, file);
    const Json report = applied(doc, testing::one_op_log("stripHiddenContent", "{}"));
    const fs::path saved = write_saved(doc, file.stem().string() + "-stripped.pdf");
    const int pages = kit::qpdf_page_count(file);
    ASSERT_EQ(kit::qpdf_page_count(saved), pages);
    const std::set<std::size_t> changed = pages_changed_for_a_reader(report, pages);
    const auto words_before = words_per_page(file);
    const auto words_after = words_per_page(saved);
    ASSERT_EQ(words_after.size(), words_before.size());
    const bool took_content = std::ranges::any_of(report.at("hiddenContent"), [](const Json& item) {
      return item.at("kind") != "optional-content-group" && item.at("kind") != "alternate-text";
    });
    for (int page = 0; page < pages; ++page) {
      const auto index = static_cast<std::size_t>(page);
      if (changed.contains(index)) continue;
      EXPECT_EQ(words_after[index], words_before[index]) << "page " << page + 1;
      if (!took_content && page != 0 && page != pages - 1) continue;
      const auto before = kit::render_page(kit::Renderer::Pdftoppm, file, page + 1);
      const auto after = kit::render_page(kit::Renderer::Pdftoppm, saved, page + 1);
      ASSERT_TRUE(before && after) << page + 1;
      EXPECT_EQ(kit::changed_pixels_outside(*before, *after, {}), 0u) << "page " << page + 1;
    }
    std::map<std::string, int> kinds;
    for (const Json& item : report.at("hiddenContent"))
      ++kinds[item.at("kind").get<std::string>() + " " + item.value("subtype", "")];
    std::cout << file.filename().string() << ": " << Json(kinds).dump() << " pages changed " << changed.size()
              << "\n";
    ++doc;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, EngineStripHiddenCorpusTest, ::testing::Range<std::size_t>(0, kShards));

// A tagged file with a white paragraph: the paragraph's text goes and the structure
// still agrees with the marks the pages keep.
TEST_F(EngineSanitiseTest, ATaggedFileKeepsItsParentTreeWhole) {
  const fs::path html = dir.path() / "page.html";
  kit::write_file(html,
                  "<html lang=\"en\"><head><title>Tagged</title></head><body><h1>Heading</h1>"
                  "<p>Plain words here.</p><p style=\"color:white\">Whiteword</p><p>More words after.</p>"
                  "</body></html>");
  const fs::path source = dir.path() / "tagged.pdf";
  ASSERT_EQ(kit::run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), source.string()})
                .exit_code,
            0);
  open(1, source);
  const Json report = applied(1, testing::one_op_log("stripHiddenContent", "{}"));
  EXPECT_TRUE(std::ranges::any_of(report.at("hiddenContent"), [](const Json& item) {
    return item.at("kind") == "hidden-text" && item.value("subtype", "") == "low-contrast";
  })) << report.dump();
  const fs::path saved = write_saved(1, "stripped.pdf");
  const auto checked = kit::run_command({kit::python3(), OSMIRA_PARENT_TREE_CHECK, saved.string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  EXPECT_EQ(left_in(saved).at("words"), Json::array());
  const std::vector<std::string> words = words_of(saved);
  EXPECT_EQ(std::ranges::count(words, "Whiteword"), 0);
  EXPECT_EQ(std::ranges::count(words, "after."), 1);
}

}  // namespace
}  // namespace osmirapdf::engine::sanitise_test
