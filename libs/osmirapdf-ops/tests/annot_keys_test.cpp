// The keys a text box is written with: its appearance and style strings, its plain
// and rich text, its intent, border and inner differences, and the private font
// keys; keys a previous writing left that no longer apply are removed.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/ops/annotations/annot_keys.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/syntax/text_string.hpp"

namespace osmirapdf::ops {
namespace {

namespace colour = content::colour;
namespace intent = build::free_text_intent;
using build::TextSpan;

// Builds text box specifications, writes them into annotation dictionaries and compares the
// resulting keys with exact strings. Most tests pass a box through keys_written, which supplies an
// outer rectangle if needed and calls write_annot_spec; the result is then read with key_text for
// decoded strings or key_cos for the serialised form of a value. Both readers give nullopt for an
// absent key. Some tests start from a dictionary full of old keys to show which ones a new writing
// removes. The last test calls the colour and plain text helpers directly.
std::optional<std::string> key_text(const syntax::Dictionary& dict, std::string_view key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr || value->as_string() == nullptr) return std::nullopt;
  return syntax::decode_text_string(value->as_string()->bytes());
}

// Works for a value of any type by serialising it, so numbers, names, arrays and dictionaries can
// be compared as text; a string keeps its parentheses.
std::optional<std::string> key_cos(const syntax::Dictionary& dict, std::string_view key) {
  const syntax::Object* value = syntax::dict_get(dict, key);
  if (value == nullptr) return std::nullopt;
  return syntax::object_to_bytes(*value);
}

// Sets just the inner rectangle and the text. Tests rely on the defaults for the rest: Helvetica
// at 12 points, left aligned, a solid border of width 1 and no fill.
build::annot_spec::FreeText box_of(build::Paragraphs text) {
  build::annot_spec::FreeText box;
  box.rect = {100, 50, 200, 150};
  box.text = std::move(text);
  return box;
}

// The dictionary is taken by value, so a caller can use the same starting keys for several
// writings.
syntax::Dictionary keys_written(const build::annot_spec::FreeText& box, const std::optional<content::Colour>& colour,
                           syntax::Dictionary annot = {}) {
  // The default Rect lies 10 units outside the box on each side, which gives the inner differences
  // of 10. A Rect brought by the caller is kept, even a malformed one.
  if (!syntax::dict_contains(annot, "Rect")) {
    syntax::dict_set_object(annot, "Rect", syntax::Array{90, 40, 210, 160});
  }
  write_annot_spec(annot, box, colour);
  return annot;
}

TEST(AnnotKeysTest, TextBoxStatesItsLookInEveryForm) {
  auto box = box_of({{{"a"}}, {{"b"}, {"c", true}}});
  box.fill = colour::Rgb{1, 1, 0.8};
  box.align = build::TextAlign::Center;
  box.size = 10.5;
  box.font = build::StandardFont::Times;
  const syntax::Dictionary annot = keys_written(box, colour::Rgb{0, 0, 1});
  // The colour argument is the text colour and appears in DA, DS and RC. The box's own fill goes
  // to C instead.
  EXPECT_EQ(key_text(annot, "DA"), "/TiRo 10.5 Tf 0 0 1 rg");
  EXPECT_EQ(key_text(annot, "DS"), "font: Times,serif 10.5pt; text-align:center; color:#0000FF");
  EXPECT_EQ(key_cos(annot, "Q"), "1");
  // Paragraphs are joined by a carriage return, while the runs within one, b and c, follow each
  // other directly.
  EXPECT_EQ(key_text(annot, "Contents"), "a\rbc");
  // Only the bold run gets a span; the unstyled ones stand bare in their paragraph. The body
  // carries the look of the whole box.
  EXPECT_EQ(key_text(annot, "RC"),
            R"(<?xml version="1.0"?><body xmlns="http://www.w3.org/1999/xhtml" )"
            R"(style="font-family:Times,serif;font-size:10.5pt;text-align:center;color:#0000FF">)"
            R"(<p>a</p><p>b<span style="font-weight:bold">c</span></p></body>)");
  EXPECT_EQ(key_cos(annot, "C"), "[1 1 0.8]");
  EXPECT_EQ(key_cos(annot, "BS"), "<< /Type /Border /W 1 /S /S >>");
  EXPECT_EQ(key_cos(annot, "RD"), "[10 10 10 10]");
  for (const char* key : {"IT", "CL", "LE", "BE", "OSMR_Font", "OSMR_Fallbacks", "Rotate"}) {
    EXPECT_FALSE(syntax::dict_contains(annot, key)) << key;
  }

  // Black without a colour, gray and CMYK by their own operators.
  EXPECT_EQ(key_text(keys_written(box_of({{{"x"}}}), std::nullopt), "DA"), "/Helv 12 Tf 0 g");
  EXPECT_EQ(key_text(keys_written(box_of({{{"x"}}}), colour::Gray{0.25}), "DA"), "/Helv 12 Tf 0.25 g");
  EXPECT_EQ(key_text(keys_written(box_of({{{"x"}}}), colour::Cmyk{0, 0.5, 1, 0}), "DA"),
            "/Helv 12 Tf 0 0.5 1 0 k");
}

TEST(AnnotKeysTest, RichTextOnlyForStyledRunsWithEveryRunEscaped) {
  // Two runs without bold or italic are still plain text, so splitting the text alone does not
  // cause an RC.
  EXPECT_FALSE(syntax::dict_contains(keys_written(box_of({{{"plain"}, {"too"}}}), std::nullopt), "RC"));
  const auto annot = keys_written(box_of({{{"x<y & \"q\" 'z' \xC3\xA9"}, {"both", true, true}, {"it", false, true}}}),
                             std::nullopt);
  const auto rc = key_text(annot, "RC");
  ASSERT_TRUE(rc);
  EXPECT_NE(rc->find("<p>x&lt;y &amp; &quot;q&quot; &apos;z&apos; &#xE9;"
                     "<span style=\"font-weight:bold;font-style:italic\">both</span>"
                     "<span style=\"font-style:italic\">it</span></p>"),
            std::string::npos);
  // Characters beyond ASCII become numeric references by code point, so U+1F600 gives one
  // reference and not a surrogate pair. The byte 7F is still ASCII and passes unchanged.
  EXPECT_EQ(xml_escape("\xE2\x82\xAC\xF0\x9F\x98\x80\x7F"), "&#x20AC;&#x1F600;\x7F");
}

TEST(AnnotKeysTest, IntentsFontsAndRotation) {
  syntax::Dictionary stale;
  // Every old key holds the integer 1, which no writing below would produce for it except as a
  // leftover, so a key that survives is easy to tell from a new one.
  for (const char* key : {"RC", "C", "IT", "CL", "LE", "BE", "OSMR_Font", "OSMR_Fallbacks", "Rotate"}) {
    syntax::dict_set_int(stale, key, 1);
  }
  syntax::dict_set_object(stale, "Border", syntax::Array{0, 0, 1});

  auto typewriter = box_of({{{"typed"}}});
  typewriter.intent = intent::Typewriter{};
  // The fill and the dashed border of width 3 are set on purpose: the typewriter intent overrides
  // both, so C is removed and BS says width 0, solid.
  typewriter.fill = colour::Gray{1};
  typewriter.border = {3, build::border::Dashed{{2}}};
  const auto typed = keys_written(typewriter, std::nullopt, stale);
  EXPECT_EQ(key_cos(typed, "IT"), "/FreeTextTypeWriter");
  EXPECT_EQ(key_cos(typed, "BS"), "<< /Type /Border /W 0 /S /S >>");
  for (const char* key : {"RC", "C", "CL", "LE", "BE", "Border", "OSMR_Font", "OSMR_Fallbacks", "Rotate"}) {
    EXPECT_FALSE(syntax::dict_contains(typed, key)) << key;
  }

  auto callout = box_of({{{"see"}}});
  callout.intent = intent::Callout{{{10, 20}, {40.5, 60}, {90, 60}}, build::LineEnding::ClosedArrow};
  // A cloudy border is split over two keys: BS keeps the width with a solid style, and BE carries
  // the effect and its intensity.
  callout.border = {1.5, build::border::Cloudy{1}};
  BlobId font{};
  // The identifiers are written as two lowercase hex digits per byte, first byte first. AB at
  // index 0 gives ab and 62 zeros; 01 at index 31 gives 62 zeros and 01.
  font[0] = 0xAB;
  BlobId fallback{};
  fallback[31] = 0x01;
  callout.font = font;
  callout.fallbacks = {fallback, font};
  callout.rotation = 90;
  const auto called = keys_written(callout, std::nullopt, stale);
  EXPECT_EQ(key_cos(called, "IT"), "/FreeTextCallout");
  EXPECT_EQ(key_cos(called, "CL"), "[10 20 40.5 60 90 60]");
  EXPECT_EQ(key_cos(called, "LE"), "/ClosedArrow");
  EXPECT_EQ(key_cos(called, "BS"), "<< /Type /Border /W 1.5 /S /S >>");
  EXPECT_EQ(key_cos(called, "BE"), "<< /S /C /I 1 >>");
  // With a private font set, DA and DS still name the standard one; the private font is recorded
  // in its own key.
  EXPECT_EQ(key_text(called, "DA"), "/Helv 12 Tf 0 g");
  EXPECT_EQ(key_text(called, "DS"), "font: Helvetica,sans-serif 12pt; text-align:left; color:#000000");
  const std::string font_hex = "ab" + std::string(62, '0');
  const std::string fallback_hex = std::string(62, '0') + "01";
  EXPECT_EQ(key_text(called, "OSMR_Font"), font_hex);
  // Fallbacks keep their order, and one equal to the main font is not dropped.
  EXPECT_EQ(key_cos(called, "OSMR_Fallbacks"), "[(" + fallback_hex + ") (" + font_hex + ")]");
  EXPECT_EQ(key_cos(called, "Rotate"), "90");
  EXPECT_FALSE(syntax::dict_contains(called, "Border"));

  auto dashed = box_of({{{"d"}}});
  dashed.border = {2, build::border::Dashed{{3, 1.5}}};
  EXPECT_EQ(key_cos(keys_written(dashed, std::nullopt), "BS"), "<< /Type /Border /W 2 /S /D /D [3 1.5] >>");
}

TEST(AnnotKeysTest, InnerDifferencesAgainstTheStoredRectangle) {
  // One stored Rect and the RD expected for it; nullopt means that no RD key may be written.
  struct Case {
    syntax::Object rect;
    std::optional<std::string> differences;
  };
  // The box is 100 50 200 150. Swapped corners are put in order first, so the second row equals
  // the first. A right edge of 200.5 gives 0.5 in the third place. A left edge of 110 lies inside
  // the box and would give -10, which becomes 0. Three numbers, a name among them or a reference
  // instead of an array give no RD.
  const std::vector<Case> cases = {
      {syntax::Array{90, 40, 210, 160}, "[10 10 10 10]"},
      {syntax::Array{210, 160, 90, 40}, "[10 10 10 10]"},
      {syntax::Array{100, 50, 200.5, 150}, "[0 0 0.5 0]"},
      {syntax::Array{110, 50, 200, 150}, "[0 0 0 0]"},
      {syntax::Array{90, 40, 210}, std::nullopt},
      {syntax::Array{90, 40, 210, syntax::Name("x")}, std::nullopt},
      {syntax::Object(syntax::ObjectId{5, 0}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(syntax::object_to_bytes(c.rect));
    syntax::Dictionary annot;
    syntax::dict_set_object(annot, "Rect", c.rect);
    EXPECT_EQ(key_cos(keys_written(box_of({{{"x"}}}), std::nullopt, annot), "RD"), c.differences);
  }
}

TEST(AnnotKeysTest, ColoursAsHexAndArrays) {
  // Components are scaled to 255 and rounded: 0.5 gives 127.5, so 128 or 80 in hex, and 0.2 gives
  // 51 or 33. Values outside 0 to 1 are clamped, so 2 becomes FF and -1 becomes 00, and NaN also
  // becomes 00.
  const std::vector<std::pair<content::Colour, std::string>> cases = {
      {colour::Gray{0.5}, "#808080"},      {colour::Rgb{0.2, 0.4, 0.6}, "#336699"},
      {colour::Cmyk{1, 0, 0, 0}, "#00FFFF"}, {colour::Cmyk{0, 0, 0, 1}, "#000000"},
      {colour::Rgb{2, -1, 0.5}, "#FF0080"},  {colour::Rgb{NAN, 1, 0}, "#00FF00"},
  };
  for (const auto& [c, hex] : cases) {
    EXPECT_EQ(colour_hex(c), hex);
  }
  EXPECT_EQ(syntax::object_to_bytes(colour_array(colour::Cmyk{0, 0.25, 1, 0})), "[0 0.25 1 0]");
  const syntax::Array gray = colour_array(colour::Gray{1});
  ASSERT_EQ(gray.size(), 1U);
  // A whole component such as 1 stays a real number in the array and does not turn into an
  // integer.
  EXPECT_NE(gray[0].as_real(), nullptr);
  // The empty paragraph in the middle still counts, which leaves two carriage returns in a row.
  EXPECT_EQ(free_text_plain_text({{{"a"}, {"b"}}, {}, {{"c"}}}), "ab\r\rc");
}

}  // namespace
}  // namespace osmirapdf::ops
