// Flattening annotations: the appearances painted into the page (drawn as before by
// pdftoppm and mutool, turned notes included), what the new content holds, the
// refusals in their order, the intents, and annotations without an appearance.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/cos/object_access.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/ops/annotations/flatten/flatten_annots.hpp"
#include "osmirapdf/ops/annotations/flatten/placement.hpp"
#include "osmirapdf/ops/annotations/inventory.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/readers.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "paths.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace annotation_flattening {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;
using records::IdKind;
using testing::object_text;
using testing::stream_object;

// Fixture objects are all written with generation 0, so the number alone identifies one.
ElementId annot(std::uint32_t number) { return ElementId::of_object(IdKind::Annot, {number, 0}); }
ElementId page_id(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }

// Keeps order and repeats, both of which matter: results are compared as ordered lists, and some
// tests name an annotation twice on purpose.
std::vector<ElementId> annots(std::initializer_list<std::uint32_t> numbers) {
  std::vector<ElementId> ids;
  for (const std::uint32_t number : numbers) ids.push_back(annot(number));
  return ids;
}

// `extra` replaces the default rather than adding to it, so a caller who passes resources must
// repeat /Subtype /Form or the stream is no Form.
std::string form(const std::string& bbox, const std::string& drawing, const std::string& extra = "/Subtype /Form") {
  return stream_object("/Type /XObject " + extra + " /BBox " + bbox, drawing);
}

// One page, blue all over, holding the annotations given by `annots`.
std::map<std::uint32_t, std::string> one_page(const std::string& annots, std::map<std::uint32_t, std::string> more,
                                              const std::string& page_extra = "") {
  // A caller may bring its own catalogue under number 1, for instance with a structure tree.
  // Numbers 2, 3 and 4 are overwritten without a check, which is why the fixtures number their own
  // objects from 10.
  if (!more.contains(1)) more[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  more[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  // Contents is a single reference here, not an array. The helpers that look for an array
  // therefore rely on flattening having rewritten it.
  more[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots " + annots + " " +
            page_extra + " >>";
  more[4] = stream_object("", "0 0 1 rg 0 0 200 200 re f");
  return more;
}

std::string square(const std::string& rect, const std::string& extra) {
  return "<< /Type /Annot /Subtype /Square /Rect " + rect + " " + extra + " >>";
}

// A red square 10 with a hidden reply 17; a green square 12 whose appearance is no
// Form and which asks for half opacity and Multiply; a yellow note 14 that does not
// turn with the page, with its popup 16.
std::map<std::uint32_t, std::string> painted_page(const std::string& page_extra) {
  // The flags add up: 4 is Print, 20 is Print with NoRotate (4 + 16), and 2 is Hidden. The note's
  // form fills only the lower half of its box, so a note turned the wrong way changes pixels,
  // which an evenly filled square would not. Object 13 lacks the Form subtype on purpose.
  return one_page("[10 0 R 12 0 R 14 0 R 16 0 R 17 0 R]",
                  {{10, square("[20 20 60 60]", "/F 4 /AP << /N 11 0 R >>")},
                   {11, form("[0 0 40 40]", "1 0 0 rg 0 0 40 40 re f")},
                   {12, square("[100 20 140 60]", "/F 4 /CA 0.5 /BM /Multiply /AP << /N 13 0 R >>")},
                   {13, stream_object("/BBox [0 0 10 10]", "0 1 0 rg 0 0 10 10 re f")},
                   {14, "<< /Type /Annot /Subtype /Text /Rect [20 120 40 140] /F 20 /Popup 16 0 R "
                        "/AP << /N 15 0 R >> >>"},
                   {15, form("[0 0 20 20]", "1 1 0 rg 0 0 20 10 re f")},
                   {16, "<< /Type /Annot /Subtype /Popup /Rect [60 100 180 160] /Parent 14 0 R /Open true >>"},
                   {17, "<< /Type /Annot /Subtype /Text /Rect [60 20 80 40] /F 2 /IRT 10 0 R "
                        "/AP << /N 11 0 R >> >>"}},
                  page_extra);
}

// Numbers may have gaps; Size is the highest number plus one, so objects 1 to 4 and 10 to 17 give
// 18. Object 1 must be present, as the trailer names it as the root.
std::string fixture_bytes(const std::map<std::uint32_t, std::string>& objects) {
  kit::PdfFixture pdf;
  std::uint32_t size = 1;
  for (const auto& [number, body] : objects) {
    pdf.object(number, body);
    size = std::max(size, number + 1);
  }
  pdf.table("/Size " + std::to_string(size) + " /Root 1 0 R");
  return pdf.bytes();
}

Document open_document(const std::string& bytes, bool with_builder = true) {
  DocumentServices services{model::model_services(), edit_services(), change_record_services(),
                            std::make_shared<save::SessionSaveServices>()};
  // Without the builder the session can still flatten existing appearances but has nothing to draw
  // a missing one with.
  if (with_builder) services.appearance = build::appearance_builder();
  auto opened = kit::open_session(bytes, services);
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
  return std::move(*opened);
}

// Goes through the operation as a caller would, so a refusal arrives as the error text that the
// tests compare.
std::expected<OpChangeRecord, std::string> flatten(Document& document, std::vector<ElementId> ids,
                                                   FlattenIntent intent = FlattenIntent::View) {
  return testing::run<OpKind::FlattenAnnots>(document, FlattenAnnots{std::move(ids), intent});
}

// Returns only the appended update, so the caller must put the original bytes in front to get a
// whole file. A failed save is reported and gives an empty string.
std::string saved_update(Document& document) {
  auto written = handle_save(document, SaveChoices{});
  EXPECT_TRUE(written) << (written ? "" : written.error().message());
  return written ? *dynamic_cast<const save::WrittenSave&>(**written).bytes : std::string();
}

// The page's last content stream, decoded.
std::string last_content(const Document& document) {
  const cos::Reader& reader = document.store().reader();
  // The page is number 3 in the files made by `one_page`.
  auto page = document.store().get_object(syntax::ObjectId{3, 0});
  EXPECT_TRUE(page && *page);
  // Read as a direct array, which holds only after something has been painted; on an untouched
  // fixture page the expectation below fails.
  const syntax::Object* contents = syntax::dict_get(*(**page)->as_dictionary(), "Contents");
  const syntax::Array* list = contents != nullptr ? contents->as_array() : nullptr;
  EXPECT_TRUE(list != nullptr && !list->empty());
  // EXPECT records a failure and goes on, so the return is what prevents reading the back of a
  // missing or empty list.
  if (list == nullptr || list->empty()) return {};
  auto stream = document.store().get_object(*list->back().as_reference());
  EXPECT_TRUE(stream && *stream && (**stream)->as_stream());
  auto bytes = cos::decode_stream(reader, *(**stream)->as_stream(), std::nullopt);
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::string();
}

// Counts the letter R between the brackets, one for each reference: "/Contents [30 0 R 4 0 R]"
// gives 2. A page whose Contents is still a single reference gives 0.
std::size_t contents_count(const Document& document) {
  const std::string page = object_text(document, 3);
  const auto at = page.find("/Contents [");
  if (at == std::string::npos) return 0;
  return static_cast<std::size_t>(std::count(page.begin() + at, page.begin() + page.find(']', at), 'R'));
}

// The bounds of the pixels that differ, for a failure's message.
std::string changed_box(const kit::Pixmap& a, const kit::Pixmap& b) {
  // The bounds start inside out, so that the first differing pixel sets all four. If nothing
  // differs they stay that way, and two 200 by 200 pictures read "200,200 to -1,-1". The loops
  // follow the size of `a` and read `b` at the same places, so both must have the same size.
  int x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (!std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y))) {
        // Both ends are inclusive: a single differing pixel at 5, 7 reads "5,7 to 5,7".
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  return std::to_string(x0) + "," + std::to_string(y0) + " to " + std::to_string(x1) + "," + std::to_string(y1);
}

TEST(AnnotationFlatteningTest, TheArgumentsRead) {
  const std::string not_annot = "expected a Annot ID, found a Page ID";
  // Rows are given in full, with the outcome of each path. Reading does not object to an empty
  // list or to an id named twice; a page id among the annotations is already refused here, before
  // any document is involved.
  testing::expect_both_paths(
      "flattenAnnots",
      {
          {R"({"annots":[],"intent":"print"})", "", ""},
          {R"([[],"view",1])", "invalid length 3, expected 2 elements in sequence",
           "invalid length 3, expected fewer elements in array"},
          {R"([["a7.0","a7.0"],"view"])", "", ""},
          {R"({"annots":null,"intent":"view"})", "invalid type: null, expected a sequence",
           "invalid type: null, expected a sequence"},
          {R"({"annots":"a7.0","intent":"view"})", "invalid type: string \"a7.0\", expected a sequence",
           "invalid type: string \"a7.0\", expected a sequence"},
          {R"({"annots":["a7.0","p3.0"],"intent":"view"})", not_annot, not_annot},
          {R"({"annots":[],"intent":"screen"})", "unknown variant `screen`, expected `view` or `print`",
           "unknown variant `screen`, expected `view` or `print`"},
          {R"({"annots":[]})", "missing field `intent`", "missing field `intent`"},
      });
}

TEST(AnnotationFlatteningTest, PagesDrawAsBeforeAndTheFamiliesLeave) {
  // The turned page is there for the note alone: the squares get the same matrices in both rounds,
  // while the note needs another one.
  for (const std::string rotate : {"", "/Rotate 90"}) {
    SCOPED_TRACE(rotate);
    const std::string base = fixture_bytes(painted_page(rotate));
    Document document = open_document(base);
    auto record = flatten(document, annots({10, 12, 14}));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->flattened_untagged, annots({10, 12, 14}));
    // Members of a family that were not named are reported apart from those that were: 17 leaves
    // as the reply to 10 and 16 as the popup of 14. The hidden reply goes too, although it was
    // never visible.
    EXPECT_EQ(record->further_elements, annots({17, 16}));
    // Only the page counts as touched; the removed annotations are reported in the lists above.
    EXPECT_EQ(record->touched, std::vector<ElementId>{page_id(3)});
    EXPECT_TRUE(record->removes_data);
    EXPECT_TRUE(record->left_without_appearance.empty());
    for (const std::uint32_t gone : {10, 12, 14, 16, 17}) EXPECT_EQ(object_text(document, gone), "none") << gone;
    // The array itself stays on the page, empty.
    EXPECT_NE(object_text(document, 3).find("/Annots []"), std::string::npos) << object_text(document, 3);

    // The Form is painted as it is, the bare stream through a Form copy; neither
    // under a graphics state of the annotation's opacity or blend mode, which no
    // viewer applies to an existing appearance. A note turns back about its corner.
    const std::string painted = last_content(document);
    EXPECT_EQ(painted.find("gs"), std::string::npos) << painted;
    // The form's box and the rect are both 40 wide and high, so the matrix only moves: the origin
    // goes to 20, 20.
    EXPECT_NE(painted.find("q\n1 0 0 1 20 20 cm\n/Fm1 Do\nQ\n"), std::string::npos) << painted;
    // The bare stream's box is 10 by 10 and the rect 40 by 40, hence a scale of 4 before the move
    // to 100, 20.
    EXPECT_NE(painted.find("q\n4 0 0 4 100 20 cm\n/Fm2 Do\nQ\n"), std::string::npos) << painted;
    // On the turned page the matrix sends x, y to 40 - y, x + 140. The form's upper left corner 0,
    // 20 lands on 20, 140, the rect's own upper left corner, and the rest turns about it to fill x
    // from 20 to 40 and y from 140 to 160.
    EXPECT_NE(painted.find(rotate.empty() ? "1 0 0 1 20 120 cm" : "0 1 -1 0 40 140 cm"), std::string::npos)
        << painted;
    // The shared original must not gain the subtype; only the copy made for painting is a Form.
    EXPECT_EQ(object_text(document, 13).find("/Subtype"), std::string::npos);

    const kit::TempDir dir;
    const fs::path before = dir.path() / "before.pdf";
    const fs::path after = dir.path() / "after.pdf";
    kit::write_file(before, base);
    // The update is appended to the unchanged original, so the two files differ only in what
    // flattening added.
    kit::write_file(after, base + saved_update(document));
    // qpdf exits with a code other than 0 for warnings as well as errors, so even a repairable
    // flaw in the saved file fails here.
    const auto checked = kit::run_command({"qpdf", "--check", after.string()});
    EXPECT_EQ(checked.exit_code, 0) << checked.output;
    // Two independent renderers, so that an oddity of one is not taken for a correct result.
    for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
      SCOPED_TRACE(renderer == kit::Renderer::Pdftoppm ? "pdftoppm" : "mutool");
      const auto was = kit::render_page(renderer, before, 1);
      const auto now = kit::render_page(renderer, after, 1);
      ASSERT_TRUE(was && now);
      ASSERT_EQ(was->width, now->width);
      // pdftoppm places a note that keeps upright on a turned page by rounding of its
      // own, so the turned note's edges may move by a pixel there; mutool agrees exactly.
      std::vector<kit::PixelRect> allowed;
      // At one pixel to the point, the yellow half of the turned note covers 140 to 160 across and
      // 30 to 40 down, and the allowance adds a narrow margin. With pdftoppm on the turned page a
      // change inside it is ignored; in the other three runs no pixel may differ.
      if (!rotate.empty() && renderer == kit::Renderer::Pdftoppm) allowed.push_back({139, 28, 161, 42});
      EXPECT_EQ(kit::changed_pixels_outside(*was, *now, allowed), 0u) << changed_box(*was, *now);
    }
  }
}

TEST(AnnotationFlatteningTest, RefusalsInTheirOrder) {
  const std::map<std::uint32_t, std::string> base = {
      {10, square("[20 20 60 60]", "/F 4 /AP << /N 11 0 R >>")},
      {11, form("[0 0 40 40]", "1 0 0 rg 0 0 40 40 re f")},
  };
  // The objects of a case win over the base, because inserting into a map leaves existing keys
  // alone. Each case thus also has 10 and 11 in the file, even if its page does not list them.
  const auto with = [&](std::map<std::uint32_t, std::string> more) {
    more.insert(base.begin(), base.end());
    return more;
  };
  const struct Case {
    std::string name;
    std::string annots;
    std::map<std::uint32_t, std::string> objects;
    // The only annotation named. In the last two cases it is 10, which could be flattened by
    // itself; the refusal comes from another annotation that answers it.
    std::uint32_t target;
    // Just the beginning of the message, as compared below.
    std::string refusal;
  } cases[] = {
      {"unknown", "[10 0 R]", base, 99, "unknown-annotation"},
      {"redaction mark", "[30 0 R]", with({{30, "<< /Type /Annot /Subtype /Redact /Rect [0 0 9 9] >>"}}), 30,
       "invalid-op: a redaction mark is applied, not flattened"},
      {"widget", "[31 0 R]", with({{31, "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /FT /Tx >>"}}), 31,
       "flatten-widget"},
      {"answered by a redaction mark", "[10 0 R 34 0 R]",
       with({{34, "<< /Type /Annot /Subtype /Redact /Rect [0 0 9 9] /IRT 10 0 R >>"}}), 10,
       "invalid-op: flattening this annotation would drop a redaction mark grouped with or answering it"},
      {"locked reply", "[10 0 R 33 0 R]",
       with({{33, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /F 128 /IRT 10 0 R >>"}}), 10,
       "annotation-locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document = open_document(fixture_bytes(one_page(c.annots, c.objects)));
    auto record = flatten(document, annots({c.target}));
    ASSERT_FALSE(record);
    // rfind from position 0 can match only at the start, so this tests a prefix and leaves the
    // rest of the wording free.
    EXPECT_EQ(record.error().rfind(c.refusal, 0), 0u) << record.error();
    // A refusal must leave the document as it was, with object 10 still present whichever
    // annotation was named.
    EXPECT_NE(object_text(document, 10), "none");
  }

  // An annotation written inside Annots has no object of its own to take away.
  Document document =
      open_document(fixture_bytes(one_page("[<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] >>]", {})));
  // There is no object number to build an id from, so the id has to come from the inventory of the
  // file's annotations.
  auto inventory = collect_annotation_records(document.store().reader());
  ASSERT_TRUE(inventory && inventory->at(0).annotations.size() == 1);
  auto record = flatten(document, {inventory->at(0).annotations[0].id});
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().rfind("annotation-not-editable", 0), 0u) << record.error();
}

TEST(AnnotationFlatteningTest, WhatTheIntentDoesNotDrawStays) {
  // All three squares share one appearance, so their flags alone decide: 0 has no Print, 36 is
  // Print with NoView (4 + 32), and 4 is Print only.
  const auto objects = one_page("[10 0 R 12 0 R 14 0 R]",
                                {{10, square("[20 20 60 60]", "/F 0 /AP << /N 11 0 R >>")},
                                 {11, form("[0 0 40 40]", "1 0 0 rg 0 0 40 40 re f")},
                                 {12, square("[100 20 140 60]", "/F 36 /AP << /N 11 0 R >>")},
                                 {14, square("[100 100 140 140]", "/F 4 /AP << /N 11 0 R >>")}});
  const struct {
    FlattenIntent intent;
    // In the first case 14 is named twice and must be flattened and listed once.
    std::vector<ElementId> named;
    std::vector<ElementId> flattened;
  } cases[] = {
      // Without Print the first is not printed; NoView keeps the second off the screen.
      {FlattenIntent::Print, annots({10, 14, 14}), annots({14})},
      {FlattenIntent::View, annots({12, 14}), annots({14})},
      {FlattenIntent::View, {}, {}},
  };
  for (const auto& c : cases) {
    // The number of names, 3, 2 or 0, tells the cases apart in a failure.
    SCOPED_TRACE(c.named.size());
    Document document = open_document(fixture_bytes(objects));
    const std::string content_before = object_text(document, 3);
    auto record = flatten(document, c.named, c.intent);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->flattened_untagged, c.flattened);
    EXPECT_EQ(record->removes_data, !c.flattened.empty());
    // An annotation skipped because of its flags has an appearance, so it must not be reported as
    // lacking one.
    EXPECT_TRUE(record->left_without_appearance.empty());
    for (const ElementId& id : c.named) {
      // An annotation disappears exactly when it is listed as flattened; one that was passed over
      // keeps its object.
      const bool gone = std::ranges::find(c.flattened, id) != c.flattened.end();
      EXPECT_EQ(object_text(document, id.holder_object()->number) == "none", gone);
    }
    // With nothing flattened the page must read the same, without even its Contents being
    // rewritten.
    if (c.flattened.empty()) { EXPECT_EQ(object_text(document, 3), content_before); }
  }
}

TEST(AnnotationFlatteningTest, AnAnnotationWithoutAppearanceIsDrawnFirstOrLeft) {
  // Neither annotation has an appearance. The square can be drawn from its colours, while the
  // builder has nothing to offer for the sound.
  const auto objects = one_page("[10 0 R 12 0 R]", {{10, square("[20 20 60 60]", "/F 4 /C [1 0 0] /IC [1 0 0]")},
                                                    {12, "<< /Type /Annot /Subtype /Sound /Rect [0 0 9 9] /F 4 >>"}});
  {
    Document document = open_document(fixture_bytes(objects));
    auto record = flatten(document, annots({10, 12}));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->flattened_untagged, annots({10}));
    // One annotation that cannot be drawn does not hold back the others; it is reported and keeps
    // its object.
    EXPECT_EQ(record->left_without_appearance, annots({12}));
    EXPECT_EQ(object_text(document, 10), "none");
    EXPECT_NE(object_text(document, 12), "none");
    // The matrix is left open, since the box of a freshly drawn appearance is the builder's
    // affair. What counts is that a form is painted.
    EXPECT_NE(last_content(document).find(" cm\n/Fm1 Do\n"), std::string::npos);
  }
  // Without a builder nothing can be drawn: both stay, the page untouched.
  Document document = open_document(fixture_bytes(objects), false);
  auto record = flatten(document, annots({10, 12}));
  // Having nothing to draw is a success with an empty effect, not a refusal.
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->left_without_appearance, annots({10, 12}));
  EXPECT_TRUE(record->touched.empty());
  EXPECT_NE(object_text(document, 10), "none");
}

TEST(AnnotationFlatteningTest, ContentNamesArtifactsAndRepeatedRuns) {
  // Fm1 and Fm3 taken, so the first form is Fm2; a StructTreeRoot without MarkInfo
  // counts as tagged; the annotation's OC is painted as the page's property.
  const auto objects = one_page("[10 0 R 12 0 R]",
                                {{1, "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 20 0 R >>"},
                                 {10, square("[20 20 60 60]", "/F 4 /OC 21 0 R /AP << /N 11 0 R >>")},
                                 {11, form("[0 0 40 40]", "1 0 0 rg 0 0 40 40 re f")},
                                 {12, square("[100 20 140 60]", "/F 4 /AP << /N 11 0 R >>")},
                                 {20, "<< /Type /StructTreeRoot >>"},
                                 {21, "<< /Type /OCG /Name (Layer) >>"},
                                 {22, form("[0 0 1 1]", "")}},
                                "/Resources << /XObject << /Fm1 22 0 R /Fm3 22 0 R >> >>");
  // One session for both runs, because the second must build on the names and content left by the
  // first.
  Document document = open_document(fixture_bytes(objects));
  ASSERT_TRUE(flatten(document, annots({10})));
  // Compared whole, because the nesting matters: the layer's marks sit inside the artifact's, each
  // BMC or BDC has its EMC, and the closing Q comes last so that the matrix does not leak into
  // later content.
  EXPECT_EQ(last_content(document),
            "q\n/Artifact BMC\n/OC /Oc1 BDC\n1 0 0 1 20 20 cm\n/Fm2 Do\nEMC\nEMC\nQ\n");
  const std::size_t streams = contents_count(document);
  // The same appearance painted again keeps its name, and the page is wrapped once.
  ASSERT_TRUE(flatten(document, annots({12})));
  // One more stream and no more, so the second run adds its own painting without wrapping the
  // existing content again.
  EXPECT_EQ(contents_count(document), streams + 1);
  // Square 12 has no layer, so the OC pair is gone while the artifact marks remain.
  EXPECT_EQ(last_content(document), "q\n/Artifact BMC\n1 0 0 1 100 20 cm\n/Fm2 Do\nEMC\nQ\n");
}

TEST(AnnotationFlatteningTest, FontsEmbeddedByDescriptorOrKind) {
  // Without any font there is nothing to miss, so the answer is true. A Type3 font counts as
  // embedded without a descriptor, since its glyphs are drawn by content in the file itself. Type1
  // and Type0 without a font program do not, and the TrueType row counts by the FontFile2 in its
  // descriptor.
  const struct {
    std::string font;
    bool embedded;
  } cases[] = {
      {"", true},
      {"/F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", false},
      {"/F << /Type /Font /Subtype /Type0 /BaseFont /X >>", false},
      {"/F << /Type /Font /Subtype /Type3 >>", true},
      {"/F << /Type /Font /Subtype /TrueType /FontDescriptor << /FontFile2 2 0 R >> >>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    // The function takes a dictionary that holds Resources, so the font is put straight into the
    // file's root and no page or form is needed.
    const cos::Reader reader = kit::open_objects({"<< /Resources << /Font << " + c.font + " >> >> >>"});
    auto root = cos::catalog(reader);
    ASSERT_TRUE(root && *root);
    auto embedded = appearance_fonts_embedded(reader, **root);
    ASSERT_TRUE(embedded);
    EXPECT_EQ(*embedded, c.embedded);
  }
}

// Under a PDF/A claim each named annotation whose family paints a look with a font
// outside the file is listed once, a reply's font counting for the annotation it
// answers; without the claim nothing is listed.
TEST(AnnotationFlatteningTest, AnArchivalFileListsLooksWithFontsOutsideTheFile) {
  // XMP metadata whose part and conformance entries make the PDF/A claim.
  const std::string packet =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdfaid:part=\"2\" "
      "pdfaid:conformance=\"B\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"r\"?>";
  // Helvetica without a descriptor, the kind of font the previous test finds not embedded.
  const std::string helvetica = "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  const std::string text = "BT /F1 9 Tf 2 2 Td (x) Tj ET";
  for (const bool archival : {true, false}) {
    SCOPED_TRACE(archival);
    // Not const, as the archival round replaces the catalogue below. Forms 11 and 13 differ in the
    // font, and each is shared by several annotations.
    auto objects = one_page("[10 0 R 12 0 R 14 0 R 16 0 R 18 0 R]",
                            {{10, square("[20 20 60 60]", "/F 4 /AP << /N 11 0 R >>")},
                             {11, form("[0 0 40 40]", text, "/Subtype /Form " + helvetica)},
                             {12, square("[100 20 140 60]", "/F 4 /AP << /N 13 0 R >>")},
                             {13, form("[0 0 40 40]", "1 0 0 rg 0 0 40 40 re f")},
                             {14, square("[20 100 60 140]", "/F 4 /AP << /N 11 0 R >>")},
                             {16, "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /F 4 /IRT 12 0 R "
                                  "/AP << /N 11 0 R >> >>"},
                             {18, square("[100 140 140 180]", "/F 4 /AP << /N 13 0 R >>")}});
    // Assigned after `one_page` has filled in its plain catalogue, which this one replaces. The
    // claim is the only difference between the two rounds.
    if (archival) {
      objects[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 20 0 R >>";
      objects[20] = stream_object("/Type /Metadata /Subtype /XML", packet);
    }
    Document document = open_document(fixture_bytes(objects));
    // 14 named twice; 12 answered by 16, whose look has the font; 18 without a font.
    auto record = flatten(document, annots({10, 12, 14, 14, 18}));
    ASSERT_TRUE(record) << record.error();
    // Flattening does not depend on the claim: fonts outside the file are reported, not refused.
    EXPECT_EQ(record->flattened_untagged, annots({10, 12, 14, 18}));
    // 12 is listed for the look of its reply 16, and 16 itself is not, since only named
    // annotations appear. 14 appears once despite being named twice, and 18 is absent because its
    // form uses no font.
    EXPECT_EQ(record->elements_with_unembedded_fonts, archival ? annots({10, 12, 14}) : std::vector<ElementId>{});
  }
}

}  // namespace annotation_flattening
}  // namespace
}  // namespace osmirapdf::ops
