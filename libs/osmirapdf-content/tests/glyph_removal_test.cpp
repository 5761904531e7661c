// Glyphs removed from text objects written in the test, the marked-content drops and
// substitutes of the same pass, and whole lines shifted by a pair of Td.

#include "osmirapdf/content/edit/glyph_removal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/content/edit/line_shift.hpp"
#include "osmirapdf/content/write_back.hpp"

namespace osmirapdf::content {
namespace {
namespace glyph_removal_test {

using R = ContentEditRefusal;

// Joins the operations with single spaces, none before the first, so that a whole sequence can be
// compared as one string.
std::string ops_text(std::span<const ContentOp> ops) {
  syntax::Bytes out;
  for (const ContentOp& op : ops) {
    if (!out.empty()) out.push_back(' ');
    write_op(op, out);
  }
  return out;
}

// Parses the text as the page's only stream and gives each object a default start state by hand,
// since no locator runs here. Only the font size and render mode are chosen; a Tf inside the text
// still overrides the size from there on.
PageContent located(const std::string& text, double font_size = 10, std::int64_t render_mode = 0) {
  const std::vector<DecodedStream> streams{{0, std::nullopt, text}};
  auto content = parse_content(model::ElementId{}, streams, {});
  EXPECT_TRUE(content.has_value());
  // ASSERT needs a void function, so a failed parse is recorded above and an empty content
  // returned.
  if (!content) return {};
  for (ContentObject& object : content->objects) {
    object.start_state = GraphicsParams{};
    object.start_state->font_size = font_size;
    object.start_state->render_mode = render_mode;
  }
  return std::move(*content);
}

// The text object of the content (the last object).
std::uint32_t text_id(const PageContent& content) { return content.objects.back().id; }

// Makes one entry per one-byte code; widths must be at least as long as codes. The flag set for a
// space is what lets word spacing count towards that glyph's advance.
std::vector<GlyphEntry> table_of(const std::string& codes, const std::vector<double>& widths) {
  std::vector<GlyphEntry> table;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    table.push_back(GlyphEntry{widths[i], static_cast<std::uint8_t>(codes[i]), 1,
                               static_cast<std::uint8_t>(codes[i] == ' '), 0});
  }
  return table;
}

TEST(GlyphRemovalTest, RemovedGlyphsBecomeAdjustmentsOfTheirAdvance) {
  struct Case {
    const char* text;
    std::string codes;
    std::vector<double> widths;
    std::vector<std::uint8_t> mask;
    const char* result;
  };
  // TJ subtracts thousandths of the font size, so a forward advance is negative. At size 10, 1 Tc
  // adds 1 / 10 * 1000 = 100 to 500, giving -600; Tz stays out because it scales the adjustment
  // too. For the space, 3 Tw adds 300 to 250, giving -550. Neighbouring adjustments merge (-100
  // and -600 give -700), and ' is split into T* and a TJ.
  const std::vector<Case> cases{
      {"BT (ab) Tj ET", "ab", {500, 600}, {0, 1}, "BT [(a) -600] TJ ET"},
      {"BT (ab) Tj ET", "ab", {500, 600}, {1, 0}, "BT [-500 (b)] TJ ET"},
      {"BT (ab) Tj ET", "ab", {500, 600}, {1, 1}, "BT [-1100] TJ ET"},
      {"BT (ab) Tj ET", "ab", {500, 600}, {0, 0}, "BT (ab) Tj ET"},
      {"BT 1 Tc 200 Tz (ab) Tj ET", "ab", {500, 600}, {1, 0}, "BT 1 Tc 200 Tz [-600 (b)] TJ ET"},
      {"BT 3 Tw (a b) Tj ET", "a b", {500, 250, 500}, {0, 1, 0}, "BT 3 Tw [(a) -550 (b)] TJ ET"},
      {"BT [(a) -100 (b)] TJ ET", "ab", {500, 600}, {0, 1}, "BT [(a) -700] TJ ET"},
      {"BT 12 TL (ab) ' ET", "ab", {500, 600}, {0, 1}, "BT 12 TL T* [(a) -600] TJ ET"},
  };
  for (const Case& c : cases) {
    const PageContent content = located(c.text);
    const auto table = table_of(c.codes, c.widths);
    const auto ops = remove_glyphs(content, text_id(content), table, c.mask);
    ASSERT_TRUE(ops) << c.text;
    EXPECT_EQ(ops_text(*ops), c.result) << c.text;
  }
}

TEST(GlyphRemovalTest, DropsAndSubstitutesActAtTheirPositions) {
  const PageContent content = located("BT /P <</MCID 1>> BDC (ab) Tj EMC (c) Tj ET");
  // A substituted operation's glyphs are not met, so the table holds a and b only.
  const auto table = table_of("ab", {500, 500});
  // The mask follows the table, not the operations: it removes b, and z goes out whole without an
  // entry.
  const std::vector<std::uint8_t> mask{0, 1};
  // 1 BDC, 2 Tj, 3 EMC, 4 Tj: a listed Tj is processed as usual.
  const auto ops = remove_glyphs(content, text_id(content), table, mask, {1, 2, 3},
                                 {{4, content_op_from_text("Tj", {syntax::PdfString{"z"}})}});
  ASSERT_TRUE(ops);
  EXPECT_EQ(ops_text(*ops), "BT [(a) -500] TJ (z) Tj ET");
}

TEST(GlyphRemovalTest, RefusalsChangeNothing) {
  const auto table = table_of("ab", {500, 600});
  const std::vector<std::uint8_t> one{0, 1};
  struct Case {
    const char* text;
    std::vector<GlyphEntry> table;
    std::vector<std::uint8_t> mask;
    double size;
    std::int64_t render_mode;
    R refusal;
  };
  // In order: more entries than glyphs shown, a mask longer than the table, size 0 from the start
  // state, size 0 from a Tf, and a code that differs from the table. At size 0 no TJ adjustment
  // could make up an advance. The last two add to the clip, by render mode 7 and by W, so removing
  // glyphs could change what later content shows.
  const std::vector<Case> cases{
      {"BT (ab) Tj ET", table_of("abc", {1, 1, 1}), {0, 1, 0}, 10, 0, R::Unavailable},
      {"BT (ab) Tj ET", table, {0, 1, 0}, 10, 0, R::Unavailable},
      {"BT (ab) Tj ET", table, one, 0, 0, R::Unavailable},
      {"BT /F1 0 Tf (ab) Tj ET", table, one, 10, 0, R::Unavailable},
      {"BT (ax) Tj ET", table, one, 10, 0, R::Unavailable},
      {"BT (ab) Tj ET", table, one, 10, 7, R::Clips},
      {"BT 0 0 1 1 re W n (ab) Tj ET", table, one, 10, 0, R::Clips},
  };
  for (const Case& c : cases) {
    const PageContent content = located(c.text, c.size, c.render_mode);
    const PageContent before = content;
    EXPECT_EQ(remove_glyphs(content, text_id(content), c.table, c.mask).error(), c.refusal) << c.text;
    EXPECT_EQ(can_remove_glyphs(content, text_id(content), c.table, c.mask).error(), c.refusal) << c.text;
    EXPECT_EQ(content, before);
  }
  // The dry run must also accept, or one that refused everything would pass the loop above.
  const PageContent good = located("BT (ab) Tj ET");
  EXPECT_TRUE(can_remove_glyphs(good, text_id(good), table, one));
}

constexpr const char* kTwoLines = "BT /F1 10 Tf 0 0 Td (a) Tj 0 -12 Td (b) Tj ET";

// Reads the range from the object after the edit, so the result also shows that end_op has
// followed the operations put in.
std::string object_text(const PageContent& content) {
  const ContentObject& object = content.objects.back();
  return ops_text(std::span(content.ops).subspan(object.first_op, object.end_op - object.first_op));
}

TEST(LineShiftTest, ShiftedLinesAreWrappedInAMoveAndItsReturn) {
  struct Case {
    LineShift shift;
    const char* result;
  };
  // A shift names its first and last showing, counted from 0, then x, y and a size. The offset is
  // scaled by font size over that size: 5 * 10 / 20 = 2.5. Td moves the start of the line, which
  // later Td build on, so without the return every following line would move too.
  const std::vector<Case> cases{
      {{1, 1, 5, 0, 10}, "BT /F1 10 Tf 0 0 Td (a) Tj 0 -12 Td 5 0 Td (b) Tj -5 0 Td ET"},
      {{1, 1, 5, 0, 20}, "BT /F1 10 Tf 0 0 Td (a) Tj 0 -12 Td 2.5 0 Td (b) Tj -2.5 0 Td ET"},
      {{0, 0, 0, 3, 10}, "BT /F1 10 Tf 0 0 Td 0 3 Td (a) Tj 0 -3 Td 0 -12 Td (b) Tj ET"},
  };
  for (const Case& c : cases) {
    PageContent content = located(kTwoLines);
    const std::vector<LineShift> shifts{c.shift};
    ASSERT_TRUE(shift_text_lines(content, text_id(content), shifts));
    EXPECT_EQ(object_text(content), c.result);
  }
  // The Tm comes after the shifted showing's line has ended at 7 0 Td, so it does not stand in the
  // way.
  PageContent closed_then_moved = located("BT (a) Tj 7 0 Td 1 0 0 1 0 0 Tm (b) Tj ET");
  const std::vector<LineShift> first{{0, 0, 1, 0, 10}};
  EXPECT_TRUE(shift_text_lines(closed_then_moved, text_id(closed_then_moved), first));
}

TEST(LineShiftTest, ShiftsThatDoNotHoldALineAreRefused) {
  struct Case {
    const char* text;
    LineShift shift;
    double size;
  };
  // The first two shifts cut a line: b follows on from a with no Td between them. In the third,
  // the Tm inside the range would set the position outright and lose the move. Then come a showing
  // past the last one (1), a font size of 0 and a shift size of 0, which leave no usable scale.
  const std::vector<Case> cases{
      {"BT (a) Tj (b) Tj ET", {1, 1, 5, 0, 10}, 10},
      {"BT (a) Tj (b) Tj ET", {0, 0, 5, 0, 10}, 10},
      {"BT (a) Tj 1 0 0 1 0 0 Tm (b) Tj ET", {0, 1, 5, 0, 10}, 10},
      {kTwoLines, {2, 2, 5, 0, 10}, 10},
      {"BT (a) Tj ET", {0, 0, 5, 0, 10}, 0},
      {"BT (a) Tj ET", {0, 0, 5, 0, 0}, 10},
  };
  for (const Case& c : cases) {
    PageContent content = located(c.text, c.size);
    const PageContent before = content;
    const std::vector<LineShift> shifts{c.shift};
    EXPECT_EQ(shift_text_lines(content, text_id(content), shifts).error(), R::Unavailable) << c.text;
    // The shift edits the content in place, so a refusal must come before the first change.
    EXPECT_EQ(content, before) << c.text;
  }
}

// Appended operations land after ET yet belong to the object, whose range grows to take in the n.
// An object that clips refuses even an empty list.
TEST(LineShiftTest, AppendedOperationsEndTheObject) {
  PageContent content = located("BT (a) Tj ET");
  ASSERT_TRUE(append_object_ops(content, text_id(content), {content_op_from_text("n", {})}));
  EXPECT_EQ(object_text(content), "BT (a) Tj ET n");
  PageContent clipping = located("BT 0 0 1 1 re W n ET");
  EXPECT_EQ(append_object_ops(clipping, text_id(clipping), {}).error(), R::Clips);
}

}  // namespace glyph_removal_test
}  // namespace
}  // namespace osmirapdf::content
