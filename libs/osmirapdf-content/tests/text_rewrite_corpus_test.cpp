// Text objects rewritten on real pages, saved as an update and read back by the
// trusted tools. On fixtures in Helvetica (widths written out), an edit of a run in
// Tj, TJ, ' and " shows its new text in pdftotext, moves the characters after it on
// its line by the width change the rewrite answered and leaves every other character
// where it was; each restyle shows in the piece and gives the old style back after
// it; refusals leave the content as it was. On corpus pages, replacing a run by its
// own glyphs changes no pixel in either renderer.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "osmirapdf/content/edit/text_rewrite.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "support/glyph_table.hpp"
#include "support/mutool_trace.hpp"
#include "support/page_edit.hpp"

namespace osmirapdf::content {
namespace {
namespace text_rewrite_corpus {

namespace fs = std::filesystem;
using osmirapdf::testing::PixelRect;
using osmirapdf::testing::Pixmap;
using osmirapdf::testing::Renderer;
using osmirapdf::testing::cached_command;
using rewrite_result::Rewritten;

constexpr Renderer kRenderers[] = {Renderer::Pdftoppm, Renderer::Mutool};
constexpr double kTolerance = 0.01;

// One character of mutool's structured text.
struct Char {
  double x = 0, y = 0;  // origin in the view
  std::string c;
  std::string font;
  double size = 0;
  std::string colour;
  model::Rect box;
};

std::vector<Char> stext(const fs::path& file) {
  const auto result = cached_command({"mutool", "draw", "-q", "-F", "stext", "-o", "-", file.string(), "1"});
  std::vector<Char> chars;
  std::string font;
  double size = 0;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (testing::opens(line, "<font ")) {
      font = testing::attribute(line, "name");
      size = std::strtod(testing::attribute(line, "size").c_str(), nullptr);
    } else if (testing::opens(line, "<char ")) {
      const std::vector<double> q = testing::numbers(testing::attribute(line, "quad"));
      Char ch{std::strtod(testing::attribute(line, "x").c_str(), nullptr),
              std::strtod(testing::attribute(line, "y").c_str(), nullptr),
              testing::attribute(line, "c"), font, size, testing::attribute(line, "color"), {}};
      if (q.size() == 8) {
        ch.box = {std::min({q[0], q[2], q[4], q[6]}), std::min({q[1], q[3], q[5], q[7]}),
                  std::max({q[0], q[2], q[4], q[6]}), std::max({q[1], q[3], q[5], q[7]})};
      }
      chars.push_back(ch);
    }
  }
  return chars;
}

std::string pdftotext(const fs::path& file) {
  return cached_command({"pdftotext", file.string(), "-"}).output;
}

// The fixture: Helvetica as /F1 and Helvetica-Oblique (the same widths) as /F2, each
// with /Widths written out from the standard font's metrics. A restyle measures the
// run with its old glyphs, so a font of other widths would move what follows by the
// difference.
struct Fixture {
  std::array<double, 256> widths{};  // Helvetica's, by code

  Fixture() {
    const std::string draft = document("");
    cos::ObjectStore store = testing::open_store(draft);
    for (const std::uint32_t number : {5u, 6u}) {
      const syntax::Object font = testing::object_at(store, {number, 0});
      auto loaded = text::load_font_decoder(store.reader(), *font.as_dictionary());
      EXPECT_TRUE(loaded && loaded->decoder.simple());
      std::string list;
      for (int code = 32; code <= 126; ++code) {
        const double w = loaded->decoder.simple()->widths[code];
        if (number == 5) widths[code] = w;
        list += std::to_string(static_cast<int>(w)) + " ";
      }
      width_entries[number - 5] = " /FirstChar 32 /LastChar 126 /Widths [" + list + "]";
    }
  }

  std::string document(const std::string& content) const {
    const auto font = [&](const char* base, int i) {
      return std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base +
             " /Encoding /WinAnsiEncoding" + width_entries[i] + " >>";
    };
    return testing::document(
        {3}, {{3, testing::page_body("/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 4 0 R")},
              {4, testing::stream_body(content)},
              {5, font("Helvetica", 0)},
              {6, font("Helvetica-Oblique", 1)}});
  }

  std::vector<GlyphEntry> glyphs(const std::string& text) const {
    std::vector<GlyphEntry> entries;
    for (const char c : text) {
      const auto code = static_cast<std::uint8_t>(c);
      entries.push_back(GlyphEntry{widths[code], code, 1, static_cast<std::uint8_t>(code == 32), 0});
    }
    return entries;
  }

  std::array<std::string, 2> width_entries;
};

const Fixture& fixture() {
  static const Fixture instance;
  return instance;
}

// Four lines: two Tj, a TJ with small adjustments, a ' and a ".
constexpr const char* kContent =
    "BT /F1 10 Tf 12 TL 1 0 0 1 10 180 Tm (Hello world) Tj ( again) Tj 0 -20 Td "
    "[(Kern) -50 (ed text) 30 (end)] TJ (quoted line) ' 1 0.5 (spaced line) \" ET";

struct Edited {
  RewriteResult result;
  fs::path file;
};

// The text object's run rewritten in a fresh store, the file saved in dir.
Edited edited(const osmirapdf::testing::TempDir& dir, const std::string& base, std::uint64_t start,
              std::uint64_t end, const std::vector<TextPiece>& pieces, bool restyle) {
  Edited out{rewrite_result::Refused{}, dir.path() / "after.pdf"};
  const auto saved = testing::saved_after_edit(base, 0, [&](testing::GlyphPage& page) {
    const auto table = testing::object_glyph_table(page, page.content.objects.front());
    EXPECT_TRUE(table);
    if (!table) return false;
    out.result = rewrite_text_object(page.content, page.content.objects.front().id, *table, start, end,
                                     pieces, restyle);
    return std::holds_alternative<Rewritten>(out.result);
  });
  if (saved) osmirapdf::testing::write_file(out.file, *saved);
  return out;
}

bool near(double a, double b) { return std::abs(a - b) <= kTolerance; }

TEST(TextRewriteFixtureTest, EditsShowTheirTextAndMoveOnlyTheRestOfTheirLine) {
  osmirapdf::testing::TempDir dir;
  const std::string base = fixture().document(kContent);
  osmirapdf::testing::write_file(dir.path() / "base.pdf", base);
  const std::vector<Char> before = stext(dir.path() / "base.pdf");
  ASSERT_EQ(before.size(), 53u);
  struct Case {
    const char* operation;
    std::uint64_t start, end;
    std::string text;
    const char* line;
  };
  const std::vector<Case> cases{
      {"Tj", 6, 11, "there, friend", "Hello there, friend again"},
      {"TJ", 21, 23, "ing", "Kerning textend"},
      {"'", 31, 37, "shifted", "shifted line"},
      {"\"", 42, 48, "wide", "wide line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    TextPiece piece;
    piece.glyphs = fixture().glyphs(c.text);
    const Edited after = edited(dir, base, c.start, c.end, {piece}, false);
    const auto* widths = std::get_if<Rewritten>(&after.result);
    ASSERT_TRUE(widths);
    const double delta = widths->new_width - widths->old_width;
    EXPECT_NE(pdftotext(after.file).find(c.line), std::string::npos) << pdftotext(after.file);

    const std::vector<Char> now = stext(after.file);
    const std::size_t added = c.text.size();
    ASSERT_EQ(now.size(), before.size() - (c.end - c.start) + added);
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (i >= c.start && i < c.end) continue;
      const std::size_t j = i < c.start ? i : i - (c.end - c.start) + added;
      const bool moves = i >= c.end && near(before[i].y, before[c.start].y);
      EXPECT_EQ(now[j].c, before[i].c) << "character " << i;
      EXPECT_TRUE(near(now[j].x, before[i].x + (moves ? delta : 0)) && near(now[j].y, before[i].y))
          << "character " << i << " '" << before[i].c << "' from " << before[i].x << " to " << now[j].x
          << " (delta " << delta << ")";
    }
    for (std::size_t k = 0; k < added; ++k) EXPECT_EQ(now[c.start + k].c, c.text.substr(k, 1));
    EXPECT_TRUE(near(now[c.start].x, before[c.start].x));
  }
}

model::Rect run_box(const std::vector<Char>& chars, std::size_t start, std::size_t end) {
  model::Rect box = chars[start].box;
  for (std::size_t i = start; i < end; ++i) {
    box = {std::min(box.x1, chars[i].box.x1), std::min(box.y1, chars[i].box.y1),
           std::max(box.x2, chars[i].box.x2), std::max(box.y2, chars[i].box.y2)};
  }
  return box;
}

PixelRect grown(const model::Rect& r, int by) {
  return PixelRect{static_cast<int>(std::floor(r.x1)) - by, static_cast<int>(std::floor(r.y1)) - by,
                   static_cast<int>(std::ceil(r.x2)) + by, static_cast<int>(std::ceil(r.y2)) + by};
}

TEST(TextRewriteFixtureTest, EachRestyleShowsInThePieceAndTheOldStyleFollows) {
  osmirapdf::testing::TempDir dir;
  const std::string base = fixture().document(kContent);
  const fs::path base_file = dir.path() / "base.pdf";
  osmirapdf::testing::write_file(base_file, base);
  const std::vector<Char> before = stext(base_file);
  std::vector<Pixmap> drawn;
  for (const Renderer renderer : kRenderers) {
    auto pixmap = osmirapdf::testing::render_page(renderer, base_file, 1);
    ASSERT_TRUE(pixmap);
    drawn.push_back(std::move(*pixmap));
  }
  constexpr std::size_t kStart = 6, kEnd = 11;  // "world"
  const PixelRect piece_area = grown(run_box(before, kStart, kEnd), 5);

  struct Case {
    const char* style;
    TextPiece piece;
    // What stext shows of the piece's first character.
    std::string font;
    double size;
    std::string colour;
    double rise;
  };
  const auto style = [](auto set) {
    TextPiece piece;
    set(piece);
    return piece;
  };
  const std::vector<Case> cases{
      {"font", style([](TextPiece& p) { p.font = "F2"; }), "Helvetica-Oblique", 10, "#000000", 0},
      {"size", style([](TextPiece& p) { p.size_scale = 1.5; }), "Helvetica", 15, "#000000", 0},
      {"colour", style([](TextPiece& p) { p.colour = colour::Rgb{1, 0, 0}; }), "Helvetica", 10, "#ff0000", 0},
      {"bold", style([](TextPiece& p) { p.stroke_bold = 0.6; }), "Helvetica", 10, "#000000", 0},
      {"slant", style([](TextPiece& p) { p.slant = 0.3; }), "Helvetica", 10, "#000000", 0},
      {"rise", style([](TextPiece& p) { p.rise = 0.3; }), "Helvetica", 10, "#000000", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    const Edited after = edited(dir, base, kStart, kEnd, {c.piece}, true);
    const auto* widths = std::get_if<Rewritten>(&after.result);
    ASSERT_TRUE(widths);
    const double delta = widths->new_width - widths->old_width;
    EXPECT_NE(pdftotext(after.file).find("Hello world again"), std::string::npos);

    const std::vector<Char> now = stext(after.file);
    ASSERT_EQ(now.size(), before.size());
    EXPECT_EQ(now[kStart].font, c.font);
    EXPECT_TRUE(near(now[kStart].size, c.size)) << now[kStart].size;
    EXPECT_EQ(now[kStart].colour, c.colour);
    EXPECT_TRUE(near(now[kStart].y, before[kStart].y - c.rise)) << now[kStart].y;
    for (std::size_t i = kEnd; i < before.size(); ++i) {
      const bool moves = near(before[i].y, before[kStart].y);
      EXPECT_EQ(now[i].font, before[i].font) << "character " << i;
      EXPECT_EQ(now[i].size, before[i].size) << "character " << i;
      EXPECT_EQ(now[i].colour, before[i].colour) << "character " << i;
      EXPECT_TRUE(near(now[i].x, before[i].x + (moves ? delta : 0)) && near(now[i].y, before[i].y))
          << "character " << i;
    }

    for (std::size_t r = 0; r < drawn.size(); ++r) {
      SCOPED_TRACE(r == 0 ? "pdftoppm" : "mutool");
      const auto pixmap = osmirapdf::testing::render_page(kRenderers[r], after.file, 1);
      ASSERT_TRUE(pixmap);
      const std::size_t everywhere = osmirapdf::testing::changed_pixels_outside(drawn[r], *pixmap, {});
      EXPECT_GT(everywhere, 0u) << "the style does not show";
      if (delta == 0) {
        EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(drawn[r], *pixmap, {piece_area}), 0u);
      }
    }
  }
}

TEST(TextRewriteFixtureTest, RefusedRewritesLeaveThePageAsItWas) {
  TextPiece bold;
  bold.stroke_bold = 0.5;
  TextPiece rise_and_slant;
  rise_and_slant.rise = 0.2;
  rise_and_slant.slant = 0.2;
  struct Case {
    const char* refusal;
    std::string content;
    std::uint64_t start, end;
    TextPiece piece;
    bool restyle;
    bool damaged_table;
    ContentEditRefusal reason;
  };
  const std::vector<Case> cases{
      {"clipping text", std::string("BT /F1 10 Tf 7 Tr 10 180 Td (Hello) Tj ET"), 0, 2, TextPiece{}, false, false,
       ContentEditRefusal::Clips},
      {"a glyph that does not match", kContent, 6, 11, TextPiece{}, false, true, ContentEditRefusal::Unavailable},
      {"a restyle across two operations", kContent, 6, 14, bold, true, false, ContentEditRefusal::Unavailable},
      {"bold over stroked text", std::string("BT /F1 10 Tf 1 Tr 10 180 Td (Hello) Tj ET"), 0, 2, bold, true, false,
       ContentEditRefusal::Unavailable},
      {"rise with slant", kContent, 6, 11, rise_and_slant, true, false, ContentEditRefusal::Unavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    const std::string base = fixture().document(c.content);
    const auto saved = testing::saved_after_edit(base, 0, [&](testing::GlyphPage& page) {
      auto table = testing::object_glyph_table(page, page.content.objects.front());
      EXPECT_TRUE(table);
      if (!table) return false;
      if (c.damaged_table) (*table)[3].code = 'x';
      const PageContent untouched = page.content;
      EXPECT_EQ(rewrite_text_object(page.content, page.content.objects.front().id, *table, c.start, c.end,
                                    std::vector<TextPiece>{c.piece}, c.restyle),
                RewriteResult(rewrite_result::Refused{c.reason}));
      EXPECT_EQ(page.content, untouched);
      for (const SegmentOutput& output : serialize_page_content(page.content, false)) {
        EXPECT_FALSE(output.bytes) << "segment " << output.segment << " was written again";
      }
      return false;
    });
    EXPECT_FALSE(saved);
  }
}

// A text object's run: the middle half of the glyphs of its longest text-showing
// operation, and that run's own glyphs with its adjustments as spacing entries.
struct OwnRun {
  std::uint64_t start = 0, end = 0;
  TextPiece piece;
};

std::optional<OwnRun> own_run(const PageContent& content, const ContentObject& object,
                              std::span<const GlyphEntry> table) {
  std::uint64_t cursor = 0;
  std::vector<ShowItem> longest;
  std::size_t longest_glyphs = 0;
  for (std::uint64_t i = object.first_op; i < object.end_op; ++i) {
    const ContentOp& op = content.ops[i];
    if (!op.op().is_text_showing()) continue;
    auto items = decode_show_op(op, table, cursor);
    if (!items) return std::nullopt;
    const auto glyphs = static_cast<std::size_t>(std::count_if(items->begin(), items->end(), [](const ShowItem& item) {
      return std::holds_alternative<show_item::GlyphRef>(item);
    }));
    if (glyphs > longest_glyphs) {
      longest = std::move(*items);
      longest_glyphs = glyphs;
    }
  }
  if (longest_glyphs == 0 || cursor != table.size()) return std::nullopt;
  std::vector<std::uint64_t> indexes;
  for (const ShowItem& item : longest) {
    if (const auto* glyph = std::get_if<show_item::GlyphRef>(&item)) indexes.push_back(glyph->index);
  }
  const std::size_t first = longest_glyphs / 4;
  const std::size_t last = std::max(first, (longest_glyphs * 3 + 3) / 4 - 1);
  OwnRun run;
  run.start = indexes[first];
  run.end = indexes[last] + 1;
  bool inside = false;
  for (const ShowItem& item : longest) {
    if (const auto* glyph = std::get_if<show_item::GlyphRef>(&item)) {
      inside = glyph->index >= run.start && glyph->index < run.end;
      if (inside) run.piece.glyphs.push_back(table[glyph->index]);
      if (glyph->index + 1 == run.end) inside = false;
    } else if (inside) {
      run.piece.glyphs.push_back(GlyphEntry{-std::get<show_item::Adjustment>(item).value, 0, 0, 0, 0});
    }
  }
  return run;
}

// Every text object with a glyph table has a run replaced by its own glyphs.
std::size_t rewrite_own_runs(testing::GlyphPage& page) {
  std::size_t rewritten = 0;
  const std::vector<ContentObject> objects = page.content.objects;
  for (const ContentObject& object : objects) {
    if (object.kind != ContentObjectKind::Text) continue;
    const auto table = testing::object_glyph_table(page, object);
    if (!table || table->empty()) continue;
    const ContentObject* now = find_content_object(page.content, object.id);
    const auto run = own_run(page.content, *now, *table);
    if (!run) continue;
    const RewriteResult result =
        rewrite_text_object(page.content, object.id, *table, run->start, run->end, std::vector<TextPiece>{run->piece}, false);
    if (const auto* widths = std::get_if<Rewritten>(&result)) {
      EXPECT_NEAR(widths->new_width, widths->old_width, 1e-9) << "object " << object.id;
      ++rewritten;
    } else {
      EXPECT_EQ(std::get<rewrite_result::Refused>(result).reason, ContentEditRefusal::Clips)
          << "object " << object.id;
    }
  }
  return rewritten;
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
  if (tree->page_count() == 0) return;
  std::vector<std::size_t> pages{0};
  if (tree->page_count() > 2) pages.push_back(tree->page_count() / 2);
  for (const std::size_t index : pages) {
    SCOPED_TRACE("page " + std::to_string(index + 1));
    if (!tree->pages[index].object) continue;
    std::size_t rewritten = 0;
    const auto saved = testing::saved_after_edit(base, index, [&](testing::GlyphPage& page) {
      if (page.geometry.user_unit != 1) return false;
      rewritten = rewrite_own_runs(page);
      return rewritten > 0;
    });
    if (!saved) continue;
    const fs::path after = dir.path() / "after.pdf";
    osmirapdf::testing::write_file(after, *saved);
    for (const Renderer renderer : kRenderers) {
      SCOPED_TRACE(renderer == Renderer::Pdftoppm ? "pdftoppm" : "mutool");
      const auto old_pixels = osmirapdf::testing::render_page(renderer, flat, static_cast<int>(index) + 1);
      const auto new_pixels = osmirapdf::testing::render_page(renderer, after, static_cast<int>(index) + 1);
      ASSERT_TRUE(old_pixels && new_pixels);
      EXPECT_EQ(osmirapdf::testing::changed_pixels_outside(*old_pixels, *new_pixels, {}), 0u)
          << rewritten << " text objects rewritten";
    }
  }
}

constexpr std::size_t kShards = 8;

class TextRewriteCorpusTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TextRewriteCorpusTest, RunsReplacedByTheirOwnGlyphsChangeNoPixel) {
  const auto files = osmirapdf::testing::corpus_shard(GetParam(), kShards);
  if (files.empty()) GTEST_SKIP() << "the sampled corpus leaves this shard empty";
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    check_file(file);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, TextRewriteCorpusTest, ::testing::Range<std::size_t>(0, kShards));

}  // namespace text_rewrite_corpus
}  // namespace
}  // namespace osmirapdf::content
