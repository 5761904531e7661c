// Pages inserted, moved, reversed, rotated and cropped, their boxes and page labels
// set, chosen pages made into a file of their own and documents merged into a new
// one, through the real engine program over pipes, each result written out whole and
// held against what qpdf makes of the same page selection: the text and pixels of
// every page, its label, and the pages that named destinations and bookmarks lead
// to. Then undone, and the refusals as they reach the wire.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "osmirapdf/testing/signer.hpp"
#include "support/edit_session.hpp"
#include "support/page_renders.hpp"

namespace osmirapdf::engine {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace engine_pages {

namespace fs = std::filesystem;
namespace edit = protocol::edit;
using Json = nlohmann::json;
using osmirapdf::testing::cached_command;
using osmirapdf::testing::cached_files;
using osmirapdf::testing::corpus_file;
using osmirapdf::testing::read_file;
using osmirapdf::testing::run_command;
using osmirapdf::testing::write_file;
using testing::one_op_log;
using testing::rendered;
using testing::secret_text;

// Page numbers here count from 1, so page 3 takes ids[2]; at() throws for 0 or for a page past the
// end instead of sending a wrong ID. The length test places the commas: the list is longer than
// "[" only once an ID is in it, so {3, 1} gives ["x","y"] with x the third ID and y the first. IDs
// go in unescaped.
std::string id_list(const std::vector<std::string>& ids, std::initializer_list<std::size_t> pages) {
  std::string list = "[";
  for (const std::size_t page : pages) list += (list.size() > 1 ? ",\"" : "\"") + ids.at(page - 1) + "\"";
  return list + "]";
}

// Each page's text, as pdftotext gives one page at a time.
std::vector<std::string> page_texts(const fs::path& file) {
  // pdftotext ends each page with a form feed, so the loop cuts there and drops whatever follows
  // the last one. A page without text gives an empty string and is not skipped, which keeps index
  // i on page i + 1: "a\f\fb\f" gives "a", "", "b". The tests use these indices as page numbers.
  const std::string text = cached_command({"pdftotext", "-q", file.string(), "-"}).output;
  std::vector<std::string> pages;
  std::size_t at = 0;
  for (std::size_t end = text.find('\f'); end != std::string::npos; end = text.find('\f', at)) {
    pages.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return pages;
}

// The words of a text, for messages that say what differs.
std::size_t word_count(const std::string& text) {
  // Words are split at white space by the stream iterator. The count only goes into failure
  // messages, which would otherwise have to print whole pages; no test passes or fails on it.
  std::istringstream words(text);
  return static_cast<std::size_t>(std::distance(std::istream_iterator<std::string>(words), {}));
}

// Each page's label as qpdf reads it (null: none).
std::vector<Json> page_labels(const fs::path& file) {
  // One entry per page in page order, null included, so entry i always belongs to page i + 1. qpdf
  // gives each page its own resolved label, with its number as /St, and not the range it comes
  // from; label_ranges reads the ranges.
  const Json json = Json::parse(cached_command({"qpdf", "--json=2", "--json-key=pages", file.string()}).output);
  std::vector<Json> labels;
  for (const Json& page : json["pages"]) labels.push_back(page["label"]);
  return labels;
}

// The ranges as the file holds them: "index" is the zero-based page where a range starts and
// "label" its dictionary. page_labels would not show whether two pages share one range or have one
// each.
Json label_ranges(const fs::path& file) {
  return Json::parse(cached_command({"qpdf", "--json=2", "--json-key=pagelabels", file.string()}).output)["pagelabels"];
}

// Where each named destination leads (pdfinfo -dests), by name.
std::map<std::string, int> destination_pages(const fs::path& file) {
  std::map<std::string, int> pages;
  // The first group is the page number and the second the name between the outer quotes; the
  // greedy match keeps a bracket or a quote that stands inside. Lines of another shape, such as
  // the heading pdfinfo prints, do not match and are left out.
  const std::regex line(R"re(^\s*(\d+)\s+\[.*\]\s+"(.*)"$)re");
  std::istringstream lines(cached_command({"pdfinfo", "-dests", file.string()}).output);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    if (std::regex_match(text, match, line)) pages[match[2]] = std::stoi(match[1]);
  }
  return pages;
}

// The page each bookmark leads to, in outline order (mutool show outline).
std::vector<int> bookmark_pages(const fs::path& file) {
  // A bookmark line without "#page=" gives 0 and not a gap, so entry i stays the i-th bookmark
  // before and after an edit. Tests that compare page numbers must skip or expect that 0, as no
  // page has it.
  std::vector<int> pages;
  const std::regex page(R"(#page=(\d+))");
  std::istringstream lines(cached_command({"mutool", "show", file.string(), "outline"}).output);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    pages.push_back(std::regex_search(text, match, page) ? std::stoi(match[1]) : 0);
  }
  return pages;
}

// One rearrangement: its log and the old page numbers in their new order.
struct Reorder {
  std::string name;
  std::string log;
  std::vector<std::size_t> order;
};

// Builds the op logs together with the order each must give, worked out here by hand and not asked
// of the engine. The selections name pages up to 5, so a shorter document makes id_list throw; the
// test that calls this asserts six pages first.
std::vector<Reorder> reorders(const std::vector<std::string>& ids) {
  const std::size_t n = ids.size();
  // Appends the pages from `from` to the last one, unmoved, to the part that was written out. With
  // six pages, rest({3, 1, 2}, 4) gives 3, 1, 2, 4, 5, 6.
  const auto rest = [n](std::vector<std::size_t> head, std::size_t from) {
    for (std::size_t page = from; page <= n; ++page) head.push_back(page);
    return head;
  };
  std::vector<std::size_t> reversed(n);
  // Filling from the back puts 1 in the last place and n in the first: three pages give 3, 2, 1.
  std::iota(reversed.rbegin(), reversed.rend(), std::size_t{1});
  std::vector<std::string> all_ids = ids;
  std::string all = "[";
  for (const std::string& id : all_ids) all += (all.size() > 1 ? ",\"" : "\"") + id + "\"";
  all += "]";
  // A reversal swaps the listed pages only among the places they hold. For pages 2, 4 and 5 page 5
  // goes to place 2, page 4 stays in the middle and page 2 goes to place 5, while page 3 is not
  // touched: 1, 5, 3, 4, 2. A move keeps the order in which the pages are listed, so 3, 1, 2
  // arrive as 3, 1, 2.
  return {
      {"3, 1, 2 to the start", one_op_log("movePages", R"({"pages":)" + id_list(ids, {3, 1, 2}) + R"(,"to":"start"})"),
       rest({3, 1, 2}, 4)},
      {"1, 2 after 4",
       one_op_log("movePages", R"({"pages":)" + id_list(ids, {1, 2}) + R"(,"to":{"after":")" + ids[3] + R"("}})"),
       rest({3, 4, 1, 2}, 5)},
      {"2, 4, 5 reversed", one_op_log("reversePages", R"({"pages":)" + id_list(ids, {2, 4, 5}) + "}"),
       rest({1, 5, 3, 4, 2}, 6)},
      {"all reversed", one_op_log("reversePages", R"({"pages":)" + all + "}"), reversed},
  };
}

// qpdf's own page selection of the same order.
fs::path qpdf_selection(const fs::path& source, const std::vector<std::size_t>& order, const fs::path& out) {
  // The order becomes one qpdf page range such as "3,1,2,4", which qpdf follows as written. A
  // failed run is reported but the path is still returned, so the failures that follow in the
  // caller come from the missing reference and not from the engine.
  std::string pages;
  for (const std::size_t page : order) pages += (pages.empty() ? "" : ",") + std::to_string(page);
  const auto made = run_command({"qpdf", "--empty", "--pages", source.string(), pages, "--", out.string()});
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(made)) << made.output;
  return out;
}

// The page edits over named documents of the corpus, not the whole of it: they do the
// same in every build, so they run where the sanitizers watch them and the plain build
// of the corpus suites leaves them out.
class EnginePagesTest : public testing::EngineEditSession {
 protected:
  // The page list comes from the report that answers an Undo. With nothing applied that undo has
  // nothing to take back, but after an edit this call would undo it. Call it before the first edit
  // of a document, or once all its edits are undone, and keep the result.
  std::vector<std::string> page_ids(protocol::DocId doc) {
    std::vector<std::string> ids;
    for (const auto& page : report(doc, edit::Undo{}).pages) ids.push_back(page.id);
    return ids;
  }
};

// One document a test: each of the three takes a minute or more under the sanitisers.
class EnginePagesReorderTest : public EnginePagesTest, public ::testing::WithParamInterface<const char*> {};

// Every rearrangement is applied to the document as opened, written out, compared with the source
// and with qpdf's file of the same order, and undone before the next. The source's texts, labels,
// destinations and bookmarks are read once beforehand, as they are what each output is measured
// against.
TEST_P(EnginePagesReorderTest, ReorderedPagesMatchQpdfsSelectionAndKeepLabelsAndLinks) {
  const protocol::DocId doc = 1;
  const char* name = GetParam();
  const fs::path source = corpus_file(name);
  open(doc, source);
  const std::vector<std::string> ids = page_ids(doc);
  // The rearrangements name pages 1 to 5 and the pixel check draws those five, so one page more
  // leaves at least one that no partial rearrangement touches.
  ASSERT_GE(ids.size(), 6u);
  const std::vector<std::string> texts = page_texts(source);
  const std::vector<Json> labels = page_labels(source);
  const std::map<std::string, int> destinations = destination_pages(source);
  const std::vector<int> bookmarks = bookmark_pages(source);
  // From here on one index serves both lists, so the texts pdftotext finds and the pages the
  // engine reports must be equal in number.
  ASSERT_EQ(texts.size(), ids.size());

  for (const Reorder& reorder : reorders(ids)) {
    SCOPED_TRACE(reorder.name);
    const records::EditReport edited = report(doc, edit::Apply{secret_text(reorder.log)});
    ASSERT_TRUE(edited.changed);
    // The answer itself must carry the new order as page IDs, which is checked before the file is
    // written. Entry i is the ID of old page order[i], hence the step from one-based page to
    // zero-based ID.
    ASSERT_TRUE(edited.page_order.has_value());
    for (std::size_t i = 0; i < reorder.order.size(); ++i)
      EXPECT_EQ(edited.page_order->at(i), ids[reorder.order[i] - 1]);
    const fs::path out = write_out(doc, fmt::format("out-{}.pdf", doc));
    const fs::path ref = qpdf_selection(source, reorder.order, dir.path() / fmt::format("ref-{}.pdf", doc));

    const std::vector<std::string> out_texts = page_texts(out);
    const std::vector<std::string> ref_texts = page_texts(ref);
    const std::vector<Json> out_labels = page_labels(out);
    ASSERT_EQ(out_texts.size(), ids.size());
    ASSERT_EQ(out_labels.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The text is compared with qpdf's output and the label with the source. A label travels
      // with its page: with 3, 1, 2 in front, the first page of the output must show the label
      // that page 3 had, not the one that stood first.
      EXPECT_EQ(out_texts[i], ref_texts[i]) << "page " << i + 1 << ": " << word_count(out_texts[i]) << " words, "
                                            << word_count(ref_texts[i]) << " in qpdf's";
      EXPECT_EQ(out_labels[i], labels[reorder.order[i] - 1]) << "page " << i + 1;
    }
    // The pixels of the pages that moved at the front.
    for (std::size_t page = 1; page <= 5; ++page) EXPECT_EQ(rendered(out, page), rendered(ref, page)) << page;

    // Named destinations and bookmarks lead to the page that holds the same text.
    const std::map<std::string, int> moved_destinations = destination_pages(out);
    // Equal counts rule out names that were added; the loop below finds names that were lost. Each
    // is then followed to its page and compared by that page's text, so no table from old to new
    // numbers is needed.
    EXPECT_EQ(moved_destinations.size(), destinations.size());
    for (const auto& [destination, page] : destinations) {
      const auto found = moved_destinations.find(destination);
      ASSERT_NE(found, moved_destinations.end()) << destination;
      EXPECT_EQ(out_texts.at(found->second - 1), texts.at(page - 1)) << destination;
    }
    const std::vector<int> moved_bookmarks = bookmark_pages(out);
    ASSERT_EQ(moved_bookmarks.size(), bookmarks.size());
    for (std::size_t i = 0; i < bookmarks.size(); ++i) {
      // A bookmark that led to no page in the source has no text to compare. It still counts in
      // the size check above, which keeps the two lists in step.
      if (bookmarks[i] == 0) continue;
      EXPECT_EQ(out_texts.at(moved_bookmarks[i] - 1), texts.at(bookmarks[i] - 1)) << "bookmark " << i;
    }

    // A reversal in the answer shows that there was an edit to take back. Without this undo the
    // next rearrangement would start from the order this one left, and its expected order, counted
    // from the source, would be wrong.
    ASSERT_TRUE(report(doc, edit::Undo{}).reversal.has_value());
  }
  // After the last undo the file written must read as the source again. Four edits and four undos
  // have passed by then, so anything an undo left behind would have had time to add up.
  const fs::path undone = write_out(doc, fmt::format("undone-{}.pdf", doc));
  EXPECT_EQ(page_texts(undone), texts);
  EXPECT_EQ(page_labels(undone), labels);
}

// A document added here needs at least six pages, and pdftotext must find as many pages in it as
// the engine does; the test asserts both before it edits.
INSTANTIATE_TEST_SUITE_P(Documents, EnginePagesReorderTest,
                         ::testing::Values("icccm.pdf", "auto-multiple-choice.en.pdf", "asymptote.pdf"));

// Two edits are tested on one document: blank pages, which are undone, and then page labels set
// and taken away. The second part counts on the undo, since its range starts are page IDs whose
// places are those of the source.
TEST_F(EnginePagesTest, BlankPagesAndLabelsReadBackThroughQpdfAndPdfinfo) {
  const fs::path source = corpus_file("auto-multiple-choice.en.pdf");
  open(1, source);
  const std::vector<std::string> ids = page_ids(1);
  const std::vector<std::string> texts = page_texts(source);
  const std::vector<Json> labels = page_labels(source);
  const int pages = osmirapdf::testing::qpdf_page_count(source);
  // The expectations below rest on page 2 being labelled ii: the two pages put after it must
  // continue as iii and iv, which qpdf gives as /St 3 and /St 4 in the same style.
  ASSERT_EQ(labels[1], (Json{{"/S", "/r"}, {"/St", 2}}));

  // Two blank pages after ii continue the roman numbers; every old page keeps its label.
  const records::EditReport inserted = report(
      1, edit::Apply{secret_text(one_op_log("insertBlankPages", R"({"at":{"after":")" + ids[1] +
                                                                R"("},"count":2,"size":{"width":300,"height":400.5},"rotate":90})"))});
  ASSERT_EQ(inserted.page_order->size(), ids.size() + 2);
  const fs::path out = write_out(1, "blank.pdf");
  EXPECT_EQ(osmirapdf::testing::qpdf_page_count(out), pages + 2);
  // Two pages after page 2 become pages 3 and 4. pdfinfo pads the page number to four places and
  // prints two decimals, so the expected lines are formatted the same way and 400.5 reads 400.50.
  // The size is the box before rotation: the width stays 300 though the page is turned by 90.
  for (const int page : {3, 4}) {
    const std::string info =
        run_command({"pdfinfo", "-f", std::to_string(page), "-l", std::to_string(page), "-box", out.string()}).output;
    EXPECT_NE(info.find(fmt::format("Page {:4} MediaBox:      0.00     0.00   300.00   400.50", page)), std::string::npos)
        << info;
    EXPECT_NE(info.find(fmt::format("Page {:4} rot:   90", page)), std::string::npos) << info;
    // A blank page must give an empty text and still count as a page, which works because
    // page_texts keeps empty entries.
    EXPECT_EQ(page_texts(out).at(page - 1), "");
  }
  const std::vector<Json> out_labels = page_labels(out);
  EXPECT_EQ(out_labels[2], (Json{{"/S", "/r"}, {"/St", 3}}));
  EXPECT_EQ(out_labels[3], (Json{{"/S", "/r"}, {"/St", 4}}));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // The two pages before the insertion keep their index and each later one moves up by two:
    // index 1 stays 1 and index 2 becomes 4. Labels are compared with the source at the old index,
    // so page 3 must not be renumbered by the pages put before it.
    const std::size_t now = i < 2 ? i : i + 2;
    EXPECT_EQ(out_labels[now], labels[i]) << "page " << i + 1;
    EXPECT_EQ(page_texts(out)[now], texts[i]) << "page " << i + 1;
  }
  ASSERT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const fs::path undone = write_out(1, "blank-undone.pdf");
  EXPECT_EQ(page_texts(undone), texts);
  EXPECT_EQ(page_labels(undone), labels);

  // Labels set, read back as ranges, then removed.
  report(1, edit::Apply{secret_text(one_op_log(
                "setPageLabels", R"({"ranges":[{"page":")" + ids[0] + R"(","style":"lowerRoman"},{"page":")" + ids[4] +
                                     R"(","style":"decimal","prefix":"A-","first":5},{"page":")" + ids[9] + R"("}]})"))});
  const fs::path labelled = write_out(1, "labelled.pdf");
  // The index is zero-based, so the range that starts at the fifth page reads 4. The range without
  // a style has no /S, which means no number is shown, and a range without "first" starts at 1.
  // The "u:" marks a text string in qpdf's JSON and is no part of the prefix.
  EXPECT_EQ(label_ranges(labelled),
            Json::parse(R"([{"index":0,"label":{"/S":"/r","/St":1}},{"index":4,"label":{"/P":"u:A-","/S":"/D","/St":5}},)"
                        R"({"index":9,"label":{"/St":1}}])"));
  // An empty list removes all labels, and qpdf then finds no ranges at all. Sent once more, the
  // same op has nothing left to remove and must answer that nothing changed.
  report(1, edit::Apply{secret_text(one_op_log("setPageLabels", R"({"ranges":[]})"))});
  EXPECT_EQ(label_ranges(write_out(1, "unlabelled.pdf")), Json::array());
  const records::EditReport again = report(1, edit::Apply{secret_text(one_op_log("setPageLabels", R"({"ranges":[]})"))});
  EXPECT_FALSE(again.changed);
}

// Three pages 300, 400 and 500 points wide labelled i, ii and 1; the middle one is
// written directly in Kids, or as object 5.
fs::path labelled_three(const fs::path& dir, bool direct) {
  // Builds the same three pages in two ways, so a test can treat the file with the middle page as
  // an object as the measure for the other. The label ranges start at index 0 in roman and at
  // index 2 in decimal, which gives i, ii and 1.
  osmirapdf::testing::PdfFixture pdf;
  const std::string middle = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 792] >>";
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /r >> 2 << /S /D >>] >> >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R " + (direct ? middle : std::string("5 0 R")) + " 4 0 R] /Count 3 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 792] >>")
      .object(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 792] >>");
  if (!direct) pdf.object(5, middle);
  // /Size is one more than the highest object number: 5 when the middle page is written inside
  // Kids and objects 1 to 4 exist, 6 when it is object 5.
  pdf.table(std::string("/Size ") + (direct ? "5" : "6") + " /Root 1 0 R");
  const fs::path file = dir / (direct ? "direct.pdf" : "indirect.pdf");
  write_file(file, pdf.bytes());
  return file;
}

// Each page's width (mutool's, as pdfinfo reads no page written in Kids) and label
// (qpdf's), in page order.
std::vector<std::pair<std::string, Json>> widths_and_labels(const fs::path& file) {
  // The width identifies the page, since each has its own, and the label is what must stay with
  // it. Pairing the two shows a label that slid to a neighbour, which a list of labels alone would
  // not.
  const std::vector<Json> labels = page_labels(file);
  std::vector<std::string> widths;
  // Takes the right edge of the box. It equals the width because the boxes these tests write start
  // at 0.
  static const std::regex box(R"re(<MediaBox l="[^"]*" b="[^"]*" r="([^"]*)")re");
  const std::string listed = cached_command({"mutool", "pages", file.string()}).output;
  for (auto it = std::sregex_iterator(listed.begin(), listed.end(), box); it != std::sregex_iterator(); ++it)
    widths.push_back((*it)[1]);
  EXPECT_EQ(widths.size(), labels.size()) << listed;
  std::vector<std::pair<std::string, Json>> pages;
  // Stops at the shorter list, so a difference in number, already reported above, does not lead to
  // reading past the end of either.
  for (std::size_t i = 0; i < std::min(widths.size(), labels.size()); ++i) pages.emplace_back(widths[i], labels[i]);
  return pages;
}

// A page written directly in Kids keeps its label through the page operations that
// move, add and remove the pages around it, as the same page written as an object
// does; a move that leaves the order as it was changes nothing.
TEST_F(EnginePagesTest, APageWrittenDirectlyInKidsKeepsItsLabelAsAnObjectWould) {
  // Document 1 has the middle page as an object, document 2 has it inside Kids. Every edit goes to
  // both, and the two results must give the same widths and labels, so no expected order has to be
  // written down for each edit.
  const fs::path direct = labelled_three(dir.path(), true);
  const fs::path indirect = labelled_three(dir.path(), false);
  open(1, indirect);
  open(2, direct);
  ASSERT_EQ(page_ids(2).size(), 3u);
  // The middle page has an ID of another form in each file, which is why no edit below names it.
  // The first and last pages are objects 3 and 4 in both, so one log fits both documents.
  ASSERT_NE(page_ids(2)[1], page_ids(1)[1]);
  // The two objects are the same in both files: the logs name them alike.
  const auto first = [&] { return page_ids(1)[0]; };
  // Each call asks the engine anew through page_ids and so sends an Undo. All the logs are built
  // before the first edit is applied, and the last loop runs after every edit has been undone; a
  // call in between would take back the edit under test.
  const auto last = [&] { return page_ids(1)[2]; };
  ASSERT_EQ(page_ids(2)[0], first());
  ASSERT_EQ(page_ids(2)[2], last());
  const auto blank = [](const std::string& at) {
    return one_op_log("insertBlankPages", R"({"at":)" + at + R"(,"count":1,"size":{"width":100,"height":792},"rotate":0})");
  };
  const std::pair<const char*, std::string> edits[] = {
      {"the last moved first", one_op_log("movePages", R"({"pages":[")" + last() + R"("],"to":"start"})")},
      {"the first moved last", one_op_log("movePages", R"({"pages":[")" + first() + R"("],"to":"end"})")},
      {"the two objects reversed", one_op_log("reversePages", R"({"pages":[")" + first() + R"(",")" + last() + R"("]})")},
      {"the first deleted", one_op_log("deletePages", R"({"pages":[")" + first() + R"("]})")},
      {"a blank page first", blank(R"("start")")},
      {"a blank page last", blank(R"("end")")},
      {"a blank page after the first", blank(R"({"after":")" + first() + R"("})")},
  };
  for (const auto& [what, log] : edits) {
    SCOPED_TRACE(what);
    const records::EditReport by_objects = report(1, edit::Apply{secret_text(log)});
    const records::EditReport by_mixed = report(2, edit::Apply{secret_text(log)});
    EXPECT_TRUE(by_objects.changed);
    EXPECT_TRUE(by_mixed.changed);
    // Both files are read with the same two tools, so a quirk of either shows on both sides and
    // cancels out. What remains is a difference between the two ways of writing the page.
    EXPECT_EQ(widths_and_labels(write_out(2, "mixed.pdf")), widths_and_labels(write_out(1, "objects.pdf")));
    report(1, edit::Undo{});
    report(2, edit::Undo{});
    // After the undo document 2 is compared with its own source file and not with document 1, so a
    // fault shared by both undos would still be seen.
    EXPECT_EQ(widths_and_labels(write_out(2, "undone.pdf")), widths_and_labels(direct));
  }
  // The first page moved to the start is where it already was. Both documents must answer that
  // nothing changed, although the op is valid and names a page.
  for (const protocol::DocId doc : {1, 2}) {
    EXPECT_FALSE(report(doc, edit::Apply{secret_text(one_op_log("movePages", R"({"pages":[")" + first() +
                                                                                R"("],"to":"start"})"))})
                     .changed)
        << doc;
  }
}

// First come the ops that must be refused, each with its code, then the largest values that are
// still taken. The accepted ones run on the same document afterwards, so a refused op that had
// changed something would show in their page orders and counts.
TEST_F(EnginePagesTest, RefusalsReachTheWireWithTheirCodes) {
  osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>");
  // The pages have no MediaBox of their own and take it from object 2. Their IDs come from their
  // object numbers, so page objects 3, 4 and 5 are named p3.0, p4.0 and p5.0 in the logs below.
  for (const int page : {3, 4, 5}) pdf.object(page, "<< /Type /Page /Parent 2 0 R >>");
  pdf.table("/Size 6 /Root 1 0 R");
  const fs::path file = dir.path() / "three.pdf";
  write_file(file, pdf.bytes());
  open(1, file);
  open(2, corpus_file("icccm.pdf"));
  // An ID in the right form, but of a page in the other document. Document 1 has only three pages,
  // as objects 3 to 5, so it must be unable to find this one.
  const std::string stranger = page_ids(2).at(20);
  // Count and sizes are passed as JSON text and not as numbers, so that a row can send "1.5" or
  // "-1", which a typed parameter would not let through. The place is JSON text as well, quotes
  // included.
  const auto insert = [](std::string count, std::string width, std::string height, std::string at = R"("end")") {
    return one_op_log("insertBlankPages", R"({"at":)" + at + R"(,"count":)" + count + R"(,"size":{"width":)" + width +
                                          R"(,"height":)" + height + R"(},"rotate":0})");
  };
  struct Row {
    std::string log;
    std::string code;  // empty: applied
  };
  // Two stages refuse. What does not fit the form of an op, such as a count of -1 or 1.5, "after"
  // without a page or a style spelled "Decimal", is invalid-op-log. What reads well but lies out
  // of range, such as a count of 0 or 10001, a width of 14400.5 or a height of 0, is invalid-op.
  // Label ranges have a code of their own for a first range that is not on page 1, a page used
  // twice and a first number of 0.
  const Row rows[] = {
      {insert("0", "612", "792"), "invalid-op"},
      {insert("10001", "612", "792"), "invalid-op"},
      {insert("0", "0", "-1"), "invalid-op"},
      {insert("1", "14400.5", "792"), "invalid-op"},
      {insert("1", "612", "0"), "invalid-op"},
      {insert("1", "612", "-1"), "invalid-op"},
      {insert("1", "612", "792", R"({"before":")" + stranger + R"("})"), "unknown-page"},
      {insert("-1", "612", "792"), "invalid-op-log"},
      {insert("1.5", "612", "792"), "invalid-op-log"},
      {insert("1", "612", "792", R"("after")"), "invalid-op-log"},
      {one_op_log("movePages", R"({"pages":["p3.0"],"to":{"after":")" + stranger + R"("}})"), "unknown-page"},
      {one_op_log("movePages", R"({"pages":[")" + stranger + R"("],"to":"end"})"), "unknown-page"},
      {one_op_log("reversePages", R"({"pages":["p3.0",")" + stranger + R"("]})"), "unknown-page"},
      {one_op_log("reversePages", "[]"), "invalid-op-log"},
      {one_op_log("setPageLabels", R"({"ranges":[{"page":"p4.0"}]})"), "invalid-label-ranges"},
      {one_op_log("setPageLabels", R"({"ranges":[{"page":"p3.0"},{"page":"p3.0"}]})"), "invalid-label-ranges"},
      {one_op_log("setPageLabels", R"({"ranges":[{"page":"p3.0","first":0}]})"), "invalid-label-ranges"},
      {one_op_log("setPageLabels", R"({"ranges":[{"page":")" + stranger + R"("}]})"), "unknown-page"},
      {one_op_log("setPageLabels", R"({"ranges":[{"page":"p3.0","style":"Decimal"}]})"), "invalid-op-log"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.log);
    EXPECT_EQ(refusal(1, row.log), row.code);
  }
  // Nothing to do changes nothing; a page listed twice moves once; the largest run
  // and the widest page are taken.
  EXPECT_FALSE(report(1, edit::Apply{secret_text(one_op_log("movePages", R"({"pages":[],"to":"start"})"))}).changed);
  EXPECT_FALSE(report(1, edit::Apply{secret_text(one_op_log("reversePages", R"({"pages":[]})"))}).changed);
  // The page is listed twice but must leave its place once and arrive once, which gives p4.0,
  // p5.0, p3.0 and still three pages.
  const auto twice = report(1, edit::Apply{secret_text(one_op_log("movePages", R"({"pages":["p3.0","p3.0"],"to":"end"})"))});
  EXPECT_EQ(twice.page_order, (std::vector<std::string>{"p4.0", "p5.0", "p3.0"}));
  // These edits are not undone, so the counts add up: three pages and one make 4, and 10,000 more
  // make 10,004. Both use the largest value allowed, next to the rows above that go just past it
  // with 14400.5 and 10001.
  EXPECT_EQ(report(1, edit::Apply{secret_text(insert("1", "14400", "14400"))}).page_order->size(), 4u);
  EXPECT_EQ(report(1, edit::Apply{secret_text(insert("10000", "612", "792"))}).page_order->size(), 10'004u);
  // qpdf counts the pages of the written file itself, so the number does not rest on the engine's
  // own answer.
  EXPECT_EQ(osmirapdf::testing::qpdf_page_count(write_out(1, "many.pdf")), 10'004);

  // A tree holding something that is no page is refused as a fault of the tree.
  osmirapdf::testing::PdfFixture odd;
  // Object 4 in Kids is an annotation. The page to be moved is a proper one, yet the op must be
  // refused, since rearranging means going through the whole list of Kids.
  odd.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 612 792] >>")
      .object(3, "<< /Type /Page /Parent 2 0 R >>")
      .object(4, "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>");
  odd.table("/Size 5 /Root 1 0 R");
  const fs::path odd_file = dir.path() / "odd.pdf";
  write_file(odd_file, odd.bytes());
  open(3, odd_file);
  EXPECT_EQ(refusal(3, one_op_log("movePages", R"({"pages":["p3.0"],"to":"end"})")), "invalid-structure");
}

// The "rot" line pdfinfo gives each page of the file.
std::vector<std::string> rotations(const fs::path& file) {
  // The last page asked for lies far beyond any document used here; pdfinfo stops at the real end.
  // Pages come in order, so entry i is page i + 1, kept as text such as "0" or "90".
  const std::string info = run_command({"pdfinfo", "-f", "1", "-l", "100000", file.string()}).output;
  static const std::regex rot(R"(Page +\d+ rot: +(\d+))");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(info.begin(), info.end(), rot); it != std::sregex_iterator(); ++it)
    found.push_back((*it)[1]);
  return found;
}

// The page's five boxes as pdfinfo -box gives them, "MediaBox" to "ArtBox".
std::map<std::string, std::vector<double>> boxes_of(const fs::path& file, std::size_t page) {
  const std::string number = std::to_string(page);
  const std::string info = run_command({"pdfinfo", "-box", "-f", number, "-l", number, file.string()}).output;
  // Matches a box name and four numbers, which may be negative. pdfinfo prints two decimals, so
  // values such as 30.5 come back exactly and the tests can compare for equality. For a box the
  // page does not have it prints the one that applies instead.
  static const std::regex line(R"((\w+Box): +(-?[\d.]+) +(-?[\d.]+) +(-?[\d.]+) +(-?[\d.]+))");
  std::map<std::string, std::vector<double>> boxes;
  for (auto it = std::sregex_iterator(info.begin(), info.end(), line); it != std::sregex_iterator(); ++it)
    boxes[(*it)[1]] = {std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), std::stod((*it)[5])};
  return boxes;
}

// Each turn is applied to the document as opened, compared with qpdf's --rotate on the source, and
// undone. The second turn gives no mode and must add to the page's rotation just as "turn" does,
// since its reference is made with "+180".
TEST_F(EnginePagesTest, RotatedPagesMatchQpdfsRotationPixelForPixel) {
  protocol::DocId doc = 1;
  for (const char* name : {"icccm.pdf", "auto-multiple-choice.en.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path source = corpus_file(name);
    open(doc, source);
    const std::vector<std::string> ids = page_ids(doc);
    ASSERT_GE(ids.size(), 4u);
    const std::vector<std::string> before = rotations(source);
    ASSERT_EQ(before.size(), ids.size());
    struct Turn {
      std::string args;
      // The same turn in qpdf's form, angle and page range, so that "+90:1,3" stands for pages 1
      // and 3. It must name the pages that `args` and `pages` name.
      std::string qpdf;
      std::vector<std::size_t> pages;
    };
    const Turn turns[] = {
        {R"({"pages":)" + id_list(ids, {1, 3}) + R"(,"angle":90,"mode":"turn"})", "+90:1,3", {1, 3}},
        {R"({"pages":)" + id_list(ids, {2, 4}) + R"(,"angle":180})", "+180:2,4", {2, 4}},
    };
    for (const Turn& turn : turns) {
      SCOPED_TRACE(turn.args);
      const records::EditReport edited = report(doc, edit::Apply{secret_text(one_op_log("rotatePages", turn.args))});
      ASSERT_TRUE(edited.changed);
      const fs::path out = write_out(doc, fmt::format("rotated-{}.pdf", doc));
      const fs::path ref = dir.path() / fmt::format("ref-rotated-{}.pdf", doc);
      const auto made = run_command({"qpdf", "--rotate=" + turn.qpdf, source.string(), ref.string()});
      ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(made)) << made.output;
      // Compares all pages of the file and not only the turned ones, so a rotation that spread to
      // other pages, for example through a value they inherit, would be found.
      EXPECT_EQ(rotations(out), rotations(ref));
      for (const std::size_t page : turn.pages) {
        // Two empty results would be equal as well, so one picture is asked for first. Without
        // this a failed drawing on both sides would pass the comparison.
        EXPECT_EQ(rendered(out, page).size(), 1u) << page;
        EXPECT_EQ(rendered(out, page), rendered(ref, page)) << page;
      }
      ASSERT_TRUE(report(doc, edit::Undo{}).reversal.has_value());
    }
    EXPECT_EQ(rotations(write_out(doc, fmt::format("unrotated-{}.pdf", doc))), before);
    ++doc;
  }
}

// The margins are taken from the page as it is displayed, so the same four numbers must give
// another CropBox on a turned page. The test therefore runs once on the page as it is and once on
// a copy that qpdf has turned by 90.
TEST_F(EnginePagesTest, CroppedPagesShowTheMarginsTakenFromThePageAsDisplayed) {
  const fs::path source = corpus_file("asymptote.pdf");
  const fs::path turned = dir.path() / "turned.pdf";
  const auto made = run_command({"qpdf", "--rotate=+90:20", source.string(), turned.string()});
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(made)) << made.output;
  struct Case {
    fs::path file;
    std::vector<double> crop_box;
    std::vector<std::string> area;  // of the uncropped page
  };
  // Margins are 10 top, 20 right, 30 bottom, 40 left on a 612 by 792 page. Upright, the box is 40,
  // 30, 612 - 20 = 592, 792 - 10 = 782. Turned clockwise, the displayed top is the page's left
  // edge and the displayed left its bottom edge, so the box is 10, 40, 612 - 30 = 582, 792 - 20 =
  // 772. The areas count from the top left of the picture: 552 by 752 upright, 792 - 60 = 732 by
  // 612 - 40 = 572 turned.
  const Case cases[] = {
      {source, {40, 30, 592, 782}, {"-x", "40", "-y", "10", "-W", "552", "-H", "752"}},
      {turned, {10, 40, 582, 772}, {"-x", "40", "-y", "10", "-W", "732", "-H", "572"}},
  };
  protocol::DocId doc = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    // The numbers above hold only for this size. The box is the same in both files, as a rotation
    // changes how a page is shown and not its MediaBox.
    ASSERT_EQ(boxes_of(c.file, 20).at("MediaBox"), (std::vector<double>{0, 0, 612, 792}));
    open(doc, c.file);
    const std::vector<std::string> ids = page_ids(doc);
    const std::string margins = R"(,"margins":{"top":10,"right":20,"bottom":30,"left":40}})";
    const records::EditReport edited =
        report(doc, edit::Apply{secret_text(one_op_log("cropPages", R"({"pages":)" + id_list(ids, {20}) + margins))});
    ASSERT_TRUE(edited.changed);
    const fs::path out = write_out(doc, fmt::format("cropped-{}.pdf", doc));
    EXPECT_EQ(boxes_of(out, 20).at("CropBox"), c.crop_box);
    EXPECT_EQ(rendered(out, 20).size(), 1u);
    // The cropped page is drawn whole and the uncropped one only in the expected area. Equal
    // pictures show that the crop cut where it should and moved nothing.
    EXPECT_EQ(rendered(out, 20), rendered(c.file, 20, c.area));
    ASSERT_TRUE(report(doc, edit::Undo{}).reversal.has_value());
    // Compares all five boxes, so a CropBox left behind by the undo would be seen, and so would a
    // change in the boxes that follow from it.
    EXPECT_EQ(boxes_of(write_out(doc, fmt::format("uncropped-{}.pdf", doc)), 20), boxes_of(c.file, 20));
    ++doc;
  }
}

// Sets all five boxes of page 2 at once, each with its own numbers so that a mix-up shows, then
// checks the refusals and an undo. The last part uses a second document whose CropBox stands in
// the page tree and not on the pages.
TEST_F(EnginePagesTest, SetBoxesReadBackThroughPdfinfo) {
  const fs::path source = corpus_file("icccm.pdf");
  open(1, source);
  const std::vector<std::string> ids = page_ids(1);
  const records::EditReport edited = report(
      1, edit::Apply{secret_text(one_op_log(
             "setPageBoxes", R"({"pages":)" + id_list(ids, {2}) +
                                 R"(,"boxes":{"media":[0,0,700,800],"crop":[10,10,690,790],"bleed":[5,5,695,795],)"
                                 R"("trim":[20,20,680,780],"art":[30.5,30,670,770]}})"))});
  ASSERT_TRUE(edited.changed);
  const fs::path out = write_out(1, "boxes.pdf");
  EXPECT_EQ(boxes_of(out, 2), (std::map<std::string, std::vector<double>>{{"MediaBox", {0, 0, 700, 800}},
                                                                          {"CropBox", {10, 10, 690, 790}},
                                                                          {"BleedBox", {5, 5, 695, 795}},
                                                                          {"TrimBox", {20, 20, 680, 780}},
                                                                          {"ArtBox", {30.5, 30, 670, 770}}}));
  // Page 3 was not listed and must keep the boxes of the source, which would fail if a value had
  // been written to a node that both pages share.
  EXPECT_EQ(boxes_of(out, 3), boxes_of(source, 3));
  // The page is 612 points wide, so a crop box that reaches 613 leaves it by one point. That is
  // enough for a refusal.
  const std::string too_wide = R"(,"boxes":{"crop":[0,0,613,792]}})";
  EXPECT_EQ(refusal(1, one_op_log("setPageBoxes", R"({"pages":)" + id_list(ids, {3}) + too_wide)), "invalid-op");
  // The values are checked even though no page is listed, so an empty selection is no way around
  // the limits. A negative margin reads well and fails as invalid-op, while an angle of 45 is not
  // one the log can express and fails as invalid-op-log.
  EXPECT_EQ(refusal(1, one_op_log("cropPages", R"({"pages":[],"margins":{"left":-1}})")), "invalid-op");
  EXPECT_EQ(refusal(1, one_op_log("rotatePages", R"({"pages":[],"angle":45})")), "invalid-op-log");
  ASSERT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  EXPECT_EQ(boxes_of(write_out(1, "unboxed.pdf"), 2), boxes_of(source, 2));

  // Removing a CropBox that the page tree's root gives every page leaves it in force.
  const fs::path inherited = dir.path() / "inherited-crop.pdf";
  // pikepdf puts the CropBox on the root of the page tree and deletes each page's own one, so that
  // every page inherits it. The engine then has nothing to delete on page 2 itself.
  const auto made = run_command({osmirapdf::testing::python3(), "-c",
                                 "import sys, pikepdf\npdf = pikepdf.open(sys.argv[1])\n"
                                 "pdf.Root.Pages.CropBox = pikepdf.Array([20, 20, 592, 772])\n"
                                 "for p in pdf.pages:\n    if '/CropBox' in p.obj: del p.obj['/CropBox']\n"
                                 "pdf.save(sys.argv[2])",
                                 source.string(), inherited.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  open(2, inherited);
  const std::string uncrop = R"({"pages":)" + id_list(page_ids(2), {2}) + R"(,"boxes":{"crop":null}})";
  (void)report(2, edit::Apply{secret_text(one_op_log("setPageBoxes", uncrop))});
  // The box in force must still be the inherited one. The report is not looked at, since this part
  // is about the result in the file.
  EXPECT_EQ(boxes_of(write_out(2, "kept-crop.pdf"), 2).at("CropBox"), (std::vector<double>{20, 20, 592, 772}));
}


// What pikepdf reads of a file: per page, the page each link leads to through an
// explicit Dest or GoTo action ("-" for a link without either, "n" for a named one),
// and the ParentTree's keys with the keys each page and its annotations use.
Json pikepdf_view(const fs::path& file) {
  // Pages are numbered from 1 by object ID, so a link to a page that is no longer in the page list
  // gives 0 and can be told from a real target. The parent tree is a number tree: its Nums
  // alternate key and value, hence the step of two, and its Kids are followed until none is left.
  // Its keys are sorted, as the walk does not visit the nodes in key order.
  static const std::string script = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
number = {p.objgen: i + 1 for i, p in enumerate(pdf.pages)}
def target(d):
    if isinstance(d, pikepdf.Array) and len(d) > 0:
        return number.get(d[0].objgen, 0)
    return "n"
links, used = [], []
for page in pdf.pages:
    row, keys = [], []
    if "/StructParents" in page.obj: keys.append(int(page.obj.StructParents))
    for a in page.obj.get("/Annots", []):
        if "/StructParent" in a: keys.append(int(a.StructParent))
        if a.get("/Subtype") != "/Link": continue
        if "/Dest" in a: row.append(target(a.Dest))
        elif "/A" in a and "/D" in a.A: row.append(target(a.A.D))
        else: row.append("-")
    links.append(row)
    used.append(keys)
tree = []
root = pdf.Root.get("/StructTreeRoot")
todo = [root.ParentTree] if root is not None and "/ParentTree" in root else []
while todo:
    node = todo.pop()
    nums = node.get("/Nums", [])
    tree += [int(nums[i]) for i in range(0, len(nums), 2)]
    todo += list(node.get("/Kids", []))
print(json.dumps({"links": links, "keys": used, "parent_tree": sorted(tree)}))
)py";
  const auto made = run_command({osmirapdf::testing::python3(), "-c", script, file.string()});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return made.exit_code == 0 ? Json::parse(made.output) : Json::object();
}

// Full names, in which the parts of parent and child fields are joined by dots, in the order qpdf
// lists them. Tests that compare whole lists depend on that order or sort both sides.
std::vector<std::string> field_names(const fs::path& file) {
  const Json json = Json::parse(cached_command({"qpdf", "--json=2", "--json-key=acroform", file.string()}).output);
  std::vector<std::string> names;
  for (const Json& field : json["acroform"]["fields"]) names.push_back(field["fullname"]);
  return names;
}

// Deletes pages 2 and 8 in both ways the op offers. At first whatever led to them moves on to the
// page after; once that is undone, with references removed, names disappear and bookmarks and
// links lose their target. The undo in between is compared in full, because the second half starts
// from it.
TEST_F(EnginePagesTest, DeletedPagesMatchQpdfsSelectionAndWhatLedToThemFollows) {
  const fs::path source = corpus_file("icccm.pdf");
  open(1, source);
  const std::vector<std::string> ids = page_ids(1);
  ASSERT_GE(ids.size(), 10u);
  const std::vector<std::string> texts = page_texts(source);
  const std::vector<Json> labels = page_labels(source);
  const std::map<std::string, int> destinations = destination_pages(source);
  const std::vector<int> bookmarks = bookmark_pages(source);
  const Json links = pikepdf_view(source)["links"];
  // Page 2, and page 8, to which links, names and bookmarks lead.
  std::vector<std::size_t> kept;
  for (std::size_t page = 1; page <= ids.size(); ++page)
    if (page != 2 && page != 8) kept.push_back(page);
  // The page after a deleted one takes over what led to it, still in old numbers: 2 becomes 3 and
  // 8 becomes 9, all others stay. This works because neither 3 nor 9 is deleted too.
  const auto takes_over = [](int page) { return page == 2 || page == 8 ? page + 1 : page; };
  // The closing brace is left off, so that the first op can end here and the second can add its
  // "references" option to the same page list.
  const std::string log = R"({"pages":)" + id_list(ids, {2, 8});

  const records::EditReport retargeted = report(1, edit::Apply{secret_text(one_op_log("deletePages", log + "}"))});
  ASSERT_TRUE(retargeted.changed);
  ASSERT_TRUE(retargeted.page_order.has_value());
  ASSERT_EQ(retargeted.page_order->size(), kept.size());
  const fs::path out = write_out(1, "deleted.pdf");
  const fs::path ref = qpdf_selection(source, kept, dir.path() / "ref-deleted.pdf");
  const std::vector<std::string> out_texts = page_texts(out);
  const std::vector<std::string> ref_texts = page_texts(ref);
  const std::vector<Json> out_labels = page_labels(out);
  ASSERT_EQ(out_texts.size(), kept.size());
  // The output has page kept[i] of the source at index i. Its text is held against qpdf's file and
  // its label against the source, so the pages behind a gap must keep the numbers they showed
  // before.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(out_texts[i], ref_texts[i]) << "page " << i + 1 << ": " << word_count(out_texts[i]) << " words, "
                                          << word_count(ref_texts[i]) << " in qpdf's";
    EXPECT_EQ(out_labels.at(i), labels[kept[i] - 1]) << "page " << i + 1;
  }
  // New pages 1, 2, 7 and 8 are old pages 1, 3, 9 and 10: the neighbours of both gaps.
  for (const std::size_t page : {1, 2, 7, 8}) EXPECT_EQ(rendered(out, page), rendered(ref, page)) << page;
  // The place of an old page among those kept, counted from 1. Old page 9 has 1, 3, 4, 5, 6 and 7
  // before it and becomes 7. A deleted page is not found and would come out as one past the last
  // page, so takes_over is applied first.
  const auto new_number = [&](int old) {
    return static_cast<int>(std::find(kept.begin(), kept.end(), std::size_t(old)) - kept.begin()) + 1;
  };
  const std::map<std::string, int> moved = destination_pages(out);
  EXPECT_EQ(moved.size(), destinations.size());
  for (const auto& [name, page] : destinations) EXPECT_EQ(moved.at(name), new_number(takes_over(page))) << name;
  const std::vector<int> moved_bookmarks = bookmark_pages(out);
  ASSERT_EQ(moved_bookmarks.size(), bookmarks.size());
  for (std::size_t i = 0; i < bookmarks.size(); ++i) {
    if (bookmarks[i] == 0) continue;
    EXPECT_EQ(moved_bookmarks[i], new_number(takes_over(bookmarks[i]))) << "bookmark " << i;
  }
  const Json moved_links = pikepdf_view(out)["links"];
  std::size_t to_page_8 = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Links are compared one by one in their old order, which needs the same number on each page:
    // a link to a deleted page is led elsewhere and not dropped. Reading the target as an int
    // needs links with an explicit destination, as this document has.
    const Json& before = links[kept[i] - 1];
    ASSERT_EQ(moved_links[i].size(), before.size()) << "page " << i + 1;
    for (std::size_t k = 0; k < before.size(); ++k) {
      to_page_8 += before[k] == 8;
      EXPECT_EQ(moved_links[i][k], new_number(takes_over(before[k].get<int>()))) << "page " << i + 1 << " link " << k;
    }
  }
  // The loop above would also pass if no link led to page 8. This makes sure that the case the
  // test is about did occur.
  EXPECT_GT(to_page_8, 0u);

  // Undone, the document is the one opened.
  ASSERT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const fs::path undone = write_out(1, "undeleted.pdf");
  EXPECT_EQ(page_texts(undone), texts);
  EXPECT_EQ(page_labels(undone), labels);
  EXPECT_EQ(destination_pages(undone), destinations);
  EXPECT_EQ(bookmark_pages(undone), bookmarks);
  EXPECT_EQ(pikepdf_view(undone)["links"], links);

  // Removed: the names go, the bookmarks stay without a page, the links without a target.
  (void)report(1, edit::Apply{secret_text(one_op_log("deletePages", log + R"(,"references":"remove"})"))});
  const fs::path removed = write_out(1, "removed.pdf");
  // With references removed, a name that led to page 2 or 8 must be gone, and the others must lead
  // to the new number of their own page. No page takes over here, so takes_over is not used.
  const std::map<std::string, int> left = destination_pages(removed);
  for (const auto& [name, page] : destinations) {
    if (page == 2 || page == 8) {
      EXPECT_FALSE(left.contains(name)) << name;
    } else {
      EXPECT_EQ(left.at(name), new_number(page)) << name;
    }
  }
  const std::vector<int> left_bookmarks = bookmark_pages(removed);
  // The bookmarks stay, all of them: one that led to a deleted page reads 0, which is what
  // bookmark_pages gives for an item without a page.
  ASSERT_EQ(left_bookmarks.size(), bookmarks.size());
  for (std::size_t i = 0; i < bookmarks.size(); ++i)
    EXPECT_EQ(left_bookmarks[i], bookmarks[i] == 2 || bookmarks[i] == 8 ? 0 : new_number(bookmarks[i])) << i;
  const Json left_links = pikepdf_view(removed)["links"];
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // A link to page 8 is still there as an annotation, but with neither destination nor action,
    // which pikepdf_view writes as "-". All other links must lead to the new number of their page.
    const Json& before = links[kept[i] - 1];
    for (std::size_t k = 0; k < before.size(); ++k)
      EXPECT_EQ(left_links[i][k], before[k] == 8 ? Json("-") : Json(new_number(before[k].get<int>())))
          << "page " << i + 1 << " link " << k;
  }
}

// Two documents: a tagged one, where the structure elements and parent tree keys of the deleted
// page must go with it, and a form, where the field on the deleted page must go. The form is also
// used for the two edge cases at the end, all pages and none.
TEST_F(EnginePagesTest, DeletedPagesLeaveTheStructureTreeAndTheForm) {
  // Two tagged pages with headings, paragraphs, links and named destinations.
  const fs::path html = dir.path() / "two.html";
  write_file(html, R"(<html lang="en"><head><title>Two pages</title></head><body>
<h1 id="first">First heading</h1><p>Alpha on page one. <a href="#second">to two</a></p>
<h2 id="second" style="break-before: page">Second heading</h2><p>Beta on page two. <a href="#first">to one</a></p>
</body></html>)");
  const fs::path tagged = dir.path() / "two.pdf";
  const auto made = run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), tagged.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  const std::string structure = run_command({"pdfinfo", "-struct", tagged.string()}).output;
  // The second page must start out with an H2 and, as asserted below, with parent tree keys of its
  // own. Otherwise their absence after the deletion would prove nothing.
  ASSERT_NE(structure.find("H2"), std::string::npos) << structure;
  const Json view = pikepdf_view(tagged);
  ASSERT_FALSE(view["keys"][1].empty());

  open(1, tagged);
  const std::vector<std::string> ids = page_ids(1);
  ASSERT_EQ(ids.size(), 2u);
  (void)report(1, edit::Apply{secret_text(one_op_log("deletePages", R"({"pages":)" + id_list(ids, {2}) + "}"))});
  const fs::path out = write_out(1, "one.pdf");
  const std::string left = run_command({"pdfinfo", "-struct", out.string()}).output;
  EXPECT_NE(left.find("H1"), std::string::npos) << left;
  EXPECT_NE(left.find("Link"), std::string::npos) << left;
  EXPECT_EQ(left.find("H2"), std::string::npos) << left;
  const Json out_view = pikepdf_view(out);
  // Every key the deleted page or its annotations used must be gone from the parent tree, and
  // every key of the page that stays must be there exactly once, neither lost nor doubled.
  for (const Json& key : view["keys"][1]) EXPECT_EQ(std::ranges::count(out_view["parent_tree"], key), 0) << key;
  for (const Json& key : view["keys"][0]) EXPECT_EQ(std::ranges::count(out_view["parent_tree"], key), 1) << key;
  // Page 1's link to the deleted page names a destination, which now leads to the
  // page that stays.
  EXPECT_EQ(out_view["links"][0], Json::array({"n"}));
  // "second" named a place on the deleted page. There is no page after it to take over, so it must
  // lead to page 1, the only one left.
  EXPECT_EQ(destination_pages(out), (std::map<std::string, int>{{"first", 1}, {"second", 1}}));

  // The form's field on page 3 goes; the others stay, and come back with an undo.
  const fs::path form = corpus_file("metadata/l3pdffield-textfield.pdf");
  const std::vector<std::string> fields = field_names(form);
  // The field to be deleted must exist first. The expected list is the source's without that one
  // name, in the same order, so the other fields may be neither lost nor rearranged.
  ASSERT_NE(std::ranges::find(fields, "test"), fields.end());
  open(2, form);
  const std::vector<std::string> form_ids = page_ids(2);
  (void)report(2, edit::Apply{secret_text(one_op_log("deletePages", R"({"pages":)" + id_list(form_ids, {3}) + "}"))});
  std::vector<std::string> expected = fields;
  std::erase(expected, "test");
  EXPECT_EQ(field_names(write_out(2, "form.pdf")), expected);
  ASSERT_TRUE(report(2, edit::Undo{}).reversal.has_value());
  const fs::path undone = write_out(2, "form-undone.pdf");
  // The undo must bring the field back in its old place in the list, not merely somewhere in the
  // form.
  EXPECT_EQ(field_names(undone), fields);
  EXPECT_EQ(page_texts(undone), page_texts(form));

  // Deleting every page is refused, and an empty selection changes nothing.
  EXPECT_EQ(refusal(2, one_op_log("deletePages", R"({"pages":)" + id_list(form_ids, {1, 2, 3, 4, 5, 6, 7, 8, 9}) + "}")),
            "no-pages-left");
  EXPECT_FALSE(report(2, edit::Apply{secret_text(one_op_log("deletePages", R"({"pages":[]})"))}).changed);
}

// The pixels of a binary PPM that lie outside the rectangle from the origin to
// (width, height) and are not white.
std::size_t coloured_outside(const std::string& ppm, int width, int height) {
  // Reads the header's type, width, height and highest value, after which exactly one white space
  // byte comes before the pixels, hence the + 1. Each pixel is three bytes, row by row from the
  // top. A pixel adds one for every component that is not 255, so a black one counts three times;
  // the caller only asks whether the sum is 0.
  std::istringstream header(ppm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  header >> magic >> w >> h >> max;
  const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
  std::size_t coloured = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (x < width && y < height) continue;
      const std::size_t at = start + 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                                          static_cast<std::size_t>(x));
      for (std::size_t i = 0; i < 3; ++i)
        if (static_cast<unsigned char>(ppm.at(at + i)) != 255) ++coloured;
    }
  return coloured;
}

void expect_check_passes(const fs::path& file) {
  const auto checked = cached_command({"qpdf", "--check", file.string()});
  EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(checked)) << checked.output;
}

// The page grows from 612 by 792 to 700 by 900 and its old content stays at the chosen corner.
// That part is drawn out of the new page and must equal the old page pixel for pixel. Each anchor
// is undone before the next, so both start from the old size.
TEST_F(EnginePagesTest, ExtendedPagesShowTheOldPageAtTheAnchorAndWhiteAround) {
  const fs::path source = corpus_file("asymptote.pdf");
  open(1, source);
  const std::vector<std::string> ids = page_ids(1);
  struct Case {
    std::string anchor;
    std::string x;
    std::string y;
  };
  // x and y are where the old page starts, from the top left of the new picture. At the bottom
  // right that is 700 - 612 = 88 across and 900 - 792 = 108 down.
  for (const Case& c : {Case{"topLeft", "0", "0"}, Case{"bottomRight", "88", "108"}}) {
    SCOPED_TRACE(c.anchor);
    const records::EditReport edited =
        report(1, edit::Apply{secret_text(one_op_log(
                      "resizePages", R"({"pages":)" + id_list(ids, {20}) +
                                         R"(,"size":{"width":700,"height":900},"mode":{"extend":{"anchor":")" +
                                         c.anchor + R"("}}})"))});
    ASSERT_TRUE(edited.changed);
    const fs::path out = write_out(1, "extended-" + c.anchor + ".pdf");
    expect_check_passes(out);
    EXPECT_EQ(boxes_of(out, 20).at("MediaBox"), (std::vector<double>{0, 0, 700, 900}));
    EXPECT_EQ(rendered(out, 20, {"-cropbox", "-x", c.x, "-y", c.y, "-W", "612", "-H", "792"}), rendered(source, 20));
    // coloured_outside leaves out a rectangle at the origin, which is the old page only when it is
    // anchored at the top left. At 72 dpi a pixel is a point, so 612 and 792 can be passed as they
    // are.
    if (c.x == "0") {
      // The whole page as PPM, whose pixels are read directly.
      const fs::path ppm = dir.path() / "extended";
      const auto drawn =
          run_command({"pdftoppm", "-r", "72", "-cropbox", "-f", "20", "-l", "20", "-singlefile", out.string(),
                       ppm.string()});
      ASSERT_EQ(drawn.exit_code, 0) << drawn.output;
      EXPECT_EQ(coloured_outside(read_file(ppm.string() + ".ppm"), 612, 792), 0u);
    }
    ASSERT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  }
}

// Landscape is reached in two ways. "swapBox" turns the content and the box and leaves the
// rotation at 0, yet must look exactly like a page that qpdf has rotated. The second op works on
// that result, without an undo in between, and must reach portrait by a rotation.
TEST_F(EnginePagesTest, SwappedBoxesMatchQpdfsQuarterTurnAndRotateTurnsTheOtherShape) {
  // Only page 27 of the manual is needed, so qpdf takes it out into a file of its own, where it is
  // page 1.
  const fs::path prawn = dir.path() / "p27.pdf";
  const auto taken = run_command({"qpdf", "--empty", "--pages", corpus_file("ruby-prawn-manual.pdf").string(), "27",
                                  "--", prawn.string()});
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(taken)) << taken.output;
  struct Case {
    fs::path file;
    std::size_t page;
  };
  protocol::DocId doc = 1;
  // The manual's page fills with shading patterns, which must turn with the rest.
  for (const Case& c : {Case{corpus_file("asymptote.pdf"), 20}, Case{prawn, 1}}) {
    SCOPED_TRACE(c.file.filename().string());
    open(doc, c.file);
    const std::vector<std::string> ids = page_ids(doc);
    const std::string pages = id_list(ids, {c.page});
    ASSERT_TRUE(report(doc, edit::Apply{secret_text(one_op_log(
                                "setOrientation", R"({"pages":)" + pages +
                                                      R"(,"orientation":"landscape","method":"swapBox"})"))})
                    .changed);
    const fs::path out = write_out(doc, fmt::format("swapped-{}.pdf", doc));
    expect_check_passes(out);
    const fs::path ref = dir.path() / fmt::format("ref-swapped-{}.pdf", doc);
    const auto made =
        run_command({"qpdf", "--rotate=+90:" + std::to_string(c.page), c.file.string(), ref.string()});
    ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(made)) << made.output;
    // The reference shows the same picture through a rotation of 90. A 0 here proves that the
    // engine turned the content itself and did not just set the rotation.
    EXPECT_EQ(rotations(out).at(c.page - 1), "0");
    EXPECT_EQ(rendered(out, c.page).size(), 1u);
    EXPECT_EQ(rendered(out, c.page), rendered(ref, c.page));

    // Now landscape without a rotation: "rotate" to portrait turns it a quarter.
    ASSERT_TRUE(report(doc, edit::Apply{secret_text(one_op_log(
                                "setOrientation", R"({"pages":)" + pages + R"(,"orientation":"portrait"})"))})
                    .changed);
    const fs::path turned = write_out(doc, fmt::format("turned-{}.pdf", doc));
    expect_check_passes(turned);
    // No method is given, and the page turns by its rotation alone: the box stays landscape and 90
    // makes it show as portrait.
    EXPECT_EQ(rotations(turned).at(c.page - 1), "90");
    ++doc;
  }
}

// Each word of the page with its box, as pdftotext -bbox gives them (display space).
std::vector<std::pair<std::string, std::array<double, 4>>> word_boxes(const fs::path& file, std::size_t page) {
  const std::string number = std::to_string(page);
  const std::string html =
      cached_command({"pdftotext", "-bbox", "-f", number, "-l", number, file.string(), "-"}).output;
  // The groups are xMin, yMin, xMax, yMax and then the word, so in the array even places are x and
  // odd ones y. y counts down from the top of the page. Words are kept in the form the HTML gives
  // them, which is enough to compare one file with another.
  static const std::regex word(
      R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
  std::vector<std::pair<std::string, std::array<double, 4>>> words;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back({(*it)[5], {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])}});
  return words;
}

// All pages go from 612 by 792 to 595 by 842, which scales the content and centres it. The test
// follows everything that holds a position, words, link rectangles, bookmarks and named
// destinations, and checks that each went where the content went.
TEST_F(EnginePagesTest, ScaledPagesKeepTheirWordsAndDestinationsWhereTheContentWent) {
  const fs::path source = corpus_file("icccm.pdf");
  open(1, source);
  const std::vector<std::string> ids = page_ids(1);
  std::string all = "[";
  for (const std::string& id : ids) all += (all.size() > 1 ? ",\"" : "\"") + id + "\"";
  all += "]";
  ASSERT_TRUE(
      report(1, edit::Apply{secret_text(one_op_log("resizePages", R"({"pages":)" + all +
                                                                 R"(,"size":{"width":595,"height":842}})"))})
          .changed);
  const fs::path out = write_out(1, "scaled.pdf");
  expect_check_passes(out);
  // The scale that fits both ways is the smaller of 595 / 612, about 0.972, and 842 / 792, about
  // 1.063. At that scale the old height takes up 770 of the 842 points, and half of the remaining
  // 72 is the 36 points by which everything moves up or down. Across there is nothing left over,
  // so x has no offset.
  const double s = 595.0 / 612.0;
  const double ey = (842 - s * 792) / 2;
  for (const std::size_t page : {1, 7, 30}) {
    SCOPED_TRACE(page);
    EXPECT_EQ(boxes_of(out, page).at("MediaBox"), (std::vector<double>{0, 0, 595, 842}));
    const auto before = word_boxes(source, page);
    const auto after = word_boxes(out, page);
    ASSERT_EQ(after.size(), before.size());
    ASSERT_FALSE(before.empty());
    for (std::size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].first, before[i].first);
      // Even places are x and take the scale alone, odd ones are y and take the offset as well.
      // The offset is the same whether y counts from the top or from the bottom, because the
      // content is centred.
      for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR(after[i].second[k], s * before[i].second[k] + (k % 2 == 0 ? 0 : ey), 0.01)
            << before[i].first << " " << k;
    }
  }
  // Link rectangles as pikepdf reads them, page by page: (x0, y0, x1, y1) to their
  // images under Q = [s 0 0 s 0 ey].
  const auto link_rects = [](const fs::path& file) {
    const auto listed = run_command(
        {osmirapdf::testing::python3(), "-c",
         "import sys, pikepdf\npdf = pikepdf.open(sys.argv[1])\n"
         "for i, page in enumerate(pdf.pages):\n"
         "    for a in page.obj.get('/Annots', []):\n"
         "        if a.get('/Subtype') == '/Link':\n"
         "            print(i + 1, *[float(v) for v in a.Rect])\n",
         file.string()});
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    std::vector<std::array<double, 5>> rects;
    std::istringstream lines(listed.output);
    // Each line is the page number and then the rectangle, so the coordinates start at index 1. In
    // these rows odd places are x and even ones y, the reverse of the order in word_boxes.
    for (std::array<double, 5> r{}; lines >> r[0] >> r[1] >> r[2] >> r[3] >> r[4];) rects.push_back(r);
    return rects;
  };
  const auto old_links = link_rects(source);
  const auto new_links = link_rects(out);
  ASSERT_FALSE(old_links.empty());
  ASSERT_EQ(new_links.size(), old_links.size());
  for (std::size_t i = 0; i < old_links.size(); ++i) {
    EXPECT_EQ(new_links[i][0], old_links[i][0]);
    // Places 1 and 3 are x and 2 and 4 are y, so here the even ones take the offset. These numbers
    // come from the file unrounded, which allows a much closer limit than the words.
    for (std::size_t k = 1; k < 5; ++k)
      EXPECT_NEAR(new_links[i][k], s * old_links[i][k] + (k % 2 == 0 ? ey : 0), 1e-5) << i << " " << k;
  }
  // Bookmarks lead to where their content went: (x, y) to (s·x, s·y + ey) in user space.
  const Json old_outline =
      Json::parse(cached_command({"qpdf", "--json=2", "--json-key=outlines", source.string()}).output)["outlines"];
  const Json new_outline =
      Json::parse(cached_command({"qpdf", "--json=2", "--json-key=outlines", out.string()}).output)["outlines"];
  ASSERT_EQ(new_outline.size(), old_outline.size());
  ASSERT_FALSE(old_outline.empty());
  // Only top-level bookmarks with an XYZ destination are compared. Such an array holds the page,
  // /XYZ, left and top, so places 2 and 3 are the position; other kinds have other numbers there
  // and are skipped.
  for (std::size_t i = 0; i < old_outline.size(); ++i) {
    const Json& was = old_outline[i]["dest"];
    const Json& now = new_outline[i]["dest"];
    if (!was.is_array() || was.size() < 4 || was[1] != "/XYZ") continue;
    EXPECT_NEAR(now[2].get<double>(), s * was[2].get<double>(), 1e-5) << i;
    EXPECT_NEAR(now[3].get<double>(), s * was[3].get<double>() + ey, 1e-5) << i;
  }
  // pdfinfo prints the named destinations rounded to whole points.
  static const std::regex line(R"re(^\s*(\d+)\s+\[\s*XYZ\s+(-?[\d.]+)\s+(-?[\d.]+).*\]\s+"(.*)"$)re");
  const auto named = [&](const fs::path& file) {
    std::map<std::string, std::array<double, 3>> found;
    std::istringstream lines(cached_command({"pdfinfo", "-dests", file.string()}).output);
    for (std::string text; std::getline(lines, text);) {
      std::smatch match;
      if (std::regex_match(text, match, line))
        found[match[4]] = {std::stod(match[1]), std::stod(match[2]), std::stod(match[3])};
    }
    return found;
  };
  const auto old_dests = named(source);
  const auto new_dests = named(out);
  ASSERT_FALSE(old_dests.empty());
  ASSERT_EQ(new_dests.size(), old_dests.size());
  // The limit of one point follows from the rounding: the new value can be off by 0.5 and the old
  // one, once scaled, by about 0.49, which together stay under 1. The page must not change at all.
  for (const auto& [name, was] : old_dests) {
    const auto& now = new_dests.at(name);
    EXPECT_EQ(now[0], was[0]) << name;
    EXPECT_NEAR(now[1], s * was[1], 1.0) << name;
    EXPECT_NEAR(now[2], s * was[2] + ey, 1.0) << name;
  }
}

// Pages of another open document, added as a source, inserted or put in the place of
// pages, each result held against qpdf's assembly of the same pages.
class EngineImportPagesTest : public EnginePagesTest {
 protected:
  // The source's blob ID and page IDs, as the engine answers its adding.
  std::pair<std::string, std::vector<std::string>> add_source(protocol::DocId doc, protocol::DocId source,
                                                              std::optional<std::string> password = std::nullopt) {
    // Without a password the request carries none, which is not the same as an empty one. If the
    // engine answers anything but SourceAdded, the test is marked as failed and an empty pair
    // comes back, so callers find no pages.
    std::optional<syntax::SecretBytes> secret;
    if (password) secret = secret_text(*password);
    const auto added = ask(protocol::request::AddSource{next_req++, doc, source, std::move(secret)});
    const auto* answered = std::get_if<protocol::event::SourceAdded>(&added);
    EXPECT_NE(answered, nullptr) << testing::answer_text(added);
    if (answered == nullptr) return {};
    return {answered->source_id, answered->pages};
  }
  fs::path qpdf_assembly(std::vector<std::string> pages, const fs::path& out) {
    // The list alternates file and page range as qpdf expects them. A file without a range gives
    // all its pages, which the merge tests use, and "z" in a range is the last page.
    std::vector<std::string> command{"qpdf", "--empty", "--pages"};
    command.insert(command.end(), pages.begin(), pages.end());
    command.insert(command.end(), {"--", out.string()});
    const auto made = run_command(command);
    EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(made)) << made.output;
    return out;
  }
  // A PDF/UA file that weasyprint makes of the body, titled `name`.
  fs::path tagged_pdf(const std::string& name, const std::string& body) {
    // The name serves for the HTML file, the title and the PDF, so two calls in one test need
    // different names or the second overwrites the first. The body goes in as it stands and must
    // be valid HTML.
    const fs::path html = dir.path() / (name + ".html");
    write_file(html, R"(<html lang="en"><head><title>)" + name + "</title></head><body>" + body + "</body></html>");
    const fs::path pdf = dir.path() / (name + ".pdf");
    const auto made = run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), pdf.string()});
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return pdf;
  }
  void expect_same_pages(const fs::path& out, const fs::path& ref, std::initializer_list<std::size_t> drawn) {
    // Text is compared on every page, pixels only on the pages in `drawn`, since drawing takes far
    // longer. An ASSERT in here ends only this helper and the calling test goes on.
    const std::vector<std::string> out_texts = page_texts(out);
    const std::vector<std::string> ref_texts = page_texts(ref);
    ASSERT_EQ(out_texts.size(), ref_texts.size());
    for (std::size_t i = 0; i < out_texts.size(); ++i)
      EXPECT_EQ(out_texts[i], ref_texts[i]) << "page " << i + 1 << ": " << word_count(out_texts[i]) << " words, "
                                            << word_count(ref_texts[i]) << " in qpdf's";
    for (const std::size_t page : drawn) EXPECT_EQ(rendered(out, page), rendered(ref, page)) << page;
  }
  // The file encrypted by qpdf with user password "u" and owner password "o".
  fs::path encrypted(const fs::path& file, const std::string& name, std::vector<std::string> options) {
    // The options start with the key length, "128" or "256", because qpdf expects it right after
    // the two passwords, followed by switches such as --extract=n.
    const fs::path made = dir.path() / name;
    std::vector<std::string> command{"qpdf", "--encrypt", "u", "o"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), {"--", file.string(), made.string()});
    EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(run_command(command)));
    return made;
  }
};

// The encrypted file with /P patched to grant copying while /Perms keeps the value it
// was made with.
std::string copying_granted(std::string bytes) {
  // Takes the first /P followed by a number and sets its 0x10 bit, the permission to copy. On a
  // negative number this moves the value towards zero, so it never needs more digits than before
  // and the rest can be filled with zeros. Without a match the bytes come back unchanged and the
  // test is marked as failed.
  const std::regex permissions(R"(/P (-?\d+))");
  std::smatch match;
  EXPECT_TRUE(std::regex_search(bytes, match, permissions));
  if (match.empty()) return bytes;
  // Leading zeros keep the file's offsets: -20 becomes -04.
  const long granted = std::stol(match[1]) | 0x10;
  std::string patched = std::to_string(std::abs(granted));
  patched = (granted < 0 ? "-" : "") + std::string(match[1].length() - patched.size() - (granted < 0), '0') + patched;
  bytes.replace(static_cast<std::size_t>(match.position(1)), patched.size(), patched);
  return bytes;
}

std::string insert_log(const std::string& source, const std::vector<std::string>& pages, const std::string& at,
                       const std::string& carry = "") {
  // `at` and `carry` are JSON text, so a plain word needs its own quotes, as in "\"end\"". An
  // empty `carry` leaves the option out of the op altogether, so the engine's default applies.
  std::string list = "[";
  for (const std::string& id : pages) list += (list.size() > 1 ? ",\"" : "\"") + id + "\"";
  return one_op_log("insertPagesFrom", R"({"source":")" + source + R"(","pages":)" + list + "],\"at\":" + at +
                                           (carry.empty() ? "" : ",\"carry\":" + carry) + "}");
}

// Three insertions are applied one after another without an undo: five pages after page 3, then
// the first ten pages at the end, twice. Page numbers expected later therefore count in what the
// earlier ones added, and it takes three undos to return to the source.
TEST_F(EngineImportPagesTest, InsertedPagesMatchQpdfsAssemblyAndBringTheirDestinations) {
  const fs::path target = corpus_file("icccm.pdf");
  const fs::path other = corpus_file("asymptote.pdf");
  open(1, target);
  open(2, other);
  const std::vector<std::string> ids = page_ids(1);
  const auto [source, source_ids] = add_source(1, 2);
  ASSERT_GE(source_ids.size(), 5u);
  const std::vector<std::string> texts = page_texts(target);
  const std::vector<Json> labels = page_labels(target);
  const std::map<std::string, int> destinations = destination_pages(target);
  const std::vector<std::string> first_five(source_ids.begin(), source_ids.begin() + 5);

  const records::EditReport edited =
      report(1, edit::Apply{secret_text(insert_log(source, first_five, R"({"after":")" + ids[2] + R"("})"))});
  ASSERT_TRUE(edited.changed);
  ASSERT_EQ(edited.page_order->size(), ids.size() + 5);
  const fs::path out = write_out(1, "inserted.pdf");
  // qpdf builds the same order from three pieces: pages 1 to 3 of the target, the five copies, and
  // the target from page 4 to its end.
  const fs::path ref = qpdf_assembly({target.string(), "1-3", other.string(), "1-5", target.string(), "4-z"},
                                     dir.path() / "ref-inserted.pdf");
  // The drawn pages are the last one before the copies, the first, third and last copy, and the
  // first one after them.
  expect_same_pages(out, ref, {3, 4, 6, 8, 9});
  // The copies continue the label of the page before them; the old pages keep theirs.
  const std::vector<Json> out_labels = page_labels(out);
  ASSERT_EQ(out_labels.size(), ids.size() + 5);
  // Indices 3 to 7 are the copies. They continue the number of page 3, so index 3 shows one more
  // and index 7 five more, in the same style. From index 8 on the old pages follow, five places
  // further than before, with the labels they had.
  for (std::size_t i = 0; i < out_labels.size(); ++i) {
    if (i >= 3 && i < 8) {
      EXPECT_EQ(out_labels[i]["/S"], labels[2]["/S"]) << i;
      EXPECT_EQ(out_labels[i]["/St"], labels[2]["/St"].get<int>() + int(i) - 2) << i;
    } else {
      EXPECT_EQ(out_labels[i], labels[i < 3 ? i : i - 5]) << i;
    }
  }
  EXPECT_TRUE(std::regex_search(cached_command({"pdfinfo", out.string()}).output, std::regex(R"(PDF version:\s+1\.5\n)")));
  // The document's own names keep their pages.
  for (const auto& [name, page] : destinations)
    EXPECT_EQ(destination_pages(out).at(name), page <= 3 ? page : page + 5) << name;

  // The names the copied links use come along and lead to the copies (asymptote's
  // first ten pages link among themselves by name); a second insertion brings them
  // again as name#2.
  const std::vector<std::string> first_ten(source_ids.begin(), source_ids.begin() + 10);
  // The number of pages before the second insertion: the target's own and the five already
  // inserted. The ten new ones are the pages from before_end + 1 to before_end + 10.
  const int before_end = static_cast<int>(ids.size()) + 5;
  (void)report(1, edit::Apply{secret_text(insert_log(source, first_ten, R"("end")"))});
  std::map<std::string, int> carried = destination_pages(write_out(1, "inserted-names.pdf"));
  // Taking away the document's own names leaves those that came with copies. All of them must lead
  // into the last ten pages, so the five pages inserted first must have brought none.
  for (const auto& [name, page] : destinations) carried.erase(name);
  ASSERT_FALSE(carried.empty());
  for (const auto& [name, page] : carried) {
    EXPECT_GT(page, before_end) << name;
    EXPECT_LE(page, before_end + 10) << name;
  }
  (void)report(1, edit::Apply{secret_text(insert_log(source, first_ten, R"("end")"))});
  const std::map<std::string, int> again = destination_pages(write_out(1, "inserted-twice.pdf"));
  // The names already there keep their pages. The new copies stand ten pages further on, so name#2
  // must lead exactly ten pages past name, to the same page of the second set.
  for (const auto& [name, page] : carried) {
    EXPECT_EQ(again.at(name), page) << name;
    ASSERT_TRUE(again.contains(name + "#2")) << name;
    EXPECT_EQ(again.at(name + "#2"), page + 10) << name;
  }

  // Undone, the document is the one opened.
  for (int step = 0; step < 3; ++step) ASSERT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const fs::path undone = write_out(1, "uninserted.pdf");
  EXPECT_EQ(page_texts(undone), texts);
  EXPECT_EQ(page_labels(undone), labels);
  EXPECT_EQ(destination_pages(undone), destinations);
}

// Two pages are replaced by three. Each target's place is taken by the copy of the same rank, and
// the one left over follows the last. References to a replaced page are not lost but lead to the
// copy in its place.
TEST_F(EngineImportPagesTest, ReplacementsStandWhereTheTargetsStoodAndTakeWhatLedToThem) {
  const fs::path target = corpus_file("icccm.pdf");
  const fs::path other = corpus_file("asymptote.pdf");
  open(1, target);
  open(2, other);
  const std::vector<std::string> ids = page_ids(1);
  const auto [source, source_ids] = add_source(1, 2);
  const std::map<std::string, int> destinations = destination_pages(target);
  const std::vector<int> bookmarks = bookmark_pages(target);
  const std::string log = one_op_log("replacePages", R"({"targets":)" + id_list(ids, {2, 5}) + R"(,"source":")" +
                                                         source + R"(","pages":)" + id_list(source_ids, {1, 2, 3}) +
                                                         "}");
  const records::EditReport edited = report(1, edit::Apply{secret_text(log)});
  ASSERT_TRUE(edited.changed);
  const fs::path out = write_out(1, "replaced.pdf");
  // Copy 1 stands at page 2, then come old pages 3 and 4, copies 2 and 3 at pages 5 and 6, and the
  // old pages from 6 on, which start at page 7.
  const fs::path ref = qpdf_assembly(
      {target.string(), "1", other.string(), "1", target.string(), "3-4", other.string(), "2-3", target.string(), "6-z"},
      dir.path() / "ref-replaced.pdf");
  expect_same_pages(out, ref, {1, 2, 5, 6, 7});
  // Page 2's referrers lead to the first copy (page 2), page 5's to the second (page
  // 5); the third copy pushes the later pages one on.
  const auto new_number = [](int old) { return old <= 5 ? old : old + 1; };
  std::size_t handed = 0;
  const std::map<std::string, int> moved = destination_pages(out);
  for (const auto& [name, page] : destinations) {
    ASSERT_TRUE(moved.contains(name)) << name;
    EXPECT_EQ(moved.at(name), new_number(page)) << name;
    handed += page == 2 || page == 5;
  }
  const std::vector<int> moved_bookmarks = bookmark_pages(out);
  ASSERT_EQ(moved_bookmarks.size(), bookmarks.size());
  for (std::size_t i = 0; i < bookmarks.size(); ++i) {
    if (bookmarks[i] == 0) continue;
    EXPECT_EQ(moved_bookmarks[i], new_number(bookmarks[i])) << "bookmark " << i;
    handed += bookmarks[i] == 2 || bookmarks[i] == 5;
  }
  // Without at least one name or bookmark that led to page 2 or 5, the loops above would only have
  // checked pages that were not replaced.
  EXPECT_GT(handed, 0u);
  EXPECT_EQ(page_texts(out).size(), ids.size() + 1);
}

// Encrypted files are added as sources under one password or the other, and one page is inserted
// from each. What counts is the password given with the source: the same file is refused with its
// user password and taken with its owner password.
TEST_F(EngineImportPagesTest, SourcesAreCopiedFromOnlyAsTheirPermissionsAllow) {
  const fs::path target = corpus_file("icccm.pdf");
  open(1, target);
  const std::string first = page_ids(1).front();
  const fs::path asymptote = corpus_file("asymptote.pdf");
  // Gives back the refusal's code, "not refused" when the insertion went through, or "no source"
  // when the file could not be added at all. Insertions that succeed are not undone; each places
  // its page before the target's original first page, which is still there to be named.
  const auto inserts = [&](protocol::DocId doc, const std::string& password) {
    const auto [source, pages] = add_source(1, doc, password);
    if (pages.empty()) return std::string("no source");
    return refusal(1, insert_log(source, {pages[0]}, R"({"before":")" + first + R"("})"));
  };
  // This file restricts nothing, so its user password is enough. It shows that the refusals below
  // come from the permission and not from the encryption.
  open(2, encrypted(asymptote, "aes128.pdf", {"128", "--use-aes=y"}));
  EXPECT_EQ(inserts(2, "u"), "not refused");
  open(3, encrypted(asymptote, "no-extract.pdf", {"256", "--extract=n"}));
  EXPECT_EQ(inserts(3, "u"), "owner-password-required");
  EXPECT_EQ(inserts(3, "o"), "not refused");

  // Made from the restricted file of the step before, so that one has to be written first. /P now
  // grants copying, but /Perms does not confirm it, and the refusal must stay the same.
  write_file(dir.path() / "patched.pdf", copying_granted(read_file(dir.path() / "no-extract.pdf")));
  open(4, dir.path() / "patched.pdf");
  EXPECT_EQ(inserts(4, "u"), "owner-password-required");

  // No source was added under this ID. The page named belongs to the target and plays no part,
  // since the source is looked up in vain.
  EXPECT_EQ(refusal(1, insert_log(std::string(64, 'a'), {first}, R"("end")")), "unknown-source");
}

// The form is copied into itself, so every field name is taken already. The second part inserts
// the same pages without annotations and checks that the fields' widgets come along all the same.
TEST_F(EngineImportPagesTest, CopiedFieldsAreRenamedAndWidgetsAloneStayWithoutAnnotations) {
  const fs::path form = corpus_file("metadata/l3pdffield-textfield.pdf");
  open(1, form);
  open(2, form);
  const auto [source, pages] = add_source(1, 2);
  ASSERT_FALSE(pages.empty());
  const std::vector<std::string> before = field_names(form);
  (void)report(1, edit::Apply{secret_text(insert_log(source, pages, R"("end")"))});
  const fs::path out = write_out(1, "fields.pdf");
  std::vector<std::string> names = field_names(out);
  // The copies may be listed anywhere among the old fields, so both lists are sorted. Each old
  // name must appear once as it was and once with #2.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = before;
  for (const std::string& name : before) expected.push_back(name + "#2");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);

  ASSERT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  EXPECT_EQ(field_names(write_out(1, "fields-undone.pdf")), before);
  (void)report(1, edit::Apply{secret_text(insert_log(source, pages, R"("end")", R"({"annotations":false})"))});
  const fs::path widgets = write_out(1, "widgets.pdf");
  // The output is the form followed by its copy, so the second half of the pages are the copies.
  // The script prints their annotation types on the first line and those of the original pages on
  // the second, which only serves the failure message.
  static const std::string script = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
half = len(pdf.pages) // 2
print(sorted({str(a.get("/Subtype")) for p in pdf.pages[half:] for a in p.obj.get("/Annots", [])}))
print(sorted({str(a.get("/Subtype")) for p in pdf.pages[:half] for a in p.obj.get("/Annots", [])}))
)py";
  const auto subtypes = run_command({osmirapdf::testing::python3(), "-c", script, widgets.string()});
  ASSERT_EQ(subtypes.exit_code, 0) << subtypes.output;
  EXPECT_EQ(subtypes.output.substr(0, subtypes.output.find('\n')), "['/Widget']") << subtypes.output;
}

// The same tagged source goes into a tagged and into an untagged document. In the first its
// elements must become part of the tree; in the second there is no tree for the copies' keys to
// lead into, so the keys must be dropped.
TEST_F(EngineImportPagesTest, TaggedCopiesJoinATaggedDocumentsTreeAndLoseTheirKeysInAnUntaggedOne) {
  const fs::path source = tagged_pdf("source", R"(<h1>Carried heading</h1><p>Alpha on page one.</p>
<h2 style="break-before: page">Second heading</h2><p>Beta on page two.</p>)");
  const fs::path target = tagged_pdf("target", "<h1>Target</h1><p>The document copied into.</p>");
  open(1, target);
  open(2, source);
  open(3, corpus_file("icccm.pdf"));
  const auto [blob, pages] = add_source(1, 2);
  ASSERT_EQ(pages.size(), 2u);
  (void)report(1, edit::Apply{secret_text(insert_log(blob, pages, R"("end")"))});
  const fs::path out = write_out(1, "tagged.pdf");
  // The checker script goes through the parent tree of the output, and its exit code decides. The
  // texts searched for afterwards show that the elements of both documents are in the tree and
  // still find their content.
  const auto checked = run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, out.string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  const std::string listed = run_command({"pdfinfo", "-struct-text", out.string()}).output;
  for (const std::string text : {"The document copied into.", "Carried heading", "Beta on page two."})
    EXPECT_NE(listed.find(text), std::string::npos) << text << " in\n" << listed;

  const std::vector<std::string> icccm = page_ids(3);
  const auto [into_untagged, same_pages] = add_source(3, 2);
  (void)report(3, edit::Apply{secret_text(insert_log(into_untagged, same_pages, R"("start")"))});
  // The source's first page must have keys, or their absence in the copy would mean nothing. The
  // copies were put at the start, so they are entries 0 and 1.
  ASSERT_NE(pikepdf_view(source)["keys"].at(0), Json::array());
  const Json keys = pikepdf_view(write_out(3, "untagged.pdf"))["keys"];
  EXPECT_EQ(keys.at(0), Json::array());
  EXPECT_EQ(keys.at(1), Json::array());
  EXPECT_EQ(keys.size(), icccm.size() + 2);
}

class EngineDuplicatePagesTest : public EnginePagesTest {
 protected:
  // Both `pages` and `at` are JSON text: a list as id_list makes it, and a place such as "\"end\""
  // with its quotes.
  records::EditReport duplicate(protocol::DocId doc, const std::string& pages, const std::string& at) {
    return report(doc, edit::Apply{secret_text(one_op_log("duplicatePages", R"({"pages":)" + pages + R"(,"at":)" + at + "}"))});
  }
};

// Page 2 of three is duplicated right after itself, so the output reads 1, 2, 2, 3. The copy must
// look the same and use the same content objects, but have annotations of its own, as an
// annotation belongs to one page only.
TEST_F(EngineDuplicatePagesTest, ACopyShowsItsSourceSharesItsContentAndHasItsOwnAnnotations) {
  const fs::path three = qpdf_selection(corpus_file("asymptote.pdf"), {1, 2, 3}, dir.path() / "three.pdf");
  open(1, three);
  const std::vector<std::string> ids = page_ids(1);
  ASSERT_EQ(ids.size(), 3u);
  const records::EditReport edited = duplicate(1, id_list(ids, {2}), R"({"after":")" + ids[1] + R"("})");
  ASSERT_TRUE(edited.changed);
  ASSERT_EQ(edited.page_order->size(), 4u);
  const fs::path out = write_out(1, "duplicated.pdf");
  const std::vector<std::string> texts = page_texts(three);
  EXPECT_EQ(page_texts(out), (std::vector<std::string>{texts[0], texts[1], texts[1], texts[2]}));
  EXPECT_EQ(rendered(out, 3), rendered(three, 2));
  EXPECT_EQ(rendered(out, 4), rendered(three, 3));

  const Json pages = Json::parse(cached_command({"qpdf", "--json=2", "--json-key=pages", out.string()}).output)["pages"];
  // qpdf lists a page's content streams by object number, so equal lists mean that the copy points
  // to the same objects and that their data is in the file once.
  EXPECT_EQ(pages.at(2)["contents"], pages.at(1)["contents"]);
  // The copy continues the label range of the page before it; the last page keeps its own.
  const std::vector<Json> labels = page_labels(three);
  const std::vector<Json> out_labels = page_labels(out);
  // A source page without a label gives the copy nothing to continue, so this part is left out
  // then. Otherwise the copy must have the same style and the next number.
  if (!labels[1].is_null()) {
    EXPECT_EQ(out_labels[2]["/S"], labels[1]["/S"]);
    EXPECT_EQ(out_labels[2]["/St"], labels[1]["/St"].get<int>() + 1);
  }
  EXPECT_EQ(out_labels[3], labels[2]);

  // The script prints how many annotations the source page and its copy have, whether the two sets
  // share no object, and whether each copy's /P names the page it is on. Python prints the two
  // answers as True or False, which are read below as words.
  static const std::string script = R"py(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
source, copy = pdf.pages[1].obj, pdf.pages[2].obj
old = [a.objgen for a in source.get("/Annots", [])]
new = [a.objgen for a in copy.get("/Annots", [])]
print(len(old), len(new), not set(old) & set(new), all(a.P.objgen == copy.objgen for a in copy.get("/Annots", [])))
)py";
  const auto annots = run_command({osmirapdf::testing::python3(), "-c", script, out.string()});
  ASSERT_EQ(annots.exit_code, 0) << annots.output;
  std::istringstream answer(annots.output);
  std::size_t old_count = 0, new_count = 0;
  std::string disjoint, pointed;
  answer >> old_count >> new_count >> disjoint >> pointed;
  // With no annotations at all, the other three answers would be right without proving anything.
  EXPECT_GT(old_count, 0u);
  EXPECT_EQ(new_count, old_count);
  EXPECT_EQ(disjoint, "True");
  EXPECT_EQ(pointed, "True");

  ASSERT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const fs::path undone = write_out(1, "unduplicated.pdf");
  EXPECT_EQ(page_texts(undone), texts);
  EXPECT_EQ(page_labels(undone), labels);
  EXPECT_EQ(rendered(undone, 3), rendered(three, 3));
}

// Page 1 is duplicated twice to the end, so each of its fields must exist three times: under its
// own name, with #2 and with #3. The number must count on from the copies already there and not
// start again.
TEST_F(EngineDuplicatePagesTest, FieldsOfEachCopyAreNamedAfterTheSourceWithTheNextFreeNumber) {
  const fs::path form = corpus_file("metadata/l3pdffield-textfield.pdf");
  open(1, form);
  const std::vector<std::string> ids = page_ids(1);
  const std::vector<std::string> before = field_names(form);
  ASSERT_FALSE(before.empty());
  (void)duplicate(1, id_list(ids, {1}), R"("end")");
  (void)duplicate(1, id_list(ids, {1}), R"("end")");
  const fs::path out = write_out(1, "fields-twice.pdf");
  const Json fields =
      Json::parse(cached_command({"qpdf", "--json=2", "--json-key=acroform", out.string()}).output)["acroform"]["fields"];
  // Name -> page and the field holding the widget; the copies' fields are new objects.
  std::map<std::string, std::pair<int, std::string>> placed;
  for (const Json& field : fields)
    placed[field["fullname"]] = {field["pageposfrom1"].get<int>(), field["parent"].is_null() ? "" : field["parent"].dump()};
  // Everything up to and including the last dot: "a.b.c" gives "a.b.". For a name without a dot
  // rfind gives npos, and adding 1 makes that 0, so the prefix is empty.
  const auto prefix = [](const std::string& name) { return name.substr(0, name.rfind('.') + 1); };
  for (const std::string& name : before) {
    const auto source = placed.find(name);
    ASSERT_NE(source, placed.end()) << name;
    // Only page 1 was duplicated, so fields on other pages have no copies to look for.
    if (source->second.first != 1) continue;
    for (const int n : {2, 3}) {
      const auto copy = placed.find(name + "#" + std::to_string(n));
      ASSERT_NE(copy, placed.end()) << name << "#" << n;
      // The first copy of the page is the one after the old last page and carries #2, the next one
      // carries #3: the old page count plus n - 1.
      EXPECT_EQ(copy->second.first, static_cast<int>(ids.size()) + n - 1) << name;
      EXPECT_NE(copy->second.second, source->second.second) << name;
      EXPECT_EQ(prefix(copy->first), prefix(name)) << name;
    }
  }
}

// The first of two tagged pages is copied to the end of the document. Its elements must
// nevertheless stand in the structure tree right after those they were copied from, so the order
// of the tree differs here from that of the pages.
TEST_F(EngineDuplicatePagesTest, TaggedCopiesGetElementsRightAfterTheirSources) {
  const fs::path html = dir.path() / "tagged.html";
  write_file(html, R"(<html lang="en"><head><title>t</title></head><body><h1>Copied heading</h1>
<p>Alpha on page one with <a href="https://example.org/">a link</a>.</p>
<h2 style="break-before: page">Second heading</h2><p>Beta on page two.</p></body></html>)");
  const fs::path source = dir.path() / "tagged.pdf";
  const auto made = run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), source.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  open(1, source);
  const std::vector<std::string> ids = page_ids(1);
  ASSERT_EQ(ids.size(), 2u);
  const records::EditReport edited = duplicate(1, id_list(ids, {1}), R"("end")");
  ASSERT_TRUE(edited.changed);
  const fs::path out = write_out(1, "tagged-copy.pdf");
  // weasyprint's own link keys lead to OBJRs, which the checker reports; the copy
  // adds no report of its own.
  const auto lines = [](const fs::path& file) {
    std::set<std::string> found;
    std::istringstream text(run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, file.string()}).output);
    for (std::string line; std::getline(text, line);)
      if (line != "ok") found.insert(line);
    return found;
  };
  const std::set<std::string> own = lines(source);
  for (const std::string& line : lines(out)) EXPECT_TRUE(own.contains(line)) << line;
  // Each element of page 1 is listed twice in a row, with the same text.
  const std::string listed = run_command({"pdfinfo", "-struct-text", out.string()}).output;
  // The texts are searched with the quotes that pdfinfo puts around them, so "a link" does not
  // match inside the paragraph that contains it. The second listing must come before "Second
  // heading", which would fail if the copies had been added at the end of the tree.
  for (const std::string text : {R"("Copied heading")", R"("Alpha on page one with a link.")", R"("a link")"}) {
    const std::size_t first = listed.find(text);
    ASSERT_NE(first, std::string::npos) << text << " in\n" << listed;
    const std::size_t second = listed.find(text, first + 1);
    ASSERT_NE(second, std::string::npos) << text << " in\n" << listed;
    EXPECT_LT(second, listed.find(R"("Second heading")")) << listed;
  }
  // The first and the last match must be the same, so the paragraph of page 2, which was not
  // copied, is not listed a second time.
  EXPECT_EQ(listed.find(R"("Beta on page two.")"), listed.rfind(R"("Beta on page two.")")) << listed;
  // The copy has its page key; its link none, as weasyprint's link keys name OBJRs.
  const Json keys = pikepdf_view(out)["keys"];
  ASSERT_EQ(keys.size(), 3u);
  // The copy is the third page. One key means that the page has its own and that its link has
  // none.
  EXPECT_EQ(keys.at(2).size(), 1u) << keys;
}

// The titles of the outline's top-level items and the page each leads to, and the
// number of items at every level, as qpdf reads them.
struct OutlineView {
  // Only top-level items have their titles and pages kept, in matching order, with 0 for an item
  // that leads to no page. `items` counts those of every level, so a test can tell whether
  // anything below the top was lost.
  std::vector<std::string> top;
  std::vector<int> top_pages;
  std::size_t items = 0;
};
OutlineView outline_view(const fs::path& file) {
  const Json outlines =
      Json::parse(cached_command({"qpdf", "--json=2", "--json-key=outlines", file.string()}).output)["outlines"];
  OutlineView view;
  // The lambda is passed to itself as an argument, because it has no name to call itself by. It
  // counts an item before it goes down into its kids; an item without kids ends the descent.
  const auto count = [&](const auto& self, const Json& items) -> void {
    for (const Json& item : items) {
      ++view.items;
      self(self, item["kids"]);
    }
  };
  count(count, outlines);
  for (const Json& item : outlines) {
    view.top.push_back(item["title"].get<std::string>());
    view.top_pages.push_back(item["destpageposfrom1"].is_number() ? item["destpageposfrom1"].get<int>() : 0);
  }
  return view;
}

// Two files are merged at the end of a third, and pages, bookmarks and labels are checked. After
// the undo the other outline options follow: "keep" with a single page, and "none". Each starts
// from the document as opened, so the counts can be compared with the target's own outline.
TEST_F(EngineImportPagesTest, MergedDocumentsMatchQpdfsAssemblyWithTheirBookmarksAndLabels) {
  const fs::path target = corpus_file("icccm.pdf");
  const fs::path asymptote = corpus_file("asymptote.pdf");
  const fs::path license = corpus_file("License.pdf");
  open(1, target);
  open(2, asymptote);
  open(3, license);
  const auto [first, first_ids] = add_source(1, 2);
  const auto [second, second_ids] = add_source(1, 3);
  const std::vector<std::string> texts = page_texts(target);
  const std::vector<Json> labels = page_labels(target);
  const OutlineView outline = outline_view(target);
  const std::size_t pages = texts.size();

  const std::string log = one_op_log("mergeDocuments", R"({"sources":[{"source":")" + first +
                                                           R"(","title":"Asymptote"},{"source":")" + second +
                                                           R"("}],"at":"end"})");
  const records::EditReport edited = report(1, edit::Apply{secret_text(log)});
  ASSERT_TRUE(edited.changed);
  ASSERT_EQ(edited.created_outline_items.size(), 2u);
  const fs::path out = write_out(1, "merged.pdf");
  const fs::path ref = qpdf_assembly({target.string(), asymptote.string(), license.string()}, dir.path() / "ref.pdf");
  // The last source starts after all pages of the target and of the first source, plus one as
  // pages count from 1.
  const std::size_t license_first = pages + first_ids.size() + 1;
  expect_same_pages(out, ref, {1, pages + 1, pages + 2, license_first});

  // icccm's bookmarks, then one per file leading to its first page, its own under it.
  const OutlineView merged = outline_view(out);
  // The target's own top-level items come first. The first source has its title from the log; the
  // second has none there, and its bookmark is expected as "Licenses".
  std::vector<std::string> titles = outline.top;
  titles.insert(titles.end(), {"Asymptote", "Licenses"});
  EXPECT_EQ(merged.top, titles);
  ASSERT_EQ(merged.top_pages.size(), titles.size());
  EXPECT_EQ(merged.top_pages[titles.size() - 2], static_cast<int>(pages + 1));
  EXPECT_EQ(merged.top_pages.back(), static_cast<int>(license_first));
  const std::size_t carried = outline_view(asymptote).items + outline_view(license).items;
  EXPECT_GT(merged.items, outline.items + 2);
  // Every bookmark must be accounted for: those of the target, one new item per file, and those of
  // the sources, which are either in the output or counted as left out. The check before it makes
  // sure that some did come along.
  EXPECT_EQ(merged.items + edited.outline_items_left_out, outline.items + 2 + carried);

  // Every merged page keeps the label it had in its source.
  const std::vector<Json> out_labels = page_labels(out);
  // Unlike copies made with insertPagesFrom, merged pages do not continue the label before them.
  // The expected list is simply the labels of the three files in a row.
  std::vector<Json> expected = labels;
  for (const fs::path& source : {asymptote, license})
    for (const Json& label : page_labels(source)) expected.push_back(label);
  EXPECT_EQ(out_labels, expected);

  // Undone, the document is the one opened; "none" leaves its outline alone.
  ASSERT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const fs::path undone = write_out(1, "unmerged.pdf");
  EXPECT_EQ(page_texts(undone), texts);
  EXPECT_EQ(page_labels(undone), labels);
  EXPECT_EQ(outline_view(undone).top, outline.top);
  // Of the first page alone, the bookmarks that lead elsewhere are left out, and the
  // answer counts them.
  const std::string part = one_op_log("mergeDocuments", R"({"sources":[{"source":")" + first + R"(","pages":[")" +
                                                            first_ids[0] + R"("]}],"at":"end","options":{"outline":"keep"}})");
  const records::EditReport partly = report(1, edit::Apply{secret_text(part)});
  ASSERT_TRUE(partly.changed);
  EXPECT_GT(partly.outline_items_left_out, 0u);
  // "keep" adds no item for the file itself, so what the outline has gained, together with what
  // was left out, must be all of the source's bookmarks.
  EXPECT_EQ(outline_view(write_out(1, "merged-part.pdf")).items - outline.items + partly.outline_items_left_out,
            outline_view(asymptote).items);
  ASSERT_TRUE(report(1, edit::Undo{}).reversal.has_value());
  const std::string none = one_op_log("mergeDocuments", R"({"sources":[{"source":")" + second +
                                                            R"("}],"at":"start","options":{"outline":"none"}})");
  ASSERT_TRUE(report(1, edit::Apply{secret_text(none)}).changed);
  const fs::path outline_left = write_out(1, "merged-none.pdf");
  // The merge went through, yet the number of bookmarks at all levels is what it was, so neither
  // the file nor its own bookmarks added any.
  EXPECT_EQ(outline_view(outline_left).items, outline.items);
}

// The same form is merged twice in one op, so its second copy meets the names of the first.
// "rename" must give the second copy new names, while "link" must leave only the names there were.
TEST_F(EngineImportPagesTest, AFormMergedTwiceHasItsSecondCopyRenamedOrLinked) {
  const fs::path form = corpus_file("metadata/l3pdffield-textfield.pdf");
  const std::vector<std::string> names = field_names(form);
  ASSERT_FALSE(names.empty());
  protocol::DocId doc = 1;
  for (const std::string fields : {"rename", "link"}) {
    open(doc, corpus_file("icccm.pdf"));
    open(doc + 1, form);
    const auto [source, source_ids] = add_source(doc, doc + 1);
    const std::string entry = R"({"source":")" + source + R"("})";
    const std::string log = one_op_log("mergeDocuments", R"({"sources":[)" + entry + "," + entry +
                                                             R"(],"at":"end","options":{"fields":")" + fields + R"("}})");
    ASSERT_TRUE(report(doc, edit::Apply{secret_text(log)}).changed) << fields;
    const std::vector<std::string> merged = field_names(write_out(doc, "merged-" + fields + ".pdf"));
    // A set, because with "link" both copies answer to the same name, which may then be listed
    // more than once. What is tested is which names exist.
    std::set<std::string> expected(names.begin(), names.end());
    if (fields == "rename")
      for (const std::string& name : names) expected.insert(name + "#2");
    EXPECT_EQ(std::set<std::string>(merged.begin(), merged.end()), expected) << fields;
    // Each round opens two documents, so the next one starts two numbers further on: 1 and 2, then
    // 3 and 4.
    doc += 2;
  }
}

// The optional content groups a page's resources name, by name: whether the file's
// OCProperties lists each and whether its default configuration shows it.
Json page_layers(const fs::path& file, std::size_t page) {
  // Whether a group shows depends on the base state. If that is OFF, only groups listed in ON
  // show; otherwise all show but those listed in OFF. Resources of the page that are no optional
  // content group are skipped. The result is keyed by name and not by object number, as a copied
  // group has another number.
  static const std::string script = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[int(sys.argv[2]) - 1]
oc = pdf.Root.get("/OCProperties")
d = oc.D if oc is not None else {}
listed = {g.objgen for g in oc.OCGs} if oc is not None else set()
base_off = d.get("/BaseState") == pikepdf.Name.OFF
on = {g.objgen for g in d.get("/ON", [])}
off = {g.objgen for g in d.get("/OFF", [])}
used = {}
props = page.Resources.get("/Properties", {})
for key in props.keys():
    g = props[key]
    if g.get("/Type") != pikepdf.Name.OCG: continue
    shown = (g.objgen in on) if base_off else (g.objgen not in off)
    used[str(g.get("/Name"))] = {"listed": g.objgen in listed, "shown": shown}
print(json.dumps(used))
)py";
  const auto made = run_command({osmirapdf::testing::python3(), "-c", script, file.string(), std::to_string(page)});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return Json::parse(made.output);
}

// Page 3 of the layered file is merged into a document after its last page. Both the list of its
// layers with their states and the drawn page must equal those of the source.
TEST_F(EngineImportPagesTest, AMergedPageKeepsItsLayersAndTheirDefaultStates) {
  const fs::path target = corpus_file("icccm.pdf");
  const fs::path layered = corpus_file("metadata/microtype.pdf");
  open(1, target);
  open(2, layered);
  const auto [source, source_ids] = add_source(1, 2);
  ASSERT_GE(source_ids.size(), 3u);
  const Json layers = page_layers(layered, 3);
  // With no layers on the page, both lists would be empty and equal, and the test would say
  // nothing.
  ASSERT_FALSE(layers.empty());
  const std::string log = one_op_log("mergeDocuments", R"({"sources":[{"source":")" + source + R"(","pages":[")" +
                                                           source_ids[2] + R"("]}],"at":"end"})");
  ASSERT_TRUE(report(1, edit::Apply{secret_text(log)}).changed);
  const fs::path out = write_out(1, "merged-layers.pdf");
  const std::size_t merged = page_texts(target).size() + 1;
  EXPECT_EQ(page_layers(out, merged), layers);
  // A group left out of OFF would show what the source hides.
  EXPECT_EQ(rendered(out, merged), rendered(layered, 3));
}

// Two tagged files are merged into a third. Each must appear in the structure tree as a Part whose
// title is the one its bookmark has, so the same two titles are looked for in both places.
TEST_F(EngineImportPagesTest, EachMergedSourceOfATaggedDocumentIsOnePartTitledAsItsBookmark) {
  const fs::path target = tagged_pdf("target", "<h1>Target</h1><p>The document merged into.</p>");
  const fs::path first = tagged_pdf("first", "<h1>First heading</h1><p>Alpha.</p>");
  const fs::path second = tagged_pdf("second", "<h1>Second heading</h1><p>Beta.</p>");
  open(1, target);
  open(2, first);
  open(3, second);
  const auto [one, one_pages] = add_source(1, 2);
  const auto [two, two_pages] = add_source(1, 3);
  const std::string log = one_op_log("mergeDocuments", R"({"sources":[{"source":")" + one +
                                                           R"(","title":"Report"},{"source":")" + two +
                                                           R"(","title":"Annex"}],"at":"end"})");
  ASSERT_TRUE(report(1, edit::Apply{secret_text(log)}).changed);
  const fs::path out = write_out(1, "merged-tagged.pdf");
  const auto checked = run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, out.string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  const std::string tree = run_command({"pdfinfo", "-struct", out.string()}).output;
  for (const std::string title : {"Report", "Annex"})
    EXPECT_TRUE(std::regex_search(tree, std::regex("Part[^\\n]*\"" + title + "\""))) << title << " in\n" << tree;
  const OutlineView outline = outline_view(out);
  // The next check steps back two places from the end of the list, which needs at least two
  // entries.
  ASSERT_GE(outline.top.size(), 2u);
  // Only the last two are compared, since the target may have bookmarks of its own before them.
  EXPECT_EQ(std::vector(outline.top.end() - 2, outline.top.end()), (std::vector<std::string>{"Report", "Annex"}));
}


// Chosen pages of an open document made into a file of their own by the Part job,
// fetched in chunks and held against qpdf's selection of the same pages.
class EngineExtractPagesTest : public EngineImportPagesTest {
 protected:
  // The Part job's output fetched in 64 KiB chunks into the test's folder under
  // `name`; it passes qpdf --check. None when the job is refused.
  std::optional<fs::path> extracted(protocol::DocId doc, std::vector<std::string> pages, const std::string& name) {
    // An output stays on the engine's side until it is fetched or replaced by a later job, so it
    // is fetched here straight away. A refusal gives no path and fails nothing by itself; the
    // tests assert the result.
    const auto answer = save(doc, protocol::save_job::Part{std::move(pages)});
    const records::answer::Written* written = written_of(answer);
    if (written == nullptr) return std::nullopt;
    return fetched_new_file(doc, *written, name, 1u << 16);
  }
  // Null both for an event that is not Saved and for a Saved event whose answer is of another
  // kind, so callers have one thing to test. The pointer leads into the event and is good only
  // while that lives.
  static const records::answer::Written* written_of(const protocol::EngineEvent& answer) {
    const auto* saved_event = std::get_if<protocol::event::Saved>(&answer);
    return saved_event ? std::get_if<records::answer::Written>(&saved_event->answer) : nullptr;
  }
  // A new file's output, a full rewrite that keeps the history, fetched in `chunk`s
  // into the test's folder under `name`; it passes qpdf --check.
  fs::path fetched_new_file(protocol::DocId doc, const records::answer::Written& written, const std::string& name,
                            std::uint32_t chunk) {
    // The answer gives the length, which tells the fetch how much to ask for, and the bytes
    // received must add up to it. The history must not be cleared, since the job makes another
    // file and the open document can still be undone.
    EXPECT_EQ(written.written.mode, records::SaveMode::FullRewrite);
    EXPECT_FALSE(written.written.history_cleared);
    const std::string bytes = fetch_all(doc, written.written.len, chunk);
    EXPECT_EQ(bytes.size(), written.written.len);
    const fs::path path = dir.path() / name;
    write_file(path, bytes);
    const auto checked = cached_command({"qpdf", "--check", path.string()});
    EXPECT_TRUE(osmirapdf::testing::qpdf_succeeded(checked)) << name << ": " << checked.output;
    return path;
  }
  // The refusal's message; every refusal of the job is SaveRefused.
  std::string part_refusal(protocol::DocId doc, std::vector<std::string> pages) {
    // Gives "not refused" when the job succeeds, so a test that expects a code fails with a
    // readable difference. In that case the output stays pending.
    const auto answer = save(doc, protocol::save_job::Part{std::move(pages)});
    const auto* error = std::get_if<protocol::event::Error>(&answer);
    if (error == nullptr) return "not refused";
    EXPECT_EQ(error->kind, protocol::ErrorKind::SaveRefused) << error->message;
    return error->message;
  }
  void unlock(protocol::DocId doc, const std::string& password) {
    const auto unlocked = ask(protocol::request::Unlock{next_req++, doc, secret_text(password)});
    ASSERT_TRUE(std::holds_alternative<protocol::event::Unlocked>(unlocked)) << testing::answer_text(unlocked);
  }
};

// What pikepdf reads of a file: the names its bookmarks and links use, whether the
// catalog has Outlines, and the signature fields of its widgets with whether each
// has a value.
Json named_targets(const fs::path& file) {
  // The walk goes down into an item's children by recursion and along its siblings by the loop. A
  // name may be stored as a string or as a PDF name; the slash is stripped so both compare alike,
  // and explicit page arrays are ignored. A signature field may be one object with its widget or
  // the widget's parent, so /FT is looked for in both.
  static const std::string script = R"py(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
names = set()
def note(d):
    if isinstance(d, (pikepdf.String, pikepdf.Name)): names.add(str(d).lstrip("/"))
def walk(item):
    while item is not None:
        note(item.get("/Dest"))
        a = item.get("/A")
        if a is not None and a.get("/S") == pikepdf.Name.GoTo: note(a.get("/D"))
        walk(item.get("/First"))
        item = item.get("/Next")
if "/Outlines" in pdf.Root: walk(pdf.Root.Outlines.get("/First"))
for page in pdf.pages:
    for annot in page.obj.get("/Annots", []):
        note(annot.get("/Dest"))
        a = annot.get("/A")
        if a is not None and a.get("/S") == pikepdf.Name.GoTo: note(a.get("/D"))
signatures = []
for page in pdf.pages:
    for annot in page.obj.get("/Annots", []):
        field = annot if "/FT" in annot else annot.get("/Parent")
        if field is not None and field.get("/FT") == pikepdf.Name.Sig: signatures.append("/V" in field)
print(json.dumps({"names": sorted(names), "outlines": "/Outlines" in pdf.Root, "signatures": signatures}))
)py";
  const auto made = run_command({osmirapdf::testing::python3(), "-c", script, file.string()});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return Json::parse(made.output);
}

// The bookmarks as mutool lists them, one per line: the title and the page number.
std::vector<std::pair<std::string, int>> bookmark_lines(const fs::path& file) {
  std::vector<std::pair<std::string, int>> items;
  // A line starts with a marker and tabs, followed by the quoted title and the target. Bookmarks
  // without a page do not match and are left out, unlike in bookmark_pages, which keeps them as 0.
  const std::regex line(R"re(^[|+](\t+)"(.*)"\t#page=(\d+))re");
  std::istringstream lines(cached_command({"mutool", "show", file.string(), "outline"}).output);
  for (std::string text; std::getline(lines, text);) {
    std::smatch match;
    if (std::regex_search(text, match, line)) items.emplace_back(match[2], std::stoi(match[3]));
  }
  return items;
}

// Top-level items carry one tab after the marker.
bool single_level(const fs::path& file) {
  // A nested item has at least two tabs in a row, and so the first such pair tells. A file without
  // any outline passes too, so the caller has to check separately that there are bookmarks.
  const std::string listed = cached_command({"mutool", "show", file.string(), "outline"}).output;
  return listed.find("\t\t") == std::string::npos;
}

// Pages 12, 10 and again 12 are asked for. The part must hold each of them once, in the order
// first named, with its label, the bookmarks and names that lead to it and the version of its
// source. The open document is saved before and after to show that it did not change.
TEST_F(EngineExtractPagesTest, ChosenPagesMatchQpdfsSelectionWithTheirLabelsBookmarksAndNames) {
  const fs::path manual = corpus_file("auto-multiple-choice.en.pdf");
  open(1, manual);
  const std::vector<std::string> ids = page_ids(1);
  ASSERT_GE(ids.size(), 12u);
  const fs::path before = write_out(1, "before.pdf");

  const auto out = extracted(1, {ids[11], ids[9], ids[11]}, "part.pdf");
  ASSERT_TRUE(out);
  const fs::path ref = qpdf_assembly({manual.string(), "12,10"}, dir.path() / "ref.pdf");
  expect_same_pages(*out, ref, {1, 2});
  const std::vector<Json> labels = page_labels(manual);
  EXPECT_EQ(page_labels(*out), (std::vector<Json>{labels[11], labels[9]}));

  // The source's bookmarks to pages 12 and 10, in its order, as one level.
  std::vector<std::pair<std::string, int>> expected;
  // The bookmarks keep the order of the source's outline and not that of the pages. Old page 12 is
  // page 1 of the part and old page 10 is page 2, so the numbers may well run backwards.
  for (const auto& [title, page] : bookmark_lines(manual))
    if (page == 12 || page == 10) expected.emplace_back(title, page == 12 ? 1 : 2);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(bookmark_lines(*out), expected);
  EXPECT_TRUE(single_level(*out));
  // Every name a bookmark or a link uses is one of the file's destinations.
  const std::map<std::string, int> destinations = destination_pages(*out);
  const Json targets = named_targets(*out);
  // A name that is used but not defined would be a link or a bookmark that leads nowhere in the
  // new file.
  for (const Json& name : targets["names"])
    EXPECT_TRUE(destinations.contains(name.get<std::string>())) << name;
  const std::regex version(R"(PDF version:\s+(\S+)\n)");
  std::smatch source_version, out_version;
  const std::string source_info = cached_command({"pdfinfo", manual.string()}).output;
  const std::string out_info = cached_command({"pdfinfo", out->string()}).output;
  ASSERT_TRUE(std::regex_search(source_info, source_version, version));
  ASSERT_TRUE(std::regex_search(out_info, out_version, version));
  // The part must carry the same version number as the document it was taken from.
  EXPECT_EQ(out_version[1], source_version[1]);

  // No bookmark leads to pages 1 to 3: no outline at all.
  const auto first = extracted(1, {ids[0], ids[1], ids[2]}, "first.pdf");
  ASSERT_TRUE(first);
  EXPECT_EQ(page_texts(*first).size(), 3u);
  EXPECT_FALSE(named_targets(*first)["outlines"].get<bool>());

  // The source is as it was.
  EXPECT_EQ(read_file(write_out(1, "after.pdf")), read_file(before));
}

// First the form's third page is extracted, whose field must come along. Then the form is signed
// and extracted whole: the signature field must come along but not its value, since a signature
// covers the bytes of the file it was made for and cannot hold for a new one.
TEST_F(EngineExtractPagesTest, FieldsComeAlongAndASignatureFieldWithoutItsValue) {
  const fs::path form = corpus_file("metadata/l3pdffield-textfield.pdf");
  open(1, form);
  const std::vector<std::string> ids = page_ids(1);
  ASSERT_GE(ids.size(), 3u);
  const auto out = extracted(1, {ids[2]}, "field.pdf");
  ASSERT_TRUE(out);
  const std::vector<std::string> names = field_names(*out);
  EXPECT_NE(std::find(names.begin(), names.end(), "test"), names.end());

  const osmirapdf::testing::Signer signer;
  ASSERT_TRUE(signer.ready());
  const fs::path signed_file = dir.path() / "signed.pdf";
  ASSERT_TRUE(signer.sign(form, signed_file));
  // The signed file must have exactly one signature field, and that one must have a value, so the
  // False further down is the work of the extraction.
  ASSERT_EQ(named_targets(signed_file)["signatures"], Json::parse("[true]"));
  open(2, signed_file);
  const std::vector<std::string> signed_ids = page_ids(2);
  const auto unsigned_copy = extracted(2, signed_ids, "unsigned.pdf");
  ASSERT_TRUE(unsigned_copy);
  EXPECT_EQ(named_targets(*unsigned_copy)["signatures"], Json::parse("[false]"));
}

// A tagged page must bring its structure elements and a parent tree that the checker accepts, and
// a layered page its groups with their states. The comparisons are those of the insert and merge
// tests, here for a file with no target behind it.
TEST_F(EngineExtractPagesTest, StructureAndLayersComeWithTheirPages) {
  const fs::path tagged = tagged_pdf("tagged", "<h1>Carried heading</h1><p>Alpha on page one.</p>");
  open(1, tagged);
  const auto out = extracted(1, page_ids(1), "tagged-part.pdf");
  ASSERT_TRUE(out);
  const auto checked = run_command({osmirapdf::testing::python3(), OSMIRA_PARENT_TREE_CHECK, out->string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  const std::string tree = run_command({"pdfinfo", "-struct-text", out->string()}).output;
  EXPECT_NE(tree.find("Carried heading"), std::string::npos) << tree;
  EXPECT_NE(tree.find("Alpha on page one."), std::string::npos) << tree;

  const fs::path layered = corpus_file("metadata/microtype.pdf");
  open(2, layered);
  const std::vector<std::string> ids = page_ids(2);
  ASSERT_GE(ids.size(), 3u);
  const Json layers = page_layers(layered, 3);
  ASSERT_FALSE(layers.empty());
  const auto page = extracted(2, {ids[2]}, "layers.pdf");
  ASSERT_TRUE(page);
  // The third page of the source is the only one in the new file, hence page 1 here and page 3
  // there.
  EXPECT_EQ(page_layers(*page, 1), layers);
  EXPECT_EQ(rendered(*page, 1), rendered(layered, 3));
}

// Unlocked with the user password the document can be read, but pages may not be taken from it.
// Confirming the owner password on the same open document lifts that, without opening it again.
TEST_F(EngineExtractPagesTest, ARestrictedDocumentLetsPagesOutOnlyWithOwnerRights) {
  const fs::path asymptote = corpus_file("asymptote.pdf");
  open(1, encrypted(asymptote, "no-extract.pdf", {"128", "--use-aes=y", "--extract=n"}));
  unlock(1, "u");
  const std::vector<std::string> ids = page_ids(1);
  EXPECT_EQ(part_refusal(1, {ids[0]}), "owner-password-required");
  (void)report(1, edit::AuthenticateOwner{secret_text("o")});
  const auto out = extracted(1, {ids[0]}, "owner.pdf");
  ASSERT_TRUE(out);
  EXPECT_EQ(page_texts(*out).front(), page_texts(asymptote).front());

  // At revision 6 /P is believed only when /Perms confirms it.
  const fs::path r6 = encrypted(asymptote, "r6.pdf", {"256", "--extract=n"});
  // The user password opens the patched file as well. Its /P says that copying is allowed, yet the
  // job must be refused as if it had not been patched.
  write_file(dir.path() / "r6-patched.pdf", copying_granted(read_file(r6)));
  open(2, dir.path() / "r6-patched.pdf");
  unlock(2, "u");
  EXPECT_EQ(part_refusal(2, {page_ids(2)[0]}), "owner-password-required");
}

// First come the refused page lists, after which there must be nothing to fetch. Then two
// successful jobs and another refused one show that an output is replaced only by a job that
// succeeds.
TEST_F(EngineExtractPagesTest, BadPageListsAreRefusedAndLeaveThePendingOutputAsItWas) {
  open(1, corpus_file("License.pdf"));
  open(2, corpus_file("icccm.pdf"));
  const std::vector<std::string> ids = page_ids(1);
  ASSERT_GE(ids.size(), 2u);
  std::string foreign;
  // IDs come from object numbers, so the two documents may have some in common. The loop looks for
  // one that only the other document has; the last one found is used.
  for (const std::string& id : page_ids(2))
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) foreign = id;
  ASSERT_FALSE(foreign.empty());
  // A well-formed ID, but of an annotation. It must be refused as a wrong argument, even next to a
  // valid page, and not as an unknown page.
  const std::string annotation =
      model::element_id_text(records::ElementId::of_object(records::IdKind::Annot, syntax::ObjectId{3, 0}));
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{}, "no-pages-left"},
      {{ids[0], annotation}, "invalid-argument"},
      {{"not an id"}, "invalid-argument"},
      {{foreign}, "unknown-page"},
  };
  for (const auto& [pages, code] : cases) EXPECT_EQ(part_refusal(1, pages), code) << code;
  // Had one of the refused jobs left an output, even an empty one, this fetch would return data
  // and not the error.
  const auto nothing = save(1, protocol::save_job::Fetch{0, 16});
  ASSERT_TRUE(std::holds_alternative<protocol::event::Error>(nothing)) << testing::answer_text(nothing);
  EXPECT_EQ(std::get<protocol::event::Error>(nothing).message, "no-pending-save");

  // A second Part replaces the first one's output; a refused one keeps it.
  ASSERT_TRUE(extracted(1, {ids[0], ids[1]}, "two.pdf"));
  const auto one = extracted(1, {ids[1]}, "one.pdf");
  ASSERT_TRUE(one);
  EXPECT_EQ(part_refusal(1, {}), "no-pages-left");
  // Asks for far more than the file holds, so one fetch brings everything that is pending. It must
  // be the output of the last job that succeeded.
  const auto pending = fetch(1, 0, 1u << 30);
  ASSERT_TRUE(pending);
  EXPECT_EQ(*pending, read_file(*one));
}


// Open documents merged into a new file by the worker's Merge job, fetched and held
// against qpdf's assembly of the same files; none of the documents changes.
class EngineMergeTest : public EngineExtractPagesTest {
 protected:
  protocol::EngineEvent merge(protocol::DocId target, std::vector<protocol::MergeFile> files,
                              std::string title = "Target") {
    // The title names the bookmark for the target's own pages, while each file brings its own in
    // its entry. Outline and field handling are fixed here, one bookmark per file and renamed
    // fields, so the tests differ only in the files.
    return save(target, protocol::save_job::Merge{std::move(title), std::move(files), protocol::MergeOutline::PerFile,
                                                   protocol::MergeFields::Rename});
  }
  // The merged output fetched into the test's folder under `name`; it passes qpdf
  // --check. None when the job is refused.
  std::optional<fs::path> merged(protocol::DocId target, std::vector<protocol::MergeFile> files,
                                 const std::string& name, std::string title = "Target") {
    // Unlike extracted(), this marks the test as failed when the job is refused and shows the
    // answer. Refusals are tested through merge_error.
    const auto answer = merge(target, std::move(files), std::move(title));
    const records::answer::Written* written = written_of(answer);
    EXPECT_NE(written, nullptr) << testing::answer_text(answer);
    if (written == nullptr) return std::nullopt;
    EXPECT_FALSE(written->written.metadata_not_updated);
    return fetched_new_file(target, *written, name, 1u << 20);
  }
  // The Error's kind and message, or the name of another answer.
  std::pair<protocol::ErrorKind, std::string> merge_error(protocol::DocId target,
                                                          std::vector<protocol::MergeFile> files) {
    // An answer that is no Error comes back as kind Protocol with the answer's text. The tests
    // expect other kinds, so the comparison fails and its message shows what the engine did say.
    const auto answer = merge(target, std::move(files));
    const auto* error = std::get_if<protocol::event::Error>(&answer);
    if (error == nullptr) return {protocol::ErrorKind::Protocol, testing::answer_text(answer)};
    return {error->kind, error->message};
  }
};

protocol::MergeFile merge_file(protocol::DocId doc, std::string name,
                               std::optional<std::string> password = std::nullopt) {
  // Without a password the entry carries none. The password goes with the entry and not with the
  // open document, so a file listed again needs it again.
  std::optional<syntax::SecretBytes> secret;
  if (password) secret = secret_text(*password);
  return protocol::MergeFile{doc, std::move(secret), std::move(name)};
}

std::size_t page_count(const fs::path& file) {
  // Asks qpdf for the number alone, which is quicker than reading the text of all pages. stoul
  // throws if qpdf prints no number, which ends the test.
  return std::stoul(run_command({"qpdf", "--show-npages", file.string()}).output);
}

// The target is edited but not saved to its file, and the merge must use it as it stands. It is
// therefore written out after the move, and that file is the measure for the pages, for the qpdf
// reference and for the proof that the merge left the document alone.
TEST_F(EngineMergeTest, TheTargetAsItStandsAndTheFilesMatchQpdfsAssemblyEachUnderItsOwnBookmark) {
  const fs::path asymptote = corpus_file("asymptote.pdf");
  const fs::path license = corpus_file("License.pdf");
  open(1, corpus_file("icccm.pdf"));
  open(2, asymptote);
  open(3, license);
  const std::vector<std::string> ids = page_ids(1);
  ASSERT_TRUE(report(1, edit::Apply{secret_text(one_op_log(
                            "movePages", R"({"pages":)" + id_list(ids, {3, 1}) + R"(,"to":"start"})"))})
                  .changed);
  const fs::path moved = write_out(1, "moved.pdf");

  const auto out = merged(1, {merge_file(2, "Asymptote")}, "merged.pdf", "ICCCM");
  ASSERT_TRUE(out);
  EXPECT_EQ(page_count(*out), page_count(moved) + page_count(asymptote));
  const fs::path ref = qpdf_assembly({moved.string(), asymptote.string()}, dir.path() / "ref.pdf");
  // Draws the first page, which the move changed, and the first page of the merged file.
  expect_same_pages(*out, ref, {1, page_count(moved) + 1});
  EXPECT_EQ(outline_view(*out).top, (std::vector<std::string>{"ICCCM", "Asymptote"}));
  EXPECT_EQ(read_file(write_out(1, "moved-again.pdf")), read_file(moved)) << "the target is as it was";

  // No files: the target alone. A document listed twice: two parts, and the output
  // replaces the one pending.
  const auto alone = merged(1, {}, "alone.pdf");
  ASSERT_TRUE(alone);
  EXPECT_EQ(page_texts(*alone), page_texts(moved));
  const auto twice = merged(1, {merge_file(3, "License"), merge_file(3, "Again")}, "twice.pdf");
  ASSERT_TRUE(twice);
  // Listed twice, the same document must add its pages twice and get two bookmarks under the two
  // names given. The target keeps the default title "Target".
  EXPECT_EQ(page_count(*twice), page_count(moved) + 2 * page_count(license));
  EXPECT_EQ(outline_view(*twice).top, (std::vector<std::string>{"Target", "License", "Again"}));
}

// Document 2 forbids copying, document 3 is only locked, and neither is unlocked in the session:
// the password comes with each entry. The last part makes a restricted document the target, which
// has no entry and so needs its owner password confirmed on the open document itself.
TEST_F(EngineMergeTest, LockedAndRestrictedDocumentsMergeOnlyWithTheRightPassword) {
  const fs::path license = corpus_file("License.pdf");
  const fs::path restricted = encrypted(license, "no-extract.pdf", {"128", "--use-aes=y", "--extract=n"});
  open(1, corpus_file("icccm.pdf"));
  open(2, restricted);
  open(3, encrypted(license, "locked.pdf", {"128", "--use-aes=y"}));
  using Kind = protocol::ErrorKind;
  using Refusal = std::pair<Kind, std::string>;

  // Locked, each file opens with the password its entry brings.
  const std::size_t target_pages = page_ids(1).size();
  const auto locked = merged(1, {merge_file(3, "Locked", "u")}, "locked.pdf");
  ASSERT_TRUE(locked);
  EXPECT_EQ(page_count(*locked), target_pages + page_count(license));
  // A wrong password and a missing one get the same kind of answer. Only the kind is compared, not
  // the message.
  EXPECT_EQ(merge_error(1, {merge_file(3, "Locked", "x")}).first, Kind::WrongPassword);
  EXPECT_EQ(merge_error(1, {merge_file(3, "Locked")}).first, Kind::WrongPassword);

  // A file that forbids copying gives its pages only to its owner password.
  EXPECT_EQ(merge_error(1, {merge_file(2, "Restricted", "u")}), (Refusal{Kind::SaveRefused, "owner-password-required"}));
  ASSERT_TRUE(merged(1, {merge_file(2, "Restricted", "o")}, "restricted-part.pdf"));

  // So does a target that forbids it, once its owner password is confirmed.
  open(4, restricted);
  unlock(4, "u");
  // With no files to merge, the refusal can only come from the target itself, whose user password
  // lets it be read but not copied from.
  EXPECT_EQ(merge_error(4, {}), (Refusal{Kind::SaveRefused, "owner-password-required"}));
  (void)report(4, edit::AuthenticateOwner{secret_text("o")});
  const auto owned = merged(4, {merge_file(3, "Locked", "u")}, "restricted-target.pdf");
  ASSERT_TRUE(owned);
  // The target is the restricted form of the same license file that is merged into it, so the
  // output has twice its pages.
  EXPECT_EQ(page_count(*owned), 2 * page_count(license));
}

// Number 9 was never opened. Used as a source and as a target it must give the same kind of error,
// but with different messages, so the client can tell which of the two is missing.
TEST_F(EngineMergeTest, UnknownDocumentsAndALockedTargetAreAnsweredBeforeAnythingIsMerged) {
  open(1, corpus_file("License.pdf"));
  open(2, encrypted(corpus_file("License.pdf"), "locked.pdf", {"128", "--use-aes=y"}));
  using Kind = protocol::ErrorKind;
  using Refusal = std::pair<Kind, std::string>;
  // The first entry is a document that is open, even the target itself, so the refusal must come
  // from the second one.
  EXPECT_EQ(merge_error(1, {merge_file(1, "Self"), merge_file(9, "Gone")}), (Refusal{Kind::UnknownDocument, "no such source"}));
  EXPECT_EQ(merge_error(9, {merge_file(1, "Open")}), (Refusal{Kind::UnknownDocument, "no such document"}));
  // A locked target is not answered with an Error but with the event that asks for a password.
  // This is why merge() is called directly and not through merge_error.
  const auto answer = merge(2, {merge_file(1, "Open")});
  EXPECT_TRUE(std::holds_alternative<protocol::event::NeedsPassword>(answer)) << testing::answer_text(answer);
}

}  // namespace engine_pages
}  // namespace
}  // namespace osmirapdf::engine
