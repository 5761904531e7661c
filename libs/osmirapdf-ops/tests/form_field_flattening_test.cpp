// Flattening form fields: the page drawn as before by pdftoppm and mutool, the fields
// and widgets gone from the tree, the pages and the file, missing appearances drawn
// first, radio groups left whole, the intents, the refusals, and the form tidied after
// them (calculation order, XFA, NeedAppearances) wherever its parts are kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/cos/stream_data.hpp"
#include "osmirapdf/ops/annotations/field_tree.hpp"
#include "osmirapdf/ops/forms/flatten/flatten_form.hpp"
#include "osmirapdf/render/pdfium.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/testing/corpus.hpp"
#include "osmirapdf/testing/pdfium_page.hpp"
#include "osmirapdf/testing/readers.hpp"
#include "osmirapdf/testing/render_check.hpp"
#include "paths.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace field_flattening {

namespace fs = std::filesystem;
namespace kit = ::osmirapdf::testing;
using records::IdKind;
using testing::object_text;
using testing::stream_object;
using Objects = std::map<std::uint32_t, std::string>;

// Ids carry a kind, an object number and generation 0. The kind shows as a letter in refusals, so
// field(99) reads f99.0 and widget(13) reads a13.0. Nothing here checks that the object is of that
// kind, which lets a test name page 3 as a widget.
ElementId field(std::uint32_t number) { return ElementId::of_object(IdKind::Field, {number, 0}); }
ElementId widget(std::uint32_t number) { return ElementId::of_object(IdKind::Annot, {number, 0}); }
ElementId page_id(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }

// The drawing uses the box's own coordinates. Appearances 30 and 31 have a box of 40 by 20, the
// size of their widgets' /Rect, so painting them on the page moves them without scaling.
std::string form(const std::string& bbox, const std::string& drawing) {
  return stream_object("/Type /XObject /Subtype /Form /BBox " + bbox, drawing);
}

// The defaults give the page that most tests here start from; a test names just the settings it
// changes, as in {.two_flags = "/F 2"}.
struct Options {
  bool radio_drawn = false;       // the radio button has its appearances
  // Adds /NeedAppearances true to the form, under which a stored appearance is replaced before it
  // is painted.
  bool need_appearances = false;
  std::string two_flags = "/F 4";  // widget 11's flags
};

// A blue page holding text field 10 (its own widget, red), text field 20 whose
// widget 11 is green and whose widget 14 no page lists, radio group 21 with widget
// 12, signature field 13, and text field 15 without an appearance. The form is its
// own object with an XFA part and a calculation order.
Objects form_page(const Options& options) {
  // Fields 10, 13 and 15 are merged with their widgets, while 20 and 21 reach theirs through
  // /Kids, so both shapes are covered. Widget 14 shares appearance 31 with widget 11; as /Annots
  // leaves it out, painting it would show as one Do too many. The flags 49152 are 32768 for a
  // radio group plus 16384 for one whose chosen button cannot be clicked off, and /F 132 is Print
  // (4) plus Locked (128).
  Objects objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
          "/Annots [10 0 R 11 0 R 12 0 R 13 0 R 15 0 R] >>"},
      {4, stream_object("", "0 0 1 rg 0 0 200 200 re f")},
      {5, std::string("<< /Fields [10 0 R 20 0 R 21 0 R 13 0 R 15 0 R] /CO [10 0 R 20 0 R 15 0 R] /XFA 6 0 R ") +
              (options.need_appearances ? "/NeedAppearances true " : "") + "/DA (/Helv 0 Tf 0 g) >>"},
      {6, stream_object("", "<xdp:xdp/>")},
      {10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (one) /V (First) /Rect [20 20 60 40] /F 4 /P 3 0 R "
           "/AP << /N 30 0 R >> >>"},
      {30, form("[0 0 40 20]", "1 0 0 rg 0 0 40 20 re f")},
      {20, "<< /FT /Tx /T (two) /V (Second) /Kids [11 0 R 14 0 R] >>"},
      {11, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [20 60 60 80] " + options.two_flags +
               " /AP << /N 31 0 R >> >>"},
      {14, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [20 100 60 120] /F 4 /AP << /N 31 0 R >> >>"},
      {31, form("[0 0 40 20]", "0 1 0 rg 0 0 40 20 re f")},
      {21, "<< /FT /Btn /Ff 49152 /T (choice) /V /a /Kids [12 0 R] >>"},
      {12, "<< /Type /Annot /Subtype /Widget /Parent 21 0 R /Rect [100 20 120 40] /F 4 " +
               std::string(options.radio_drawn ? "/AS /a /AP << /N << /a 32 0 R /Off 33 0 R >> >>" : "") + " >>"},
      {32, form("[0 0 20 20]", "1 1 0 rg 0 0 20 20 re f")},
      {33, form("[0 0 20 20]", "")},
      {13, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sig) /Rect [0 0 0 0] /F 132 /P 3 0 R >>"},
      {15, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (drawn) /V (Drawn) /Rect [100 100 180 120] /F 4 "
           "/DA (/Helv 10 Tf 0 g) >>"},
  };
  return objects;
}

// The trailer's /Size must be one more than the highest object number, so it is tracked while the
// objects are written: form_page ends at 33 and gets 34. Numbers may have gaps, but each map needs
// its catalog as object 1, because /Root is fixed to it.
std::string fixture_bytes(const Objects& objects) {
  kit::PdfFixture pdf;
  std::uint32_t size = 1;
  for (const auto& [number, body] : objects) {
    pdf.object(number, body);
    size = std::max(size, number + 1);
  }
  pdf.table("/Size " + std::to_string(size) + " /Root 1 0 R");
  return pdf.bytes();
}

// The appearance builder is added to the services because flattening has to draw fields that have
// a value but no /AP, such as 15.
Document open_document(const std::string& bytes) {
  DocumentServices services{model::model_services(), edit_services(), change_record_services(),
                            std::make_shared<save::SessionSaveServices>()};
  services.appearance = build::appearance_builder();
  auto opened = kit::open_session(bytes, services);
  // The message is read on failure alone, since error() may not be called on an expected that
  // holds a value.
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
  return std::move(*opened);
}

// Ids may name fields or widgets, mixed and repeated. A refusal comes back as text, so a test can
// compare it whole.
std::expected<OpChangeRecord, std::string> flatten(Document& document, std::vector<ElementId> ids,
                                                   FlattenIntent intent = FlattenIntent::View) {
  return testing::run<OpKind::FlattenForm>(document, FlattenFormArgs{std::move(ids), intent});
}

// The result is what the save adds, not a whole file. Callers append it to the very bytes they
// opened, because the offsets in an incremental update count from the start of the joined file.
std::string saved_update(Document& document) {
  auto written = handle_save(document, SaveChoices{});
  EXPECT_TRUE(written) << (written ? "" : written.error().message());
  // A cast to a reference throws when the type does not match, so a save of another kind ends the
  // test instead of being read as bytes.
  return written ? *dynamic_cast<const save::WrittenSave&>(**written).bytes : std::string();
}

// PDFium's page, as the engine draws its tiles: widgets and all.
kit::Grey pdfium_render(const std::string& bytes) {
  auto backend = render::bind_pdfium_library(render::pdfium_folder(std::nullopt));
  EXPECT_TRUE(backend) << "PDFium cannot be loaded from OSMIRA_PDF_PDFIUM_DIR; run scripts/setup";
  // An empty picture is returned when the library is not there. The caller also checks that the
  // picture has values, so two empty ones do not pass as equal.
  if (!backend) return {};
  auto opened = (*backend)->open(kit::memory_source(bytes), {});
  EXPECT_TRUE(opened);
  // Page 0 is the first page here, while kit::render_page takes 1 for the same page.
  return opened ? kit::pdfium_page(**opened, 0, 1.0, true) : kit::Grey{};
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Matches do not overlap: "aa" is found twice in "aaaa". The search moves on by the length of
// part, so part must not be empty, or it would stay at the same place for ever.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Every content stream of page 3 after the first, decoded and joined.
std::string painted_content(const Document& document) {
  const std::string page = object_text(document, 3);
  std::string joined;
  const auto list = page.find("/Contents [");
  // A page that nothing was painted on keeps /Contents as the single reference 4 0 R, without a
  // bracket. The result is then empty and counts as no painting.
  if (list == std::string::npos) return joined;
  const std::string refs = page.substr(list, page.find(']', list) - list);
  // The streams are joined by object number, not in the order the page draws them, so the text is
  // good for counting operators but not for following the drawing.
  for (std::uint32_t number = 5; number < 400; ++number) {
    // The space before the number keeps 5 from matching inside 15. It also passes over the entry
    // right after the bracket, which has no space before it.
    if (number == 4 || !holds(refs, " " + std::to_string(number) + " 0 R")) continue;
    auto stream = document.store().get_object(syntax::ObjectId{number, 0});
    if (!stream || !*stream || !(**stream)->as_stream()) continue;
    auto bytes = cos::decode_stream(document.store().reader(), *(**stream)->as_stream(), std::nullopt);
    if (bytes) joined += *bytes;
  }
  return joined;
}

TEST(FieldFlatteningTest, PagesDrawAsBeforeAndTheFieldsLeaveTheForm) {
  const std::string base = fixture_bytes(form_page({}));
  Document document = open_document(base);
  // A field named by itself and through its widget, and one named twice, count once.
  auto record = flatten(document, {field(10), widget(11), field(20), field(10)});
  ASSERT_TRUE(record) << record.error();
  // Four ids come down to two fields, as widget 11 leads to its parent 20. A field goes with all
  // its widgets even when one of them was named, so 14 is reported next to 11.
  EXPECT_EQ(record->flattened_fields, (std::vector<NamedField>{{field(10), "one"}, {field(20), "two"}}));
  EXPECT_EQ(record->flattened_untagged, (std::vector<ElementId>{widget(10), widget(11), widget(14)}));
  EXPECT_EQ(record->touched, std::vector<ElementId>{page_id(3)});
  EXPECT_TRUE(record->left_without_appearance.empty());
  EXPECT_TRUE(record->removes_data);
  EXPECT_TRUE(record->xfa_dropped);

  // The widget no page lists goes with its field, unpainted.
  for (const std::uint32_t gone : {10, 11, 14, 20}) EXPECT_EQ(object_text(document, gone), "none") << gone;
  EXPECT_TRUE(holds(object_text(document, 3), "/Annots [12 0 R 13 0 R 15 0 R]")) << object_text(document, 3);
  // One Do belongs to widget 10 and one to widget 11; a third would mean that the unlisted widget
  // 14 had been painted.
  EXPECT_EQ(count_of(painted_content(document), " Do"), 2u) << painted_content(document);
  const std::string acroform = object_text(document, 5);
  EXPECT_TRUE(holds(acroform, "/Fields [21 0 R 13 0 R 15 0 R]")) << acroform;
  // The order was 10, 20, 15. Entries of the fields that left must go too, or the order would
  // point at deleted objects.
  EXPECT_TRUE(holds(acroform, "/CO [15 0 R]")) << acroform;
  EXPECT_FALSE(holds(acroform, "/XFA")) << acroform;

  const kit::TempDir dir;
  const fs::path before = dir.path() / "before.pdf";
  const fs::path after = dir.path() / "after.pdf";
  kit::write_file(before, base);
  const std::string saved = base + saved_update(document);
  kit::write_file(after, saved);
  // qpdf exits with 0 when it finds neither errors nor warnings, so damage in the appended part,
  // such as a wrong offset, fails here.
  const auto checked = kit::run_command({"qpdf", "--check", after.string()});
  EXPECT_EQ(checked.exit_code, 0) << checked.output;
  const kit::Grey was = pdfium_render(base);
  const kit::Grey now = pdfium_render(saved);
  // The loop below reads both pictures with one index, so their sizes must be known to match
  // before it runs.
  ASSERT_EQ(was.values.size(), now.values.size());
  EXPECT_FALSE(was.values.empty());
  std::size_t differing = 0;
  // A difference of one grey level is let through: 76 against 77 counts as the same, 76 against 78
  // as a changed pixel.
  for (std::size_t i = 0; i < was.values.size(); ++i) differing += std::abs(was.values[i] - now.values[i]) > 1 ? 1 : 0;
  EXPECT_EQ(differing, 0u) << "PDFium";
  for (const kit::Renderer renderer : {kit::Renderer::Pdftoppm, kit::Renderer::Mutool}) {
    SCOPED_TRACE(renderer == kit::Renderer::Pdftoppm ? "pdftoppm" : "mutool");
    const auto was = kit::render_page(renderer, before, 1);
    const auto now = kit::render_page(renderer, after, 1);
    ASSERT_TRUE(was && now);
    ASSERT_EQ(was->width, now->width);
    // The empty list excuses no area, so the places where the widgets stood are compared like the
    // rest of the page.
    EXPECT_EQ(kit::changed_pixels_outside(*was, *now, {}), 0u);
  }
}

TEST(FieldFlatteningTest, MissingAppearancesAreDrawnFirstAndRadioGroupsStayWhole) {
  {
    SCOPED_TRACE("a text field without an appearance");
    const std::string base = fixture_bytes(form_page({}));
    Document document = open_document(base);
    // Field 15 has /V and /DA but no /AP, so an appearance has to be made from the value before
    // there is anything to paint.
    auto record = flatten(document, {field(15)});
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(object_text(document, 15), "none");
    EXPECT_EQ(count_of(painted_content(document), " Do"), 1u);
    const kit::TempDir dir;
    const fs::path after = dir.path() / "after.pdf";
    kit::write_file(after, base + saved_update(document));
    // Object 15 is deleted by now, so pdftotext can find the word in the page's own content alone,
    // which shows that the value was painted as text and not just as a shape.
    const auto text = kit::run_command({"pdftotext", after.string(), "-"});
    EXPECT_TRUE(holds(text.output, "Drawn")) << text.output;
    EXPECT_TRUE(record->xfa_dropped);
  }
  {
    SCOPED_TRACE("a radio group without one, alone");
    Document document = open_document(fixture_bytes(form_page({})));
    const std::string acroform = object_text(document, 5);
    // The journal's length is taken before the op, so that a write recorded there shows even if
    // the objects read the same afterwards.
    const std::size_t records = document.store().journal().size();
    auto record = flatten(document, {field(21)});
    ASSERT_TRUE(record) << record.error();
    // This is a success that does nothing: the widget is reported, no page is touched, and the
    // form keeps its XFA part because no field has left it.
    EXPECT_EQ(record->left_without_appearance, std::vector<ElementId>{widget(12)});
    EXPECT_TRUE(record->touched.empty());
    EXPECT_FALSE(record->removes_data);
    EXPECT_EQ(document.store().journal().size(), records);
    EXPECT_EQ(object_text(document, 5), acroform);
  }
  {
    SCOPED_TRACE("beside a field that flattens");
    Document document = open_document(fixture_bytes(form_page({})));
    // A group that cannot go does not hold back the others. Field 10 is flattened, while 21 and
    // its widget 12 both stay, so the group is not split.
    auto record = flatten(document, {field(21), field(10)});
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->left_without_appearance, std::vector<ElementId>{widget(12)});
    EXPECT_EQ(record->flattened_fields, (std::vector<NamedField>{{field(10), "one"}}));
    EXPECT_NE(object_text(document, 21), "none");
    EXPECT_NE(object_text(document, 12), "none");
  }
}

TEST(FieldFlatteningTest, EveryReaderDrawingFieldsMeansTheyAreDrawnAgain) {
  // The radio button gets its appearances here because the second call has to flatten group 21,
  // which would otherwise be left behind.
  Document document = open_document(fixture_bytes(form_page({.radio_drawn = true, .need_appearances = true})));
  auto first = flatten(document, {field(10)});
  ASSERT_TRUE(first) << first.error();
  // The red appearance 30 was replaced by one drawn for the value before painting.
  const std::string page = object_text(document, 3);
  EXPECT_FALSE(holds(page, "30 0 R")) << page;
  EXPECT_TRUE(first->xfa_dropped);
  // Fields 20, 21 and 15 are still there to be drawn by a reader, so the flag stays for them.
  EXPECT_TRUE(holds(object_text(document, 5), "/NeedAppearances true"));

  // Once only the signature field remains, the form stops claiming the rest.
  auto rest = flatten(document, {field(20), field(21), field(15)});
  ASSERT_TRUE(rest) << rest.error();
  // The XFA part went with the first call. The record tells what its own op did, so the second one
  // reports no drop.
  EXPECT_FALSE(rest->xfa_dropped);
  EXPECT_TRUE(rest->left_without_appearance.empty());
  const std::string acroform = object_text(document, 5);
  EXPECT_TRUE(holds(acroform, "/Fields [13 0 R]")) << acroform;
  // The order began as 10, 20, 15 and has now lost all three. Once empty, it is removed together
  // with its key instead of being left as [].
  for (const std::string key : {"/CO", "/XFA", "/NeedAppearances"}) EXPECT_FALSE(holds(acroform, key)) << acroform;
  EXPECT_TRUE(holds(object_text(document, 3), "/Annots [13 0 R]")) << object_text(document, 3);
}

TEST(FieldFlatteningTest, TheIntentDecidesWhatIsPaintedNotWhatLeaves) {
  // The count is 1 for widget 10, which has /F 4 in each row and is painted under both intents,
  // plus 1 when the flags let widget 11 through. Print needs the Print bit (4), so /F 0 gives 1
  // and /F 4 gives 2. View skips Hidden (2) and NoView (32), so /F 36, which is 32 + 4, gives 1
  // although that widget would print.
  const struct Row {
    FlattenIntent intent;
    std::string flags;
    std::size_t painted;
  } rows[] = {
      {FlattenIntent::Print, "/F 0", 1},
      {FlattenIntent::Print, "/F 4", 2},
      {FlattenIntent::View, "/F 36", 1},  // Print and NoView
      {FlattenIntent::View, "/F 2", 1},   // Hidden
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    Document document = open_document(fixture_bytes(form_page({.two_flags = row.flags})));
    auto record = flatten(document, {field(10), field(20)}, row.intent);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(count_of(painted_content(document), " Do"), row.painted);
    // Removal does not depend on painting: a widget that the intent skips is deleted with its
    // field all the same.
    for (const std::uint32_t gone : {10, 11, 14, 20}) EXPECT_EQ(object_text(document, gone), "none") << gone;
  }
}

TEST(FieldFlatteningTest, RefusalsComeBeforeAnyChange) {
  // The first two rows put field 10, which could be flattened, ahead of the one that is refused.
  // An op that worked through the ids one by one would have changed 10 before it failed. The
  // message repeats the id as given, so object 13 reads f13.0 in one row and a13.0 in another.
  const struct Row {
    std::vector<ElementId> fields;
    std::string refusal;
  } rows[] = {
      {{field(10), field(99)}, "unknown-field: no field of the document is f99.0"},
      {{field(10), field(13)}, "field-is-signature: field f13.0 is a signature field, which is never flattened"},
      {{widget(13)}, "field-is-signature: field a13.0 is a signature field, which is never flattened"},
      {{widget(3)}, "unknown-field: no field of the document is a3.0"},
  };
  for (const Row& row : rows) {
    Document document = open_document(fixture_bytes(form_page({})));
    const std::size_t records = document.store().journal().size();
    auto record = flatten(document, row.fields);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), row.refusal);
    EXPECT_EQ(document.store().journal().size(), records);
  }
  Document document = open_document(fixture_bytes(form_page({})));
  // An empty list is no refusal but a success that touches nothing.
  auto empty = flatten(document, {});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->touched.empty());
  EXPECT_FALSE(empty->removes_data);
}

// The tree's and the form's parts kept in other shapes: each is rewritten where it
// lives, and nothing else is.
TEST(FieldFlatteningTest, TheFormIsTidiedWhereverItsPartsLive) {
  // Field 20 with its widget 10 leaves in each row and field 11 stays, so a list must lose 20 and
  // 10 and keep 11.
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 11 0 R] >>";
  const std::string one = "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [0 0 10 10] /F 4 >>";
  const std::string other = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (other) /Rect [20 0 30 10] /F 4 >>";
  // A direct form is rewritten inside catalog 1. Arrays that are objects of their own are
  // rewritten in place, so form 5 still refers to 6 and 7, while 7 loses widget 10 as well as
  // field 20. In the loop, 20 and 21 name each other as /Parent, so a walk upwards has to stop by
  // itself; 21 stays in /Fields with empty /Kids.
  const struct Row {
    std::string name;
    Objects objects;
    // The texts are compared whole, so they also hold what must not change, such as array 7 in the
    // last row.
    std::map<std::uint32_t, std::string> expected;  // object to its text after
    bool xfa_dropped = false;
  } rows[] = {
      {"a direct form, its order direct",
       {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R 11 0 R] /CO [20 0 R 11 0 R] "
            "/XFA (x) >> >>"},
        {20, "<< /FT /Tx /T (a) /Kids [10 0 R] >>"}},
       {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [11 0 R] /CO [11 0 R] >> >>"}},
       true},
      {"Kids, Fields and CO as arrays of their own",
       {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>"},
        {5, "<< /Fields 6 0 R /CO 7 0 R >>"},
        {6, "[20 0 R 11 0 R]"},
        {7, "[11 0 R 10 0 R 20 0 R]"},
        {20, "<< /FT /Tx /T (a) /Kids 8 0 R >>"},
        {8, "[10 0 R]"}},
       {{5, "<< /Fields 6 0 R /CO 7 0 R >>"}, {6, "[11 0 R]"}, {7, "[11 0 R]"}, {8, "[]"}}},
      {"a Parent loop above the field",
       {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>"},
        {5, "<< /Fields [21 0 R 11 0 R] >>"},
        {20, "<< /FT /Tx /T (a) /Parent 21 0 R /Kids [10 0 R] >>"},
        {21, "<< /T (b) /Parent 20 0 R /Kids [20 0 R] >>"}},
       {{5, "<< /Fields [21 0 R 11 0 R] >>"}, {21, "<< /T (b) /Parent 20 0 R /Kids [] >>"}}},
      {"an order that lists none of them",
       {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>"},
        {5, "<< /Fields [20 0 R 11 0 R] /CO 7 0 R >>"},
        {7, "[11 0 R]"},
        {20, "<< /FT /Tx /T (a) /Kids [10 0 R] >>"}},
       {{5, "<< /Fields [11 0 R] /CO 7 0 R >>"}, {7, "[11 0 R]"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Objects objects = row.objects;
    // These four objects are shared by the rows and set last, so they would replace a row's own 2,
    // 3, 10 or 11.
    objects[2] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[3] = page;
    objects[10] = one;
    objects[11] = other;
    Document document = open_document(fixture_bytes(objects));
    auto record = flatten(document, {field(20)});
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->xfa_dropped, row.xfa_dropped);
    EXPECT_EQ(object_text(document, 10), "none");
    EXPECT_EQ(object_text(document, 20), "none");
    for (const auto& [number, text] : row.expected) EXPECT_EQ(object_text(document, number), text) << number;
  }
}

TEST(FieldFlatteningTest, TidyingWritesOnlyWhatChanges) {
  Document document = open_document(fixture_bytes(form_page({})));
  const std::size_t records = document.store().journal().size();
  // Object 99 is not in the form, so no list loses an entry and the XFA part is all there is to
  // drop.
  auto tidied = tidy_acroform(document.store(), {syntax::ObjectId{99, 0}});
  ASSERT_TRUE(tidied);
  EXPECT_TRUE(*tidied);  // fields remain: the XFA part goes
  EXPECT_FALSE(holds(object_text(document, 5), "/XFA"));
  EXPECT_TRUE(holds(object_text(document, 5), "/CO [10 0 R 20 0 R 15 0 R]"));
  const std::size_t after = document.store().journal().size();
  EXPECT_GT(after, records);
  ASSERT_TRUE(tidy_acroform(document.store(), {syntax::ObjectId{99, 0}}));
  // The second call finds nothing left to change; a needless rewrite of the form would make the
  // journal longer.
  EXPECT_EQ(document.store().journal().size(), after);

  syntax::Array list{syntax::Object(syntax::ObjectId{1, 0}), syntax::Object(std::int64_t{7}),
                     syntax::Object(syntax::ObjectId{2, 0}), syntax::Object(syntax::ObjectId{1, 1})};
  // References match by number and generation. From [1 0 R, 7, 2 0 R, 1 1 R] just 1 0 R is taken
  // out: 7 is no reference, 1 1 R has another generation, and 3 0 in the set matches nothing. The
  // rest keep their order.
  remove_references_in_set(list, {syntax::ObjectId{1, 0}, syntax::ObjectId{3, 0}});
  EXPECT_EQ(list, (syntax::Array{syntax::Object(std::int64_t{7}), syntax::Object(syntax::ObjectId{2, 0}),
                                 syntax::Object(syntax::ObjectId{1, 1})}));
}

}  // namespace field_flattening
}  // namespace
}  // namespace osmirapdf::ops
