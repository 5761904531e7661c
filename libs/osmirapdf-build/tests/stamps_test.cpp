/*
 * Checks the operators, resources and boxes that stamps are drawn with, comparing the content
 * stream as text with figures worked out from the stamp's rectangle. Small helpers build a stamp
 * and its request, `drawn` runs them through `stamp_appearance` and reads the stored form back,
 * and the stamp tests search that form for exact operators. A stamp's height sets its frame width,
 * margin and corners, so most expected numbers start from there. The last tests go through the
 * shared builder instead, for its checks, its service state and its image sizes.
 */
#include "osmirapdf/build/appearance/stamps.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appearance_support.hpp"
#include "image_files.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/build/appearance/content_writer.hpp"

namespace osmirapdf::build {
namespace {

using testing::appearance_store;
using testing::stored_form;
namespace colour = content::colour;

// Expected operands are spelt by `append_operand_number` after `narrow`, so the tests can work in
// full doubles and need no rounding rule of their own. Literal numbers in the expected strings are
// what pin the format itself.
std::string number(double value) {
  std::string text;
  append_operand_number(text, narrow(value));
  return text;
}

// The default rectangle is 200 by 40 and lies off the origin, so that a lost or doubled
// translation shows in the matrix.
annot_spec::Stamp standard_stamp(StandardStamp which, WireRect rect = {10, 20, 210, 60}, std::uint16_t rotation = 0) {
  return {rect, rotation, stamp_kind::Standard{which}};
}
// At 150 by 60 the frame is 3.6 wide, which the line-size arithmetic below relies on.
annot_spec::Stamp dynamic_stamp(std::vector<std::string> lines, WireRect rect = {0, 0, 150, 60}) {
  return {rect, 0, stamp_kind::Dynamic{{std::move(lines), DynamicStampStyle::Red}}};
}

AnnotationAppearanceRequest request_of(const annot_spec::Stamp& stamp) {
  return AnnotationAppearanceRequest{.spec = stamp};
}

// Pass `into` when the test must look up a font or image object afterwards: the store made here is
// gone on return. A failed drawing is recorded as a test failure and gives an empty form, so the
// caller's own expectations then fail too rather than reading a missing result.
testing::StoredForm drawn(const annot_spec::Stamp& stamp, AnnotationAppearanceRequest request,
                          cos::ObjectStore* into = nullptr) {
  cos::ObjectStore own = appearance_store();
  cos::ObjectStore& store = into != nullptr ? *into : own;
  auto finished = stamp_appearance(store, stamp, request);
  EXPECT_TRUE(finished) << (finished ? "" : finished.error().message());
  if (!finished) return {};
  // The box is the stamp's rectangle in page coordinates even for a turned stamp; the turn shows
  // in the content's matrix alone.
  EXPECT_EQ(finished->box, (CanvasBox{stamp.rect.x0, stamp.rect.y0, stamp.rect.x1, stamp.rect.y1}));
  return stored_form(store, finished->id);
}
testing::StoredForm drawn(const annot_spec::Stamp& stamp) { return drawn(stamp, request_of(stamp)); }

// A JPEG of headers without picture data: an Exif segment with tag 274, the orientation, and a
// frame header with the stored size. The two zero bytes after "Exif" are built as a string because
// a literal would end at the first of them.
std::string jpeg_of(std::uint32_t width, std::uint32_t height, std::uint32_t orientation) {
  using namespace testing;
  return jpeg({segment(0xE1, "Exif" + std::string(2, '\0') + tiff({{274, 3, orientation}}, true)),
               segment(0xC0, frame_data(width, height, 3))});
}

TEST(StampTableTest, NamesTextsAndColours) {
  const StandardStampInfo& approved = standard_stamp_info(StandardStamp::Approved);
  EXPECT_EQ(approved.name, "Approved");
  EXPECT_EQ(approved.drawn, "APPROVED");
  EXPECT_EQ(approved.colour_class, StampColourClass::Green);
  const StandardStampInfo& release = standard_stamp_info(StandardStamp::NotForPublicRelease);
  EXPECT_EQ(release.name, "NotForPublicRelease");
  EXPECT_EQ(release.contents, "Not for public release");
  EXPECT_EQ(release.colour_class, StampColourClass::Red);
  EXPECT_EQ(standard_stamp_info(StandardStamp::Void).drawn, "VOID");
  EXPECT_EQ(standard_stamp_info(StandardStamp::Draft).colour_class, StampColourClass::Blue);
  // Every drawn word is lettered whole: its width is that of its letters alone.
  for (int i = 0; i < 16; ++i) {
    // The cast relies on the sixteen enumerators having the values 0 to 15.
    const StandardStampInfo& info = standard_stamp_info(static_cast<StandardStamp>(i));
    EXPECT_GT(stamp_text_width(info.drawn, 1), 0) << info.name;
    // A character without a letter shape adds nothing to the width. A drawn text containing one
    // would therefore lose it silently, which is why the exact widths below are checked as well.
    EXPECT_EQ(stamp_text_width(std::string(info.drawn) + "?", 1), stamp_text_width(info.drawn, 1));
  }
  EXPECT_DOUBLE_EQ(stamp_text_width("NOT FOR PUBLIC RELEASE", 1), 11.496);
  EXPECT_DOUBLE_EQ(stamp_text_width("I-I", 10), 9.34);
  // The lettering has no lower case, so a table entry's drawn text must be in capitals.
  EXPECT_EQ(stamp_text_width("draft", 1), 0);
  EXPECT_EQ(stamp_class_colour(StampColourClass::Blue), content::Colour(colour::Rgb{0.11, 0.27, 0.66}));
}

TEST(StampAppearanceTest, AStandardStampIsAFrameAndFilledLettering) {
  // The margin of 14.4 is twice the frame's 2.4 plus 0.12 of the height: 2 × (2.4 + 4.8). The
  // width then allows a size of 16.14 and the height 24.05, and the smaller is used.
  const testing::StoredForm form = drawn(standard_stamp(StandardStamp::NotForPublicRelease));
  // 200 by 40: the frame's width is 2.4, the margin 14.4, and the width decides the
  // size: 185.6 / 11.496 rather than 0.62 × 25.6 / 0.66.
  const double size = 185.6 / 11.496;
  // Since the width decided the size, the lettering fills the 185.6 left to it and x comes to 7.2,
  // half the margin.
  const double x = (200 - size * 11.496) / 2;
  // 0.66 is the letters' height at size 1: 10.66 high here, which leaves 14.67 below and above.
  const double y = (40 - 0.66 * size) / 2;
  // N's outline starts at its top left, (77, 651).
  const std::string first_letter =
      "\n" + number(x + 77 * size / 1000) + " " + number(y + 651 * size / 1000) + " m\n";
  EXPECT_TRUE(form.content.starts_with("q\n1 0 0 1 10 20 cm\n0.76 0.11 0.11 RG\n0.76 0.11 0.11 rg\n2.4 w\n"))
      << form.content;
  // The first letter's path must follow the frame's stroke at once. If it began before the `S`,
  // the letter would be stroked along with the frame.
  EXPECT_NE(form.content.find("h\nS" + first_letter), std::string::npos) << form.content;
  EXPECT_TRUE(form.content.ends_with("h\nf\nQ"));
  // The lettering is made of filled paths, so a standard stamp needs no font resource.
  EXPECT_EQ(form.dictionary.find("/Font"), std::string::npos);

  // The frame: a rounded rectangle inset by half its width, corners of 0.18 × 40.
  const testing::StoredForm small = drawn(standard_stamp(StandardStamp::Approved, {0, 0, 100, 40}));
  // 0.55228475 is the usual factor for drawing a quarter circle as a Bézier curve. With the radius
  // 7.2 the curve leaves the bottom edge at 98.8 − 7.2 = 91.6 and has its first control point at
  // about 95.58.
  const double k = 0.55228475 * 7.2;
  EXPECT_NE(small.content.find("2.4 w\n8.4 1.2 m\n91.6 1.2 l\n" + number(91.6 + k) + " 1.2 98.8 " + number(8.4 - k) +
                               " 98.8 8.4 c\n"),
            std::string::npos)
      << small.content;
  EXPECT_NE(small.content.find("0.09 0.47 0.2 RG"), std::string::npos);
  // A thin stamp's frame is never narrower than 0.75, a tall one's never wider than 4.
  EXPECT_NE(drawn(standard_stamp(StandardStamp::Void, {0, 0, 100, 5})).content.find("\n0.75 w\n"), std::string::npos);
  // The frame is 0.06 of the height between those limits: 0.06 × 100 = 6 is cut to 4, and 0.06 × 5
  // = 0.3 is raised to 0.75.
  EXPECT_NE(drawn(standard_stamp(StandardStamp::Void, {0, 0, 300, 100})).content.find("\n4 w\n"), std::string::npos);
}

TEST(StampAppearanceTest, TheAnnotationsColourTheModelRotationAndOpacity) {
  const annot_spec::Stamp approved = standard_stamp(StandardStamp::Approved);
  AnnotationAppearanceRequest request = request_of(approved);
  // A colour on the annotation replaces the green of the stamp's class, and is converted to the
  // request's model: grey comes out as three RGB operands here, and as a single one under `Keep`.
  request.colour = colour::Gray{0.5};
  EXPECT_NE(drawn(approved, request).content.find("cm\n0.5 0.5 0.5 RG\n0.5 0.5 0.5 rg\n"), std::string::npos);
  request.colour_model = ColourModel::Keep;
  EXPECT_NE(drawn(approved, request).content.find("cm\n0.5 G\n0.5 g\n"), std::string::npos);
  request.colour.reset();
  request.colour_model = ColourModel::Cmyk;
  // The expected CMYK goes through `convert_colour`, so this checks that the class colour is
  // converted, not which CMYK values result.
  const content::Colour green = convert_colour(stamp_class_colour(StampColourClass::Green), ColourModel::Cmyk);
  const auto& c = std::get<colour::Cmyk>(green);
  EXPECT_NE(drawn(approved, request).content.find("cm\n" + number(c.c) + " " + number(c.m) + " " + number(c.y) +
                                                  " " + number(c.k) + " K\n"),
            std::string::npos);

  // Each matrix takes the turned box back onto the rectangle. For 90, (x, y) goes to (210 − y, 20
  // + x), so the corners (0, 0) and (40, 200) land on (210, 20) and (10, 60). An angle that is not
  // a quarter turn, such as 45, is drawn as 0.
  struct Turn {
    std::uint16_t rotation;
    const char* matrix;
    double first_x;  // where the frame starts: (t + r, t) in the turned box
  };
  // 200 by 40 turned by 90 or 270 is a box 40 wide and 200 high.
  for (const Turn& turn : std::vector<Turn>{{0, "1 0 0 1 10 20 cm", 8.4},
                                            {90, "0 1 -1 0 210 20 cm", 8.4},
                                            {180, "-1 0 0 -1 210 60 cm", 8.4},
                                            {270, "0 -1 1 0 10 60 cm", 8.4},
                                            {45, "1 0 0 1 10 20 cm", 8.4}}) {
    SCOPED_TRACE(turn.rotation);
    const testing::StoredForm form = drawn(standard_stamp(StandardStamp::Draft, {10, 20, 210, 60}, turn.rotation));
    EXPECT_TRUE(form.content.starts_with(std::string("q\n") + turn.matrix + "\n")) << form.content;
    // Standing up, the box is 200 high, and 0.06 × 200 = 12 is cut to the limit of 4.
    const bool upright = turn.rotation == 90 || turn.rotation == 270;
    // The frame's width follows the box's height: 2.4 lying down, 4 standing up.
    EXPECT_NE(form.content.find(upright ? "\n4 w\n" : "\n2.4 w\n"), std::string::npos);
  }

  AnnotationAppearanceRequest faint = request_of(approved);
  faint.opacity = 0.5;
  const testing::StoredForm translucent = drawn(approved, faint);
  // The graphics state is set before the `q`, so it covers both the frame and the lettering; it
  // needs /CA for the stroke and /ca for the fill. An opaque stamp starts with the `q` itself.
  EXPECT_TRUE(translucent.content.starts_with("/GS0 gs\nq\n"));
  EXPECT_NE(translucent.dictionary.find("/ExtGState << /GS0 << /Type /ExtGState /CA 0.5 /ca 0.5 >> >>"),
            std::string::npos);
}

TEST(StampAppearanceTest, DynamicLinesAreHelveticaBoldThenHalfSizeHelvetica) {
  cos::ObjectStore store = appearance_store();
  const testing::StoredForm one = drawn(dynamic_stamp({"Checked"}), request_of(dynamic_stamp({"Checked"})), &store);
  EXPECT_NE(one.dictionary.find("/Font << /S0 3 0 R >>"), std::string::npos) << one.dictionary;
  // The font is the first object the drawing adds to a fresh `appearance_store`, hence number 3.
  // An object stored ahead of it would shift this number.
  auto font = store.get_object({3, 0});
  ASSERT_TRUE(font && *font);
  EXPECT_EQ(syntax::object_to_bytes(***font),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
  EXPECT_NE(one.content.find("0.76 0.11 0.11 RG"), std::string::npos);
  EXPECT_NE(one.content.find("\nBT\n/S0 "), std::string::npos);
  EXPECT_NE(one.content.find("(Checked) Tj\nET\nQ"), std::string::npos);

  // Three lines, the second and third at half size: "Checked" is 4.168 wide in
  // Helvetica-Bold, the widest; the height decides the size.
  const annot_spec::Stamp three = dynamic_stamp({"Checked", "by me", "D\xC4\x81te\t2024"});
  const testing::StoredForm form = drawn(three);
  EXPECT_NE(form.dictionary.find("/Font << /S0 "), std::string::npos);
  EXPECT_NE(form.dictionary.find(" /S1 "), std::string::npos);
  // Twice the frame's 3.6 plus 0.12 of the height, 21.6 in all, leaving 128.4 by 38.4 for the
  // text.
  const double m = 2 * (3.6 + 0.12 * 60);
  // The height of the three lines at size 1, from the top of the first line's capitals to the last
  // baseline: 0.718, then two steps of (0.432 + 0.718) / 2, which makes 1.868.
  const double total = 0.718 * 2 + 0.432;
  // The height allows 38.4 / 1.868 = 20.56 and the width 128.4 / 4.168 = 30.81, so the size is
  // 20.56.
  const double s = std::min((60 - m) / total, (150 - m) / 4.168);
  EXPECT_NE(form.content.find("/S0 " + number(s) + " Tf\n"), std::string::npos) << form.content;
  EXPECT_NE(form.content.find("/S1 " + number(s / 2) + " Tf\n"), std::string::npos);
  // The block is centred, so its top is at 49.2; the first baseline follows at 34.44 and the
  // second at 22.62.
  const double top = (60 + total * s) / 2;
  const double first = top - 0.718 * s;
  const double second = first - (0.432 + 0.718) * s / 2;
  // Lines are centred one by one on their own widths: "Checked" is 85.68 wide and starts at 32.16.
  EXPECT_NE(form.content.find("1 0 0 1 " + number((150 - s * 4.168) / 2) + " " + number(first) + " Tm\n"),
            std::string::npos);
  EXPECT_NE(form.content.find(" " + number(second) + " Tm\n(by me) Tj"), std::string::npos);
  // What the fonts cannot show is left out.
  EXPECT_NE(form.content.find("(Dte2024) Tj\nET"), std::string::npos);

  // A line of a million characters is measured and written in one pass.
  const testing::StoredForm long_line = drawn(dynamic_stamp({std::string(1000000, 'x')}));
  EXPECT_NE(long_line.content.find("(" + std::string(1000000, 'x') + ") Tj"), std::string::npos);

  // Nothing to show: the frame alone, without fonts.
  for (const auto& lines : std::vector<std::vector<std::string>>{{}, {"\xC4\x81"}, {"\t"}}) {
    const testing::StoredForm bare = drawn(dynamic_stamp(lines));
    EXPECT_EQ(bare.content.find("BT"), std::string::npos);
    EXPECT_EQ(bare.dictionary.find("/Font"), std::string::npos);
    // The closing `Q` comes straight after the frame's stroke, so no empty text object is left
    // behind when no character survives.
    EXPECT_NE(bare.content.find("h\nS\nQ"), std::string::npos);
  }
}

TEST(StampAppearanceTest, AnImageIsFittedUprightAndAMissingOneLeftOut) {
  const BlobId blob{1};
  // A 640 by 480 photograph turned by its orientation 6 stands 480 wide and 640 high.
  EditBlobs blobs{{blob, std::make_shared<const syntax::Bytes>(jpeg_of(640, 480, 6))}};
  const annot_spec::Stamp stamp{{0, 0, 100, 100}, 0, stamp_kind::Image{blob}};
  AnnotationAppearanceRequest request = request_of(stamp);
  request.blobs = &blobs;
  cos::ObjectStore store = appearance_store();
  const testing::StoredForm form = drawn(stamp, request, &store);
  // The scale is the smaller of 100 / 480 and 100 / 640, taken from the upright size: 0.15625
  // makes the picture 75 by 100, with 12.5 free on either side.
  const double g = 100.0 / 640;
  // The matrix written last acts on the image first. It turns the unit square a quarter clockwise
  // within itself, (x, y) to (y, 1 − x), so the matrix before it can scale by the upright width
  // and height. An image stamp has no frame and sets no colour.
  EXPECT_EQ(form.content, "q\n1 0 0 1 0 0 cm\nq\n" + number(480 * g) + " 0 0 100 " + number((100 - 480 * g) / 2) +
                              " 0 cm\n0 -1 1 0 0 1 cm\n/Im0 Do\nQ\nQ");
  EXPECT_NE(form.dictionary.find("/XObject << /Im0 3 0 R >>"), std::string::npos) << form.dictionary;
  auto image = store.get_object({3, 0});
  ASSERT_TRUE(image && *image);
  ASSERT_NE((**image)->as_stream(), nullptr);

  // Not sent, or not an image: the stamp is drawn without its picture.
  const BlobId other{2};
  blobs.emplace(other, std::make_shared<const syntax::Bytes>("GIF89a"));
  for (const BlobId& id : {BlobId{3}, other}) {
    const annot_spec::Stamp missing{{0, 0, 100, 100}, 0, stamp_kind::Image{id}};
    request.spec = missing;
    const testing::StoredForm bare = drawn(missing, request);
    // Drawing still succeeds without the picture. `check_annotation_appearance`, tested below, is
    // what reports such an image as a problem.
    EXPECT_EQ(bare.content, "q\n1 0 0 1 0 0 cm\nQ");
    EXPECT_EQ(bare.dictionary.find("/XObject <<"), std::string::npos);
  }
}

TEST(AppearanceBuilderTest, ChecksAnswerWhetherAnAnnotationCanBeDrawn) {
  const BlobId jpeg_blob{1};
  const BlobId gif_blob{2};
  const BlobId truncated_blob{3};
  const BlobId huge_blob{4};
  using namespace testing;
  // A few bytes of file that declare 10,000,000,000 pixels of three bytes each.
  const std::string huge_png = png(ihdr_data(100000, 100000, 8, 2), {}, std::string(10, '\0'));
  const std::string whole = jpeg_of(4, 3, 1);
  // Thirty bytes end inside the Exif segment, ahead of the frame header that gives the JPEG's
  // size.
  const EditBlobs blobs{
      {jpeg_blob, std::make_shared<const syntax::Bytes>(whole)},
      {gif_blob, std::make_shared<const syntax::Bytes>("GIF89a\x01\x00\x01\x00")},
      {truncated_blob, std::make_shared<const syntax::Bytes>(whole.substr(0, 30))},
      {huge_blob, std::make_shared<const syntax::Bytes>(huge_png)},
  };
  const auto image = [](BlobId id) { return AnnotSpec(annot_spec::Stamp{{0, 0, 1, 1}, 0, stamp_kind::Image{id}}); };
  // Blob 5, used as a font below, is not among the blobs, so `NeedsText` is answered without the
  // font being there.
  const auto box = [](std::string text, FontRef font, std::vector<BlobId> fallbacks) {
    annot_spec::FreeText spec;
    spec.text = {{TextSpan{std::move(text)}}};
    spec.font = font;
    spec.fallbacks = std::move(fallbacks);
    return AnnotSpec(spec);
  };
  // An empty `problem` means that the annotation can be drawn; `name` labels a failure.
  struct Case {
    const char* name;
    AnnotSpec spec;
    std::optional<AppearanceProblem> problem;
  };
  // Tabs, line breaks and the zero-width space are no problem though they show nothing, while one
  // letter outside the font is enough for `GlyphMissing`. In a text box a fallback font might have
  // that letter, so with fallbacks the answer is `NeedsText` instead.
  const std::vector<Case> cases = {
      {"standard stamp", standard_stamp(StandardStamp::Void), std::nullopt},
      {"image sent", image(jpeg_blob), std::nullopt},
      {"image not sent", image(BlobId{9}), AppearanceProblem::ImageInvalid},
      {"a GIF", image(gif_blob), AppearanceProblem::ImageInvalid},
      {"a truncated JPEG", image(truncated_blob), AppearanceProblem::ImageInvalid},
      {"a PNG of 100,000 by 100,000 pixels", image(huge_blob), AppearanceProblem::ImageInvalid},
      {"dynamic lines shown", dynamic_stamp({"Caf\xC3\xA9\t\xE2\x80\x8B", "\xE2\x82\xAC 5"}), std::nullopt},
      {"a dynamic line with a macron", dynamic_stamp({"ok", "\xC4\x81"}), AppearanceProblem::GlyphMissing},
      {"text shown", box("Caf\xC3\xA9\n", StandardFont::Times, {}), std::nullopt},
      {"text in a blob font", box("plain", BlobId{5}, {}), AppearanceProblem::NeedsText},
      {"a macron with fallbacks", box("\xC4\x81", StandardFont::Helvetica, {BlobId{5}}), AppearanceProblem::NeedsText},
      {"a macron without", box("\xC4\x81", StandardFont::Helvetica, {}), AppearanceProblem::GlyphMissing},
      {"a note", annot_spec::Note{}, std::nullopt},
  };
  const AppearanceBuilder& builder = *appearance_builder();
  for (const Case& c : cases) EXPECT_EQ(builder.check_annotation_appearance(c.spec, &blobs), c.problem) << c.name;
  // Without any blobs at all, an image counts as not sent.
  EXPECT_EQ(builder.check_annotation_appearance(image(jpeg_blob), nullptr), AppearanceProblem::ImageInvalid);

  EXPECT_EQ(annotation_problem_error(AppearanceProblem::NeedsText), OpError::Kind::AppearanceNeedsText);
  EXPECT_EQ(annotation_problem_error(AppearanceProblem::GlyphMissing), OpError::Kind::AnnotationGlyphMissing);
  EXPECT_EQ(annotation_problem_error(AppearanceProblem::FontInvalid), OpError::Kind::AnnotationFontInvalid);
  EXPECT_EQ(annotation_problem_error(AppearanceProblem::Unavailable), OpError::Kind::AppearanceUnavailable);
  EXPECT_EQ(annotation_problem_error(AppearanceProblem::ImageInvalid), OpError::Kind::StampImageInvalid);
  // Two problems share this error: a font that is invalid and one that may not be embedded look
  // the same to the caller.
  EXPECT_EQ(annotation_problem_error(AppearanceProblem::FontNotEmbeddable), OpError::Kind::AnnotationFontInvalid);
}

TEST(AppearanceBuilderTest, OneSharedBuilderDrawsStampsKeepsNoStateAndSizesImages) {
  EXPECT_EQ(appearance_builder(), appearance_builder());
  const AppearanceBuilder& builder = *appearance_builder();

  cos::ObjectStore store = appearance_store();
  const annot_spec::Stamp stamp = standard_stamp(StandardStamp::Final);
  auto finished = builder.annotation_appearance(store, request_of(stamp));
  ASSERT_TRUE(finished);
  // The two drawings come from separate stores, so the content must not depend on object numbers.
  EXPECT_EQ(stored_form(store, finished->id).content, drawn(stamp).content);
  // The kinds made of paths are drawn by their own drawing.
  const AnnotSpec square = annot_spec::Shape{ShapeKind::Square, {0, 0, 50, 20}, colour::Gray{0.5}, Border{}};
  auto shape = builder.annotation_appearance(store, {.colour = colour::Rgb{1, 0, 0}, .spec = square});
  ASSERT_TRUE(shape);
  cos::ObjectStore alone = appearance_store();
  // The request above leaves opacity and colour model at their defaults, which have to match the 1
  // and `Rgb` given here.
  auto expected = finish_canvas(draw_annotation_canvas(square, colour::Rgb{1, 0, 0}, 1, ColourModel::Rgb), alone);
  ASSERT_TRUE(expected);
  EXPECT_EQ(shape->box, expected->box);
  EXPECT_EQ(stored_form(store, shape->id).content, stored_form(alone, expected->id).content);

  // Stands for a state left by some other builder, which has to be recognised by its type.
  class Foreign final : public AppearanceServiceState {};
  std::unique_ptr<AppearanceServiceState> state;
  // No state stays no state, a foreign one is replaced by an `EmptyAppearanceState`, and one that
  // is already empty is kept as the same object.
  builder.reset_service_state(state);
  EXPECT_EQ(state, nullptr);
  state = std::make_unique<Foreign>();
  builder.reset_service_state(state);
  ASSERT_NE(dynamic_cast<EmptyAppearanceState*>(state.get()), nullptr);
  const AppearanceServiceState* empty = state.get();
  builder.reset_service_state(state);
  EXPECT_EQ(state.get(), empty);

  // The size is the one displayed: orientation 6 is a quarter turn and swaps the sides,
  // orientation 3 a half turn that keeps them. The headers are enough to tell.
  EXPECT_EQ(builder.image_size(jpeg_of(640, 480, 6)), (DisplayedSize{480, 640}));
  EXPECT_EQ(builder.image_size(jpeg_of(640, 480, 3)), (DisplayedSize{640, 480}));
  EXPECT_EQ(builder.image_size("GIF89a"), std::nullopt);
}

}  // namespace
}  // namespace osmirapdf::build
