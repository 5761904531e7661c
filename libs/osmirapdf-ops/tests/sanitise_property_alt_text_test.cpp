// Alternate text of removed content: structure elements reached through a holder's
// StructParents and StructParent lose ActualText, Alt and E at the first element up
// the chain that has any, and removed marked-content property lists still in the
// file are reported as kept once per place, by the list's own object when it has one
// and by an equal dictionary, key order included, when it is direct.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/sanitise/alt_text.hpp"
#include "osmirapdf/save/full_rewrite.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/sources.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops::property_alt_text_test {
namespace {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;
using Json = nlohmann::json;

// The text must parse to a dictionary: the pointer from as_dictionary() is dereferenced without a
// check, so a typo in a test string fails here and not in an expectation.
syntax::Dictionary dict(std::string_view text) { return *kit::parse(text).as_dictionary(); }

// A list without an object of its own: the optional number is empty, so the code under test can
// find it again only by comparing dictionaries. The 3 and 0 at the end are the same pair that
// kept_page below expects back, object 3 being the page.
RemovedPropertyList direct(std::string_view text) { return RemovedPropertyList{dict(text), 0, std::nullopt, 3, 0}; }

// A list with its own object number. The number decides the match and is also what the report
// names, so the expected entry carries 6 where a direct list yields the page's 3.
RemovedPropertyList named(std::string_view text, std::uint32_t number) {
  return RemovedPropertyList{dict(text), 1, number, 3, 0};
}

// Runs one unchanged document through the cases. The call reads the store and adds to the report,
// and no case alters the file, so the order of the cases does not matter.
TEST(PropertyAltTextKeptTest, WhatStillHoldsTheTextIsReportedOncePerPlace) {
  // The page keeps P0 (object 6) and two direct lists in its Properties; object 9 is
  // reached by nothing.
  const Document document = testing::open_with_objects(
      kit::PdfFixture(), 1,
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /Properties << /P0 6 0 R "
           "/P1 << /ActualText (one) /MCID 1 >> /P2 << /Alt (two) /MCID 2 >> /P3 << /MCID 3 >> >> >> >>"},
       {6, "<< /ActualText (named) >>"},
       {9, "<< /ActualText (lost) >>"}});
  // The entry expected for direct lists: they have no number to report, so the page that still
  // holds an equal one stands in. The last value is the count, which stays 1 however many lists
  // match under that page.
  const HiddenKept kept_page{HiddenKeptKind::AlternateTextKept, 3, 0, 1};
  // An empty kept list is an expectation too: the report must then hold no entry at all.
  struct Case {
    const char* name;
    std::vector<RemovedPropertyList> removed;
    std::vector<HiddenKept> kept;
  };
  // In the three-list case, P1 matches twice and P2 once, yet one entry with count 1 is expected,
  // because all three point at page 3. The list with only MCID 3 does equal P3, but it has no
  // ActualText, Alt or E and so leaves nothing to report. In the last case /MCID comes before
  // /ActualText, the reverse of P1, and that alone prevents the match.
  const Case cases[] = {
      {"a named list still in the page's Properties", {named("<< /ActualText (named) >>", 6)},
       {HiddenKept{HiddenKeptKind::AlternateTextKept, 6, 0, 1}}},
      {"a named list nothing reaches", {named("<< /ActualText (lost) >>", 9)}, {}},
      {"three lists under one page",
       {direct("<< /ActualText (one) /MCID 1 >>"), direct("<< /Alt (two) /MCID 2 >>"),
        direct("<< /ActualText (one) /MCID 1 >>")},
       {kept_page}},
      {"a direct list without alternate text", {direct("<< /MCID 3 >>")}, {}},
      {"the same keys in another order", {direct("<< /MCID 1 /ActualText (one) >>")}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh report per case, since entries accumulate in it and the comparison below is against
    // the whole list.
    SanitiseReport report;
    WorkBudget budget(10'000);
    ASSERT_TRUE(report_property_alt_text_kept(document.store(), c.removed, report, budget).has_value());
    EXPECT_EQ(report.hidden_kept, c.kept);
  }
  {
    SCOPED_TRACE("nothing removed reads nothing");
    SanitiseReport report;
    // With a budget of zero any charged step would fail, so success here shows that an empty list
    // returns before the walk through the file begins.
    WorkBudget budget(0);
    EXPECT_TRUE(report_property_alt_text_kept(document.store(), {}, report, budget).has_value());
    EXPECT_TRUE(report.hidden_kept.empty());
  }
  {
    SCOPED_TRACE("a budget too small for the walk");
    SanitiseReport report;
    // The removed list equals P2, so there is something to search for, but three units run out on
    // the way. The caller must get an error then, since an incomplete search cannot tell whether
    // the text is still in the file.
    WorkBudget budget(3);
    const auto result =
        report_property_alt_text_kept(document.store(), std::vector{direct("<< /Alt (two) /MCID 2 >>")}, report, budget);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), OpError::Kind::SanitiseLimit);
  }
}

// A structure tree: the page's array (key 0) maps MCID 0 to a Span under a P under a
// Sect with all three keys, MCID 1 to a Span with Alt; key 7 is an image's Figure
// with Alt; elements 100 … 169 form a chain of 70 without alternate text.
Document tagged_document() {
  // Three parent chains matter here: 13 to 17 to 18 to 11, 14 to 18 to 11, and 16 to 11. Element
  // 11 has an Alt above them all, so a climb that went past the first element with text would
  // visibly strip it.
  std::map<std::uint32_t, std::string> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /StructParents 0 >>"},
      {10, "<< /Type /StructTreeRoot /K [11 0 R] /ParentTree << /Nums [0 [13 0 R 14 0 R] 7 16 0 R] >> >>"},
      {11, "<< /Type /StructElem /S /Document /P 10 0 R /Alt (the whole) >>"},
      {13, "<< /Type /StructElem /S /Span /P 17 0 R >>"},
      {14, "<< /Type /StructElem /S /Span /P 18 0 R /Alt (x) >>"},
      {16, "<< /Type /StructElem /S /Figure /P 11 0 R /Alt (picture) >>"},
      {17, "<< /Type /StructElem /S /P /P 18 0 R >>"},
      {18, "<< /Type /StructElem /S /Sect /P 11 0 R /ActualText (a) /Alt (b) /E (c) /Lang (en) >>"}};
  // Each element names the next number as its parent, so the loop ends with 169 pointing at 170,
  // which is written separately below.
  for (std::uint32_t number = 100; number < 170; ++number)
    objects[number] = "<< /Type /StructElem /S /Span /P " + std::to_string(number + 1) + " 0 R >>";
  // The only text on the long chain sits 70 parent steps above element 100. It shows whether the
  // climb stops before reaching it.
  objects[170] = "<< /Type /StructElem /S /Span /P 10 0 R /Alt (beyond) >>";
  return testing::open_with_objects(kit::PdfFixture(), 1, objects);
}

// The item expected for one stripped chain. It names the element that lost its keys, not the
// holder or the element at which the climb started.
SanitiseItem structure_item(std::uint32_t element, std::optional<std::uint32_t> index = std::nullopt) {
  return SanitiseItem{SanitiseItemKind::AlternateText, element, std::nullopt, index, std::string("structure"),
                      std::nullopt};
}

TEST(StructureAltTextTest, TheNearestAlternateTextUpTheChainGoesOrIsCountedAsKept) {
  // Strips for a holder given as text. The 20 is the number the call is told the holder has; none
  // of the objects listed in these documents uses it, so a 20 in the report can only come from
  // this argument. Report, budget and context are new on each call, so nothing carries over
  // between calls on one document.
  const auto strip = [](Document& document, std::string_view holder, std::optional<std::set<std::int64_t>> mcids) {
    SanitiseReport report;
    WorkBudget budget(10'000);
    ContentRewriteContext context;
    EXPECT_TRUE(strip_holder_alt_text(document.store(), 20, dict(holder), mcids, report, context, budget).has_value());
    return report;
  };
  {
    SCOPED_TRACE("a removed image whose Figure has Alt");
    Document document = tagged_document();
    // Key 7 leads straight to element 16 and not to an array, so no MCIDs are needed and nullopt
    // is passed.
    const SanitiseReport report = strip(document, "<< /StructParent 7 >>", std::nullopt);
    EXPECT_EQ(report.hidden_content, (std::vector{structure_item(16)}));
    EXPECT_TRUE(report.hidden_kept.empty());
    EXPECT_EQ(testing::object_text(document, 16), "<< /Type /StructElem /S /Figure /P 11 0 R >>");
    // The parent's Alt has to survive: the climb ends at the Figure because that element had text
    // of its own.
    EXPECT_EQ(testing::object_text(document, 11), "<< /Type /StructElem /S /Document /P 10 0 R /Alt (the whole) >>");
  }
  {
    SCOPED_TRACE("MCID 0 of the page: the Sect two levels up loses all three keys");
    Document document = tagged_document();
    // MCID 0 is the index into the array at key 0 and gives element 13. Neither 13 nor its parent
    // 17 has any text, so the climb goes on to 18, which loses ActualText, Alt and E together but
    // keeps Lang.
    const SanitiseReport report = strip(document, "<< /StructParents 0 >>", std::set<std::int64_t>{0});
    EXPECT_EQ(report.hidden_content, (std::vector{structure_item(18)}));
    EXPECT_EQ(testing::object_text(document, 18), "<< /Type /StructElem /S /Sect /P 11 0 R /Lang (en) >>");
    // Element 14 shares the parent 18 but belongs to MCID 1, which was not removed, so its Alt
    // must stay.
    EXPECT_EQ(testing::object_text(document, 14), "<< /Type /StructElem /S /Span /P 18 0 R /Alt (x) >>");
  }
  {
    SCOPED_TRACE("a StructParents key the ParentTree lacks, with three MCIDs");
    Document document = tagged_document();
    // With no entry at key 5 no element can be found for any of the three MCIDs. They are counted
    // in a single entry against the holder, hence 20 with count 3, and the call still succeeds.
    const SanitiseReport report = strip(document, "<< /StructParents 5 >>", std::set<std::int64_t>{0, 1, 2});
    EXPECT_EQ(report.hidden_kept, (std::vector{HiddenKept{HiddenKeptKind::AlternateTextKept, 20, std::nullopt, 3}}));
    EXPECT_TRUE(report.hidden_content.empty());
  }
  {
    SCOPED_TRACE("StructParents as a real or a reference");
    Document document = tagged_document();
    // Neither value is an integer: one is a real, the other refers to the page dictionary. Such a
    // holder is treated as having no key, so nothing is stripped or counted as kept, unlike the
    // integer key 5 above that the tree lacks.
    for (const char* holder : {"<< /StructParents 0.0 >>", "<< /StructParents 3 0 R >>"}) {
      const SanitiseReport report = strip(document, holder, std::nullopt);
      EXPECT_TRUE(report.hidden_kept.empty() && report.hidden_content.empty()) << holder;
    }
  }
  {
    SCOPED_TRACE("a chain of 70 elements");
    Document document = tagged_document();
    SanitiseReport report;
    WorkBudget budget(10'000);
    ContentRewriteContext context;
    // Starts from a given element, so the ParentTree plays no part. The 2 passed here returns as
    // the second number of the expected entry.
    ASSERT_TRUE(
        strip_element_alt_text(document.store(), {syntax::ObjectId{100, 0}}, 2, report, context, budget).has_value());
    // The climb is bounded: it gives up 65 parent steps above 100, and the entry names 165, where
    // it stopped, not the element it started from. The Alt on 170 is five steps further and stays,
    // which is why the chain counts as kept.
    EXPECT_EQ(report.hidden_kept, (std::vector{HiddenKept{HiddenKeptKind::AlternateTextKept, 165, 2, 1}}));
    EXPECT_TRUE(report.hidden_content.empty());
    EXPECT_EQ(testing::object_text(document, 170), "<< /Type /StructElem /S /Span /P 10 0 R /Alt (beyond) >>");
  }
  {
    SCOPED_TRACE("a ParentTree that is no number tree");
    // Here /Kids is a number where an array belongs. The call must not fail on this; the one
    // element that StructParent stood for is counted as kept against the holder.
    Document document = testing::open_with_objects(
        kit::PdfFixture(), 1,
        {{1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R >>"},
         {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
         {10, "<< /Type /StructTreeRoot /ParentTree << /Kids 5 >> >>"}});
    const SanitiseReport report = strip(document, "<< /StructParent 7 >>", std::nullopt);
    EXPECT_EQ(report.hidden_kept, (std::vector{HiddenKept{HiddenKeptKind::AlternateTextKept, 20, std::nullopt, 1}}));
  }
}

// Removed XObjects mapping to structure elements: image 30 (StructParent 7, a Figure
// with Alt), form 31 (its Span's grandparent has all three keys), forms 32 and 33
// (their Spans share a Div with Alt under a Document with Alt), and form 34, which
// maps to nothing but draws form 35 (StructParent 11, a Figure with Alt). The second
// page's content is given.
Document removed_objects_document(const std::string& second_page) {
  // Shared start of the form dictionaries. The trailing space matters, because further keys are
  // appended directly.
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 1 1] ";
  // The second page names image 30 in its Resources whatever its content is, so only a Do in
  // second_page makes the image count as drawn. The number tree leads from key 8 through 40 and 41
  // to 42, from keys 9 and 10 through 43 and 44 to the one element 45, and from key 11 to 46.
  return testing::open_with_objects(
      kit::PdfFixture(), 1,
      {{1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R >>"},
       {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>"},
       {4, testing::stream_object("", "0 0 1 1 re f")},
       {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 6 0 R /Resources << /XObject << /Im 30 0 R "
           ">> >> >>"},
       {6, testing::stream_object("", second_page)},
       {10, "<< /Type /StructTreeRoot /K [11 0 R] /ParentTree << /Nums [7 16 0 R 8 [40 0 R] 9 [43 0 R] 10 [44 0 R] "
            "11 46 0 R] >> >>"},
       {11, "<< /Type /StructElem /S /Document /P 10 0 R /Alt (the whole) >>"},
       {16, "<< /Type /StructElem /S /Figure /P 11 0 R /Alt (picture) >>"},
       {30, testing::stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8 /StructParent 7",
                                   "x")},
       {31, testing::stream_object(form + "/StructParents 8", "0 0 1 1 re f")},
       {32, testing::stream_object(form + "/StructParents 9", "0 0 1 1 re f")},
       {33, testing::stream_object(form + "/StructParents 10", "0 0 1 1 re f")},
       {34, testing::stream_object(form + "/Resources << /XObject << /In 35 0 R >> >>", "/In Do")},
       {35, testing::stream_object(form + "/StructParent 11", "0 0 1 1 re f")},
       {40, "<< /Type /StructElem /S /Span /P 41 0 R >>"},
       {41, "<< /Type /StructElem /S /P /P 42 0 R >>"},
       {42, "<< /Type /StructElem /S /Sect /P 11 0 R /ActualText (a) /Alt (b) /E (c) /Lang (en) >>"},
       {43, "<< /Type /StructElem /S /Span /P 45 0 R >>"},
       {44, "<< /Type /StructElem /S /Span /P 45 0 R >>"},
       {45, "<< /Type /StructElem /S /Div /P 11 0 R /Alt (shared) >>"},
       {46, "<< /Type /StructElem /S /Figure /P 11 0 R /Alt (inner) >>"}});
}

TEST(StructureAltTextTest, RemovedObjectsLoseTheAlternateTextOfTheirElementsUnlessSomethingStillDrawsThem) {
  // Here, removed is the set handed over in the context, items and kept are the whole expected
  // report, and after maps object numbers to their exact text once the call is done.
  struct Case {
    const char* name;
    std::string second_page;
    std::set<std::uint32_t> removed;
    std::vector<SanitiseItem> items;
    std::vector<HiddenKept> kept;
    std::map<std::uint32_t, std::string> after;
  };
  const std::string untouched_document = "<< /Type /StructElem /S /Document /P 10 0 R /Alt (the whole) >>";
  // A drawn image is reported under its own number 30 while its Figure 16 stays whole. Forms 32
  // and 33 yield two items for element 45, one per chain, although its Alt can be taken only once.
  // Form 34 has no key itself, so 46 is found only by following its Do to form 35. In the last
  // case 4 is a page's content stream and 99 is not among the objects; both are passed over
  // without an error.
  const Case cases[] = {
      {"a removed image whose Figure has Alt", "0 0 1 1 re f", {30}, {structure_item(16)}, {},
       {{16, "<< /Type /StructElem /S /Figure /P 11 0 R >>"}, {11, untouched_document}}},
      {"the same image still drawn on another page", "/Im Do", {30}, {},
       {HiddenKept{HiddenKeptKind::AlternateTextKept, 30, std::nullopt, 1}},
       {{16, "<< /Type /StructElem /S /Figure /P 11 0 R /Alt (picture) >>"}}},
      {"a removed form whose grandparent has the text", "", {31}, {structure_item(42)}, {},
       {{42, "<< /Type /StructElem /S /Sect /P 11 0 R /Lang (en) >>"}, {11, untouched_document}}},
      {"two removed forms under one parent", "", {32, 33}, {structure_item(45), structure_item(45)}, {},
       {{45, "<< /Type /StructElem /S /Div /P 11 0 R >>"}, {11, untouched_document}}},
      {"a form only a removed form draws", "", {34}, {structure_item(46)}, {},
       {{46, "<< /Type /StructElem /S /Figure /P 11 0 R >>"}}},
      {"nothing that maps to the structure", "", {4, 99}, {}, {}, {{11, untouched_document}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = removed_objects_document(c.second_page);
    // The journal length before the call is subtracted at the end, so only records added by the
    // call are counted.
    const std::size_t records_before = document.store().journal().size();
    SanitiseReport report;
    WorkBudget budget(100'000);
    ContentRewriteContext context;
    // The context carries the input as well as state: the call takes the set from here and must
    // leave it empty, as checked below.
    context.removed_xobjects = c.removed;
    const auto stripped = strip_alt_text_of_removed_objects(document.store(), report, context, budget);
    ASSERT_TRUE(stripped.has_value()) << stripped.error().message();
    EXPECT_TRUE(context.removed_xobjects.empty());
    EXPECT_EQ(report.hidden_content, c.items);
    EXPECT_EQ(report.hidden_kept, c.kept);
    for (const auto& [number, text] : c.after) {
      EXPECT_EQ(testing::object_text(document, number), text) << number;
    }
    // One element written once, however many chains reach it.
    std::set<std::uint32_t> written;
    // The set folds repeated items into one. For forms 32 and 33 the items name 45 twice, so one
    // journal record is expected; for the image still drawn there are no items and so no record.
    for (const SanitiseItem& item : c.items) written.insert(item.object.value_or(0));
    EXPECT_EQ(document.store().journal().size() - records_before, written.size());
  }
  {
    SCOPED_TRACE("a budget too small for the in-use search");
    Document document = removed_objects_document("");
    SanitiseReport report;
    // Whether image 30 is still drawn must be known before its Figure may be touched. Twelve units
    // do not cover that search, and the call must report the limit instead of assuming an answer.
    WorkBudget budget(12);
    ContentRewriteContext context;
    context.removed_xobjects = {30};
    const auto stripped = strip_alt_text_of_removed_objects(document.store(), report, context, budget);
    ASSERT_FALSE(stripped.has_value());
    EXPECT_EQ(stripped.error().kind(), OpError::Kind::SanitiseLimit);
  }
}

// weasyprint's tagged page of an image, a paragraph and a span, into which pikepdf
// writes what a hidden-content rewrite leaves behind: the image's Do taken out of the
// page, its element given Alt, the image given a StructParent to a Figure with Alt,
// and four forms named by the page but drawn by nothing, whose elements share a Div
// with Alt, lead to a grandparent with all three keys, or start a chain of 70. With
// "drawn", a second page still draws the image. Elements carry their role as /T.
constexpr std::string_view kLeftBehind = R"py(
import sys, json, pikepdf
from pikepdf import Name, Dictionary, Array, String, Operator
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
root = pdf.Root.StructTreeRoot
document = root.K[0] if isinstance(root.K, pikepdf.Array) else root.K
name = list(page.Resources.XObject.keys())[0]
image = page.Resources.XObject[name]
kept = [(o, op) for o, op in pikepdf.parse_content_stream(page) if str(op) != 'Do']
page.obj.Contents = pdf.make_stream(pikepdf.unparse_content_stream(kept))
tree = {}
nums = root.ParentTree.Nums
def element(role, parent, **extra):
    made = pdf.make_indirect(Dictionary(Type=Name.StructElem, S=Name.Span, P=parent, T=String(role), **extra))
    return made
for item in nums[1]:
    if isinstance(item, pikepdf.Dictionary) and 3 in [k for k in item.get('/K', []) if isinstance(k, int)]:
        item.Alt = String('the picture')
        item.T = String('image mcid')
figure = element('figure', document, Alt=String('a figure'), K=Dictionary(Type=Name.OBJR, Obj=image))
image.StructParent = 1
div = element('div', document, Alt=String('shared'))
grand = element('grand', document, ActualText=String('a'), Alt=String('b'), E=String('c'), Lang=String('en'))
middle = element('middle', grand)
chain = [element('chain 69', document)]
for i in range(68, -1, -1):
    chain.append(element('chain %d' % i, chain[-1]))
def form(role, key):
    return pdf.make_stream(b'0 0 1 1 re f', Type=Name.XObject, Subtype=Name.Form, BBox=Array([0, 0, 1, 1]),
                           Name=Name('/' + role), StructParents=key)
forms = [form('one', 2), form('two', 3), form('grand', 4), form('chain', 5)]
entries = [Array([element('span one', div)]), Array([element('span two', div)]),
           Array([element('span grand', middle)]), Array([chain[-1]])]
new_nums = list(nums) + [1, figure]
for key, value in zip(range(2, 6), entries):
    new_nums += [key, value]
root.ParentTree.Nums = Array(new_nums)
root.ParentTreeNextKey = 6
for i, f in enumerate(forms):
    page.Resources.XObject[Name('/Gone%d' % i)] = f
if len(sys.argv) > 3 and sys.argv[3] == 'drawn':
    pdf.add_blank_page(page_size=(100, 100))
    second = pdf.pages[1].obj
    second.Resources = Dictionary(XObject=Dictionary(Im=image))
    second.Contents = pdf.make_stream(b'q 40 0 0 40 0 0 cm /Im Do Q')
pdf.save(sys.argv[2])
out = pikepdf.open(sys.argv[2])
found = {}
for o in out.objects:
    if isinstance(o, pikepdf.Stream) and o.get('/Subtype') in ('/Form', '/Image') and '/StructParent' in o or \
       isinstance(o, pikepdf.Stream) and '/StructParents' in o:
        found[o.objgen[0]] = True
print(json.dumps({'page': out.pages[0].obj.objgen[0], 'removed': sorted(found)}))
)py";

// Per object of the first file that the second holds too: the keys it lost, keyed
// by its /T; and any other change.
constexpr std::string_view kKeysLost = R"py(
import sys, json, pikepdf
before, after = pikepdf.open(sys.argv[1]), pikepdf.open(sys.argv[2])
later = {o.objgen[0]: o for o in after.objects}
def text(v): return v.unparse() if isinstance(v, pikepdf.Object) else repr(v)
lost, other = {}, []
for o in before.objects:
    n = o.objgen[0]
    if n == 0 or n not in later or not isinstance(o, (pikepdf.Dictionary, pikepdf.Stream)): continue
    a = later[n]
    old = {k: text(o.get(k)) for k in o.keys() if k not in ('/Length', '/Filter', '/DecodeParms')}
    new = {k: text(a.get(k)) for k in a.keys() if k not in ('/Length', '/Filter', '/DecodeParms')}
    gone = sorted(set(old) - set(new))
    if gone: lost[str(o.get('/T', n))] = gone
    if set(new) - set(old) or any(old[k] != new[k] for k in old if k in new): other.append(n)
    if isinstance(o, pikepdf.Stream) and o.read_bytes() != a.read_bytes(): other.append(n)
print(json.dumps({'lost': lost, 'other': other}))
)py";

// Needs python3 with pikepdf, weasyprint and qpdf to run. One printed file is turned into two
// fixtures; each is stripped, saved and then compared with its own fixture by an independent
// reader.
TEST(StructureAltTextTest, OnATaggedFileExactlyTheTextOfRemovedContentGoes) {
  const kit::TempDir folder;
  const fs::path html = folder.path() / "picture.html";
  const fs::path png = folder.path() / "dot.png";
  // Builds a tiny grey PNG with only zlib and struct, so the test needs neither an image library
  // nor a stored picture.
  const auto pictured = kit::run_command(
      {kit::python3(), "-c",
       "import sys, zlib, struct\n"
       "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
       "open(sys.argv[1], 'wb').write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, 0, 0, 0, 0))"
       " + chunk(b'IDAT', zlib.compress(b'\\x00\\x80\\x80' * 2)) + chunk(b'IEND', b''))\n",
       png.string()});
  ASSERT_EQ(pictured.exit_code, 0) << pictured.output;
  kit::write_file(html, "<html lang=\"en\"><head><title>Picture</title></head><body><img src=\"dot.png\" alt=\"\" "
                        "style=\"width:40px\"><p>A paragraph with <span>a span</span> inside.</p></body></html>");
  const fs::path printed = folder.path() / "printed.pdf";
  // The PDF/UA variant is what makes the output tagged; the script that follows relies on its
  // StructTreeRoot and ParentTree being there.
  const auto made = kit::run_command({"weasyprint", "-q", "--pdf-variant", "pdf/ua-1", html.string(), printed.string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;

  for (const bool drawn : {false, true}) {
    SCOPED_TRACE(drawn ? "the image still drawn on another page" : "the image drawn nowhere");
    const fs::path fixture = folder.path() / (drawn ? "drawn.pdf" : "gone.pdf");
    // The script prints the page's number and those of the image and forms. It reads them from the
    // file it has just saved, because saving may renumber objects and earlier numbers would then
    // point elsewhere.
    const auto written = kit::run_command({kit::python3(), "-c", std::string(kLeftBehind), printed.string(),
                                           fixture.string(), drawn ? "drawn" : "gone"});
    ASSERT_EQ(written.exit_code, 0) << written.output;
    const Json numbers = Json::parse(written.output);
    auto document = kit::open_session(kit::read_file(fixture), testing::ops_services());
    ASSERT_TRUE(document.has_value());
    cos::ObjectStore& store = document->store();

    // Report, context and budget are shared by both strip calls below, so the counts checked
    // afterwards are the sum of the two.
    SanitiseReport report;
    WorkBudget budget;
    ContentRewriteContext context;
    for (const Json& number : numbers["removed"]) context.removed_xobjects.insert(number.get<std::uint32_t>());
    // The image plus the four forms. The count is the same in both runs, since a second page that
    // draws the image does not take it off the list.
    ASSERT_EQ(context.removed_xobjects.size(), 5u);
    // The page lost the image's marked content (MCID 3) with its Do.
    auto page = store.load_base_object(numbers["page"].get<std::uint32_t>());
    // Three things can go wrong in turn: the load, a missing object, and an object that is not a
    // dictionary. All are checked here because the next call dereferences the result twice.
    ASSERT_TRUE(page && *page != nullptr && (*page)->as_dictionary() != nullptr);
    // Covers the element tied to the page's own marked content, which the removed objects do not
    // lead to. The script gave it the Alt whose loss appears below as "image mcid".
    ASSERT_TRUE(strip_holder_alt_text(store, numbers["page"].get<std::uint32_t>(), *(*page)->as_dictionary(), std::set<std::int64_t>{3},
                                      report, context, budget)
                    .has_value());
    const auto stripped = strip_alt_text_of_removed_objects(store, report, context, budget);
    ASSERT_TRUE(stripped.has_value()) << stripped.error().message();
    // The chain of 70 elements is too long to climb and gives one entry in both runs. The image
    // still drawn on the second page adds the other.
    ASSERT_EQ(report.hidden_kept.size(), drawn ? 2u : 1u);
    EXPECT_EQ(report.hidden_kept.back().count, 1u);
    // With the image gone the five are the page's element, the figure, the div for each of two
    // forms, and the grandparent. When the image is drawn, the figure's item drops out.
    EXPECT_EQ(report.hidden_content.size(), drawn ? 4u : 5u) << "one item per chain, the shared Div twice";

    std::string saved;
    // The edits live in the store until this rewrite, and the outside tools can only read a file.
    // The comparison script pairs objects by number and skips those absent from the saved file, so
    // it depends on the rewrite keeping the numbers.
    ASSERT_TRUE(save::full_rewrite(save::FullRewriteRequest{store, {}, {}, {}, save::SaveOptions{}}, saved).has_value());
    const fs::path out = folder.path() / (drawn ? "drawn-saved.pdf" : "gone-saved.pdf");
    kit::write_file(out, saved);
    // qpdf returns a non-zero code for warnings as well as for errors, so the saved file has to
    // pass without either.
    EXPECT_EQ(kit::run_command({"qpdf", "--check", out.string()}).exit_code, 0);
    EXPECT_EQ(kit::run_command({kit::python3(), OSMIRA_PARENT_TREE_CHECK, out.string()}).output, "ok\n");
    const auto compared = kit::run_command({kit::python3(), "-c", std::string(kKeysLost), fixture.string(), out.string()});
    ASSERT_EQ(compared.exit_code, 0) << compared.output;
    // The keys are the /T labels the script wrote, since the object numbers are not known in
    // advance. The div appears once here although the report lists it twice.
    Json lost = {{"image mcid", {"/Alt"}}, {"div", {"/Alt"}}, {"grand", {"/ActualText", "/Alt", "/E"}}};
    if (!drawn) lost["figure"] = {"/Alt"};
    // An empty "other" list means that no paired object gained a key, changed a remaining value or
    // has different stream bytes. Together with the exact "lost" map this also catches text taken
    // from an element that should have kept it.
    EXPECT_EQ(Json::parse(compared.output), (Json{{"lost", lost}, {"other", Json::array()}}));
  }
}

}  // namespace
}  // namespace osmirapdf::ops::property_alt_text_test
