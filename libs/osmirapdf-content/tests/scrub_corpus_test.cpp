// The sanitiser's content scrub on real pages, saved as an update and read back by the
// trusted tools. On a sampled page of every corpus file, a few paths, images and forms
// are deleted, every second glyph is cut from a few text objects, marked content is
// unmarked, marked points dropped and property lists stripped, all in one scrub: no
// pixel changes outside what was deleted or cut (grown by 2 pixels) in either
// renderer, the page's marked content still balances, and each property list lost
// only its replacement texts. On a tagged fixture pdftotext no longer shows what went.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/content/write/scrub.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "support/glyph_table.hpp"
#include "support/object_edit.hpp"

namespace osmirapdf::content {
namespace {
namespace scrub_corpus {

namespace fs = std::filesystem;
using osmirapdf::testing::PixelRect;
using osmirapdf::testing::cached_command;
using testing::GlyphPage;
using testing::Sample;

// What a walk of a saved page raises and the content it read.
struct Reread {
  PageContent content;
  std::size_t unbalanced_marked = 0;
};

std::optional<Reread> reread(const std::string& pdf, std::size_t index) {
  cos::ObjectStore store = testing::open_store(pdf);
  auto tree = model::read_page_tree(store.reader());
  if (!tree) return std::nullopt;
  const model::PageHandle page = model::page_at(*tree, index);
  auto content = load_page_content(store.reader(), page.entry->dict, *page.id);
  if (!content) return std::nullopt;
  struct Counter final : ContentVisitor {
    void on_warning(const cos::Warning& warning) override {
      count += warning.code() == cos::WarningCode::ContentUnbalancedMarked;
    }
    std::size_t count = 0;
  } counter;
  const syntax::SharedObject resources = model::inherited_resources(page).value_or(nullptr);
  auto walked = walk_content(WalkContext(store.reader(), counter), content->source_text, resources,
                             ContentLocation{});
  if (!walked) return std::nullopt;
  return Reread{std::move(*content), counter.count};
}

syntax::Dictionary stripped(syntax::Dictionary properties) {
  for (const char* key : {"ActualText", "Alt", "E"}) syntax::dict_remove(properties, key);
  return properties;
}

bool inside_object(const PageContent& content, std::uint64_t index) {
  return std::any_of(content.objects.begin(), content.objects.end(), [&](const ContentObject& object) {
    return object.first_op <= index && index < object.end_op;
  });
}

// Every inline property list of the scrubbed page is one of the old page's, in order,
// without its replacement texts; inside an object the scrub did not rebuild it may keep
// them.
void expect_stripped_property_lists(const PageContent& before, const PageContent& after) {
  std::vector<const syntax::Dictionary*> old_lists;
  for (const ContentOp& op : before.ops) {
    if (op.operator_text == "BDC" && op.operands.size() > 1 && op.operands[1].as_dictionary()) {
      old_lists.push_back(op.operands[1].as_dictionary());
    }
  }
  std::size_t next = 0;
  for (std::uint64_t i = 0; i < after.ops.size(); ++i) {
    const ContentOp& op = after.ops[i];
    if (op.operator_text != "BDC" || op.operands.size() < 2 || !op.operands[1].as_dictionary()) continue;
    const syntax::Dictionary& list = *op.operands[1].as_dictionary();
    const bool may_keep = inside_object(after, i);
    while (next < old_lists.size() && !(stripped(*old_lists[next]) == list ||
                                        (may_keep && *old_lists[next] == list))) {
      ++next;
    }
    ASSERT_LT(next, old_lists.size()) << "property list of operation " << i << " is not an old one stripped";
    ++next;
  }
}

bool shows_text_in_form(const GlyphPage& page, const ContentObject& object) {
  return std::any_of(page.shown.begin(), page.shown.end(), [&](const testing::ShownGlyphs& shown) {
    return shown.in_form && shown.op && *shown.op == object.first_op;
  });
}

// Up to `count` objects of the kinds, spread over the page.
std::vector<const ContentObject*> spread(std::vector<const ContentObject*> all, std::size_t count) {
  if (all.size() <= count) return all;
  std::vector<const ContentObject*> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(all[i * all.size() / count]);
  return out;
}

// The request a sanitiser might make of the page, and the pixels it may change.
ScrubRequest request_for(const GlyphPage& page, std::vector<PixelRect>& allowed) {
  ScrubRequest request;
  std::vector<const ContentObject*> drawings, texts;
  for (const ContentObject& object : page.content.objects) {
    if (!object.bounds) continue;
    if (object.kind == ContentObjectKind::Text) {
      // As in the glyph removal checks, tables with fractional widths are left out:
      // mutool keeps widths as integers and would draw the rest off by the fraction.
      const auto table = testing::object_glyph_table(page, object);
      if (table && table->size() >= 2 &&
          std::none_of(table->begin(), table->end(),
                       [](const GlyphEntry& entry) { return entry.width != std::trunc(entry.width); })) {
        texts.push_back(&object);
      }
    } else if (object.kind != ContentObjectKind::Shading && !shows_text_in_form(page, object)) {
      drawings.push_back(&object);
    }
  }
  for (const ContentObject* object : spread(drawings, 4)) {
    request.delete_objects.insert(object->id);
    allowed.push_back(testing::grown(*object->bounds, 2));
  }
  for (const ContentObject* object : spread(texts, 3)) {
    GlyphCut cut{*testing::object_glyph_table(page, *object), {}};
    cut.mask.assign(cut.glyphs.size(), 0);
    for (std::size_t i = 1; i < cut.mask.size(); i += 2) cut.mask[i] = 1;
    request.glyph_removals.emplace(object->id, std::move(cut));
    // The locator measures text by its advances, which the ink of slanted or
    // justified text overhangs; the rest of a line keeps its place (the glyph removal
    // checks measure that), so the band of the object's lines may change.
    PixelRect band = testing::grown(*object->bounds, 2);
    band.x0 = 0;
    band.x1 = std::numeric_limits<int>::max();
    allowed.push_back(band);
  }
  for (std::size_t q = 0; q < page.content.sequences.size(); ++q) {
    request.strip_alt_text.insert(q);
    // Optional content stays marked, or what it hides would show.
    if (q % 2 == 1 && page.content.sequences[q].tag != "OC") request.unmark_sequences.insert(q);
  }
  for (std::uint64_t i = 0; i < page.content.ops.size(); ++i) {
    const syntax::BytesView text = page.content.ops[i].operator_text;
    if (text == "MP" || text == "DP") request.drop_ops.insert(i);
  }
  return request;
}

// Refused objects are where they were with the same operations.
void expect_refused_untouched(const PageContent& before, const PageContent& after,
                              const std::vector<ScrubRefusal>& refusals) {
  for (const ScrubRefusal& refusal : refusals) {
    const ContentObject* old = find_content_object(before, refusal.id);
    const ContentObject* now = find_content_object(after, refusal.id);
    ASSERT_TRUE(old && now) << "refused object " << refusal.id;
    ASSERT_EQ(old->end_op - old->first_op, now->end_op - now->first_op);
    for (std::uint64_t i = 0; i < old->end_op - old->first_op; ++i) {
      EXPECT_EQ(before.ops[old->first_op + i].operands, after.ops[now->first_op + i].operands);
      EXPECT_EQ(before.ops[old->first_op + i].source.has_value(), after.ops[now->first_op + i].source.has_value());
    }
  }
}

void check_file(const fs::path& source) {
  osmirapdf::testing::TempDir dir;
  Sample sample = testing::flattened_sample(source);
  cos::ObjectStore store = testing::open_store(sample.base);
  auto tree = model::read_page_tree(store.reader());
  ASSERT_TRUE(tree) << tree.error().message();
  if (tree->page_count() == 0) return;
  const std::size_t index = tree->page_count() / 2;
  if (!tree->pages[index].object) return;
  const auto before = reread(sample.base, index);
  ASSERT_TRUE(before);

  std::vector<PixelRect> allowed;
  std::optional<PageContent> original;
  const auto saved = testing::saved_after_edit(sample.base, index, [&](GlyphPage& page) {
    if (page.geometry.user_unit != 1) return false;
    const ScrubRequest request = request_for(page, allowed);
    if (request.empty()) return false;
    original = page.content;
    const std::vector<ScrubRefusal> refusals = scrub_page_content(page.content, request);
    expect_refused_untouched(*original, page.content, refusals);
    return true;
  });
  if (!saved) return;
  testing::draw_before(sample, index);
  const fs::path after_file = dir.path() / "after.pdf";
  osmirapdf::testing::write_file(after_file, *saved);
  std::vector<std::optional<osmirapdf::testing::Pixmap>> after;
  for (const auto renderer : testing::kRenderers) {
    after.push_back(osmirapdf::testing::render_page(renderer, after_file, static_cast<int>(index) + 1));
  }
  testing::expect_changed_only_in(sample, after, allowed);

  const auto again = reread(*saved, index);
  ASSERT_TRUE(again);
  EXPECT_LE(again->unbalanced_marked, before->unbalanced_marked);
  expect_stripped_property_lists(*original, again->content);
}

constexpr std::size_t kShards = 8;

class ScrubCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ScrubCorpusTest, WhatTheScrubLeavesDrawsAsBefore) {
  const auto files = osmirapdf::testing::corpus_shard(GetParam(), kShards);
  if (files.empty()) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    check_file(file);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ScrubCorpusTest, ::testing::Range<std::size_t>(0, kShards));


// A tagged page: text with replacement texts, a paragraph, a figure wrapped in its
// own marked content, a triangle painted while a clip waits (what follows is clipped
// to it), and a stray f at the end.
constexpr const char* kTagged =
    "/Span <</ActualText (Secret) /Alt (Hidden) /E (abbr) /Lang (en) /MCID 0>> BDC "
    "BT /F1 12 Tf 1 0 0 1 10 170 Tm (Visible) Tj ET EMC "
    "/P <</MCID 1>> BDC BT /F1 12 Tf 1 0 0 1 10 150 Tm (ABCDEF) Tj ET EMC "
    "0 0 1 rg /Figure <</MCID 2 /Alt (A figure)>> BDC 10 100 30 30 re f EMC "
    "60 60 10 10 re W 1 0 0 rg 50 50 m 90 50 l 90 90 l h f "
    "0 g 0 0 200 200 re f f";

std::string shown_text(const fs::path& file) { return cached_command({"pdftotext", file.string(), "-"}).output; }

TEST(ScrubFixtureTest, TaggedContentIsScrubbedAndTheRestDrawsAsBefore) {
  osmirapdf::testing::TempDir dir;
  Sample sample{dir.path() / "base.pdf", testing::helvetica_document(kTagged), 0, {}};
  osmirapdf::testing::write_file(sample.base_file, sample.base);
  ASSERT_NE(shown_text(sample.base_file).find("Secret"), std::string::npos);
  testing::draw_before(sample, 0);

  std::vector<PixelRect> allowed;
  std::vector<ScrubRefusal> refusals;
  const auto saved = testing::saved_after_edit(sample.base, 0, [&](GlyphPage& page) {
    ScrubRequest request;
    // 3 is the clip, which cannot go on its own; 4 the triangle it clips to.
    request.delete_objects = {2, 3, 4};
    const auto table = testing::object_glyph_table(page, page.content.objects.at(1));
    if (!table || table->size() != 6) return false;
    request.glyph_removals[1] = GlyphCut{*table, {0, 1, 0, 1, 0, 1}};
    request.unmark_sequences = {1};
    request.drop_ops = {page.content.ops.size() - 1};
    request.strip_alt_text = {0, 2};
    PixelRect line = testing::grown(*page.content.objects.at(1).bounds, 2);
    line.x0 = 0;
    line.x1 = std::numeric_limits<int>::max();
    allowed = {testing::grown(*page.content.objects.at(2).bounds, 2),
               testing::grown(*page.content.objects.at(4).bounds, 2), line};
    refusals = scrub_page_content(page.content, request);
    return true;
  });
  ASSERT_TRUE(saved);
  EXPECT_EQ(refusals, (std::vector<ScrubRefusal>{{3, ContentEditRefusal::Clips}}));
  const fs::path after_file = dir.path() / "after.pdf";
  osmirapdf::testing::write_file(after_file, *saved);
  std::vector<std::optional<osmirapdf::testing::Pixmap>> after;
  for (const auto renderer : testing::kRenderers) after.push_back(osmirapdf::testing::render_page(renderer, after_file, 1));
  testing::expect_changed_only_in(sample, after, allowed);
  // The clip is still the triangle with the rectangle: black inside the triangle and
  // outside the rectangle, white beside it.
  for (const auto& drawn : after) {
    ASSERT_TRUE(drawn);
    EXPECT_LT(drawn->at(85, 145)[0], 40);
    EXPECT_GT(drawn->at(150, 150)[0], 215);
  }

  const std::string shown = shown_text(after_file);
  EXPECT_NE(shown.find("Visible"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Secret"), std::string::npos) << shown;
  std::string capitals;
  for (const char c : shown) {
    if (c >= 'A' && c <= 'Z') capitals.push_back(c);
  }
  EXPECT_EQ(capitals, "VACE");

  const auto again = reread(*saved, 0);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->unbalanced_marked, 0u);
  ASSERT_EQ(again->content.sequences.size(), 1u);
  const ContentOp& span = again->content.ops[again->content.sequences[0].opening];
  ASSERT_EQ(span.operands.size(), 2u);
  EXPECT_EQ(span.operands[1], syntax::Object(syntax::Dictionary{{syntax::Name("Lang"), syntax::PdfString{"en"}},
                                                                {syntax::Name("MCID"), syntax::Object(0)}}));
}

}  // namespace scrub_corpus
}  // namespace
}  // namespace osmirapdf::content
