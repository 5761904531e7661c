/*
 * Tests the appearance streams of form fields: text, comb, list and check mark, each drawn from
 * one WidgetAppearanceRequest. Most tests fill in a request, draw it into a fresh store and
 * compare lines of the content stream, which works because the stream has one operator to a line.
 * Expected positions are computed from font metrics, the padding of 2 and the border, then written
 * through the content writer so that the rounding agrees. Others ask check_widget_appearance
 * whether the text can be drawn, or pass extreme values that must still give finite numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "appearance_support.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/build/appearance/widget.hpp"

namespace osmirapdf::build {
namespace {

using testing::appearance_store;
using testing::kInf;
using testing::kNaN;
using testing::stored_form;
namespace colour = content::colour;

// A number as the content writer puts it.
std::string num(double value) {
  // Expected values take the same narrowing and formatting as drawn ones; comparing with a double
  // printed in another way would fail on the last digits.
  std::string out;
  append_operand_number(out, narrow(value));
  return out;
}

struct Drawn {
  std::string content;
  std::string dictionary;
};

Drawn draw(const WidgetAppearanceRequest& request) {
  cos::ObjectStore store = appearance_store();
  auto finished = widget_appearance(store, request);
  EXPECT_TRUE(finished);
  if (!finished) return {};
  const testing::StoredForm form = stored_form(store, finished->id);
  return {form.content, form.dictionary};
}

// Suffixes are passed with their leading space, as in " Tm", so that they match a whole operator
// and not the end of a longer word.
std::vector<std::string> lines_ending(const std::string& content, std::string_view suffix) {
  std::vector<std::string> found;
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with(suffix)) found.push_back(line);
  }
  return found;
}

// The size the one Tf of a drawing selects.
double selected_size(const std::string& content) {
  const auto tf = lines_ending(content, " Tf");
  EXPECT_FALSE(tf.empty()) << content;
  if (tf.empty()) return 0;
  // The size is what stands between the first and the last space: in "/S0 10 Tf" these are at 3
  // and 6, which leaves the two characters "10".
  const std::string& line = tf.front();
  const std::size_t space = line.find(' ');
  return std::stod(line.substr(space + 1, line.rfind(' ') - space - 1));
}

// The font size is left unset, which means an automatic one. In the default box the padding of 2
// on each side leaves 96 by 16 for the text.
WidgetAppearanceRequest text_request(std::string text, CanvasBox rect = {0, 0, 100, 20}) {
  WidgetAppearanceRequest r;
  r.text = std::move(text);
  r.rect = rect;
  r.colour_model = ColourModel::Keep;
  return r;
}

TEST(WidgetAppearanceTest, EmptyTextIsTheMarkedSequenceClipAndOneEmptyLine) {
  const Drawn d = draw(text_request(""));
  // The automatic size is the inner height over 1.35, here 16 / 1.35 = 11.85. The baseline centres
  // the span from descent to ascent in the full height of 20, which puts it at about 6.97. An
  // empty line selects no font, so the resources stay empty too.
  const double size = 16 / 1.35;
  EXPECT_EQ(d.content, "/Tx BMC\nq\n1 0 0 1 0 0 cm\n0 0 100 20 re\nW\nn\n0 g\nBT\n1 0 0 1 2 " +
                           num(((20 - 718 * size / 1000) + 207 * size / 1000) / 2) + " Tm\nET\nQ\nEMC");
  EXPECT_EQ(d.dictionary, "<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << >> /Filter /FlateDecode >>");
}

TEST(WidgetAppearanceTest, BackgroundBorderAndColourModels) {
  // Background and border are drawn in the form's own coordinates, before the marked sequence; the
  // text gets a frame moved to 10 20. The stroke runs along the middle of its line, so its
  // rectangle is inset by half the width, to 11 21 98 18. The clip lies inside the border at 2,
  // and the text starts at 2 + 2 = 4, which leaves a height of 20 - 8 = 12.
  WidgetAppearanceRequest r = text_request("x", {10, 20, 110, 40});
  r.background = colour::Gray{0.5};
  r.border_colour = colour::Rgb{1, 0, 0};
  r.border_width = 2;
  r.text_colour = colour::Cmyk{0, 0, 0, 1};
  r.colour_model = ColourModel::Rgb;
  Drawn d = draw(r);
  EXPECT_TRUE(d.content.starts_with(
      "0.5 0.5 0.5 rg\n10 20 100 20 re\nf\n1 0 0 RG\n2 w\n11 21 98 18 re\nS\n/Tx BMC\nq\n1 0 0 1 10 20 cm\n"
      "2 2 96 16 re\nW\nn\n0 0 0 rg\nBT\n1 0 0 1 4 "))
      << d.content;
  // The border takes the padding to b + 2.
  EXPECT_NEAR(selected_size(d.content), 12 / 1.35, 1e-5);

  // A dashed border sets its dash before the stroke; a pattern no reader could draw
  // stays solid.
  r.border_dash = {3, 1.5};
  EXPECT_NE(draw(r).content.find("2 w\n[3 1.5] 0 d\n11 21 98 18 re\nS\n"), std::string::npos);
  // PDF allows neither a dash array of zeros alone nor a negative length in one, so no d operator
  // may be written for these.
  for (const std::vector<double>& solid : {std::vector<double>{0, 0}, std::vector<double>{3, -1}}) {
    r.border_dash = solid;
    EXPECT_NE(draw(r).content.find("2 w\n11 21 98 18 re\nS\n"), std::string::npos);
  }
  r.border_dash.clear();

  // Under CMYK every colour is converted; a border colour without a width draws no border.
  r.colour_model = ColourModel::Cmyk;
  // The border colour is still set, so only the width of 0 keeps the stroke away. The text then
  // starts at the padding of 2 again.
  r.border_width = 0;
  d = draw(r);
  EXPECT_TRUE(d.content.starts_with("0 0 0 0.5 k\n10 20 100 20 re\nf\n/Tx BMC\n")) << d.content;
  EXPECT_NE(d.content.find("0 0 0 1 k\nBT\n1 0 0 1 2 "), std::string::npos) << d.content;
  EXPECT_NE(d.dictionary.find("/Font << /S0 "), std::string::npos);
}

TEST(WidgetAppearanceTest, AutomaticSizes) {
  // A short text fits the height; a long one is scaled to the inner width, not wrapped.
  EXPECT_NEAR(selected_size(draw(text_request("Hi")).content), 16 / 1.35, 1e-5);
  const std::string wide(40, 'W');
  const Drawn scaled = draw(text_request(wide));
  const double s = selected_size(scaled.content);
  // Forty glyphs of 944 must fill the inner width of 96, which gives a size of about 2.54. That is
  // below 4, so the lower limit of the multiline sizes does not hold for a single line.
  EXPECT_NEAR(40 * 944 * s / 1000, 96, 1e-3);
  EXPECT_EQ(lines_ending(scaled.content, " Tm").size(), 1U);

  // Multiline: the largest of 12, 11.5, ... that fits, else 4 overflowing under the clip.
  WidgetAppearanceRequest r = text_request("one two", {0, 0, 200, 100});
  r.multiline = true;
  EXPECT_EQ(selected_size(draw(r).content), 12);
  // Text this long does not fit at 4.5 either: about 17 words go on a line, and the 24 lines would
  // need some 130 points where 96 are free.
  std::string long_text;
  for (int i = 0; i < 400; ++i) long_text += "word ";
  r.text = long_text;
  const Drawn overflowing = draw(r);
  EXPECT_EQ(selected_size(overflowing.content), 4);
  const auto tm = lines_ending(overflowing.content, " Tm");
  ASSERT_GT(tm.size(), 10U);
  // Baselines from the top, 1.2 size apart: 100 - 2 - 718 * 4 / 1000.
  EXPECT_EQ(tm[0], "1 0 0 1 2 " + num(100 - 2 - 718 * 4 / 1000.0) + " Tm");
  EXPECT_EQ(tm[1], "1 0 0 1 2 " + num(100 - 2 - 718 * 4 / 1000.0 - 4 * 1.2) + " Tm");

  // A single-line field draws one line per paragraph, each 1.2 size lower.
  WidgetAppearanceRequest two = text_request("ab\r\ncd");
  two.font_size = 10;
  const auto two_lines = lines_ending(draw(two).content, " Tm");
  ASSERT_EQ(two_lines.size(), 2U);
  // The first line is centred as if it were alone: (12.82 + 2.07) / 2 = 7.445. Further lines are
  // not taken into account, so the second has its baseline at -4.555, below the box, where the
  // clip hides it.
  const double first = ((20 - 7.18) + 2.07) / 2;
  EXPECT_EQ(two_lines[0], "1 0 0 1 2 " + num(first) + " Tm");
  EXPECT_EQ(two_lines[1], "1 0 0 1 2 " + num(first - 12) + " Tm");
}

TEST(WidgetAppearanceTest, AlignmentFontsAndPasswords) {
  struct Case {
    TextAlign align;
    double x;
  };
  // "ab" in Helvetica at 10 is 5.56 + 5.56 wide.
  for (const Case c : {Case{TextAlign::Left, 2}, Case{TextAlign::Center, 2 + (96 - 11.12) / 2},
                       Case{TextAlign::Right, 2 + 96 - 11.12}}) {
    WidgetAppearanceRequest r = text_request("ab");
    r.font_size = 10;
    r.align = c.align;
    const auto tm = lines_ending(draw(r).content, " Tm");
    ASSERT_EQ(tm.size(), 1U);
    EXPECT_TRUE(tm[0].starts_with("1 0 0 1 " + num(c.x) + " ")) << tm[0];
  }
  // Four letters and U+0101, which takes two bytes, make five characters and so five bullets: the
  // count goes by character, not by byte. The character that cannot be encoded does no harm here,
  // as it is not itself shown.
  WidgetAppearanceRequest r = text_request("pass\xc4\x81");
  r.password = true;
  r.font_family = StandardFont::Courier;
  const Drawn d = draw(r);
  EXPECT_NE(d.content.find("(\x95\x95\x95\x95\x95) Tj"), std::string::npos) << d.content;
  EXPECT_NE(d.dictionary.find("/S0 "), std::string::npos);
  // Text the standard fonts cannot show is left out whole.
  r.password = false;
  const Drawn left_out = draw(r);
  EXPECT_EQ(left_out.content.find("BT"), std::string::npos) << left_out.content;
  EXPECT_NE(left_out.content.find("/Tx BMC"), std::string::npos);
}

TEST(WidgetAppearanceTest, CombCells) {
  struct Case {
    std::string text;
    std::uint32_t max_len;
    std::vector<std::size_t> cells;  // the cells that draw a character
  };
  // A cell is used up by each character that is kept, even one that cannot be shown. In the last
  // case a takes cell 0, U+0101 leaves cell 1 empty and b lands in cell 2, while the zero-width
  // space is passed over.
  const std::vector<Case> cases = {
      {"ab\ncd", 5, {0, 1, 2, 3}},        // the line break takes no cell
      {"abcd", 3, {0, 1, 2}},             // only max_len characters
      {"a\xe2\x80\x8b\xc4\x81" "b", 4, {0, 2}},  // a zero-width space no cell, U+0101 an empty one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WidgetAppearanceRequest r = text_request(c.text);
    r.comb = true;
    r.max_len = c.max_len;
    r.font_family = StandardFont::Courier;
    r.font_size = 10;
    const Drawn d = draw(r);
    const auto tm = lines_ending(d.content, " Tm");
    ASSERT_EQ(tm.size(), c.cells.size()) << d.content;
    // The cells divide the full width of 100, without the padding. A Courier glyph is 6 wide at
    // size 10 and is centred in its cell: with four cells of 25 the b starts at 2 * 25 + 9.5 =
    // 59.5. All cells share one baseline and one Tf.
    const double cell = 100.0 / c.max_len;
    const double y = ((20 - 6.29) + 1.57) / 2;
    for (std::size_t i = 0; i < tm.size(); ++i) {
      EXPECT_EQ(tm[i], "1 0 0 1 " + num(c.cells[i] * cell + (cell - 6) / 2) + " " + num(y) + " Tm");
    }
    EXPECT_EQ(lines_ending(d.content, " Tf"), std::vector<std::string>{"/S0 10 Tf"});
  }
  // Without a size the widest glyph must fit its cell: five cells of 20 in a box 40 high.
  WidgetAppearanceRequest r = text_request("MMMMM", {0, 0, 100, 40});
  r.comb = true;
  r.max_len = 5;
  // M is 833 wide, so the cell of 20 allows 24.01. The height would allow 36 / 1.35 = 26.67, so it
  // is the cell that decides.
  EXPECT_NEAR(selected_size(draw(r).content), 20 / 0.833, 1e-3);
}

// Only rows from top_index on are drawn, while the selection counts from the first option. Of the
// selected 4 and 0, option 4 is the second visible row and option 0 is scrolled away, so there is
// one highlight. The list need not be in order.
TEST(WidgetAppearanceTest, ListRowsFromTheTopIndexWithTheirSelection) {
  WidgetAppearanceRequest r;
  r.content = WidgetContent::List;
  r.rect = {0, 0, 100, 40};
  r.options = {"zero", "one", "two", "three", "four", "five", "six"};
  r.top_index = 3;
  r.selected = {4, 0};
  r.colour_model = ColourModel::Cmyk;
  r.font_size = 10;
  const Drawn d = draw(r);
  // Rows of 12 from 38 down: 38, 26, 14; the next top, 2, is the padding.
  const auto tj = lines_ending(d.content, " Tj");
  EXPECT_EQ(tj, (std::vector<std::string>{"(three) Tj", "(four) Tj", "(five) Tj"}));
  // The highlight stays light blue under CMYK, the text converted.
  EXPECT_NE(d.content.find("0.6 0.75 0.86 rg\n2 14 96 12 re\nf\n0 0 0 1 k\nBT\n/S0 10 Tf\n1 0 0 1 2 " +
                           num(26 - 7.18 - 1) + " Tm\n(four) Tj"),
            std::string::npos)
      << d.content;
  // The text colour is written with k under CMYK, so the single rg line is the highlight's.
  EXPECT_EQ(lines_ending(d.content, " rg").size(), 1U);

  // An index equal to the number of options is past the last one and gives a list without rows.
  r.top_index = 7;
  EXPECT_EQ(draw(r).content.find("BT"), std::string::npos);
  // An option that cannot be shown leaves its row empty, and only an option's first line is drawn.
  r.top_index = 0;
  r.options = {"\xc4\x81", "a\nb", "c"};
  EXPECT_EQ(lines_ending(draw(r).content, " Tj"), (std::vector<std::string>{"(a) Tj", "(c) Tj"}));
}

TEST(WidgetAppearanceTest, CheckMarks) {
  WidgetAppearanceRequest r;
  r.content = WidgetContent::Check;
  r.rect = {0, 0, 20, 30};
  r.check_char = 108;
  // For a check mark, multiline decides whether the mark is drawn at all; with false, as at the
  // end of this test, only the empty clip is left.
  r.multiline = true;
  Drawn d = draw(r);
  // The dot is 791 wide: 0.8 of the smaller side less the padding, divided by its width.
  const double size = 16 * 0.8 / 0.791;
  EXPECT_NE(d.content.find("0 0 0 rg\nBT\n/S0 " + num(size) + " Tf\n1 0 0 1 " + num((20 - 0.791 * size) / 2) +
                           " " + num((30 - 0.7 * size) / 2) + " Tm\n(l) Tj\nET"),
            std::string::npos)
      << d.content;
  EXPECT_NE(d.dictionary.find("/Font << /S0 "), std::string::npos);

  struct Case {
    std::uint32_t code;
    double width;
  };
  // The tick is a20 itself; a code without a glyph takes a20's width too.
  for (const Case c : {Case{52, 0.846}, Case{0, 0.846}, Case{255, 0.846}}) {
    r.check_char = c.code;
    EXPECT_NEAR(selected_size(draw(r).content), 16 * 0.8 / c.width, 1e-3) << c.code;
  }
  // A code above 255 does not fit in one byte and draws no mark, unlike 255, which has no glyph of
  // its own but is still drawn.
  r.check_char = 300;
  EXPECT_EQ(draw(r).content.find("BT"), std::string::npos);
  r.check_char = 52;
  r.multiline = false;
  d = draw(r);
  EXPECT_EQ(d.content, "/Tx BMC\nq\n1 0 0 1 0 0 cm\n0 0 20 30 re\nW\nn\nQ\nEMC");
}

TEST(WidgetAppearanceTest, RotationLaysTextOutInTheTurnedFrame) {
  struct Case {
    std::int16_t rotation;
    std::string matrix;
    std::string clip;
  };
  // The frame is turned and then moved so that it covers the same rectangle. At 90 a point x, y
  // goes to 110 - y, 20 + x: the frame's origin lands on the lower right corner, and its far
  // corner 20, 100 on 10, 40. Quarter turns swap the sides of the clip, and 45 counts as no turn.
  // The BBox stays the unturned rectangle.
  const std::vector<Case> cases = {
      {0, "1 0 0 1 10 20 cm", "0 0 100 20 re"},   {90, "0 1 -1 0 110 20 cm", "0 0 20 100 re"},
      {180, "-1 0 0 -1 110 40 cm", "0 0 100 20 re"}, {270, "0 -1 1 0 10 40 cm", "0 0 20 100 re"},
      {45, "1 0 0 1 10 20 cm", "0 0 100 20 re"},
  };
  for (const Case& c : cases) {
    WidgetAppearanceRequest r = text_request("x", {10, 20, 110, 40});
    r.rotation = c.rotation;
    const Drawn d = draw(r);
    EXPECT_NE(d.content.find(c.matrix + "\n" + c.clip + "\n"), std::string::npos) << c.rotation << d.content;
    EXPECT_NE(d.dictionary.find("/BBox [10 20 110 40]"), std::string::npos);
  }
}

TEST(WidgetAppearanceTest, CheckTellsWhetherTheTextCanBeDrawn) {
  struct Case {
    WidgetContent content;
    std::string text;
    std::vector<std::string> options;
    bool password;
    bool font_entry;
    bool font_flag;
    std::optional<AppearanceProblem> expected;
  };
  const std::string macron = "\xc4\x81";
  // A font entry turns a missing glyph from GlyphMissing into NeedsText, and with the flag set as
  // well even plain text needs it. Lists ignore both and look only at their options, where a tab
  // is no problem as it is dropped. Check marks ignore text and options altogether.
  const std::vector<Case> cases = {
      {WidgetContent::Text, "plain", {}, false, false, false, std::nullopt},
      {WidgetContent::Text, macron, {}, false, false, false, AppearanceProblem::GlyphMissing},
      {WidgetContent::Text, macron, {}, false, true, false, AppearanceProblem::NeedsText},
      {WidgetContent::Text, "plain", {}, false, true, true, AppearanceProblem::NeedsText},
      {WidgetContent::Text, "plain", {}, false, true, false, std::nullopt},
      {WidgetContent::Text, macron, {}, true, false, false, std::nullopt},  // shown as bullets
      {WidgetContent::List, "", {"a", macron}, false, true, true, AppearanceProblem::GlyphMissing},
      {WidgetContent::List, "", {"a", "b\tc"}, false, false, false, std::nullopt},
      {WidgetContent::Check, macron, {macron}, false, true, true, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    WidgetAppearanceRequest r;
    r.content = c.content;
    r.text = c.text;
    r.options = c.options;
    r.password = c.password;
    if (c.font_entry) r.font_entry = "F1";
    r.font_flag = c.font_flag;
    EXPECT_EQ(check_widget_appearance(r), c.expected) << i;
  }
  // The builder every document holds answers and draws the same.
  WidgetAppearanceRequest unencodable = text_request(macron);
  EXPECT_EQ(appearance_builder()->check_widget_appearance(unencodable), AppearanceProblem::GlyphMissing);
  cos::ObjectStore store = appearance_store();
  const auto drawn = appearance_builder()->widget_appearance(store, text_request("x"));
  ASSERT_TRUE(drawn);
  // Both ways of drawing must give the same stream, so the builder may not add defaults of its
  // own.
  EXPECT_EQ(stored_form(store, drawn->id).content, draw(text_request("x")).content);

  WidgetAppearanceRequest list;
  list.content = WidgetContent::List;
  list.options = {"a", "b"};
  EXPECT_EQ(widget_shown_text(list), "a\nb");
}

TEST(WidgetAppearanceTest, BadRequestsStillGetAFiniteAppearance) {
  std::vector<WidgetAppearanceRequest> requests;
  // Starts from a valid bordered request, applies one change and keeps a copy. Inside the loop
  // kind runs first, so that the bad value is set on a request that otherwise has something to
  // draw for its content.
  const auto add = [&](auto change) {
    WidgetAppearanceRequest r = text_request("value", {0, 0, 100, 20});
    r.border_colour = colour::Gray{0};
    r.border_width = 1;
    change(r);
    requests.push_back(r);
  };
  for (const WidgetContent content : {WidgetContent::Text, WidgetContent::List, WidgetContent::Check}) {
    const auto kind = [content](WidgetAppearanceRequest& r) {
      r.content = content;
      r.multiline = true;
      r.check_char = 52;
      r.options = {"a", "b"};
    };
    add([&](auto& r) { kind(r); r.rect = {kNaN, 0, 100, kInf}; });
    add([&](auto& r) { kind(r); r.rect = {100, 20, 0, 0}; });
    // The corners are finite as doubles but far too large for a float, so narrowing them unchecked
    // would give infinity.
    add([&](auto& r) { kind(r); r.rect = {-1e300, -1e300, 1e300, 1e300}; });
    add([&](auto& r) { kind(r); r.rotation = 45; });
    add([&](auto& r) { kind(r); r.border_width = kNaN; r.font_size = kNaN; });
    add([&](auto& r) { kind(r); r.border_width = 1e300; r.font_size = -3; });
    add([&](auto& r) { kind(r); r.text_colour = colour::Rgb{kNaN, kInf, -kInf}; r.colour_model = ColourModel::Cmyk; });
  }
  // With no cells the cell width would be a division by zero. The other extreme, 4294967295 cells,
  // must be bounded by the characters present and not by a walk over every cell.
  add([](auto& r) { r.comb = true; r.max_len = 0; });
  add([](auto& r) { r.comb = true; r.max_len = 0xFFFFFFFF; });
  add([](auto& r) { r.content = WidgetContent::List; r.options = {"a"}; r.top_index = 0xFFFFFFFF; });
  add([](auto& r) { r.content = WidgetContent::Check; r.multiline = true; r.check_char = 300; });
  add([](auto& r) { r.password = true; r.text = std::string(3000, '\0'); for (int i = 0; i < 1000; ++i) r.text += "\xc4\x81"; });
  // Keep this request last, because the row count after the loop is taken from requests.back().
  // Selecting every seventh option gives 14286 entries, so searching them all for each of the
  // 100000 rows would take over a billion steps.
  add([](auto& r) {
    r.content = WidgetContent::List;
    r.rect = {0, 0, 100, 1e30};
    r.options.assign(100000, "option");
    for (std::uint32_t i = 0; i < 100000; i += 7) r.selected.push_back(i);
  });

  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    // The result is not compared, as it differs from request to request; the check only has to get
    // through each one.
    EXPECT_NO_FATAL_FAILURE(check_widget_appearance(requests[i]));
    const Drawn d = draw(requests[i]);
    EXPECT_NE(d.content.find("/Tx BMC"), std::string::npos);
    // The whole stream is searched, shown text included, so the texts and options of these
    // requests must not contain any of the four strings.
    for (const char* bad : {"nan", "inf", "e+", "e-"}) {
      EXPECT_EQ(d.content.find(bad), std::string::npos) << bad;
    }
    EXPECT_EQ(d.dictionary.find("nan"), std::string::npos);
  }
  // Every row of a tall list is drawn, each option once.
  EXPECT_EQ(lines_ending(draw(requests.back()).content, " Tj").size(), 100000U);

  // The store's refusal is the only error.
  cos::ObjectStore full = appearance_store(2);
  EXPECT_FALSE(widget_appearance(full, text_request("x")));
}

}  // namespace
}  // namespace osmirapdf::build
