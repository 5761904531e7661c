// Changing and taking away objects added to a page: what stays (the form, its names,
// the stream's place), what is rebuilt, the drawing order among the items of one
// side, the structure tree following the alternate text, and the refusals that leave
// the page as it was.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/ops/added/execute.hpp"
#include "osmirapdf/ops/added/placed_items.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/syntax/text_string.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace update_content {

using testing::object_text;
using testing::read_args;
using testing::run;

// Two pixels, left red and right blue, as a PNG.
syntax::Bytes two_pixel_png() {
  static constexpr char kPng[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x08\x02\x00"
      "\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\xf8\xcf\x00\x04\xff\x01\x07\x00\x01\xff"
      "\x3d\x7d\x8c\x49\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  // The length is given because the data holds zero bytes, at which a C string would end; the 1
  // taken off is the literal's own NUL.
  return syntax::Bytes(kPng, sizeof kPng - 1);
}
// Each digit pair is one byte of a blob id: 64 times 2 spells 32 bytes of 0x22. These constants
// have to match the ids that target() fills, since the JSON arguments name blobs by this text.
const std::string kImageHex(64, '2');
const std::string kOtherImageHex(64, '5');
const std::string kPdfHex(64, '6');

// A one-page PDF to draw as a form.
syntax::Bytes one_page_pdf() {
  ::osmirapdf::testing::PdfFixture pdf;
  pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 10] /Contents 4 0 R >>");
  pdf.object(4, testing::stream_object("", "0 0 5 5 re f"));
  pdf.table("/Size 5 /Root 1 0 R");
  return syntax::Bytes(pdf.bytes());
}

// Page 3 with content of its own; page 4 whose UserUnit leaves its frame without an
// inverse. With `tagged` the document has a structure tree whose Document element
// is object 8.
Document target(bool tagged = false) {
  // Objects 7 to 9 are written in either case; only the catalog of a tagged document points to the
  // tree. The UserUnit of page 4 is 1 followed by 300 zeros, whose square no longer fits a double.
  std::map<std::uint32_t, std::string> objects{
      {1, tagged ? "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 7 0 R >>" : "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /UserUnit 1" + std::string(300, '0') + " >>"},
      {5, testing::stream_object("", "0 0 10 10 re f")},
      {7, "<< /Type /StructTreeRoot /K 8 0 R /ParentTree 9 0 R /ParentTreeNextKey 0 >>"},
      {8, "<< /Type /StructElem /S /Document /P 7 0 R >>"},
      {9, "<< /Nums [] >>"},
  };
  auto services = testing::ops_services();
  services.appearance = build::appearance_builder();
  ::osmirapdf::testing::PdfFixture pdf;
  for (const auto& [number, body] : objects) pdf.object(number, body);
  pdf.table("/Size 20 /Root 1 0 R");
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), services);
  EXPECT_TRUE(document) << (document ? "" : document.error().message());
  BlobId image{};
  image.fill(0x22);
  BlobId other{};
  other.fill(0x55);
  // Both ids lead to the same picture, so a change from one to the other can be told only by the
  // id, not by the bytes.
  document->edit_inputs().blobs[image] = std::make_shared<const syntax::Bytes>(two_pixel_png());
  document->edit_inputs().blobs[other] = std::make_shared<const syntax::Bytes>(two_pixel_png());
  BlobId pdf_blob{};
  pdf_blob.fill(0x66);
  document->edit_inputs().blobs[pdf_blob] = std::make_shared<const syntax::Bytes>(one_page_pdf());
  return std::move(*document);
}

const std::string kImage = R"({"image":{"blob":")" + kImageHex + R"("}})";
// A unit square with a fill and no stroke; the line below has a stroke and encloses nothing. The
// refusals rely on both: one may not lose its fill, the other cannot take one.
const std::string kShape = R"({"shape":{"path":{"rect":{"rect":[0,0,1,1]}},"fill":[1,0,0]}})";
const std::string kLine = R"({"shape":{"path":{"line":{"from":{"x":0,"y":0},"to":{"x":1,"y":1}}},)"
                          R"("stroke":{"color":[0],"width":1}}})";

std::expected<OpChangeRecord, std::string> add(Document& document, std::string_view id, const std::string& object,
                                               std::string_view rest = "", std::string_view page = "p3.0") {
  // The matrix scales a unit object to 100 by 100 points, offset by 72 each way. The text in rest
  // goes in front of the last member, so it must be empty or end in a comma.
  const std::string args = R"({"id":")" + std::string(id) + R"(","page":")" + std::string(page) + R"(","object":)" +
                           object + R"(,"matrix":[100,0,0,100,72,72],)" + std::string(rest) +
                           R"("modified":"D:20261214170000Z"})";
  return run<OpKind::AddContentObject>(document, read_args<OpKind::AddContentObject>(args));
}

std::expected<OpChangeRecord, std::string> add_text(Document& document, std::string_view id, double height) {
  // The box is 200 wide and as high as asked. Its coordinates run down from the top of the page,
  // so a height of 100 spans 72 to 172.
  const std::string args = R"({"id":")" + std::string(id) + R"(","page":"p3.0","rect":[72,72,272,)" +
                           std::to_string(72 + height) + R"(],"runs":[["Old words"]],"modified":"D:2026"})";
  return run<OpKind::AddText>(document, read_args<OpKind::AddText>(args));
}

// The update's fields after `modified`, as JSON members each ending in a comma.
std::expected<OpChangeRecord, std::string> update(Document& document, std::string_view id, std::string_view fields,
                                                  std::string_view page = "p3.0") {
  std::string args = R"({"id":")" + std::string(id) + R"(","page":")" + std::string(page) + R"(",)" +
                     std::string(fields) + R"("modified":"D:20270101120000Z"})";
  return run<OpKind::UpdateContentObject>(document, read_args<OpKind::UpdateContentObject>(args));
}

std::expected<OpChangeRecord, std::string> remove(Document& document, std::string_view id) {
  const std::string args = R"({"id":")" + std::string(id) + R"(","page":"p3.0"})";
  return run<OpKind::DeleteContentObject>(document, read_args<OpKind::DeleteContentObject>(args));
}

// Reads the page again from the store on each call, so the result is what was written; items
// fetched before an edit keep their old values. The index counts pages from 0, which makes page 4
// number 1.
std::vector<PlacedItem> items_of(const Document& document, std::size_t page = 0) {
  auto tree = model::read_page_tree(document.store().reader());
  EXPECT_TRUE(tree);
  auto items = find_placed_items(document.store(), tree->pages.at(page));
  EXPECT_TRUE(items);
  return items ? *items : std::vector<PlacedItem>{};
}

// The reference points into the vector passed in. Where that is a temporary, callers copy the item
// in the same statement, because the vector is gone after it.
const PlacedItem& item_named(const std::vector<PlacedItem>& items, std::string_view id) {
  for (const PlacedItem& item : items) {
    if (item.record.id == id) return item;
  }
  ADD_FAILURE() << "no item " << id;
  return items.front();
}

std::string ids_in_order(const std::vector<PlacedItem>& items) {
  std::string out;
  for (const PlacedItem& item : items) out += item.record.id;
  return out;
}

// The ParentTree as written, wherever the edits put it.
std::string parent_tree_text(const Document& document) {
  const std::string root = object_text(document, 7);
  // The space at the end keeps /ParentTreeNextKey from matching, and the 12 below is the length of
  // this key with its space; stoul then stops after the object number.
  const auto at = root.find("/ParentTree ");
  if (at == std::string::npos) return root;
  return object_text(document, static_cast<std::uint32_t>(std::stoul(root.substr(at + 12))));
}

std::string error_of(const std::expected<OpChangeRecord, std::string>& result) {
  return result ? "changed" : result.error();
}

TEST(UpdateContentTest, AnUpdateOfNothingRewritesTheStreamInItsPlaceAndTheRecord) {
  Document document = target();
  ASSERT_TRUE(add(document, "logo", kImage, R"("opacity":0.5,)"));
  ASSERT_TRUE(add(document, "box", kShape));
  const std::vector<PlacedItem> before = items_of(document);
  const PlacedItem& old = before[0];
  // No field is given besides the date. The placing stream still becomes a new object, but at the
  // same position and under the same names.
  auto changed = update(document, "logo", "");
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(changed->touched, std::vector<ElementId>{ElementId::of_object(records::IdKind::Page, {3, 0})});
  EXPECT_FALSE(changed->removes_data);

  const std::vector<PlacedItem> after = items_of(document);
  ASSERT_EQ(ids_in_order(after), "logobox");
  const PlacedItem& now = after[0];
  EXPECT_EQ(now.form, old.form);
  EXPECT_EQ(now.form_name, old.form_name);
  EXPECT_EQ(now.state_name, old.state_name);
  EXPECT_EQ(now.position, old.position);
  EXPECT_NE(now.content_stream, old.content_stream);
  EXPECT_EQ(now.matrix, old.matrix);
  // The record compares equal although the date is new; the date shows in the form's
  // /LastModified.
  EXPECT_EQ(now.record, old.record);
  EXPECT_NE(object_text(document, now.form.number).find("/LastModified (D:20270101120000Z)"), std::string::npos);

  // Opaque again: the state leaves the placing stream and the page's resources.
  ASSERT_TRUE(update(document, "logo", R"("opacity":1,)"));
  const PlacedItem opaque = items_of(document)[0];
  EXPECT_FALSE(opaque.state_name);
  EXPECT_EQ(object_text(document, 3).find("/" + *old.state_name + " "), std::string::npos) << object_text(document, 3);

  ASSERT_TRUE(update(document, "logo", R"("matrix":[50,0,0,20,0,0],)"));
  // Arguments count y downwards from the top, the page upwards from the bottom. On a page 792 high
  // the 20 turns into -20 and the offset 0 into 792.
  EXPECT_EQ(items_of(document)[0].matrix, (model::Matrix{50, 0, 0, -20, 0, 792}));
}

TEST(UpdateContentTest, ACropAloneKeepsTheImageFormAndNewBytesBuildAnother) {
  Document document = target();
  ASSERT_TRUE(add(document, "logo", kImage));
  const PlacedItem old = items_of(document)[0];

  // The corners are given in reverse; the record and the /BBox hold them sorted, as 0 0 0.5 1. A
  // crop needs no new image, so the form stays.
  ASSERT_TRUE(update(document, "logo", R"("crop":[0.5,1,0,0],)"));
  PlacedItem now = items_of(document)[0];
  EXPECT_EQ(now.form, old.form);
  EXPECT_NE(object_text(document, now.form.number).find("/BBox [0 0 0.5 1]"), std::string::npos);
  const auto* image = std::get_if<build::object::Image>(&*now.record.spec);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->crop, (model::Rect{0, 0, 0.5, 1}));

  // Null takes the crop away, while leaving the field out would keep it; the box returns to the
  // full unit square.
  ASSERT_TRUE(update(document, "logo", R"("crop":null,)"));
  now = items_of(document)[0];
  EXPECT_EQ(now.form, old.form);
  EXPECT_NE(object_text(document, now.form.number).find("/BBox [0 0 1 1]"), std::string::npos);
  EXPECT_FALSE(std::get<build::object::Image>(*now.record.spec).crop);

  ASSERT_TRUE(update(document, "logo", R"("blob":")" + kOtherImageHex + R"(",)"));
  now = items_of(document)[0];
  // A form is tied to its image, so another blob id asks for a new form and a new name, and the
  // old name leaves the page's resources. The place in the drawing order stays.
  EXPECT_NE(now.form, old.form);
  BlobId other{};
  other.fill(0x55);
  EXPECT_EQ(std::get<build::object::Image>(*now.record.spec).blob, other);
  EXPECT_NE(now.form_name, old.form_name);
  EXPECT_EQ(object_text(document, 3).find("/" + old.form_name + " "), std::string::npos) << object_text(document, 3);
  EXPECT_EQ(now.position, old.position);
}

TEST(UpdateContentTest, ATallerTextBlockKeepsItsTopEdge) {
  Document document = target();
  ASSERT_TRUE(add_text(document, "note", 100));
  // The top lies 72 below the page's upper edge, at 720, and the matrix places the lower left
  // corner: 720 - 100 = 620.
  EXPECT_EQ(items_of(document)[0].matrix, (model::Matrix{1, 0, 0, 1, 72, 620}));
  // The height grows from 100 to 140 while no matrix is given, so the offset has to follow by
  // itself, to 720 - 140 = 580.
  auto changed = update(document, "note", R"("text":{"width":200,"height":140,"runs":[["New words"]]},)");
  ASSERT_TRUE(changed) << changed.error();
  const PlacedItem now = items_of(document)[0];
  // Moved 40 down its own y axis, which points up the page: the top stays at 720.
  EXPECT_EQ(now.matrix, (model::Matrix{1, 0, 0, 1, 72, 580}));
  const auto& block = std::get<json::Newtype<build::TextBlock>>(*now.record.spec).value;
  EXPECT_EQ(block.height, 140);
  EXPECT_EQ(block.runs.at(0).text, "New words");
}

TEST(UpdateContentTest, AnOrderMovesTheObjectAmongTheItemsOfItsSide) {
  struct Case {
    std::int32_t order;
    std::string expected;
  };
  // The order is an index among the items of one side, where A, B, C stand in front: 1 puts A
  // second, giving BAC, and -1 counts from the end and puts it last. Numbers out of range are
  // clamped, 5 to the last place and -10 to the first.
  for (const Case& c : std::vector<Case>{{-1, "XBCA"}, {1, "XBAC"}, {5, "XBCA"}, {-10, "XABC"}, {0, "XABC"}}) {
    Document document = target();
    for (const char* id : {"A", "B", "C"}) ASSERT_TRUE(add(document, id, kShape));
    // X is added last but drawn first, and it keeps place 1 in each case: A moves only among the
    // items in front.
    ASSERT_TRUE(add(document, "X", kShape, R"("layer":"behind",)"));
    ASSERT_TRUE(update(document, "A", "\"order\":" + std::to_string(c.order) + ","));
    const std::vector<PlacedItem> items = items_of(document);
    EXPECT_EQ(ids_in_order(items), c.expected) << c.order;
    EXPECT_EQ(items[0].position, 1u) << c.order;
  }
  // Behind, alone on its side: nothing to move past.
  Document document = target();
  ASSERT_TRUE(add(document, "A", kShape));
  ASSERT_TRUE(add(document, "X", kShape, R"("layer":"behind",)"));
  ASSERT_TRUE(update(document, "X", R"("order":-1,)"));
  EXPECT_EQ(ids_in_order(items_of(document)), "XA");
}

TEST(UpdateContentTest, TheAlternateTextLeadsTheStructureTree) {
  Document document = target(true);
  ASSERT_TRUE(add(document, "logo", kImage, R"("alt":{"text":"Logo"},)"));
  ASSERT_TRUE(add_text(document, "note", 100));
  // Marked content ids are given out in order: the logo has 0 and the text block 1.
  ASSERT_EQ(items_of(document)[0].tag, PlacementTag(placement_tag::Figure{0}));

  ASSERT_TRUE(update(document, "logo", R"("alt":"decorative",)"));
  PlacedItem logo = item_named(items_of(document), "logo");
  EXPECT_EQ(logo.tag, PlacementTag(placement_tag::LayoutArtifact{}));
  EXPECT_EQ(logo.record.alt, AltChoice(Decorative{}));
  // A decorative image is an artifact outside the tree, so its entry in the parent tree, the
  // first, becomes null.
  EXPECT_NE(parent_tree_text(document).find("[null "), std::string::npos) << parent_tree_text(document);

  ASSERT_TRUE(update(document, "logo", R"("alt":{"text":"Our logo"},)"));
  logo = item_named(items_of(document), "logo");
  // The figure returns with the next number, 2; the freed 0 is not used again, and the note keeps
  // 1.
  EXPECT_EQ(logo.tag, PlacementTag(placement_tag::Figure{2}));
  EXPECT_EQ(logo.record.alt, alt_text("Our logo"));
  EXPECT_EQ(item_named(items_of(document), "note").tag, PlacementTag(placement_tag::Paragraph{1}));

  // The paragraph's entry is nulled; the figure keeps its MCID.
  auto removed = remove(document, "note");
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE(removed->removes_data);
  const std::string tree = parent_tree_text(document);
  EXPECT_NE(tree.find("null"), std::string::npos) << tree;
  EXPECT_EQ(ids_in_order(items_of(document)), "logo");
  EXPECT_EQ(items_of(document)[0].tag, PlacementTag(placement_tag::Figure{2}));
}

TEST(UpdateContentTest, ADeleteTakesTheStreamAndItsNamesOffThePage) {
  Document document = target();
  ASSERT_TRUE(add(document, "logo", kImage, R"("opacity":0.5,)"));
  ASSERT_TRUE(add(document, "box", kShape));
  const PlacedItem logo = items_of(document)[0];
  ASSERT_TRUE(remove(document, "logo"));
  EXPECT_EQ(ids_in_order(items_of(document)), "box");
  const std::string page = object_text(document, 3);
  EXPECT_EQ(page.find("/" + logo.form_name + " "), std::string::npos) << page;
  EXPECT_EQ(page.find("/" + *logo.state_name + " "), std::string::npos) << page;
  EXPECT_EQ(page.find(" " + std::to_string(logo.content_stream.number) + " 0 R"), std::string::npos) << page;
  // The form object itself stays in the document; the delete only cuts the page's ties to it.
  EXPECT_NE(object_text(document, logo.form.number), "none");
  EXPECT_EQ(error_of(remove(document, "logo")).substr(0, 22), "unknown-content-object");
}

TEST(UpdateContentTest, RefusalsLeaveThePageAsItWas) {
  Document document = target();
  ASSERT_TRUE(add(document, "img", kImage));
  ASSERT_TRUE(add(document, "box", kShape));
  ASSERT_TRUE(add(document, "line", kLine));
  ASSERT_TRUE(add(document, "page", R"({"form":{"blob":")" + kPdfHex + R"(","page":0}})", R"("layer":"behind",)"));
  ASSERT_TRUE(add_text(document, "note", 20));
  // A watermark is drawn on the page too but is not an added object, so neither an update nor a
  // delete finds it by its id.
  const std::string watermark = R"({"id":"wm","pages":["p3.0"],"mark":{"text":{"text":"DRAFT","size":48}},)"
                                R"("modified":"D:2026"})";
  ASSERT_TRUE(run<OpKind::AddWatermark>(document, read_args<OpKind::AddWatermark>(watermark)));

  const std::string other_kind = "invalid-op: " + std::string(kOtherKindsContent);
  const std::string undrawable = "invalid-op: " + std::string(kAddedObjectMessage);
  const std::string text_fields = R"("text":{"width":1,"height":1,"runs":[["x"]]},)";
  struct Case {
    std::string id;
    std::string fields;
    std::string error;
  };
  // A field of another kind is refused even when the rest fits, as with a fill beside the text of
  // note, and even when it is null. What fits the kind must still draw: a line has no area to
  // fill, the box without its fill shows nothing, and a crop of no width or a matrix of
  // determinant 0 flattens the image.
  const std::vector<Case> cases = {
      {"img", R"("fill":[0],)", other_kind},
      {"img", text_fields, other_kind},
      {"box", R"("crop":[0,0,1,1],)", other_kind},
      {"box", R"("blob":")" + kImageHex + R"(",)", other_kind},
      {"page", text_fields, other_kind},
      {"page", R"("crop":[0,0,1,1],)", other_kind},
      {"note", R"("fill":[0],)" + text_fields, other_kind},
      {"note", R"("crop":null,)", other_kind},
      {"line", R"("fill":[0],)", undrawable},
      {"box", R"("fill":null,)", undrawable},
      {"img", R"("crop":[0,0,0,1],)", undrawable},
      {"img", R"("matrix":[1,0,0,0,0,0],)", undrawable},
      {"note", R"("alt":"decorative",)", "invalid-op: " + std::string(kTextHasNoAlt)},
      {"wm", "", "unknown-content-object: no object added to this page has the id wm"},
      {"nobody", R"("fill":[0],)", "unknown-content-object: no object added to this page has the id nobody"},
  };
  // Taken once before the loop: the cases share a document, and one comparison afterwards shows
  // that none of them changed the page object.
  const std::string page = object_text(document, 3);
  for (const Case& c : cases) EXPECT_EQ(error_of(update(document, c.id, c.fields)), c.error) << c.id << c.fields;
  EXPECT_EQ(error_of(remove(document, "wm")), "unknown-content-object: no object added to this page has the id wm");
  EXPECT_EQ(object_text(document, 3), page);
  EXPECT_EQ(error_of(update(document, "img", "", "p9.0")).substr(0, 12), "unknown-page");
}

TEST(UpdateContentTest, ARecordWhoseSpecNoLongerReadsCanOnlyBeMovedAndRetexted) {
  Document document = target();
  ASSERT_TRUE(add(document, "img", kImage));
  const PlacedItem item = items_of(document)[0];
  // Another program rewrote the record's spec.
  std::string form = object_text(document, item.form.number);
  auto stored = document.store().get_object(item.form);
  ASSERT_TRUE(stored && *stored && (**stored)->is_stream());
  // The stored object is not changed in place: a clone is edited and put back under the same
  // number. The cast below lifts the const from the dictionary that item_record_dict finds, which
  // is part of this test's own clone.
  syntax::Object copy = clone_object(***stored);
  syntax::Dictionary* record = const_cast<syntax::Dictionary*>(item_record_dict(copy.as_stream()->dict()));
  ASSERT_NE(record, nullptr);
  // This is valid JSON but of the wrong shape: image should hold an object, as it does in kImage.
  syntax::dict_set_object(*record, "Spec", syntax::Object(syntax::pdf_text_string("{\"image\":1}")));
  ASSERT_TRUE(document.store().put_object(item.form, std::move(copy)));
  ASSERT_FALSE(items_of(document)[0].record.spec);

  // A crop has to be worked into the spec, so it needs one that reads.
  EXPECT_EQ(error_of(update(document, "img", R"("crop":[0,0,1,1],)")),
            "invalid-op: " + std::string(kSpecUnreadable));
  // The matrix and the alternate text lie outside the spec, so both can change while it does not
  // read, and the form stays the same.
  EXPECT_EQ(error_of(update(document, "img", R"("matrix":[1,0,0,1,0,0],"alt":{"text":"A"},)")), "changed");
  EXPECT_EQ(items_of(document)[0].record.alt, alt_text("A"));
  EXPECT_EQ(items_of(document)[0].form, item.form);
}

TEST(UpdateContentTest, APageFrameWithoutAnInverseIsRefused) {
  Document document = target();
  auto added = add(document, "box", kShape, "", "p4.0");
  ASSERT_TRUE(added) << added.error();
  ASSERT_EQ(items_of(document, 1).size(), 1u);
  // Adding to this page works, but an update needs the inverse of its frame and is refused, even
  // one that gives no fields.
  EXPECT_EQ(error_of(update(document, "box", "", "p4.0")), "invalid-op: " + std::string(kFrameNotInvertible));
}

}  // namespace update_content
}  // namespace
}  // namespace osmirapdf::ops
