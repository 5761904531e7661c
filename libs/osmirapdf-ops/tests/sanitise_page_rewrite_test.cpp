// Pages rewritten without their hidden content: which resources stay, what a scrub
// refuses, what a page edit cannot do, and on real files that the pages read and look
// as a reader already saw them while the structure tree stays consistent.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/ops/sanitise/hidden/page_rewrite.hpp"
#include "osmirapdf/ops/sanitise/hidden/stream_layers.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::page_rewrite_test {
namespace {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;

// What one scrub gives back. The first member holds either the indexes of pages that needed no
// change or the error; the others are filled in place while the scrub runs.
struct Scrubbed {
  std::expected<std::set<std::uint64_t>, OpError> untouched;
  SanitiseReport report;
  std::set<records::ElementId> touched;
  ContentRewriteContext context;
  std::uint64_t spent = 0;
};

// Runs the scrub with a budget the caller can set, and rebuilds the options from the document each
// time. The scrub edits the document, so a test that wants a second run from the same start has to
// build a new one.
Scrubbed scrub(Document& document, std::uint64_t units = WorkBudget::kPerOperation) {
  auto options = sanitise_options(document.store());
  EXPECT_TRUE(options.has_value());
  Scrubbed out{std::set<std::uint64_t>{}, {}, {}, {}, 0};
  WorkBudget budget(units);
  out.untouched = scrub_hidden_pages(document, *options, out.report, out.touched, out.context, budget);
  // The units used are worked out from what is left and not from a separate count. They are set
  // after a failure too, and a test below feeds the number back in as a budget.
  out.spent = units - budget.remaining();
  return out;
}

// Three pages hide image 12 in layer 20, which is off, and draw something else: the
// first a form without resources of its own, the second a form with its own, the
// third a rectangle; a fourth page hides nothing.
Document three_ways() {
  // Each of the first three pages starts with the same hidden image, so they differ only in what
  // follows it. The helper gives the fourth page the same layer and image names as well, which
  // shows that an unused resource name alone does not get a page rewritten.
  const std::string hidden = "/OC /L0 BDC /Im Do EMC ";
  const auto page = [](const std::string& xobjects, std::uint32_t contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents " + std::to_string(contents) +
           " 0 R /Resources << /XObject << /Im 12 0 R " + xobjects + " >> /Properties << /L0 20 0 R >> >> >>";
  };
  return testing::open_with_objects(
      kit::PdfFixture(), 1,
      {{1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R] /D << /OFF [20 0 R] >> >> >>"},
       {2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R] /Count 4 >>"},
       {3, page("/Fm 13 0 R", 4)},
       {4, testing::stream_object("", hidden + "/Fm Do")},
       {5, page("/Fo 14 0 R", 6)},
       {6, testing::stream_object("", hidden + "/Fo Do")},
       {7, page("", 8)},
       {8, testing::stream_object("", hidden + "0 0 1 1 re f")},
       {9, page("", 10)},
       {10, testing::stream_object("", "0 0 1 1 re f")},
       {12, testing::stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8",
                                   "x")},
       {13, testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f")},
       {14, testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >>", "0 0 1 1 re f")},
       {20, "<< /Type /OCG /Name (off) >>"}});
}

TEST(HiddenPagesTest, RewrittenPagesKeepTheResourcesOthersMayStillDrawWith) {
  Document document = three_ways();
  Scrubbed out = scrub(document);
  ASSERT_TRUE(out.untouched.has_value()) << out.untouched.error().message();
  // These are page indexes counted from 0, not object numbers. Pages 3, 5, 7 and 9 have the
  // indexes 0 to 3, so the 3 here means page object 9.
  EXPECT_EQ(*out.untouched, (std::set<std::uint64_t>{3})) << "only the page that hid nothing planned nothing";
  EXPECT_EQ(out.touched.size(), 3u);
  // Image 12 is one object but is reported once for each page it was taken from, which makes three
  // items. The set of removed XObjects in the context holds it a single time.
  ASSERT_EQ(out.report.hidden_content.size(), 3u);
  for (const SanitiseItem& item : out.report.hidden_content) {
    EXPECT_EQ(item.kind, SanitiseItemKind::LayerContent);
    EXPECT_EQ(item.object, 12u);
  }
  EXPECT_EQ(out.context.removed_xobjects, (std::set<std::uint32_t>{12}));
  // Form 13 has no /Resources, so names inside it are looked up on the page that draws it.
  // Dropping /Im or /L0 from that page could break the form, so both entries stay although the
  // page's own content no longer uses them.
  const std::string first = testing::object_text(document, 3);
  EXPECT_NE(first.find("/Im 12 0 R"), std::string::npos) << "a form without resources draws with the page's: " << first;
  // Nothing left on these pages names the layer: its entry goes with the image's.
  for (const std::uint32_t page : {5u, 7u}) {
    // Page 5 draws form 14, whose empty /Resources still counts as its own, and page 7 draws no
    // form. Nothing can fall back on these pages' entries, so the unused names can go.
    const std::string text = testing::object_text(document, page);
    EXPECT_EQ(text.find("/Im 12 0 R"), std::string::npos) << text;
    EXPECT_EQ(text.find("/Properties"), std::string::npos) << text;
  }
  EXPECT_NE(first.find("/Properties"), std::string::npos) << "a form without resources may name the layer: " << first;
  // The first document has been edited by now, so the unchanged text to compare with comes from a
  // fresh one.
  EXPECT_EQ(testing::object_text(document, 10), testing::object_text(three_ways(), 10))
      << "a page that planned nothing keeps its content stream";
  EXPECT_NE(testing::object_text(document, 9).find("/Contents 10 0 R"), std::string::npos);

  // The rewritten pages are analysed again in a second pass, which takes the last
  // units: one fewer fails there, and exactly as many succeed.
  Document again = three_ways();
  // A run needs exactly out.spent units, which makes both sides of the limit testable. With one
  // unit less, the result is a SanitiseLimit error and not a success with some pages left
  // unchecked.
  const Scrubbed short_budget = scrub(again, out.spent - 1);
  ASSERT_FALSE(short_budget.untouched.has_value());
  EXPECT_EQ(short_budget.untouched.error().kind(), OpError::Kind::SanitiseLimit);
  Document exact = three_ways();
  EXPECT_TRUE(scrub(exact, out.spent).untouched.has_value());
}

// The 65 pages have the object numbers 100 to 164 and share content stream 4. Although the stream
// is the same, each page has to be planned and rewritten for itself, so there are 65 touched pages
// and 65 items.
TEST(HiddenPagesTest, EveryPageOfMoreThanOneBatchIsRewritten) {
  std::map<std::uint32_t, std::string> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R] /D << /OFF [20 0 R] >> >> >>"},
      {4, testing::stream_object("", "/OC /L0 BDC 0 0 5 5 re f EMC 0 0 1 1 re f")},
      {20, "<< /Type /OCG /Name (off) >>"}};
  std::string kids;
  for (std::uint32_t page = 0; page < 65; ++page) {
    objects[100 + page] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << "
                          "/Properties << /L0 20 0 R >> >> >>";
    kids += std::to_string(100 + page) + " 0 R ";
  }
  objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count 65 >>";
  Document document = testing::open_with_objects(kit::PdfFixture(), 1, objects);
  const Scrubbed out = scrub(document);
  ASSERT_TRUE(out.untouched.has_value()) << out.untouched.error().message();
  EXPECT_TRUE(out.untouched->empty());
  EXPECT_EQ(out.touched.size(), 65u);
  ASSERT_EQ(out.report.hidden_content.size(), 65u);
  // The last page has index 64, and its item stands at the end of the report. A batch that was
  // lost or merged out of page order would show up here.
  EXPECT_EQ(out.report.hidden_content.back().index, 64u);
}

TEST(HiddenPagesTest, WhatCannotBeTakenOutIsCountedAndAPageInKidsIsAnError) {
  {
    SCOPED_TRACE("hidden text drawn in a clipping mode");
    Document document = testing::open_with_objects(
        kit::PdfFixture(), 1,
        {{1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R] /D << /OFF [20 0 R] >> >> >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
             ">> /Properties << /L0 20 0 R >> >> >>"},
         {4, testing::stream_object("", "q /OC /L0 BDC BT 7 Tr /F1 12 Tf 10 10 Td (Clip) Tj ET EMC 0 0 9 9 re f Q")},
         {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
         {20, "<< /Type /OCG /Name (off) >>"}});
    Scrubbed out = scrub(document);
    ASSERT_TRUE(out.untouched.has_value()) << out.untouched.error().message();
    EXPECT_TRUE(out.report.hidden_content.empty()) << "the refused object's items are not reported";
    // The object refused by the scrub turns into one kept entry for page index 0. It must not
    // appear as removed as well, or the report would claim that the text is gone.
    EXPECT_TRUE(std::ranges::any_of(out.report.hidden_kept, [](const HiddenKept& kept) {
      return kept.kind == HiddenKeptKind::NotRemovable && kept.index == 0u && kept.count == 1;
    }));
  }
  {
    SCOPED_TRACE("content that cannot be read");
    Document document = testing::open_with_objects(
        kit::PdfFixture(), 1,
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>"},
         {4, testing::stream_object("/Filter /FlateDecode", "not deflated")}});
    const std::size_t records_before = document.store().journal().size();
    Scrubbed out = scrub(document);
    ASSERT_TRUE(out.untouched.has_value()) << out.untouched.error().message();
    EXPECT_EQ(out.report.hidden_kept,
              (std::vector{HiddenKept{HiddenKeptKind::UnreadableContent, 3, 0, 1}}));
    EXPECT_EQ(document.store().journal().size(), records_before) << "the page stays as it is";
    // The page was not changed, but it is not listed as untouched either. That set means a page
    // was read and had nothing to hide, which cannot be said of content that failed to decode.
    EXPECT_TRUE(out.untouched->empty());
  }
  {
    SCOPED_TRACE("a page written directly in Kids");
    // Written inside /Kids, the page has no object number under which an edited version could be
    // stored. It does hold hidden content, so the scrub ends with an error here and not with a
    // kept entry.
    Document document = testing::open_with_objects(
        kit::PdfFixture(), 1,
        {{1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R] /D << /OFF [20 0 R] >> >> >>"},
         {2, "<< /Type /Pages /Kids [<< /Type /Page /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /Properties "
             "<< /L0 20 0 R >> >> >>] /Count 1 >>"},
         {4, testing::stream_object("", "/OC /L0 BDC 0 0 5 5 re f EMC")},
         {20, "<< /Type /OCG /Name (off) >>"}});
    const Scrubbed out = scrub(document);
    EXPECT_FALSE(out.untouched.has_value());
  }
}

// A white line drawn over a rectangle in a layer that is off shows only once the
// rectangle is gone, so the second pass takes it out. A property list with
// alternate text, named by the sequences holding both and by one more that stays,
// is kept each time: once for the first pass's one sequence, then for two.
TEST(HiddenPagesTest, ContentExposedByARewriteGoesInTheNextPassAndKeptAlternateTextIsFiledOnce) {
  // This opens a text object with white fill and a font but leaves it open. The strings that use
  // it below add the position, the text and the closing ET.
  const std::string white = "BT 1 1 1 rg /F1 12 Tf ";
  // The black rectangle runs from y 10 to 110. Ghost at y 20 and Spook at y 60 lie on it, while
  // the black line Seen at y 150 lies above it. All three lines stand in sequences that name /P0,
  // and the first of these also holds the rectangle.
  Document document = testing::open_with_objects(
      kit::PdfFixture(), 1,
      {{1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [20 0 R] /D << /OFF [20 0 R] >> >> >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
           ">> /Properties << /L0 20 0 R /P0 << /Alt (Label) >> >> >> >>"},
       {4, testing::stream_object(
               "", "/Span /P0 BDC /OC /L0 BDC 0 0 0 rg 10 10 180 100 re f EMC " + white +
                       "20 20 Td (Ghost) Tj ET EMC /Span /P0 BDC " + white +
                       "20 60 Td (Spook) Tj ET EMC /Span /P0 BDC BT 0 0 0 rg /F1 12 Tf 20 150 Td (Seen) Tj ET EMC")},
       {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
       {20, "<< /Type /OCG /Name (off) >>"}});
  Scrubbed out = scrub(document);
  ASSERT_TRUE(out.untouched.has_value()) << out.untouched.error().message();
  EXPECT_TRUE(out.untouched->empty());
  std::vector<SanitiseItemKind> kinds;
  for (const SanitiseItem& item : out.report.hidden_content) kinds.push_back(item.kind);
  // The order shows the two passes. The rectangle goes first as layer content, and only then do
  // the two white lines count as hidden text on a white page.
  EXPECT_EQ(kinds, (std::vector{SanitiseItemKind::LayerContent, SanitiseItemKind::HiddenText,
                                SanitiseItemKind::HiddenText}));
  // The first pass changes one /P0 sequence and the second changes two. The single entry ends with
  // the later count of 2; adding the passes up would give 3, and filing each one would give two
  // entries.
  EXPECT_EQ(out.report.hidden_kept,
            (std::vector{HiddenKept{HiddenKeptKind::AlternateTextKept, 3, 0, 2}}));

  std::string saved;
  // The edited store is written out whole so that other tools can judge the result. qpdf checks
  // the structure of the file, and pdftotext looks for the lines without relying on the code under
  // test.
  ASSERT_TRUE(
      save::full_rewrite(save::FullRewriteRequest{document.store(), {}, {}, {}, save::SaveOptions{}}, saved).has_value());
  const kit::TempDir folder;
  const fs::path file = folder.path() / "exposed.pdf";
  kit::write_file(file, saved);
  EXPECT_EQ(kit::run_command({"qpdf", "--check", file.string()}).exit_code, 0);
  const std::string text = kit::run_command({"pdftotext", file.string(), "-"}).output;
  EXPECT_EQ(text.find("Ghost"), std::string::npos) << text;
  EXPECT_EQ(text.find("Spook"), std::string::npos) << text;
  EXPECT_NE(text.find("Seen"), std::string::npos) << text;
  EXPECT_NE(testing::object_text(document, 3).find("/Alt (Label)"), std::string::npos)
      << "the list still labels the line that stays";
}

// weasyprint's tagged page with a black and a white paragraph.
TEST(HiddenPagesTest, AWhiteParagraphLeavesTheTextAndTheStructureTreeOfATaggedPage) {
  const kit::TempDir folder;
  const fs::path html = folder.path() / "ghost.html";
  kit::write_file(html,
                  "<html lang=\"en\"><head><title>Ghost</title></head><body><p>Seen paragraph</p>"
                  "<p style=\"color:white\">Ghost paragraph</p></body></html>");
  const fs::path fixture = folder.path() / "weasy.pdf";
  const auto printed =
      kit::run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), fixture.string()});
  ASSERT_EQ(printed.exit_code, 0) << printed.output;
  auto document = kit::open_session(kit::read_file(fixture), testing::ops_services());
  ASSERT_TRUE(document.has_value());
  // This document is made without layers. The paragraph is hidden by its colour alone, white on a
  // white page, so text detection works without optional content.
  Scrubbed out = scrub(*document);
  ASSERT_TRUE(out.untouched.has_value()) << out.untouched.error().message();
  EXPECT_TRUE(out.untouched->empty());

  std::string saved;
  ASSERT_TRUE(
      save::full_rewrite(save::FullRewriteRequest{document->store(), {}, {}, {}, save::SaveOptions{}}, saved).has_value());
  const fs::path out_file = folder.path() / "saved.pdf";
  kit::write_file(out_file, saved);
  EXPECT_EQ(kit::run_command({"qpdf", "--check", out_file.string()}).exit_code, 0);
  EXPECT_EQ(kit::run_command({"pdftotext", out_file.string(), "-"}).output.find("Ghost"), std::string::npos);
  EXPECT_NE(kit::run_command({"pdftotext", out_file.string(), "-"}).output.find("Seen paragraph"), std::string::npos);
  // Taking marked content out of a page without updating the structure tree would leave elements
  // that point to an MCID the page no longer has. The script compares the two sides in the saved
  // file.
  EXPECT_EQ(kit::run_command({kit::python3(), OSMIRA_PARENT_TREE_CHECK, out_file.string()}).output, "ok\n");
  // The page's array no longer names an element for the white paragraph's MCID.
  const auto array = kit::run_command(
      {kit::python3(), "-c",
       "import sys, pikepdf\n"
       "pdf = pikepdf.open(sys.argv[1])\n"
       "nums = pdf.Root.StructTreeRoot.ParentTree.Nums\n"
       "print(len(nums[1]) if len(nums) > 1 else 0)\n",
       fixture.string()});
  // After the scrub, only entries that are not null are counted. MCIDs are positions in this
  // array, so a removed one can leave a null in its place while the length and the later positions
  // stay the same.
  const auto array_after = kit::run_command(
      {kit::python3(), "-c",
       "import sys, pikepdf\n"
       "pdf = pikepdf.open(sys.argv[1])\n"
       "nums = pdf.Root.StructTreeRoot.ParentTree.Nums\n"
       "print(len([e for e in nums[1] if e is not None]) if len(nums) > 1 else 0)\n",
       out_file.string()});
  EXPECT_LT(std::stoi(array_after.output), std::stoi(array.output));
}

// The microtype manual's layers that are off, in two pages' content: taken out of
// the streams that are not pages and then of the pages, every page looks and reads
// as the renderers already showed it.
TEST(HiddenPagesTest, ARealManualWithLayersThatAreOffLooksAndReadsAsBefore) {
  const fs::path file = "/usr/share/doc/texlive-doc/latex/microtype/microtype.pdf";
  if (!fs::exists(file)) GTEST_SKIP() << "the microtype manual is missing";
  auto document = kit::open_session(kit::read_file(file), testing::ops_services());
  ASSERT_TRUE(document.has_value());
  auto options = sanitise_options(document->store());
  ASSERT_TRUE(options.has_value());
  SanitiseReport report;
  std::set<records::ElementId> touched;
  ContentRewriteContext context;
  WorkBudget budget;
  // Streams other than pages are cleaned first and the pages afterwards. Both calls share the
  // options, report, context and budget, so the page pass starts with what the first one has
  // recorded.
  ASSERT_TRUE(scrub_stream_layers(document->store(), *options, report, context, budget).has_value());
  const auto untouched = scrub_hidden_pages(*document, *options, report, touched, context, budget);
  ASSERT_TRUE(untouched.has_value()) << untouched.error().message();
  EXPECT_GE(touched.size(), 2u);
  EXPECT_TRUE(std::ranges::any_of(report.hidden_content,
                                  [](const SanitiseItem& item) { return item.kind == SanitiseItemKind::LayerContent; }));

  std::string saved;
  ASSERT_TRUE(
      save::full_rewrite(save::FullRewriteRequest{document->store(), {}, {}, {}, save::SaveOptions{}}, saved).has_value());
  const kit::TempDir folder;
  const fs::path out = folder.path() / "microtype.pdf";
  kit::write_file(out, saved);
  EXPECT_EQ(kit::run_command({"qpdf", "--check", out.string()}).exit_code, 0);
  // The two text outputs have to be identical to the byte, so neither a lost visible word nor a
  // changed reading order would pass.
  EXPECT_EQ(kit::run_command({"pdftotext", out.string(), "-"}).output,
            kit::run_command({"pdftotext", file.string(), "-"}).output);

  // A rewritten page's changed streams are new objects; every other content stream
  // keeps its number and its bytes.
  const auto streams_of = [](const fs::path& pdf) {
    const auto listed = kit::run_command(
        {kit::python3(), "-c",
         "import sys, hashlib, pikepdf\n"
         "pdf = pikepdf.open(sys.argv[1])\n"
         "for page in pdf.pages:\n"
         "    c = page.obj.get('/Contents')\n"
         "    streams = list(c) if isinstance(c, pikepdf.Array) else [c]\n"
         "    print(' '.join('%d %s' % (s.objgen[0], hashlib.md5(s.read_bytes()).hexdigest()) for s in streams))\n",
         pdf.string()});
    EXPECT_EQ(listed.exit_code, 0) << listed.output;
    std::vector<std::vector<std::pair<std::uint32_t, std::string>>> pages;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      // A page is added for each line before its pairs are read. The position in the result is
      // therefore the page index, even for a line without pairs.
      auto& page = pages.emplace_back();
      std::uint32_t number = 0;
      for (std::string digest; words >> number >> digest;) page.emplace_back(number, digest);
    }
    return pages;
  };
  const auto streams_before = streams_of(file);
  const auto streams_after = streams_of(out);
  ASSERT_EQ(streams_before.size(), streams_after.size());
  std::size_t renumbered = 0;
  for (std::size_t page = 0; page < streams_before.size(); ++page) {
    // A changed stream is replaced by one new stream in the same place. With equal counts, the
    // streams of a page can be compared position by position.
    ASSERT_EQ(streams_before[page].size(), streams_after[page].size()) << page;
    bool changed = false;
    for (std::size_t at = 0; at < streams_before[page].size(); ++at) {
      // An unchanged number promises unchanged data, and this is checked. A different number marks
      // the stream as rewritten, and its bytes are expected to differ, so they are not compared.
      if (streams_before[page][at].first == streams_after[page][at].first) {
        EXPECT_EQ(streams_before[page][at].second, streams_after[page][at].second) << "page " << page << " stream " << at;
      } else {
        changed = true;
      }
    }
    // Pages are counted here and not streams, because touched holds page ids. A page with three
    // new streams adds 1, the same as a page with one.
    renumbered += changed ? 1 : 0;
  }
  EXPECT_EQ(renumbered, touched.size()) << "only the rewritten pages have new content streams";

  // Text and digests do not show how a page looks, so each page is also drawn before and after by
  // two renderers. With no area exempt from the comparison, the hidden layers have to go without
  // moving a single pixel.
  const int pages = kit::qpdf_page_count(file);
  for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
    for (int page = 1; page <= pages; ++page) {
      const auto before = kit::render_page(renderer, file, page);
      const auto after = kit::render_page(renderer, out, page);
      ASSERT_TRUE(before && after) << page;
      EXPECT_EQ(kit::changed_pixels_outside(*before, *after, {}), 0u) << page;
    }
  }
}

}  // namespace
}  // namespace osmirapdf::ops::page_rewrite_test
