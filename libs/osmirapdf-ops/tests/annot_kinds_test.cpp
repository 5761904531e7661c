// The checks and keys of every annotation kind: which geometry can be drawn, the form
// quads and ink strokes are written in, the blobs a kind needs, and each kind's own
// keys in their order, stale ones removed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/ops/annotations/annot_keys.hpp"
#include "osmirapdf/ops/annotations/annot_spec_checks.hpp"
#include "osmirapdf/syntax/serialiser.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace annot_kinds {

namespace colour = content::colour;
namespace spec = build::annot_spec;
using build::Point;
using build::Quad;

// Serialises the dictionary as one object, keys in stored order, so the exact strings compared
// below also pin the order in which keys are written.
std::string dict_text(const syntax::Dictionary& dict) { return syntax::object_to_bytes(syntax::Object(dict)); }

// The keys written over a dictionary that holds a Rect and keys an earlier writing
// of another kind could have left.
std::string written(const build::AnnotSpec& annot) {
  // These keys are set in the same order as in the stale string of the first test. A key that is
  // overwritten keeps its place and a new key goes to the end, so changing this order breaks the
  // expected texts.
  syntax::Dictionary dict;
  // The spec writer leaves Rect as it finds it: the shape and the stamps below carry other
  // rectangles, yet 90 40 210 160 comes back in their rows. The shape's RD is worked out against
  // this Rect.
  syntax::dict_set_object(dict, "Rect", syntax::Array{90, 40, 210, 160});
  syntax::dict_set_object(dict, "Border", syntax::Array{0, 0, 1});
  syntax::dict_set_object(dict, "BE", syntax::Dictionary{});
  syntax::dict_set_object(dict, "LL", syntax::Object(5));
  syntax::dict_set_object(dict, "IC", syntax::Array{0});
  syntax::dict_set_object(dict, "Rotate", syntax::Object(90));
  // Writes over the stale keys in place. A kind replaces or removes the keys it owns and leaves
  // the others, which is why a note's result still ends its stale part with /Rotate 90.
  write_annot_spec(dict, annot, std::nullopt);
  return dict_text(dict);
}

// Already in the order the form uses: upper left, upper right, lower left, lower right. The eight
// numbers therefore appear in /QuadPoints just as they stand here.
const Quad kQuad{Point{10, 20}, Point{30, 20}, Point{10, 10}, Point{30, 10}};

// Builds ink with width and smoothing left at their defaults. The "ink smoothed, no widths" row
// shows what these give: /W 1 and no smoothing key.
spec::Ink ink_of(std::vector<build::InkStroke> strokes) {
  spec::Ink ink;
  ink.strokes = std::move(strokes);
  return ink;
}

TEST(AnnotKindsTest, EachKindWritesItsOwnKeysInOrder) {
  // One stroke has widths and the other has none. The widths array must keep one entry per stroke,
  // so the second is written as an empty array: [[0.5 2] []]. When no stroke has widths the key is
  // left out.
  spec::Ink ink = ink_of({{{Point{1, 2}, Point{3, 4}}, std::vector<float>{0.5F, 2}}, {{Point{5, 6}}, std::nullopt}});
  ink.width = 2;
  // False is written as a key of its own, while the default leaves no key, as the second ink row
  // shows.
  ink.smoothing = false;
  // The circle lies inside the Rect of the dictionary, and RD holds the gap on each side: 100 -
  // 90, 50 - 40, 210 - 200 and 160 - 150, so [10 10 10 10]. The grey interior replaces the stale
  // IC in place.
  spec::Shape shape{build::ShapeKind::Circle, {100, 50, 200, 150}, colour::Gray{0.5}, {}};
  // A cloudy edge goes into BE as /S /C with its intensity, replacing the stale empty BE, while BS
  // still says solid.
  shape.border.style = build::border::Cloudy{1};
  // The leader's three numbers are length, extension and offset. The length overwrites the stale
  // LL where it stood, and the other two are appended as LLE and LLO. With no interior colour the
  // stale IC is removed.
  spec::LineMark line{{1, 2}, {3, 4}, {build::LineEnding::OpenArrow, build::LineEnding::Slash}, std::nullopt, {},
                      build::Leader{-10, 2, 0.5}};
  // Without a leader the stale LL has to go, or the line would show a leader of 5 that it does not
  // have. Default endings are still written, as [/None /None].
  spec::LineMark bare_line{{1, 2}, {3, 4}, {}, colour::Rgb{1, 0, 0}, {}, std::nullopt};
  bare_line.border.style = build::border::Dashed{{3, 1}};
  spec::Poly polyline{build::PolyKind::PolyLine, {Point{0, 0}, Point{5, 5}},
                      {build::LineEnding::None, build::LineEnding::Circle}, std::nullopt, {}};
  // Unlike the polyline, a polygon has no ends, so its row expects no LE key at all.
  spec::Poly polygon{build::PolyKind::Polygon, {Point{0, 0}, Point{5, 5}, Point{5, 0}}, {}, std::nullopt, {}};
  // A turn of 90 is written as /Rotate 90. The two stamps after it are not turned, and their rows
  // expect the stale Rotate to be gone.
  spec::Stamp standard{{0, 0, 10, 10}, 90, build::stamp_kind::Standard{build::StandardStamp::NotForPublicRelease}};
  spec::Stamp image{{0, 0, 10, 10}, 0, build::ImageStamp{}};
  // The lines are stored under a key of their own, and the style left at its default comes out as
  // /Green.
  spec::Stamp dynamic{{0, 0, 10, 10}, 0, build::stamp_kind::Dynamic{build::DynamicStamp{{"Seen", "by Ann"}, {}}}};
  spec::FileAttachment file{{1, 2}, build::FileAttachmentIcon::PushPin, {}};
  // Fill bytes are divided by 255 for IC, so blue gives [0 0 1]. The overlay's text colour follows
  // the fill: 1 g (white) on this blue, 0 g (black) on the white and mid-grey marks below.
  spec::Redact text_mark{build::redact_area::Text{{kQuad}}, {{0, 0, 255}, "Withheld", true}};
  spec::Redact area_mark{build::redact_area::Area{{0, 0, 9, 9}}, {{255, 255, 255}, std::nullopt, false}};
  // 128 / 255 is 0.50196, written as 0.502. This middle grey still counts as light enough for
  // black text.
  spec::Redact grey_mark{build::redact_area::Area{{0, 0, 9, 9}}, {{128, 128, 128}, std::nullopt, false}};

  // What the setup leaves when a kind touches none of it. The stamp rows cut the last 11
  // characters, which are " /Rotate 90" with its leading space, so Rotate must stay the last key.
  const std::string stale = "/Rect [90 40 210 160] /Border [0 0 1] /BE << >> /LL 5 /IC [0] /Rotate 90";
  // Ink describes its stroke in BS, so the stale Border and BE are removed. LL, IC and Rotate are
  // not ink's keys and stay.
  const std::string kept = "/Rect [90 40 210 160] /LL 5 /IC [0] /Rotate 90";
  struct Row {
    const char* name;
    build::AnnotSpec annot;
    std::string expected;
  };
  const std::vector<Row> rows{
      {"markup", spec::TextMarkup{build::TextMarkupKind::Squiggly, {kQuad, kQuad}},
       "<< " + stale + " /QuadPoints [10 20 30 20 10 10 30 10 10 20 30 20 10 10 30 10] >>"},
      {"note", spec::Note{{1, 2}, build::NoteIcon::NewParagraph, true},
       "<< " + stale + " /Name /NewParagraph /Open true >>"},
      {"caret", spec::Caret{{0, 0, 5, 5}, build::CaretSymbol::Paragraph}, "<< " + stale + " /Sy /P >>"},
      {"caret without symbol", spec::Caret{{0, 0, 5, 5}, build::CaretSymbol::None}, "<< " + stale + " /Sy /None >>"},
      {"ink", ink,
       "<< " + kept + " /InkList [[1 2 3 4] [5 6]] /BS << /Type /Border /W 2 /S /S >> "
                      "/OSMR_Widths [[0.5 2] []] /OSMR_Smoothing false >>"},
      {"ink smoothed, no widths", ink_of({{{Point{1, 2}}, std::nullopt}}),
       "<< " + kept + " /InkList [[1 2]] /BS << /Type /Border /W 1 /S /S >> >>"},
      {"shape", shape,
       "<< /Rect [90 40 210 160] /BE << /S /C /I 1 >> /LL 5 /IC [0.5] /Rotate 90 /BS << /Type /Border /W 1 /S /S >> "
       "/RD [10 10 10 10] >>"},
      {"line", line,
       "<< /Rect [90 40 210 160] /LL -10 /Rotate 90 /L [1 2 3 4] /LE [/OpenArrow /Slash] "
       "/BS << /Type /Border /W 1 /S /S >> /LLE 2 /LLO 0.5 >>"},
      {"line without leader", bare_line,
       "<< /Rect [90 40 210 160] /IC [1 0 0] /Rotate 90 /L [1 2 3 4] /LE [/None /None] "
       "/BS << /Type /Border /W 1 /S /D /D [3 1] >> >>"},
      {"polyline", polyline,
       "<< /Rect [90 40 210 160] /LL 5 /Rotate 90 /Vertices [0 0 5 5] /LE [/None /Circle] "
       "/BS << /Type /Border /W 1 /S /S >> >>"},
      {"polygon", polygon,
       "<< /Rect [90 40 210 160] /LL 5 /Rotate 90 /Vertices [0 0 5 5 5 0] "
       "/BS << /Type /Border /W 1 /S /S >> >>"},
      {"standard stamp", standard, "<< " + stale.substr(0, stale.size() - 11) + " /Rotate 90 /Name /NotForPublicRelease >>"},
      {"image stamp", image, "<< " + stale.substr(0, stale.size() - 11) + " /Name /OSMR_Image >>"},
      {"dynamic stamp", dynamic,
       "<< " + stale.substr(0, stale.size() - 11) +
           " /OSMR_Lines [(Seen) (by Ann)] /OSMR_Style /Green /Name /OSMR_Dynamic >>"},
      {"file attachment", file, "<< " + stale + " /Name /PushPin >>"},
      {"text redaction", text_mark,
       "<< /Rect [90 40 210 160] /Border [0 0 1] /BE << >> /LL 5 /IC [0 0 1] /Rotate 90 "
       "/QuadPoints [10 20 30 20 10 10 30 10] /OverlayText (Withheld) /Repeat true "
       "/DA (/Helv 0 Tf 1 g) >>"},
      {"area redaction", area_mark,
       "<< /Rect [90 40 210 160] /Border [0 0 1] /BE << >> /LL 5 /IC [1 1 1] /Rotate 90 /Repeat false "
       "/DA (/Helv 0 Tf 0 g) >>"},
      {"grey redaction", grey_mark,
       "<< /Rect [90 40 210 160] /Border [0 0 1] /BE << >> /LL 5 /IC [0.502 0.502 0.502] /Rotate 90 /Repeat false "
       "/DA (/Helv 0 Tf 0 g) >>"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
  // tells which kind failed.
  for (const Row& row : rows) EXPECT_EQ(written(row.annot), row.expected) << row.name;
}

TEST(AnnotKindsTest, GeometryOutsideWhatCanBeDrawnIsRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto shape = [](build::WireRect rect, build::Border border = {}) {
    return spec::Shape{build::ShapeKind::Square, rect, std::nullopt, border};
  };
  // With an empty border and no leader given, the line is valid, so a row that changes one
  // argument is refused for that argument alone.
  auto line_with = [](build::Border border, std::optional<build::Leader> leader = std::nullopt) {
    return spec::LineMark{{0, 0}, {1, 1}, {}, std::nullopt, border, leader};
  };
  // A valid box of one line with one span, in which a row varies the size or the rotation.
  auto box = [](double size, std::uint16_t rotation = 0) {
    spec::FreeText text;
    text.rect = {0, 0, 10, 10};
    text.text = {{{"a"}}};
    text.size = size;
    text.rotation = rotation;
    return text;
  };
  // Starts from the valid box of size 12, so the number of points in the callout line decides the
  // result: two or three would pass, but one or four is refused.
  auto callout = [&](std::vector<Point> points) {
    spec::FreeText text = box(12);
    text.intent = build::free_text_intent::Callout{std::move(points), build::LineEnding::OpenArrow};
    return text;
  };
  // Spreads the characters evenly over the spans of a single line. The division is whole, so the
  // count must be a multiple of the spans: 100,000 over 100,000 gives one character each. That
  // total is allowed in one span, so the row is refused for its number of spans.
  auto long_box = [&](std::size_t characters, std::size_t spans) {
    spec::FreeText text = box(12);
    text.text = {std::vector<build::TextSpan>(spans, build::TextSpan{std::string(characters / spans, 'x')})};
    return text;
  };
  auto dynamic = [](std::size_t lines) {
    return spec::Stamp{{0, 0, 1, 1}, 0,
                       build::stamp_kind::Dynamic{build::DynamicStamp{std::vector<std::string>(lines, "l"), {}}}};
  };
  auto redact = [](std::optional<std::string> overlay) {
    return spec::Redact{build::redact_area::Area{{0, 0, 1, 1}}, {{}, std::move(overlay), false}};
  };
  const build::Border cloudy{1, build::border::Cloudy{1}};
  // One character that takes two bytes in UTF-8. 256 of them make 512 bytes and are accepted,
  // which shows that the overlay limit counts characters and not bytes. One more "x" makes 257 and
  // is refused.
  const std::string eacute = "\xC3\xA9";
  std::string overlay_256;
  for (int i = 0; i < 256; ++i) overlay_256 += eacute;

  struct Row {
    const char* name;
    build::AnnotSpec annot;
    bool ok;
  };
  // Limits are tested on both sides where they matter: an ink width of 144 passes and 145 fails,
  // size 500 passes and 501 fails, eight stamp lines pass and nine fail. NaN and infinity need
  // rows of their own, since a plain comparison with a limit can let NaN through.
  const std::vector<Row> rows{
      {"markup", spec::TextMarkup{{}, {kQuad}}, true},
      {"markup without quads", spec::TextMarkup{}, false},
      {"markup with a NaN corner", spec::TextMarkup{{}, {Quad{Point{nan, 0}, {}, {}, {}}}}, false},
      {"note", spec::Note{{1, 2}}, true},
      {"note at infinity", spec::Note{{inf, 2}}, false},
      {"file at NaN", spec::FileAttachment{{1, nan}, {}, {}}, false},
      {"caret in any order", spec::Caret{{5, 5, 0, 0}}, true},
      {"caret at infinity", spec::Caret{{0, 0, inf, 1}}, false},
      {"ink", ink_of({{{Point{0, 0}}, std::nullopt}}), true},
      {"ink without strokes", ink_of({}), false},
      {"ink with an empty stroke", ink_of({{}}), false},
      {"ink point NaN", ink_of({{{Point{nan, 0}}, std::nullopt}}), false},
      {"ink widths one short", ink_of({{{Point{0, 0}, Point{1, 1}}, std::vector<float>{1}}}), false},
      {"ink width 144", ink_of({{{Point{0, 0}}, std::vector<float>{144}}}), true},
      {"ink width 145", ink_of({{{Point{0, 0}}, std::vector<float>{145}}}), false},
      {"ink width 0", ink_of({{{Point{0, 0}}, std::vector<float>{0}}}), false},
      {"shape", shape({0, 0, 1, 1}), true},
      {"shape of no width", shape({0, 0, 0, 1}), false},
      {"shape, cloudy", shape({0, 0, 1, 1}, cloudy), true},
      {"shape, border 145", shape({0, 0, 1, 1}, {145, {}}), false},
      {"shape, nine dashes", shape({0, 0, 1, 1}, {1, build::border::Dashed{std::vector<double>(9, 1)}}), false},
      {"shape, zero dashes", shape({0, 0, 1, 1}, {1, build::border::Dashed{{0, 0}}}), false},
      {"line", line_with({}), true},
      {"line, cloudy", line_with(cloudy), false},
      {"line, negative leader length", line_with({}, build::Leader{-5, 0, 0}), true},
      {"line, negative extension", line_with({}, build::Leader{5, -1, 0}), false},
      {"line, NaN offset", line_with({}, build::Leader{5, 0, nan}), false},
      {"polygon of two", spec::Poly{build::PolyKind::Polygon, {Point{}, Point{1, 1}}, {}, std::nullopt, {}}, false},
      {"polyline of two", spec::Poly{build::PolyKind::PolyLine, {Point{}, Point{1, 1}}, {}, std::nullopt, {}}, true},
      {"polygon with an ending",
       spec::Poly{build::PolyKind::Polygon, {Point{}, Point{1, 1}, Point{1, 0}},
                  {build::LineEnding::None, build::LineEnding::Square}, std::nullopt, {}},
       false},
      {"polyline with an ending",
       spec::Poly{build::PolyKind::PolyLine, {Point{}, Point{1, 1}}, {build::LineEnding::Square, {}}, std::nullopt, {}}, true},
      {"cloudy polyline", spec::Poly{build::PolyKind::PolyLine, {Point{}, Point{1, 1}}, {}, std::nullopt, cloudy},
       false},
      {"text box", box(12), true},
      {"text size 0.5", box(0.5), false},
      {"text size 501", box(501), false},
      {"text size 500", box(500), true},
      {"text turned 45", box(12, 45), false},
      {"text turned 270", box(12, 270), true},
      {"callout of three", callout({{}, {1, 1}, {2, 2}}), true},
      {"callout of four", callout({{}, {1, 1}, {2, 2}, {3, 3}}), false},
      {"callout of one", callout({{}}), false},
      {"100,000 characters", long_box(100'000, 1), true},
      {"100,001 characters", long_box(100'001, 1), false},
      {"too many spans", long_box(100'000, 100'000), false},
      {"stamp", dynamic(8), true},
      {"stamp of nine lines", dynamic(9), false},
      {"stamp without lines", dynamic(0), false},
      {"stamp turned 360", spec::Stamp{{0, 0, 1, 1}, 360, {}}, false},
      {"redaction", redact(overlay_256), true},
      {"redaction overlay of 257", redact(overlay_256 + "x"), false},
      {"redaction of no area", spec::Redact{build::redact_area::Area{{0, 0, 1, 0}}, {}}, false},
      {"redaction of no quads", spec::Redact{build::redact_area::Text{}, {}}, false},
  };
  // The check is given each spec as built, without normalising it first, so it must cope with
  // corners in any order, as in the caret row.
  for (const Row& row : rows) EXPECT_EQ(annot_geometry_ok(row.annot), row.ok) << row.name;
}

TEST(AnnotKindsTest, QuadsAreWrittenInQuadPointsOrder) {
  const Point ll{10, 10};
  const Point lr{30, 10};
  const Point ur{30, 20};
  const Point ul{10, 20};
  // The order of the written form: the upper edge left to right, then the lower edge left to
  // right. It crosses over between the two edges, so it is not a walk around the outline.
  const Quad quad_points{ul, ur, ll, lr};
  EXPECT_EQ(normalise_quad(Quad{ll, lr, ur, ul}), quad_points);  // around the edge from the lower left
  // Normalising twice must change nothing, because a quad read back from a document is already in
  // this order.
  EXPECT_EQ(normalise_quad(quad_points), quad_points);
  EXPECT_TRUE(quad_is_convex(Quad{ll, lr, ur, ul}));
  // Taken as an outline, this order crosses itself and so is not convex. That is how the two
  // orders can be told apart.
  EXPECT_FALSE(quad_is_convex(quad_points));
  // Four equal corners enclose no area and do not count as convex.
  EXPECT_FALSE(quad_is_convex(Quad{ll, ll, ll, ll}));
  // Neither order convex (all four on a line): kept unless p0 is farther from p2 than p3.
  const Quad flat{Point{0, 0}, Point{1, 0}, Point{3, 0}, Point{2, 0}};
  // Here p0 is 3 away from p2 but 2 away from p3, so the quad is taken as running around the edge
  // and becomes p3, p2, p0, p1: 2, 3, 0, 1.
  EXPECT_EQ(normalise_quad(flat), (Quad{Point{2, 0}, Point{3, 0}, Point{0, 0}, Point{1, 0}}));

  // Normalising a whole spec must reach the quads inside it. Both kinds that hold quads are
  // checked, markup here and a text redaction next.
  const auto markup = normalise_annot_spec(spec::TextMarkup{{}, {Quad{ll, lr, ur, ul}}});
  EXPECT_EQ(std::get<spec::TextMarkup>(markup).quads.front(), quad_points);
  const auto mark = normalise_annot_spec(spec::Redact{build::redact_area::Text{{Quad{ll, lr, ur, ul}}}, {}});
  EXPECT_EQ(std::get<build::redact_area::Text>(std::get<spec::Redact>(mark).area).quads.front(), quad_points);
}

TEST(AnnotKindsTest, InkStrokesAreThinnedWithTheirWidths) {
  auto thinned = [](build::InkStroke stroke) {
    return std::get<spec::Ink>(normalise_annot_spec(ink_of({std::move(stroke)}))).strokes.front();
  };
  // Eleven points 0.1 apart, with widths 1 to 11, so each width tells which point it came from.
  build::InkStroke along;
  for (int i = 0; i <= 10; ++i) {
    along.points.push_back(Point{i / 10.0, 0});
  }
  // The optional must hold a vector before the loop can push into it.
  along.widths.emplace();
  for (int i = 0; i <= 10; ++i) along.widths->push_back(static_cast<float>(i + 1));
  const build::InkStroke kept = thinned(along);
  // Points closer than about 0.3 to the last one kept are dropped. The end must survive, so 1 is
  // kept and 0.9 gives way to it, though 0.9 is as far from 0.6 as 0.6 is from 0.3.
  ASSERT_EQ(kept.points.size(), 4U);
  EXPECT_EQ(kept.points[0].x, 0);
  EXPECT_DOUBLE_EQ(kept.points[1].x, 0.3);
  EXPECT_DOUBLE_EQ(kept.points[2].x, 0.6);
  EXPECT_EQ(kept.points[3].x, 1);
  // Widths are dropped together with their points: indices 0, 3, 6 and 10 leave 1, 4, 7 and 11. If
  // the two lists got out of step, the stroke would fail the check on its number of widths.
  EXPECT_EQ(kept.widths, (std::vector<float>{1, 4, 7, 11}));

  EXPECT_EQ(thinned({{Point{3, 3}}, std::nullopt}).points, (std::vector<Point>{Point{3, 3}}));
  // The whole stroke is shorter than the spacing, yet its first and last points both remain, so a
  // short stroke does not shrink to a dot.
  const build::InkStroke close = thinned({{Point{0, 0}, Point{0.1, 0}, Point{0.2, 0}, Point{0.21, 0}}, std::nullopt});
  EXPECT_EQ(close.points, (std::vector<Point>{Point{0, 0}, Point{0.21, 0}}));
  // Absent widths stay absent and do not turn into an empty list.
  EXPECT_FALSE(close.widths.has_value());
}

TEST(AnnotKindsTest, EveryBlobAKindNamesMustBeSent) {
  const syntax::Bytes font_bytes{'f'};
  const syntax::Bytes file_bytes{'d'};
  const BlobId font = blob_id(font_bytes);
  const BlobId file = blob_id(file_bytes);
  // This id is left out of the map below, so a spec that names it must be refused.
  const BlobId missing = blob_id(syntax::Bytes{'m'});
  const build::EditBlobs blobs{{font, std::make_shared<const syntax::Bytes>(font_bytes)},
                               {file, std::make_shared<const syntax::Bytes>(file_bytes)}};
  auto attachment = [](BlobId blob, std::string name) {
    spec::FileAttachment annot;
    annot.file.file = blob;
    annot.file.name = std::move(name);
    return annot;
  };
  auto text = [](build::FontRef font, std::vector<BlobId> fallbacks) {
    spec::FreeText box;
    box.font = font;
    box.fallbacks = std::move(fallbacks);
    return box;
  };
  // Puts the outcome into one string: "ok", or the code, then " missing" if the error names that
  // blob, then the message. An error may carry no blob, so the pointer is tested before it is
  // read.
  auto refusal = [&](const build::AnnotSpec& annot) -> std::string {
    const auto checked = check_spec_blobs(annot, blobs);
    if (checked) return "ok";
    const BlobId* blob = checked.error().blob();
    return std::string(checked.error().code()) + (blob != nullptr && *blob == missing ? " missing" : "") + " " +
           checked.error().message_text();
  };
  EXPECT_EQ(refusal(attachment(file, "a.txt")), "ok");
  // Both the blob and the name are wrong here, and the blob is reported, so it is checked before
  // the name.
  EXPECT_EQ(refusal(attachment(missing, "")),
            "unknown-blob missing no blob of this edit holds what the annotation shows");
  EXPECT_EQ(refusal(attachment(file, "")), "invalid-op a file attachment's file needs a name");
  // "unknown-blob missing" is exactly 20 characters, so the cut compares the code and the blob but
  // not the message.
  EXPECT_EQ(refusal(spec::Stamp{{}, 0, build::ImageStamp{missing}}).substr(0, 20), "unknown-blob missing");
  // The font's bytes pass as an image: the check asks whether the blob was sent, not what it
  // contains.
  EXPECT_EQ(refusal(spec::Stamp{{}, 0, build::ImageStamp{font}}), "ok");
  EXPECT_EQ(refusal(text(font, {font})), "ok");
  // A standard font needs no blob. The missing one stands second in the fallbacks, so the check
  // must go past the first.
  EXPECT_EQ(refusal(text(build::StandardFont::Times, {font, missing})).substr(0, 20), "unknown-blob missing");
  EXPECT_EQ(refusal(spec::Note{}), "ok");
}

}  // namespace annot_kinds
}  // namespace
}  // namespace osmirapdf::ops
