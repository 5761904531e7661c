// What a reader cannot see on a page, glyph by glyph and object by object, and the
// plan that takes it out: on small pages that hold one case each, and on a page that
// holds them all, judged after the plan is applied by pdftotext and both renderers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/content/load.hpp"
#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/content/write/scrub.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "osmirapdf/model/page_contents.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/sanitise/hidden/streams.hpp"
#include "osmirapdf/ops/sanitise/hidden/finder.hpp"
#include "osmirapdf/ops/sanitise/hidden/page_facts.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "osmirapdf/testing/saved_file.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::finder_test {
namespace {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;

// Builds the body of a stream object. /Length counts the bytes of the data alone, not the line
// break put before endstream: stream("", "abc") declares 3. Binary data works too, since the size
// comes from the string and not from a terminator.
std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A 200 × 200 page drawing `content` with /F1 (Helvetica); `page` adds entries to the
// page dictionary and `resources` to its resources.
Document page_document(const std::string& content, const std::string& page = "", const std::string& resources = "",
                       std::map<std::uint32_t, std::string> more = {}) {
  // The assignments overwrite what a caller passed under 1 to 5, so extra objects have to start at
  // 6. The map is taken by value, and the caller's copy stays as it was.
  more[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  more[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  more[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> " +
            resources + " >> " + page + " >>";
  more[4] = stream("", content);
  more[5] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  return testing::open_with_objects(kit::PdfFixture(), 1, more);
}

// Runs the fact collection on the first page alone. A function that returns a value cannot use
// ASSERT, so a failed collection is recorded and empty facts come back; the caller's check of the
// glyph count then ends the test.
PageTextFacts facts_of(const Document& document) {
  auto tree = model::read_page_tree(document.reader());
  EXPECT_TRUE(tree.has_value());
  const model::PageHandle page = model::page_at(*tree, 0);
  auto bytes = model::page_content_bytes(document.reader(), page.entry->dict);
  EXPECT_TRUE(bytes.has_value());
  text::FontCache fonts;
  auto facts = collect_document_facts(document, page, *bytes, nullptr, fonts);
  EXPECT_TRUE(facts.has_value());
  return facts ? std::move(*facts) : PageTextFacts{};
}

// EXTRA is a placeholder that the test replaces with the case's own entries. The /Rect spans y 90
// to 120 and x 0 to 100, which takes in the whole test word, and it has the size of the
// appearance's /BBox, so the look is drawn unscaled.
const std::string kSquare =
    "<< /Type /Annot /Subtype /Square /Rect [0 90 100 120] /AP << /N 7 0 R >> EXTRA >>";
// The fill covers the whole /BBox in opaque blue; a gap in it would leave some glyphs uncovered
// and change what the annotation cases prove.
const std::string kSquareLook = stream("/Type /XObject /Subtype /Form /BBox [0 0 100 30]", "0 0 1 rg 0 0 100 30 re f");

// Pins the order in which reasons win where several hold: text in mode 3 off the page counts as
// invisible, and half-unit text off the page counts as off the page. An annotation is no reason of
// its own; it only sets a separate flag and leaves the reason at None.
TEST(PageTextFactsTest, EachRunGetsItsFirstReasonAndAnOpaqueAnnotationCoversWithoutOne) {
  // Sets no colour, so it takes the fill colour that the case sets before it. In Helvetica at 12
  // units the four letters advance 28.7 units, from x = 10 to about 38.7 on the baseline y = 100,
  // inside the rectangles that the cases fill from y = 90 to 120.
  const std::string word = " BT /F1 12 Tf 10 100 Td (Word) Tj ET";
  // The name is more than a label: for cases with an annotation it is also the key into the table
  // of extra entries.
  struct Case {
    const char* name;
    std::string content;
    std::string page;
    HiddenReason reason;
    bool under_annotation = false;
    std::string annotation;
  };
  // Size is judged after UserUnit: 0.5 is tiny, but 0.5 × 2 = 1 unit is not. White needs a
  // background to show on: the 30-unit M ends near x = 30 while the word's last letter starts near
  // 32, and still all four letters are expected to pass. Paint hides only what was drawn before
  // it, so the same grey rectangle covers the word in one case and lies under it in the next.
  const Case cases[] = {
      {"white on a blank page", "1 1 1 rg" + word, "", HiddenReason::LowContrast, false, ""},
      {"white over a filled rectangle", "0 g 0 90 80 30 re f 1 1 1 rg" + word, "", HiddenReason::None, false, ""},
      {"white over dark text", "BT /F1 30 Tf 5 95 Td (M) Tj ET 1 1 1 rg" + word, "", HiddenReason::None, false, ""},
      {"one component below 0.9", "0.95 0.95 0.89 rg" + word, "", HiddenReason::None, false, ""},
      {"half a unit", "BT /F1 0.5 Tf 10 100 Td (Word) Tj ET", "", HiddenReason::Tiny, false, ""},
      {"half a unit at UserUnit 2", "BT /F1 0.5 Tf 10 100 Td (Word) Tj ET", "/UserUnit 2", HiddenReason::None, false, ""},
      {"off the page and tiny", "BT /F1 0.5 Tf 300 100 Td (Word) Tj ET", "", HiddenReason::OffPage, false, ""},
      {"under later paint", word + " 0.5 g 0 90 100 30 re f", "", HiddenReason::Covered, false, ""},
      {"under earlier paint", "0.5 g 0 90 100 30 re f 0 g" + word, "", HiddenReason::None, false, ""},
      {"invisible and off the page", "BT 3 Tr /F1 12 Tf 300 100 Td (Word) Tj ET", "", HiddenReason::Invisible, false, ""},
      {"outside its clip", "0 0 50 50 re W n" + word, "", HiddenReason::Clipped, false, ""},
      {"under an opaque square", word, "/Annots [6 0 R]", HiddenReason::None, true, kSquare},
      {"under a square at CA 0.5", word, "/Annots [6 0 R]", HiddenReason::None, false, kSquare},
      {"under a hidden square", word, "/Annots [6 0 R]", HiddenReason::None, false, kSquare},
      {"annotations that are not dictionaries", word, "/Annots [5 (x) null 99 0 R]", HiddenReason::None, false, ""},
  };
  // Looked up with at(), which throws on an unknown name: a new case with an annotation needs an
  // entry here, even an empty one. /F 2 sets the Hidden flag, and /CA 0.5 makes the square
  // translucent, so neither square may count as cover.
  const std::map<std::string, std::string> extra = {
      {"under an opaque square", ""}, {"under a square at CA 0.5", "/CA 0.5"}, {"under a hidden square", "/F 2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::uint32_t, std::string> more;
    // Objects 6 and 7 exist only for cases that bring an annotation. The 5 is the length of the
    // placeholder EXTRA.
    if (!c.annotation.empty()) {
      std::string annotation = c.annotation;
      annotation.replace(annotation.find("EXTRA"), 5, extra.at(c.name));
      more = {{6, annotation}, {7, kSquareLook}};
    }
    const Document document = page_document(c.content, c.page, "", more);
    const PageTextFacts facts = facts_of(document);
    // The word's glyphs are the last four.
    ASSERT_GE(facts.glyphs.size(), 4u);
    // The reasons and the annotation flags are read by glyph index, so they have to run parallel
    // to the glyphs.
    ASSERT_EQ(facts.reasons.size(), facts.glyphs.size());
    // Counting from the end skips the M that one case draws before the word; there the page has
    // five glyphs and the check starts at index 1.
    for (std::size_t glyph = facts.glyphs.size() - 4; glyph < facts.glyphs.size(); ++glyph) {
      EXPECT_EQ(facts.reasons[glyph], c.reason) << glyph;
      EXPECT_EQ(facts.covered_by_annotation[glyph], c.under_annotation) << glyph;
    }
  }
}

// The page's findings, or none when the finder failed.
struct Found {
  HiddenContentResult result;
  // Counts summed by kind, so a test does not depend on how many entries the finder spreads them
  // over.
  std::map<HiddenKeptKind, std::uint32_t> kept;
  // The items of all content objects joined in the order of the map's ids. The findings'
  // page_items are not among them and have to be read from the result.
  std::vector<SanitiseItem> items;
};

// Each call gets a fresh budget and cache, so calls do not influence each other. Only an error of
// the finder gives nullopt; a page without a plan still comes back as a result. The kind of error
// is lost here, so a test that needs it calls find_hidden_content itself.
std::optional<Found> find(const Document& document, std::size_t index = 0, std::uint64_t budget_units = 1'000'000) {
  auto tree = model::read_page_tree(document.reader());
  EXPECT_TRUE(tree.has_value());
  auto options = sanitise_options(document.store());
  EXPECT_TRUE(options.has_value());
  WorkBudget budget(budget_units);
  UnreadableContentCache cache;
  auto result = find_hidden_content(document, *tree, index, *options, budget, cache);
  if (!result) return std::nullopt;
  // The result is moved before the loops run, which is why they read found.result and no longer
  // result.
  Found found{std::move(*result), {}, {}};
  for (const HiddenKept& kept : found.result.findings.hidden_kept) found.kept[kept.kind] += kept.count;
  for (const auto& [id, items] : found.result.findings.items) found.items.insert(found.items.end(), items.begin(), items.end());
  return found;
}

// An item as the finder should report it for these fixtures. The 3 and the 0 match a page that is
// object 3 at index 0, so the helper does not suit a second page or another numbering.
SanitiseItem page_item(SanitiseItemKind kind, const char* subtype, std::optional<std::uint32_t> object = std::nullopt) {
  return SanitiseItem{kind, object, 3, 0, std::string(subtype), std::nullopt};
}

// /Off names a group that the catalog switches off. /Maybe is a membership dictionary whose /OCGs
// leads to a string, so whether it shows cannot be decided and its content has to be kept and
// counted.
const std::string kLayers =
    "/Properties << /Off 8 0 R /Maybe << /Type /OCMD /OCGs 9 0 R >> >> /XObject << /Im 10 0 R /Fm 11 0 R >> "
    "/ExtGState << /Mul << /BM /Multiply >> >> /Font << /F1 5 0 R /T3 12 0 R >>";

// One page with all the resources that the cases draw on, so a case is only its content stream.
// The form paints its whole 40 × 40 box. The Type 3 glyph advances a full em and paints a square
// of 0.75 em.
Document finder_document(const std::string& content) {
  return testing::open_with_objects(
      kit::PdfFixture(), 1,
      {{1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [8 0 R] /D << /OFF [8 0 R] >> >> >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << " + kLayers + " >> >>"},
       {4, stream("", content)},
       {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
       {8, "<< /Type /OCG /Name (off) >>"},
       {9, "(not a group list)"},
       {10, stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80")},
       {11, stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 g 0 0 40 40 re f")},
       {12, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
            "/CharProcs << /a 13 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] >>"},
       {13, stream("", "1000 0 0 0 750 750 d1 0 0 750 750 re f")}});
}

// Text has a margin of about its size. At 12 units the N at x = 201 is 1 unit out and stays. In "N
// far" the N advances 8.7 and each space 3.3, so the f starts near 216.3, beyond 200 + 12, and is
// cut while the N is kept: one text object then shows up both as an item and as kept. Type 3 text
// stays even 30 units out at size 10, since its glyph procedures may paint away from their origin.
TEST(HiddenContentFinderTest, ObjectsOutsideThePageGoUnlessTheirInkMayReachIn) {
  struct Case {
    const char* name;
    std::string content;
    // What the plan takes out, in the order of the content; empty where the object has to stay.
    std::vector<SanitiseItem> items;
    // What was left in place although it may be hidden, counted by reason. A case can fill both
    // this and the items, or neither.
    std::map<HiddenKeptKind, std::uint32_t> kept;
  };
  // A stroke reaches half its width times the miter limit. With width 2 and the default limit of
  // 10 that is 10 units: a rectangle at x = 206 may ink from 196 and stays, one at 230 only from
  // 220 and goes. With a limit of 1 the reach is 1, so the rectangle at 206 starts at 205 and
  // goes. An image cannot paint outside its square, so 1 unit past the edge is enough. The form,
  // 10 units out and 40 wide, stays.
  const Case cases[] = {
      {"text wholly past the edge", "BT /F1 12 Tf 230 100 Td (Far) Tj ET",
       {page_item(SanitiseItemKind::OffPageContent, "text")}, {}},
      {"a glyph just past the edge", "BT /F1 12 Tf 201 100 Td (N) Tj ET", {}, {{HiddenKeptKind::NearPageEdge, 1}}},
      {"glyphs past the edge by more than their size", "BT /F1 12 Tf 201 100 Td (N  far) Tj ET",
       {page_item(SanitiseItemKind::HiddenText, "off-page")}, {{HiddenKeptKind::NearPageEdge, 1}}},
      {"a stroked rectangle within its miter reach", "2 w 206 50 20 20 re S", {}, {{HiddenKeptKind::NearPageEdge, 1}}},
      {"a stroked rectangle beyond it", "2 w 230 50 20 20 re S", {page_item(SanitiseItemKind::OffPageContent, "path")}, {}},
      {"a stroked rectangle with a low miter limit", "2 w 1 M 206 50 20 20 re S",
       {page_item(SanitiseItemKind::OffPageContent, "path")}, {}},
      {"an image wholly outside", "q 10 0 0 10 201 10 cm /Im Do Q",
       {page_item(SanitiseItemKind::OffPageContent, "image", 10)}, {}},
      {"a form outside by less than its size", "q 1 0 0 1 210 10 cm /Fm Do Q", {}, {{HiddenKeptKind::NearPageEdge, 1}}},
      {"Type 3 text outside", "BT /T3 10 Tf 230 20 Td (aaa) Tj ET", {}, {{HiddenKeptKind::NearPageEdge, 1}}},
      {"a layer that is off", "/OC /Off BDC 0 g 10 10 20 20 re f EMC", {page_item(SanitiseItemKind::LayerContent, "path")}, {}},
      {"an undecided layer", "/OC /Maybe BDC 0 g 10 10 20 20 re f EMC", {}, {{HiddenKeptKind::UndecidedLayer, 1}}},
      {"text drawn multiplied", "/Mul gs BT /F1 12 Tf 10 100 Td (Seen) Tj ET", {}, {{HiddenKeptKind::BlendedText, 1}}},
      {"invisible and clipped text", "BT 3 Tr /F1 12 Tf 10 100 Td (Ghost) Tj ET q 0 0 5 5 re W n BT /F1 12 Tf 10 150 Td 0 Tr (Clip) Tj ET Q",
       {}, {{HiddenKeptKind::InvisibleText, 1}, {HiddenKeptKind::ClippedText, 1}}},
      {"a path that paints nothing", "10 10 m 300 300 l", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = find(finder_document(c.content));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->items, c.items);
    EXPECT_EQ(found->kept, c.kept);
    // In these cases an object is either removed whole or cut, and each gives one item, so the two
    // counts add up to the items.
    EXPECT_EQ(found->result.findings.removed_objects.size() + found->result.findings.text_cuts.size(), c.items.size());
    // A plan is there even when nothing is to be removed, so its presence does not mean that the
    // page changes; the removal request tells that.
    EXPECT_TRUE(found->result.plan.has_value());
  }
}

TEST(HiddenContentFinderTest, HiddenGlyphsAreCutAndTheOthersKeepTheirPlaces) {
  // Three strings in one BT to ET with the middle one at 0.2 units. They form a single text
  // object, so the finding has to be a cut inside it and not a removal.
  const Document document = finder_document("BT /F1 12 Tf 10 100 Td (Seen) Tj /F1 0.2 Tf (gone) Tj /F1 12 Tf (too) Tj ET");
  auto found = find(document);
  ASSERT_TRUE(found.has_value());
  const HiddenFindings& findings = found->result.findings;
  EXPECT_TRUE(findings.removed_objects.empty());
  ASSERT_EQ(findings.text_cuts.size(), 1u);
  const content::GlyphCut& cut = findings.text_cuts.begin()->second;
  // One entry per glyph over all the object's strings, 1 for a glyph that goes: four for "Seen",
  // four for "gone", three for "too".
  EXPECT_EQ(cut.mask, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}));
  // Four cut glyphs with the same reason make one item, not four.
  EXPECT_EQ(found->items, (std::vector{page_item(SanitiseItemKind::HiddenText, "tiny")}));

  // Only the plan's content is moved out, so the reference to the findings stays valid. The
  // request refers to objects of this very content and has to be applied to it before it is
  // serialised.
  content::PageContent content = std::move(found->result.plan->content);
  EXPECT_TRUE(content::scrub_page_content(content, removal_request(findings)).empty());
  const auto outputs = content::serialize_page_content(content, false);
  ASSERT_EQ(outputs.size(), 1u);
  ASSERT_TRUE(outputs[0].bytes.has_value());
  const std::string written(*outputs[0].bytes);
  // Searches the written bytes, because glyphs that were merely made invisible would still be
  // there to extract.
  EXPECT_EQ(written.find("gone"), std::string::npos) << written;
  EXPECT_NE(written.find("Seen"), std::string::npos) << written;
}

TEST(HiddenContentFinderTest, BudgetsPagesPastTheEndAndUnreadableContent) {
  {
    SCOPED_TRACE("a budget of 0");
    const Document document = finder_document("0 g 0 0 1 1 re f");
    auto pages = model::read_page_tree(document.reader());
    auto options = sanitise_options(document.store());
    // With nothing to spend, the finder has to fail with the limit error and not report the page
    // as having nothing hidden.
    WorkBudget budget(0);
    UnreadableContentCache cache;
    const auto result = find_hidden_content(document, *pages, 0, *options, budget, cache);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), OpError::Kind::SanitiseLimit);
  }
  {
    SCOPED_TRACE("a page past the end");
    // The document has one page, so index 5 is past the end: the call succeeds with neither a plan
    // nor findings.
    const auto found = find(finder_document(""), 5);
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->result.plan.has_value());
    EXPECT_TRUE(found->result.findings.hidden_kept.empty());
  }
  {
    SCOPED_TRACE("two pages sharing content longer than a parse may read");
    std::string content;
    // 60 filled rectangles, more than the 50 operations allowed below however a rectangle and its
    // fill are counted.
    for (int op = 0; op < 60; ++op) content += "0 0 1 1 re f ";
    kit::PdfFixture pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .object(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>")
        .object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R] >>")
        .object(4, stream("", content))
        .object(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R] >>");
    pdf.table("/Size 6 /Root 1 0 R");
    cos::OpenOptions open_options;
    // The limit is set when the document is opened, and the charge further down is worked out from
    // the limits of the same reader.
    open_options.limits.max_content_operations = 50;
    auto opened = open_document(kit::memory_source(pdf.bytes()), open_options, testing::ops_services());
    ASSERT_TRUE(opened.has_value());
    const Document& document = *opened;
    auto tree = model::read_page_tree(document.reader());
    ASSERT_TRUE(tree.has_value());
    auto options = sanitise_options(document.store());
    const std::uint64_t charge = unreadable_content_charge(document.reader().limits());
    // Enough for three unreadable pages where there are two, so the loop can read the exact cost
    // off what remains: 2 charges after the first page and 1 after the second. Finding the shared
    // content in the cache does not make the second page free.
    WorkBudget budget(3 * charge);
    UnreadableContentCache cache;
    for (std::size_t page = 0; page < 2; ++page) {
      const auto result = find_hidden_content(document, *tree, page, *options, budget, cache);
      ASSERT_TRUE(result.has_value()) << page;
      EXPECT_FALSE(result->plan.has_value());
      // Unreadable content is no error: the page gets no plan and one kept entry, which names the
      // page's own object (3, then 5) although the stream is the same.
      EXPECT_EQ(result->findings.hidden_kept,
                (std::vector{HiddenKept{HiddenKeptKind::UnreadableContent, page == 0 ? 3u : 5u,
                                        static_cast<std::uint32_t>(page), 1}}));
      EXPECT_EQ(budget.remaining(), (2 - page) * charge);
    }
    // Both pages draw stream 4, so they share a single entry.
    EXPECT_EQ(cache, (UnreadableContentCache{{4}}));
  }
  {
    SCOPED_TRACE("coordinates that are not numbers, a font that does not load and a huge UserUnit");
    // PDF numbers have no exponent form, so 1e300 is malformed. The all-zero text matrix has no
    // inverse, and the Type 0 font lacks its descendant.
    const Document document = page_document(
        "BT /F1 12 Tf 1e300 1e300 Td (Far) Tj ET BT /F9 12 Tf 10 10 Td (None) Tj ET "
        "q 1e300 0 0 1e300 0 0 cm 0 0 1 1 re f Q BT /F1 12 Tf 0 0 0 0 0 0 Tm (Flat) Tj ET",
        "/UserUnit 75000", "/Font << /F1 5 0 R /F9 <</Type /Font /Subtype /Type0>> >>");
    // Only asks that the finder comes through without an error; what it finds here is left open.
    EXPECT_TRUE(find(document).has_value());
  }
}

// The pdftotext words of a file's first page.
std::multiset<std::string> words_of(const fs::path& file) {
  // A multiset keeps repeated words but not their order, which pdftotext may change once a line is
  // gone.
  const auto text = kit::run_command({"pdftotext", "-l", "1", file.string(), "-"});
  std::multiset<std::string> words;
  std::istringstream in(text.output);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

// The written file as bytes, with the refusals of all pages in one list that does not tell the
// pages apart.
struct Applied {
  std::string saved;
  std::vector<content::ScrubRefusal> refusals;
  std::vector<HiddenFindings> findings;  // per page
};

// Every page's plan applied and written with the page edit, the file written whole.
Applied with_hidden_content_removed(const fs::path& file, std::size_t max_pages = 0) {
  auto document = ::osmirapdf::testing::open_session(kit::read_file(file), testing::ops_services());
  EXPECT_TRUE(document.has_value());
  auto tree = model::read_page_tree(document->reader());
  EXPECT_TRUE(tree.has_value());
  auto options = sanitise_options(document->store());
  EXPECT_TRUE(options.has_value());
  // Shared by all pages, so the budget limits the file as a whole and unreadable streams are
  // recognised from page to page.
  WorkBudget budget;
  UnreadableContentCache cache;
  Applied applied;
  // 0 stands for all pages; a larger number than the file has is cut down to its page count.
  const std::size_t pages = max_pages == 0 ? tree->pages.size() : std::min(max_pages, tree->pages.size());
  for (std::size_t index = 0; index < pages; ++index) {
    auto found = find_hidden_content(*document, *tree, index, *options, budget, cache);
    EXPECT_TRUE(found.has_value()) << index;
    if (!found) continue;
    // Recorded before the checks for a plan and for an empty request, so pages that stay as they
    // are still show their findings.
    applied.findings.push_back(found->findings);
    if (!found->plan) continue;
    const content::ScrubRequest request = removal_request(found->findings);
    if (request.empty()) continue;
    content::PageContent& content = found->plan->content;
    // Changes the content in place. A refused object stays in it while the other removals go
    // ahead, so refusals are collected and do not stop the page.
    const auto refused = content::scrub_page_content(content, request);
    applied.refusals.insert(applied.refusals.end(), refused.begin(), refused.end());
    // The edit goes into the document's store, the same one that the full rewrite below writes
    // out. That is why the rewrite has to come after the last page.
    auto edit = content::open_page_edit(document->store(), tree->pages[index]);
    EXPECT_TRUE(edit.has_value());
    const auto outputs = content::serialize_page_content(content, false);
    EXPECT_TRUE(content::replace_content_streams(*edit, content.segments, outputs).has_value());
  }
  save::SaveOptions save_options;
  EXPECT_TRUE(
      save::full_rewrite(save::FullRewriteRequest{document->store(), {}, {}, {}, save_options}, applied.saved).has_value());
  return applied;
}

TEST(HiddenContentFinderTest, APageWithEveryCaseLosesExactlyItsHiddenTextAndKeepsItsLook) {
  const kit::TempDir folder;
  const fs::path fixture = folder.path() / "hidden.pdf";
  // The page is 400 wide with a crop box of 300, so text at x = 330 is on the media but out of
  // view. Each hidden case is a word of its own without spaces, so the words that pdftotext
  // reports tell which cases went.
  const auto made = kit::run_command(
      {kit::python3(), "-c",
       "import sys, pikepdf\n"
       "from pikepdf import Name, Dictionary, Array\n"
       "pdf = pikepdf.new()\n"
       "pdf.add_blank_page(page_size=(400, 300))\n"
       "page = pdf.pages[0].obj\n"
       "page.CropBox = Array([0, 0, 300, 300])\n"
       "off = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=pikepdf.String('off')))\n"
       "pdf.Root.OCProperties = Dictionary(OCGs=Array([off]), D=Dictionary(OFF=Array([off])))\n"
       "helv = Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica, Encoding=Name.WinAnsiEncoding)\n"
       "proc = pdf.make_stream(b'1000 0 0 0 750 750 d1 0 0 750 750 re f')\n"
       "t3 = Dictionary(Type=Name.Font, Subtype=Name.Type3, FontBBox=Array([0, 0, 1000, 1000]),\n"
       "    FontMatrix=Array([0.001, 0, 0, 0.001, 0, 0]), CharProcs=Dictionary(a=proc),\n"
       "    Encoding=Dictionary(Differences=Array([97, Name.a])), FirstChar=97, LastChar=97, Widths=Array([1000]))\n"
       "page.Resources = Dictionary(Font=Dictionary(F1=pdf.make_indirect(helv), T3=pdf.make_indirect(t3)),\n"
       "    Properties=Dictionary(L0=off))\n"
       "look = pdf.make_stream(b'0 0 1 rg 0 0 110 20 re f', Type=Name.XObject, Subtype=Name.Form,\n"
       "    BBox=Array([0, 0, 110, 20]))\n"
       "page.Annots = pdf.make_indirect(Array([pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Square,\n"
       "    Rect=Array([15, 105, 125, 125]), AP=Dictionary(N=look)))]))\n"
       "page.Contents = pdf.make_stream(\n"
       "    b'BT /F1 12 Tf 20 270 Td (Visible words) Tj ET '\n"
       "    b'1 1 1 rg BT /F1 12 Tf 20 240 Td (Ghostwhite) Tj ET 0 g '\n"
       "    b'0 0 0.5 rg 20 190 150 25 re f 1 1 1 rg BT /F1 12 Tf 25 197 Td (Onblue) Tj ET 0 g '\n"
       "    b'BT /F1 12 Tf 330 150 Td (Beyondcrop) Tj ET '\n"
       "    b'BT /F1 0.3 Tf 20 170 Td (Tinytext) Tj ET '\n"
       "    b'BT /F1 12 Tf 20 140 Td (Underpaint) Tj ET 0.5 g 15 135 100 20 re f 0 g '\n"
       "    b'BT /F1 12 Tf 20 110 Td (Undersquare) Tj ET '\n"
       "    b'/OC /L0 BDC BT /F1 12 Tf 20 80 Td (Offlayer) Tj ET EMC '\n"
       "    b'BT 3 Tr /F1 12 Tf 20 60 Td (Invisiblethree) Tj ET '\n"
       "    b'BT 0 Tr /T3 10 Tf 302 20 Td (aaa) Tj ET '\n"
       "    b'q BT 7 Tr /F1 12 Tf 350 40 Td (Clipseven) Tj ET 0 g 0 0 1 1 re f Q')\n"
       "pdf.save(sys.argv[1])\n",
       fixture.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;

  const Applied applied = with_hidden_content_removed(fixture);
  const fs::path saved = folder.path() / "saved.pdf";
  kit::write_file(saved, applied.saved);
  EXPECT_EQ(kit::run_command({"qpdf", "--check", saved.string()}).exit_code, 0);

  ASSERT_EQ(applied.findings.size(), 1u);
  std::map<HiddenKeptKind, std::uint32_t> kept;
  for (const HiddenKept& entry : applied.findings[0].hidden_kept) kept[entry.kind] += entry.count;
  // In order: the mode 3 word, the word under the square, and the Type 3 text 2 units past the
  // crop box. The mode 7 word is not here but among the refusals. It clips the small fill after
  // it, which lies far from its outlines and so paints nothing; without the word that fill would
  // show in the corner.
  EXPECT_EQ(kept, (std::map<HiddenKeptKind, std::uint32_t>{{HiddenKeptKind::InvisibleText, 1},
                                                            {HiddenKeptKind::CoveredByAnnotation, 1},
                                                            {HiddenKeptKind::NearPageEdge, 1}}));
  // Text in a clipping mode cannot go on its own: the scrub leaves it.
  ASSERT_EQ(applied.refusals.size(), 1u);

  // Starts from what pdftotext reads in the fixture, so the test does not depend on which hidden
  // words the tool reports. Erasing by iterator takes out one occurrence, and a word that was not
  // reported is passed over.
  std::multiset<std::string> expected = words_of(fixture);
  for (const char* hidden : {"Ghostwhite", "Beyondcrop", "Tinytext", "Underpaint", "Offlayer"}) {
    if (auto at = expected.find(hidden); at != expected.end()) expected.erase(at);
  }
  // Makes sure that the comparison below has something to compare: white text on the blue
  // rectangle can be seen and has to be among the words that stay.
  EXPECT_TRUE(expected.contains("Ghostwhite") == false && expected.contains("Onblue"));
  EXPECT_EQ(words_of(saved), expected);

  // Only the tiny text's box (at 72 dpi, y from the top) may change, and what lies
  // beyond the crop box, which a renderer drawing the media box shows.
  const kit::PixelRect tiny{18, 300 - 175, 40, 300 - 165};
  // For the box above, the tiny text's baseline at y = 170 is 130 from the top, inside the 125 to
  // 135 allowed. A renderer that draws the crop box makes an image 300 wide, which this second
  // rectangle does not touch.
  const kit::PixelRect beyond_crop{300, 0, 400, 300};
  for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
    const auto before = kit::render_page(renderer, fixture, 1);
    const auto after = kit::render_page(renderer, saved, 1);
    ASSERT_TRUE(before && after);
    // The white, painted-over and switched-off words did not show before, so their removal may not
    // change a pixel, and they get no rectangle of their own.
    EXPECT_EQ(kit::changed_pixels_outside(*before, *after, {tiny, beyond_crop}), 0u);
  }
}


// weasyprint's tagged page with a white paragraph, into which pikepdf writes a Span
// with ActualText around its first word, another around both paragraphs, and an
// ActualText on the white paragraph's structure element.
const char* const kAlternateTextScript = R"py(
import sys, pikepdf
from pikepdf import Name, Dictionary, Operator, String
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
ops = list(pikepdf.parse_content_stream(page))
out = []
paragraphs = 0
depth_at_open = None
depth = 0
for operands, op in ops:
    name = str(op)
    if name == 'BDC' and operands[0] == Name.P:
        paragraphs += 1
        if paragraphs == 1:
            out.append(([Name.Span, Dictionary(ActualText=String('Both paragraphs'))], Operator('BDC')))
    if name in ('BDC', 'BMC'):
        depth += 1
        if operands[0] == Name.P and paragraphs == 2:
            depth_at_open = depth
    if name == 'TJ' and paragraphs == 2 and depth_at_open is not None:
        shown = bytes(operands[0][0])
        out.append(([Name.Span, Dictionary(ActualText=String('Ghost'))], Operator('BDC')))
        out.append(([pikepdf.Array([String(shown[:10])])], Operator('TJ')))
        out.append(([], Operator('EMC')))
        out.append(([pikepdf.Array([String(shown[10:])])], Operator('TJ')))
        continue
    out.append((operands, op))
    if name == 'EMC':
        if depth == depth_at_open:
            out.append(([], Operator('EMC')))
            depth_at_open = None
        depth -= 1
page.Contents = pdf.make_stream(pikepdf.unparse_content_stream(out))
def visit(element):
    if not isinstance(element, pikepdf.Dictionary):
        return
    kids = element.get('/K')
    if isinstance(kids, pikepdf.Array) and 4 in [int(k) for k in kids if isinstance(k, int)]:
        element.ActualText = String('Ghost paragraph')
    if isinstance(kids, pikepdf.Array):
        for kid in kids:
            visit(kid)
for top in pdf.Root.StructTreeRoot.K:
    visit(top)
pdf.save(sys.argv[2])
)py";

TEST(HiddenContentFinderTest, AlternateTextOfAWhiteParagraphGoesWithItOnATaggedPage) {
  const kit::TempDir folder;
  const fs::path html = folder.path() / "ghost.html";
  kit::write_file(html,
                  "<html lang=\"en\"><head><title>Ghost</title></head><body><p>Seen paragraph</p>"
                  "<p style=\"color:white\">Ghost paragraph</p></body></html>");
  const fs::path made = folder.path() / "weasy.pdf";
  const auto printed = kit::run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), made.string()});
  ASSERT_EQ(printed.exit_code, 0) << printed.output;
  const fs::path fixture = folder.path() / "ghost.pdf";
  // The script relies on how weasyprint lays out this page: the white paragraph is one string
  // whose first 10 bytes are the five letters of "Ghost", and its text has marked-content id 4.
  // Another layout would put the alternate texts in the wrong place.
  const auto written = kit::run_command({kit::python3(), "-c", kAlternateTextScript, made.string(), fixture.string()});
  ASSERT_EQ(written.exit_code, 0) << written.output;

  const Applied applied = with_hidden_content_removed(fixture);
  ASSERT_EQ(applied.findings.size(), 1u);
  const HiddenFindings& findings = applied.findings[0];
  // The white paragraph and the sequences around it; the seen one stays.
  EXPECT_EQ(findings.removed_mcids, (std::set<std::int64_t>{0, 1, 4}));
  // The Span around both paragraphs still describes the seen one: its ActualText
  // goes. The one around the white word goes with the word.
  EXPECT_EQ(findings.alt_text_removed_sequences.size(), 1u);
  // This item belongs to no single content object, so it is not in the map keyed by object id.
  EXPECT_EQ(findings.page_items.size(), 1u);
  EXPECT_TRUE(findings.hidden_kept.empty());
  EXPECT_TRUE(applied.refusals.empty());

  const fs::path saved = folder.path() / "saved.pdf";
  kit::write_file(saved, applied.saved);
  EXPECT_EQ(kit::run_command({"qpdf", "--check", saved.string()}).exit_code, 0);
  const std::multiset<std::string> before = words_of(fixture);
  // Shows that the fixture really offers the hidden word to pdftotext; without this, its absence
  // from the saved file would prove nothing.
  EXPECT_TRUE(before.contains("Ghost"));
  // "paragraph" is expected once: the seen paragraph's word is left and the white one's is gone.
  EXPECT_EQ(words_of(saved), (std::multiset<std::string>{"Seen", "paragraph"}));
  // The saved file's streams may be compressed, where a search would miss the strings. The qdf
  // form writes them out plain and without object streams.
  const auto streams = kit::run_command({"qpdf", "--qdf", "--object-streams=disable", saved.string(), "-"});
  EXPECT_EQ(streams.output.find("Both paragraphs"), std::string::npos);
  // The closing bracket keeps the search from matching the structure element's longer "Ghost
  // paragraph", which this check does not judge.
  EXPECT_EQ(streams.output.find("/ActualText (Ghost)"), std::string::npos);
  for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
    const auto before_page = kit::render_page(renderer, fixture, 1);
    const auto after_page = kit::render_page(renderer, saved, 1);
    ASSERT_TRUE(before_page && after_page);
    // No rectangle is allowed for: white text on a white page leaves no mark, so its removal may
    // not change a single pixel.
    EXPECT_EQ(kit::changed_pixels_outside(*before_page, *after_page, {}), 0u);
  }
}

}  // namespace
}  // namespace osmirapdf::ops::finder_test
