// How a text box's style strings and rich text read: the declarations each source
// states, the paragraphs and runs of rich text with what makes a reading lossy, and
// hostile markup that must neither fail nor grow.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/ops/annotations/text_styles.hpp"

namespace osmirapdf::ops {
namespace {

namespace colour = content::colour;
using build::StandardFont;
using build::TextAlign;
using build::TextSpan;

// Names are matched with quotes and outer spaces dropped, in standard, shortened and PostScript
// forms. A generic name has to match whole, so sans-serif-condensed gives no family although it
// starts like sans-serif. The subset prefix in ABCDEF+Arial is not stripped, which leaves that
// name unknown.
TEST(TextStylesTest, FamiliesByName) {
  const std::vector<std::pair<std::string, std::optional<StandardFont>>> cases = {
      {"Helv", StandardFont::Helvetica},
      {"Helvetica-Bold", StandardFont::Helvetica},
      {"  'Arial MT', sans-serif", StandardFont::Helvetica},
      {"sans-serif", StandardFont::Helvetica},
      {"TiRo", StandardFont::Times},
      {"\"Times New Roman\"", StandardFont::Times},
      {"serif", StandardFont::Times},
      {"Cour", StandardFont::Courier},
      {"CourierNewPSMT,Bold", StandardFont::Courier},
      {"monospace", StandardFont::Courier},
      {"ABCDEF+Arial", std::nullopt},
      {"Symbol", std::nullopt},
      {"F1", std::nullopt},
      {"", std::nullopt},
      {"sans-serif-condensed", std::nullopt},
  };
  for (const auto& [name, family] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(font_family_from_name(name), family);
  }
}

TEST(TextStylesTest, StyleStringsStateSizeColourAlignmentAndFamily) {
  struct Case {
    std::string text;
    DefaultStyle style;
  };
  const auto rgb = [](double r, double g, double b) { return content::Colour{colour::Rgb{r, g, b}}; };
  // A declaration that does not read leaves the earlier value standing: 10.5pt survives the 0pt,
  // -3 and 12em after it. Pixels count 0.75 points, so 16px is exactly 12, and 1e308px stays
  // finite. Colour components are clamped, 300 to 1 and -5 to 0, while a missing or nan component
  // drops the whole colour. Justify falls back to left; middle is no alignment at all.
  const std::vector<Case> cases = {
      {"font: Helvetica,sans-serif 12pt; text-align:left; color:#FF0000",
       {.size = 12, .colour = rgb(1, 0, 0), .family = StandardFont::Helvetica, .align = TextAlign::Left}},
      {"font-size:16px", {.size = 12}},
      {"font-size: 10.5pt ; FONT-SIZE: 0pt; font-size: -3; font-size: 12em", {.size = 10.5}},
      {"color:#0f0;color:#12345;color:blue", {.colour = rgb(0, 1, 0)}},
      {"color: rgb(255, 50%, 0)", {.colour = rgb(1, 0.5, 0)}},
      {"color: rgb(300, -5, 0)", {.colour = rgb(1, 0, 0)}},
      {"color: rgb(1, 2)", {}},
      {"color: rgb(1, nan, 2)", {}},
      {"text-align:center", {.align = TextAlign::Center}},
      {"text-align:justify", {.align = TextAlign::Left}},
      {"text-align:end", {.align = TextAlign::Right}},
      {"text-align:middle", {}},
      {"font-family: 'Courier New'; font-family: Wingdings", {.family = StandardFont::Courier}},
      {"font: bold 9pt Times; font: 11pt Helvetica", {.size = 11, .family = StandardFont::Times}},
      {"no colon; :; color", {}},
      {"font-size:1e308px", {.size = 1e308 * 0.75}},
      {"font-size:nan pt; font-size:nanpt; font-size:infpt", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_default_style(c.text), c.style);
  }
}

TEST(TextStylesTest, PlainTextSplitsIntoParagraphs) {
  using P = build::Paragraphs;
  EXPECT_EQ(split_paragraphs("a\r\nb\rc\nd"), (P{{{"a"}}, {{"b"}}, {{"c"}}, {{"d"}}}));
  // There is one paragraph more than there are breaks, with CR LF as a single break, so even empty
  // input gives a paragraph, holding one empty run.
  EXPECT_EQ(split_paragraphs("a\n"), (P{{{"a"}}, {{""}}}));
  EXPECT_EQ(split_paragraphs(""), (P{{{""}}}));
  EXPECT_EQ(split_paragraphs("\r\r"), (P{{{""}}, {{""}}, {{""}}}));
}

// The body stays open here so that a case can end in the middle of its markup; in_body closes it
// for the others.
constexpr std::string_view kBody = R"(<?xml version="1.0"?><body xmlns="http://www.w3.org/1999/xhtml">)";

std::string in_body(std::string_view inner) { return std::string(kBody) + std::string(inner) + "</body>"; }

TEST(TextStylesTest, RichTextGivesParagraphsOfRuns) {
  struct Case {
    std::string text;
    // Empty rich text is one paragraph without runs, unlike split_paragraphs, which puts an empty
    // run in it.
    build::Paragraphs paragraphs;
    bool lossy = false;
  };
  // Neighbouring runs of one look are joined: weights 700 and +600 are bold and give wx, 599 and
  // the oversized number are not and give yz. An element's own style beats its tag, so the em with
  // font-style:normal is upright. References that name no character, such as a surrogate or one
  // past 10FFFF, stay as written. The expected string is split before the A because a hex escape
  // would take that letter as another digit.
  const std::vector<Case> cases = {
      {in_body("<p>a<b>b</b></p><p></p><p>c&amp;d</p>"), {{{"a"}, {"b", true}}, {}, {{"c&d"}}}},
      {in_body("\n<p>one</p>\n<p>two</p>\n"), {{{"one"}}, {{"two"}}}},
      {in_body("<p>x<br/>y</p>"), {{{"x"}}, {{"y"}}}},
      {in_body("<p><span style=\"font-weight:bold;font-style:italic\">both</span> <i>it</i>"
               "<strong>b</strong><em style=\"font-style:normal\">up</em></p>"),
       {{{"both", true, true}, {" "}, {"it", false, true}, {"b", true}, {"up"}}}},
      {in_body("<p><span style=\"font-weight:700\">w</span><span style=\"font-weight:+600\">x</span>"
               "<span style=\"font-weight:599\">y</span><span style=\"font-weight:99999999999\">z</span></p>"),
       {{{"wx", true}, {"yz"}}}},
      {in_body("<p>a\nb\rc</p>"), {{{"a b c"}}}},
      {in_body("<p>&lt;&gt;&quot;&apos;&#233;&#xE9;&#X41;&nbsp;&#x110000;&#xD800;&#0;&#;&amp</p>"),
       {{{std::string("<>\"'\xC3\xA9\xC3\xA9" "A&nbsp;&#x110000;&#xD800;") + '\0' + "&#;&amp"}}}},
      {in_body("<div>one</div><div>two</div>"), {{{"one"}}, {{"two"}}}},
      {"plain text, no markup", {{{"plain text, no markup"}}}},
      {"", build::Paragraphs(1)},
      {in_body(""), build::Paragraphs(1)},
      {std::string(kBody) + "<p>text <unterminated", {{{"text <unterminated"}}}},
      {"<p>a</x:P>b<xhtml:b>c</xhtml:b>", {{{"a"}}, {{"b"}, {"c", true}}}},
      {in_body("<!-- note > x --><p>y</p>"), {{{" x -->"}}, {{"y"}}}},
      {in_body("<p>a<u>b</u></p>"), {{{"ab"}}}, true},
      {"<html><head><title>t</title></head>" + in_body("<p>a</p>") + "</html>", {{{"t"}}, {{"a"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const RichText read = parse_rich_text(c.text);
    EXPECT_EQ(read.paragraphs, c.paragraphs);
    EXPECT_EQ(read.lossy, c.lossy);
  }
}

TEST(TextStylesTest, RichTextCarriesOneLookAndFlagsWhatItCannot) {
  struct Case {
    std::string text;
    bool lossy;
  };
  // Ten points, blue, Times: the look that each case below must still report, whatever its inner
  // elements ask for.
  const std::string body_style =
      R"(<body xmlns="http://www.w3.org/1999/xhtml" style="font-size:10pt;color:#0000FF;font-family:Times;text-align:right">)";
  // Bold is carried run by run, so it loses nothing. A second size, colour or alignment, an
  // underline, a raised run or a font element is a loss; values such as none, NORMAL or an empty
  // one ask for nothing. A red space is no loss, since a blank shows no colour.
  const std::vector<Case> cases = {
      {body_style + "<p>a <span style=\"font-weight:bold\">b</span></p></body>", false},
      {body_style + "<p>a <span style=\"color:#FF0000\">b</span></p></body>", true},
      {body_style + "<p>a <span style=\"font-size:11pt\">b</span></p></body>", true},
      {body_style + "<p style=\"text-align:left\">a</p><p>b</p></body>", true},
      {body_style + "<p>a<span style=\"text-decoration:underline\">b</span></p></body>", true},
      {body_style + "<p>a<span style=\"text-decoration:none;font-stretch:NORMAL;letter-spacing:\">b</span></p></body>",
       false},
      {body_style + "<p>a<span style=\"vertical-align:super\">b</span></p></body>", true},
      {body_style + "<p>a<font>b</font></p></body>", true},
      {body_style + "<p>a <span style=\"color:#FF0000\"> </span></p></body>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const RichText read = parse_rich_text(c.text);
    EXPECT_EQ(read.lossy, c.lossy);
    EXPECT_EQ(read.style.size, 10);
    EXPECT_EQ(read.style.colour, (content::Colour{colour::Rgb{0, 0, 1}}));
    EXPECT_EQ(read.style.family, StandardFont::Times);
  }
  // The style of text outside every element is no style at all.
  EXPECT_TRUE(parse_rich_text("x" + body_style + "<p>a</p></body>").lossy);
  EXPECT_EQ(parse_rich_text("x").style, DefaultStyle{});
}

TEST(TextStylesTest, DeepAndLongMarkupStaysBounded) {
  // Far more levels than are held. The b opened before them still makes x bold, and its closing
  // tag must still be matched after a million others, or y would be bold too.
  constexpr std::size_t kDepth = 1'000'000;
  std::string deep = "<body><b>";
  for (std::size_t i = 0; i < kDepth; ++i) deep += "<span>";
  deep += "x";
  for (std::size_t i = 0; i < kDepth; ++i) deep += "</span>";
  deep += "</b>y</body>";
  EXPECT_EQ(parse_rich_text(deep).paragraphs, (build::Paragraphs{{{"x", true}, {"y"}}}));

  // Past 64 open elements nothing more is held, so a deeper element's bold is lost.
  std::string levels = "<body>";
  // With body these make 65 open elements, so the b that follows is already past the limit.
  for (int i = 0; i < 64; ++i) levels += "<span>";
  levels += "<b>bold?</b>";
  EXPECT_EQ(parse_rich_text(levels).paragraphs, (build::Paragraphs{{{"bold?"}}}));

  // No closing > ever comes, so a reader that searched to the end from each < would take some five
  // thousand million steps. Nothing here measures time; the test would just hardly end.
  const std::string unclosed(100'000, '<');
  EXPECT_EQ(parse_rich_text(unclosed).paragraphs, (build::Paragraphs{{{unclosed}}}));
  // The number overflows the usual integer sizes, and the reference must stay text instead of
  // wrapping round to some character.
  const std::string digits = "&#" + std::string(100'000, '9') + ";";
  EXPECT_EQ(parse_rich_text(digits).paragraphs, (build::Paragraphs{{{digits}}}));
  std::string references;
  for (int i = 0; i < 100'000; ++i) references += "&#x";
  EXPECT_EQ(parse_rich_text(references).paragraphs, (build::Paragraphs{{{references}}}));
}

}  // namespace
}  // namespace osmirapdf::ops
