// Annotations read back into the record they would have been added with, kind by
// kind: what each kind needs and what makes it unreadable, the entries that fall
// back to their defaults, a text box's text entries made direct, and the store's
// failures passed on.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/ops/annotations/annot_reading.hpp"
#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::ops::annot_reading_rows {
namespace {

namespace spec = build::annot_spec;
namespace colour = content::colour;
using build::LineEnding;

using Outcome = std::expected<std::optional<AnnotReading>, cos::ReadError>;

// Object 1 is the annotation; the others are what it refers to.
Outcome outcome_of(const std::vector<std::string>& objects) {
  // The reader is opened with object 1 as its catalog, so asking for the catalog is a short way to
  // get at the annotation's dictionary without any page around it.
  const cos::Reader reader = osmirapdf::testing::open_objects(objects);
  auto annot = cos::catalog(reader);
  EXPECT_TRUE(annot);
  if (!annot) return std::nullopt;
  return read_annot_spec(reader, **annot);
}

// Here a read error is recorded as a test failure and then folded into an empty result. Tests that
// expect an error, or must tell one from an unreadable annotation, call outcome_of instead.
std::optional<AnnotReading> reading_of(const std::vector<std::string>& objects) {
  const Outcome read = outcome_of(objects);
  EXPECT_TRUE(read) << objects[0];
  return read ? *read : std::nullopt;
}

// Takes an annotation that refers to no other object. It also insists that nothing was lost, so
// each table row that goes through it says that falling back to a default, such as the Note icon
// for /Star, does not count as a loss.
std::optional<build::AnnotSpec> spec_of(const std::string& annot) {
  const auto read = reading_of({annot});
  if (!read) return std::nullopt;
  EXPECT_FALSE(read->lossy) << annot;
  return read->spec;
}

// The points run upper left, upper right, lower left, lower right. quad(0, 10, 10, 20) is thus
// /QuadPoints [0 20 10 20 0 10 10 10].
build::Quad quad(double x0, double y0, double x1, double y1) { return {{{x0, y1}, {x1, y1}, {x0, y0}, {x1, y0}}}; }

// Numbers beyond the last whole group of eight are dropped from /QuadPoints: 12 give one quad, and
// 7 give none, yet the markup still reads. Notes and file attachments are placed by the upper left
// corner of the sorted /Rect, so [10 20 30 60] gives (10, 60).
TEST(AnnotReadingTest, EachKindReadsItsEntries) {
  const build::Border thin{0.5, build::border::Solid{}};
  // /BE makes the border cloudy for the circle and the polygon below, but the rows for the line
  // and the polyline carry it too and expect a plain one.
  const build::Border cloudy{1, build::border::Cloudy{2}};
  const auto red = content::Colour{colour::Rgb{1, 0, 0}};
  // /RD counts from the left, top, right and bottom. [5 10 15 20] in a box of 100 by 50 gives x
  // from 5 to 85 and y from 20 to 40. In [-5 10] the negative number and the two absent ones count
  // as 0, leaving {0, 0, 100, 40}. Differences of 8 in a box of 10 cross over to 8 and 2, and the
  // corners are sorted to {2, 2, 8, 8}. An ink width of 0 becomes 1.
  const std::vector<std::pair<std::string, build::AnnotSpec>> cases = {
      {"<< /Subtype /Highlight /QuadPoints [0 20 10 20 0 10 10 10 1 2 3 4] >>",
       spec::TextMarkup{build::TextMarkupKind::Highlight, {quad(0, 10, 10, 20)}}},
      {"<< /Subtype /Squiggly /QuadPoints [0 20 10 20 0 10 10 10 5 30 15 30 5 25 15 25] >>",
       spec::TextMarkup{build::TextMarkupKind::Squiggly, {quad(0, 10, 10, 20), quad(5, 25, 15, 30)}}},
      {"<< /Subtype /Highlight /QuadPoints [1 2 3 4 5 6 7] >>", spec::TextMarkup{build::TextMarkupKind::Highlight, {}}},
      {"<< /Subtype /Text /Rect [10 50 30 20] /Name /Help /Open true >>",
       spec::Note{{10, 50}, build::NoteIcon::Help, true}},
      {"<< /Subtype /Text /Rect [0 0 20 20] /Name /Star /Open 1 >>", spec::Note{{0, 20}, build::NoteIcon::Note, false}},
      {"<< /Subtype /Text /Rect [0 0 20 20] /Name (Help) >>", spec::Note{{0, 20}, build::NoteIcon::Note, false}},
      {"<< /Subtype /Caret /Rect [5 5 15 25] /Sy /P >>", spec::Caret{{5, 5, 15, 25}, build::CaretSymbol::Paragraph}},
      {"<< /Subtype /Caret /Rect [5 5 15 25] /Sy /None >>", spec::Caret{{5, 5, 15, 25}, build::CaretSymbol::None}},
      {"<< /Subtype /Ink /InkList [[0 0 10 10]] /BS << /W 0 >> >>",
       spec::Ink{{{{{0, 0}, {10, 10}}, std::nullopt}}, 1, true}},
      {"<< /Subtype /Ink /InkList [[0 0 10 10]] /BS << /W 3 >> /OSMR_Smoothing false >>",
       spec::Ink{{{{{0, 0}, {10, 10}}, std::nullopt}}, 3, false}},
      {"<< /Subtype /Square /Rect [0 0 100 50] /RD [5 10 15 20] /IC [1 0 0] /BS << /W 0.5 >> >>",
       spec::Shape{build::ShapeKind::Square, {5, 20, 85, 40}, red, thin}},
      {"<< /Subtype /Circle /Rect [0 0 100 50] /RD [-5 10] /BS << /W 1 >> /BE << /S /C /I 2 >> >>",
       spec::Shape{build::ShapeKind::Circle, {0, 0, 100, 40}, std::nullopt, cloudy}},
      {"<< /Subtype /Square /Rect [0 0 10 10] /RD [8 8 8 8] >>",
       spec::Shape{build::ShapeKind::Square, {2, 2, 8, 8}, std::nullopt, {}}},
      {"<< /Subtype /Line /L [0 0 100 50] /LE [/OpenArrow] /LL 20 /LLE 5 /LLO -3 /BE << /S /C /I 2 >> >>",
       spec::LineMark{{0, 0}, {100, 50}, {LineEnding::OpenArrow, LineEnding::None}, std::nullopt, {},
                      build::Leader{20, 5, 0}}},
      {"<< /Subtype /Line /L [0 0 100 50] /LE [/Bogus /Circle 7] /LL -20 /LLE -5 /IC [0 0 1 0] >>",
       spec::LineMark{{0, 0}, {100, 50}, {LineEnding::None, LineEnding::Circle},
                      content::Colour{colour::Cmyk{0, 0, 1, 0}}, {}, build::Leader{-20, 0, 0}}},
      {"<< /Subtype /Line /L [0 0 100 50] /LLE 5 /LLO 3 /LE /Circle >>",
       spec::LineMark{{0, 0}, {100, 50}, {LineEnding::None, LineEnding::None}, std::nullopt, {}, std::nullopt}},
      {"<< /Subtype /Polygon /Vertices [0 0 10 0 5 8 9] /LE [/Circle /Circle] /BE << /S /C /I 1 >> >>",
       spec::Poly{build::PolyKind::Polygon, {{0, 0}, {10, 0}, {5, 8}}, {LineEnding::None, LineEnding::None},
                  std::nullopt, build::Border{1, build::border::Cloudy{1}}}},
      {"<< /Subtype /PolyLine /Vertices [0 0 10 0] /LE [/Circle /Slash] /BE << /S /C /I 1 >> >>",
       spec::Poly{build::PolyKind::PolyLine, {{0, 0}, {10, 0}}, {LineEnding::Circle, LineEnding::Slash},
                  std::nullopt, {}}},
      {"<< /Subtype /FileAttachment /Rect [10 20 30 60] /Name /Graph >>",
       spec::FileAttachment{{10, 60}, build::FileAttachmentIcon::Graph, {}}},
      {"<< /Subtype /FileAttachment /Rect [10 20 30 60] /Name /Pin >>",
       spec::FileAttachment{{10, 60}, build::FileAttachmentIcon::PushPin, {}}},
  };
  // For lines, a leader exists only when /LL is there; /LL may be negative, but a negative /LLE or
  // /LLO becomes 0, so 20, 5, -3 reads as 20, 5, 0. An ending that is absent, unknown or not a
  // name reads as None, as does the whole /LE when it is not an array. A polygon has no ends, so
  // its /LE is passed over.
  for (const auto& [annot, expected] : cases) {
    SCOPED_TRACE(annot);
    // An annotation that could not be read compares as unequal to the expected spec, so the row
    // fails and the loop goes on to the next.
    EXPECT_EQ(spec_of(annot), expected);
  }
}

// The number of components picks the colour space: one is gray, three RGB, four CMYK. A wrong
// count, a component outside 0 to 1 or one that is not a number drops the whole colour, and the
// annotation still reads without it.
TEST(AnnotReadingTest, ColourComesFromC) {
  const std::vector<std::pair<std::string, std::optional<content::Colour>>> cases = {
      {"/C [1 0 0]", content::Colour{colour::Rgb{1, 0, 0}}},
      {"/C [0.5]", content::Colour{colour::Gray{0.5}}},
      {"/C [0 1 0 0]", content::Colour{colour::Cmyk{0, 1, 0, 0}}},
      {"/C [2 0 0]", std::nullopt},
      {"/C [1 0]", std::nullopt},
      {"/C [(x) 0 0]", std::nullopt},
      {"/C []", std::nullopt},
      {"/C /Red", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [entry, expected] : cases) {
    SCOPED_TRACE(entry);
    // A caret needs nothing but its /Rect, so the colour entry is the only thing that differs
    // between the rows.
    const auto read = reading_of({"<< /Subtype /Caret /Rect [0 0 1 1] " + entry + " >>"});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->colour, expected);
  }
}

// The rows fall into three groups: subtypes that have no record or are not a name, geometry that
// is missing, too short or not numeric, and stamps that cannot be made again. /L must hold exactly
// four numbers, a stamp needs some height, and a dynamic stamp needs at least one string in
// /OSMR_Lines, while nine are too many.
TEST(AnnotReadingTest, WhatCannotBeDrawnAgainIsNotReadable) {
  for (const char* annot : {
           "<< /Subtype /Link /Rect [0 0 10 10] >>",
           "<< /Subtype /Popup /Rect [0 0 10 10] >>",
           "<< /Subtype /Widget /Rect [0 0 10 10] >>",
           "<< /Subtype /Sound /Rect [0 0 10 10] >>",
           "<< /Rect [0 0 10 10] >>",
           "<< /Subtype (Text) /Rect [0 0 10 10] >>",
           "<< /Subtype /Highlight >>",
           "<< /Subtype /Highlight /QuadPoints [0 0 1 (x) 0 0 1 1] >>",
           "<< /Subtype /Highlight /QuadPoints 2 0 R >>",
           "<< /Subtype /Text /Rect [0 0 10] >>",
           "<< /Subtype /Caret /Rect [0 0 10] >>",
           "<< /Subtype /Square /Rect [0 0 10] >>",
           "<< /Subtype /Circle >>",
           "<< /Subtype /Line /L [0 0 10 10 20 20] >>",
           "<< /Subtype /Line /L [0 0 10] >>",
           "<< /Subtype /Ink /InkList (strokes) >>",
           "<< /Subtype /Polygon /Vertices [0 0 (x) 1] >>",
           "<< /Subtype /FileAttachment /Name /Graph >>",
           "<< /Subtype /Stamp /Rect [0 0 10] /Name /Approved >>",
           "<< /Subtype /Stamp /Rect [0 0 100 50] /Name /OSMR_Image >>",
           "<< /Subtype /Stamp /Rect [0 0 100 50] /Name /Star >>",
           "<< /Subtype /Stamp /Rect [0 0 100 0] /Name /Approved >>",
           "<< /Subtype /Stamp /Rect [0 0 100 50] /Name /OSMR_Dynamic >>",
           "<< /Subtype /Stamp /Rect [0 0 100 50] /Name /OSMR_Dynamic /OSMR_Lines [1 2] >>",
           "<< /Subtype /Stamp /Rect [0 0 100 50] /Name /OSMR_Dynamic "
           "/OSMR_Lines [(1) (2) (3) (4) (5) (6) (7) (8) (9)] >>",
           "<< /Subtype /Redact /QuadPoints [0 0 1 1 2 2] >>",
           "<< /Subtype /FreeText /Rect [0 0 100] /Contents (x) >>",
       }) {
    SCOPED_TRACE(annot);
    // Object 2 is there for the one row that refers to it. It holds eight good numbers, so that
    // row shows that /QuadPoints itself has to be a direct array.
    const Outcome read = outcome_of({annot, "[0 20 10 20 0 10 10 10]"});
    // Being unreadable is not an error: the call must succeed and hand back an empty result.
    ASSERT_TRUE(read);
    EXPECT_FALSE(*read);
  }
  // A line and ink carry their geometry in their own entries.
  EXPECT_TRUE(reading_of({"<< /Subtype /Line /Rect [0 0 10] /L [0 0 10 10] >>"}));
  // An empty array still reads, as ink without strokes; the row above with a string in its place
  // does not.
  EXPECT_TRUE(reading_of({"<< /Subtype /Ink /InkList [] >>"}));
}

TEST(AnnotReadingTest, StampsByNameRotationAndLines) {
  using build::StandardStamp;
  // Both helpers expect the rectangle {0, 0, 100, 50}, while the loop below writes it as [100 50 0
  // 0], so each row also checks that the corners are sorted.
  const auto standard = [](StandardStamp s, std::uint16_t rotation) {
    return build::AnnotSpec{spec::Stamp{{0, 0, 100, 50}, rotation, build::stamp_kind::Standard{s}}};
  };
  const auto dynamic = [](std::vector<std::string> lines, build::DynamicStampStyle style) {
    return build::AnnotSpec{
        spec::Stamp{{0, 0, 100, 50}, 0, build::stamp_kind::Dynamic{build::DynamicStamp{std::move(lines), style}}}};
  };
  // A rotation is brought into 0 to 359 and then down to a quarter turn: -90 gives 270, 719 gives
  // 359 and so 270, and 45 gives 0. The real number 90.0 is not taken and gives 0. A /Name that is
  // absent or a string means Draft, unlike an unknown name, which makes the stamp unreadable. In
  // /OSMR_Lines the 5 is skipped, and a style that does not match exactly, such as /green, becomes
  // Blue.
  const std::vector<std::pair<std::string, build::AnnotSpec>> cases = {
      {"", standard(StandardStamp::Draft, 0)},
      {"/Name (Void)", standard(StandardStamp::Draft, 0)},
      {"/Name /Approved /Rotate 90", standard(StandardStamp::Approved, 90)},
      {"/Name /Void /Rotate 45", standard(StandardStamp::Void, 0)},
      {"/Name /Void /Rotate -180", standard(StandardStamp::Void, 180)},
      {"/Name /Void /Rotate -90", standard(StandardStamp::Void, 270)},
      {"/Name /Void /Rotate 719", standard(StandardStamp::Void, 270)},
      {"/Name /Void /Rotate 90.0", standard(StandardStamp::Void, 0)},
      {"/Name /NotForPublicRelease", standard(StandardStamp::NotForPublicRelease, 0)},
      {"/Name /OSMR_Dynamic /OSMR_Lines [(APPROVED) 5 <FEFF00E9>] /OSMR_Style /Green",
       dynamic({"APPROVED", "\xC3\xA9"}, build::DynamicStampStyle::Green)},
      {"/Name /OSMR_Dynamic /OSMR_Lines [(a)] /OSMR_Style /Red", dynamic({"a"}, build::DynamicStampStyle::Red)},
      {"/Name /OSMR_Dynamic /OSMR_Lines [(a)] /OSMR_Style /green", dynamic({"a"}, build::DynamicStampStyle::Blue)},
  };
  for (const auto& [entries, expected] : cases) {
    SCOPED_TRACE(entries);
    EXPECT_EQ(spec_of("<< /Subtype /Stamp /Rect [100 50 0 0] " + entries + " >>"), expected);
  }
  // The lookup wants the whole name in its exact case; a shortened or lower-case one finds
  // nothing.
  EXPECT_EQ(standard_stamp_from_name("Approve"), std::nullopt);
  EXPECT_EQ(standard_stamp_from_name("approved"), std::nullopt);
  EXPECT_EQ(standard_stamp_from_name("Void"), StandardStamp::Void);
}

TEST(AnnotReadingTest, InkStrokesKeepTheirWidthsByIndex) {
  using Widths = std::optional<std::vector<float>>;
  // An unreadable annotation gives an empty list, which the size checks below catch before any
  // stroke is indexed.
  const auto strokes_of = [](const std::string& entries) {
    const auto read = spec_of("<< /Subtype /Ink " + entries + " >>");
    return read ? std::get<spec::Ink>(*read).strokes : std::vector<build::InkStroke>{};
  };
  // Widths belong to a stroke by its place in /InkList, counting entries that are skipped. The
  // string in second place is dropped together with [9], so the second stroke that is kept takes
  // the third list of widths. Counting only kept strokes would pair it with [9].
  const auto strokes = strokes_of("/InkList [[0 0 1 1] (skip) [2 2 3 3 4 4]] /OSMR_Widths [[1 2] [9] [0.5 1.5 144]]");
  ASSERT_EQ(strokes.size(), 2U);
  EXPECT_EQ(strokes[0].widths, (Widths{{1, 2}}));
  EXPECT_EQ(strokes[1].points, (std::vector<build::Point>{{2, 2}, {3, 3}, {4, 4}}));
  EXPECT_EQ(strokes[1].widths, (Widths{{0.5F, 1.5F, 144}}));
  // A list of widths is used only if it has one usable number for each point, here four. One bad
  // width, such as 0 or 150, loses the whole list but not the stroke; 144 was still accepted
  // above.
  for (const char* widths : {"[[1 2 150 1]]", "[[1 2 3]]", "[[1 2 0 1]]", "[[1 2 (x) 1]]", "[(x)]", "[]", "5"}) {
    SCOPED_TRACE(widths);
    const auto four = strokes_of(std::string("/InkList [[0 0 1 1 2 2 3 3]] /OSMR_Widths ") + widths);
    ASSERT_EQ(four.size(), 1U);
    EXPECT_EQ(four[0].widths, std::nullopt);
  }
  // Strokes and widths behind references are followed.
  const auto read = reading_of({"<< /Subtype /Ink /InkList [2 0 R] /OSMR_Widths 3 0 R >>", "[0 0 1 1]", "[[2 2]]"});
  ASSERT_TRUE(read);
  // A single point makes a stroke too, with its single width. The widths come from the array in
  // object 3, the stroke from object 2.
  EXPECT_EQ(std::get<spec::Ink>(read->spec).strokes[0].widths, (Widths{{2, 2}}));
}

// Guards against finding each stroke by walking the list from its start, which would take about 5
// * 10^11 steps for a million strokes. No time is measured, so such a change would show as a test
// that hardly ends.
TEST(AnnotReadingTest, ManyStrokesReadInOnePass) {
  constexpr std::size_t kStrokes = 1'000'000;
  std::string list = "<< /Subtype /Ink /InkList [";
  // Each stroke adds nine characters, so ten per stroke and a little more for the rest spare the
  // string from growing again.
  list.reserve(kStrokes * 10 + 64);
  for (std::size_t i = 0; i < kStrokes; ++i) list += "[1 2 3 4]";
  list += "] >>";
  const auto read = spec_of(list);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::get<spec::Ink>(*read).strokes.size(), kStrokes);
}

TEST(AnnotReadingTest, RedactionAreaAndLook) {
  // On a failed read this returns a default Redact, so the comparisons below still have something
  // to look at; the failure itself is already recorded.
  const auto redact_of = [](const std::string& entries) {
    const auto read = spec_of("<< /Subtype /Redact " + entries + " >>");
    return read ? std::get<spec::Redact>(*read) : spec::Redact{};
  };
  using build::redact_area::Area;
  using build::redact_area::Text;
  // Whole quads win over /Rect, and the four numbers left over are dropped.
  EXPECT_EQ(redact_of("/QuadPoints [0 20 10 20 0 10 10 10 1 2 3 4] /Rect [0 0 5 5]").area,
            (build::RedactArea{Text{{quad(0, 10, 10, 20)}}}));
  // Six numbers make no quad, so the area falls back to /Rect with its corners sorted. Without a
  // usable /Rect either, the annotation would not read at all.
  EXPECT_EQ(redact_of("/QuadPoints [0 20 10 20 0 10] /Rect [5 5 0 0]").area, (build::RedactArea{Area{{0, 0, 5, 5}}}));
  EXPECT_EQ(redact_of("/QuadPoints 5 /Rect [0 0 5 5]").area, (build::RedactArea{Area{{0, 0, 5, 5}}}));
  // The fill is kept in bytes and, unlike /C, is clamped: 2 gives 255 and -1 gives 0. Values are
  // rounded to the nearest byte, so 0.5 is 127.5 and becomes 128, and 0.998 is 254.49 and becomes
  // 254. Four components or one that is not a number give black.
  const std::vector<std::pair<std::string, build::RgbBytes>> fills = {
      {"/IC [1 0.5 0]", {255, 128, 0}},
      {"/IC [1 0 0 0]", {0, 0, 0}},
      {"/IC [2 -1 0.998]", {255, 0, 254}},
      {"/IC [(x) 0 0]", {0, 0, 0}},
  };
  for (const auto& [entry, fill] : fills) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(redact_of("/Rect [0 0 5 5] " + entry).look.fill, fill);
  }
  const auto look = redact_of("/Rect [0 0 5 5] /OverlayText (Withheld) /Repeat true").look;
  EXPECT_EQ(look.overlay_text, "Withheld");
  EXPECT_TRUE(look.repeat);
  // A name is not text and 1 is not a boolean, so both entries are passed over and the look equals
  // the default one.
  const auto plain = redact_of("/Rect [0 0 5 5] /OverlayText /Withheld /Repeat 1").look;
  EXPECT_EQ(plain, build::RedactLook{});
}

TEST(AnnotReadingTest, TextBoxEntriesAreMadeDirect) {
  // Returns an empty reading when there is none, with the failure recorded. It does not check
  // lossy, since one case below expects a loss.
  const auto box_of = [](const std::vector<std::string>& objects) {
    const auto read = reading_of(objects);
    EXPECT_TRUE(read);
    return read.value_or(AnnotReading{});
  };
  // The text is nested two deep and only its very first piece is returned, which is enough for the
  // one-piece texts used here. Both levels are checked for being empty before they are indexed.
  const auto text_of = [](const AnnotReading& read) {
    const auto& box = std::get<spec::FreeText>(read.spec);
    return box.text.empty() || box.text[0].empty() ? std::string{} : box.text[0][0].text;
  };
  // The dictionary is left open on purpose; each case adds its own entries and the closing
  // brackets.
  const std::string start = "<< /Subtype /FreeText /Rect [0 0 100 50] ";
  // A stream of UTF-8 text reads as the marked string it stands for.
  const auto streamed = box_of({start + "/Contents 2 0 R >>", "<< /Length 4 >>\nstream\nab\xC3\xA9\nendstream"});
  // The three leading bytes mark the string as UTF-8. The literal is split after them because a
  // hex escape takes in all hex digits that follow, and the a and b would otherwise become part of
  // it.
  const auto marked = box_of({start + "/Contents (\xEF\xBB\xBF" "ab\xC3\xA9) >>"});
  // The whole readings are compared, so size, colours and the lossy flag must agree as well as the
  // text.
  EXPECT_EQ(streamed, marked);
  EXPECT_EQ(text_of(streamed), "ab\xC3\xA9");
  // Rich text, style and appearance strings behind references, and the colours.
  const auto referred = box_of({start + "/RC 2 0 R /DA 3 0 R /DS 4 0 R /C [1 1 0] >>",
                                "<< /Length 24 >>\nstream\n<body><p>rich</p></body>\nendstream",
                                "(/Cour 9 Tf 0 0 1 rg)", "(font: 14pt Times)"});
  EXPECT_EQ(text_of(referred), "rich");
  // The style string's 14pt wins over the 9 in the appearance string.
  EXPECT_EQ(std::get<spec::FreeText>(referred.spec).size, 14);
  // For a text box /C is the fill, while the reading's colour comes from the appearance string,
  // here the blue of 0 0 1 rg.
  EXPECT_EQ(std::get<spec::FreeText>(referred.spec).fill, (content::Colour{colour::Rgb{1, 1, 0}}));
  EXPECT_EQ(referred.colour, (content::Colour{colour::Rgb{0, 0, 1}}));
  EXPECT_FALSE(referred.lossy);
  // Rich text that cannot be decoded is lost, and says so; the plain text stands in.
  const auto undecodable = box_of({start + "/Contents (plain) /RC 2 0 R >>",
                                   "<< /Length 4 /Filter /FlateDecode >>\nstream\nnope\nendstream"});
  EXPECT_EQ(text_of(undecodable), "plain");
  // A stream that fails to decode costs only its own entry: the read still succeeds, and this flag
  // is the only sign of the loss.
  EXPECT_TRUE(undecodable.lossy);
  // A value of another kind behind a reference is dropped.
  EXPECT_EQ(text_of(box_of({start + "/Contents 2 0 R >>", "42"})), "");
}

TEST(AnnotReadingTest, StoreFailuresAreErrors) {
  // /RC leads round a loop of references.
  const Outcome loop = outcome_of({"<< /Subtype /FreeText /Rect [0 0 100 50] /RC 2 0 R >>", "3 0 R", "2 0 R"});
  // This tests the outer level: an error must come back, not a result that is merely empty and
  // would pass for an annotation of a kind that cannot be read.
  EXPECT_FALSE(loop);
}

}  // namespace
}  // namespace osmirapdf::ops::annot_reading_rows
