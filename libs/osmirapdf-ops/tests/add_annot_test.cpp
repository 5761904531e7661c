// Adding annotations and redaction marks: the dictionary as written with its common
// and own keys, the popup a note gets, the file an attachment embeds, the refusals
// that leave the document as it was, and the opacity an annotation shows.

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/ops/annotations/annot_spec_checks.hpp"
#include "osmirapdf/ops/annotations/execute.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace adding {

namespace colour = content::colour;
namespace spec = build::annot_spec;
using build::Point;
using records::IdKind;
using records::PathStep;
using testing::object_text;
using testing::run;

// Ids here have generation 0, as the fixture's objects do.
ElementId page_id(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }
ElementId annot_id(std::uint32_t number) { return ElementId::of_object(IdKind::Annot, {number, 0}); }

// Page 3 upright, page 4 turned a quarter, page 5 holding a widget and a note; page 6
// is written inside the page tree, and 20 is a page the tree does not hold.
std::map<std::uint32_t, std::string> pages() {
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R << /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] >>] "
          "/Count 4 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 >>"},
      {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [10 0 R 11 0 R] >>"},
      {10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (w) /Rect [0 0 9 9] /P 5 0 R >>"},
      {11, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /P 5 0 R >>"},
      {20, "<< /Type /Page /MediaBox [0 0 612 792] >>"},
  };
}

// Without the builder the appearance service isn't set, which the refusal test uses to provoke
// appearance-unavailable. The header sets the PDF version, on which the writing of /CA depends.
Document open_pages(bool with_builder = true, std::string header = "%PDF-1.7\n") {
  ::osmirapdf::testing::PdfFixture pdf(std::move(header));
  for (const auto& [number, body] : pages()) pdf.object(number, body);
  pdf.table("/Size 40 /Root 1 0 R");
  DocumentServices services = testing::ops_services();
  if (with_builder) services.appearance = build::appearance_builder();
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), services);
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// Throws if the record lists no created annotation, so callers assert first that the operation
// succeeded.
std::uint32_t created_number(const OpChangeRecord& record) {
  return record.created_annotations.at(0).holder_object()->number;
}

// The new annotation as written, its appearance's number shown as N.
std::string annot_text(const Document& document, const OpChangeRecord& record) {
  // Relies on the appearance being numbered just before its annotation: for annotation 41, "/AP <<
  // /N 40 0 R >>" becomes "/AP << /N N >>". With any other number the text stays as it is, and the
  // expectations that contain "/N N" fail.
  const std::uint32_t number = created_number(record);
  std::string dict = object_text(document, number);
  const std::string ap = "/AP << /N " + std::to_string(number - 1) + " 0 R >>";
  const std::size_t at = dict.find(ap);
  if (at != std::string::npos) dict.replace(at, ap.size(), "/AP << /N N >>");
  return dict;
}

// Fields not named here keep their defaults, so a test sets just the common keys it is about.
AddAnnot add_on(std::uint32_t page, build::AnnotSpec annot) {
  return AddAnnot{.page = page_id(page), .spec = std::move(annot)};
}

// Corners in the order upper-left, upper-right, lower-left, lower-right, the same order in which
// /QuadPoints is expected.
const build::Quad kWord{Point{10, 20}, Point{30, 20}, Point{10, 10}, Point{30, 10}};

TEST(AddAnnotTest, AHighlightIsWrittenWithItsCommonAndOwnKeysInOrder) {
  Document document = open_pages();
  AddAnnot args = add_on(3, spec::TextMarkup{build::TextMarkupKind::Highlight, {kWord}});
  args.common.contents = "see here";
  args.common.author = "Ann";
  args.common.subject = "Typo";
  args.common.created = syntax::parse_pdf_date("D:20240229120000Z");
  args.common.modified = syntax::parse_pdf_date("D:20240301000000Z");
  args.common.color = colour::Rgb{1, 1, 0};
  args.common.opacity = 0.5;
  args.nm = "h-1";
  auto record = run<OpKind::AddAnnot>(document, args);
  ASSERT_TRUE(record) << record.error();
  const std::string text = annot_text(document, *record);
  // The prefix stops at the key /Rect, so the rectangle's value isn't pinned by this test.
  EXPECT_EQ(text.substr(0, 41), "<< /Type /Annot /Subtype /Highlight /Rect");
  // One string covers presence and order together: the common keys come first, /F closes them, and
  // the highlight's own /QuadPoints ends the dictionary. A key moved or added in between fails the
  // test.
  EXPECT_NE(text.find(" /P 3 0 R /AP << /N N >> /Contents (see here) /T (Ann) /Subj (Typo) /NM (h-1) "
                      "/CreationDate (D:20240229120000Z) /M (D:20240301000000Z) /C [1 1 0] /CA 0.5 /F 4 "
                      "/QuadPoints [10 20 30 20 10 10 30 10] >>"),
            std::string::npos)
      << text;
  // The page is what counts as touched; the new annotation is reported apart, in
  // created_annotations.
  EXPECT_EQ(record->touched, std::vector<ElementId>{page_id(3)});
  EXPECT_EQ(record->created_annotations.size(), 1U);
  EXPECT_TRUE(record->attachments_added.empty());
  // Page 3 had no /Annots, so the array is created in the page dictionary, with the new annotation
  // as its one entry.
  EXPECT_EQ(object_text(document, 3), "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" +
                                          std::to_string(created_number(*record)) + " 0 R] >>");
}

TEST(AddAnnotTest, OpacityIsWrittenBelowOneAndNeverInPdf2) {
  struct Row {
    const char* header;
    double opacity;
    bool ca;
  };
  // Full opacity is left out even in 1.7, 0.5 is written there, and the same 0.5 is left out under
  // a 2.0 header.
  for (const Row row : {Row{"%PDF-1.7\n", 1, false}, Row{"%PDF-1.7\n", 0.5, true}, Row{"%PDF-2.0\n", 0.5, false}}) {
    Document document = open_pages(true, row.header);
    AddAnnot args = add_on(3, spec::Caret{{10, 10, 20, 20}, {}});
    args.common.opacity = row.opacity;
    auto record = run<OpKind::AddAnnot>(document, args);
    ASSERT_TRUE(record) << record.error();
    // The search is case-sensitive, so the subtype /Caret doesn't count as /CA.
    EXPECT_EQ(annot_text(document, *record).find("/CA") != std::string::npos, row.ca) << row.header << row.opacity;
  }
}

TEST(AddAnnotTest, ANoteGetsAPopupBesideItsPointOnTheDisplayedPage) {
  struct Row {
    std::uint32_t page;
    build::WirePoint at;
    std::string popup_rect;
  };
  // The popup is 180 wide and 120 high, starts 20 to the right of the point and hangs down from
  // it: (100, 700) gives x from 120 to 300 and y from 580 to 700. At x 600 it would reach 800 on a
  // page 612 wide, so it ends at the point instead, from 420 to 600. At y 10 it would go down to
  // -110, so it is moved up to stand on 0. On the turned page, displayed right is up the page and
  // displayed down is to its right, hence y from 120 to 300 and x from 100 to 220.
  const std::vector<Row> rows{
      {3, {100, 700}, "[120 580 300 700]"},  // to the right
      {3, {600, 700}, "[420 580 600 700]"},  // no room on the right: to the left
      {3, {100, 10}, "[120 0 300 120]"},     // kept on the page
      // A quarter turn: 180 wide on the displayed page is 180 high on the page.
      {4, {100, 100}, "[100 120 220 300]"},
  };
  for (const Row& row : rows) {
    Document document = open_pages();
    AddAnnot args = add_on(row.page, spec::Note{row.at, build::NoteIcon::Comment, true});
    args.common.contents = "hello";
    auto record = run<OpKind::AddAnnot>(document, args);
    ASSERT_TRUE(record) << record.error();
    const std::uint32_t note = created_number(*record);
    const std::string text = annot_text(document, *record);
    // Flags 28 are 4, 8 and 16: print, no zoom and no rotate. The popup takes the number after its
    // note's, and the note's reference to it is the last key.
    EXPECT_NE(text.find("/Contents (hello) /F 28 /Name /Comment /Open true /Popup " + std::to_string(note + 1) +
                        " 0 R >>"),
              std::string::npos)
        << text;
    // Note and popup point at each other through /Popup and /Parent, and the popup repeats the
    // note's contents, flags and open state.
    EXPECT_EQ(object_text(document, note + 1),
              "<< /Type /Annot /Subtype /Popup /Rect " + row.popup_rect + " /P " + std::to_string(row.page) +
                  " 0 R /Parent " + std::to_string(note) + " 0 R /Open true /F 28 /Contents (hello) >>");
    // The popup isn't reported as created; the record names the note alone, although both are
    // entered in the page's /Annots, the note first.
    EXPECT_EQ(record->created_annotations, std::vector<ElementId>{annot_id(note)});
    EXPECT_NE(object_text(document, row.page).find("/Annots [" + std::to_string(note) + " 0 R " +
                                                   std::to_string(note + 1) + " 0 R]"),
              std::string::npos);
  }

  // Only notes get one unasked; any kind gets the one asked for.
  Document document = open_pages();
  // The same ink is added twice to one document, first bare and then with a popup, so the popup
  // request is the one difference between the two results.
  AddAnnot ink = add_on(3, spec::Ink{{{{Point{1, 1}, Point{9, 9}}, std::nullopt}}});
  auto bare = run<OpKind::AddAnnot>(document, ink);
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(annot_text(document, *bare).find("/Popup"), std::string::npos);
  ink.common.popup = PopupSpec{{1, 2, 3, 4}, false};
  auto asked = run<OpKind::AddAnnot>(document, ink);
  ASSERT_TRUE(asked) << asked.error();
  // Compares up to /P and stops before the keys that follow it, so this checks that the asked
  // rectangle is taken as given, with no placing beside the annotation.
  EXPECT_EQ(object_text(document, created_number(*asked) + 1).substr(0, 56),
            "<< /Type /Annot /Subtype /Popup /Rect [1 2 3 4] /P 3 0 R");
}

// With no contents given, a standard stamp gets its label, a dynamic one its lines joined by a
// space, and an attachment its file name. Contents that are given win over the default, as the
// Void stamp with "mine" shows.
TEST(AddAnnotTest, StampsAndAttachmentsGetTheirDefaultContents) {
  const syntax::Bytes file{'h', 'i'};
  struct Row {
    const char* name;
    build::AnnotSpec annot;
    std::optional<std::string> contents;
    std::string expected;
  };
  spec::FileAttachment attachment{{50, 50}, build::FileAttachmentIcon::Tag, {}};
  // The spec carries an id made from the bytes, not the bytes themselves.
  attachment.file.file = blob_id(file);
  attachment.file.name = "notes.txt";
  attachment.file.mime = "text/plain";
  const std::vector<Row> rows{
      {"standard", spec::Stamp{{0, 0, 90, 30}, 0, build::stamp_kind::Standard{build::StandardStamp::NotForPublicRelease}},
       std::nullopt, "/Contents (Not for public release) /F 4 /Name /NotForPublicRelease"},
      {"dynamic", spec::Stamp{{0, 0, 90, 30}, 0, build::stamp_kind::Dynamic{build::DynamicStamp{{"Seen", "by Ann"}, {}}}},
       std::nullopt, "/Contents (Seen by Ann) /F 4 /OSMR_Lines"},
      {"given", spec::Stamp{{0, 0, 90, 30}, 0, build::stamp_kind::Standard{build::StandardStamp::Void}}, "mine",
       "/Contents (mine) /F 4 /Name /Void"},
      {"attachment", attachment, std::nullopt, "/Contents (notes.txt) /F 28 /Name /Tag /FS "},
  };
  for (const Row& row : rows) {
    Document document = open_pages();
    // The bytes have to be among the document's edit inputs before the operation runs; an
    // attachment whose file isn't there is refused as unknown-blob.
    document.edit_inputs().blobs[blob_id(file)] = std::make_shared<const syntax::Bytes>(file);
    AddAnnot args = add_on(3, row.annot);
    args.common.contents = row.contents;
    auto record = run<OpKind::AddAnnot>(document, args);
    ASSERT_TRUE(record) << row.name << record.error();
    const std::string text = annot_text(document, *record);
    EXPECT_NE(text.find(row.expected), std::string::npos) << row.name << ": " << text;
    // As a plain substring, /AF would also match /AFRelationship, so this checks that neither key
    // is in the annotation. The relationship belongs in the file specification, checked below.
    EXPECT_EQ(text.find("/AF"), std::string::npos) << row.name;
    if (std::holds_alternative<spec::FileAttachment>(row.annot)) {
      ASSERT_EQ(record->attachments_added.size(), 1U);
      // The record names the file specification object, and it must be the very one the
      // annotation's /FS refers to.
      const std::uint32_t filespec = record->attachments_added[0].holder_object()->number;
      EXPECT_NE(text.find("/FS " + std::to_string(filespec) + " 0 R"), std::string::npos);
      const std::string spec_text = object_text(document, filespec);
      EXPECT_NE(spec_text.find("(notes.txt)"), std::string::npos) << spec_text;
      EXPECT_NE(spec_text.find("/AFRelationship /Unspecified"), std::string::npos) << spec_text;
    }
  }
}

TEST(AddAnnotTest, AGroupMemberRepliesToAnAnnotationOnItsPage) {
  Document document = open_pages();
  AddAnnot args = add_on(5, spec::Caret{{10, 10, 20, 20}, {}});
  args.common.group_with = annot_id(11);
  auto record = run<OpKind::AddAnnot>(document, args);
  ASSERT_TRUE(record) << record.error();
  // The reply keys come after the caret's own /Sy and end the dictionary, as the closing brackets
  // in the expected text require.
  EXPECT_NE(annot_text(document, *record).find("/Sy /None /IRT 11 0 R /RT /Group >>"), std::string::npos);
}

TEST(AddAnnotTest, RefusalsLeaveTheDocumentAsItWas) {
  const double inf = std::numeric_limits<double>::infinity();
  // The page written inside the /Kids array has no object number, so it is named by the path from
  // its holder: object 2, then Kids, then index 3, the fourth entry counting from 0.
  const ElementId direct = ElementId::of_object(IdKind::Page, {2, 0}, {PathStep::name("Kids"), PathStep::index(3)});
  auto caret = [](std::uint32_t page) { return add_on(page, spec::Caret{{10, 10, 20, 20}, {}}); };
  // Everything but the popup's rectangle is valid here, so the refusal can come from nothing else.
  auto with_popup = caret(3);
  with_popup.common.popup = PopupSpec{{0, 0, inf, 4}, false};
  // Annotation 11 exists but lies on page 5, while the caret goes to page 3.
  auto other_page = caret(3);
  other_page.common.group_with = annot_id(11);
  // Annotation 10 is on the right page, so what refuses this row is its being a widget.
  auto widget = caret(5);
  widget.common.group_with = annot_id(10);
  auto direct_page = caret(3);
  direct_page.page = direct;
  // The name is set but no file is put among the edit inputs, so the lookup of its id fails.
  spec::FileAttachment unsent{{1, 1}, {}, {}};
  unsent.file.name = "x";
  struct Row {
    const char* name;
    AddAnnot args;
    bool builder;
    std::string refusal;
  };
  const std::string geometry = std::string("invalid-op: ") + std::string(kBadAnnotGeometry);
  const std::vector<Row> rows{
      {"popup at infinity", with_popup, true, geometry},
      {"polygon of two", add_on(3, spec::Poly{build::PolyKind::Polygon, {Point{}, Point{1, 1}}, {}, std::nullopt, {}}), true, geometry},
      {"no builder", caret(3), false, "appearance-unavailable: no appearance can be drawn here"},
      {"page not in the tree", caret(20), true, "unknown-page"},
      {"direct page", direct_page, true, "direct-page"},
      {"group on another page", other_page, true, "invalid-op: a group's annotations are on one page"},
      {"group with a widget", widget, true, "annotation-not-editable"},
      {"group with nothing", [&] {
         auto args = caret(3);
         // The fixture has no object 33.
         args.common.group_with = annot_id(33);
         return args;
       }(), true, "unknown-annotation"},
      {"file not sent", add_on(3, unsent), true, "unknown-blob"},
      {"redaction mark", add_on(3, spec::Redact{build::redact_area::Area{{0, 0, 9, 9}}, {}}), true,
       "invalid-op: a redaction mark is made with markRedaction"},
  };
  for (const Row& row : rows) {
    Document document = open_pages(row.builder);
    // Pages 3 and 5 would show a changed /Annots. The fixture has no object 21, so its text is
    // compared to notice one written under that number.
    const std::string before = object_text(document, 3) + object_text(document, 5) + object_text(document, 21);
    auto record = run<OpKind::AddAnnot>(document, row.args);
    ASSERT_FALSE(record) << row.name;
    // The refusal is compared as a prefix, so a row may give just the error's kind and leave out
    // the details after it.
    EXPECT_EQ(record.error().substr(0, row.refusal.size()), row.refusal) << row.name << ": " << record.error();
    EXPECT_EQ(object_text(document, 3) + object_text(document, 5) + object_text(document, 21), before) << row.name;
  }
}

// The page an addition names is looked for in the tree as it is now, whatever moved,
// went or came back since the last addition.
TEST(AddAnnotTest, PagesMovedDeletedInsertedOrUndoneBetweenTwoAdditionsAreFoundWhereTheyAre) {
  Document document = open_pages();
  const auto caret = [](const ElementId& page) {
    // The 3 is a placeholder, replaced on the next line; add_on takes a number, while an inserted
    // page is known by its id.
    AddAnnot args = add_on(3, spec::Caret{{10, 10, 20, 20}, {}});
    args.page = page;
    return args;
  };
  // An addition that succeeds is a step for undo. The undo calls below count on a refused addition
  // leaving no step, or they would take back the wrong operation.
  const auto adds = [&](const ElementId& page) { return run<OpKind::AddAnnot>(document, caret(page)).has_value(); };
  ASSERT_TRUE(adds(page_id(3)));
  ASSERT_TRUE(run<OpKind::MovePages>(document, MovePages{{page_id(3)}, PagePosition(PageEnd{})}));
  EXPECT_TRUE(adds(page_id(3))) << "moved";
  ASSERT_TRUE(run<OpKind::DeletePages>(document, DeletePages{{page_id(4)}, {}}));
  EXPECT_FALSE(adds(page_id(4))) << "deleted";
  const auto inserted = run<OpKind::InsertBlankPages>(
      document, InsertBlankPages{PagePosition(PageStart{}), 1, PageSize{612, 792}, Angle{0}});
  ASSERT_TRUE(inserted) << inserted.error();
  // The blank page's id isn't known beforehand, so it is read from the insertion's record.
  const ElementId blank = inserted->touched.at(0);
  EXPECT_TRUE(adds(blank)) << "inserted";
  // The refused addition to page 4 left nothing to take back, so the latest two steps are the
  // addition to the blank page and its insertion.
  ASSERT_TRUE(osmirapdf::undo(document));  // the addition
  ASSERT_TRUE(osmirapdf::undo(document));  // the insertion
  EXPECT_FALSE(adds(blank)) << "insertion undone";
  ASSERT_TRUE(osmirapdf::undo(document));  // the deletion
  // Follows the undo directly, with no addition between them, so the deletion is still there to be
  // redone.
  ASSERT_TRUE(osmirapdf::redo(document));
  EXPECT_FALSE(adds(page_id(4))) << "deletion redone";
  ASSERT_TRUE(osmirapdf::undo(document));
  EXPECT_TRUE(adds(page_id(4))) << "deletion undone";
}

TEST(AddAnnotTest, ARedactionMarkIsRedWhateverItsFill) {
  Document document = open_pages();
  // These corners go round the outline from the lower left, unlike kWord's. The mark below is
  // still expected with [10 20 30 20 10 10 30 10], so the order is changed on writing.
  const build::Quad polygon_order{Point{10, 10}, Point{30, 10}, Point{30, 20}, Point{10, 20}};
  auto text = run<OpKind::MarkRedaction>(
      document, MarkRedaction{page_id(3), build::redact_area::Text{{polygon_order}}, {{0, 0, 255}, "Withheld", true},
                              "Ann", "r-1"});
  ASSERT_TRUE(text) << text.error();
  const std::string mark = annot_text(document, *text);
  EXPECT_EQ(mark.substr(0, 38), "<< /Type /Annot /Subtype /Redact /Rect");
  // The fill (0, 0, 255) ends up in /IC as [0 0 1], each part divided by 255, while the mark's own
  // /C stays red. The overlay text is set in white, 1 g, with font size 0, which in PDF means a
  // size fitted to the box.
  EXPECT_NE(mark.find(" /P 3 0 R /AP << /N N >> /T (Ann) /NM (r-1) /C [1 0 0] /F 4 "
                      "/QuadPoints [10 20 30 20 10 10 30 10] /IC [0 0 1] "
                      "/OverlayText (Withheld) /Repeat true /DA (/Helv 0 Tf 1 g) >>"),
            std::string::npos)
      << mark;
  EXPECT_EQ(text->touched, std::vector<ElementId>{page_id(3)});

  auto area = run<OpKind::MarkRedaction>(
      document, MarkRedaction{page_id(3), build::redact_area::Area{{0, 0, 50, 50}}, {}, std::nullopt, std::nullopt});
  ASSERT_TRUE(area) << area.error();
  const std::string area_mark = annot_text(document, *area);
  // With nothing given, the fill is black, and /Repeat and /DA are written even though there is no
  // overlay text. Author and name are left out, as their optional values are empty.
  EXPECT_NE(area_mark.find("/P 3 0 R /AP << /N N >> /C [1 0 0] /F 4 /IC [0 0 0] /Repeat false "
                           "/DA (/Helv 0 Tf 1 g) >>"),
            std::string::npos)
      << area_mark;
  // A redaction mark gets no default contents, unlike stamps and attachments.
  EXPECT_EQ(area_mark.find("/Contents"), std::string::npos);
  EXPECT_EQ(area_mark.find("/QuadPoints"), std::string::npos);
}

TEST(AddAnnotTest, TheOpacityShownIsReadFromCaOrTheAppearance) {
  // Form 30 names two graphics states: /A is the number 5, not a dictionary, and /G leads to an
  // opacity of 0.25. Object 31 is a plain dictionary with no resources.
  Document document = testing::open_with_objects(
      ::osmirapdf::testing::PdfFixture{}, 40,
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
       {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
       {30, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ExtGState << /A 5 /G 31 0 R >> >> "
            "/Length 0 >>\nstream\n\nendstream"},
       {31, "<< /ca 0.25 >>"}});
  const cos::Reader& reader = document.store().reader();
  struct Row {
    const char* dict;
    double opacity;
  };
  // A number in /CA decides when it lies within range, and one outside gives 1: -1 isn't raised to
  // 0. A /CA that isn't a number is ignored, and the appearance's graphics state is read instead,
  // giving 0.25. With neither to go by, as when /N leads to an object without resources, the
  // result is 1.
  const std::vector<Row> rows{
      {"<< /CA 0.4 >>", 0.4},
      {"<< /CA 1.5 >>", 1},
      {"<< /CA -1 >>", 1},
      {"<< /AP << /N 30 0 R >> >>", 0.25},
      {"<< /CA /Half /AP << /N 30 0 R >> >>", 0.25},
      {"<< /AP << /N 31 0 R >> >>", 1},
      {"<< >>", 1},
  };
  for (const Row& row : rows) {
    const syntax::Object parsed = ::osmirapdf::testing::parse(row.dict);
    ASSERT_TRUE(parsed.as_dictionary()) << row.dict;
    auto opacity = current_annot_opacity(reader, *parsed.as_dictionary());
    ASSERT_TRUE(opacity) << row.dict;
    EXPECT_DOUBLE_EQ(*opacity, row.opacity) << row.dict;
  }
  const syntax::Object parsed = ::osmirapdf::testing::parse("<< /AP << /N 30 0 R >> >>");
  auto states = appearance_resources(reader, *parsed.as_dictionary(), "ExtGState");
  ASSERT_TRUE(states);
  // Of the two entries in /ExtGState, the 5 under /A is dropped because it isn't a dictionary,
  // which leaves /G.
  EXPECT_EQ(states->size(), 1U);
}

}  // namespace adding
}  // namespace
}  // namespace osmirapdf::ops
