// Resizing pages and turning them to portrait or landscape on small page trees: the
// cm put in front of the content, the boxes each page ends with, the annotations,
// appearances, patterns and destinations that move with the content, and the
// refusals made before anything is written.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "osmirapdf/content/load.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/ops/matrix_numbers.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/pages/destination_transform.hpp"
#include "osmirapdf/ops/pages/page_transform.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace page_transform {

using testing::object_text;
using testing::open_with_objects;
using testing::run;

// Each test opens a small document, runs one page operation on it and reads the results back as
// serialised text. The expected values follow from a single matrix per page that carries old page
// coordinates to new ones: it becomes the cm before the content, and boxes, annotations, patterns
// and destinations have to agree with it. Refusal tests compare the page's text before and after,
// since a refused operation must leave it alone. The last tests call the transform helpers
// directly, without going through an operation.
ElementId page(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }

// A catalog (1, with `catalog` added), a root (2) holding page 3, whose own entries
// are `own` and whose content is stream 4; further objects from `more`.
Document document_of(const std::string& own, const std::map<std::uint32_t, std::string>& more = {},
                     const std::string& catalog = "", const std::string& content = "0 0 m 10 10 l S") {
  ::osmirapdf::testing::PdfFixture pdf;
  // The strings are spliced in as they stand, so `own` and `catalog` must be valid dictionary
  // entries. Length counts only the content bytes; the newline before endstream lies outside them.
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
      .object(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + own + " >>")
      .object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  // The number passed is one past the last object written here, so keys in `more` start at 5.
  // Tests that build their own tree pass 4 or 3 by the same rule.
  return open_with_objects(std::move(pdf), 5, more);
}

// A missing object and a missing key give different words, so a test expecting "none" also proves
// that the object exists. For a stream the key is looked up in its dictionary. References aren't
// followed: a value held by reference comes back as text like "9 0 R".
std::string entry(const Document& document, std::uint32_t number, std::string_view key) {
  auto value = document.store().get_object(syntax::ObjectId{number, 0});
  if (!value || !*value) return "no object";
  const syntax::Object& object = ***value;
  const syntax::Dictionary* dict =
      object.as_stream() != nullptr ? &object.as_stream()->dict() : object.as_dictionary();
  const syntax::Object* found = dict != nullptr ? syntax::dict_get(*dict, key) : nullptr;
  return found != nullptr ? syntax::object_to_bytes(*found) : "none";
}

// The page's content streams, decoded, one string each.
std::vector<std::string> contents(const Document& document, std::uint32_t number) {
  auto value = document.store().get_object(syntax::ObjectId{number, 0});
  // Nothing is checked on the way, so the page must exist, be a dictionary and have Contents.
  const syntax::Object* list = syntax::dict_get(*(***value).as_dictionary(), "Contents");
  // Contents may be a single stream or an array of them; a single one is wrapped so that both take
  // the same path.
  const syntax::Array items = list->as_array() != nullptr ? *list->as_array() : syntax::Array{*list};
  auto decoded = content::decode_contents_streams(items, document.reader(), cos::Limits{});
  EXPECT_TRUE(decoded);
  return decoded ? std::vector<std::string>(decoded->begin(), decoded->end()) : std::vector<std::string>{};
}

// The cm the transform put in front of the content.
std::string prefix(const Document& document, std::uint32_t number = 3) {
  // The search is for the operator, not a position, so it works only while the test's own content
  // has no cm. The default content has none.
  for (const std::string& stream : contents(document, number))
    if (stream.find(" cm") != std::string::npos) return stream;
  return "none";
}

ResizePages resize(double width, double height, ResizeMode mode = ResizeScale{},
                   std::vector<ElementId> pages = {page(3)}) {
  return ResizePages{std::move(pages), PageSize{width, height}, mode};
}
ResizeMode extend(ResizeAnchor anchor) { return ResizeExtend{anchor}; }

SetOrientation orient(PageOrientation orientation, OrientationMethod method, std::vector<ElementId> pages = {page(3)}) {
  return SetOrientation{std::move(pages), orientation, method};
}

TEST(ResizePagesTest, ThePageGetsTheSizeAndItsContentTheFrame) {
  const double s = 595.0 / 612.0;
  // Scaling uses the smaller ratio, here 595/612 (about 0.972) rather than 842/792 (about 1.063).
  // The height becomes 770, which leaves 72 points, so the content moves up by 36 to sit in the
  // middle; the width fits exactly and needs no offset.
  const std::string scaled = matrix_array({s, 0, 0, s, 0, (842 - s * 792) / 2}) + " cm\n\n";
  struct Row {
    std::string_view name;
    std::string own;
    ResizePages args;
    std::string cm;
    std::string media;
    std::string crop;
  };
  // The offsets come from aligning the old frame's corner with the new one. Top left, 792 to 842
  // high: up 50. With the crop box as frame, its left edge 50 goes to 0 and its top 742 to 792,
  // giving -50 and 50. Bottom right, 612 to 700 wide: right 88, with the bottom edge staying at 0.
  // UserUnit 2 turns the requested 1224 by 1584 points into 612 by 792 units, so nothing is
  // scaled.
  const Row rows[] = {
      {"extend topLeft keeps the top-left corner", "/MediaBox [0 0 612 792]", resize(595, 842, extend(AnchorTopLeft{})),
       "1 0 0 1 0 50 cm\n\n", "[0 0 595 842]", "none"},
      {"scale fits and centres", "/MediaBox [0 0 612 792]", resize(595, 842), scaled, "[0 0 595 842]", "none"},
      {"the same size is the identity", "/MediaBox [0 0 612 792]", resize(612, 792, extend(AnchorCenter{})),
       "1 0 0 1 0 0 cm\n\n", "[0 0 612 792]", "none"},
      {"a box off the origin moves to it", "/MediaBox [100 100 712 892]", resize(612, 792, extend(AnchorTopLeft{})),
       "1 0 0 1 -100 -100 cm\n\n", "[0 0 612 792]", "none"},
      {"the crop box is the frame, and goes", "/MediaBox [0 0 612 792] /CropBox [50 50 562 742]",
       resize(612, 792, extend(AnchorTopLeft{})), "1 0 0 1 -50 50 cm\n\n", "[0 0 612 792]", "none"},
      {"bottomRight puts the free space above and left", "/MediaBox [0 0 612 792]",
       resize(700, 900, extend(AnchorBottomRight{})), "1 0 0 1 88 0 cm\n\n", "[0 0 700 900]", "none"},
      {"UserUnit 2 halves the box", "/MediaBox [0 0 612 792] /UserUnit 2", resize(1224, 1584),
       "1 0 0 1 0 0 cm\n\n", "[0 0 612 792]", "none"},
      // Width and height are the page's before rotation: 595 × 842 unrotated shows
      // 842 × 595, the shape the page shows now scaled by 842/792.
      {"Rotate 90 keeps the size before rotation", "/MediaBox [0 0 612 792] /Rotate 90", resize(595, 842),
       matrix_array({595.0 / 612, 0, 0, 595.0 / 612, (595 - 595.0 / 612 * 612) / 2, (842 - 595.0 / 612 * 792) / 2}) +
           " cm\n\n",
       "[0 0 595 842]", "none"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = document_of(row.own);
    const auto record = run<OpKind::ResizePages>(document, row.args);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->touched, std::vector{page(3)});
    EXPECT_EQ(prefix(document), row.cm);
    EXPECT_EQ(entry(document, 3, "MediaBox"), row.media);
    EXPECT_EQ(entry(document, 3, "CropBox"), row.crop);
    // The cm stays inside the one q ... Q that wraps the whole content.
    const std::vector<std::string> streams = contents(document, 3);
    // This has to stop the test before the first two streams are indexed. The q comes first and
    // the cm second, so the matching Q also takes back the new matrix.
    ASSERT_GE(streams.size(), 3u);
    EXPECT_EQ(streams[0], "q\n");
    EXPECT_EQ(streams[1], row.cm);
  }
}

TEST(ResizePagesTest, TheSizeIsCheckedFirstEvenForNoPages) {
  const std::string refused = "invalid-op: a page's width and height are above 0 and at most 14,400 points";
  struct Row {
    double width;
    double height;
    std::vector<ElementId> pages;
    bool reads;
  };
  // The upper limit is included and the lower one is not: 14,400 and 1e-300 pass, 0 doesn't. NaN
  // compares false with everything, so a check that only looks for values too small or too large
  // would let it through. Rows with an empty page list show that the size is judged before any
  // page is looked at.
  const Row rows[] = {
      {14'400, 14'400, {page(3)}, true},
      {1e-300, 10, {page(3)}, true},
      {14'400.001, 100, {page(3)}, false},
      {0, 100, {page(3)}, false},
      {-1, 100, {}, false},
      {100, std::numeric_limits<double>::quiet_NaN(), {}, false},
      {std::numeric_limits<double>::infinity(), 100, {}, false},
      {100, 100, {page(9)}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    Document document = document_of("/MediaBox [0 0 612 792]");
    const std::string before = object_text(document, 3);
    const auto record = run<OpKind::ResizePages>(document, resize(row.width, row.height, ResizeScale{}, row.pages));
    EXPECT_EQ(record.has_value(), row.reads) << (record ? "" : record.error());
    // The row for page 9 has a valid size and fails because the page is unknown, so its message
    // differs; it is checked separately after the loop.
    if (!record && row.pages != std::vector{page(9)}) {
      EXPECT_EQ(record.error(), refused);
    }
    if (!row.reads) {
      EXPECT_EQ(object_text(document, 3), before);
    }
  }
  Document document = document_of("/MediaBox [0 0 612 792]");
  const auto unknown = run<OpKind::ResizePages>(document, resize(100, 100, ResizeScale{}, {page(9)}));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().substr(0, 12), "unknown-page");
}

TEST(ResizePagesTest, RefusalsOfThePageAndItsContentWriteNothing) {
  struct Row {
    std::string_view name;
    std::string own;
    std::string content;
    std::string code;
  };
  // The unclosed string means that anything added after the content would be read as part of the
  // string. In the second row the size is divided by an enormous UserUnit, which leaves a box of
  // almost no extent.
  const Row rows[] = {
      {"content ends inside a string", "/MediaBox [0 0 612 792]", "BT (open", "invalid-structure"},
      {"a singular frame", "/MediaBox [0 0 612 792] /UserUnit 1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000.0", "0 0 m", "invalid-op"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = document_of(row.own, {}, "", row.content);
    const std::string before = object_text(document, 3);
    const auto record = run<OpKind::ResizePages>(document, resize(612, 792, extend(AnchorCenter{})));
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().substr(0, row.code.size()), row.code) << record.error();
    EXPECT_EQ(object_text(document, 3), before);
  }
  // The same UserUnit in scale mode must be refused too, this time compared by the full message.
  Document document = document_of("/MediaBox [0 0 612 792] /UserUnit 1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000.0");
  EXPECT_EQ(run<OpKind::ResizePages>(document, resize(612, 792)).error(),
            "invalid-op: the page's frame can't be inverted");
}

TEST(ResizePagesTest, OtherBoxesAreMappedAndClippedOrGo) {
  Document document = document_of(
      "/MediaBox [0 0 612 792] /BleedBox 5 0 R /TrimBox [10 10 602 782] /ArtBox [600 0 612 10]", {{5, "[0 0 1 1]"}});
  // The page grows from 792 to 900 at the top, so everything moves up 108. TrimBox becomes [10 118
  // 602 890] and is cut at the new width of 500. ArtBox would start at x = 600, beyond that edge,
  // so nothing of it is left.
  const auto record = run<OpKind::ResizePages>(document, resize(500, 900, extend(AnchorTopLeft{})));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(entry(document, 3, "BleedBox"), "none");               // by reference
  EXPECT_EQ(entry(document, 3, "TrimBox"), "[10 118 500 890]");     // clipped
  EXPECT_EQ(entry(document, 3, "ArtBox"), "none");                  // outside
  EXPECT_EQ(entry(document, 3, "MediaBox"), "[0 0 500 900]");
}

TEST(ResizePagesTest, AnInheritedCropBoxIsReplacedByTheNewBox) {
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] /CropBox [0 0 300 300] >>")
      .object(3, "<< /Type /Page /Parent 2 0 R >>");
  Document document = open_with_objects(std::move(pdf), 4, {});
  const auto record = run<OpKind::ResizePages>(document, resize(400, 400, extend(AnchorTopLeft{})));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(entry(document, 3, "MediaBox"), "[0 0 400 400]");
  // Removing a page's own CropBox is enough elsewhere, but here the root's 300 by 300 box would
  // apply again and hide part of the page. The page therefore gets its own, equal to the new
  // MediaBox, and the root's stays as it was.
  EXPECT_EQ(entry(document, 3, "CropBox"), "[0 0 400 400]");
  EXPECT_EQ(prefix(document), "1 0 0 1 0 100 cm\n\n");  // no /Contents before: [new stream]
  EXPECT_EQ(entry(document, 2, "CropBox"), "[0 0 300 300]");
}

TEST(ResizePagesTest, AnnotationsMoveWithTheContent) {
  Document document = document_of("/MediaBox [0 0 612 792] /Annots [5 0 R << /Subtype /Square /Rect [0 0 10 10] >>]",
                                  {{5, "<< /Subtype /Highlight /Rect [10 20 30 40] /QuadPoints [10 40 30 40 10 20 30 20] "
                                       "/InkList [[0 0 1 1] /X [1 2 3]] >>"},
                                   {6, "<< /Subtype /Polygon /Rect [0 0 5 5] /Vertices [1 2 3 4 5 6 7] >>"}});
  // The height grows by 100 from the top-left anchor, so each y gains 100 and each x stays.
  const auto record = run<OpKind::ResizePages>(document, resize(612, 892, extend(AnchorTopLeft{})));
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(entry(document, 5, "Rect"), "[10 120 30 140]");
  EXPECT_EQ(entry(document, 5, "QuadPoints"), "[10 140 30 140 10 120 30 120]");
  // The name and the list of three numbers can't be read as points, so they stay while the list
  // beside them moves.
  EXPECT_EQ(entry(document, 5, "InkList"), "[[0 100 1 101] /X [1 2 3]]");
  // This annotation is written inside the page's Annots array, so its new Rect shows up in the
  // page object itself.
  EXPECT_NE(object_text(document, 3).find("/Rect [0 100 10 110]"), std::string::npos) << object_text(document, 3);
}

TEST(SetOrientationTest, SwapBoxTurnsContentAnnotationsAndDestinations) {
  Document document = document_of(
      "/MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R]",
      {{5, "<< /Subtype /Link /Rect [100 700 200 720] /Dest [3 0 R /FitH 700] >>"},
       {6, "<< /Subtype /Text /F 16 /Rect [100 700 120 720] /AP << /N 9 0 R >> >>"},
       {7, "<< /Subtype /Square /Rect [0 0 10 10] /AP << /N 9 0 R >> >>"},
       {8, "<< /Subtype /Square /Rect [0 0 10 10] /AP << /N << /On 9 0 R /Off 10 0 R >> >> "
           "/QuadPoints [1 2 3 4 5 6 7] >>"},
       {9, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream"},
       {10, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 0 0] /Length 0 >>\nstream\n\nendstream"},
       {11, "<< /Names [(intro) [3 0 R /XYZ 72 720 0]] >>"},
       {12, "<< /Title (Top) /Parent 13 0 R /Dest [3 0 R /FitR 0 0 612 792] >>"},
       {13, "<< /Type /Outlines /First 12 0 R /Last 12 0 R /Count 1 >>"}},
      "/Names << /Dests 11 0 R >> /Outlines 13 0 R /OpenAction [3 0 R /FitV 100]");
  const auto record = run<OpKind::SetOrientation>(document, orient(Landscape{}, OrientSwapBox{}));
  ASSERT_TRUE(record) << record.error();
  // Annotations, appearances, outline items and the catalog are rewritten as well, yet the record
  // names only the page.
  EXPECT_EQ(record->touched, std::vector{page(3)});
  EXPECT_EQ(prefix(document), "0 -1 1 0 0 612 cm\n\n");
  EXPECT_EQ(entry(document, 3, "MediaBox"), "[0 0 792 612]");
  // Swapping the box turns the content itself; a Rotate entry on top would turn the page a second
  // time.
  EXPECT_EQ(entry(document, 3, "Rotate"), "none");

  // Q maps (x, y) to (y, 612 - x).
  EXPECT_EQ(entry(document, 5, "Rect"), "[700 412 720 512]");
  // A horizontal line at y = 700 becomes a vertical one at x = 700, so the view's name changes
  // with its number.
  EXPECT_EQ(entry(document, 5, "Dest"), "[3 0 R /FitV 700]");
  // NoRotate: attached at its upper-left corner (100, 720) → (720, 512), same size.
  EXPECT_EQ(entry(document, 6, "Rect"), "[720 492 740 512]");
  // The shared appearance turned once, the state streams each once.
  EXPECT_EQ(entry(document, 9, "Matrix"), "[0 -1 1 0 0 0]");
  EXPECT_EQ(entry(document, 10, "Matrix"), "[0 -2 2 0 0 0]");
  // Seven numbers don't form pairs of coordinates, so QuadPoints is left alone, while the same
  // annotation's Rect still moves.
  EXPECT_EQ(entry(document, 8, "QuadPoints"), "[1 2 3 4 5 6 7]");
  EXPECT_EQ(entry(document, 8, "Rect"), "[0 602 10 612]");

  // The name tree is written anew, the old root left behind.
  const std::string names = entry(document, 1, "Names");
  // The 7 skips "/Dests " and stoul stops at the space after the object number, so a reference
  // such as "14 0 R" yields 14.
  const auto tree = static_cast<std::uint32_t>(std::stoul(names.substr(names.find("/Dests ") + 7)));
  // The point (72, 720) goes to (720, 612 - 72), that is (720, 540); the zoom is kept.
  EXPECT_EQ(object_text(document, tree), "<< /Names [(intro) [3 0 R /XYZ 720 540 0]] >>");
  EXPECT_EQ(entry(document, 12, "Dest"), "[3 0 R /FitR 0 0 792 612]");
  EXPECT_EQ(entry(document, 1, "OpenAction"), "[3 0 R /FitH 512]");
}

TEST(SetOrientationTest, AnActionSharedByALinkABookmarkAndANameMovesOnce) {
  Document document = document_of(
      "/MediaBox [0 0 612 792] /Annots [5 0 R]",
      {{5, "<< /Subtype /Link /Rect [0 0 10 10] /A 6 0 R >>"},
       {6, "<< /Type /Action /S /GoTo /D [3 0 R /XYZ 72 720 0] >>"},
       {7, "<< /Title (Top) /Parent 8 0 R /A 6 0 R >>"},
       {8, "<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>"},
       {9, "<< /Names [(shared) 6 0 R] >>"}},
      "/Names << /Dests 9 0 R >> /Outlines 8 0 R");
  const std::string tree = object_text(document, 9);
  const auto record = run<OpKind::SetOrientation>(document, orient(Landscape{}, OrientSwapBox{}));
  ASSERT_TRUE(record) << record.error();
  // A second pass over the same action would take (720, 540) on to (540, -108), so it has to be
  // remembered as done whichever of the three routes reaches it first.
  EXPECT_EQ(entry(document, 6, "D"), "[3 0 R /XYZ 720 540 0]");
  // The name tree only refers to the action, which is changed in place, so the tree needs no new
  // version, unlike one that holds the destination itself.
  EXPECT_EQ(entry(document, 1, "Names"), "<< /Dests 9 0 R >>");
  EXPECT_EQ(object_text(document, 9), tree);
}

TEST(SetOrientationTest, PatternsTurnWithThePageThroughCopies) {
  // A pattern's matrix leads to the page's default coordinates and ignores a cm in the content, so
  // without its own change a pattern would stay put while the shapes it fills turn.
  Document document = document_of(
      "/MediaBox [0 0 612 792] /Resources 5 0 R",
      {{5, "<< /Pattern << /P1 6 0 R /P2 7 0 R >> /Font << >> >>"},
       {6, "<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
           "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >> >> >>"},
       {7, "<< /PatternType 2 /Matrix [2 0 0 2 10 0] /Shading 8 0 R >>"},
       {8, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] >>"}});
  const std::string shared = object_text(document, 5);
  const auto record = run<OpKind::SetOrientation>(document, orient(Landscape{}, OrientSwapBox{}));
  // Other pages could use the same resources or patterns, so the originals must keep their values;
  // the page gets its own resources that point at copies.
  ASSERT_TRUE(record) << record.error();
  // The shared resources and patterns stay.
  EXPECT_EQ(object_text(document, 5), shared);
  EXPECT_EQ(entry(document, 7, "Matrix"), "[2 0 0 2 10 0]");
  const std::string resources = entry(document, 3, "Resources");
  ASSERT_NE(resources.find("/Pattern"), std::string::npos) << resources;
  EXPECT_EQ(resources.find("6 0 R"), std::string::npos) << resources;
  // Each copy's matrix is its old one followed by Q = [0 -1 1 0 0 612].
  const auto p2 = resources.find("/P2 ");
  ASSERT_NE(p2, std::string::npos);
  // The 4 skips "/P2 ", which leaves the copy's object number at the front for stoul.
  const std::uint32_t copy = static_cast<std::uint32_t>(std::stoul(resources.substr(p2 + 4)));
  // The old offset (10, 0) goes through Q to (0, 612 - 10), which gives 602, and the scale of 2
  // turns into -2 and 2.
  EXPECT_EQ(entry(document, copy, "Matrix"), "[0 -2 2 0 0 602]");
}

TEST(SetOrientationTest, RotateTurnsOnlyPagesOfTheOtherShape) {
  struct Row {
    std::string_view name;
    std::string own;
    PageOrientation orientation;
    std::string rotate;
    bool touched;
  };
  // What counts is the shape as shown, after Rotate. A 612 by 792 box with Rotate 90 already shows
  // as landscape and stays. With Rotate 270 it also shows as landscape, so asking for portrait
  // adds 90, and 360 is written as 0. A square is neither shape and is left alone.
  const Row rows[] = {
      {"landscape to portrait", "/MediaBox [0 0 792 612]", Portrait{}, "90", true},
      {"portrait stays portrait", "/MediaBox [0 0 612 792]", Portrait{}, "none", false},
      {"a square stays", "/MediaBox [0 0 600 600]", Landscape{}, "none", false},
      {"shown landscape through Rotate", "/MediaBox [0 0 612 792] /Rotate 90", Landscape{}, "90", false},
      {"turned further", "/MediaBox [0 0 612 792] /Rotate 270", Portrait{}, "0", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document document = document_of(row.own);
    // The page is listed twice on purpose: it must be turned and reported once.
    const auto record = run<OpKind::SetOrientation>(document, orient(row.orientation, OrientRotate{},
                                                                     {page(3), page(3)}));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->touched.size(), row.touched ? 1u : 0u);
    EXPECT_EQ(entry(document, 3, "Rotate"), row.rotate);
    // The row's box text starts after the 10 characters of "/MediaBox ", and the length of
    // find(']') - 9 includes the closing bracket. Turning by Rotate leaves the box alone.
    EXPECT_EQ(entry(document, 3, "MediaBox"), row.own.substr(10, row.own.find(']') - 9));
  }
}

TEST(SetOrientationTest, APageInsideAnotherObjectIsRefused) {
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>")
      .object(2, "<< /Type /Pages /Kids [<< /Type /Page /Parent 2 0 R /MediaBox [0 0 792 612] >>] /Count 1 >>");
  Document document = open_with_objects(std::move(pdf), 3, {});
  auto tree = model::read_page_tree(document.reader());
  ASSERT_TRUE(tree);
  // A page written inside Kids has no object number, so its id comes from the page tree.
  const auto record = run<OpKind::SetOrientation>(document, orient(Portrait{}, OrientSwapBox{}, {tree->ids[0]}));
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().substr(0, 11), "direct-page");
}

TEST(TransformPagesTest, NoTransformsChangeNothing) {
  Document document = document_of("/MediaBox [0 0 612 792]");
  const std::string before = object_text(document, 3);
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  const auto record = transform_pages(document, {page(3)}, {});
  ASSERT_TRUE(record);
  // The page is reported as touched because it was passed in, even though its text stays the same
  // and its content isn't wrapped.
  EXPECT_EQ(record->touched, std::vector{page(3)});
  EXPECT_TRUE(commit(document));
  EXPECT_EQ(object_text(document, 3), before);
}

TEST(TransformDestinationTest, ViewsMoveOrStay) {
  // Builds a destination on page 3 from words separated by single spaces; a doubled space would
  // give an empty word, whose first character doesn't exist. Words that are neither names, null
  // nor (s) must be numbers, or stod throws.
  const auto parse = [](std::string_view text) {
    syntax::Array out{syntax::Object(syntax::ObjectId{3, 0})};
    std::string name;
    std::size_t at = 0;
    while (at < text.size()) {
      // For the last word find returns npos, which min turns into the text's length; the step past
      // it then ends the loop.
      const std::size_t end = std::min(text.find(' ', at), text.size());
      const std::string_view word = text.substr(at, end - at);
      if (word[0] == '/')
        out.push_back(syntax::Object(syntax::Name(std::string(word.substr(1)))));
      else if (word == "null")
        out.push_back(syntax::Object(syntax::Null{}));
      else if (word == "(s)")
        out.push_back(syntax::Object(syntax::PdfString{"s", false}));
      else
        out.push_back(syntax::Object(std::stod(std::string(word))));
      at = end + 1;
    }
    return out;
  };
  const model::Matrix shift{1, 0, 0, 1, 10, 20};
  const model::Matrix turn{0, -1, 1, 0, 0, 612};
  // The shear maps (x, y) to (x, 0.5x + y), so horizontal edges come out slanted and no
  // destination view can describe the result.
  const model::Matrix shear{1, 0.5, 0, 1, 0, 0};
  struct Row {
    std::string_view destination;
    model::Matrix matrix;
    std::string result;  // "stays" when left as it is
  };
  // A null coordinate stays null, but a quarter turn still swaps the view's name, as in FitV null
  // to FitH null. A zoom that was left out is written as null. FitR takes its corners through the
  // matrix and sorts them again: 0 0 100 50 becomes x from 0 to 50 and y from 512 to 612. Wrong
  // types, too few numbers, unknown views and the shear leave the destination as it is.
  const Row rows[] = {
      {"/XYZ 72 720 0", shift, "[3 0 R /XYZ 82 740 0]"},
      {"/XYZ null 720", shift, "[3 0 R /XYZ null 740 null]"},
      {"/XYZ (s) 720", shift, "stays"},
      {"/XYZ 72 720 2", turn, "[3 0 R /XYZ 720 540 2]"},
      {"/FitH 700", shift, "[3 0 R /FitH 720]"},
      {"/FitH 700", turn, "[3 0 R /FitV 700]"},
      {"/FitBV 100", turn, "[3 0 R /FitBH 512]"},
      {"/FitV null", turn, "[3 0 R /FitH null]"},
      {"/Fit", turn, "[3 0 R /Fit]"},
      {"/FitR 0 0 100 50", turn, "[3 0 R /FitR 0 512 50 612]"},
      {"/FitR 0 0 100", shift, "stays"},
      {"/Fit", shear, "stays"},
      {"/Zoom 1", shift, "stays"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.destination);
    const syntax::Array destination = parse(row.destination);
    const auto moved = transform_destination(destination, row.matrix);
    EXPECT_EQ(moved ? syntax::object_to_bytes(syntax::Object(*moved)) : "stays", row.result);
  }
  // An array without a view name has nothing to transform and also yields no result.
  EXPECT_FALSE(transform_destination(syntax::Array{syntax::Object(1)}, shift));

  // The box's corners are given in the wrong order, with x running from 100 to 0, and must still
  // come out sorted, with the same result as the FitR row above.
  syntax::Dictionary layout{{syntax::Name("O"), syntax::Object(syntax::Name("Layout"))},
                            {syntax::Name("BBox"), syntax::Object(syntax::Array{syntax::Object(100), syntax::Object(0),
                                                                                syntax::Object(0), syntax::Object(50)})}};
  transform_layout_bbox(layout, turn);
  EXPECT_EQ(syntax::object_to_bytes(*syntax::dict_get(layout, "BBox")), "[0 512 50 612]");
}

TEST(TransformPagesTest, NumbersAndMatricesAreWrittenShort) {
  // Negative zero must come out as a plain 0, or the expected text in the tests above would vary
  // with how a zero was computed.
  EXPECT_EQ(matrix_array({0, -1, 1, 0, -0.0, 612}), "0 -1 1 0 0 612");
  // Six decimals are kept, so 1e-9 becomes 0. PDF numbers have neither an exponent form nor an
  // infinity, so the infinite value is written as 0.
  EXPECT_EQ(matrix_array({0.97222222222, 0, 0, std::numeric_limits<double>::infinity(), 0.5, 1e-9}),
            "0.972222 0 0 0 0.5 0");
  EXPECT_EQ(matrix_of_array(syntax::Object(syntax::Array{syntax::Object(1), syntax::Object(0), syntax::Object(0),
                                                          syntax::Object(1), syntax::Object(2.5), syntax::Object(3)})),
            (model::Matrix{1, 0, 0, 1, 2.5, 3}));
  // A matrix needs six numbers; a shorter array gives no matrix rather than one filled up with
  // zeros.
  EXPECT_FALSE(matrix_of_array(syntax::Object(syntax::Array{syntax::Object(1)})));
}

}  // namespace page_transform
}  // namespace
}  // namespace osmirapdf::ops
