// Glyph removal and line shifts on real pages, saved as an update and read back by the
// trusted tools: on corpus pages, removing every second glyph of each text object
// keeps every remaining character where it was; on a Helvetica fixture pdftotext no
// longer shows the removed glyphs, and a shifted line moves by its offset while every
// other character stays.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/content/edit/glyph_removal.hpp"
#include "osmirapdf/content/edit/line_shift.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "support/glyph_table.hpp"
#include "support/mutool_trace.hpp"
#include "support/page_edit.hpp"

namespace osmirapdf::content {
namespace {
namespace glyph_removal_corpus {

namespace fs = std::filesystem;
using osmirapdf::testing::cached_command;

constexpr double kTolerance = 0.01;

struct Origin {
  double x = 0, y = 0;
  std::string c;
};

std::vector<Origin> origins(const fs::path& file, int page) {
  const auto result =
      cached_command({"mutool", "draw", "-q", "-F", "stext", "-o", "-", file.string(), std::to_string(page)});
  std::vector<Origin> out;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (!testing::opens(line, "<char ")) continue;
    out.push_back(Origin{std::strtod(testing::attribute(line, "x").c_str(), nullptr),
                         std::strtod(testing::attribute(line, "y").c_str(), nullptr),
                         testing::attribute(line, "c")});
  }
  return out;
}

bool at(const Origin& a, const Origin& b, double dx = 0, double dy = 0) {
  return a.c == b.c && std::abs(a.x + dx - b.x) <= kTolerance && std::abs(a.y + dy - b.y) <= kTolerance;
}

// Every second glyph of each text object with a glyph table goes; the dry run first
// leaves the content as it was. mutool keeps glyph widths as integers, so past a
// removed glyph of a fractional width it would place the rest off by the fraction:
// objects with such widths are left alone.
std::size_t remove_every_second(testing::GlyphPage& page) {
  std::size_t edited = 0;
  const std::vector<ContentObject> objects = page.content.objects;
  for (const ContentObject& object : objects) {
    if (object.kind != ContentObjectKind::Text) continue;
    const auto table = testing::object_glyph_table(page, object);
    if (!table || table->size() < 2) continue;
    if (std::any_of(table->begin(), table->end(),
                    [](const GlyphEntry& entry) { return entry.width != std::trunc(entry.width); })) {
      continue;
    }
    std::vector<std::uint8_t> mask(table->size(), 0);
    for (std::size_t i = 1; i < mask.size(); i += 2) mask[i] = 1;
    const PageContent before = page.content;
    const ContentEditResult dry = can_remove_glyphs(page.content, object.id, *table, mask);
    EXPECT_EQ(page.content, before);
    auto ops = remove_glyphs(page.content, object.id, *table, mask);
    EXPECT_EQ(dry.has_value(), ops.has_value()) << "object " << object.id;
    if (!ops) continue;
    replace_object_ops(page.content, object.id, std::move(*ops));
    ++edited;
  }
  return edited;
}

void check_file(const fs::path& source) {
  osmirapdf::testing::TempDir dir;
  const auto flattened = testing::flattened_copy(source);
  ASSERT_TRUE(osmirapdf::testing::qpdf_succeeded(flattened.made));
  const fs::path& flat = flattened.path;
  const std::string base = osmirapdf::testing::read_file(flat);
  cos::ObjectStore store = testing::open_store(base);
  auto tree = model::read_page_tree(store.reader());
  ASSERT_TRUE(tree) << tree.error().message();
  if (tree->page_count() == 0 || !tree->pages[0].object) return;
  const auto saved = testing::saved_after_edit(base, 0, [](testing::GlyphPage& page) {
    return remove_every_second(page) > 0;
  });
  if (!saved) return;
  const fs::path after = dir.path() / "after.pdf";
  osmirapdf::testing::write_file(after, *saved);
  const std::vector<Origin> old_chars = origins(flat, 1);
  const std::vector<Origin> new_chars = origins(after, 1);
  std::size_t old_shown = 0, new_shown = 0;
  for (const Origin& o : old_chars) old_shown += o.c != " ";
  // A gap left by a removed glyph may be read as a space, so spaces are not matched.
  for (const Origin& o : new_chars) {
    if (o.c == " ") continue;
    ++new_shown;
    EXPECT_TRUE(std::any_of(old_chars.begin(), old_chars.end(), [&](const Origin& old) { return at(old, o); }))
        << "'" << o.c << "' at " << o.x << " " << o.y << " was not there before";
  }
  EXPECT_LT(new_shown, old_shown);
}

constexpr std::size_t kShards = 4;

class GlyphRemovalCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(GlyphRemovalCorpusTest, RemainingCharactersKeepTheirOrigins) {
  const auto files = osmirapdf::testing::corpus_shard(GetParam(), kShards);
  if (files.empty()) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    check_file(file);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, GlyphRemovalCorpusTest, ::testing::Range<std::size_t>(0, kShards));

using testing::helvetica_document;

TEST(GlyphRemovalFixtureTest, RemovedGlyphsAreGoneAndTheRestStays) {
  osmirapdf::testing::TempDir dir;
  const std::string base =
      helvetica_document("BT /F1 12 Tf 1 0 0 1 10 150 Tm (ABCDEFGHIJ) Tj 0 -20 Td [(KLM) -80 (NOP)] TJ ET");
  const auto saved = testing::saved_after_edit(base, 0, [](testing::GlyphPage& page) {
    return remove_every_second(page) == 1;
  });
  ASSERT_TRUE(saved);
  osmirapdf::testing::write_file(dir.path() / "base.pdf", base);
  osmirapdf::testing::write_file(dir.path() / "after.pdf", *saved);
  std::string shown;
  for (const char c : cached_command({"pdftotext", (dir.path() / "after.pdf").string(), "-"}).output) {
    if (c >= 'A' && c <= 'Z') shown.push_back(c);
  }
  EXPECT_EQ(shown, "ACEGIKMO");
  const std::vector<Origin> before = origins(dir.path() / "base.pdf", 1);
  const std::vector<Origin> after = origins(dir.path() / "after.pdf", 1);
  std::vector<Origin> kept;
  for (std::size_t i = 0; i < before.size(); i += 2) kept.push_back(before[i]);
  std::vector<Origin> letters;
  for (const Origin& o : after) {
    if (o.c != " ") letters.push_back(o);
  }
  ASSERT_EQ(letters.size(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(at(kept[i], letters[i])) << kept[i].c;
}

TEST(LineShiftFixtureTest, AShiftedLineMovesByItsOffsetAlone) {
  osmirapdf::testing::TempDir dir;
  const std::string base = helvetica_document(
      "BT /F1 12 Tf 1 0 0 1 10 150 Tm (First) Tj 0 -20 Td (Second) Tj ( line) Tj 0 -20 Td (Third) Tj ET");
  const auto saved = testing::saved_after_edit(base, 0, [](testing::GlyphPage& page) {
    const std::vector<LineShift> shifts{{1, 2, 7.5, 4, 12}};
    return shift_text_lines(page.content, page.content.objects.front().id, shifts).has_value();
  });
  ASSERT_TRUE(saved);
  osmirapdf::testing::write_file(dir.path() / "base.pdf", base);
  osmirapdf::testing::write_file(dir.path() / "after.pdf", *saved);
  const std::vector<Origin> before = origins(dir.path() / "base.pdf", 1);
  const std::vector<Origin> after = origins(dir.path() / "after.pdf", 1);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    const bool shifted = i >= 5 && i < 16;  // "Second line"
    // Text space is the view's x and its y upwards.
    EXPECT_TRUE(at(before[i], after[i], shifted ? 7.5 : 0, shifted ? -4 : 0))
        << "'" << before[i].c << "' " << i << " from " << before[i].x << " " << before[i].y << " to "
        << after[i].x << " " << after[i].y;
  }
}

}  // namespace glyph_removal_corpus
}  // namespace
}  // namespace osmirapdf::content
