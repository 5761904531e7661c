// Changing annotations: the look drawn again from what the annotation holds, the
// lock flags of the annotation and its popup, moves, a new file for an attachment,
// and the refusals that leave the document as it was.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/ops/annotations/annot_reading.hpp"
#include "osmirapdf/ops/annotations/annot_spec_checks.hpp"
#include "osmirapdf/ops/annotations/execute.hpp"
#include "osmirapdf/ops/annotations/regenerate.hpp"
#include "osmirapdf/ops/annotations/update_annot.hpp"
#include "osmirapdf/ops/change/change_sets.hpp"
#include "osmirapdf/ops/change/report.hpp"
#include "osmirapdf/testing/objects.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "records.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {
// Named within, since a unity batch shares one anonymous namespace among its files.
namespace updating {

namespace colour = content::colour;
namespace spec = build::annot_spec;
namespace patch = build::annot_patch;
using build::Point;
using records::IdKind;
using testing::object_text;
using testing::run;

// The generation is 0 throughout, so annot(10) is the element that messages write as a10.0.
ElementId annot(std::uint32_t number) { return ElementId::of_object(IdKind::Annot, {number, 0}); }
ElementId page(std::uint32_t number) { return ElementId::of_object(IdKind::Page, {number, 0}); }

// Page 3 holds annotations of every case below; page 4 holds the popup of note 16,
// as some producers place it.
std::map<std::uint32_t, std::string> objects() {
  // Annotation flag 128 locks an annotation and 512 its contents only. Several objects are shaped
  // for one case: 19 keeps its /Rect in object 30, 20 has a string among its ink points, 21 has an
  // opacity above 1, and 28 names itself as its popup. Number 39 is not defined, for the lookup
  // that must fail.
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
          "/Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 16 0 R 17 0 R 18 0 R 19 0 R 20 0 R 21 0 R 22 0 R 23 0 R "
          "24 0 R 25 0 R 26 0 R 27 0 R 28 0 R] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [15 0 R] >>"},
      {10, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /F 128 /C [1 0 0] /Contents (c) >>"},
      {11, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /F 512 /C [1 0 0] /Contents (c) >>"},
      {12, "<< /Type /Annot /Subtype /Redact /Rect [10 10 50 50] /QuadPoints [10 50 50 50 10 10 50 10] "
           "/Contents (c) >>"},
      {13, "<< /Type /Annot /Subtype /Line /Rect [0 0 100 100] /L [10 10 90 90] /C [0 0 1] >>"},
      {14, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>"},
      {15, "<< /Type /Annot /Subtype /Popup /Rect [300 300 480 420] /Parent 16 0 R /F 128 /Open false >>"},
      {16, "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /Popup 15 0 R /Open false >>"},
      {17, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (w) /Rect [0 0 9 9] >>"},
      {18, "<< /Type /Annot /Subtype /Stamp /Rect [0 0 90 30] /Name /OSMR_Image >>"},
      {19, "<< /Type /Annot /Subtype /Highlight /Rect 30 0 R /QuadPoints [10 20 30 20 10 10 30 10] >>"},
      {20, "<< /Type /Annot /Subtype /Ink /Rect [0 0 20 20] /InkList [[0 0 10 10] [5 (x)]] >>"},
      {21, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /CA 1.5 /C [1 0 0] "
           "/AP << /N 31 0 R /D 31 0 R /R 31 0 R >> >>"},
      {22, "<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS 32 0 R /AF [32 0 R 33 0 R] >>"},
      {23, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /T (Ann) >>"},
      {24, "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /IC [0 1 0] /BS << /W 3 /S /D /D [2] >> "
           "/C [1 0 0] /M (D:2020) >>"},
      {25, "<< /Type /Annot /Subtype /Ink /Rect [0 0 30 30] /InkList [[0 0 10 10] [20 20 30 30]] >>"},
      {26, "<< /Type /Annot /Subtype /Caret /Rect [100 100 110 110] /Popup 27 0 R >>"},
      {27, "<< /Type /Annot /Subtype /Popup /Rect [200 100 380 220] /Parent 26 0 R >>"},
      {28, "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /Popup 28 0 R >>"},
      {30, "[0 0 9 9]"},
      {31, "<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Length 0 >>\nstream\n\nendstream"},
      {32, "<< /Type /Filespec /F (old.txt) /AFRelationship /Source >>"},
      {33, "<< /Type /Filespec /F (other.txt) >>"},
  };
}

// Parses a fresh document on each call, so a test may change it freely. The header sets the PDF
// version that the writing of /CA depends on, and without a builder no appearance can be drawn.
Document open_annotations(std::string header = "%PDF-1.7\n", bool with_builder = true) {
  ::osmirapdf::testing::PdfFixture pdf(std::move(header));
  for (const auto& [number, body] : objects()) pdf.object(number, body);
  // Numbers below 40 count as taken, so the first object an edit adds is 40, which a test below
  // expects by number.
  pdf.table("/Size 40 /Root 1 0 R");
  DocumentServices services = testing::ops_services();
  if (with_builder) services.appearance = build::appearance_builder();
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), services);
  EXPECT_TRUE(document.has_value());
  return std::move(*document);
}

// Runs the change for real: on accepted the document is already altered, so rows that may succeed
// need a document each.
std::string refusal(Document& document, const UpdateAnnot& args) {
  auto record = run<OpKind::UpdateAnnot>(document, args);
  return record ? "accepted" : record.error();
}

TEST(UpdateAnnotTest, AColourChangeDrawsTheSquareAgainKeepingItsGeometry) {
  Document document = open_annotations();
  // Colour is part of the look, so this rebuilds the appearance from the fill, border and
  // rectangle the annotation holds.
  auto record = run<OpKind::UpdateAnnot>(document, UpdateAnnot{.id = annot(24), .color = syntax::Patch<content::Colour>::set(colour::Rgb{0, 0, 1})});
  ASSERT_TRUE(record) << record.error();
  // The page is reported as touched, not the annotation on it.
  EXPECT_EQ(record->touched, std::vector<ElementId>{page(3)});
  EXPECT_TRUE(record->simplified_annotations.empty());
  const std::string text = object_text(document, 24);
  // The rectangle takes in the outer half of the 3 wide border: 10 - 1.5 = 8.5 and 50 + 1.5 =
  // 51.5.
  EXPECT_NE(text.find("/Rect [8.5 8.5 51.5 51.5]"), std::string::npos) << text;
  EXPECT_NE(text.find("/IC [0 1 0]"), std::string::npos) << text;
  EXPECT_NE(text.find("/BS << /Type /Border /W 3 /S /D /D [2] >>"), std::string::npos) << text;
  EXPECT_NE(text.find("/C [0 0 1]"), std::string::npos) << text;
  EXPECT_NE(text.find("/AP << /N 40 0 R >>"), std::string::npos) << text;
  EXPECT_NE(text.find("/M (D:2020)"), std::string::npos) << "no date asked, none written: " << text;
}

TEST(UpdateAnnotTest, OpacityIsWrittenBelowOneBeforePdf2AndOtherAppearancesAreDropped) {
  struct Row {
    const char* header;
    std::optional<double> opacity;
    const char* ca;  // null: none
  };
  // One row per reason to write or leave out /CA: 0.5 is written in 1.7 but not in 2.0, a full 1
  // is left out, and the last row asks for no opacity at all.
  for (const Row row : {Row{"%PDF-1.7\n", 0.5, "/CA 0.5"}, Row{"%PDF-2.0\n", 0.5, nullptr}, Row{"%PDF-1.7\n", 1, nullptr},
                        Row{"%PDF-1.7\n", std::nullopt, nullptr}}) {
    Document document = open_annotations(row.header);
    // /CA 1.5 is out of range and shows as 1, so a colour change alone removes it.
    UpdateAnnot args{.id = annot(21), .color = syntax::Patch<content::Colour>::clear(), .opacity = row.opacity};
    auto record = run<OpKind::UpdateAnnot>(document, args);
    ASSERT_TRUE(record) << record.error();
    const std::string text = object_text(document, 21);
    EXPECT_EQ(text.find("/CA") != std::string::npos, row.ca != nullptr) << text;
    if (row.ca != nullptr) { EXPECT_NE(text.find(row.ca), std::string::npos) << text; }
    EXPECT_EQ(text.find("/C ["), std::string::npos) << text;
    // The down and rollover appearances show the old look, so keeping them would bring it back
    // when the pointer presses or hovers.
    EXPECT_EQ(text.find("/D 31"), std::string::npos) << text;
    EXPECT_EQ(text.find("/R 31"), std::string::npos) << text;
  }
}

// The two locks cover different things: 128 refuses what is tried here except contents alone and
// flags alone, while 512 refuses contents but lets a move through. Flags may not be cleared
// together with a move, since the lock is judged by the flags held before the edit.
TEST(UpdateAnnotTest, LocksAndKindsRefuseWhatTheyForbid) {
  const auto text = [](const char* t) { return syntax::Patch<std::string>::set(t); };
  const auto clear = syntax::Patch<std::string>::clear();
  const Move move{36, -18};
  patch::FreeText new_text;
  new_text.text = std::vector<std::vector<build::TextSpan>>{};
  struct Row {
    const char* name;
    UpdateAnnot args;
    std::string outcome;
  };
  // A move also depends on the popup: note 16 is free, but its popup 15 is locked, and the refusal
  // names a15.0. Removing contents from a redaction mark is allowed where setting them is not.
  const std::vector<Row> rows{
      {"locked, contents", {.id = annot(10), .contents = text("new")}, "accepted"},
      {"locked, flags cleared", {.id = annot(10), .flags = 4}, "accepted"},
      {"locked, author", {.id = annot(10), .author = text("A")}, "annotation-locked: annotation a10.0 is locked against this change"},
      {"locked, flags cleared and a move", {.id = annot(10), .flags = 4, .translate = move}, "annotation-locked: annotation a10.0 is locked against this change"},
      {"locked contents, removed", {.id = annot(11), .contents = clear}, "annotation-locked: annotation a11.0 is locked against this change"},
      {"locked contents, moved", {.id = annot(11), .translate = move}, "accepted"},
      {"redaction, contents removed", {.id = annot(12), .contents = clear}, "accepted"},
      {"redaction, contents", {.id = annot(12), .contents = text("x")}, "invalid-op: a redaction mark holds no contents or subject"},
      {"redaction, subject", {.id = annot(12), .subject = text("x")}, "invalid-op: a redaction mark holds no contents or subject"},
      {"locked popup", {.id = annot(16), .translate = move}, "annotation-locked: annotation a15.0 is locked against this change"},
      {"widget", {.id = annot(17), .contents = text("x")}, "annotation-not-editable: annotation a17.0 cannot be edited here"},
      {"unknown", {.id = annot(39), .contents = text("x")}, "unknown-annotation: no annotation of the document is a39.0"},
  };
  for (const Row& row : rows) {
    // A new document for each row, because an accepted row would change what the next one meets.
    Document document = open_annotations();
    // The journal records what is written, so an equal size after a refusal shows that nothing was
    // half done.
    const auto journal = document.store().journal().size();
    const std::string outcome = refusal(document, row.args);
    EXPECT_EQ(outcome, row.outcome) << row.name;
    if (outcome != "accepted") { EXPECT_EQ(document.store().journal().size(), journal) << row.name; }
  }
}

TEST(UpdateAnnotTest, RedrawingRefusesPatchesOfAnotherKindBadInkAndKindsItCannotDraw) {
  // The expected texts are built from the constants the library reports, so a rewording there
  // needs no change here.
  const std::string other_kind = "invalid-op: " + std::string(kPatchForOtherKind);
  const std::string bad_ink = "invalid-op: " + std::string(kBadInkPatch);
  const std::string not_drawn = "invalid-op: " + std::string(kNotRedrawable);
  const std::string geometry = "invalid-op: " + std::string(kBadAnnotGeometry);
  const build::InkStroke stroke{{Point{0, 0}, Point{5, 5}}, std::nullopt};
  struct Row {
    const char* name;
    std::uint32_t annot;
    build::AnnotSpecPatch patch;
    std::string outcome;
  };
  // Annotation 25 has strokes 0 and 1. Index 2 is therefore unknown, and removing both leaves an
  // ink mark without strokes, which fails as geometry. A full list in strokes replaces the old one
  // and cannot be combined with add. The ink patch on a square is refused for its kind, not for
  // its index 5.
  const std::vector<Row> rows{
      {"shape patch on a line", 13, patch::Shape{}, other_kind},
      {"ink patch on a shape", 24, patch::Ink{.remove = {5}}, other_kind},
      {"a stroke it lacks", 25, patch::Ink{.remove = {2}}, bad_ink},
      {"strokes with add", 25, patch::Ink{.strokes = std::vector{stroke}, .add = {stroke}}, bad_ink},
      {"every stroke removed", 25, patch::Ink{.remove = {0, 1}}, geometry},
      {"a link", 14, patch::Shape{}, not_drawn},
      {"a popup", 27, patch::Shape{}, not_drawn},
      {"an image stamp", 18, patch::Shape{}, not_drawn},
  };
  for (const Row& row : rows) {
    Document document = open_annotations();
    EXPECT_EQ(refusal(document, UpdateAnnot{.id = annot(row.annot), .spec = row.patch}), row.outcome) << row.name;
  }
  // A new opacity has to be drawn, so without a builder the change is refused even though the
  // annotation itself would allow it.
  Document without = open_annotations("%PDF-1.7\n", false);
  EXPECT_EQ(refusal(without, UpdateAnnot{.id = annot(24), .opacity = 0.5}),
            "appearance-unavailable: no appearance can be drawn here");
}

TEST(UpdateAnnotTest, InkStrokesAreRemovedOnceAndAddedAfter) {
  Document document = open_annotations();
  const build::InkStroke added{{Point{1, 2}, Point{3, 4}}, std::vector<float>{1, 2}};
  // Indices count the strokes as they were before the edit. Were the second 0 applied to the
  // shortened list, [20 20 30 30] would go as well.
  auto record = run<OpKind::UpdateAnnot>(document, UpdateAnnot{.id = annot(25), .spec = patch::Ink{.remove = {0, 0}, .add = {added}}});
  ASSERT_TRUE(record) << record.error();
  const std::string text = object_text(document, 25);
  EXPECT_NE(text.find("/InkList [[20 20 30 30] [1 2 3 4]]"), std::string::npos) << text;
  // Widths run parallel to the strokes: the kept stroke has none and needs the empty array as a
  // placeholder, or [1 2] would belong to the wrong stroke.
  EXPECT_NE(text.find("/OSMR_Widths [[] [1 2]]"), std::string::npos) << text;
}

TEST(UpdateAnnotTest, AMoveShiftsWhatIsDirectAndItsPopupButNotItsAppearance) {
  Document document = open_annotations();
  const Move move{36, -18};
  ASSERT_TRUE(run<OpKind::UpdateAnnot>(document, UpdateAnnot{.id = annot(19), .translate = move}));
  // Each x gains 36 and each y loses 18, so 10 20 becomes 46 2. The /Rect is a reference and
  // stays, and no /AP appears, since a move draws nothing anew.
  EXPECT_EQ(object_text(document, 19),
            "<< /Type /Annot /Subtype /Highlight /Rect 30 0 R /QuadPoints [46 2 66 2 46 -8 66 -8] >>");
  // Other objects may point to the same array, so shifting it could move more than this
  // annotation.
  EXPECT_EQ(object_text(document, 30), "[0 0 9 9]");

  ASSERT_TRUE(run<OpKind::UpdateAnnot>(document, UpdateAnnot{.id = annot(20), .translate = move}));
  // One stroke that does not read keeps the whole list in place, the good stroke too; the direct
  // /Rect still moves.
  EXPECT_EQ(object_text(document, 20),
            "<< /Type /Annot /Subtype /Ink /Rect [36 -18 56 2] /InkList [[0 0 10 10] [5 (x)]] >>");

  auto record = run<OpKind::UpdateAnnot>(document, UpdateAnnot{.id = annot(26), .translate = Move{0.5, 0}});
  ASSERT_TRUE(record) << record.error();
  // Annotation and popup share page 3, which is named once.
  EXPECT_EQ(record->touched, std::vector<ElementId>{page(3)});
  EXPECT_EQ(object_text(document, 26), "<< /Type /Annot /Subtype /Caret /Rect [100.5 100 110.5 110] /Popup 27 0 R >>");
  EXPECT_EQ(object_text(document, 27), "<< /Type /Annot /Subtype /Popup /Rect [200.5 100 380.5 220] /Parent 26 0 R >>");

  // An annotation that names itself as its popup moves once and keeps its other changes.
  ASSERT_TRUE(run<OpKind::UpdateAnnot>(
      document, UpdateAnnot{.id = annot(28), .contents = syntax::Patch<std::string>::set("kept"), .translate = Move{1, 1}}));
  // Moved twice, the rectangle would read [2 2 12 12]. The popup's write must also build on the
  // annotation's, or the new contents would be overwritten.
  EXPECT_EQ(object_text(document, 28),
            "<< /Type /Annot /Subtype /Square /Rect [1 1 11 11] /Popup 28 0 R /Contents (kept) >>");
}

TEST(UpdateAnnotTest, APopupOnAnotherPageMovesAndThatPageIsReported) {
  Document document = open_annotations();
  // Unlock the popup first: flags alone are a change a locked annotation takes.
  ASSERT_TRUE(run<OpKind::UpdateAnnot>(document, UpdateAnnot{.id = annot(15), .flags = 0}));
  auto record = run<OpKind::UpdateAnnot>(document, UpdateAnnot{.id = annot(16), .translate = Move{10, 10}});
  ASSERT_TRUE(record) << record.error();
  // The annotation's page comes first, then that of its popup.
  EXPECT_EQ(record->touched, (std::vector<ElementId>{page(3), page(4)}));
  EXPECT_NE(object_text(document, 15).find("/Rect [310 310 490 430]"), std::string::npos);
}

TEST(UpdateAnnotTest, NothingChangedWritesNothingAndADateOnlyComesWithAChange) {
  Document document = open_annotations();
  const auto journal = document.store().journal().size();
  const auto date = syntax::parse_pdf_date("D:20240301000000Z");
  // Ann is the author already held, so only the date would differ, and a date alone does not count
  // as a change.
  auto same = run<OpKind::UpdateAnnot>(document, UpdateAnnot{.id = annot(23), .author = syntax::Patch<std::string>::set("Ann"), .modified = date});
  ASSERT_TRUE(same) << same.error();
  EXPECT_TRUE(same->touched.empty());
  EXPECT_EQ(document.store().journal().size(), journal);

  ASSERT_TRUE(run<OpKind::UpdateAnnot>(document, UpdateAnnot{.id = annot(23), .author = syntax::Patch<std::string>::clear(),
                                                             .subject = syntax::Patch<std::string>::set("Typo"), .modified = date}));
  // The whole text is compared, so key order matters: kept keys stay in place and new ones follow
  // at the end. /T is gone, not left empty.
  EXPECT_EQ(object_text(document, 23),
            "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /Subj (Typo) /M (D:20240301000000Z) >>");
}

TEST(UpdateAnnotTest, ANoteOpensItsPopup) {
  Document document = open_annotations();
  // Opening the note also writes to its popup, whose lock would refuse the edit.
  ASSERT_TRUE(run<OpKind::UpdateAnnot>(document, UpdateAnnot{.id = annot(15), .flags = 0}));
  auto record = run<OpKind::UpdateAnnot>(document, UpdateAnnot{.id = annot(16), .spec = patch::Note{.icon = build::NoteIcon::Help, .open = true}});
  ASSERT_TRUE(record) << record.error();
  const std::string note = object_text(document, 16);
  EXPECT_NE(note.find("/Open true"), std::string::npos) << note;
  EXPECT_NE(note.find("/Name /Help"), std::string::npos) << note;
  // The popup has an /Open of its own, and the two have to agree.
  EXPECT_NE(object_text(document, 15).find("/Open true"), std::string::npos) << object_text(document, 15);
}

TEST(UpdateAnnotTest, ANewFileTakesTheOldOnesPlaceAndRelationship) {
  Document document = open_annotations();
  const syntax::Bytes file{'n', 'e', 'w'};
  // The edit names its file only by id; the bytes have to lie in the blobs under that id before
  // the change runs.
  document.edit_inputs().blobs[blob_id(file)] = std::make_shared<const syntax::Bytes>(file);
  build::FileToAttach given{.file = blob_id(file), .name = "new.txt"};
  auto record = run<OpKind::UpdateAnnot>(document, UpdateAnnot{.id = annot(22), .spec = patch::FileAttachment{.icon = build::FileAttachmentIcon::Tag, .file = given}});
  ASSERT_TRUE(record) << record.error();
  ASSERT_EQ(record->attachments_updated.size(), 1U);
  // The new file specification gets an object of its own, whose number is taken from the record
  // rather than assumed.
  const std::uint32_t filespec = record->attachments_updated[0].holder_object()->number;
  const std::string text = object_text(document, 22);
  // /AF loses the old file 32, keeps the unrelated 33 and takes the new one at the end.
  EXPECT_NE(text.find("/FS " + std::to_string(filespec) + " 0 R /AF [33 0 R " + std::to_string(filespec) + " 0 R]"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("/Name /Tag"), std::string::npos) << text;
  const std::string new_spec = object_text(document, filespec);
  EXPECT_NE(new_spec.find("(new.txt)"), std::string::npos) << new_spec;
  // The patch states no relationship; /Source comes over from the old specification.
  EXPECT_NE(new_spec.find("/AFRelationship /Source"), std::string::npos) << new_spec;
  // The old object is let go, not edited, as something else may still refer to it.
  EXPECT_EQ(object_text(document, 32), "<< /Type /Filespec /F (old.txt) /AFRelationship /Source >>");

  struct Row {
    const char* name;
    std::uint32_t annot;
    build::FileToAttach file;
    std::string outcome;
  };
  // Through the update a file patch on another kind is refused as a patch of another
  // kind before any file is looked at; the replacement refuses it on its own too.
  syntax::Dictionary stamp = *::osmirapdf::testing::parse("<< /Subtype /Stamp /Name /Draft >>").as_dictionary();
  EXPECT_EQ(replace_attached_file(document.store(), stamp, given, document.edit_inputs().blobs).error().message(),
            "a file can only replace a file attachment's");
  // All rows are refused, so they can share the document, whose annotation 22 already holds
  // new.txt. The last one names the id of bytes that were never put among the blobs.
  const std::vector<Row> rows{
      {"a square", 24, given, "invalid-op: the spec patch is for another kind of mark"},
      {"no name", 22, {.file = blob_id(file)}, "invalid-op: a file attachment's file needs a name"},
      {"not sent", 22, {.file = blob_id(syntax::Bytes{'x'}), .name = "x"}, "unknown-blob: no blob of this edit is the attached file"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(refusal(document, UpdateAnnot{.id = annot(row.annot), .spec = patch::FileAttachment{.file = row.file}}), row.outcome)
        << row.name;
  }
}

TEST(UpdateAnnotTest, ATextBoxTakesItsTextFromItsPatchAndWarnsOfLostStyles) {
  Document document = open_annotations();
  spec::FreeText box{.rect = {100, 100, 300, 150}, .text = {{build::TextSpan{.text = "Hello"}}}};
  // The table of objects has no text box, so one is added through the library and then changed
  // like any other annotation.
  auto added = run<OpKind::AddAnnot>(document, AddAnnot{.page = page(3), .spec = box});
  ASSERT_TRUE(added) << added.error();
  const ElementId id = added->created_annotations.at(0);
  // Contents and drawn text would drift apart if the contents could be set alone.
  EXPECT_EQ(refusal(document, UpdateAnnot{.id = id, .contents = syntax::Patch<std::string>::set("x")}),
            "invalid-op: a text box's contents are its text: change them with a freeText patch's text");

  patch::FreeText bigger;
  bigger.size = 20;
  bigger.text = std::vector<std::vector<build::TextSpan>>{{build::TextSpan{.text = "Bye"}}};
  auto record = run<OpKind::UpdateAnnot>(document, UpdateAnnot{.id = id, .spec = bigger});
  ASSERT_TRUE(record) << record.error();
  EXPECT_TRUE(record->simplified_annotations.empty());
  const std::string text = object_text(document, id.holder_object()->number);
  EXPECT_NE(text.find("/Contents (Bye)"), std::string::npos) << text;
  EXPECT_NE(text.find("20 Tf"), std::string::npos) << text;

  ChangeSets sets;
  // The report is tested apart from the edit, which lost no styles. The id is given twice to show
  // that the warning names it once.
  sets.simplified_annotations = {id, id};
  const auto report = report_after_log(&sets, true);
  ASSERT_EQ(report.warnings.size(), 1U);
  // A warning is JSON in a string, so it is parsed before its parts are compared; dump then gives
  // the data without spaces.
  const auto warning = nlohmann::json::parse(report.warnings[0]);
  EXPECT_EQ(warning.at("code"), "rich-text-simplified");
  EXPECT_EQ(warning.at("data").dump(), R"({"annotations":[")" + model::element_id_text(id) + R"("]})");
}

TEST(UpdateAnnotTest, InkPatchesKeepEachStrokesWidths) {
  const build::InkStroke a{{Point{0, 0}}, std::vector<float>{1}};
  // This stroke has no widths on purpose: removing it must not shift the widths of its neighbours
  // to another stroke.
  const build::InkStroke b{{Point{1, 1}}, std::nullopt};
  const build::InkStroke c{{Point{2, 2}}, std::vector<float>{3}};
  const std::vector<std::uint32_t> remove{1, 1};
  // The repeated index takes out b alone, then c is appended.
  EXPECT_EQ(patch_ink_strokes({a, b}, remove, {c}), (std::vector<build::InkStroke>{a, c}));
  // With nothing to remove or add, the strokes come back unchanged and in order.
  EXPECT_EQ(patch_ink_strokes({a, b}, {}, {}), (std::vector<build::InkStroke>{a, b}));
}

}  // namespace updating
}  // namespace
}  // namespace osmirapdf::ops
