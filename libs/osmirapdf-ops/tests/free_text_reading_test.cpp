// Text boxes read back into the record they are drawn again from: the box
// inside /Rect, the look reconciled from rich text, /DS and /DA, the intent, fill,
// border, rotation and fonts, what makes a reading lossy, and the engine's own keys
// reading back to what was written.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/ops/annotations/annot_keys.hpp"
#include "osmirapdf/ops/annotations/free_text_reading.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::ops {
namespace {

namespace colour = content::colour;
namespace intent = build::free_text_intent;
using build::StandardFont;
using build::TextAlign;

// Opens a file whose sole object is the given dictionary and fetches it as the catalog, so no page
// or annotation list is needed. An empty result means that the dictionary could not be read as a
// text box, while an error from the reader itself is a test failure.
std::optional<FreeTextReading> reading_of(const std::string& annot) {
  const cos::Reader reader = osmirapdf::testing::open_objects({annot});
  auto root = cos::catalog(reader);
  EXPECT_TRUE(root);
  if (!root) return std::nullopt;
  auto read = read_free_text(reader, **root);
  EXPECT_TRUE(read);
  // Drops the outer layer, whose failure was already recorded, and passes the inner optional on.
  return read ? *read : std::nullopt;
}

// Fixes the rectangle at 100 by 50 and adds the entries under test. Cases that need another /Rect,
// or none, call reading_of directly.
FreeTextReading read_box(const std::string& entries) {
  const auto read = reading_of("<< /Subtype /FreeText /Rect [0 0 100 50] " + entries + " >>");
  EXPECT_TRUE(read) << entries;
  return read.value_or(FreeTextReading{});
}

// Decodes to 32 bytes of 0xAA. Cutting one digit off or adding one makes it invalid as a blob ID.
const std::string kFontBlobHex(64, 'a');

TEST(FreeTextReadingTest, BoxInsideTheRectangle) {
  // The insets run left, top, right, bottom, while the rectangle runs left, bottom, right, top. So
  // [10 20 0 0] moves the left edge to 10 and the top down to 50 - 20 = 30. Insets that leave no
  // width or height are ignored as a whole, as 60 + 60 > 100 and 25 + 25 = 50 show, and so are a
  // negative inset, a wrong count and an entry that is no number.
  const std::vector<std::pair<std::string, build::WireRect>> cases = {
      {"", {0, 0, 100, 50}},
      {"/RD [5 5 5 5]", {5, 5, 95, 45}},
      {"/RD [10 20 0 0]", {10, 0, 100, 30}},
      {"/RD [60 0 60 0]", {0, 0, 100, 50}},
      {"/RD [0 25 0 25]", {0, 0, 100, 50}},
      {"/RD [5 5 5]", {0, 0, 100, 50}},
      {"/RD [5 -1 5 5]", {0, 0, 100, 50}},
      {"/RD [5 (x) 5 5]", {0, 0, 100, 50}},
  };
  for (const auto& [entries, rect] : cases) {
    SCOPED_TRACE(entries);
    EXPECT_EQ(read_box(entries).box.rect, rect);
  }
  // Corners given in the opposite order are sorted. The dictionary has no /Subtype either, so the
  // reading does not depend on one.
  EXPECT_EQ(reading_of("<< /Rect [100 50 0 0] >>")->box.rect, (build::WireRect{0, 0, 100, 50}));
  // Without a rectangle of exactly four numbers there is no reading at all, whereas a bad /RD
  // merely falls back to the full rectangle.
  for (const char* unreadable : {"<< /Rect [0 0 100] >>", "<< /Rect [0 0 100 (x)] >>", "<< >>",
                                 "<< /Rect [0 0 100 50 1] >>"}) {
    EXPECT_FALSE(reading_of(unreadable)) << unreadable;
  }
}

// Font, size and colour come from the rich text first, then /DS, then /DA. Alignment differs: /DS
// wins over the rich text, and an integer /Q does so too.
TEST(FreeTextReadingTest, LookReconciledFromRichTextStyleAndAppearance) {
  struct Case {
    std::string entries;
    build::FontRef font;
    double size;
    TextAlign align;
    // Empty when no source states a colour, which is kept apart from black.
    std::optional<content::Colour> text_colour;
    // True when something stated could not be kept, such as a size out of range or an unknown
    // font. A value that cannot be parsed at all, such as nan, is skipped without setting it.
    bool lossy;
  };
  const auto red = content::Colour{colour::Rgb{1, 0, 0}};
  const auto blue = content::Colour{colour::Rgb{0, 0, 1}};
  // States all four properties on the body, so the cases that use it show which of them another
  // key can override.
  const std::string rich_times =
      R"(/RC (<body style="font-family:Times;font-size:9pt;text-align:center;color:#0000FF"><p>x</p></body>))";
  // A pixel is 3/4 of a point, so 16px reads as 12. Sizes of 600pt and 0.5pt are refused and leave
  // the default 12. The unknown font /F1 becomes Helvetica unless /OSMR_Font holds a full blob ID.
  // The real number 2.0 is no valid /Q, so the centring of the rich text stays.
  const std::vector<Case> cases = {
      {"", StandardFont::Helvetica, 12, TextAlign::Left, std::nullopt, false},
      {"/DA (/Helv 14 Tf 0 0 1 rg) /DS (font: 12pt Times; color:#FF0000)", StandardFont::Times, 12, TextAlign::Left,
       red, false},
      {"/DA (/Cour 14 Tf 0 0 1 rg)", StandardFont::Courier, 14, TextAlign::Left, blue, false},
      {"/DS (font-size:16px)", StandardFont::Helvetica, 12, TextAlign::Left, std::nullopt, false},
      {"/DS (font-size:600pt)", StandardFont::Helvetica, 12, TextAlign::Left, std::nullopt, true},
      {"/DS (font-size:0.5pt)", StandardFont::Helvetica, 12, TextAlign::Left, std::nullopt, true},
      {"/DS (font-size:1e308px)", StandardFont::Helvetica, 12, TextAlign::Left, std::nullopt, true},
      {"/DS (font-size:nan pt)", StandardFont::Helvetica, 12, TextAlign::Left, std::nullopt, false},
      {"/DA (/F1 10 Tf)", StandardFont::Helvetica, 10, TextAlign::Left, std::nullopt, true},
      {"/DA (/F1 10 Tf) /OSMR_Font (" + kFontBlobHex + ")", BlobId{[] {
         BlobId id{};
         id.fill(0xAA);
         return id;
       }()},
       10, TextAlign::Left, std::nullopt, false},
      {"/DA (/F1 10 Tf) /OSMR_Font (" + kFontBlobHex.substr(1) + ")", StandardFont::Helvetica, 10, TextAlign::Left,
       std::nullopt, true},
      {rich_times + " /DS (font: 12pt Courier; text-align:right; color:#FF0000) /DA (/Helv 14 Tf 0 g)",
       StandardFont::Times, 9, TextAlign::Right, blue, false},
      {rich_times + " /Q 0", StandardFont::Times, 9, TextAlign::Left, blue, false},
      {rich_times + " /Q 2.0", StandardFont::Times, 9, TextAlign::Center, blue, false},
      {"/Q 1", StandardFont::Helvetica, 12, TextAlign::Center, std::nullopt, false},
      {"/Q 7", StandardFont::Helvetica, 12, TextAlign::Left, std::nullopt, false},
      {"/DA 5 /DS /Name /RC 7", StandardFont::Helvetica, 12, TextAlign::Left, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    // Each case starts from a fresh document, so no look carries over from one to the next.
    const FreeTextReading read = read_box(c.entries);
    EXPECT_EQ(read.box.font, c.font);
    EXPECT_EQ(read.box.size, c.size);
    EXPECT_EQ(read.box.align, c.align);
    EXPECT_EQ(read.text_colour, c.text_colour);
    EXPECT_EQ(read.lossy, c.lossy);
  }
}

TEST(FreeTextReadingTest, TextFromRichTextElseContents) {
  using P = build::Paragraphs;
  // The doubled backslashes leave PDF escapes in the file. A carriage return with a line feed
  // counts as one break, so the result has three paragraphs, not four.
  EXPECT_EQ(read_box("/Contents (a\\r\\nb\\rc)").box.text, (P{{{"a"}}, {{"b"}}, {{"c"}}}));
  // Missing text gives one paragraph with one empty span, unlike the empty p element below, which
  // gives a paragraph with no spans.
  EXPECT_EQ(read_box("").box.text, (P{{{""}}}));
  EXPECT_EQ(read_box("/Contents (plain) /RC (<body><p>a<b>b</b></p><p></p><p>c&amp;d</p></body>)").box.text,
            (P{{{"a"}, {"b", true}}, {}, {{"c&d"}}}));
  // The record holds one text colour, so the first one wins and the reading is marked lossy.
  const FreeTextReading two_colours = read_box(
      "/RC (<body><p><span style=\"color:#FF0000\">a</span><span style=\"color:#00FF00\">b</span></p></body>)");
  EXPECT_TRUE(two_colours.lossy);
  EXPECT_EQ(two_colours.text_colour, (content::Colour{colour::Rgb{1, 0, 0}}));
}

TEST(FreeTextReadingTest, IntentFillRotationAndFallbacks) {
  // The intent name matches in any letter case, and a fifth number without a partner is dropped,
  // which leaves two points. The line ending is stricter: closedArrow with a small c reads as None
  // further down.
  const FreeTextReading callout = read_box("/IT /freetextcallout /CL [1 2 3 4 5]");
  EXPECT_EQ(callout.box.intent, (build::FreeTextIntent{intent::Callout{{{1, 2}, {3, 4}}, build::LineEnding::None}}));
  EXPECT_EQ(read_box("/IT /FreeTextCallout /CL [1 2 3 4 5 6 7] /LE /ClosedArrow").box.intent,
            (build::FreeTextIntent{intent::Callout{{{1, 2}, {3, 4}, {5, 6}}, build::LineEnding::ClosedArrow}}));
  EXPECT_EQ(read_box("/IT /FreeTextCallout /CL [1 2 3 4] /LE /closedArrow").box.intent,
            (build::FreeTextIntent{intent::Callout{{{1, 2}, {3, 4}}, build::LineEnding::None}}));
  // A callout needs both the intent and a usable line. Three numbers are too few for two points
  // and eight are too many, while four to seven are accepted in the cases above. Otherwise the box
  // falls back to a plain text box instead of failing.
  for (const char* text_box : {"", "/CL [1 2 3 4]", "/IT /FreeTextCallout /CL [(a) (b) (c) (d)]",
                               "/IT /FreeTextCallout /CL [1 2 3]", "/IT /FreeTextCallout /CL [1 2 3 4 5 6 7 8]",
                               "/IT /FreeTextCallout", "/IT /Other /CL [1 2 3 4]", "/IT 5 /CL 5"}) {
    EXPECT_EQ(read_box(text_box).box.intent, (build::FreeTextIntent{intent::TextBox{}})) << text_box;
  }
  const FreeTextReading typed = read_box("/IT /FreeTextTypeWriter /C [1 0 0]");
  EXPECT_EQ(typed.box.intent, (build::FreeTextIntent{intent::Typewriter{}}));
  // A typewriter box has no fill even though /C is present, while the same /C fills a plain box in
  // the next check.
  EXPECT_EQ(typed.box.fill, std::nullopt);

  EXPECT_EQ(read_box("/C [1 0 0]").box.fill, (content::Colour{colour::Rgb{1, 0, 0}}));
  EXPECT_EQ(read_box("/C [0.5]").box.fill, (content::Colour{colour::Gray{0.5}}));
  // One number is a gray and three are RGB. An empty array, two numbers, a value above 1, a string
  // or a bare number gives no fill.
  for (const char* no_fill : {"/C []", "/C [2]", "/C [1 0]", "/C [(x)]", "/C 1"}) {
    EXPECT_EQ(read_box(no_fill).box.fill, std::nullopt) << no_fill;
  }

  // Angles wrap into 0 to 359 and then go down to a quarter turn: -450 + 720 = 270, 100 becomes 90
  // and 359 becomes 270. The real number 90.0 does not count as an angle and gives 0.
  const std::vector<std::pair<std::string, std::uint16_t>> turns = {
      {"/Rotate -90", 270}, {"/Rotate 100", 90}, {"/Rotate 720", 0}, {"/Rotate 90.0", 0},
      {"/Rotate -450", 270}, {"/Rotate 359", 270}};
  for (const auto& [entry, rotation] : turns) {
    EXPECT_EQ(read_box(entry).box.rotation, rotation) << entry;
  }

  // Bad entries are skipped one by one: the number, the 65 digit string and the name go, and the
  // valid ID stays.
  const FreeTextReading fonts = read_box("/OSMR_Fallbacks [1 (" + kFontBlobHex + ") (" + kFontBlobHex + "b) /N]");
  ASSERT_EQ(fonts.box.fallbacks.size(), 1U);
  EXPECT_EQ(fonts.box.fallbacks[0][0], 0xAA);

  EXPECT_EQ(read_box("/BS << /W 2 /S /D /D [4 2] >>").box.border, (build::Border{2, build::border::Dashed{{4, 2}}}));
  // The cloudy border states no width, so the default of 1 applies.
  EXPECT_EQ(read_box("/BE << /S /C /I 1 >>").box.border, (build::Border{1, build::border::Cloudy{1}}));
}

// What the engine writes reads back as the record it was written from.
TEST(FreeTextReadingTest, WrittenKeysReadBackUnchanged) {
  // The first record sets many members at once: mixed bold and italic, an empty paragraph, and
  // text with accents, an ampersand and angle brackets that must survive the escaping in the rich
  // text.
  build::annot_spec::FreeText box;
  box.rect = {100, 50, 200, 150};
  box.text = {{{"Plain "}, {"bold", true}, {" and "}, {"both", true, true}}, {}, {{"\xC3\xA9t\xC3\xA9 & <tags>"}}};
  box.size = 10.5;
  box.align = TextAlign::Right;
  box.font = StandardFont::Times;
  box.fill = colour::Rgb{1, 1, 0.8};
  box.border = {1.5, build::border::Cloudy{1}};
  box.intent = intent::Callout{{{10, 20}, {40, 60}, {90, 60}}, build::LineEnding::ClosedArrow};
  box.rotation = 270;

  // The second record covers embedded fonts, with different bytes for the main font and the
  // fallback so that a mix-up would show.
  build::annot_spec::FreeText plain;
  plain.rect = {100, 50, 200, 150};
  plain.text = {{{"one"}}, {{"two"}}};
  BlobId font{};
  font.fill(0x11);
  BlobId fallback{};
  fallback.fill(0x22);
  plain.font = font;
  plain.fallbacks = {fallback};
  plain.border = {2, build::border::Dashed{{3, 1.5}}};

  // No fill is set here, because a typewriter box reads back without one and the comparison would
  // otherwise fail.
  build::annot_spec::FreeText typed;
  typed.rect = {100, 50, 200, 150};
  typed.text = {{{"typed"}}};
  typed.font = StandardFont::Courier;
  typed.intent = intent::Typewriter{};
  // A width of zero must come back as zero and not as the default of 1.
  typed.border = {0, build::border::Solid{}};

  for (const auto& written : {box, plain, typed}) {
    syntax::Dictionary annot;
    syntax::dict_set_name(annot, "Subtype", "FreeText");
    // Larger than the box by 10 on each side, so the box can come back equal only if the insets
    // are written and read correctly.
    syntax::dict_set_object(annot, "Rect", syntax::Array{90, 40, 210, 160});
    // The text colour is passed beside the record, which has no member for it, and is checked
    // separately below.
    write_annot_spec(annot, written, colour::Rgb{0, 0, 1});
    // Goes through real bytes, so the serialiser and the parser are part of the round trip; the
    // same text labels a failure.
    const std::string text = syntax::object_to_bytes(syntax::Object(annot));
    SCOPED_TRACE(text);
    const auto read = reading_of(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->box, written);
    EXPECT_EQ(read->text_colour, (content::Colour{colour::Rgb{0, 0, 1}}));
    // The engine's own output must never count as lossy, since the record it came from holds
    // everything that was written.
    EXPECT_FALSE(read->lossy);
  }
}

}  // namespace
}  // namespace osmirapdf::ops
