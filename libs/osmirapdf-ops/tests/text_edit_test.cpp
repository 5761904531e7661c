// Text edited in place and replaced many at once: the records on both paths, what the
// page shows afterwards read back through its text, the change record's note of each
// run, the structure tree's descriptions and marked content kept in step, and every
// refusal with nothing left written.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/ops/content/objects.hpp"
#include "osmirapdf/ops/text/execute.hpp"
#include "osmirapdf/ops/text/text_runs.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "paths.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace text_edit {

using testing::expect_both_paths;
using testing::object_text;
using testing::read_args;
using testing::run;

// Length counts the data alone; the line break before endstream is not part of it.
std::string stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The IDs that the operations write as p3.0 and p4.0: object number, then generation.
const ElementId kPage3 = ElementId::of_object(IdKind::Page, {3, 0});
const ElementId kPage4 = ElementId::of_object(IdKind::Page, {4, 0});

// Page 3's text objects: 0 a P (12), 1 a P (13) whose ActualText describes it, 2 a
// Span (14) with nothing else in it, 3 three words in one show, 4 text that clips.
// Page 4 shows one line.
std::map<std::uint32_t, std::string> text_pages(const std::string& described = "Total 100") {
  // Three places must agree for the structure to hold: the MCIDs 0 to 2 in the content, the K of
  // elements 12 to 14, and the places in array 16, which the ParentTree gives for the page's
  // StructParents 0. The description is put into a PDF string unescaped, so it may not hold
  // unbalanced parentheses.
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 /Resources << /Font << "
          "/F1 5 0 R >> >> /Contents 6 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
          "/Contents 7 0 R >>"},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {6, stream("/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Hello World) Tj ET EMC\n"
                 "/P <</MCID 1>> BDC BT /F1 12 Tf 72 680 Td (Total 100) Tj ET EMC\n"
                 "/Span <</MCID 2>> BDC BT /F1 12 Tf 72 660 Td (Gone) Tj ET EMC\n"
                 "BT /F1 12 Tf 72 640 Td (one two three) Tj ET\n"
                 "q 7 Tr BT /F1 12 Tf 72 620 Td (clip) Tj ET Q")},
      {7, stream("BT /F1 12 Tf 72 700 Td (second page) Tj ET")},
      {10, "<< /Type /StructTreeRoot /K [11 0 R] /ParentTree 15 0 R >>"},
      {11, "<< /Type /StructElem /S /Document /P 10 0 R /K [12 0 R 13 0 R 14 0 R] >>"},
      {12, "<< /Type /StructElem /S /P /P 11 0 R /Pg 3 0 R /K 0 >>"},
      {13, "<< /Type /StructElem /S /P /P 11 0 R /Pg 3 0 R /K 1 /ActualText (" + described + ") >>"},
      {14, "<< /Type /StructElem /S /Span /P 11 0 R /Pg 3 0 R /K 2 >>"},
      {15, "<< /Nums [0 16 0 R] >>"},
      {16, "[12 0 R 13 0 R 14 0 R]"},
  };
}

// 17 is one more than the greatest object number in text_pages and has to grow if an object is
// added there.
Document open_pages(const std::string& described = "Total 100") {
  return testing::open_with_objects(osmirapdf::testing::PdfFixture(), 17, text_pages(described));
}

// The references of a page's objects as an operation log's author computes them.
std::vector<ObjectRef> object_refs(const Document& document, const ElementId& page) {
  // The hash is taken from an object's bytes as they are now, so a reference goes stale once that
  // object is edited. If the page can't be read, the list is empty and a caller's at() throws.
  auto context = page_text_context(document, page);
  EXPECT_TRUE(context) << context.error().message();
  std::vector<ObjectRef> refs;
  if (!context) return refs;
  for (std::uint32_t i = 0; i < context->content.objects.size(); ++i) {
    refs.push_back({i, content_object_hash(content_object_bytes(context->content, context->content.objects[i]))});
  }
  return refs;
}

// Every text object's text as the page shows it now, in content order.
std::vector<std::string> page_texts(const Document& document, const ElementId& page) {
  // Rebuilt from the document on every call, so it shows what is really in the content and not
  // what an operation claims to have written.
  auto context = page_text_context(document, page);
  EXPECT_TRUE(context) << context.error().message();
  std::vector<std::string> texts;
  if (!context) return texts;
  for (const auto& [object, indexes] : context->object_glyphs) {
    std::vector<const TextGlyph*> glyphs;
    // These pointers lead into the context, which therefore has to live until run_text is done.
    for (const std::uint64_t index : indexes) glyphs.push_back(&context->glyphs[index]);
    texts.push_back(run_text(glyphs));
  }
  return texts;
}

// Looks the hash up at the moment of the call, so calling it again after an edit gives a valid
// reference. The run is a range of glyphs without its end: in "Hello World", 6 to 11 is "World".
// The page is fixed to page 3.
EditText edit_of(const Document& document, std::uint32_t ordinal, std::uint32_t start, std::uint32_t end,
                 std::string text, std::vector<FontRef> fonts = {}) {
  return EditText{kPage3, TextRunRef{object_refs(document, kPage3).at(ordinal), start, end}, std::move(text),
                  std::move(fonts)};
}

// The first byte is the number of blobs held plus one and the rest is zero, so a document's blobs
// get the IDs 1, 2 and so on. One byte is enough for 255 of them.
BlobId add_blob(Document& document, std::string bytes) {
  BlobId id{};
  id[0] = static_cast<std::uint8_t>(document.edit_inputs().blobs.size() + 1);
  document.edit_inputs().blobs.insert_or_assign(id, std::make_shared<const syntax::Bytes>(std::move(bytes)));
  return id;
}

// Read from the system, so the font has to be installed at this path wherever the tests run.
std::string dejavu_sans() { return osmirapdf::testing::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"); }

// Both operations can be written as an object with named fields or as an array in field order, and
// the two reading paths must accept and refuse the same input.
TEST(TextEditRecordsTest, EditTextAndReplaceTextReadOnBothPaths) {
  const std::string run = R"({"object":{"ordinal":1,"hash":"0123456789abcdef"},"start":2,"end":5})";
  // Each row holds the input and the error expected on each path, where an empty string means
  // accepted. Leaving fonts out is allowed, but null is not.
  expect_both_paths(
      "editText",
      {{R"({"page":"p3.0","run":)" + run + R"(,"text":""})", "", ""},
       {R"(["p3.0",)" + run + R"(,"x",["times","helvetica"]])", "", ""},
       {R"({"page":"p3.0","run":)" + run + R"(,"text":"x","fonts":null})", "invalid type: null, expected a sequence",
        "invalid type: null, expected a sequence"},
       {R"(["p3.0",)" + run + "]", "invalid length 2, expected struct EditText with 4 elements",
        "invalid length 2, expected struct EditText with 4 elements"},
       {R"({"page":"p3.0","run":)" + run + R"(,"text":"x","fonts":["arial"]})",
        "a font is helvetica, times, courier or a blob id", "a font is helvetica, times, courier or a blob id"},
       {R"({"page":"p3.0","run":{"object":[1,"0123456789abcdef"],"start":2},"text":"x"})", "missing field `end`",
        "missing field `end`"}});
  const EditText read = read_args<OpKind::EditText>(R"({"page":"p3.0","run":)" + run + R"(,"text":"Caf\u00e9"})");
  EXPECT_EQ(read, (EditText{kPage3, TextRunRef{ObjectRef{1, 0x0123456789abcdefull}, 2, 5}, "Caf\xc3\xa9", {}}));
  EXPECT_EQ(read_args<OpKind::EditText>(R"(["p3.0",)" + run + R"(,"x",["times"]])").fonts,
            std::vector<FontRef>{build::StandardFont::Times});
  // The run is the executor's to check: a start past the end reads as given.
  EXPECT_EQ(read_args<OpKind::EditText>(R"(["p3.0",[[1,"0123456789abcdef"],9,4],"x"])").run,
            (TextRunRef{ObjectRef{1, 0x0123456789abcdefull}, 9, 4}));

  // An empty list of edits can be read; it is refused only when the operation runs. The last row
  // is the one where the two paths word the same refusal differently.
  expect_both_paths(
      "replaceText",
      {{R"({"edits":[]})", "", ""},
       {R"({"fonts":[]})", "missing field `edits`", "missing field `edits`"},
       {R"({"edits":{}})", "invalid type: map, expected a sequence", "invalid type: map, expected a sequence"},
       {R"({"edits":[],"fonts":null})", "invalid type: null, expected a sequence",
        "invalid type: null, expected a sequence"},
       {R"([[["p3.0",)" + run + R"(,"y"],["p4.0",)" + run + R"(,"z"]],["courier"]])", "", ""},
       {R"([[["p3.0",)" + run + R"(]]])", "invalid length 2, expected struct TextReplacement with 3 elements",
        "invalid length 2, expected struct TextReplacement with 3 elements"},
       {R"([[["p3.0",)" + run + R"(,"y"],["a4.0",)" + run + R"(,"z"]]])", "expected a Page ID, found a Annot ID",
        "expected a Page ID, found a Annot ID"},
       {R"([[],[],1])", "invalid length 3, expected 2 elements in sequence",
        "invalid length 3, expected fewer elements in array"}});
  // With fonts left out, the list of fallbacks comes out empty.
  const ReplaceText replace =
      read_args<OpKind::ReplaceText>(R"({"edits":[{"page":"p4.0","run":)" + run + R"(,"text":"y"}]})");
  ASSERT_EQ(replace.edits.size(), 1u);
  EXPECT_EQ(replace.edits[0], (TextReplacement{kPage4, TextRunRef{ObjectRef{1, 0x0123456789abcdefull}, 2, 5}, "y"}));
  EXPECT_TRUE(replace.fonts.empty());
}

TEST(TextEditTest, TheRunTakesTheNewTextAndTheNoteTellsHowItGrew) {
  // "Wrold" has the letters of "World" in another order, so the widths add up to the same sum: no
  // growth and fidelity 0. The other three change the length and get 1. The last case takes the
  // space as well, from 5 to 11, so "Hello" is left.
  const struct {
    const char* name;
    std::uint32_t start, end;
    const char* text;
    const char* shown;
    bool grows;
    std::uint8_t fidelity;
  } cases[] = {
      {"a longer word", 6, 11, "Everyone", "Hello Everyone", true, 1},
      {"the same letters, the same advance", 6, 11, "Wrold", "Hello Wrold", false, 0},
      {"a shorter word", 0, 5, "Hi", "Hi World", false, 1},
      {"part of the object emptied", 5, 11, "", "Hello", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens its own document, since an edit changes the object's hash and text.
    Document document = open_pages();
    const auto record = run<OpKind::EditText>(document, edit_of(document, 0, c.start, c.end, c.text));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(page_texts(document, kPage3).at(0), c.shown);
    EXPECT_EQ(record->touched, std::vector<ElementId>{kPage3});
    // True in every case, even where the new text is as long as the old, because the old text
    // leaves the page.
    EXPECT_TRUE(record->removes_data);
    ASSERT_EQ(record->text_edits.size(), 1u);
    const TextEditNote& note = record->text_edits[0];
    EXPECT_EQ(note.page, kPage3);
    EXPECT_EQ(note.ordinal, 0u);
    EXPECT_EQ(note.start, c.start);
    EXPECT_EQ(note.end, c.end);
    // The shorter texts and the one of equal length both count as not growing here; the exact
    // amount is checked once, after the loop.
    EXPECT_EQ(note.growth > 0, c.grows) << note.growth;
    EXPECT_EQ(note.fidelity, c.fidelity);
    EXPECT_TRUE(note.substitutions.empty());
  }
  // Helvetica at 12: "Everyone" is 52.692 long where "World" was 31.332.
  Document document = open_pages();
  const auto longer = run<OpKind::EditText>(document, edit_of(document, 0, 6, 11, "Everyone"));
  ASSERT_TRUE(longer);
  // Widths are in thousandths of the font size, so at size 12 one unit is 0.012. The letters of
  // "Everyone" add up to 4224 and those of "World" to 2611; the difference, 1613, makes a growth
  // of 19.356.
  EXPECT_NEAR(longer->text_edits[0].growth, (667 + 500 + 556 + 333 + 500 + 556 + 556 + 556 - 2611) * 0.012, 1e-9);
}

TEST(TextEditTest, CharactersTheRunFontLacksComeFromTheFallbacks) {
  Document document = open_pages();
  const BlobId dejavu = add_blob(document, dejavu_sans());
  const auto record = run<OpKind::EditText>(
      document, edit_of(document, 0, 6, 11, "W\u00F6rld \u0416", {build::StandardFont::Times, dejavu}));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(page_texts(document, kPage3).at(0), "Hello W\u00F6rld \u0416");
  const TextEditNote& note = record->text_edits.at(0);
  // Only the character that changed font is listed, not the whole new text.
  EXPECT_EQ(note.substitutions, (std::vector<SubstitutedText>{{"\u0416", "DejaVuSans", true}}));
  EXPECT_EQ(note.fidelity, 2);
  const std::string page = object_text(document, 3);
  // The fallback has to be named in the page's font resources, or the content could not select it.
  EXPECT_NE(page.find("/Ft"), std::string::npos) << page;

  // A standard fallback takes the run font's face.
  Document plain = open_pages();
  const auto named = run<OpKind::EditText>(plain, edit_of(plain, 0, 0, 5, "\u0141ukasz", {build::StandardFont::Times}));
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->text_edits.at(0).substitutions, (std::vector<SubstitutedText>{{"\u0141", "Times-Roman", true}}));
  EXPECT_EQ(page_texts(plain, kPage3).at(0), "\u0141ukasz World");
}

TEST(TextEditTest, EmptiedTextLeavesTheContentAndItsMarkedContentTheStructure) {
  Document document = open_pages();
  // The run 0 to 4 is all of "Gone", the only text in its marked content, so nothing is left for
  // element 14 to describe.
  const auto record = run<OpKind::EditText>(document, edit_of(document, 2, 0, 4, ""));
  ASSERT_TRUE(record) << record.error();
  // The whole text object goes, not just its string, so the ones behind it move up: "one two
  // three" was ordinal 3 and is now 2.
  EXPECT_EQ(object_refs(document, kPage3).size(), 4u);
  EXPECT_EQ(page_texts(document, kPage3),
            (std::vector<std::string>{"Hello World", "Total 100", "one two three", "clip"}));
  // The place becomes null instead of being cut out, since marked content numbers are indexes into
  // this array.
  EXPECT_EQ(object_text(document, 16), "[12 0 R 13 0 R null]");
  // The emptied element must also leave its parent's K, or the tree would still list it.
  EXPECT_EQ(object_text(document, 11).find("14 0 R"), std::string::npos) << object_text(document, 11);
}

TEST(TextEditTest, TheDescriptionOfTheEditedTextFollowsIt) {
  // The first description equals the object's text, so it can follow the edit to "Total 120". The
  // second is not that text and holds "100" twice, and it is removed rather than left describing
  // the old content.
  const struct {
    const char* described;
    const char* after;  // "none": removed
  } cases[] = {
      {"Total 100", "(Total 120)"},
      {"100 of 100", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.described);
    Document document = open_pages(c.described);
    ASSERT_TRUE(run<OpKind::EditText>(document, edit_of(document, 1, 6, 9, "120")));
    const std::string element = object_text(document, 13);
    const std::size_t at = element.find("/ActualText");
    // "/ActualText " with its space is 12 characters long, so the comparison starts at the value's
    // opening parenthesis.
    EXPECT_EQ(at == std::string::npos ? "none" : element.substr(at + 12, std::string(c.after).size()), c.after)
        << element;
    // The element still has text, so its place in the array must stay, unlike when a run empties
    // its object.
    EXPECT_EQ(object_text(document, 16), "[12 0 R 13 0 R 14 0 R]");
  }
}

TEST(TextEditTest, TwoEditsOfOneObjectInOneLogNameItByItsNewHash) {
  Document document = open_pages();
  // Kept so that its reference, taken before the edit, can be used a second time.
  const EditText first = edit_of(document, 0, 6, 11, "There");
  ASSERT_TRUE(run<OpKind::EditText>(document, first));
  EditText again = first;
  // The range 0 to 5 is valid after the first edit too, so only the old hash can be the cause of
  // the refusal.
  again.run = TextRunRef{first.run.object, 0, 5};
  again.text = "Hi";
  const auto stale = run<OpKind::EditText>(document, again);
  ASSERT_FALSE(stale);
  // Compares the error's code with its colon, 21 characters; the message behind it is left open.
  EXPECT_EQ(stale.error().substr(0, 21), "content-object-stale:");
  // The same edit goes through once edit_of has taken the hash anew.
  ASSERT_TRUE(run<OpKind::EditText>(document, edit_of(document, 0, 0, 5, "Hi")));
  EXPECT_EQ(page_texts(document, kPage3).at(0), "Hi There");
}

TEST(TextEditTest, RefusalsLeaveThePageAsItWas) {
  Document document = open_pages();
  const BlobId dejavu = add_blob(document, dejavu_sans());
  const BlobId not_a_font = add_blob(document, "no font at all");
  // The ID has 0xee in every byte, while add_blob gave out 1 and 2 followed by zeros, so no blob
  // in the document matches it.
  BlobId unsent{};
  unsent.fill(0xee);
  const std::vector<ObjectRef> refs = object_refs(document, kPage3);
  ObjectRef stale = refs[0];
  // Flipping one bit is enough for a hash that differs from the real one.
  stale.hash ^= 1;
  const struct {
    const char* name;
    EditText edit;
    const char* code;
    std::optional<std::uint8_t> reason;
  } cases[] = {
      {"a stale hash", {kPage3, {stale, 0, 5}, "x", {}}, "content-object-stale", {}},
      {"no object at the ordinal", {kPage3, {{9, refs[0].hash}, 0, 5}, "x", {}}, "content-object-stale", {}},
      {"an unknown page", {ElementId::of_object(IdKind::Page, {9, 0}), {refs[0], 0, 5}, "x", {}}, "unknown-page", {}},
      {"an empty run", {kPage3, {refs[0], 3, 3}, "x", {}}, "invalid-op", {}},
      {"a run past the glyphs", {kPage3, {refs[0], 6, 12}, "x", {}}, "invalid-op", {}},
      {"a character no font has", {kPage3, {refs[0], 0, 5}, "\u0416", {build::StandardFont::Times}},
       "missing-glyph", {}},
      {"a fallback not sent", {kPage3, {refs[0], 0, 5}, "\u0416", {unsent}}, "unknown-blob", {}},
      {"a fallback that is no font", {kPage3, {refs[0], 0, 5}, "\u0416", {not_a_font, dejavu}}, "invalid-font", {}},
      {"text that clips", {kPage3, {refs[4], 0, 4}, "x", {}}, "content-not-editable", 9},
  };
  const std::string content_before = object_text(document, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Begins, applies and aborts by hand because run gives its error as a string, while the code
    // and the reason are read here from the error itself. All cases share one document, so each
    // must be aborted before the next begins.
    ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
    auto applied = make_op<OpKind::EditText>(c.edit)->apply(document);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().code(), c.code) << applied.error().message();
    EXPECT_EQ(applied.error().not_editable_reason(), c.reason);
    (void)abort(document);
    EXPECT_EQ(object_text(document, 3), content_before);
  }
  // The missing character is told with the run font's name.
  const auto missing = run<OpKind::EditText>(document, edit_of(document, 0, 0, 5, "\u0416"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("Helvetica"), std::string::npos) << missing.error();
  EXPECT_NE(missing.error().find("U+0416"), std::string::npos) << missing.error();
}

// Takes a ready reference instead of looking it up, so that a test can pass a stale one or give
// several edits the hash from before the operation.
TextReplacement replacement(const ObjectRef& object, std::uint32_t start, std::uint32_t end, std::string text,
                            const ElementId& page = kPage3) {
  return TextReplacement{page, TextRunRef{object, start, end}, std::move(text)};
}

// All edits name positions in the text as it was before the operation. Working from the end keeps
// them valid: turning "three" at 8 into "3" moves nothing at 4 or 0, whereas starting at the front
// could shift the later runs.
TEST(ReplaceTextTest, MatchesGivenInReadingOrderAreReplacedLastFirst) {
  Document document = open_pages();
  const std::vector<ObjectRef> refs = object_refs(document, kPage3);
  const ObjectRef second_page = object_refs(document, kPage4).at(0);
  ObjectRef unchecked = refs[3];
  unchecked.hash ^= 1;  // not the first of its object in the order applied: not checked
  // The edits are mixed across pages and objects, and those of one object are out of order, so the
  // operation has to sort them itself.
  const auto record = run<OpKind::ReplaceText>(
      document, ReplaceText{{replacement(refs[3], 8, 13, "3"), replacement(second_page, 0, 6, "2nd", kPage4),
                             replacement(refs[3], 0, 3, "uno"), replacement(unchecked, 4, 7, "dos"),
                             replacement(refs[0], 0, 5, "Howdy")},
                            {}});
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(page_texts(document, kPage3),
            (std::vector<std::string>{"Howdy World", "Total 100", "Gone", "uno dos 3", "clip"}));
  EXPECT_EQ(page_texts(document, kPage4), std::vector<std::string>{"2nd page"});
  // Each page is listed once and page 3 comes first, although page 4 was edited before it.
  EXPECT_EQ(record->touched, (std::vector<ElementId>{kPage3, kPage4}));
  EXPECT_TRUE(record->removes_data);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> applied;
  // The notes follow the order in which the edits were applied. Both pairs of 0 and 0 are real:
  // the first is page 4's line, the last is "Hello" on page 3.
  for (const TextEditNote& note : record->text_edits) applied.emplace_back(note.ordinal, note.start);
  // "p4.0" is greater than "p3.0", so page 4 comes first.
  EXPECT_EQ(applied, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}, {3, 8}, {3, 4}, {3, 0}, {0, 0}}));
}

TEST(ReplaceTextTest, RefusedBeforeAnythingIsReplaced) {
  Document document = open_pages();
  const std::vector<ObjectRef> refs = object_refs(document, kPage3);
  const ObjectRef second_page = object_refs(document, kPage4).at(0);
  ObjectRef stale = refs[3];
  stale.hash ^= 1;
  const struct {
    const char* name;
    std::vector<TextReplacement> edits;
    const char* error;
  } cases[] = {
      {"no edits", {}, "invalid-op: replaceText needs at least one edit"},
      {"overlapping runs", {replacement(refs[3], 0, 5, "a"), replacement(refs[3], 4, 9, "b")},
       "invalid-op: replaceText's matches overlap"},
      {"overlapping runs the other way", {replacement(refs[3], 4, 9, "b"), replacement(refs[3], 0, 5, "a")},
       "invalid-op: replaceText's matches overlap"},
      {"one run twice", {replacement(refs[3], 0, 3, "a"), replacement(refs[0], 0, 5, "c"),
                         replacement(refs[3], 0, 3, "b")},
       "invalid-op: replaceText's matches overlap"},
      {"a stale first match after a replacement made",
       {replacement(second_page, 0, 6, "x", kPage4), replacement(refs[3], 0, 3, "a"), replacement(stale, 4, 7, "b")},
       "content-object-stale"},
  };
  const std::string page3_before = object_text(document, 3);
  const std::string page4_before = object_text(document, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = run<OpKind::ReplaceText>(document, ReplaceText{c.edits, {}});
    ASSERT_FALSE(refused);
    // Compared only up to the length of the expected text, since the last case gives the code
    // without its message.
    EXPECT_EQ(refused.error().substr(0, std::string(c.error).size()), c.error);
    EXPECT_EQ(object_text(document, 3), page3_before);
    // Matters most for the stale case, where page 4 had already been replaced and must be put
    // back.
    EXPECT_EQ(object_text(document, 4), page4_before);
  }
  // Runs that only meet do not overlap.
  ASSERT_TRUE(run<OpKind::ReplaceText>(
      document, ReplaceText{{replacement(refs[3], 0, 3, "1"), replacement(refs[3], 3, 4, "_")}, {}}));
  EXPECT_EQ(page_texts(document, kPage3).at(3), "1_two three");
}

}  // namespace text_edit
}  // namespace
}  // namespace osmirapdf::ops
