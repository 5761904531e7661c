// Runs of glyphs of a page's text objects: the measurements and refusals on glyphs
// made by hand, each refusal of a run on a small page that shows it, the fonts an edit
// names on the page and embeds, and on real files the text of every object against
// pdftotext and the lines of an object against mutool's blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/content/write/page_edit.hpp"
#include "osmirapdf/model/page_tree.hpp"
#include "osmirapdf/syntax/utf8.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/testing/pdffonts.hpp"
#include "osmirapdf/transaction.hpp"
#include "osmirapdf/content/edit/text_rewrite.hpp"
#include "osmirapdf/content/write_back.hpp"
#include "sessions.hpp"
#include "osmirapdf/ops/text/font_chain.hpp"
#include "osmirapdf/ops/text/text_runs.hpp"

namespace osmirapdf::ops {
namespace {
namespace text_runs {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;

TextGlyph glyph_at(double x, double y, double dx, double dy, std::string_view text, double size = 10) {
  TextGlyph glyph;
  glyph.origin = {x, y};
  glyph.advance = {dx, dy};
  glyph.text = text;
  glyph.size = size;
  glyph.font = text::FontObject{7, 0};
  return glyph;
}

// The pointers lead into the caller's vector, which has to outlive them and not grow meanwhile.
std::vector<const TextGlyph*> pointers(const std::vector<TextGlyph>& glyphs) {
  std::vector<const TextGlyph*> out;
  for (const TextGlyph& glyph : glyphs) out.push_back(&glyph);
  return out;
}

// Asks about a run made of all the glyphs given, in a font whose own reason is the second
// argument; leaving it out means the font itself raises no objection.
std::optional<std::uint8_t> editability(const std::vector<TextGlyph>& glyphs,
                                        std::optional<std::uint8_t> font_reason = std::nullopt) {
  DecodedFonts fonts;
  // The key has to match the font glyph_at sets and the one passed to run_editability, or the
  // reason would never be looked up.
  fonts[{7, 0}].reason = font_reason;
  std::vector<std::uint64_t> indexes(glyphs.size());
  for (std::size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
  return run_editability(fonts, glyphs, indexes, {7, 0});
}

TEST(RunGeometryTest, TextReadsGapsAsSpaces) {
  // The first glyph ends at x = 5. A second one at 8 leaves a gap of 3, 0.3 of the size, and reads
  // as a space; one at 6 leaves 0.1 and doesn't. A space at either side of the gap keeps a second
  // from being added. In the last case the gap along the line is 0, but the step of 12 across it
  // still parts the words.
  const struct {
    const char* name;
    std::vector<TextGlyph> glyphs;
    const char* text;
  } cases[] = {
      {"a gap of 0.3 of the size", {glyph_at(0, 0, 5, 0, "a"), glyph_at(8, 0, 5, 0, "b")}, "a b"},
      {"a gap of 0.1", {glyph_at(0, 0, 5, 0, "a"), glyph_at(6, 0, 5, 0, "b")}, "ab"},
      {"a space already there", {glyph_at(0, 0, 5, 0, "a "), glyph_at(20, 0, 5, 0, "b")}, "a b"},
      {"a glyph that is a space", {glyph_at(0, 0, 5, 0, "a"), glyph_at(20, 0, 5, 0, " b")}, "a b"},
      {"a gap across the line", {glyph_at(0, 0, 5, 0, "a"), glyph_at(5, -12, 5, 0, "b")}, "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_text(pointers(c.glyphs)), c.text) << c.name;
}

TEST(RunGeometryTest, ExtentRunsAlongTheWritingDirection) {
  EXPECT_EQ(run_extent({}), 0);
  // The advance (3, 4) has length 5, so the extent is a length along the writing and not a
  // difference in x.
  const std::vector<TextGlyph> one = {glyph_at(3, 4, 3, 4, "a")};
  EXPECT_DOUBLE_EQ(run_extent(pointers(one)), 5);
  // With no advance to give a direction, the writing is taken to run along x. The extent is then 4
  // - 1 = 3, and the step of 9 in y doesn't count.
  const std::vector<TextGlyph> still = {glyph_at(1, 0, 0, 0, "a"), glyph_at(4, 9, 0, 0, "b")};
  EXPECT_DOUBLE_EQ(run_extent(pointers(still)), 3);
  EXPECT_EQ(editability(still), std::nullopt);
  // The second glyph ends at (6, 6), so the extent is the distance from (0, 0), about 8.49, and
  // the direction is a unit vector.
  const std::vector<TextGlyph> sloped = {glyph_at(0, 0, 3, 3, "a"), glyph_at(3, 3, 3, 3, "b")};
  EXPECT_NEAR(run_extent(pointers(sloped)), std::hypot(6, 6), 1e-12);
  const model::Point direction = writing_direction(pointers(sloped));
  EXPECT_NEAR(direction.x, std::sqrt(0.5), 1e-12);
  EXPECT_EQ(writing_direction(pointers(still)).x, 1);
}

TEST(RunGeometryTest, RefusesRunsThatCannotBeRewritten) {
  // Each part of the sloped advance is about 3.54, which keeps its length at 5, as in the level
  // cases.
  const double r = std::sqrt(0.5) * 5;
  // Stepping back is measured from the origin of the glyph before, not from its end. At size 10,
  // an origin 2 behind is 0.2 of the size and allowed; 3 behind is 0.3, over the quarter, and
  // refused. In the turned case the second advance stands at a right angle to the first.
  const struct {
    const char* name;
    std::vector<TextGlyph> glyphs;
    std::optional<std::uint8_t> reason;
  } cases[] = {
      {"kerned back by less than a quarter", {glyph_at(0, 0, 5, 0, "a"), glyph_at(-2, 0, 5, 0, "b")}, std::nullopt},
      {"placed back further", {glyph_at(0, 0, 5, 0, "a"), glyph_at(-3, 0, 5, 0, "b")}, kBackwardText},
      {"on a slope of 45 degrees", {glyph_at(0, 0, r, r, "a"), glyph_at(r, r, r, r, "b")}, std::nullopt},
      {"one glyph turned against the slope", {glyph_at(0, 0, r, r, "a"), glyph_at(r, r, r, -r, "b")}, kTurnedText},
      {"Hebrew", {glyph_at(0, 0, 5, 0, "\u05D0"), glyph_at(5, 0, 5, 0, "\u05D1")}, kRightToLeftText},
      {"Arabic presentation forms", {glyph_at(0, 0, 5, 0, "\uFE8D")}, kRightToLeftText},
  };
  for (const auto& c : cases) EXPECT_EQ(editability(c.glyphs), c.reason) << c.name;

  // ActualText is told before the script, and the font's own reason before both.
  std::vector<TextGlyph> replaced = {glyph_at(0, 0, 5, 0, "\u05D0")};
  replaced[0].replacement = true;
  EXPECT_EQ(editability(replaced), kReplacedText);
  // Reason 0 is a real reason, unlike an empty optional, so code that tests the value instead of
  // its presence would fail here.
  EXPECT_EQ(editability(replaced, 0), 0);
  // A font the context never decoded says nothing.
  EXPECT_EQ(run_editability({}, replaced, std::vector<std::uint64_t>{0}, {7, 0}), std::nullopt);
}

// Length counts the data alone; the line break before endstream isn't part of it.
std::string stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Text objects in order: two Tj in one font; a font given directly; ActualText; a font
// whose codes map to Hebrew; a mirrored text matrix; a glyph kerned back a whole
// em and one kerned back less than a quarter of it; three lines of one Tj each.
const char* const kContent =
    "BT /F1 12 Tf 72 700 Td (Hello) Tj ( World) Tj ET\n"
    "BT /F2 12 Tf 72 680 Td (Direct) Tj ET\n"
    "/Span <</ActualText (X)>> BDC BT /F1 12 Tf 72 660 Td (abc) Tj ET EMC\n"
    "BT /F3 12 Tf 72 640 Td (ab) Tj ET\n"
    "BT /F1 12 Tf 1 0 0 -1 72 620 Tm (mir) Tj ET\n"
    "BT /F1 12 Tf 72 600 Td [(k) 1000 (b)] TJ ET\n"
    "BT /F1 12 Tf 72 580 Td [(o) 200 (k)] TJ ET\n"
    "BT /F1 12 Tf 14 TL 72 560 Td (one) Tj T* (two) Tj T* (three) Tj ET";

std::string runs_bytes() {
  // The codes 61 and 62, the letters a and b, map to U+05D0 and U+05D1. So the text (ab) in F3
  // reads as Hebrew, though its glyphs are Helvetica's.
  const std::string hebrew =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
      "endcodespacerange 2 beginbfchar <61> <05D0> <62> <05D1> endbfchar endcmap end end";
  kit::PdfFixture pdf;
  // F2 is a dictionary inside the page's resources and has no object number, which makes its run
  // one that can't be tied to a font. F1 and F3 are objects of their own.
  for (const auto& [number, body] : std::map<std::uint32_t, std::string>{
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
           "/F1 5 0 R /F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> /F3 6 0 R >> >> >>"},
       {4, stream(kContent)},
       {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
       {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 7 0 R >>"},
       {7, stream(hebrew)}}) {
    pdf.object(number, body);
  }
  // Size is one more than the highest object number, 7; an object added to the map above has to
  // raise it.
  pdf.table("/Size 8 /Root 1 0 R");
  return pdf.bytes();
}

// Each call opens a new session on the same bytes, so what one test edits can't reach another.
Document runs_document() {
  auto document = kit::open_session(runs_bytes(), testing::ops_services());
  EXPECT_TRUE(document);
  return std::move(*document);
}

records::ElementId first_page(const Document& document) {
  auto pages = model::read_page_tree(document.reader());
  EXPECT_TRUE(pages && !pages->ids.empty());
  return pages->ids.front();
}

// The object whose glyphs read as the text, by its run_text.
std::uint32_t object_showing(const PageTextContext& context, std::string_view text) {
  // The comparison is with run_text, where gaps have become spaces. So an object is asked for as
  // "k b" or "one two three", though its strings hold no such spaces.
  for (const auto& [object, indexes] : context.object_glyphs) {
    std::vector<const TextGlyph*> glyphs;
    for (const std::uint64_t index : indexes) glyphs.push_back(&context.glyphs[index]);
    if (run_text(glyphs) == text) return object;
  }
  ADD_FAILURE() << "no object shows " << text;
  // Only reached after the failure above; the value lets the function return.
  return 0;
}

TEST(TextRunTest, ResolvesRunsOfOneShowOperatorAndFont) {
  Document document = runs_document();
  auto context = page_text_context(document, first_page(document));
  ASSERT_TRUE(context) << context.error().message();
  const std::uint32_t hello = object_showing(*context, "Hello World");
  // The range leaves out its end. "Hello World" has 11 glyphs, 0 to 5 from the first Tj and 5 to
  // 11 from the second, so 4..6 crosses operators, while an empty range, a reversed one and one
  // past 11 share a message. In "k b" the k is 6 points wide and the kerning takes back 12, so b
  // starts 6 points behind k's origin, over the quarter of 12, which is 3.
  const struct {
    const char* object;
    std::uint32_t start, end;
    const char* code;  // empty: resolved
    const char* message;
    std::optional<std::uint8_t> reason;
  } cases[] = {
      {"Hello World", 0, 5, "", "", {}},
      {"Hello World", 5, 11, "", "", {}},
      {"Hello World", 0, 0, "invalid-op", "the run's glyphs aren't among the object's", {}},
      {"Hello World", 3, 2, "invalid-op", "the run's glyphs aren't among the object's", {}},
      {"Hello World", 10, 12, "invalid-op", "the run's glyphs aren't among the object's", {}},
      {"Hello World", 4, 6, "invalid-op", "the run's glyphs aren't drawn by one show operator", {}},
      {"Direct", 0, 1, "invalid-op", "the run's glyphs aren't in one font", {}},
      {"abc", 0, 1, "content-not-editable", "", kReplacedText},
      {"\u05D0\u05D1", 0, 2, "content-not-editable", "", kRightToLeftText},
      {"k b", 0, 2, "content-not-editable", "", kBackwardText},
      {"ok", 0, 2, "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.object) + " " + std::to_string(c.start) + ".." + std::to_string(c.end));
    // F2 never gets as far as a decoding kept by object number, so the count after the loop is 2,
    // for F1 and F3.
    const auto run = resolve_text_run(*context, document, object_showing(*context, c.object), c.start, c.end);
    if (std::string_view(c.code).empty()) {
      ASSERT_TRUE(run) << run.error().message();
      EXPECT_EQ(run->run_glyphs.size(), c.end - c.start);
      continue;
    }
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().code(), c.code);
    // The refusals with a reason have no message in the table; the comparison of reasons below
    // tells them apart.
    if (!std::string_view(c.message).empty()) {
      EXPECT_EQ(run.error().message(), c.message);
    }
    EXPECT_EQ(run.error().not_editable_reason(), c.reason);
  }
  // Every run above in F1 shares one decoding.
  EXPECT_EQ(context->decoded_fonts.size(), 2u);

  const auto run = resolve_text_run(*context, document, hello, 6, 11);
  ASSERT_TRUE(run);
  // The range starts at 6 to leave out the space at 5. The extent of "World" is the sum of its
  // widths, 2611 thousandths, times 12 points: 31.332.
  const auto info = text_run_info(*context, hello, 6, 11, *run);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->text, "World");
  EXPECT_EQ(info->font_name, "Helvetica");
  EXPECT_DOUBLE_EQ(info->size, 12);
  EXPECT_NEAR(info->direction.x, 1, 1e-12);
  // Helvetica's W, o, r, l and d at 12 points.
  EXPECT_NEAR(info->extent, (944 + 556 + 333 + 222 + 556) * 0.012, 1e-9);
  EXPECT_NEAR(info->origin.y, 700, 1e-9);
  // The entries cover the whole object and not just the five glyphs of the run, since
  // rewrite_text_object takes them together with the run's range. Entry 5 is the space between the
  // words.
  EXPECT_EQ(info->glyph_entries.size(), 11u);
  EXPECT_DOUBLE_EQ(info->glyph_entries[5].width, 278);
  EXPECT_EQ(info->glyph_entries[5].word_space, 1);
  EXPECT_FALSE(info->tagged);

  // Ordinals count from 0, so the number of objects is the first one that names nothing.
  EXPECT_EQ(object_at_ordinal(*context, static_cast<std::uint32_t>(context->content.objects.size())).error().code(),
            "content-object-stale");
  EXPECT_EQ(page_text_context(document, records::ElementId{}).error().code(), "unknown-page");
}

TEST(TextRunTest, MirroredGlyphsAndLines) {
  Document document = runs_document();
  auto context = page_text_context(document, first_page(document));
  ASSERT_TRUE(context);
  // A mirrored run resolves without an error. Its matrix flips the glyphs upside down while the
  // advances still go to the right, so tests of the advances don't see it. A caller that needs
  // upright glyphs has to ask check_glyph_orientation as well.
  const auto mirrored = resolve_text_run(*context, document, object_showing(*context, "mir"), 0, 3);
  ASSERT_TRUE(mirrored);
  const auto turned = check_glyph_orientation(context->glyphs, mirrored->run_glyphs);
  ASSERT_FALSE(turned);
  EXPECT_EQ(turned.error().not_editable_reason(), kTurnedText);
  const auto upright = resolve_text_run(*context, document, object_showing(*context, "Hello World"), 0, 5);
  EXPECT_TRUE(check_glyph_orientation(context->glyphs, upright->run_glyphs));

  const std::vector<TextLine> lines = text_lines(*context, object_showing(*context, "one two three"));
  ASSERT_EQ(lines.size(), 3u);
  // Each T* moves down by the leading of 14. Baselines are measured from the first line, 0, -14
  // and -28, and the shows are numbered within the object.
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].first_show, i);
    EXPECT_EQ(lines[i].last_show, i);
    EXPECT_NEAR(lines[i].baseline, -14.0 * i, 1e-9);
    EXPECT_DOUBLE_EQ(lines[i].size, 12);
  }
  const std::vector<TextLine> two_shows = text_lines(*context, object_showing(*context, "Hello World"));
  // Two show operators on one baseline make one line, from show 0 to show 1.
  ASSERT_EQ(two_shows.size(), 1u);
  EXPECT_EQ(two_shows[0].last_show, 1u);
  // An object that isn't on the page gives no lines rather than an error.
  EXPECT_TRUE(text_lines(*context, 9999).empty());
}

TEST(TextRunTest, UsedFallbacksAreNamedOnThePageAndEmbedded) {
  Document document = runs_document();
  // The page and font objects are changed inside a transaction, which the end of the test aborts.
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  auto chain = build_font_chain({}, "Helvetica", {build::StandardFont::Courier, build::StandardFont::Times});
  ASSERT_TRUE(chain);
  // Encoding one letter marks Times, index 1, as used. Courier stays unmarked, so it gets neither
  // a name on the page nor an embedded font.
  ASSERT_TRUE(encode_with_chain_font(*chain, 1, "é"));
  auto entry = find_page_by_id(document, first_page(document));
  ASSERT_TRUE(entry);
  auto edit = content::open_page_edit(document.store(), *entry);
  ASSERT_TRUE(edit);
  const auto names = add_chain_fonts_to_page(document.store(), *chain, *edit);
  ASSERT_TRUE(names) << names.error().message();
  ASSERT_EQ(names->size(), 1u);
  // The keys are indexes in the chain, so Times keeps 1 although it is the only font named.
  EXPECT_EQ(names->begin()->first, 1u);
  EXPECT_EQ(names->begin()->second, "Ft1");
  // The page was given its reference before the font is finished, so the object number named there
  // has to be the one this step reports. The check of object 3 below compares the two.
  const auto embedded = finish_font_embedding(chain->set, document.store());
  ASSERT_TRUE(embedded) << embedded.error().message();
  ASSERT_EQ(embedded->size(), 1u);
  const std::string font = testing::object_text(document, (*embedded)[0].font.number);
  EXPECT_NE(font.find("/Times-Roman"), std::string::npos) << font;
  const std::string page = testing::object_text(document, 3);
  EXPECT_NE(page.find("/Ft1 " + std::to_string((*embedded)[0].font.number) + " 0 R"), std::string::npos) << page;
  (void)abort(document);
}

// The whole path a text edit takes, on the page above: the run World becomes new text
// whose arrow and Cyrillic letter only the DejaVuSans fallback has; the page saved as an update
// lists the fallback as an embedded subset with its ToUnicode, and pdftotext reads the
// new text in place of the old with the rest of the page.
TEST(TextRunTest, TextDrawnWithAFallbackReadsBackFromTheSavedPage) {
  // Any id will do, as long as the chain below asks for the same one.
  BlobId blob{};
  blob.fill(9);
  const Blobs blobs{
      {blob, std::make_shared<const syntax::Bytes>(kit::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))}};
  // The services are listed here instead of taken from ops_services, with the save services among
  // them: the save at the end has to give a WrittenSave.
  auto opened = kit::open_session(runs_bytes(), DocumentServices{model::model_services(), edit_services(),
                                                                  change_record_services(),
                                                                  std::make_shared<save::SessionSaveServices>()});
  ASSERT_TRUE(opened);
  Document& document = *opened;
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));

  auto context = page_text_context(document, first_page(document));
  ASSERT_TRUE(context);
  const std::uint32_t object = object_showing(*context, "Hello World");
  const auto run = resolve_text_run(*context, document, object, 6, 11);
  ASSERT_TRUE(run);
  const auto info = text_run_info(*context, object, 6, 11, *run);
  ASSERT_TRUE(info);
  // A reference into the context's decoded fonts, so the context has to live until the text is
  // encoded. The font is there because resolving the run came first.
  const DecodedFont& font = *find_decoded_font(context->decoded_fonts, run->font.first, run->font.second);
  // Times comes before DejaVuSans and lacks both the arrow and the Cyrillic letter, so the test
  // also shows that a font passed over leaves no trace in the file.
  auto chain = build_font_chain(blobs, info->font_name, {build::StandardFont::Times, blob});
  ASSERT_TRUE(chain);
  const auto segments = split_text_by_font("W\u00F6rld \u2192 \u0416 x", font, info->font_name, *chain);
  ASSERT_TRUE(segments);
  // The pieces are "Wörld " in the run's font, "→ Ж " in DejaVuSans, and "x" in the run's font
  // again. The space between the arrow and the letter stays with the piece it follows.
  ASSERT_EQ(segments->size(), 3u);
  std::vector<content::TextPiece> pieces;
  // The pieces keep the order of the segments; the font name set below relies on the chain's piece
  // being the second. Encoding with the chain also marks the font used, so the loop has to run
  // before the fonts are added to the page.
  for (const TextSegment& segment : *segments) {
    content::TextPiece piece;
    if (segment.uses_chain) {
      auto glyphs = encode_with_chain_font(*chain, segment.chain_index, segment.text);
      ASSERT_TRUE(glyphs);
      piece.glyphs = std::move(*glyphs);
    } else {
      auto glyphs = encode_with_run_font(font, info->font_name, segment.text);
      ASSERT_TRUE(glyphs);
      piece.glyphs = std::move(*glyphs);
    }
    pieces.push_back(std::move(piece));
  }
  EXPECT_EQ(substitution_list(*segments, *chain),
            (std::vector<Substitution>{{"\u2192 \u0416 ", "DejaVuSans", true}}));

  auto entry = find_page_by_id(document, first_page(document));
  ASSERT_TRUE(entry);
  auto edit = content::open_page_edit(document.store(), *entry);
  ASSERT_TRUE(edit);
  const auto names = add_chain_fonts_to_page(document.store(), *chain, *edit);
  ASSERT_TRUE(names);
  ASSERT_EQ(names->size(), 1u);  // Times drew nothing
  // Only the chain's piece gets a resource name. The others leave the font unset and are drawn in
  // the run's own.
  pieces[1].font = names->at(1);
  // The rewrite changes the context's content in place, and the next step serializes that same
  // content. The range 6 to 11 has to be the one the run was resolved with.
  const content::RewriteResult rewritten =
      content::rewrite_text_object(context->content, object, info->glyph_entries, 6, 11, pieces, false);
  ASSERT_TRUE(std::holds_alternative<content::rewrite_result::Rewritten>(rewritten));
  const auto outputs = content::serialize_page_content(context->content, false);
  // The new streams take the place of the ones the content was read from, so the segments passed
  // are those of the context.
  ASSERT_TRUE(content::replace_content_streams(*edit, context->content.segments, outputs));
  // Comes after all text is encoded, since the subset and its ToUnicode depend on the glyphs used,
  // and before the commit, so the font is saved with the page that names it.
  ASSERT_TRUE(finish_font_embedding(chain->set, document.store()));
  ASSERT_TRUE(commit(document));

  auto written = handle_save(document, SaveChoices{});
  ASSERT_TRUE(written) << written.error().message();
  kit::TempDir dir;
  const fs::path file = dir.path() / "edited.pdf";
  // The save gives only the bytes of the update, so the file is the original with the update after
  // it. The cast to a reference throws if the save gave a result of another kind.
  kit::write_file(file, runs_bytes() + *dynamic_cast<const save::WrittenSave&>(**written).bytes);
  EXPECT_TRUE(kit::qpdf_succeeded(kit::run_command({"qpdf", "--check", file.string()})));
  const std::vector<kit::PdffontsRow> fonts = kit::pdffonts_rows(file);
  // An embedded subset carries a tag before its name, so the name is compared without it.
  const auto dejavu = std::find_if(fonts.begin(), fonts.end(), [](const kit::PdffontsRow& row) {
    return kit::without_subset_tag(row.name) == "DejaVuSans";
  });
  ASSERT_NE(dejavu, fonts.end());
  EXPECT_TRUE(dejavu->embedded && dejavu->subset && dejavu->to_unicode);
  // The fallback that drew nothing is not in the file.
  EXPECT_FALSE(std::any_of(fonts.begin(), fonts.end(),
                           [](const kit::PdffontsRow& row) { return row.name == "Times-Roman"; }));
  const std::string text = kit::run_command({"pdftotext", "-raw", file.string(), "-"}).output;
  // Finding the whole phrase shows that "Hello " was left as it was and that the three pieces
  // follow one another on its line. The next check looks for text of another object, which the
  // edit must not touch.
  EXPECT_NE(text.find("Hello W\u00F6rld \u2192 \u0416 x"), std::string::npos) << text;
  EXPECT_NE(text.find("one"), std::string::npos);
}

// What a user reads: every object's text, in content order, against pdftotext's raw
// order, white space aside; and the lines of each object that mutool keeps as one
// block of its own against that block's lines.
std::string without_space(std::string_view text) {
  std::string out;
  // Goes by code point and not by byte, since the characters past ASCII left out here take two or
  // three bytes in UTF-8.
  for (const char32_t c : syntax::utf8_to_code_points(text)) {
    // pdftotext leaves out what maps to no character, and the circle of TeX's
    // copyright sign (cmsy's circlecopyrt, U+20DD), a name it does not know.
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f' && c != 0xA0 && c != 0xFFFD &&
        c != 0x20DD) {
      syntax::append_utf8(out, c);
    }
  }
  return out;
}

struct CorpusPages {
  fs::path file;
  std::vector<int> pages;  // from 1
};

double stext_number(std::string_view line, std::string_view name) {
  // The leading space and the closing =" make the key match a whole attribute name, so asking for
  // x doesn't stop at the end of bbox.
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nan("");
  // The copy gives strtod a string that ends in a zero, which a view doesn't promise; the number
  // itself ends at the closing quote.
  return std::strtod(std::string(line.substr(at + key.size())).c_str(), nullptr);
}

// mutool's blocks of one page: the origins of their characters and their line count.
struct StextBlock {
  std::vector<model::Point> origins;
  std::size_t lines = 0;
};

// Reads the output line by line rather than as XML, which relies on mutool starting each block,
// line and char element on a line of its own. Lines and characters count for the block opened
// last.
std::vector<StextBlock> stext_blocks(const fs::path& file, int page) {
  const auto made = kit::cached_command({"mutool", "draw", "-q", "-F", "stext", "-o", "-", file.string(),
                                         std::to_string(page)});
  std::vector<StextBlock> blocks;
  std::size_t start = 0;
  const std::string& xml = made.output;
  while (start < xml.size()) {
    std::size_t end = xml.find('\n', start);
    // The last line may lack a line break. The end is then the end of the text, and the next start
    // lies past it, which ends the loop.
    if (end == std::string::npos) end = xml.size();
    const std::string_view line = std::string_view(xml).substr(start, end - start);
    start = end + 1;
    if (line.starts_with("<block")) {
      blocks.emplace_back();
    } else if (line.starts_with("<line") && !blocks.empty()) {
      ++blocks.back().lines;
    } else if (line.starts_with("<char") && !blocks.empty() && line.find("c=\" \"") == std::string_view::npos) {
      // Spaces are left out above because mutool can add spaces of its own, which stand at no
      // glyph's origin and would make the block look unmatched.
      blocks.back().origins.push_back({stext_number(line, "x"), stext_number(line, "y")});
    }
  }
  return blocks;
}

// Blocks whose characters are all of one object, and that object's only block:
// there mutool's lines are the object's lines. Gives how many agree of how many.
std::pair<std::size_t, std::size_t> compare_lines(const PageTextContext& context, const fs::path& file, int page) {
  // The records' origins are in the view, where mutool's are.
  std::map<std::pair<long, long>, std::uint32_t> object_at;
  // Origins are rounded to a tenth of a unit, so 100.26 becomes 1003, and the same rounding below
  // lets small differences between the two programs meet. Where two glyphs share a rounded origin,
  // the later one's object stays in the map.
  for (std::size_t i = 0; i < context.glyphs.size(); ++i) {
    // The records go in step with the glyphs: the same index is the same glyph.
    const model::Point origin = (*context.records)[i].origin;
    if (context.glyphs[i].object) object_at[{std::lround(origin.x * 10), std::lround(origin.y * 10)}] = *context.glyphs[i].object;
  }
  std::map<std::uint32_t, std::vector<std::size_t>> blocks_of;
  std::vector<std::optional<std::uint32_t>> object_of_block;
  const std::vector<StextBlock> blocks = stext_blocks(file, page);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    std::set<std::uint32_t> objects;
    bool unmatched = false;
    for (const model::Point origin : blocks[b].origins) {
      const auto found = object_at.find({std::lround(origin.x * 10), std::lround(origin.y * 10)});
      if (found == object_at.end()) {
        unmatched = true;
      } else {
        objects.insert(found->second);
      }
    }
    // Filled for mixed and unmatched blocks too. An object seen in blocks 0 and 4 then has two
    // entries and is passed over below, even if one of those blocks holds nothing else.
    for (const std::uint32_t object : objects) blocks_of[object].push_back(b);
    // One character without a match is enough to leave the block out, and so is a block with no
    // characters, whose set of objects is empty.
    object_of_block.push_back(objects.size() == 1 && !unmatched ? std::optional(*objects.begin()) : std::nullopt);
  }
  std::size_t agree = 0;
  std::size_t compared = 0;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (!object_of_block[b] || blocks_of[*object_of_block[b]].size() != 1) continue;
    ++compared;
    const std::size_t ours = text_lines(context, *object_of_block[b]).size();
    if (ours == blocks[b].lines) {
      ++agree;
    } else {
      // A failure here doesn't stop the loop, so every block that differs is told, and the counts
      // stay complete.
      ADD_FAILURE() << "block " << b << ": mutool " << blocks[b].lines << " lines, ours " << ours;
    }
  }
  return {agree, compared};
}

// Returns nothing so that ASSERT can be used; a failed one leaves this file and lets the caller go
// on to the next.
void compare_page_texts(const CorpusPages& sample) {
  SCOPED_TRACE(sample.file.filename().string());
  auto document = kit::open_session(kit::read_file(sample.file), testing::ops_services());
  ASSERT_TRUE(document);
  auto tree = model::read_page_tree(document->reader());
  ASSERT_TRUE(tree);
  std::size_t agreed = 0;
  std::size_t blocks = 0;
  for (const int page : sample.pages) {
    SCOPED_TRACE("page " + std::to_string(page));
    // Pages count from 1 and ids from 0, so page 101 is ids[100].
    auto context = page_text_context(*document, tree->ids[static_cast<std::size_t>(page - 1)]);
    ASSERT_TRUE(context) << context.error().message();
    // Text that forms draw belongs to no object of the page: the pages are chosen
    // without it.
    EXPECT_TRUE(std::all_of(context->glyphs.begin(), context->glyphs.end(),
                            [](const TextGlyph& glyph) { return glyph.object.has_value(); }));
    std::string ours;
    // Goes through the content's list of objects, not the map of glyphs, because pdftotext -raw
    // keeps content order and the texts are joined before they are compared. Objects without
    // glyphs, such as paths and images, are passed over.
    for (const content::ContentObject& object : context->content.objects) {
      const auto listed = context->object_glyphs.find(object.id);
      if (listed == context->object_glyphs.end()) continue;
      std::vector<const TextGlyph*> glyphs;
      for (const std::uint64_t index : listed->second) glyphs.push_back(&context->glyphs[index]);
      ours += run_text(glyphs);
    }
    const auto theirs = kit::cached_command({"pdftotext", "-raw", "-f", std::to_string(page), "-l",
                                             std::to_string(page), sample.file.string(), "-"});
    ASSERT_EQ(theirs.exit_code, 0);
    EXPECT_EQ(without_space(ours), without_space(theirs.output));
    const auto [agree, compared] = compare_lines(*context, sample.file, page);
    agreed += agree;
    blocks += compared;
  }
  ::testing::Test::RecordProperty(sample.file.stem().string() + "_lines", std::to_string(agreed) + "/" + std::to_string(blocks));
  // A page set in one text object (TeX's, weasyprint's) has no block of its own.
  if (sample.file.filename() == "reportlab-userguide.pdf") {
    // Without a lower limit the comparison of lines would also pass if no block could be compared
    // at all.
    EXPECT_GT(blocks, 10u);
  }
}

TEST(TextRunCorpusTest, ObjectTextsReadAsPdftotextReadsThePage) {
  kit::TempDir dir;
  const fs::path html = dir.path() / "page.html";
  // The stream is a temporary that closes at the end of the statement, so the whole page is on
  // disk before weasyprint reads it. The bold and slanted words bring several fonts into one
  // paragraph, and its length makes it break into lines.
  std::ofstream(html) << "<html><body><h1>A heading</h1><p>Some <b>bold</b> and <i>slanted</i> words, "
                         "kept in one paragraph that runs over more than one line of the page so that "
                         "the lines break.</p><p>Total 100</p></body></html>";
  const fs::path made = dir.path() / "page.pdf";
  ASSERT_EQ(kit::run_command({"weasyprint", "-q", html.string(), made.string()}).exit_code, 0);
  for (const CorpusPages& sample : {CorpusPages{kit::corpus_file("asymptote.pdf"), {2, 7, 40, 101}},
                                    CorpusPages{kit::corpus_file("reportlab-userguide.pdf"), {2, 9, 30, 77}},
                                    CorpusPages{made, {1}}}) {
    compare_page_texts(sample);
  }
}

}  // namespace text_runs
}  // namespace
}  // namespace osmirapdf::ops
