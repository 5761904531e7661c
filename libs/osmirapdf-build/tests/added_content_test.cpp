/*
 * Builds images, shapes, pages of another PDF and text into in-memory stores and compares the text
 * of the stored forms, their content stream and /BBox, with the expected bytes; nothing is
 * rendered. A spec goes through built() to build_added_content, and stored_form reads the result
 * back by its object number. Page tests first assemble a small source PDF with source_of, then
 * look at two forms: the outer one that places the page and the inner one that holds its copied
 * content. Refusals pass through expect_refused, while the last test enters through the appearance
 * builder, to watch the state it is handed.
 */
#include "osmirapdf/build/builder/added_content.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appearance_support.hpp"
#include "image_files.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/syntax/serialiser.hpp"

namespace osmirapdf::build {
namespace {

using testing::appearance_store;
using testing::stored_form;
namespace colour = content::colour;

// Hands back the result unchecked, so that a test can examine a refusal as well as a success.
// Blobs and source may stay null: shapes need neither, and for images and pages a null one is
// itself a case under test.
std::expected<syntax::ObjectId, cos::ReadError> built(cos::ObjectStore& store, const ContentObjectSpec& spec,
                                                      const EditBlobs* blobs = nullptr,
                                                      const cos::ObjectStore* source = nullptr,
                                                      ColourModel mode = ColourModel::Keep) {
  return build_added_content(store, {.spec = spec, .blobs = blobs, .source = source, .colour_mode = mode});
}

// Builds into a store of its own, so one case cannot shift the object numbers of another. A failed
// build is reported here and gives an empty form, whose comparisons then fail in the caller
// instead of reading a missing id.
testing::StoredForm form_of(const ContentObjectSpec& spec, ColourModel mode = ColourModel::Keep,
                            const EditBlobs* blobs = nullptr) {
  cos::ObjectStore store = appearance_store();
  auto id = built(store, spec, blobs, nullptr, mode);
  EXPECT_TRUE(id) << (id ? "" : id.error().message());
  return id ? stored_form(store, *id) : testing::StoredForm{};
}

// Cuts out the first box with both its brackets. In "/BBox [0 0 1 1]" found at 0, the opening
// bracket is at 6 and the closing one at 14, so the length is 14 - 0 - 5 = 9, which is "[0 0 1
// 1]". Without a /BBox the result is empty and matches no expected box.
std::string bbox_of(const testing::StoredForm& form) {
  const std::size_t at = form.dictionary.find("/BBox [");
  if (at == std::string::npos) return "";
  return form.dictionary.substr(at + 6, form.dictionary.find(']', at) - at - 5);
}

// A refusal of the builder's own: its place and message.
void expect_refused(const std::expected<syntax::ObjectId, cos::ReadError>& result, std::string_view message) {
  // A fatal assertion leaves only this helper, before error() is read from a result that holds
  // none; the calling test carries on.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), "invalid-structure");
  EXPECT_NE(result.error().message().find(message), std::string::npos) << result.error().message();
  EXPECT_NE(result.error().message().find(kAddedContentPlace), std::string::npos) << result.error().message();
}

// A nullopt fill or stroke leaves that paint out, which decides the closing operator: f for fill
// alone, S for stroke alone, B for both.
object::Shape shape(PathSpec path, std::optional<content::Colour> fill, std::optional<Stroke> stroke) {
  return {.path = std::move(path), .fill = fill, .stroke = stroke};
}
model::Rect rect(double x0, double y0, double x1, double y1) { return {x0, y0, x1, y1}; }

// The streams are compared byte for byte, so operator order and number formatting are part of what
// is held fixed: stroke colour, width, cap, dash and join come first, then the fill colour, the
// path and the painting operator.
TEST(AddedContentTest, ShapesWriteTheirStrokeFillPathAndWidenedBox) {
  struct Case {
    const char* name;
    object::Shape spec;
    ColourModel mode;
    std::string content;
    std::string box;
  };
  // At width 2 the dotted line becomes [0 4] with round caps, dashes of no length that show as
  // dots two widths apart, and the dashed one becomes [6 6], three widths on and three off.
  const Stroke dotted{colour::Gray{0}, 2, DashStyle::Dotted};
  const Stroke dashed{colour::Gray{0}, 2, DashStyle::Dashed};
  // The box grows by the whole stroke width on each side: a line from (0, 0) to (10, 0) of width 2
  // gives [-2 -2 12 2]. Curves use the usual circle factor of about 0.55228, so a corner of radius
  // 10 that starts at x = 100 has its first control point at 105.52285. In the polygon with a NaN,
  // that x is written as 0, while the point's y of 50 still raises the box.
  const std::vector<Case> cases = {
      {"a filled rectangle", shape(path::Rectangle{rect(10, 20, 110, 70)}, colour::Gray{0.5}, std::nullopt),
       ColourModel::Keep, "0.5 g\n10 20 100 50 re\nf", "[10 20 110 70]"},
      {"rounded corners",
       shape(path::Rectangle{rect(10, 20, 110, 70), 10}, colour::Gray{0.5}, std::nullopt), ColourModel::Keep,
       "0.5 g\n20 20 m\n100 20 l\n105.52285 20 110 24.477152 110 30 c\n110 60 l\n110 65.52285 105.52285 70 100 70 c\n"
       "20 70 l\n14.477153 70 10 65.52285 10 60 c\n10 30 l\n10 24.477152 14.477153 20 20 20 c\nh\nf",
       "[10 20 110 70]"},
      {"a dotted line", shape(path::Line{{0, 0}, {10, 0}}, std::nullopt, dotted), ColourModel::Keep,
       "0 G\n2 w\n1 J\n[0 4] 0 d\n1 j\n0 0 m\n10 0 l\nS", "[-2 -2 12 2]"},
      {"a dashed rectangle, without round joins", shape(path::Rectangle{rect(0, 0, 10, 10)}, std::nullopt, dashed),
       ColourModel::Keep, "0 G\n2 w\n[6 6] 0 d\n0 0 10 10 re\nS", "[-2 -2 12 12]"},
      {"a stroked and filled ellipse",
       shape(path::Ellipse{rect(0, 0, 100, 50)}, colour::Rgb{1, 0, 0}, Stroke{colour::Rgb{0, 0, 1}, 3}),
       ColourModel::Keep,
       "0 0 1 RG\n3 w\n1 j\n1 0 0 rg\n100 25 m\n100 38.807117 77.614235 50 50 50 c\n"
       "22.385763 50 0 38.807117 0 25 c\n0 11.192882 22.385763 0 50 0 c\n77.614235 0 100 11.192882 100 25 c\nh\nB",
       "[-3 -3 103 53]"},
      {"a line far from the origin", shape(path::Line{{-200, -200}, {-100, -100}}, std::nullopt, Stroke{colour::Gray{0}, 1}),
       ColourModel::Keep, "0 G\n1 w\n1 j\n-200 -200 m\n-100 -100 l\nS", "[-201 -201 -99 -99]"},
      {"an open polygon", shape(path::Polygon{{{0, 0}, {5, 8}, {9, 1}}, false}, std::nullopt, Stroke{colour::Gray{0}, 1}),
       ColourModel::Keep, "0 G\n1 w\n1 j\n0 0 m\n5 8 l\n9 1 l\nS", "[-1 -1 10 9]"},
      {"a closed polygon, a NaN point passed over",
       shape(path::Polygon{{{0, 0}, {testing::kNaN, 50}, {9, 1}}}, colour::Gray{1}, std::nullopt),
       ColourModel::Keep, "1 g\n0 0 m\n0 50 l\n9 1 l\nh\nf", "[0 0 9 50]"},
      {"CMYK black as RGB", shape(path::Rectangle{rect(0, 0, 1, 1)}, colour::Cmyk{0, 0, 0, 1}, std::nullopt),
       ColourModel::Rgb, "0 0 0 rg\n0 0 1 1 re\nf", "[0 0 1 1]"},
      {"RGB white as CMYK", shape(path::Rectangle{rect(0, 0, 1, 1)}, colour::Rgb{1, 1, 1}, std::nullopt),
       ColourModel::Cmyk, "0 0 0 0 k\n0 0 1 1 re\nf", "[0 0 1 1]"},
      {"RGB black as CMYK", shape(path::Rectangle{rect(0, 0, 1, 1)}, colour::Rgb{0, 0, 0}, std::nullopt),
       ColourModel::Cmyk, "0 0 0 1 k\n0 0 1 1 re\nf", "[0 0 1 1]"},
  };
  for (const Case& c : cases) {
    const testing::StoredForm form = form_of(c.spec, c.mode);
    EXPECT_EQ(form.content, c.content) << c.name;
    EXPECT_EQ(bbox_of(form), c.box) << c.name;
    // A shape names no resources, yet the form still carries an empty dictionary for them.
    EXPECT_NE(form.dictionary.find("/Resources << >>"), std::string::npos) << c.name << ": " << form.dictionary;
  }
}

// Only the orientation varies between these files. It is stored as Exif tag 274, a 16-bit value of
// type 3, and the two zero bytes after "Exif" are built by count because a literal would be cut at
// the first zero.
std::string jpeg_of(std::uint32_t orientation) {
  using namespace testing;
  return jpeg({segment(0xE1, "Exif" + std::string(2, '\0') + tiff({{274, 3, orientation}}, true)),
               segment(0xC0, frame_data(4, 2, 3))});
}

TEST(AddedContentTest, ImagesFillTheUnitSquareFromTheTopCroppedToTheirBox) {
  const BlobId upright{1};
  const BlobId turned{2};
  const BlobId gif{3};
  const EditBlobs blobs{
      {upright, std::make_shared<const syntax::Bytes>(jpeg_of(1))},
      {turned, std::make_shared<const syntax::Bytes>(jpeg_of(6))},
      {gif, std::make_shared<const syntax::Bytes>("GIF89a\x01\x00\x01\x00")},
  };
  cos::ObjectStore store = appearance_store();
  auto plain = built(store, object::Image{.blob = upright}, &blobs);
  ASSERT_TRUE(plain);
  testing::StoredForm form = stored_form(store, *plain);
  // An image is drawn with its top row at y = 1, while the form counts y downward from the top.
  // The matrix sends (x, y) to (x, 1 - y), so the top row lands at 0.
  EXPECT_EQ(form.content, "q\n1 0 0 -1 0 1 cm\n/Im0 Do\nQ");
  EXPECT_EQ(bbox_of(form), "[0 0 1 1]");
  EXPECT_NE(form.dictionary.find("/XObject << /Im0 "), std::string::npos) << form.dictionary;

  // The crop is measured on the picture as displayed, after its orientation is applied. The matrix
  // sends (x, y) to (y, x), so the stored top left (0, 1) lands at (1, 0), the displayed top
  // right, as orientation 6 asks. The matrix still places the whole image; the narrower /BBox
  // alone does the cropping.
  auto cropped = built(store, object::Image{.blob = turned, .crop = rect(0, 0, 0.5, 1)}, &blobs);
  ASSERT_TRUE(cropped);
  form = stored_form(store, *cropped);
  EXPECT_EQ(form.content, "q\n0 1 1 0 0 0 cm\n/Im0 Do\nQ");
  EXPECT_EQ(bbox_of(form), "[0 0 0.5 1]");

  // Bytes of another format, an id that no blob has and a missing blob map all end in the same
  // refusal.
  expect_refused(built(store, object::Image{.blob = gif}, &blobs), kNotAnImage);
  expect_refused(built(store, object::Image{.blob = BlobId{9}}, &blobs), kNotAnImage);
  expect_refused(built(store, object::Image{.blob = upright}, nullptr), kNotAnImage);
}


// A one-page source whose page has the given entries and content; objects 5 onwards
// are `more`.
cos::ObjectStore source_of(std::string page_entries, std::string_view content, std::vector<std::string> more = {},
                           std::string catalog_entries = "") {
  // The place in this list is the object number, which the references here and in the callers'
  // entries spell out. A body inserted before the content stream would shift them all.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R " + catalog_entries + " >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + page_entries + " >>",
                                     testing::stream_body(content)};
  for (std::string& body : more) bodies.push_back(std::move(body));
  return cos::ObjectStore(osmirapdf::testing::open_objects(bodies));
}

TEST(AddedContentTest, APageIsCopiedWholeAndPlacedOntoTheUnitSquareAsDisplayed) {
  const cos::ObjectStore source =
      source_of("/MediaBox [0 0 200 100] /Rotate 90 /Resources << /Font << /F1 5 0 R >> >> "
                "/Group << /S /Transparency /CS /DeviceRGB >>",
                "BT /F1 12 Tf (hi) Tj ET", {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  cos::ObjectStore store = appearance_store();
  // The blob id is not looked up here: the page comes from the source store, and the blob map is
  // null.
  auto id = built(store, object::Form{.blob = BlobId{}, .page = 0}, nullptr, &source);
  ASSERT_TRUE(id) << id.error().message();
  // The matrix sends (x, y) to (0.01y, 0.005x), that is y / 100 and x / 200. The page's lower
  // right corner (200, 0) lands at (0, 1), the displayed bottom left.
  const testing::StoredForm outer = stored_form(store, *id);
  // The page turned a quarter clockwise: its lower left corner is the displayed top
  // left, its 100-point side the displayed width.
  EXPECT_EQ(outer.content, "q\n0 0.005 0.01 0 0 0 cm\n/P0 Do\nQ");
  EXPECT_EQ(bbox_of(outer), "[0 0 1 1]");

  // The copied page is a form of its own and takes the number just before the outer form's, which
  // is how it is found here. It keeps the page's unrotated box; the turn lives only in the outer
  // matrix.
  const testing::StoredForm inner = stored_form(store, {id->number - 1, 0});
  EXPECT_EQ(inner.content, "BT /F1 12 Tf (hi) Tj ET");
  EXPECT_EQ(bbox_of(inner), "[0 0 200 100]");
  EXPECT_NE(inner.dictionary.find("/Group << /S /Transparency /CS /DeviceRGB >>"), std::string::npos)
      << inner.dictionary;
  // The font is a copy of the source's, under a number of this document.
  const std::size_t font_at = inner.dictionary.find("/F1 ");
  ASSERT_NE(font_at, std::string::npos) << inner.dictionary;
  // "/F1 " is four characters long, and stoul stops at the space after the object number, so the
  // generation is not read.
  const std::uint32_t font_number = static_cast<std::uint32_t>(std::stoul(inner.dictionary.substr(font_at + 4)));
  auto font = store.get_object({font_number, 0});
  ASSERT_TRUE(font && *font);
  EXPECT_EQ(syntax::object_to_bytes(***font), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");

  struct Turn {
    const char* rotate;
    const char* matrix;
  };
  // The page's lower left corner tells the turns apart: it goes to (0, 1), the bottom left,
  // without a turn, to (1, 0), the top right, at 180, and to (1, 1), the bottom right, at 270.
  for (const Turn& t : {Turn{"0", "0.005 0 0 -0.01 0 1"}, Turn{"180", "-0.005 0 0 0.01 1 0"},
                        Turn{"270", "0 -0.005 -0.01 0 1 1"}}) {
    const cos::ObjectStore turned = source_of(std::string("/MediaBox [0 0 200 100] /Rotate ") + t.rotate, "");
    auto placed = built(store, object::Form{.page = 0}, nullptr, &turned);
    ASSERT_TRUE(placed) << t.rotate;
    EXPECT_EQ(stored_form(store, *placed).content, std::string("q\n") + t.matrix + " cm\n/P0 Do\nQ") << t.rotate;
  }
}

TEST(AddedContentTest, MarkedContentAndWhatTheDefaultConfigurationHidesAreLeftOut) {
  // Group 5 is listed under /OFF and hidden; group 6 is not listed there and stays shown.
  const std::string catalog = "/OCProperties << /OCGs [5 0 R 6 0 R] /D << /OFF [5 0 R] >> >>";
  const std::string resources =
      "/Resources << /Properties << /Off1 5 0 R /On1 6 0 R >> /XObject << /Hid 7 0 R /Shown 8 0 R >> >>";
  const std::vector<std::string> more = {"<< /Type /OCG /Name (off) >>", "<< /Type /OCG /Name (on) >>",
                                         testing::stream_body("", "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /OC 5 0 R"),
                                         testing::stream_body("", "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /OC 6 0 R")};
  struct Case {
    const char* name;
    std::string content;
    std::string copied;
  };
  // A run of removed operators leaves one newline, which keeps the tokens on either side apart,
  // and the space before the next kept token survives. So "q", a hidden sequence and an opening
  // BDC in a row become "q\n 1 0 0 rg". Shown sequences lose their markers but keep what they
  // enclose, and a Do whose name is not in the resources is kept.
  const std::vector<Case> cases = {
      {"hidden optional content", "q /OC /Off1 BDC 0 0 m 10 10 l S EMC /P <</MCID 0>> BDC 1 0 0 rg 0 0 5 5 re f EMC Q",
       "q\n 1 0 0 rg 0 0 5 5 re f\n Q"},
      {"shown optional content and nesting", "/OC /On1 BDC /Span BMC 1 w EMC EMC /OC /Off1 BDC /X BMC 2 w EMC EMC 3 w",
       "\n 1 w\n 3 w"},
      {"XObjects by their own /OC", "/Hid Do /Shown Do /Missing Do", "\n /Shown Do /Missing Do"},
      {"mark points and comments", "% note\n0 g /Tag MP /Tag <<>> DP 1 g % tail", "% note\n0 g\n 1 g % tail"},
      {"an unbalanced EMC", "EMC 0 g", "\n 0 g"},
      {"an unclosed hidden sequence drops the rest", "0 g /OC /Off1 BDC 1 g % tail", "0 g"},
  };
  for (const Case& c : cases) {
    const cos::ObjectStore source = source_of("/MediaBox [0 0 10 10] " + resources, c.content, more, catalog);
    cos::ObjectStore store = appearance_store();
    auto id = built(store, object::Form{.page = 0}, nullptr, &source);
    ASSERT_TRUE(id) << c.name << ": " << id.error().message();
    // The copied content is in the inner form, one number below the returned id; the outer form
    // holds only the placement.
    EXPECT_EQ(stored_form(store, {id->number - 1, 0}).content, c.copied) << c.name;
  }
}

TEST(AddedContentTest, TheBuildersFiveRefusals) {
  const BlobId gif{3};
  const EditBlobs blobs{{gif, std::make_shared<const syntax::Bytes>("GIF89a")}};
  const cos::ObjectStore unclosed = source_of("/MediaBox [0 0 10 10]", "BT (never closed) Tj ET (abc");
  const cos::ObjectStore flat = source_of("/MediaBox [0 0 0 0] /CropBox [5 5 5 5]", "");
  const cos::ObjectStore one_page = source_of("/MediaBox [0 0 10 10]", "");
  // The unit is 1 followed by 300 zeros, which still fits a double, although the product of two
  // such lengths does not.
  const cos::ObjectStore vast = source_of("/MediaBox [0 0 10 10] /UserUnit 1" + std::string(300, '0'), "");
  struct Case {
    const char* name;
    ContentObjectSpec spec;
    const cos::ObjectStore* source;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"an image that is a GIF", object::Image{.blob = gif}, nullptr, kNotAnImage},
      {"a page without its PDF", object::Form{.page = 0}, nullptr, kPageWithoutSource},
      {"a page past the end", object::Form{.page = 1}, &one_page, kPageNotInSource},
      {"content ending inside a string", object::Form{.page = 0}, &unclosed, kPageContentUnreadable},
      {"a unit too large to invert", object::Form{.page = 0}, &vast, kPageNotCopyable},
  };
  for (const Case& c : cases) {
    cos::ObjectStore store = appearance_store();
    // The checks sit in expect_refused, so a failure points at the same lines for every case; the
    // trace adds which case it was.
    SCOPED_TRACE(c.name);
    expect_refused(built(store, c.spec, &blobs, c.source), c.message);
  }
  // A page with no area still has a finite placement: its sides count as the
  // smallest normal number.
  cos::ObjectStore store = appearance_store();
  auto placed = built(store, object::Form{.page = 0}, nullptr, &flat);
  ASSERT_TRUE(placed) << placed.error().message();
  // PDF numbers have no exponent form, so a huge or tiny scale has to be written out in plain
  // digits.
  for (const char* never : {"nan", "inf", "e+", "e-"}) {
    EXPECT_EQ(stored_form(store, *placed).content.find(never), std::string::npos);
  }
  // A store that refuses new objects: its own error, unchanged.
  cos::ObjectStore full = appearance_store(2);
  // expect_refused does not fit here, because it looks for the builder's own code and place in the
  // error.
  auto refused = built(full, shape(path::Line{{0, 0}, {1, 1}}, std::nullopt, Stroke{colour::Gray{0}, 1}));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("no object number left"), std::string::npos) << refused.error().message();
}

TEST(AddedContentTest, TextResetsTheCallersStateThroughTheBuilder) {
  const AppearanceBuilder& builder = *appearance_builder();
  const ContentObjectSpec text = json::Newtype<TextBlock>{TextBlock{.width = 100, .height = 20, .runs = {{"Hi"}}}};
  cos::ObjectStore store = appearance_store();
  // A state type known only to this test. The casts below can then tell whether the builder
  // replaced the object behind the caller's pointer or left it there.
  class Foreign final : public AppearanceServiceState {};
  std::unique_ptr<AppearanceServiceState> state = std::make_unique<Foreign>();
  auto id = builder.content_appearance_with_state(store, {.spec = text}, state);
  ASSERT_TRUE(id);
  EXPECT_NE(dynamic_cast<const EmptyAppearanceState*>(state.get()), nullptr);
  EXPECT_NE(stored_form(store, *id).content.find("(Hi) Tj"), std::string::npos);

  // A shape leaves the state alone.
  state = std::make_unique<Foreign>();
  ASSERT_TRUE(builder.content_appearance_with_state(
      store, {.spec = shape(path::Line{{0, 0}, {1, 1}}, std::nullopt, Stroke{colour::Gray{0}, 1})}, state));
  EXPECT_NE(dynamic_cast<const Foreign*>(state.get()), nullptr);
  // The call without a state must write the same content as the one with it.
  auto plain = builder.content_appearance(store, {.spec = text});
  ASSERT_TRUE(plain);
  EXPECT_EQ(stored_form(store, *plain).content, stored_form(store, *id).content);
}

}  // namespace
}  // namespace osmirapdf::build
