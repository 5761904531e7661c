// Adding images, shapes, pages and text: where each lands on the page, the order of
// front and behind items, the refusals before anything is written, and the tagging
// a PDF/UA document asks for.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/ops/added/execute.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace add_content {

using records::IdKind;
using testing::object_text;
using testing::read_args;
using testing::run;

// A PNG of one half-transparent pixel.
syntax::Bytes png_pixel() {
  static constexpr char kPng[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
      "\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\x10\x68\x50\x68"
      "\x00\x00\x02\x85\x01\x31\x2a\xbb\xad\x3c\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  // The data holds NUL bytes, the first right after the eight signature bytes, so the length is
  // taken from the array less its closing NUL rather than found by looking for a terminator.
  return syntax::Bytes(kPng, sizeof kPng - 1);
}
// Blob ids as the JSON arguments spell them: sixty-four 2s are the 32 bytes of 0x22 that target()
// files the PNG under, and the 3s match the 0x33 bytes of the GIF's id. The two sides must be
// changed together.
const std::string kPngHex(64, '2');
const std::string kGifHex(64, '3');
// target() stores nothing under this id, so an operation that looks it up ends in unknown-blob.
const std::string kUnsentHex(64, '4');

const std::string kUaPacket =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
    " <rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
    "  <rdf:Description rdf:about='' xmlns:pdfuaid='http://www.aiim.org/pdfua/ns/id/'>\n"
    "   <pdfuaid:part>1</pdfuaid:part>\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n"
    "<?xpacket end='w'?>";

// Page 3 plain, page 4 turned a quarter with UserUnit 2, page 5 written inside the
// page tree; with `ua` the catalog claims PDF/UA-1 and has a structure tree.
Document target(bool ua = false) {
  // The 612 by 792 MediaBox of object 3 is behind the numbers the matrix checks expect. The third
  // kid is a dictionary written in place, so that page has no object number of its own to edit.
  std::map<std::uint32_t, std::string> objects{
      {1, ua ? "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R /StructTreeRoot 7 0 R >>"
             : "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R << /Type /Page /Parent 2 0 R /MediaBox [0 0 9 9] >>] /Count 3 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /UserUnit 2 >>"},
      {5, testing::stream_object("", "0 0 10 10 re f")},
      {6, "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(kUaPacket.size()) + " >>\nstream\n" +
              kUaPacket + "\nendstream"},
      {7, "<< /Type /StructTreeRoot /K 8 0 R /ParentTree 9 0 R /ParentTreeNextKey 0 >>"},
      {8, "<< /Type /StructElem /S /Document /P 7 0 R >>"},
      {9, "<< /Nums [] >>"},
  };
  // Without `ua` the catalog names neither the metadata nor the structure tree. Objects 7 to 9
  // stay in the file, but the catalog does not lead to them, so the document counts as untagged.
  if (!ua) objects.erase(6);
  auto services = testing::ops_services();
  services.appearance = build::appearance_builder();
  ::osmirapdf::testing::PdfFixture pdf;
  for (const auto& [number, body] : objects) pdf.object(number, body);
  pdf.table("/Size 20 /Root 1 0 R");
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), services);
  EXPECT_TRUE(document) << (document ? "" : document.error().message());
  BlobId png{};
  png.fill(0x22);
  BlobId gif{};
  gif.fill(0x33);
  // The blobs go in before an operation runs, since the arguments carry just an id. With the GIF
  // on hand, a refusal of it concerns its content and not a missing blob.
  document->edit_inputs().blobs[png] = std::make_shared<const syntax::Bytes>(png_pixel());
  document->edit_inputs().blobs[gif] = std::make_shared<const syntax::Bytes>(syntax::Bytes("GIF89a\x01\x00\x01\x00"));
  return std::move(*document);
}

// The ellipse fills the unit square, so the matrix alone sets its size and place: [10,0,0,10,0,0]
// makes it 10 by 10. The fill matters too, as the same path without one is refused as invalid-op.
std::string shape_object() { return R"({"shape":{"path":{"ellipse":{"rect":[0,0,1,1]}},"fill":[0]}})"; }

// An addContentObject's arguments: the object, then the fields after `matrix`.
std::string object_args(std::string_view id, std::string_view page, const std::string& object,
                        std::string_view matrix = "[1,0,0,1,0,0]", std::string_view rest = "") {
  // `object` and `matrix` go in as raw JSON. `rest` is followed directly by the "modified" field,
  // so text passed there must end with its own comma, as in "layer":"behind", while an empty one
  // leaves the JSON whole.
  return R"({"id":")" + std::string(id) + R"(","page":")" + std::string(page) + R"(","object":)" + object +
         R"(,"matrix":)" + std::string(matrix) + "," + std::string(rest) + R"("modified":"D:20261214170000Z"})";
}

std::expected<OpChangeRecord, std::string> add(Document& document, const std::string& args) {
  return run<OpKind::AddContentObject>(document, read_args<OpKind::AddContentObject>(args));
}

// `page` is the index in the page tree, not the object number: 0 is object 3 and 1 is object 4.
std::vector<PlacedItem> items_of(const Document& document, std::size_t page) {
  auto tree = model::read_page_tree(document.store().reader());
  EXPECT_TRUE(tree);
  auto items = find_placed_items(document.store(), tree->pages.at(page));
  EXPECT_TRUE(items);
  // A gtest ASSERT cannot be used in a function that returns a value. A failed search is therefore
  // reported by EXPECT and gives an empty list, which the callers' ASSERT on the size then stops
  // at.
  return items ? *items : std::vector<PlacedItem>{};
}

// The form's dictionary as written, with the record it holds.
std::string form_record_text(const Document& document, const PlacedItem& item) {
  return object_text(document, item.form.number);
}

// Errors start with a code, then a colon and the message, and the part before the colon is kept.
// An error without a colon comes back whole, because find gives npos. Success reads "added", so an
// operation that wrongly goes through shows up plainly in the comparison.
std::string code_of(const std::expected<OpChangeRecord, std::string>& result) {
  return result ? "added" : result.error().substr(0, result.error().find(':'));
}

TEST(AddContentTest, AMatrixMustBeFiniteAndInvertible) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    model::Matrix matrix;
    bool passes;
  };
  // The determinant a*d - b*c has to lie beyond 1e-12 in size, and the limit itself fails. 2e-6 *
  // 1e-6 gives 2e-12 and passes, as does 0 - 1e-6 * -2e-6 for a matrix with an empty diagonal. (1
  // 2 2 4) gives 4 - 4 = 0. The two cases with an infinite offset have determinant 1, so the
  // offsets need a check of their own.
  const std::vector<Case> cases = {
      {{1, 0, 0, 1, 0, 0}, true},           {{1e-6, 0, 0, 1e-6, 0, 0}, false},  // determinant exactly 1e-12
      {{2e-6, 0, 0, 1e-6, 0, 0}, true},     {{0, 1e-6, -2e-6, 0, 0, 0}, true},
      {{1, 0, 0, 0, 0, 0}, false},          {{1, 2, 2, 4, 0, 0}, false},
      {{nan, 0, 0, 1, 0, 0}, false},        {{1, 0, 0, 1, inf, 0}, false},
      {{1, 0, 0, 1, 0, -inf}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_object_matrix(c.matrix), c.passes)
        << c.matrix.a << " " << c.matrix.b << " " << c.matrix.c << " " << c.matrix.d << " " << c.matrix.f;
  }
}

TEST(AddContentTest, RefusalsComeBeforeAnythingIsWritten) {
  Document document = target();
  // The page's text serves as the witness: an item that was placed would have to change the page's
  // contents or resources.
  const std::string before = object_text(document, 3);
  const std::string image = R"({"image":{"blob":")" + kPngHex + R"("}})";
  struct Case {
    std::string args;
    std::string code;
  };
  // Several cases differ in one point to tell the causes apart. p9.0 names no object, while p2.0
  // names the Pages node, which exists but is not a page, and both are unknown-page. The unsent id
  // fails at the lookup, the GIF after it, on its content.
  const std::vector<Case> cases = {
      {object_args("a", "p3.0", R"({"text":{"width":10,"height":10,"runs":[["x"]]}})"),
       "invalid-op: " + std::string(kTextNeedsAddText)},
      {object_args("a", "p3.0", shape_object(), "[1e-6,0,0,1e-6,0,0]"), "invalid-op: " + std::string(kAddedObjectMessage)},
      {object_args("a", "p3.0", shape_object(), "[1,0,0,0,0,0]"), "invalid-op"},
      {object_args("a", "p3.0", R"({"shape":{"path":{"ellipse":{"rect":[0,0,1,1]}}}})"), "invalid-op"},
      {object_args("a", "p9.0", shape_object()), "unknown-page"},
      {object_args("a", "p2.0", shape_object()), "unknown-page"},
      {object_args("a", "p3.0", R"({"image":{"blob":")" + kUnsentHex + R"("}})"), "unknown-blob"},
      {object_args("a", "p3.0", R"({"image":{"blob":")" + kGifHex + R"("}})"), "content-object-invalid"},
      {object_args("a", "p3.0", R"({"form":{"blob":")" + kUnsentHex + R"(","page":0}})"), "unknown-blob"},
  };
  for (const Case& c : cases) {
    const auto result = add(document, c.args);
    // An expected value with a colon is compared with the whole error, message included; one
    // without is compared with the code alone. So "invalid-op: ..." pins the wording and plain
    // "invalid-op" does not.
    const std::string got = c.code.find(':') == std::string::npos ? code_of(result) : result ? "added" : result.error();
    EXPECT_EQ(got, c.code) << c.args;
  }
  EXPECT_EQ(object_text(document, 3), before);
  // Every refused case used the id "a" on some page, most of them on this one. That the same id is
  // now accepted shows that a refusal does not leave it taken.
  EXPECT_TRUE(add(document, object_args("a", "p3.0", image)));
}

TEST(AddContentTest, APageWrittenInsideThePageTreeIsRefusedWithItsId) {
  Document document = target();
  auto tree = model::read_page_tree(document.store().reader());
  ASSERT_TRUE(tree && tree->pages.size() == 3);
  // The model gives even this page an id, and the test uses that one rather than a made-up id. The
  // refusal is then about where the page is written, not about a page that cannot be found.
  const std::string id = model::element_id_text(*model::page_at(*tree, 2).id);
  EXPECT_EQ(code_of(add(document, object_args("a", id, shape_object()))), "direct-page") << id;
}

TEST(AddContentTest, FrontAndBehindItemsLandInTheLayoutFrame) {
  Document document = target();
  const std::string image = R"({"image":{"blob":")" + kPngHex + R"("}})";
  auto front = add(document, object_args("logo", "p3.0", image, "[100,0,0,100,72,72]"));
  ASSERT_TRUE(front) << front.error();
  // The change record names the page the item went onto, and not the form object created for it.
  EXPECT_EQ(front->touched, std::vector<ElementId>{ElementId::of_object(IdKind::Page, {3, 0})});
  ASSERT_TRUE(add(document, object_args("under", "p3.0", shape_object(), "[10,0,0,10,0,0]", R"("layer":"behind",)")));
  ASSERT_TRUE(add(document, object_args("under2", "p3.0", shape_object(), "[1,0,0,1,0,0]",
                                        R"("layer":"behind","opacity":0.5,)")));

  const auto items = items_of(document, 0);
  ASSERT_EQ(items.size(), 3u);
  // The behind items keep their order under the page's own content; the front one ends it.
  EXPECT_EQ(items[0].record.id, "under");
  // Of two behind items the later one is painted over the earlier, yet still under the page's
  // content.
  EXPECT_EQ(items[1].record.id, "under2");
  EXPECT_EQ(items[2].record.id, "logo");
  // Positions count the page's content streams from 0. The behind items start at 1 because an
  // opening stream comes before them.
  EXPECT_EQ(items[0].position, 1u);
  EXPECT_EQ(items[1].position, 2u);
  EXPECT_TRUE(items[0].record.behind && items[1].record.behind && !items[2].record.behind);
  // An image's unit square, y downward, is shown upright 72 points in from the top-left.
  EXPECT_EQ(items[2].matrix, (model::Matrix{100, 0, 0, -100, 72, 720}));
  EXPECT_EQ(items[2].record.kind, "Image");
  // The record keeps the request itself: read back from the form, it equals the object parsed from
  // the same JSON, blob id included.
  EXPECT_EQ(items[2].record.spec, read_args<OpKind::AddContentObject>(object_args("x", "p3.0", image)).object);
  EXPECT_EQ(items[0].matrix, (model::Matrix{10, 0, 0, -10, 0, 792}));
  // Full opacity needs no graphics state, so the two opaque items name none, and the half
  // transparent one does.
  EXPECT_FALSE(items[0].state_name || items[2].state_name);
  EXPECT_NEAR(items[1].opacity, 0.5, 1e-9);
  EXPECT_TRUE(items[1].state_name);
  // An untagged document gets no marked content.
  for (const PlacedItem& item : items) {
    EXPECT_EQ(item.tag, PlacementTag(placement_tag::None{}));
  }
  EXPECT_NE(form_record_text(document, items[2]).find("/LastModified (D:20261214170000Z)"), std::string::npos);

  // The id is the page's alone.
  EXPECT_EQ(code_of(add(document, object_args("logo", "p3.0", shape_object()))), "content-id-in-use");
  // Front and behind items share one set of ids: "under2" sits behind, and a front item may not
  // take its name.
  EXPECT_EQ(code_of(add(document, object_args("under2", "p3.0", shape_object()))), "content-id-in-use");
  EXPECT_TRUE(add(document, object_args("logo", "p4.0", shape_object())));
  const auto turned = items_of(document, 1);
  ASSERT_EQ(turned.size(), 1u);
  // Identity onto a page turned a quarter with UserUnit 2: the layout matrix itself.
  EXPECT_EQ(turned[0].matrix, (model::Matrix{0, 0.5, 0.5, 0, 0, 0}));
}

TEST(AddContentTest, TextIsLaidIntoItsRectAndTaggedAsAParagraph) {
  Document document = target(true);
  const std::string args =
      R"({"id":"note","page":"p3.0","rect":[72,72,272,172],"runs":[{"text":"Hello "},{"text":"there","bold":true}],)"
      R"("modified":"D:20261214170000Z"})";
  auto added = run<OpKind::AddText>(document, read_args<OpKind::AddText>(args));
  ASSERT_TRUE(added) << added.error();
  auto items = items_of(document, 0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].record.kind, "Text");
  EXPECT_FALSE(items[0].record.alt);
  const auto* block = items[0].record.spec ? std::get_if<json::Newtype<build::TextBlock>>(&*items[0].record.spec)
                                           : nullptr;
  ASSERT_NE(block, nullptr);
  // The operation takes a rectangle, but the recorded block keeps a size: 272 - 72 = 200 wide and
  // 172 - 72 = 100 high. The place is left to the matrix.
  EXPECT_EQ(block->value.width, 200);
  EXPECT_EQ(block->value.height, 100);
  ASSERT_EQ(block->value.runs.size(), 2u);
  EXPECT_TRUE(block->value.runs[1].bold);
  // (1 0 0 -1 72 172) then the page's layout frame.
  EXPECT_EQ(items[0].matrix, (model::Matrix{1, 0, 0, 1, 72, 620}));
  // The page's own stream has no marked content, so the paragraph gets the first number, 0.
  EXPECT_EQ(items[0].tag, PlacementTag(placement_tag::Paragraph{0}));
  // The Document element starts without a K; the new paragraph gives it one, written as an array.
  EXPECT_NE(object_text(document, 8).find("/K ["), std::string::npos) << object_text(document, 8);

  // This text takes the shorter forms: a run as a bare array and a date with just the year. Tagged
  // as an artifact, it is marked on the page as layout and not as a paragraph.
  const std::string artifact =
      R"({"id":"aside","page":"p3.0","rect":[0,0,100,20],"runs":[["x"]],"tag":"artifact","modified":"D:2026"})";
  ASSERT_TRUE(run<OpKind::AddText>(document, read_args<OpKind::AddText>(artifact)));
  items = items_of(document, 0);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].tag, PlacementTag(placement_tag::LayoutArtifact{}));
  EXPECT_EQ(code_of(run<OpKind::AddText>(document, read_args<OpKind::AddText>(artifact))), "content-id-in-use");
}

TEST(AddContentTest, APdfUaDocumentAsksImagesForAnAlternateTextChoice) {
  Document document = target(true);
  const std::string image = R"({"image":{"blob":")" + kPngHex + R"("}})";
  const std::string page_before = object_text(document, 3);
  EXPECT_EQ(code_of(add(document, object_args("bare", "p3.0", image))), "content-needs-alt-text");
  // The blob was never sent, yet the answer concerns the alternate text, so that choice is checked
  // before the blob is looked up.
  EXPECT_EQ(code_of(add(document, object_args("bare", "p3.0", R"({"form":{"blob":")" + kUnsentHex + R"(","page":0}})"))),
            "content-needs-alt-text");
  EXPECT_EQ(object_text(document, 3), page_before);
  // The empty ParentTree shows that the refusals also came before any tagging.
  EXPECT_EQ(object_text(document, 9), "<< /Nums [] >>");

  ASSERT_TRUE(add(document, object_args("logo", "p3.0", image, "[1,0,0,1,0,0]", R"("alt":{"text":"Logo"},)")));
  ASSERT_TRUE(add(document, object_args("dots", "p3.0", image, "[1,0,0,1,0,0]", R"("alt":"decorative",)")));
  ASSERT_TRUE(add(document, object_args("ring", "p3.0", shape_object())));
  const auto items = items_of(document, 0);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].tag, PlacementTag(placement_tag::Figure{0}));
  EXPECT_EQ(items[0].record.alt, alt_text("Logo"));
  // Decorative is a choice too: it satisfies the demand and is kept in the record, but the image
  // is marked as an artifact and gets no Figure element.
  EXPECT_EQ(items[1].tag, PlacementTag(placement_tag::LayoutArtifact{}));
  EXPECT_EQ(items[1].record.alt, AltChoice(Decorative{}));
  // A shape is not asked for the choice. Without one it becomes an artifact, and its record has no
  // alt at all, unlike the decorative image.
  EXPECT_EQ(items[2].tag, PlacementTag(placement_tag::LayoutArtifact{}));
  EXPECT_FALSE(items[2].record.alt);
  // One figure element, with the text, under the Document element.
  const std::string kids = object_text(document, 8);
  EXPECT_NE(kids.find("/K ["), std::string::npos) << kids;
  // A lone kid reads like "/K [10 0 R]", where a bracket follows the R. With two, the first is
  // followed by a space, as in "/K [10 0 R 11 0 R]", and the search would find it. It starts five
  // characters on, past the opening and one digit.
  EXPECT_EQ(kids.find(" 0 R ", kids.find("/K [") + 5), std::string::npos) << kids;
}

}  // namespace add_content
}  // namespace
}  // namespace osmirapdf::ops
