// Editing the content objects of a page in place: the records on both paths, every
// refusal in its order with nothing written, the resources that leave the page with
// the objects that used them, and the structure tree kept in step with what the page
// still paints.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/build/surface/image.hpp"
#include "osmirapdf/content/load.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/model/page_geometry.hpp"
#include "osmirapdf/ops/content/execute.hpp"
#include "osmirapdf/ops/content/objects.hpp"
#include "osmirapdf/ops/content/page_structure.hpp"
#include "osmirapdf/ops/structure/parent_tree.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/oracle_cache.hpp"
#include "paths.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace edit_content {

using testing::expect_both_paths;
using testing::object_text;
using testing::read_args;
using testing::run;

// /Length counts the data alone; the line break before endstream is not part of it.
std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Page 3 draws: 0 an image in a Figure (12, with an Alt), 1 text in a P (13), 2 a
// blue square, 3 a red square over its corner. Page 4 draws a path under a matrix
// that flattens everything. `xobjects` is page 3's XObject resources.
std::map<std::uint32_t, std::string> tagged_page(const std::string& xobjects = "/Im 5 0 R",
                                                const std::string& page4 = "q 0 0 0 0 0 0 cm 0 0 1 1 re f Q") {
  // A map by object number, so a test can replace or add single objects before opening the file.
  // The link from content to structure runs from page 3's /StructParents 0 through the number tree
  // 14 to the array 15, where the index is the MCID: entry 0 is the figure 12 and entry 1 the
  // paragraph 13.
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 10 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /StructParents 0 /Resources << /XObject << " +
              xobjects + " >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> "
              "/Contents 7 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 8 0 R /Resources << /XObject << "
          "/Im 5 0 R /Mk 9 0 R >> /ExtGState << /Sm << /SMask << /S /Luminosity /G 6 0 R >> >> >> >> >>"},
      {5, stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                 "x")},
      {6, stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "/F1 1 Tf")},
      {7, stream("", "/Figure <</MCID 0>> BDC q 20 0 0 20 10 10 cm /Im Do Q EMC\n"
                     "/P <</MCID 1>> BDC BT /F1 12 Tf 50 150 Td (Hello) Tj ET EMC\n"
                     "0 0 1 rg 100 100 40 40 re f\n1 0 0 rg 120 120 40 40 re f")},
      {8, stream("", page4)},
      {9, stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                 "/SMask 5 0 R",
                 "y")},
      {10, "<< /Type /StructTreeRoot /K [11 0 R] /ParentTree 14 0 R >>"},
      {11, "<< /Type /StructElem /S /Document /P 10 0 R /K [12 0 R 13 0 R] >>"},
      {12, "<< /Type /StructElem /S /Figure /Alt (old) /ActualText (old) /P 11 0 R /Pg 3 0 R /K 0 >>"},
      {13, "<< /Type /StructElem /S /P /P 11 0 R /Pg 3 0 R /K 1 >>"},
      {14, "<< /Nums [0 15 0 R] >>"},
      {15, "[12 0 R 13 0 R]"},
  };
}

// The plain ops_services has no image service, so tests that replace an image need this one. The
// plain form serves to show the refusal without it.
DocumentServices placing_services() {
  DocumentServices services = testing::ops_services();
  services.images = build::image_service();
  return services;
}

Document open(const std::map<std::uint32_t, std::string>& objects, DocumentServices services = placing_services()) {
  osmirapdf::testing::PdfFixture pdf;
  std::uint32_t size = 0;
  for (const auto& [number, body] : objects) {
    pdf.object(number, body);
    // /Size must be one more than the highest object number. The numbers may have gaps, as when a
    // test adds object 20 after 15.
    size = std::max(size, number + 1);
  }
  // Object 1 must be the catalog in every set of objects given to this function.
  pdf.table("/Size " + std::to_string(size) + " /Root 1 0 R");
  auto document = osmirapdf::testing::open_session(pdf.bytes(), std::move(services));
  // gtest's ASSERT needs a function that returns void, hence EXPECT here.
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message());
  return std::move(*document);
}

const ElementId kPage3 = ElementId::of_object(IdKind::Page, {3, 0});
const ElementId kPage4 = ElementId::of_object(IdKind::Page, {4, 0});

// The references of a page's objects as an operation log's author computes them.
std::vector<ObjectRef> refs_of(const Document& document, const ElementId& id) {
  auto tree = model::read_page_tree(document.reader());
  const auto page = model::page_by_id(*tree, id);
  auto content = content::load_page_content(document.reader(), page->entry->dict, id);
  EXPECT_TRUE(content.has_value());
  std::vector<ObjectRef> refs;
  for (std::uint32_t i = 0; i < content->objects.size(); ++i) {
    // A reference is the object's place in the page's painting order together with a hash of its
    // bytes. The place is not part of the hash: an object that moves from 1 to 0 when an earlier
    // one is deleted keeps its hash. After an edit the references have to be computed again, since
    // places and bytes may have changed.
    refs.push_back({i, content_object_hash(content_object_bytes(*content, content->objects[i]))});
  }
  return refs;
}

std::string ref_json(const ObjectRef& ref) {
  // Sixteen hex digits and the closing NUL. The leading zeros matter, as a hash is written with
  // its full sixteen digits.
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(ref.hash));
  return R"({"ordinal":)" + std::to_string(ref.ordinal) + R"(,"hash":")" + hash + R"("})";
}

BlobId blob_of(Document& document, std::string bytes) {
  BlobId id{};
  // The id is a running number and not derived from the bytes: the first blob gets 1 in its first
  // byte, the second 2. This is enough to keep the few blobs of one test apart.
  id[0] = static_cast<std::uint8_t>(document.edit_inputs().blobs.size() + 1);
  document.edit_inputs().blobs.insert_or_assign(id, std::make_shared<const syntax::Bytes>(std::move(bytes)));
  return id;
}

// Makes the image with Python and Pillow in a temporary directory. The alpha of 128 is half
// transparent, so the image can't be stored without its transparency being dealt with. The file is
// read before the directory goes away at the end of the function.
std::string png_with_alpha(int width, int height) {
  const osmirapdf::testing::TempDir dir;
  const auto file = dir.path() / "alpha.png";
  const auto made = osmirapdf::testing::run_command(
      {osmirapdf::testing::python3(), "-c",
       "import sys\nfrom PIL import Image\n"
       "Image.new('RGBA', (int(sys.argv[2]), int(sys.argv[3])), (0, 200, 0, 128)).save(sys.argv[1])\n",
       file.string(), std::to_string(width), std::to_string(height)});
  EXPECT_EQ(made.exit_code, 0) << made.output;
  return osmirapdf::testing::read_file(file);
}

TEST(EditContentRecordsTest, EditsReadAsTheirVariantsOnBothPaths) {
  const std::string object = R"({"ordinal":3,"hash":"0123456789abcdef"})";
  const std::string page = R"("page":"p3.0","edits":)";
  // Each row gives the argument text and the error expected on each path, "" for accepted. The row
  // with a variant's fields in array form is the one where the two paths differ: one reads it, the
  // other wants a map.
  expect_both_paths(
      "editContent",
      {
          {"{" + page + "[]}", "", ""},
          {R"({"page":"p3.0"})", "missing field `edits`", "missing field `edits`"},
          {"{" + page + R"([{"delete":{"object":)" + object + "}}]}", "", ""},
          // A variant's fields in array form are read where the object is buffered.
          {"{" + page + R"([{"delete":[)" + object + "]}]}", "",
           "invalid type: sequence, expected struct variant"},
          {"{" + page + R"(["delete"]})", "invalid type: unit variant, expected struct variant",
           "invalid type: unit variant, expected struct variant"},
          {"{" + page + R"([{"delete":{}}]})", "missing field `object`", "missing field `object`"},
          {"{" + page + R"([{"delete":{"object":)" + object + R"(},"crop":{}}]})",
           "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
          {"{" + page + R"([{"reorder":{"object":)" + object + R"(,"to":"front"}}]})", "", ""},
          {"{" + page + R"([{"reorder":{"object":)" + object + R"(,"to":"before"}}]})",
           "invalid type: unit variant, expected newtype variant",
           "invalid type: unit variant, expected newtype variant"},
          {"{" + page + R"([{"crop":{"object":)" + object + R"(,"rect":[1,2,3]}}]})",
           "invalid length 3, expected an array of length 4", "invalid length 3, expected an array of length 4"},
          {"{" + page + R"([{"replaceImage":{"object":)" + object + R"(,"blob":"00"}}]})",
           "not a blob id (64 lowercase hex digits)", "not a blob id (64 lowercase hex digits)"},
          {"{" + page + R"([{"fill":{"object":)" + object + "}}]}",
           "unknown variant `fill`, expected one of `transform`, `delete`, `replaceImage`, `crop`, `reorder`, "
           "`editPath`, `setPaint`, `setClip`, `removeMask`",
           "unknown variant `fill`, expected one of `transform`, `delete`, `replaceImage`, `crop`, `reorder`, "
           "`editPath`, `setPaint`, `setClip`, `removeMask`"},
      });
  const EditContent read = read_args<OpKind::EditContent>(
      "{" + page + R"([{"reorder":{"object":)" + object + R"(,"to":{"after":)" + object +
      R"(}}},{"crop":{"object":)" + object + R"(,"rect":[5,6,1,2]}}]})");
  ASSERT_EQ(read.edits.size(), 2u);
  const auto& reorder = std::get<content_edit::Reorder>(read.edits[0]);
  // The index tells "after" from "before", as both carry an anchor.
  EXPECT_EQ(reorder.to.index(), kReorderAfter);
  // The corners were written as 5, 6, 1, 2, and reading puts them in order, so the smaller values
  // come first.
  EXPECT_EQ(std::get<content_edit::Crop>(read.edits[1]).rect, (model::Rect{1, 2, 5, 6}));
}

TEST(EditContentTest, RefusalsComeInTheirOrderAndWriteNothing) {
  // An untouched document, used for the references and as the text to compare with later. The
  // references hold for the other documents too, since these are opened from the same objects and
  // so have equal places and hashes.
  Document probe = open(tagged_page());
  const std::vector<ObjectRef> refs = refs_of(probe, kPage3);
  ASSERT_EQ(refs.size(), 4u);
  const ObjectRef image = refs[0], text = refs[1], blue = refs[2];
  // One flipped bit: place 3 exists, but the hash no longer names what is there.
  const ObjectRef stale_red{3, refs[3].hash ^ 1};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const BlobId missing{};
  // The rows fix the order of the checks. An empty list is refused even for a page that does not
  // exist. Numbers are checked over the whole list, so the NaN in the second edit wins over the
  // crop of a path in the first. Then come the page, the hashes, the kind of object and last the
  // blob.
  const struct {
    const char* name;
    // In the reorder row both references are stale. The message names object 3, the anchor, and
    // not object 2, so the target of a move is checked ahead of the object moved.
    EditContent args;
    std::string refusal;
    bool placer = true;
  } cases[] = {
      {"no edits on a missing page", {ElementId::of_object(IdKind::Page, {99, 0}), {}},
       "invalid-op: editContent needs at least one edit"},
      {"a NaN before a later fault",
       {kPage3,
        {content_edit::Crop{blue, {0, 0, 1, 1}}, content_edit::Transform{image, {1, 0, 0, 1, nan, 0}},
         content_edit::ReplaceImage{blue, missing}}},
       "invalid-op: editContent's numbers must be finite"},
      {"an infinite crop", {kPage3, {content_edit::Crop{image, {0, 0, std::numeric_limits<double>::infinity(), 1}}}},
       "invalid-op: editContent's numbers must be finite"},
      {"a missing page", {ElementId::of_object(IdKind::Page, {99, 0}), {content_edit::Delete{image}}},
       "unknown-page: "},
      {"a stale object", {kPage3, {content_edit::Delete{text}, content_edit::Delete{stale_red}}},
       "content-object-stale: content object 3 is not the one named"},
      {"a stale target before its own stale object",
       {kPage3, {content_edit::Reorder{ObjectRef{2, 7}, ReorderTarget{std::in_place_index<kReorderBefore>,
                                                                      ReorderAnchor{stale_red}}}}},
       "content-object-stale: content object 3 is not the one named"},
      {"an image edit of a path", {kPage3, {content_edit::ReplaceImage{blue, missing}}},
       "invalid-op: replaceImage names an object that isn't an image"},
      {"a crop of text", {kPage3, {content_edit::Delete{blue}, content_edit::Crop{text, {0, 0, 10, 10}}}},
       "invalid-op: crop names an image, a form or a shading, not a path or text"},
      {"a crop of a path", {kPage3, {content_edit::Crop{blue, {0, 0, 10, 10}}}},
       "invalid-op: crop names an image, a form or a shading, not a path or text"},
      {"a blob not sent", {kPage3, {content_edit::ReplaceImage{image, missing}}},
       "unknown-blob: no blob of this edit is the replacement image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open(tagged_page(), c.placer ? placing_services() : testing::ops_services());
    const auto applied = run<OpKind::EditContent>(document, c.args);
    ASSERT_FALSE(applied.has_value());
    // The expected text is compared as a prefix, because a row may give just the code and leave
    // out the details after it.
    EXPECT_EQ(applied.error().substr(0, c.refusal.size()), c.refusal);
    // The page dictionary and the figure element stand for "nothing written". In the stale row a
    // valid delete comes before the stale one, so an edit applied too early would show here.
    EXPECT_EQ(object_text(document, 3), object_text(probe, 3));
    EXPECT_EQ(object_text(document, 12), object_text(probe, 12));
  }

  // Bytes that are no JPEG or PNG, and a session without an image placer.
  Document gif = open(tagged_page());
  // The refusal goes by the bytes, which start with a GIF signature; the blob itself is present,
  // so this is not the unknown-blob case.
  const BlobId gif_blob = blob_of(gif, "GIF89a\x01\x00\x01\x00\x00\x00\x00;");
  EXPECT_EQ(run<OpKind::EditContent>(gif, {kPage3, {content_edit::ReplaceImage{image, gif_blob}}}).error(),
            "invalid-op: the replacement image isn't a JPEG or PNG Osmira PDF reads");
  Document bare = open(tagged_page(), testing::ops_services());
  // A PNG that could be placed, so the missing image service is what is left to refuse.
  const BlobId png_blob = blob_of(bare, png_with_alpha(2, 2));
  EXPECT_EQ(run<OpKind::EditContent>(bare, {kPage3, {content_edit::ReplaceImage{image, png_blob}}})
                .error()
                .substr(0, 19),
            "images-unavailable:");

  // A content service's refusal carries its reason byte: nothing can be moved out
  // of a matrix that flattens the page.
  Document flat = open(tagged_page());
  // The first object of page 4 is drawn under a matrix of zeros, which has no inverse, so a move
  // given in page terms can't be turned into the object's own space.
  const ObjectRef squashed = refs_of(flat, kPage4).at(0);
  // The operation is executed directly here, so the test has to begin the edit itself and abort it
  // at the end. The direct call returns the error object with its reason byte, where run gives a
  // string.
  ASSERT_TRUE(begin(flat, std::nullopt, TagMark::Ordinary).has_value());
  auto context = edit_context_of(flat);
  ASSERT_TRUE(context.has_value());
  const auto refused = execute(*context, EditContent{kPage4, {content_edit::Transform{squashed, {1, 0, 0, 1, 5, 5}}}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), "content-not-editable");
  EXPECT_EQ(refused.error().not_editable_reason(), std::uint8_t{8});
  (void)abort(flat);
}

TEST(EditContentTest, DeletingTheFigureImageDropsItsResourceAndDetachesItsElement) {
  for (const bool shared_form : {false, true}) {
    SCOPED_TRACE(shared_form ? "a form without resources draws with the page's" : "nothing else names it");
    // Form 6 has no /Resources and uses /F1, so its names are looked up in the page's resources.
    // With such a form in them, a name that the page's own content no longer uses can't be shown
    // to be free.
    Document document = open(tagged_page(shared_form ? "/Im 5 0 R /Fm 6 0 R" : "/Im 5 0 R"));
    const std::vector<ObjectRef> refs = refs_of(document, kPage3);
    // The edit goes in as argument text, so this also covers a hash that is written out by
    // ref_json and read back.
    const auto applied = run<OpKind::EditContent>(
        document, read_args<OpKind::EditContent>(R"({"page":"p3.0","edits":[{"delete":{"object":)" +
                                                 ref_json(refs[0]) + "}}]}"));
    ASSERT_TRUE(applied.has_value()) << applied.error();
    // Holds in both rounds: the drawing is gone from the content even where the resource stays.
    EXPECT_TRUE(applied->removes_data);
    EXPECT_EQ(applied->touched, std::vector<ElementId>{kPage3});
    const std::string page = object_text(document, 3);
    // One comparison for both rounds: the entry is gone when nothing else may need it and kept
    // when the form may.
    EXPECT_EQ(page.find("/Im 5 0 R") != std::string::npos, shared_form) << page;
    // The emptied figure left its parent and the ParentTree; the paragraph stayed.
    EXPECT_EQ(object_text(document, 15), "[null 13 0 R]");
    EXPECT_EQ(object_text(document, 11).find("12 0 R"), std::string::npos) << object_text(document, 11);
    EXPECT_NE(object_text(document, 11).find("13 0 R"), std::string::npos);
    // What the page draws now: the objects after it, named as before.
    const std::vector<ObjectRef> after = refs_of(document, kPage3);
    ASSERT_EQ(after.size(), 3u);
    // Three objects are left and each moved one place forward: the text was 1 and is now 0, with
    // the same hash.
    EXPECT_EQ(after[0].hash, refs[1].hash);
  }
}

TEST(EditContentTest, AReplacedFigureImageLosesItsDescriptions) {
  Document document = open(tagged_page());
  const std::vector<ObjectRef> refs = refs_of(document, kPage3);
  // The image differs from the old one in size, 3 by 2 instead of 1 by 1, and has an alpha
  // channel.
  const BlobId png = blob_of(document, png_with_alpha(3, 2));
  const auto applied = run<OpKind::EditContent>(document, {kPage3, {content_edit::ReplaceImage{refs[0], png}}});
  ASSERT_TRUE(applied.has_value()) << applied.error();
  EXPECT_TRUE(applied->removes_data);
  // The record names the figure whose image changed, since the descriptions it had told of the old
  // image.
  EXPECT_EQ(applied->figure_elements, (std::vector<syntax::ObjectId>{{12, 0}}));
  const std::string figure = object_text(document, 12);
  // Both texts are removed rather than kept, because they would describe an image that is no
  // longer drawn.
  EXPECT_EQ(figure.find("/Alt"), std::string::npos) << figure;
  EXPECT_EQ(figure.find("/ActualText"), std::string::npos) << figure;
  // The old image left the resources for a new one with its soft mask; the marked
  // content still paints, so the structure stays.
  const std::string page = object_text(document, 3);
  EXPECT_EQ(page.find("/Im 5 0 R"), std::string::npos) << page;
  // MCID 0 still encloses an image, so its entry stays with the figure. Deleting the image, in
  // contrast, turns the entry into null.
  EXPECT_EQ(object_text(document, 15), "[12 0 R 13 0 R]");
}

TEST(EditContentTest, TwoEditsOfOneObjectApplyInTurn) {
  Document document = open(tagged_page());
  const std::vector<ObjectRef> refs = refs_of(document, kPage3);
  // All three edits name the object by the reference computed before the operation, though the
  // first one already changes its bytes. References are matched against the page as it was at the
  // start, and the edits then apply one after the other, here a move by 10, one by 5 and a change
  // of order.
  const auto applied = run<OpKind::EditContent>(
      document, {kPage3,
                 {content_edit::Transform{refs[2], {1, 0, 0, 1, 10, 0}},
                  content_edit::Transform{refs[2], {1, 0, 0, 1, 5, 0}},
                  content_edit::Reorder{refs[2], ReorderTarget{std::in_place_index<0>}}}});
  ASSERT_TRUE(applied.has_value()) << applied.error();
  // Moving and reordering keep the content, so the record reports no data removed and no figure to
  // describe again.
  EXPECT_FALSE(applied->removes_data);
  EXPECT_TRUE(applied->figure_elements.empty());
  // The blue square is painted last now, over the red one.
  const std::vector<ObjectRef> after = refs_of(document, kPage3);
  ASSERT_EQ(after.size(), 4u);
  // The red square went from place 3 to 2, which leaves the last place to the blue one.
  EXPECT_EQ(after[2].hash, refs[3].hash);
}

TEST(EditContentRecordsTest, OutlinesPaintAndLinesReadAsTheirForms) {
  const std::string object = R"({"ordinal":3,"hash":"0123456789abcdef"})";
  // These helpers wrap a fragment in the full argument text, so each row below shows just the part
  // under test.
  const auto edits = [&](const std::string& edit) { return R"({"page":"p3.0","edits":[)" + edit + "]}"; };
  const auto paint = [&](const std::string& fields) { return edits(R"({"setPaint":{"object":)" + object + fields + "}}"); };
  const auto path = [&](const std::string& steps) {
    return edits(R"({"editPath":{"object":)" + object + R"(,"path":{"steps":[)" + steps + "]}}}");
  };
  // Reading checks form, not sense: an empty line setting is accepted here and refused later by
  // the operation, which finds nothing to set. A colour component out of range is refused already
  // while reading. "none" and {"none":null} are two spellings of one value, and likewise "close"
  // and {"close":null}.
  expect_both_paths(
      "editContent",
      {
          {paint(R"(,"fill":"none")"), "", ""},
          {paint(R"(,"fill":{"none":null},"stroke":{"colour":[1,0,0]},"line":{"width":2,"dash":"dotted"})"), "", ""},
          {paint(R"(,"fill":"colour")"), "invalid type: unit variant, expected newtype variant",
           "invalid type: unit variant, expected newtype variant"},
          {paint(R"(,"fill":{"color":[1,0,0]})"), "unknown variant `color`, expected `none` or `colour`",
           "unknown variant `color`, expected `none` or `colour`"},
          {paint(R"(,"fill":{"colour":[2,0,0]})"), "a colour is one, three or four numbers from 0 to 1",
           "a colour is one, three or four numbers from 0 to 1"},
          {paint(R"(,"line":{})"), "", ""},
          {paint(R"(,"line":[2,"dashed"])"), "", ""},
          {paint(R"(,"line":7)"), "invalid type: integer `7`, expected struct LineSetting",
           "invalid type: integer `7`, expected struct LineSetting"},
          {edits(R"({"setClip":{"object":)" + object + R"(,"clip":null}})"), "", ""},
          {path(R"({"move":[0,0]},"close",{"close":null},{"curve":[1,2,3,4,5,6]})"), "", ""},
          // Too long: the paths' own words for surplus elements.
          {path(R"({"move":[0,0,1]})"), "invalid length 3, expected 2 elements in sequence",
           "invalid length 3, expected fewer elements in array"},
          {path(R"({"curve":[1,2,3,4]})"), "invalid length 4, expected an array of length 6",
           "invalid length 4, expected an array of length 6"},
          {path(R"("move")"), "invalid type: unit variant, expected newtype variant",
           "invalid type: unit variant, expected newtype variant"},
          {edits(R"({"editPath":{"object":)" + object + R"(,"path":{}}})"), "missing field `steps`",
           "missing field `steps`"},
      });
  const auto* clip = std::get_if<content_edit::SetClip>(
      &read_args<OpKind::EditContent>(edits(R"({"setClip":{"object":)" + object + "}}")).edits.at(0));
  ASSERT_NE(clip, nullptr);
  EXPECT_FALSE(clip->clip.has_value());
  // In array form the line's fields go by position, width and then dash, and null leaves the width
  // unset.
  const auto read = read_args<OpKind::EditContent>(paint(R"(,"stroke":"none","line":[null,"solid"])"));
  const auto& set = std::get<content_edit::SetPaint>(read.edits.at(0));
  // A missing fill is not the same as "none": missing leaves the fill as it is, while "none" takes
  // it away.
  EXPECT_FALSE(set.fill.has_value());
  EXPECT_EQ(set.stroke, Paint(PaintNone{}));
  EXPECT_EQ(set.line, (LineSetting{std::nullopt, build::DashStyle::Solid}));
}

// The page's content as its streams now hold it, joined, each run of white space one
// space.
std::string page_text(const Document& document, const ElementId& id) {
  auto tree = model::read_page_tree(document.reader());
  const auto page = model::page_by_id(*tree, id);
  auto content = content::load_page_content(document.reader(), page->entry->dict, id);
  EXPECT_TRUE(content.has_value());
  // Joining white space lets the tests compare whole runs of operators without depending on where
  // the writer breaks lines. White space inside a string operand is joined as well, so this suits
  // comparing operators rather than shown text.
  std::string text;
  // If the content can't be loaded, the failed expectation above is followed by an empty text
  // instead of a read of a missing value.
  for (const char c : content ? content->source_text : std::string()) {
    const bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (!space) {
      // White space at the very start adds nothing, since the text is still empty then.
      text.push_back(c);
    } else if (!text.empty() && text.back() != ' ') {
      text.push_back(' ');
    }
  }
  // At most one blank can be left at the end, because runs were joined above.
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

using Steps = std::vector<content::PathStep>;
// Three points and a close, (0, 0), (10, 0) and (10, 10), so what it encloses is a triangle with
// two sides of 10. The coordinates are in the view frame, where y grows downwards.
const Steps kSquare{content::path_step::Move{0, 0}, content::path_step::Line{10, 0}, content::path_step::Line{10, 10},
                    content::path_step::Close{}};

// An empty optional leaves that part of the paint alone, and PaintNone removes it. Tests that set
// the object later pass an empty reference.
content_edit::SetPaint set_paint(const ObjectRef& object, std::optional<Paint> fill, std::optional<Paint> stroke,
                                 std::optional<LineSetting> line = std::nullopt) {
  return content_edit::SetPaint{object, std::move(fill), std::move(stroke), std::move(line)};
}
Paint colour(content::Colour c) { return PaintColour{DeviceColour{c}}; }

TEST(EditContentTest, OutlinePaintClipAndMaskRefusalsWriteNothing) {
  Document probe = open(tagged_page());
  const std::vector<ObjectRef> refs = refs_of(probe, kPage3);
  const ObjectRef image = refs[0], blue = refs[2];
  const ObjectRef squashed = refs_of(probe, kPage4).at(0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One message stands for several faults: nothing to set, a colour out of range or not a number,
  // and a width that is too large.
  const std::string paint_rule =
      "invalid-op: setPaint needs a fill, stroke or line to set, colours from 0 to 1 and a width from 0 to 144";
  const std::string outline_rule = "invalid-op: an outline starts with a move, has at least two steps and finite numbers";
  // Every step is finite and the first is replaced by a move on the next line, so the number of
  // steps is the one thing left to refuse.
  Steps too_many(40001, content::path_step::Line{1, 1});
  too_many.front() = content::path_step::Move{0, 0};
  // In the first row the NaN of the transform wins over the empty paint ahead of it. A NaN inside
  // a colour or an outline, in contrast, gets the message of its own rule and not the general one
  // about finite numbers. The last two rows pass the argument checks and fail because the matrix
  // of zeros can't be inverted.
  const struct {
    const char* name;
    EditContent args;
    std::string refusal;
  } cases[] = {
      {"a NaN transform after a bad paint",
       {kPage3, {set_paint(blue, std::nullopt, std::nullopt), content_edit::Transform{image, {nan, 0, 0, 1, 0, 0}}}},
       "invalid-op: editContent's numbers must be finite"},
      {"nothing to set", {kPage3, {set_paint(blue, std::nullopt, std::nullopt, LineSetting{})}}, paint_rule},
      {"a component of 1.5", {kPage3, {set_paint(blue, colour(content::colour::Rgb{1.5, 0, 0}), std::nullopt)}},
       paint_rule},
      {"a NaN component", {kPage3, {set_paint(blue, std::nullopt, colour(content::colour::Gray{nan}))}}, paint_rule},
      {"a width past 144", {kPage3, {set_paint(blue, std::nullopt, std::nullopt, LineSetting{144.0000001, {}})}},
       paint_rule},
      {"an outline from a line",
       {kPage3, {content_edit::EditPath{blue, {{content::path_step::Line{0, 0}, content::path_step::Line{1, 1}}}}}},
       outline_rule},
      {"one step", {kPage3, {content_edit::EditPath{blue, {{content::path_step::Move{0, 0}}}}}}, outline_rule},
      {"40,001 steps", {kPage3, {content_edit::SetClip{image, PathOutline{too_many}}}}, outline_rule},
      {"a NaN step",
       {kPage3,
        {content_edit::EditPath{blue, {{content::path_step::Move{0, 0}, content::path_step::Curve{0, 0, 1, 1, nan, 2}}}}}},
       outline_rule},
      {"paint on an image", {kPage3, {set_paint(image, Paint(PaintNone{}), std::nullopt)}},
       "invalid-op: editPath and setPaint name a path"},
      {"an outline for text", {kPage3, {content_edit::EditPath{refs[1], {kSquare}}}},
       "invalid-op: editPath and setPaint name a path"},
      {"no clip to release", {kPage3, {content_edit::SetClip{image, std::nullopt}}},
       "invalid-op: setClip has no clip to release: nothing clips the object"},
      {"no mask", {kPage3, {content_edit::RemoveMask{image}}}, "invalid-op: removeMask names an object with no mask"},
      {"paint under a flattening matrix", {kPage4, {set_paint(squashed, Paint(PaintNone{}), std::nullopt)}},
       "content-not-editable: "},
      {"a clip under a flattening matrix", {kPage4, {content_edit::SetClip{squashed, PathOutline{kSquare}}}},
       "content-not-editable: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open(tagged_page());
    const auto applied = run<OpKind::EditContent>(document, c.args);
    ASSERT_FALSE(applied.has_value());
    EXPECT_EQ(applied.error().substr(0, c.refusal.size()), c.refusal);
    // Both pages are compared, as the rows with the flattening matrix edit page 4 and the others
    // page 3.
    EXPECT_EQ(object_text(document, 3), object_text(probe, 3));
    EXPECT_EQ(object_text(document, 4), object_text(probe, 4));
  }
  // A width of exactly 144 is a width.
  Document widest = open(tagged_page());
  // The upper limit is part of the range; the row with 144.0000001 above shows the other side of
  // it.
  EXPECT_TRUE(run<OpKind::EditContent>(widest, {kPage3, {set_paint(blue, std::nullopt, std::nullopt,
                                                                   LineSetting{144.0, {}})}})
                  .has_value());
}

// setPaint on the squares of page 3 (painted with f, line width 1 then 0.1) and on a
// closed even-odd path (b*) drawn at twice the page's scale on page 4.
TEST(EditContentTest, PaintWritesItsStateAndPaintingOperator) {
  // The flattened path comes first and has place 0, so the path painted with b* has place 1. Its
  // matrix doubles every length, so a width of 2 on the page is a width of 1 in its own space.
  const std::string page4 = "q 0 0 0 0 0 0 cm 0 0 1 1 re f Q q 2 0 0 2 0 0 cm 10 10 m 20 20 l 30 10 l b* Q";
  const struct {
    const char* name;
    // Selects the page, and with it the scale the widths are converted by: 1 on page 3, 2 for the
    // path on page 4.
    bool on_page4;
    std::size_t ordinal;
    // The reference inside is empty in the table. It holds a hash, which can be computed once the
    // document is open.
    content_edit::SetPaint edit;
    // The new state and the path stand between q and Q, so later objects keep their own paint. The
    // operator follows what is left: f becomes n without a fill and B with a stroke added. b*
    // without its fill becomes s, which still closes the path. A width alone leaves f as it is and
    // adds no stroke.
    std::string written;
  } cases[] = {
      {"fill none on f", false, 2, set_paint({}, Paint(PaintNone{}), std::nullopt), "q 100 100 40 40 re n Q"},
      {"a red fill", false, 2, set_paint({}, colour(content::colour::Rgb{1, 0, 0}), std::nullopt),
       "q 1 0 0 rg 100 100 40 40 re f Q"},
      {"a width alone", false, 2, set_paint({}, std::nullopt, std::nullopt, LineSetting{2.5, {}}),
       "q 2.5 w 100 100 40 40 re f Q"},
      {"a stroke added", false, 2, set_paint({}, std::nullopt, colour(content::colour::Gray{0.5})),
       "q 0.5 G 100 100 40 40 re B Q"},
      {"dots on a thin line", false, 3, set_paint({}, std::nullopt, std::nullopt, LineSetting{{}, build::DashStyle::Dotted}),
       "q 1 J [0 0.5] 0 d 120 120 40 40 re f Q"},
      {"solid", false, 3, set_paint({}, std::nullopt, std::nullopt, LineSetting{{}, build::DashStyle::Solid}),
       "q 0 J [] 0 d 120 120 40 40 re f Q"},
      {"a dotted stroke of width 2 at scale 2", true, 1,
       set_paint({}, Paint(PaintNone{}), colour(content::colour::Rgb{0, 0, 1}), LineSetting{2, build::DashStyle::Dotted}),
       "q 0 0 1 RG 1 w 1 J [0 2] 0 d 10 10 m 20 20 l 30 10 l s Q"},
      {"dashes on b*", true, 1, set_paint({}, std::nullopt, std::nullopt, LineSetting{1, build::DashStyle::Dashed}),
       "q 0.5 w [1.5 1.5] 0 d 10 10 m 20 20 l 30 10 l b* Q"},
  };
  // The dash lengths follow the line width. Dashes at width 1 and scale 2 are written as width 0.5
  // and pattern [1.5 1.5], three widths each. Dots leave a gap of two widths, [0 2] for a written
  // width of 1. On the 0.1 line that would be 0.2, but 0.5 is expected, so the gap does not shrink
  // with very thin lines.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto objects = tagged_page("/Im 5 0 R", page4);
    // The page's usual content with "0.1 w" put before the red square. It comes after the blue
    // one, which therefore keeps the default width of 1.
    objects[7] = stream("", "/Figure <</MCID 0>> BDC q 20 0 0 20 10 10 cm /Im Do Q EMC\n"
                            "/P <</MCID 1>> BDC BT /F1 12 Tf 50 150 Td (Hello) Tj ET EMC\n"
                            "0 0 1 rg 100 100 40 40 re f\n0.1 w 1 0 0 rg 120 120 40 40 re f");
    Document document = open(objects);
    const ElementId& page = c.on_page4 ? kPage4 : kPage3;
    content_edit::SetPaint edit = c.edit;
    // Fills in the reference that the table left empty, computed from the document this round
    // opened.
    edit.object = refs_of(document, page).at(c.ordinal);
    const auto applied = run<OpKind::EditContent>(document, {page, {edit}});
    ASSERT_TRUE(applied.has_value()) << applied.error();
    const std::string text = page_text(document, page);
    // Searched for and not compared whole, because the rest of the page's content surrounds the
    // edited object.
    EXPECT_NE(text.find(c.written), std::string::npos) << text;
  }
}

TEST(EditContentTest, OutlinesAndClipsAreWrittenInTheObjectsOwnSpace) {
  // The view frame runs down from the top left of the 200-point page.
  Document document = open(tagged_page());
  std::vector<ObjectRef> refs = refs_of(document, kPage3);
  ASSERT_TRUE(run<OpKind::EditContent>(document, {kPage3, {content_edit::EditPath{refs[2], {kSquare}}}}).has_value());
  std::string text = page_text(document, kPage3);
  // y is turned over within the page's height of 200: the view point (0, 0) becomes (0, 200) and
  // (10, 10) becomes (10, 190). The colour set before the path and its operator f are kept.
  EXPECT_NE(text.find("0 0 1 rg 0 200 m 10 200 l 10 190 l h f"), std::string::npos) << text;

  // The image's clip: the square in its unit space, under its own matrix.
  refs = refs_of(document, kPage3);
  ASSERT_TRUE(run<OpKind::EditContent>(document, {kPage3, {content_edit::SetClip{refs[0], PathOutline{kSquare}}}})
                  .has_value());
  text = page_text(document, kPage3);
  // The image's matrix scales by 20 and moves by 10, so a page value v becomes (v - 10) / 20. For
  // x, 0 gives -0.5 and 10 gives 0; for y, 200 gives 9.5 and 190 gives 9. The clip is written
  // after cm and must be in that space to land where it was drawn.
  EXPECT_NE(text.find("q -0.5 9.5 m 0 9.5 l 0 9 l h W n /Im Do Q"), std::string::npos) << text;

  // Released, the clip that holds the image stays a path painted with n.
  refs = refs_of(document, kPage3);
  ASSERT_TRUE(run<OpKind::EditContent>(document, {kPage3, {content_edit::SetClip{refs[0], std::nullopt}}}).has_value());
  text = page_text(document, kPage3);
  // Catches W* as well as W.
  EXPECT_EQ(text.find(" W"), std::string::npos) << text;

  // A clip two objects share is released for both.
  Document shared = open(tagged_page("/Im 5 0 R", "q 0 0 50 50 re W n /Im Do 0 0 1 rg 0 0 10 10 re f Q"));
  const std::vector<ObjectRef> page4 = refs_of(shared, kPage4);
  // The clip path painted with n counts as an object too, so the image has place 1 and the blue
  // square place 2.
  ASSERT_EQ(page4.size(), 3u);
  ASSERT_TRUE(run<OpKind::EditContent>(shared, {kPage4, {content_edit::SetClip{page4[2], std::nullopt}}}).has_value());
  // Only W is removed. The edit named the square, but the image stood under the same clip and is
  // released with it.
  EXPECT_EQ(page_text(shared, kPage4), "q 0 0 50 50 re n /Im Do 0 0 1 rg 0 0 10 10 re f Q");
}

TEST(EditContentTest, MasksComeOffThroughResourcesOfTheirOwn) {
  // A masked image, and a path under a luminosity soft mask.
  Document document = open(tagged_page("/Im 5 0 R", "/Mk Do /Sm gs 0 0 1 1 re f"));
  const std::vector<ObjectRef> refs = refs_of(document, kPage4);
  // Setting a graphics state paints nothing, so the two gs and Do operators and the path make two
  // objects, the image and the path.
  ASSERT_EQ(refs.size(), 2u);
  const auto applied = run<OpKind::EditContent>(
      document, {kPage4, {content_edit::RemoveMask{refs[0]}, content_edit::RemoveMask{refs[1]}}});
  ASSERT_TRUE(applied.has_value()) << applied.error();
  EXPECT_TRUE(applied->removes_data);
  std::string text = page_text(document, kPage4);
  // The image is drawn through a new name. The path gets a state without a mask between q and Q,
  // and "/Sm gs" stays where it was, so the state for whatever follows is unchanged.
  EXPECT_NE(text.find("/Im1 Do /Sm gs q /Gs1 gs 0 0 1 1 re f Q"), std::string::npos) << text;
  // The masked image left the page; the copy drawn instead has no mask.
  const std::string page = object_text(document, 4);
  EXPECT_EQ(page.find("/Mk"), std::string::npos) << page;
  EXPECT_NE(page.find("/Gs1 << /Type /ExtGState /SMask /None >>"), std::string::npos) << page;
  const auto at = page.find("/Im1 ");
  ASSERT_NE(at, std::string::npos) << page;
  // The 5 skips "/Im1 " and stoul stops at the blank after the number.
  const std::uint32_t copy = static_cast<std::uint32_t>(std::stoul(page.substr(at + 5)));
  const std::string image = object_text(document, copy);
  // The new image must still be an image and differ in having no mask, so both are checked.
  EXPECT_EQ(image.find("/SMask"), std::string::npos) << image;
  EXPECT_NE(image.find("/Subtype /Image"), std::string::npos) << image;
}

// The ParentTree after MCIDs stop painting, wherever the page's array is kept.
TEST(ParentTreeUpkeepTest, RemovedEntriesLeaveTheArrayTheTreeAndTheirOwners) {
  // The four rows put the page's array in different places: an object of its own, a node below the
  // root of the tree, and the tree written directly in the structure root.
  const struct {
    const char* name;
    std::string parent_tree;
    // MCIDs that no longer paint. 7 and -1 lie outside the array of two entries and must be passed
    // over without harm.
    std::set<std::int64_t> removed;
    std::string array_object;  // object 15 afterwards
    // True where no entry is left. The page then loses its /StructParents key, and the array
    // object 15 is left as it was instead of being filled with nulls.
    bool key_dropped;
  } cases[] = {
      {"an array object", "14 0 R", {0, 7, -1}, "[null 13 0 R]", false},
      {"every entry", "14 0 R", {0, 1}, "[12 0 R 13 0 R]", true},
      {"a node entry", "<< /Kids [16 0 R] >>", {1}, "[12 0 R 13 0 R]", false},
      {"inside the root", "<< /Nums [0 [12 0 R 13 0 R]] >>", {0}, "[12 0 R 13 0 R]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto objects = tagged_page();
    objects[10] = "<< /Type /StructTreeRoot /K [11 0 R] /ParentTree " + c.parent_tree + " >>";
    // Object 16 is in the file for every row, but just the row with /Kids leads to it. There the
    // array is written inside the node, so object 15 must not change.
    objects[16] = "<< /Limits [0 0] /Nums [0 [12 0 R 13 0 R]] >>";
    Document document = open(objects);
    // The tree is updated through the document's store, so an edit must be open first; the commit
    // at the end shows that the result can be kept.
    ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
    auto array = page_parent_tree_array(document.store(), kPage3);
    // Two layers are checked: that the lookup succeeded, and that the page has an array at all.
    ASSERT_TRUE(array && *array);
    ASSERT_TRUE(update_parent_tree(document.store(), std::move(**array), c.removed).has_value());
    EXPECT_EQ(object_text(document, 15), c.array_object);
    // The key must be gone exactly in the row that says so.
    EXPECT_EQ(object_text(document, 3).find("/StructParents") == std::string::npos, c.key_dropped);
    const auto left = page_parent_tree_array(document.store(), kPage3);
    ASSERT_TRUE(left.has_value());
    if (c.key_dropped) {
      EXPECT_FALSE(left->has_value());
      // With both entries removed, the paragraph 13 lost its content too and left its parent 11.
      EXPECT_EQ(object_text(document, 11).find("13 0 R"), std::string::npos);
    } else {
      ASSERT_TRUE(left->has_value());
      // Each row that keeps its array removes one of the two valid entries, 0 or 1. That one must
      // be null and the other still a reference, at its old index, because the index is the MCID.
      const std::size_t gone = c.removed.contains(0) ? 0 : 1;
      EXPECT_TRUE((**left).entries.at(gone).is_null());
      EXPECT_TRUE((**left).entries.at(1 - gone).is_reference());
    }
    ASSERT_TRUE(commit(document).has_value());
  }
}

TEST(ParentTreeUpkeepTest, DetachingEndsOnAParentCycle) {
  auto objects = tagged_page();
  // 12's parent 20 holds only it, and 20 and 21 are each other's parent and only kid.
  objects[12] = "<< /Type /StructElem /S /Figure /P 20 0 R /Pg 3 0 R /K 0 >>";
  // Taking 12 out empties 20, which is then taken out of 21. That empties 21, whose parent is 20
  // again, so a walk up the parents without an end condition would go round for ever.
  objects[20] = "<< /Type /StructElem /S /Div /P 21 0 R /K [12 0 R] >>";
  objects[21] = "<< /Type /StructElem /S /Div /P 20 0 R /K [20 0 R] >>";
  Document document = open(objects);
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
  auto array = page_parent_tree_array(document.store(), kPage3);
  ASSERT_TRUE(array && *array);
  ASSERT_TRUE(update_parent_tree(document.store(), std::move(**array), {0}).has_value());
  // The element itself stays as an object, without its content.
  EXPECT_EQ(object_text(document, 12).find("/K"), std::string::npos);
  EXPECT_EQ(object_text(document, 20).find("12 0 R"), std::string::npos);
  // The detaching went up through both elements of the cycle before it ended.
  EXPECT_EQ(object_text(document, 21).find("/K [20 0 R]"), std::string::npos) << object_text(document, 21);
  ASSERT_TRUE(commit(document).has_value());
}

TEST(ParentTreeUpkeepTest, DescriptionsFollowTheTextTheyDescribe) {
  // Alt holds "old" once, ActualText twice; empty: the key is gone.
  const struct {
    const char* name;
    // In the first row "old" is found once in /Alt, which becomes "a new", and twice in
    // /ActualText, where it is unclear which one was meant, so the key is dropped. A text not
    // found, or an empty one, drops both keys. In the last row old and new are equal, and both
    // keys stay though neither contains "new".
    std::string old_text;
    std::string alt;
    std::string actual_text;
  } cases[] = {
      {"found once, or twice", "old", "(a new)", ""},
      {"not found", "gone", "", ""},
      {"an empty old text", "", "", ""},
      {"the same text", "new", "(a old)", "(old old)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto objects = tagged_page();
    objects[12] = "<< /Type /StructElem /S /Figure /Alt (a old) /ActualText (old old) /P 11 0 R /K 0 >>";
    Document document = open(objects);
    ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary).has_value());
    ASSERT_TRUE(update_struct_texts(document.store(), {12, 0}, c.old_text, "new").has_value());
    const std::string element = object_text(document, 12);
    for (const auto& [key, expected] : {std::pair{std::string("/Alt"), c.alt},
                                        std::pair{std::string("/ActualText"), c.actual_text}}) {
      if (expected.empty()) {
        // The blank after the key makes this a search for the whole key name and not for the start
        // of a longer one.
        EXPECT_EQ(element.find(key + " "), std::string::npos) << element;
      } else {
        EXPECT_NE(element.find(key + " " + expected), std::string::npos) << element;
      }
    }
    ASSERT_TRUE(commit(document).has_value());
  }
}

}  // namespace edit_content
}  // namespace
}  // namespace osmirapdf::ops
