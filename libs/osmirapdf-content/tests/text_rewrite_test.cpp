// Text objects rewritten on content written in the test: glyph runs decoded against a
// glyph table and built back into text-showing operations, the rewrite's text state
// and colour operations, and edits and restyles of runs with the moves of the text
// after them and every refusal.

#include "osmirapdf/content/edit/text_rewrite.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/content/edit/glyph_runs.hpp"
#include "osmirapdf/content/edit/rewrite_state.hpp"
#include "osmirapdf/content/write_back.hpp"

namespace osmirapdf::content {
namespace {
namespace text_rewrite_test {

using R = ContentEditRefusal;
using syntax::Object;

std::string ops_text(std::span<const ContentOp> ops) {
  syntax::Bytes out;
  for (const ContentOp& op : ops) {
    if (!out.empty()) out.push_back(' ');
    write_op(op, out);
  }
  return out;
}

ContentOp op_of(const std::string& text) {
  const std::vector<DecodedStream> streams{{0, std::nullopt, text}};
  auto content = parse_content(model::ElementId{}, streams, {});
  EXPECT_TRUE(content && content->ops.size() == 1);
  return content->ops.front();
}

// The start state of every object: /F1 at 10 points.
GraphicsParams helvetica_10() {
  GraphicsParams params;
  params.font = font_ref::Resource{"F1", nullptr, std::nullopt};
  params.font_size = 10;
  return params;
}

PageContent located(const std::string& text, const GraphicsParams& start = helvetica_10()) {
  const std::vector<DecodedStream> streams{{0, std::nullopt, text}};
  auto content = parse_content(model::ElementId{}, streams, {});
  EXPECT_TRUE(content.has_value());
  if (!content) return {};
  for (ContentObject& object : content->objects) object.start_state = start;
  return std::move(*content);
}

// One-byte glyphs 500 wide; word spacing applies to the space.
std::vector<GlyphEntry> glyphs(const std::string& codes, double width = 500) {
  std::vector<GlyphEntry> entries;
  for (const char c : codes) {
    entries.push_back(GlyphEntry{width, static_cast<std::uint8_t>(c), 1, c == ' ' ? std::uint8_t{1} : std::uint8_t{0}, 0});
  }
  return entries;
}

GlyphEntry spacing(double width) { return GlyphEntry{width, 0, 0, 0, 0}; }

struct Outcome {
  RewriteResult result;
  std::string ops;  // the object's operations afterwards
};

Outcome rewrite(const std::string& text, const std::string& shown, std::uint64_t start,
                std::uint64_t end, const std::vector<TextPiece>& pieces, bool restyle,
                const GraphicsParams& state = helvetica_10()) {
  PageContent content = located(text, state);
  const std::vector<GlyphEntry> table = glyphs(shown);
  RewriteResult result = rewrite_text_object(content, 0, table, start, end, pieces, restyle);
  const ContentObject& object = content.objects.front();
  return {result, ops_text(std::span(content.ops).subspan(object.first_op, object.end_op - object.first_op))};
}

rewrite_result::Rewritten widths(double old_width, double new_width) { return {old_width, new_width}; }

TextPiece piece_of(const std::string& codes) {
  TextPiece piece;
  piece.glyphs = glyphs(codes);
  return piece;
}

TEST(GlyphRunTest, ShowOperationsMatchTheTableOrAreRefused) {
  const std::vector<GlyphEntry> table{GlyphEntry{500, 0x4142, 2, 0, 0}, GlyphEntry{500, 0x43, 1, 0, 0},
                                      spacing(250)};
  std::uint64_t cursor = 0;
  const auto items = decode_show_op(op_of("[<4142> -120 (C)] TJ"), table, cursor);
  ASSERT_TRUE(items);
  EXPECT_EQ(*items, (std::vector<ShowItem>{show_item::GlyphRef{0}, show_item::Adjustment{-120},
                                           show_item::GlyphRef{1}}));
  EXPECT_EQ(cursor, 2u);

  for (const char* refused : {"[(AB) /N] TJ", "12 Tj", "Tj", "<41> Tj", "<4142434142> Tj"}) {
    cursor = 0;
    EXPECT_EQ(decode_show_op(op_of(refused), table, cursor).error(), R::Unavailable) << refused;
  }
  // A spacing entry never matches shown bytes.
  cursor = 2;
  EXPECT_EQ(decode_show_op(op_of("(\\000) Tj"), table, cursor).error(), R::Unavailable);
}

TEST(GlyphRunTest, MetricsFollowTheSpacingOperators) {
  ShowMetrics metrics;
  update_show_metrics(metrics, "Tf", std::vector<Object>{syntax::new_name_object("F1"), Object(12)});
  update_show_metrics(metrics, "Tz", std::vector<Object>{Object(50)});
  update_show_metrics(metrics, "\"", std::vector<Object>{Object(2), Object(1.5), Object(syntax::PdfString{})});
  update_show_metrics(metrics, "TL", std::vector<Object>{Object(30)});
  update_show_metrics(metrics, "Tc", std::vector<Object>{syntax::new_name_object("x")});
  EXPECT_EQ(metrics, (ShowMetrics{12, 1.5, 2, 0.5}));
  // (500 / 1000 × 12 + 1.5 + 2) × 0.5 for a word space, scaling alone for spacing.
  EXPECT_DOUBLE_EQ(entry_advance(GlyphEntry{500, 32, 1, 1, 0}, metrics), 4.75);
  EXPECT_DOUBLE_EQ(entry_advance(spacing(500), metrics), 3);
  EXPECT_DOUBLE_EQ(adjustment_advance(-500, metrics), 3);
}

TEST(GlyphRunTest, BuiltOperationsFollowTheTemplate) {
  const std::vector<GlyphEntry> table = glyphs("abcdef");
  const GlyphSource source{table, {}};
  const ShowPart ops = ShowOps{{content_op_from_text("g", {Object(1)})}};
  const auto g = [](std::uint64_t i) { return ShowPart(ShowItem(show_item::GlyphRef{i})); };
  const auto adjust = [](double a) { return ShowPart(ShowItem(show_item::Adjustment{a})); };
  struct Case {
    const char* template_op;
    std::vector<ShowPart> parts;
    const char* built;
  };
  const std::vector<Case> cases{
      {"(x) Tj", {ops, g(3), g(4), adjust(-250), g(5)}, "1 g [(de) -250 (f)] TJ"},
      {"(x) '", {ops, g(0), g(1)}, "() ' 1 g (ab) Tj"},
      {"1 2 (x) \"", {g(0), adjust(10), g(1), ops, g(2)}, "1 Tw 2 Tc T* [(a) 10 (b)] TJ 1 g (c) Tj"},
      {"[<00> 5] TJ", {g(0), ops, g(1)}, "[<61>] TJ 1 g <62> Tj"},
      {"(x) Tj", {}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ops_text(build_show_ops(op_of(c.template_op), c.parts, source)), c.built) << c.template_op;
  }
  EXPECT_EQ(glyph_code_bytes(GlyphSource{{}, table}, 1), "b");
  EXPECT_EQ(glyph_code_bytes(GlyphSource{table, {}}, 6), "");
  const std::vector<GlyphEntry> wide{GlyphEntry{0, 0x01020304, 4, 0, 0}, GlyphEntry{0, 0x0304, 7, 0, 0}};
  EXPECT_EQ(glyph_code_bytes(GlyphSource{wide, {}}, 0), "\x01\x02\x03\x04");
  EXPECT_EQ(glyph_code_bytes(GlyphSource{wide, {}}, 1), std::string("\0\0\x03\x04", 4));
}

TEST(RewriteStateTest, OperationsKeepPositionAndStyle) {
  RewriteTextState state = rewrite_state_from(helvetica_10());
  EXPECT_EQ(ops_text(state.fill_colour_ops), "0 g");
  EXPECT_EQ(*state.font_operands, (std::vector<Object>{syntax::new_name_object("F1"), Object(10)}));
  update_rewrite_state(state, op_of("5 10 Td"));
  EXPECT_FALSE(state.matrix_set);
  update_rewrite_state(state, op_of("3 -12 TD"));
  EXPECT_EQ(state.leading, 12);
  update_rewrite_state(state, op_of("1 0 0 1 5 /N Tm"));
  EXPECT_FALSE(state.matrix_set);
  update_rewrite_state(state, op_of("1 0 /N 0 1 7 9 Tm"));
  EXPECT_TRUE(state.matrix_set);
  EXPECT_EQ(state.line_matrix, (model::Matrix{1, 0, 0, 1, 7, 9}));
  update_rewrite_state(state, op_of("T*"));
  EXPECT_EQ(state.text_matrix, (model::Matrix{1, 0, 0, 1, 7, -3}));

  for (const char* op : {"/P0 cs", "0.2 sc", "0.5 sc"}) update_rewrite_state(state, op_of(op));
  EXPECT_EQ(ops_text(state.fill_colour_ops), "/P0 cs 0.5 sc");
  update_rewrite_state(state, op_of("1 0 0 rg"));
  EXPECT_EQ(ops_text(state.fill_colour_ops), "1 0 0 rg");
  update_rewrite_state(state, op_of("3 w"));
  update_rewrite_state(state, op_of("w"));
  EXPECT_EQ(state.line_width, 1);
}

TEST(RewriteStateTest, ColourOperationsAreBuiltAndMadeStroking) {
  EXPECT_EQ(colour_state_ops(PaintColour{{0.5}, std::nullopt, colour_space::DeviceGray{}}, true),
            (std::vector<ContentOp>{content_op_from_text("G", {Object(0.5)})}));
  EXPECT_EQ(ops_text(colour_state_ops(PaintColour{{0, 0, 0, 1}, std::nullopt, colour_space::DeviceCmyk{}}, false)),
            "0 0 0 1 k");
  EXPECT_EQ(ops_text(colour_state_ops(PaintColour{{0.1}, "P1", colour_space::Pattern{}}, false)),
            "/Pattern cs 0.1 /P1 scn");
  EXPECT_EQ(ops_text(colour_state_ops(PaintColour{{1, 0}, std::nullopt, colour_space::Named{"CS0"}}, true)),
            "/CS0 CS 1 0 SCN");
  EXPECT_EQ(ops_text(std::vector<ContentOp>{device_fill_op(colour::Rgb{1, 0.5, 0})}), "1 0.5 0 rg");
  EXPECT_EQ(ops_text(std::vector<ContentOp>{to_stroking_op(op_of("0.1 /P1 scn"))}), "0.1 /P1 SCN");
  EXPECT_EQ(to_stroking_op(op_of("(a) Tj")), op_of("(a) Tj"));
}

constexpr const char* kLines = "BT /F1 10 Tf 1 0 0 1 20 100 Tm (abcd) Tj 30 0 Td (ef) Tj 0 -14 Td (gh) Tj ET";

TEST(TextRewriteTest, AnEditMovesTheRestOfItsLineOnly) {
  const Outcome wider = rewrite(kLines, "abcdefgh", 1, 3, {piece_of("XYZ")}, false);
  EXPECT_EQ(wider.result, RewriteResult(widths(10, 15)));
  EXPECT_EQ(wider.ops, "BT /F1 10 Tf 1 0 0 1 20 100 Tm (aXYZd) Tj 35 0 Td (ef) Tj -5 -14 Td (gh) Tj ET");

  const Outcome next_line = rewrite("BT 14 TL (abcd) Tj 30 0 Td (ef) Tj T* (gh) Tj ET", "abcdefgh", 1, 3,
                                    {piece_of("XYZ")}, false);
  EXPECT_EQ(next_line.ops, "BT 14 TL (aXYZd) Tj 35 0 Td (ef) Tj -5 0 Td T* (gh) Tj ET");

  // A run that ends before a new line leaves the next line alone.
  const Outcome deleted = rewrite("BT (ab) Tj 0 -14 Td (cd) Tj ET", "abcd", 0, 2, {}, false);
  EXPECT_EQ(deleted.result, RewriteResult(widths(10, 0)));
  EXPECT_EQ(deleted.ops, "BT 0 -14 Td (cd) Tj ET");

  TextPiece spaced = piece_of("XY");
  spaced.glyphs.insert(spaced.glyphs.begin() + 1, spacing(250));
  const Outcome adjusted = rewrite("BT [(a) -100 (bc) 50 (d)] TJ ET", "abcd", 1, 3, {spaced}, false);
  EXPECT_EQ(adjusted.result, RewriteResult(widths(10, 12.5)));
  EXPECT_EQ(adjusted.ops, "BT [(a) -100 (X) -250 (Y) 50 (d)] TJ ET");
}

// Each piece of the line placed by a matrix of its own: the ones after the run on its
// line move with it, one on the next line stays, and a later move within the line
// keeps going from the moved matrix.
TEST(TextRewriteTest, MatricesThatCarryTheLineOnMoveWithIt) {
  const Outcome placed = rewrite("BT 1 0 0 -1 20 100 Tm (ab) Tj 1 0 0 -1 40 100 Tm (cd) Tj 5 0 Td (e) Tj "
                                 "1 0 0 -1 20 114 Tm (f) Tj ET",
                                 "abcdef", 0, 2, {piece_of("XYZ")}, false);
  EXPECT_EQ(placed.result, RewriteResult(widths(10, 15)));
  EXPECT_EQ(placed.ops, "BT 1 0 0 -1 20 100 Tm (XYZ) Tj 1 0 0 -1 45 100 Tm (cd) Tj 5 0 Td (e) Tj "
                        "1 0 0 -1 20 114 Tm (f) Tj ET");
  const Outcome turned = rewrite("BT (ab) Tj 0 1 -1 0 40 0 Tm (cd) Tj ET", "abcd", 0, 2, {piece_of("XYZ")}, false);
  EXPECT_EQ(turned.ops, "BT (XYZ) Tj 0 1 -1 0 40 0 Tm (cd) Tj ET");
}

TEST(TextRewriteTest, RunsAcrossOperationsShareOneWidthAccount) {
  const Outcome across = rewrite("BT (ab) Tj (cd) Tj 5 0 Td (e) Tj ET", "abcde", 1, 3, {piece_of("Z")}, false);
  EXPECT_EQ(across.result, RewriteResult(widths(10, 5)));
  EXPECT_EQ(across.ops, "BT (aZ) Tj (d) Tj 0 0 Td (e) Tj ET");

  const Outcome quoted = rewrite("BT 14 TL (ab) Tj (cd) ' ET", "abcd", 2, 3,
                                 {TextPiece{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                            colour::Rgb{1, 0, 0}, std::nullopt, glyphs("Z")}},
                                 false);
  EXPECT_EQ(quoted.ops, "BT 14 TL (ab) Tj () ' 1 0 0 rg (Z) Tj 0 g (d) Tj ET");
}

TEST(TextRewriteTest, ARestyleWrapsTheRunInItsStyleAndGivesItBack) {
  TextPiece style;
  style.size_scale = 2;
  style.colour = colour::Rgb{1, 0, 0};
  style.stroke_bold = 0.5;
  style.rise = 0.25;
  const Outcome styled = rewrite(kLines, "abcdefgh", 1, 3, {style}, true);
  EXPECT_EQ(styled.result, RewriteResult(widths(10, 20)));
  EXPECT_EQ(styled.ops,
            "BT /F1 10 Tf 1 0 0 1 20 100 Tm (a) Tj /F1 20 Tf 1 0 0 rg 2 Tr 0.5 w 1 0 0 RG 5 Ts (bc) Tj "
            "/F1 10 Tf 0 g 0 Tr 1 w 0 G 0 Ts (d) Tj 40 0 Td (ef) Tj -10 -14 Td (gh) Tj ET");

  TextPiece font;
  font.font = "F2";
  const Outcome other_font = rewrite(kLines, "abcdefgh", 0, 4, {font}, true);
  EXPECT_EQ(other_font.result, RewriteResult(widths(20, 20)));
  EXPECT_EQ(other_font.ops,
            "BT /F1 10 Tf 1 0 0 1 20 100 Tm /F2 10 Tf (abcd) Tj /F1 10 Tf 30 0 Td (ef) Tj 0 -14 Td (gh) Tj ET");
}

TEST(TextRewriteTest, ASlantPositionsTheLinesAfterItAbsolutely) {
  TextPiece slant;
  slant.slant = 0.25;
  const Outcome slanted = rewrite("BT /F1 10 Tf 14 TL 1 0 0 1 20 100 Tm (abcd) Tj T* (ef) Tj 0 -14 Td (gh) Tj ET",
                                  "abcdefgh", 1, 3, {slant}, true);
  EXPECT_EQ(slanted.result, RewriteResult(widths(10, 10)));
  EXPECT_EQ(slanted.ops,
            "BT /F1 10 Tf 14 TL 1 0 0 1 20 100 Tm (a) Tj 1 0 0.25 1 25 100 Tm (bc) Tj 1 0 0 1 35 100 Tm (d) Tj "
            "1 0 0 1 20 86 Tm (ef) Tj 1 0 0 1 20 72 Tm (gh) Tj ET");
}

TEST(TextRewriteTest, RefusalsLeaveTheContentAsItWas) {
  TextPiece bold;
  bold.stroke_bold = 1;
  TextPiece rise_and_slant;
  rise_and_slant.rise = 0.2;
  rise_and_slant.slant = 0.2;
  TextPiece slant;
  slant.slant = 0.2;
  GraphicsParams clipping = helvetica_10();
  clipping.render_mode = 5;
  GraphicsParams no_font;
  TextPiece bigger;
  bigger.size_scale = 2;
  struct Case {
    const char* text;
    const char* shown;
    std::uint64_t start, end;
    std::vector<TextPiece> pieces;
    bool restyle;
    GraphicsParams state;
    R refusal;
  };
  const std::vector<Case> cases{
      {"BT (ab) Tj (cd) Tj ET", "abcd", 1, 3, {TextPiece{}}, true, helvetica_10(), R::Unavailable},
      {"BT 4 Tr (ab) Tj ET", "ab", 0, 1, {}, false, helvetica_10(), R::Clips},
      {"BT 0 0 5 5 re W n (ab) Tj ET", "ab", 0, 1, {}, false, helvetica_10(), R::Clips},
      {"BT (ab) Tj ET", "ab", 0, 1, {}, false, clipping, R::Clips},
      {"BT (abc) Tj ET", "ab", 0, 1, {}, false, helvetica_10(), R::Unavailable},
      {"BT (ab) Tj ET", "abc", 1, 3, {}, false, helvetica_10(), R::Unavailable},
      {"BT (ab) Tj ET", "ab", 1, 1, {}, false, helvetica_10(), R::Unavailable},
      {"BT 1 Tr (ab) Tj ET", "ab", 0, 1, {bold}, true, helvetica_10(), R::Unavailable},
      {"BT (ab) Tj ET", "ab", 0, 1, {rise_and_slant}, true, helvetica_10(), R::Unavailable},
      {"BT 2 Ts (ab) Tj ET", "ab", 0, 1, {slant}, true, helvetica_10(), R::Unavailable},
      {"BT (ab) Tj ET", "ab", 0, 1, {bigger}, true, no_font, R::Unavailable},
      {"BT (ab) Tj ET", "ab", 0, 1, {}, true, helvetica_10(), R::Unavailable},
  };
  for (const Case& c : cases) {
    PageContent content = located(c.text, c.state);
    const PageContent before = content;
    const std::vector<GlyphEntry> table = glyphs(c.shown);
    EXPECT_EQ(rewrite_text_object(content, 0, table, c.start, c.end, c.pieces, c.restyle),
              RewriteResult(rewrite_result::Refused{c.refusal}))
        << c.text;
    EXPECT_EQ(content, before) << c.text;
  }
}

}  // namespace text_rewrite_test
}  // namespace
}  // namespace osmirapdf::content
