#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "osmirapdf/json/writer.hpp"
#include "osmirapdf/text/page_text.hpp"
#include "osmirapdf/text/page_text_answer.hpp"
#include "support/front_end_text.hpp"
#include "support/page_text.hpp"

namespace osmirapdf::text {
namespace {

using page_testing::kHelvetica;
using page_testing::kHelveticaFont;
using page_testing::page_text;
using page_testing::stream_text;
using page_testing::to_unicode_cmap;

std::vector<std::string> span_texts(const PageText& text) {
  std::vector<std::string> out;
  for (const ExtractedSpan& span : text.spans) out.push_back(span.text);
  return out;
}

std::vector<std::string> helvetica_spans(const std::string& content) {
  return span_texts(page_text(content, kHelvetica, {kHelveticaFont}));
}

TEST(PageTextTest, GapsAndLinesMakeSpacesAndSpans) {
  // x is 500 wide: 3 size units after its end is 30 points further.
  EXPECT_EQ(helvetica_spans("BT /F1 10 Tf 10 100 Td (x) Tj 35 0 Td (x) Tj ET"),
            std::vector<std::string>{"x x"});
  // Helvetica's space is 0.278 em: half of it parts words, 0.1 em does not.
  EXPECT_EQ(helvetica_spans("BT /F1 10 Tf 10 100 Td (x) Tj 7 0 Td (x) Tj ET"),
            std::vector<std::string>{"x x"});
  EXPECT_EQ(helvetica_spans("BT /F1 10 Tf 10 100 Td (x) Tj 6 0 Td (x) Tj ET"),
            std::vector<std::string>{"xx"});
  // A space glyph already separates them.
  EXPECT_EQ(helvetica_spans("BT /F1 10 Tf 10 100 Td (x ) Tj 40 0 Td (x) Tj ET"),
            std::vector<std::string>{"x x"});
  EXPECT_EQ(helvetica_spans("BT /F1 10 Tf 10 100 Td (ab) Tj 0 -12 Td (cd) Tj ET"),
            (std::vector<std::string>{"ab", "cd"}));
}

TEST(PageTextTest, UnlikeGlyphsSplitRuns) {
  EXPECT_EQ(helvetica_spans("BT /F1 10 Tf 10 100 Td (a) Tj 1 0 0 rg (b) Tj ET"),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(helvetica_spans("BT /F1 10 Tf 10 100 Td (a) Tj /F1 10.05 Tf (b) Tj ET"),
            std::vector<std::string>{"ab"});
  EXPECT_EQ(helvetica_spans("BT /F1 10 Tf 10 100 Td (a) Tj /F1 10.2 Tf (b) Tj ET"),
            (std::vector<std::string>{"a", "b"}));
  // Backwards by more than half a size.
  EXPECT_EQ(helvetica_spans("BT /F1 10 Tf 50 100 Td (a) Tj -20 0 Td (b) Tj ET"),
            (std::vector<std::string>{"a", "b"}));
}

TEST(PageTextTest, SpanCarriesItsFirstGlyphAndBox) {
  const PageText text = page_text("/P << /MCID 3 >> BDC BT /F1 10 Tf 10 100 Td (ab) Tj ET EMC",
                                  kHelvetica, {kHelveticaFont});
  ASSERT_EQ(text.spans.size(), 1u);
  const ExtractedSpan& span = text.spans[0];
  EXPECT_EQ(span.mcid, 3);
  EXPECT_EQ(span.glyph_start, 0u);
  EXPECT_EQ(span.glyph_end, 2u);
  EXPECT_EQ(*span.font_name, "Helvetica");
  EXPECT_DOUBLE_EQ(span.box.min_x, 10);
  EXPECT_DOUBLE_EQ(span.box.max_x, 10 + 5.56 * 2);
  EXPECT_LT(span.box.min_y, 100);
  EXPECT_GT(span.box.max_y, 100);
}

// Hebrew letters behind the codes A to D, shown in visual order (left to right).
const std::string kHebrewFont =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>";
const std::string kHebrewCmap = stream_text(to_unicode_cmap(
    {{"41", "05E9"}, {"42", "05DC"}, {"43", "05D5"}, {"44", "05DD"}, {"45", "0301"}}));

std::vector<std::string> hebrew_spans(const std::string& content) {
  return span_texts(page_text(content, "<< /Font << /F1 5 0 R /F2 7 0 R >> >>",
                              {kHebrewFont, kHebrewCmap, kHelveticaFont}));
}

TEST(PageTextTest, RightToLeftTextComesInReadingOrder) {
  // Drawn: final mem, vav, lamed, shin.
  EXPECT_EQ(hebrew_spans("BT /F1 10 Tf 10 100 Td (DCBA) Tj ET"),
            std::vector<std::string>{"\u05E9\u05DC\u05D5\u05DD"});
  // Digits keep their order; punctuation alone between Hebrew runs is reversed.
  EXPECT_EQ(hebrew_spans("BT /F1 10 Tf 10 100 Td (BA) Tj /F2 10 Tf (12) Tj /F1 10 Tf (DC) Tj ET"),
            (std::vector<std::string>{"\u05E9\u05DC", "12", "\u05D5\u05DD"}));
  EXPECT_EQ(hebrew_spans("BT /F1 10 Tf 10 100 Td (BA) Tj /F2 10 Tf (!?) Tj /F1 10 Tf (DC) Tj ET"),
            (std::vector<std::string>{"\u05E9\u05DC", "?!", "\u05D5\u05DD"}));
}

TEST(PageTextTest, MarksFollowTheirBase) {
  // The accent is shown first with no advance, over the letter after it.
  const PageText text = page_text(
      "BT /F1 10 Tf 10 100 Td (E) Tj 0 0 Td (A) Tj ET", "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /X /FirstChar 65 /LastChar 69"
       " /Widths [500 0 0 0 0] /ToUnicode 6 0 R >>",
       stream_text(to_unicode_cmap({{"41", "05D0"}, {"45", "05B8"}}))});
  EXPECT_EQ(span_texts(text), std::vector<std::string>{"\u05D0\u05B8"});
}

TEST(PageTextTest, ActualTextIsUsedOnce) {
  const PageText text = page_text(
      "/Span << /ActualText (fi) >> BDC BT /F1 10 Tf 10 100 Td (f) Tj 0 -20 Td (i) Tj ET EMC",
      kHelvetica, {kHelveticaFont});
  EXPECT_EQ(span_texts(text), (std::vector<std::string>{"fi", ""}));
  ASSERT_EQ(text.spans.size(), 2u);
  EXPECT_TRUE(text.spans[0].actual_text);
  EXPECT_TRUE(text.spans[1].actual_text);
}

TEST(PageTextTest, WordSpacingWidensTheGap) {
  // Each space is 2.78 wide plus 30 of Tw: the words are still one span.
  EXPECT_EQ(helvetica_spans("BT /F1 10 Tf 30 Tw 10 100 Td (a b) Tj ET"),
            std::vector<std::string>{"a b"});
}

// A font like the subsets TeX embeds: widths for the letters only, no space glyph.
std::string letters_only_font(const std::string& base_font, const std::string& entries = "") {
  std::string widths;
  for (char c = 'A'; c <= 'z'; ++c) widths += "500 ";
  return "<< /Type /Font /Subtype /Type1 /BaseFont /" + base_font +
         " /FirstChar 65 /LastChar 122 /Widths [" + widths + "] " + entries + " >>";
}

// Word spaces as a user reads them: the span texts as the front end joins them, for
// text set with and without space glyphs.
TEST(PageTextTest, WordSpacesOfJustifiedKernedAndSpacedText) {
  const std::string times = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>";
  const std::string fonts = "<< /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R /F4 8 0 R >> >>";
  // F4's box is 1.5 em tall: a consumer that measures gaps against the boxes alone
  // sees no word space of 0.18 em beside it.
  const std::vector<std::string> objects = {
      times, letters_only_font("NimbusRomNo9L-Regu"), letters_only_font("NimbusRomNo9L-ReguItal"),
      letters_only_font("Tall", "/FontDescriptor 9 0 R"),
      "<< /Type /FontDescriptor /FontName /Tall /Flags 32 /Ascent 1100 /Descent -400 >>"};
  struct Case {
    const char* what;
    std::string content;
    std::string text;
  };
  const Case cases[] = {
      {"justified Times, spaces shrunk to 0.18 em",
       "BT /F1 10 Tf 10 100 Td [(It) -180 (provides) -180 (a) -180 (rich) -180 (language)] TJ ET",
       "It provides a rich language"},
      {"justified text of a font without a space glyph",
       "BT /F2 10 Tf 10 100 Td [(It) -180 (provides) -180 (a) -180 (rich) -180 (language)] TJ ET",
       "It provides a rich language"},
      {"words placed one by one, as TeX places them",
       "BT /F2 10 Tf 10 100 Td (It) Tj 11.8 0 Td (provides) Tj 41.8 0 Td (a) Tj ET",
       "It provides a"},
      {"letter-spaced text stays one word", "BT /F1 10 Tf 1 Tc 10 100 Td (spaced) Tj ET",
       "spaced"},
      {"letter-spaced text of a font without a space glyph",
       "BT /F2 10 Tf 1 Tc 10 100 Td (spaced) Tj ET", "spaced"},
      {"a kerned pair does not split", "BT /F1 10 Tf 10 100 Td [(W) -80 (ave) 80 (s)] TJ ET",
       "Waves"},
      {"space glyphs are the spaces", "BT /F1 10 Tf 10 100 Td (It provides  a rich) Tj ET",
       "It provides  a rich"},
      {"a space glyph with a gap after it gives no second space",
       "BT /F1 10 Tf 10 100 Td [(It ) -300 (provides)] TJ ET", "It provides"},
      {"an italic word within a line, its spaces shrunk",
       "BT /F2 10 Tf 10 100 Td [(a) -180] TJ /F3 10 Tf [(word) -180] TJ /F2 10 Tf (here) Tj ET",
       "a word here"},
      {"a word space where the font changes, beside a tall font",
       "BT /F4 10 Tf 10 100 Td [(a) -180] TJ /F3 10 Tf [(word) -180] TJ /F4 10 Tf (here) Tj ET",
       "a word here"},
      {"wide word spacing stays one space", "BT /F1 10 Tf 30 Tw 10 100 Td (a b) Tj ET", "a b"},
  };
  for (const Case& c : cases) {
    const PageText text = page_text(c.content, fonts, objects);
    EXPECT_EQ(page_testing::front_end_text(text), c.text) << c.what;
  }
}

TEST(PageTextTest, AHundredThousandGlyphsOnOneLine) {
  // A word space after every glyph: each gap is weighed once.
  std::string shown = "[";
  for (int i = 0; i < 100'000; ++i) shown += "(a) -300 ";
  const PageText text = page_text("BT /F1 1 Tf 0 100 Td " + shown + "] TJ ET", kHelvetica, {kHelveticaFont});
  ASSERT_EQ(text.spans.size(), 1u);
  EXPECT_EQ(text.spans[0].text.size(), 199'999u);
  EXPECT_EQ(page_testing::word_count(page_testing::front_end_text(text)), 100'000u);
}

TEST(PageTextTest, WordSpacesOfRightToLeftText) {
  // Two Hebrew words drawn left to right, the last one first, 0.2 em apart.
  const PageText text =
      page_text("BT /F1 10 Tf 10 100 Td [(DC) -200 (BA)] TJ ET", "<< /Font << /F1 5 0 R >> >>",
                {kHebrewFont, kHebrewCmap});
  EXPECT_EQ(page_testing::front_end_text(text), "\u05E9\u05DC \u05D5\u05DD");
}

TEST(PageTextAnswerTest, EmptyPage) {
  const PageText text = page_text("0 0 10 10 re f", kHelvetica, {kHelveticaFont});
  EXPECT_EQ(page_text_answer(text), R"({"runs":[],"quads":[],"glyphText":"","glyphOffsets":[0]})");
}

TEST(PageTextAnswerTest, KeysQuadsAndOffsets) {
  const PageText text = page_text(
      "/P << /MCID 7 >> BDC BT /F1 10 Tf 10 100 Td (AB) Tj ET EMC "
      "/P << /MCID -1 >> BDC BT 3 Tr /F1 10 Tf 10 50 Td (A) Tj ET EMC",
      "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
       stream_text(to_unicode_cmap({{"41", "D83DDE00"}, {"42", "0062"}}))});
  const std::string answer = page_text_answer(text);
  const auto json = nlohmann::json::parse(answer);
  // nlohmann sorts keys; the written order is checked on the text.
  EXPECT_EQ(answer.find(R"({"runs":)"), 0u);
  EXPECT_LT(answer.find(R"("quads":)"), answer.find(R"("glyphText":)"));
  EXPECT_LT(answer.find(R"("glyphText":)"), answer.find(R"("glyphOffsets":)"));
  ASSERT_EQ(json["runs"].size(), 2u);
  EXPECT_EQ(json["runs"][0]["text"], "\U0001F600b");
  EXPECT_EQ(json["runs"][0]["mcid"], 7);
  EXPECT_EQ(json["runs"][0]["glyphRange"], nlohmann::json::array({0, 2}));
  EXPECT_FALSE(json["runs"][1].contains("mcid"));
  EXPECT_EQ(json["runs"][1]["invisible"], true);
  EXPECT_EQ(json["glyphText"], "\U0001F600b\U0001F600");
  // The emoji takes two UTF-16 units.
  EXPECT_EQ(json["glyphOffsets"], nlohmann::json::array({0, 2, 3, 5}));
  ASSERT_EQ(json["quads"].size(), 24u);
  EXPECT_EQ(json["quads"][0], 10.0);
  const std::size_t run_keys = answer.find(R"({"text":)");
  EXPECT_LT(answer.find(R"("size":)", run_keys), answer.find(R"("vertical":)", run_keys));
  EXPECT_LT(answer.find(R"("invisible":)", run_keys), answer.find(R"("glyphRange":)", run_keys));
  EXPECT_LT(answer.find(R"("glyphRange":)", run_keys), answer.find(R"("mcid":)", run_keys));
}

TEST(PageTextAnswerTest, QuadsAreThirtyTwoBitFloats) {
  // 1/3 as a float is written with a float's digits; huge values clamp.
  const PageText text = page_text("BT /F1 1 Tf 0.33333333333 100 Td (A) Tj ET "
                                  "BT /F1 10 Tf 1 0 0 1 400000000000000000000000000000000000000 0 Tm (A) Tj ET",
                                  kHelvetica, {kHelveticaFont});
  const std::string answer = page_text_answer(text);
  EXPECT_NE(answer.find("[0.33333334,"), std::string::npos) << answer;
  EXPECT_NE(answer.find("3.4028235e+38"), std::string::npos) << answer;
}

// The answer as the JSON writer lays it out, value by value: the hand-laid answer,
// with its cache of coordinate texts, must read the same byte for byte.
std::string answer_through_writer(const PageText& text) {
  json::Writer out;
  out.begin_object();
  out.key("runs");
  out.begin_array();
  for (const ExtractedSpan& span : text.spans) {
    out.begin_object();
    out.key("text");
    out.string(span.text);
    out.key("size");
    out.number(span.size);
    out.key("vertical");
    out.boolean(span.vertical);
    out.key("actualText");
    out.boolean(span.actual_text);
    out.key("invisible");
    out.boolean(span.invisible);
    out.key("glyphRange");
    out.begin_array();
    out.number(std::uint64_t{span.glyph_start});
    out.number(std::uint64_t{span.glyph_end});
    out.end_array();
    if (span.mcid) {
      out.key("mcid");
      out.number(std::int64_t{*span.mcid});
    }
    out.end_object();
  }
  out.end_array();
  out.key("quads");
  out.begin_array();
  for (const GlyphRecord& glyph : text.glyphs.all()) {
    for (const model::Point& corner : glyph.quad) {
      out.number(static_cast<float>(corner.x));
      out.number(static_cast<float>(corner.y));
    }
  }
  out.end_array();
  out.key("glyphText");
  out.string(text.glyphs.joined_text());
  out.key("glyphOffsets");
  out.begin_array();
  std::uint64_t offset = 0;
  out.number(offset);
  for (const GlyphRecord& glyph : text.glyphs.all()) {
    // The fixture's texts are ASCII or the four-byte emoji.
    offset += text.glyphs.text(glyph).size() == 4 ? 2 : 1;
    out.number(offset);
  }
  out.end_array();
  out.end_object();
  return std::move(out).take();
}

TEST(PageTextAnswerTest, ReadsAsTheJsonWriterWritesIt) {
  // Hundreds of glyphs at many sizes, rises and positions, so that coordinate
  // texts repeat, collide in the cache and are replaced; a quote, a backslash and a
  // four-byte character in the texts.
  std::string content = "/P << /MCID 3 >> BDC BT /F1 10 Tf 10 700 Td ";
  for (int line = 0; line < 40; ++line) {
    content += "0 -13.37 Td " + std::to_string(7 + line % 9) + ".25 Tf " +
               std::to_string(line % 5) + " Ts (AB\\(x\\\\y\") Tj [(BA) -" +
               std::to_string(line * 37) + " (ABBA)] TJ ";
  }
  content += "ET EMC";
  const PageText text = page_text(
      content, "<< /Font << /F1 5 0 R >> >>",
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
       stream_text(to_unicode_cmap({{"41", "D83DDE00"}, {"42", "0062"}}))});
  ASSERT_GT(text.glyphs.size(), 400u);
  const std::string ours = page_text_answer(text);
  const std::string theirs = answer_through_writer(text);
  EXPECT_EQ(nlohmann::json::parse(ours), nlohmann::json::parse(theirs));
  // The numbers as the writer writes them, and the texts in plain ASCII.
  const auto quads = [](const std::string& answer) {
    const std::size_t at = answer.find(R"("quads":)");
    return answer.substr(at, answer.find(R"("glyphText":)") - at);
  };
  EXPECT_EQ(quads(ours), quads(theirs));
  EXPECT_TRUE(std::ranges::all_of(ours, [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_NE(ours.find(R"(\ud83d\ude00)"), std::string::npos);
}

}  // namespace
}  // namespace osmirapdf::text
