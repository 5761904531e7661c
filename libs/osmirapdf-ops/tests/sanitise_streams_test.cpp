// The inventory of forms, tiling patterns and glyph procedures, on a small document
// holding each case and on real documents with Type 3 fonts held against a pikepdf
// walk of the same rules; and the small analyses over parsed content.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/ops/sanitise/hidden/streams.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/sources.hpp"

namespace osmirapdf::ops::streams_test {
namespace {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;
using Json = nlohmann::json;

// Opens a document held in memory. The limits default to the usual ones, and a test can pass
// tighter ones to reach an edge with little content. The check is EXPECT because ASSERT cannot be
// used in a function that returns a value.
cos::ObjectStore store_of(const std::string& bytes, cos::Limits limits = {}) {
  auto reader = cos::open_reader(kit::memory_source(bytes), cos::OpenOptions{{}, limits, false});
  EXPECT_TRUE(reader.has_value());
  return cos::ObjectStore(std::move(*reader));
}

// /Length is worked out from the data, so callers leave it out of dict: "1 0 d0" gets /Length 6.
// The line end before endstream is not part of the data and is not counted.
std::string stream(const std::string& dict, std::string_view data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + std::string(data) + "\nendstream";
}

std::string with_objects(const std::map<std::uint32_t, std::string>& objects) {
  kit::PdfFixture pdf;
  std::uint32_t size = 1;
  for (const auto& [number, body] : objects) {
    pdf.object(number, body);
    // /Size must be one more than the highest object number, not the number of objects. Objects up
    // to 13 with 3 and 6 unused still give /Size 14. The trailer names 1 0 R as the root, so
    // object 1 has to be the catalog.
    size = std::max(size, number + 1);
  }
  pdf.table("/Size " + std::to_string(size) + " /Root 1 0 R");
  return pdf.bytes();
}

// Parses the text as the only stream of a page. A parse failure is reported and gives empty
// content, so the calling test goes on without reading a missing result.
content::PageContent parsed(std::string_view text) {
  const content::DecodedStream streams[] = {content::DecodedStream{0, std::nullopt, syntax::Bytes(text)}};
  auto content = content::parse_content(records::ElementId{}, streams, cos::Limits{});
  EXPECT_TRUE(content.has_value());
  return content ? std::move(*content) : content::PageContent{};
}

// A Type 3 font written inside a form's resources; two fonts sharing glyph 10 with
// equal resources, two sharing glyph 12 with different ones; a glyph that is also a
// form; a tiling and a shading pattern.
TEST(ContentStreamsTest, FormsTilingPatternsAndGlyphsEachOnceWithTheirResources) {
  const std::string glyph_font = "/Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] /FontBBox [0 0 1 1]";
  // Glyph 10 belongs to the font inside form 4 and to font 8, both with /ProcSet [/PDF]. Glyph 12
  // belongs to fonts 8 and 9, which have /PDF and /Text. Object 13 serves as two glyphs of font 9
  // and is a form by its /Subtype. The font in form 4 is no object of its own, so glyph 11 is
  // found only if the search goes into a stream's resources.
  cos::ObjectStore store = store_of(with_objects({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
      {4, stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /T3 << " + glyph_font +
                     " /CharProcs << /a 10 0 R /b 11 0 R >> /Resources << /ProcSet [/PDF] >> >> >> >>",
                 "")},
      {5, stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1"
                 " /Resources << >>",
                 "0 0 1 1 re f")},
      {7, stream("/Type /Pattern /PatternType 2", "")},
      {8, "<< " + glyph_font + " /CharProcs << /a 10 0 R /c 12 0 R >> /Resources << /ProcSet [/PDF] >> >>"},
      {9, "<< " + glyph_font + " /CharProcs << /c 12 0 R /d 13 0 R /e 13 0 R >> /Resources << /ProcSet [/Text] >> >>"},
      {10, stream("", "1 0 d0")},
      {11, stream("", "1 0 d0")},
      {12, stream("", "1 0 d0")},
      {13, stream("/Subtype /Form /BBox [0 0 1 1]", "1 0 d0")},
  }));
  WorkBudget budget;
  const auto inventory = collect_content_streams(store, budget);
  ASSERT_TRUE(inventory.has_value()) << inventory.error().message();
  std::vector<std::pair<std::uint32_t, ContentStreamKind>> kinds;
  for (const ContentStreamEntry& entry : *inventory) kinds.emplace_back(entry.number, entry.kind);
  using enum ContentStreamKind;
  // Entries come in ascending object number whatever their kind. Shading pattern 7 has no content
  // stream and is missing, glyph 10 appears once in spite of its two fonts, and 13 counts as a
  // form.
  EXPECT_EQ(kinds, (std::vector<std::pair<std::uint32_t, ContentStreamKind>>{
                       {4, Form}, {5, Pattern}, {10, Glyph}, {11, Glyph}, {12, Glyph}, {13, Form}}));
  // as_dictionary() returns a pointer, so [0] is the dictionary itself and not its first entry. It
  // is copied here because the parsed object is gone at the end of the statement.
  const syntax::Dictionary pdf_procs = ::osmirapdf::testing::parse("<< /ProcSet [/PDF] >>").as_dictionary()[0];
  // Positions follow the list above: 2 is glyph 10, 4 is glyph 12 and 5 is form 13. The check is
  // ASSERT because the next line dereferences the pointer.
  ASSERT_NE((*inventory)[2].resources, nullptr) << "equal resources are kept";
  EXPECT_EQ(*(*inventory)[2].resources, pdf_procs);
  // With two different sets of resources a name in the glyph could mean two things, so neither set
  // is chosen.
  EXPECT_EQ((*inventory)[4].resources, nullptr) << "fonts that disagree leave none";
  EXPECT_EQ((*inventory)[5].resources, nullptr) << "a form has its own resources, here none";
  EXPECT_EQ((*inventory)[2].data, "1 0 d0");

  syntax::Object deep = ::osmirapdf::testing::parse("<< /Subtype /Type3 /CharProcs << >> >>");
  // Builds the nesting from the inside out, moving the value so far into a new array each time.
  // The font ends up under 300 arrays, and the search has to answer with an error instead of
  // quietly passing over it.
  for (int level = 0; level < 300; ++level) deep = syntax::Object(syntax::Array{std::move(deep)});
  GlyphMap glyphs;
  const auto refused = find_type3_fonts(store, deep, 0, glyphs, budget);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "sanitise-limit");
}

TEST(ContentStreamsTest, StreamsThatCannotBeReadCostTheirCharge) {
  cos::Limits limits;
  // Low enough that three short rectangles exceed it.
  limits.max_content_operations = 5;
  cos::ObjectStore store = store_of(with_objects({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                  {2, "<< /Type /Pages /Kids [] /Count 0 >>"}}),
                                    limits);
  // The entry is made by hand and the store has no object 4, so the outcome rests on the
  // dictionary and data given here.
  const auto entry = [](std::string dict, std::string data) {
    const syntax::Object value = ::osmirapdf::testing::parse("<< " + dict + " >>");
    return ContentStreamEntry{4, 0, *value.as_dictionary(), std::move(data), nullptr, ContentStreamKind::Pattern};
  };
  // One "0 0 1 1 re f" is two operations, re and f, which is within the limit of 5 and costs
  // nothing. Three of them make six, so the stream counts as unreadable and 5 is charged. Data
  // that its filter cannot decode is charged 1.
  const struct {
    std::string name;
    ContentStreamEntry entry;
    bool readable;
    std::uint64_t cost;
  } rows[] = {
      {"readable", entry("", "0 0 1 1 re f"), true, 0},
      {"undecodable", entry("/Filter /FlateDecode", "not deflate"), false, 1},
      {"over the operation limit", entry("", "0 0 1 1 re f 0 0 1 1 re f 0 0 1 1 re f"), false, 5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WorkBudget budget(100);
    // The result has two levels: the outer one fails when the budget runs out, the inner one is
    // empty when the stream cannot be read. An unreadable stream is therefore no error for the
    // caller.
    const auto result = parse_for_sanitise(store, row.entry, budget);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->has_value(), row.readable);
    EXPECT_EQ(100 - budget.remaining(), row.cost);
  }
  // One less than the 5 this row costs, so the same stream now ends in an error instead of an
  // empty result.
  WorkBudget short_budget(4);
  const auto refused = parse_for_sanitise(store, rows[2].entry, short_budget);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "sanitise-limit");
}

TEST(ContentStreamsTest, DrawnObjectsRenderModesAndWhatReachesThem) {
  cos::ObjectStore store = store_of(with_objects({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                  {2, "<< /Type /Pages /Kids [] /Count 0 >>"}}));
  WorkBudget budget;
  // The string operand (x) names nothing and the second /A adds nothing to a set. /Inline resolves
  // to a direct dictionary, which has no object number to report, and /C is in the resources but
  // never drawn. The store holds none of the objects 7 to 9, so their references alone are enough.
  const content::PageContent drawn = parsed("/A Do /B Do (x) Do /A Do /Inline Do");
  const syntax::Object resources =
      ::osmirapdf::testing::parse("<< /XObject << /A 7 0 R /B 8 0 R /C 9 0 R /Inline << /Subtype /Form >> >> >>");
  const auto objects = xobjects_drawn(store, drawn.ops, resources.as_dictionary(), budget);
  ASSERT_TRUE(objects.has_value());
  EXPECT_EQ(*objects, (std::set<std::uint32_t>{7, 8})) << "an operand that is no name draws nothing";
  // Missing resources give an empty set and not an error.
  const auto without = xobjects_drawn(store, drawn.ops, nullptr, budget);
  ASSERT_TRUE(without.has_value());
  EXPECT_TRUE(without->empty());

  const content::PageContent clipped = parsed("q 7 Tr /A Do Q /B Do 5.5 Tr Q /C Do");
  // There is one value for each operator, holding the mode in force before it runs. So 7 Tr itself
  // still shows none, /A Do and Q show 7, and /B Do shows none again after the restore. The last Q
  // has no q to match and leaves 5.5 in place for /C Do.
  const std::vector<std::optional<double>> modes = text_render_modes(clipped.ops);
  EXPECT_EQ(modes, (std::vector<std::optional<double>>{std::nullopt, std::nullopt, 7.0, 7.0, std::nullopt,
                                                       std::nullopt, 5.5, 5.5}))
      << "Q restores the mode, an unbalanced Q changes nothing";
  // /A Do runs while mode 7 is set. No text is shown in this content, so having the clipping mode
  // in force is enough for the answer to be true.
  const auto under = draws_under_text_clip(clipped.ops, budget);
  ASSERT_TRUE(under.has_value());
  EXPECT_TRUE(*under);
  const auto after_q = draws_under_text_clip(parsed("q 7 Tr Q /B Do").ops, budget);
  ASSERT_TRUE(after_q.has_value());
  EXPECT_FALSE(*after_q) << "a clipping mode set inside q and Q no longer applies after Q";

  // Each key refers to the objects in its set, and the search follows that backwards from 4.
  // Objects 2 and 7 refer to it directly, 1 refers to 2, and 3 refers to 1. Objects 1, 2 and 3
  // form a cycle, which must not keep the search running. The target 4 is in the result itself,
  // while 5 and 6 have no path to it.
  const ReferenceGraph graph{{1, {2}}, {2, {3, 4}}, {3, {1}}, {5, {6}}, {7, {4}}};
  const auto reaching = objects_reaching({4}, graph, budget);
  ASSERT_TRUE(reaching.has_value());
  EXPECT_EQ(*reaching, (std::set<std::uint32_t>{1, 2, 3, 4, 7}));
  // Running out of budget is a failure and not a shorter set, which a caller could take for the
  // complete answer.
  WorkBudget one(1);
  EXPECT_FALSE(objects_reaching({4}, graph, one).has_value());
}

// The same rules as the inventory's, walked by pikepdf over every object: forms,
// tiling patterns, then the indirect glyph procedures of every Type 3 font that no
// form or pattern already is.
constexpr std::string_view kInventoryWalk =
    "import sys, json, pikepdf\n"
    "pdf = pikepdf.open(sys.argv[1])\n"
    "found, glyphs = {}, set()\n"
    "def fonts(o, depth=0):\n"
    "    if depth > 256 or (isinstance(o, pikepdf.Object) and o.is_indirect and depth > 0): return\n"
    "    if isinstance(o, (pikepdf.Dictionary, pikepdf.Stream)):\n"
    "        if '/CharProcs' in o and o.get('/Subtype') == '/Type3':\n"
    "            procs = o.CharProcs\n"
    "            if isinstance(procs, pikepdf.Dictionary):\n"
    "                for k in procs.keys():\n"
    "                    v = procs.get(k)\n"
    "                    if v.is_indirect: glyphs.add(v.objgen[0])\n"
    "        for k in o.keys(): fonts(o.get(k), depth + 1)\n"
    "    elif isinstance(o, pikepdf.Array):\n"
    "        for v in o: fonts(v, depth + 1)\n"
    "for o in pdf.objects:\n"
    "    if o.objgen[0] == 0: continue\n"
    "    fonts(o)\n"
    "    if isinstance(o, pikepdf.Stream):\n"
    "        if o.get('/Subtype') == '/Form': found[o.objgen[0]] = 'form'\n"
    "        elif o.get('/PatternType') == 1: found[o.objgen[0]] = 'pattern'\n"
    "for g in glyphs:\n"
    "    if g not in found and isinstance(pdf.get_object(g, 0), pikepdf.Stream): found[g] = 'glyph'\n"
    "print(json.dumps(sorted([n, k] for n, k in found.items())))\n";

TEST(ContentStreamsTest, RealDocumentsWithType3FontsInventoryAsPikepdfFinds) {
  for (const std::string name : {"CAD.pdf", "encguide.pdf", "gnuplot.pdf", "wasydoc.pdf"}) {
    const fs::path file = kit::corpus_file(name);
    SCOPED_TRACE(name);
    const auto walked = kit::cached_command({kit::python3(), "-c", std::string(kInventoryWalk), file.string()});
    ASSERT_EQ(walked.exit_code, 0) << walked.output;
    // The walk prints pairs of number and kind sorted by number. JSON arrays compare by position,
    // so the inventory has to come in the same order and in the same shape.
    Json expected = Json::parse(walked.output);
    cos::ObjectStore store = store_of(kit::read_file(file));
    WorkBudget budget;
    const auto inventory = collect_content_streams(store, budget);
    ASSERT_TRUE(inventory.has_value()) << inventory.error().message();
    Json got = Json::array();
    std::size_t glyphs = 0;
    for (const ContentStreamEntry& entry : *inventory) {
      // Turns the kind into the word that the Python walk prints for it.
      const char* kind = entry.kind == ContentStreamKind::Form ? "form"
                         : entry.kind == ContentStreamKind::Pattern ? "pattern"
                                                                    : "glyph";
      glyphs += entry.kind == ContentStreamKind::Glyph ? 1 : 0;
      got.push_back(Json::array({entry.number, kind}));
    }
    EXPECT_EQ(got, expected);
    // Each of these documents must hold at least one glyph procedure, so that the comparison
    // cannot pass with the Type 3 search left untested.
    EXPECT_GT(glyphs, 0u);
  }
}

}  // namespace
}  // namespace osmirapdf::ops::streams_test
