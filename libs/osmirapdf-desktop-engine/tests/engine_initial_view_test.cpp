// Setting how a document opens, end to end: the log applied by the real engine
// program over pipes with the InitialView query, undo and redo; and the same edit
// saved in this process over the engine's own services, the files checked by qpdf
// and pdfinfo.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/engine/services/services.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/pages/page_ref.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/qpdf_streams.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"
#include "support/edit_session.hpp"

namespace osmirapdf::engine {
namespace {

namespace fs = std::filesystem;
namespace event = protocol::event;
namespace request = protocol::request;
namespace edit = protocol::edit;
namespace query = protocol::query;
using Json = nlohmann::json;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::TempDir;
using osmirapdf::testing::write_file;
using testing::saved_file_bytes;
using testing::secret_text;

// Each file here needs at least six pages, because the corpus test asserts more than five and then
// takes pages[4] as its target.
constexpr const char* kFiles[] = {"auto-multiple-choice.en.pdf", "doc-reference.pdf", "clsguide.pdf"};

// Sets the open page, page mode, page layout and two preferences in one operation, so a single log
// covers the parts the tests read back. The zoom is a percentage: 150 here comes back as 1.5 from
// the query and in the saved /XYZ array. The page id is pasted in unescaped, so it must be plain
// text without quotes.
std::string view_args(const std::string& page) {
  return R"({"open":{"page":")" + page +
         R"(","zoom":150},"pageMode":"attachments","pageLayout":"twoPageRight",)"
         R"("preferences":{"displayDocTitle":true,"fitWindow":true}})";
}
// The operation as an object with named op and args. The args must already be JSON text, since
// they are joined in as they are.
std::string object_log(const std::string& args) {
  return R"({"v":1,"ops":[{"op":"setInitialView","args":)" + args + "}]}";
}
std::string array_log(const std::string& args) { return R"({"v":1,"ops":[["setInitialView",)" + args + "]]}"; }

class EngineInitialViewTest : public testing::EngineEditSession {
 protected:
  // Gives the whole answer as JSON, so one comparison of two answers covers every part of the view
  // at once.
  Json initial_view(protocol::DocId doc) { return query_json(doc, query::InitialView{}); }
};

TEST_F(EngineInitialViewTest, AppliedUndoneAndRedoneOnCorpusFiles) {
  protocol::DocId doc = 1;
  for (const char* name : kFiles) {
    SCOPED_TRACE(name);
    open(doc, corpus_file(name));
    const Json before = initial_view(doc);
    // Nothing has been edited yet, so this undo reverses nothing; it is sent because its report
    // still lists the pages with their ids, which the operation's arguments need.
    const std::vector<records::EditedPage> pages = report(doc, edit::Undo{}).pages;
    ASSERT_GT(pages.size(), 5u);

    const std::string args = view_args(pages[4].id);
    const records::EditReport applied = report(doc, edit::Apply{secret_text(object_log(args))});
    EXPECT_TRUE(applied.changed);
    // Only undo and redo reports carry a reversal; an apply report leaves it empty.
    EXPECT_FALSE(applied.reversal.has_value());
    // The edit concerns how the document opens, so the page list must come out the same.
    EXPECT_EQ(applied.pages, pages);
    const Json after = initial_view(doc);
    // Pages count from 0 in the answer: the id taken from pages[4], the fifth page, reads back as
    // page 4.
    EXPECT_EQ(after["open"], Json::parse(R"({"kind":"page","target":{"page":4,"view":{"kind":"at","zoom":1.5}}})"))
        << after.dump();
    EXPECT_EQ(after["pageMode"], "attachments");
    EXPECT_EQ(after["pageLayout"], "twoPageRight");
    EXPECT_EQ(after["preferences"]["displayDocTitle"], true);
    EXPECT_EQ(after["preferences"]["fitWindow"], true);

    const records::EditReport undone = report(doc, edit::Undo{});
    EXPECT_EQ(undone.reversal, records::Reversal::Applied);
    EXPECT_TRUE(undone.changed);
    EXPECT_EQ(undone.pages, pages);
    EXPECT_EQ(initial_view(doc), before);
    const records::EditReport redone = report(doc, edit::Redo{});
    EXPECT_EQ(redone.reversal, records::Reversal::Applied);
    EXPECT_EQ(initial_view(doc), after);

    // The array form reads to the same operation and reports the same.
    ASSERT_EQ(report(doc, edit::Undo{}).reversal, records::Reversal::Applied);
    // The undo just before matters: both applies then start from the same state, so the two
    // reports can be compared whole, including the changed flag.
    EXPECT_EQ(report(doc, edit::Apply{secret_text(array_log(args))}), applied);
    EXPECT_EQ(initial_view(doc), after);
    ++doc;
  }
}

TEST_F(EngineInitialViewTest, RefusalsReachTheWireAndChangeNothing) {
  osmirapdf::testing::PdfFixture pdf;
  // The catalog's open action is a script, and the second page is a dictionary written straight
  // into Kids, so it has no object number that a destination could refer to.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /OpenAction 5 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R << /Type /Page /MediaBox [0 0 50 50] >>] /Count 2 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")
      .object(5, "<< /S /JavaScript /JS (app.alert\\(1\\)) >>");
  pdf.table("/Size 6 /Root 1 0 R");
  const fs::path file = dir.path() / "javascript.pdf";
  write_file(file, pdf.bytes());
  open(1, file);
  const Json before = initial_view(1);
  const std::vector<records::EditedPage> pages = report(1, edit::Undo{}).pages;
  ASSERT_EQ(pages.size(), 2u);
  // Even a null open, which names no page at all, is refused while the script is there.
  EXPECT_EQ(refusal(1, object_log(R"({"open":null})")), "open-action-not-destination");
  // The open action is looked at before the page.
  EXPECT_EQ(refusal(1, object_log(R"({"open":{"page":"p40.0"}})")), "open-action-not-destination");
  // The page mode is valid by itself, but it shares the operation with a refused open; the
  // comparison with the earlier view below shows that it was not applied on its own.
  EXPECT_EQ(refusal(1, array_log(R"({"pageMode":"none","open":{"page":")" + pages[1].id + R"("}})")),
            "open-action-not-destination");
  // An unknown page mode name is refused as a bad log, with a different code from the refusals
  // that depend on the document.
  EXPECT_EQ(refusal(1, array_log(R"({"pageMode":"nothing"})")), "invalid-op-log");
  EXPECT_EQ(initial_view(1), before);

  // Without the script, the page written in Kids is refused on its own.
  osmirapdf::testing::PdfFixture plain;
  plain.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R << /Type /Page /MediaBox [0 0 50 50] >>] /Count 2 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  plain.table("/Size 4 /Root 1 0 R");
  const fs::path direct = dir.path() / "direct.pdf";
  write_file(direct, plain.bytes());
  open(2, direct);
  const Json plain_before = initial_view(2);
  // The id was read from document 1. It serves here because both files write the same page tree;
  // if it did not match a page, the answer would be unknown-page instead.
  EXPECT_EQ(refusal(2, object_log(R"({"open":{"page":")" + pages[1].id + R"("}})")), "direct-page");
  EXPECT_EQ(refusal(2, object_log(R"({"open":{"page":"p40.0"}})")), "unknown-page");
  EXPECT_EQ(initial_view(2), plain_before);
}

// qpdf's objects of a file: the catalog and the page objects in page order.
struct QpdfView {
  Json catalog;
  std::vector<std::string> pages;
};

// Runs qpdf twice, for the catalog and for the page list. A failed read leaves that part empty
// without failing the test here, so callers must check the page count before indexing.
QpdfView qpdf_view(const fs::path& file) {
  QpdfView view;
  const std::string catalog = osmirapdf::testing::qpdf_trailer_object(file, "/Root");
  if (catalog.empty()) return view;
  view.catalog = Json::parse(catalog);
  const auto pages = run_command({"qpdf", "--json=2", "--json-key=pages", file.string()});
  const Json listed = Json::parse(pages.output, nullptr, false);
  if (listed.is_discarded()) return view;
  for (const Json& page : listed["pages"]) view.pages.push_back(page["object"]);
  return view;
}

// Strips the spaces pdfinfo uses to align its columns, giving for example "PDFversion:1.6", or an
// empty string when there is no version line.
std::string pdfinfo_version(const fs::path& file) {
  const auto info = run_command({"pdfinfo", file.string()});
  const auto at = info.output.find("PDF version:");
  if (at == std::string::npos) return "";
  const auto end = info.output.find('\n', at);
  std::string line = info.output.substr(at, end - at);
  line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
  return line;
}

TEST(EngineInitialViewSaveTest, SavedFilesCarryTheViewAndUndoGivesTheOriginalCatalogBack) {
  TempDir dir;
  // The manual whose catalog already holds an open action and a page mode.
  for (const char* name : {"auto-multiple-choice.en.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path source = corpus_file(name);
    const std::string original = read_file(source);
    auto opened = osmirapdf::testing::open_session(original, document_services());
    ASSERT_TRUE(opened) << opened.error().message();
    Document& document = *opened;
    const QpdfView base = qpdf_view(source);

    // Every page's lookup names the object qpdf lists for it.
    auto tree = model::read_page_tree(document.reader());
    ASSERT_TRUE(tree);
    // Must hold before the loop, which indexes qpdf's list with the tree's positions.
    ASSERT_EQ(tree->ids.size(), base.pages.size());
    for (std::size_t i = 0; i < tree->ids.size(); ++i) {
      const auto ref = ops::page_ref_by_id(document.reader(), tree->ids[i]);
      ASSERT_TRUE(ref);
      EXPECT_EQ(fmt::format("{} {} R", ref->number, ref->generation), base.pages[i]);
    }

    const std::string log = object_log(view_args(model::element_id_text(tree->ids[4])));
    ASSERT_TRUE(apply_ops(document, syntax::BytesView(log.data(), log.size())));
    // Both saves come from the same edited document, so the first must leave the edit in place for
    // the second and for the undo that follows.
    for (const bool full : {true, false}) {
      SCOPED_TRACE(full ? "full rewrite" : "incremental");
      const fs::path out = dir.path() / fmt::format("{}-{}", full ? "full" : "incremental", name);
      write_file(out, saved_file_bytes(document, original, full));
      EXPECT_EQ(run_command({"qpdf", "--check", out.string()}).exit_code, 0);
      const QpdfView saved = qpdf_view(out);
      ASSERT_GT(saved.pages.size(), 4u);
      // The page reference is taken from the saved file's own list, so the check holds even if a
      // full rewrite renumbers objects. The two nulls leave the left and top position unset.
      EXPECT_EQ(saved.catalog["/OpenAction"], (Json::array({saved.pages[4], "/XYZ", nullptr, nullptr, 1.5})));
      EXPECT_EQ(saved.catalog["/PageMode"], "/UseAttachments");
      EXPECT_EQ(saved.catalog["/PageLayout"], "/TwoPageRight");
      EXPECT_EQ(saved.catalog["/ViewerPreferences"], (Json{{"/DisplayDocTitle", true}, {"/FitWindow", true}}));
      // The attachments page mode belongs to PDF 1.6, so the catalog has to declare that version.
      EXPECT_EQ(saved.catalog["/Version"], "/1.6");
      EXPECT_EQ(pdfinfo_version(out), "PDFversion:1.6");
    }

    ASSERT_TRUE(undo(document));
    const fs::path undone = dir.path() / fmt::format("undone-{}", name);
    write_file(undone, saved_file_bytes(document, original, false));
    EXPECT_EQ(run_command({"qpdf", "--check", undone.string()}).exit_code, 0);
    // Compares the entire catalog, so an entry the edit added, such as /Version, must be gone as
    // well. The save is incremental, which keeps object numbers and lets the references inside
    // match.
    EXPECT_EQ(qpdf_view(undone).catalog, base.catalog);
  }
}

}  // namespace
}  // namespace osmirapdf::engine
