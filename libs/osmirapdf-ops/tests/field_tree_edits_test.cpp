// Form fields deleted and renamed through their operations: the field tree, the
// pages, the calculation order and every list that named the field, and the
// refusals that leave the document as it was.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "osmirapdf/document.hpp"
#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/ops/forms/field_links.hpp"
#include "osmirapdf/ops/forms/field_names.hpp"
#include "osmirapdf/ops/forms/field_tree_edits.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "sessions.hpp"

namespace osmirapdf::ops {
namespace {

using testing::object_text;

// The text field a.b.c under two groups (a.b sets /Ff, /DA and /V), a total that
// sums it, a reset button whose actions name it by name, a link that names it by
// reference beside the group a.b, a signed and an unsigned signature field locking
// it, and the text field m.k under a group that sets /MaxLen.
std::map<std::uint32_t, std::string> tree_objects() {
  // The highest number here is 62, so the next new object gets 63, which the rename test counts
  // on; tests that add objects of their own use 70 and up. The actions 32 and 33 name each other
  // in /Next, so a walk along them has to stop by itself. Results are compared as exact text, so
  // the key order in these strings matters too.
  return {
      {1, "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>"},
      {2, "<< /Fields [5 0 R 20 0 R 30 0 R 50 0 R 52 0 R 60 0 R] /CO [20 0 R] >>"},
      {3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
      {4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 20 0 R 30 0 R 40 0 R 50 0 R 52 0 R 62 0 R] >>"},
      {5, "<< /T (a) /Kids [6 0 R] >>"},
      {6, "<< /T (b) /Parent 5 0 R /Kids [7 0 R] /Ff 4096 /DA (/Helv 9 Tf 0 g) /V (hello) >>"},
      {7, "<< /FT /Tx /T (c) /Parent 6 0 R /Kids [10 0 R] >>"},
      {10, "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [10 10 110 30] /P 4 0 R >>"},
      {20, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /Rect [10 40 110 60] /P 4 0 R "
           "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", new Array \\(\"a.b.c\"\\)\\);) >> >> >>"},
      {30, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (reset) /Rect [10 70 60 90] /P 4 0 R "
           "/A << /S /ResetForm /Fields [(a.b.c) (total)] >> /AA << /D 32 0 R >> >>"},
      {32, "<< /S /ResetForm /Fields [(x)] /Next 33 0 R >>"},
      {33, "<< /S /SubmitForm /F (https://example.org) /Fields [(a.b.c)] /Next 32 0 R >>"},
      {40, "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /A << /S /SubmitForm /F (https://example.org) /Fields [7 0 R (a.b)] >> >>"},
      {50, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (signed) /V 51 0 R /Rect [0 0 0 0] /P 4 0 R "
           "/Lock << /Type /SigFieldLock /Action /Include /Fields [(a.b.c) (total)] >> >>"},
      {51, "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 0 0 0] /Contents <00> >>"},
      {52, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (open) /Rect [0 0 0 0] /P 4 0 R /Lock 53 0 R >>"},
      {53, "<< /Type /SigFieldLock /Action /Include /Fields [(total) (a.b.c)] >>"},
      {60, "<< /T (m) /MaxLen 5 /Kids [61 0 R] >>"},
      {61, "<< /FT /Tx /T (k) /Parent 60 0 R /Kids [62 0 R] >>"},
      {62, "<< /Type /Annot /Subtype /Widget /Parent 61 0 R /Rect [10 100 110 120] /P 4 0 R >>"},
  };
}

// A test that needs another form copies tree_objects(), changes entries by object number and
// passes the whole map; the map replaces the default and is not merged with it.
Document tree_form(std::map<std::uint32_t, std::string> objects = tree_objects()) {
  return testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, objects);
}

// The id is built from the number alone, with generation 0 and no look at a document, so a test
// can also name a field that does not exist, such as 99.
ElementId tree_field(std::uint32_t number) { return ElementId::of_object(model::IdKind::Field, {number, 0}); }
ElementId tree_page(std::uint32_t number) { return ElementId::of_object(model::IdKind::Page, {number, 0}); }
// The text form of a field id, as it stands second in a reference note. The same helper serves for
// object 40, which is a link and not a field.
std::string tree_holder(std::uint32_t number) { return model::element_id_text(tree_field(number)); }

// Goes through the operation and not through the tree functions directly. The result tests true
// and holds the record, or tests false and holds the error text.
auto delete_field(Document& document, std::uint32_t number) {
  return testing::run<OpKind::DeleteField>(document, DeleteField{tree_field(number)});
}
// The name is the full new name with its periods, not just the last part: "a.x.c" moves the field,
// "a.b.d" only changes its /T.
auto rename_field(Document& document, std::uint32_t number, std::string name) {
  return testing::run<OpKind::RenameField>(document, RenameField{tree_field(number), std::move(name)});
}

// Deleting 7 takes its widget 10 along. That leaves group 6 without kids, so it goes, and then
// group 5 for the same reason. The fixture names a.b.c in lists of different kinds, so one
// deletion shows which are rewritten and which are only reported.
TEST(DeleteFieldTest, TheFieldItsWidgetsAndItsEmptiedGroupsGoAndEveryListFollows) {
  Document document = tree_form();
  const auto record = delete_field(document, 7);
  ASSERT_TRUE(record) << record.error();
  for (const std::uint32_t gone : {5, 6, 7, 10}) EXPECT_EQ(object_text(document, gone), "none") << gone;
  // Only 5 0 R leaves /Fields, because the top of the emptied branch is what stood there. /CO is
  // unchanged, since it never held 7.
  EXPECT_EQ(object_text(document, 2), "<< /Fields [20 0 R 30 0 R 50 0 R 52 0 R 60 0 R] /CO [20 0 R] >>");
  EXPECT_NE(object_text(document, 4).find("/Annots [20 0 R 30 0 R 40 0 R"), std::string::npos);
  // One of two entries goes; a list it alone filled stays whole and is reported.
  EXPECT_NE(object_text(document, 30).find("/A << /S /ResetForm /Fields [(total)] >>"), std::string::npos);
  // Taking (a.b.c) out would leave this list with no entry at all, so the object keeps its exact
  // text and the name turns up in the notes below.
  EXPECT_EQ(object_text(document, 33), "<< /S /SubmitForm /F (https://example.org) /Fields [(a.b.c)] /Next 32 0 R >>");
  // The entry 7 0 R goes because it refers to the deleted object. The string (a.b) stays, although
  // the group of that name is gone as well.
  EXPECT_NE(object_text(document, 40).find("/Fields [(a.b)]"), std::string::npos);
  // Field 50 has a /V, so its lock belongs to a signature already made and is left alone.
  EXPECT_NE(object_text(document, 50).find("/Fields [(a.b.c) (total)]"), std::string::npos);  // signed
  // Field 52 has no /V, so its lock may change, here in object 53, where the dictionary lives.
  EXPECT_EQ(object_text(document, 53), "<< /Type /SigFieldLock /Action /Include /Fields [(total)] >>");

  // Page 4 is named because widget 10 stood on it.
  EXPECT_EQ(record->touched, std::vector<ElementId>{tree_page(4)});
  EXPECT_TRUE(record->removes_data);
  ASSERT_EQ(record->targets.size(), 1U);
  EXPECT_EQ(record->targets[0].names, std::vector<std::string>{"a.b.c"});
  EXPECT_EQ(record->targets[0].field, tree_field(7));
  // Each note pairs the old name with the field from which the remaining mention is reached. The
  // list in 33 is noted under 30, whose /AA leads to 32 and on to 33. Then come the signed lock of
  // 50 and the script of 20, which still says "a.b.c". The order is part of the comparison.
  EXPECT_EQ(record->reference_notes,
            (std::vector<TextPair>{{"a.b.c", tree_holder(30)}, {"a.b.c", tree_holder(50)}, {"a.b.c", tree_holder(20)}}));
}

// Fields 20 and 70 are both called total. The operation names only 20, yet 70 has to go with it,
// from the page and from the form's lists as well.
TEST(DeleteFieldTest, TheCalculationOrderAndNamesakesLoseTheField) {
  // /CO direct and as an object of its own; two dictionaries of one name.
  for (const std::string co : {"[20 0 R 70 0 R]", "80 0 R"}) {
    auto objects = tree_objects();
    objects[2] = "<< /Fields [5 0 R 20 0 R 30 0 R 50 0 R 52 0 R 60 0 R 70 0 R] /CO " + co + " >>";
    // Field 30 is not among these annotations, but its reset list is still expected to change
    // below: it is a field of the form, and that is enough to reach it.
    objects[4] = "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 20 0 R 70 0 R] >>";
    objects[70] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /Rect [0 0 9 9] /P 4 0 R >>";
    objects[80] = "[20 0 R 70 0 R]";
    Document document = tree_form(objects);
    const auto record = delete_field(document, 20);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(object_text(document, 20), "none");
    EXPECT_EQ(object_text(document, 70), "none");
    EXPECT_EQ(object_text(document, 4).find("70 0 R"), std::string::npos);
    // With both kinds of /CO the dictionary must end up without either reference. In the direct
    // case this covers /CO as well as /Fields.
    const std::string form = object_text(document, 2);
    EXPECT_EQ(form.find("20 0 R"), std::string::npos) << form;
    EXPECT_EQ(form.find("70 0 R"), std::string::npos) << form;
    // The reset list keeps (a.b.c); the signed lock keeps (total) and is reported.
    EXPECT_NE(object_text(document, 30).find("/Fields [(a.b.c)]"), std::string::npos);
    // The unsigned lock 53 gets no note, because it still has (a.b.c) after the loss of (total).
    // The signed lock cannot be changed, so it is the one mention left to report.
    EXPECT_EQ(record->reference_notes, (std::vector<TextPair>{{"total", tree_holder(50)}}));
  }
}

TEST(DeleteFieldTest, HostileChainsAndLoopsEndAndAFieldsArrayObjectIsRewrittenInPlace) {
  // Nested /Next levels 0 to 10; the lists at levels 8 and 10 name a.b.c: levels
  // above 8 are not looked at.
  std::string chain = "<< /S /ResetForm /Fields [(a.b.c) (total)] >>";
  // The chain is built from the inside out. The string starts as level 10, the first pass wraps it
  // as level 9, and the last pass makes level 0, which becomes the /A of field 30. Only the pass
  // for level 8 puts a.b.c into its list; the others name x.
  for (int level = 9; level >= 0; --level)
    chain = "<< /S /ResetForm /Fields [" + std::string(level == 8 ? "(a.b.c) (total)" : "(x)") + "] /Next " + chain + " >>";
  auto objects = tree_objects();
  // The form has no /CO here, and its /Fields is only a reference, so the edit has to land in
  // object 90.
  objects[2] = "<< /Fields 90 0 R >>";
  objects[90] = "[5 0 R 20 0 R 30 0 R 82 0 R]";
  objects[30] = "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (reset) /Rect [10 70 60 90] /P 4 0 R /A " +
                chain + " >>";
  // g and h are each other's parent.
  objects[80] = "<< /T (g) /Parent 82 0 R /Kids [81 0 R] >>";
  objects[81] = "<< /FT /Tx /T (f) /Parent 80 0 R /Subtype /Widget /Rect [0 0 9 9] /P 4 0 R >>";
  // The loop runs both ways: 82 has 80 as parent and as kid, while 80 has 82 as parent. Neither a
  // walk up from f nor one down from h meets a natural end.
  objects[82] = "<< /T (h) /Parent 80 0 R /Kids [80 0 R] >>";
  objects[4] = "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Annots [10 0 R 20 0 R 30 0 R 81 0 R] >>";
  Document document = tree_form(objects);
  ASSERT_TRUE(delete_field(document, 7));
  // The form dictionary keeps its reference and object 90 loses the entry 5 0 R. Replacing the
  // reference with a direct array would fail this check.
  EXPECT_EQ(object_text(document, 2), "<< /Fields 90 0 R >>");
  EXPECT_EQ(object_text(document, 90), "[20 0 R 30 0 R 82 0 R]");
  const std::string reset = object_text(document, 30);
  // The first and the last place being equal means the pair does not occur twice, although two
  // levels were built with it.
  EXPECT_EQ(reset.find("(a.b.c) (total)"), reset.rfind("(a.b.c) (total)")) << reset;  // level 10 kept
  EXPECT_NE(reset.find("/Fields [(total)]"), std::string::npos) << reset;               // level 8 rewritten

  // The form is read again after the first deletion. What full name f gets depends on how the
  // reader cuts the parent loop, so the field is picked by the end of its name and deleted by the
  // id the reader gives it.
  const auto form = model::read_acroform(document.store().reader());
  ASSERT_TRUE(form);
  for (const model::FieldRecord& field : form->fields) {
    if (field.name.ends_with("f")) { ASSERT_TRUE(testing::run<OpKind::DeleteField>(document, DeleteField{field.id})); }
  }
  EXPECT_EQ(object_text(document, 81), "none");
}

// From a.b.c to a.x.c, group a is kept, group x has to be made and group b loses its only kid. The
// field stays object 7 throughout, which is why references to it need no change.
TEST(RenameFieldTest, ANewGroupTakesTheFieldAndTheListsFollowTheName) {
  Document document = tree_form();
  const auto record = rename_field(document, 7, "a.x.c");
  ASSERT_TRUE(record) << record.error();
  // The new group is the document's next object.
  const std::uint32_t group = 63;
  // Group x carries only its name and links. The values that b used to set are not copied to it
  // but to the field.
  EXPECT_EQ(object_text(document, group), "<< /T (x) /Kids [7 0 R] /Parent 5 0 R >>");
  // Group a swaps 6 for 63 and is never left empty, so it survives, unlike in the deletion of the
  // same field.
  EXPECT_EQ(object_text(document, 5), "<< /T (a) /Kids [63 0 R] >>");
  EXPECT_EQ(object_text(document, 6), "none");
  // Group 6 supplied /DA, /V and /Ff, and x sets none of them. Without these copies the field
  // would lose its text (hello), its font setting and its flags on the move.
  EXPECT_EQ(object_text(document, 7),
            "<< /FT /Tx /T (c) /Parent 63 0 R /Kids [10 0 R] /DA (/Helv 9 Tf 0 g) /V (hello) /Ff 4096 >>");
  // The new name takes the place of the old one within the list, so the order of the entries stays
  // as it was.
  EXPECT_NE(object_text(document, 30).find("/Fields [(a.x.c) (total)]"), std::string::npos);
  // A list with a single entry can follow a rename, since it does not become empty; on deletion
  // the same list had to stay whole.
  EXPECT_NE(object_text(document, 33).find("/Fields [(a.x.c)]"), std::string::npos);
  // The reference 7 0 R is still right. The string (a.b) now names a group that is gone, and there
  // is no new name to put in its place, so it is reported instead.
  EXPECT_NE(object_text(document, 40).find("/Fields [7 0 R (a.b)]"), std::string::npos);
  EXPECT_NE(object_text(document, 50).find("/Fields [(a.b.c) (total)]"), std::string::npos);
  EXPECT_EQ(object_text(document, 53), "<< /Type /SigFieldLock /Action /Include /Fields [(total) (a.x.c)] >>");
  EXPECT_EQ(record->targets[0].names, (std::vector<std::string>{"a.b.c", "a.x.c"}));
  EXPECT_FALSE(record->removes_data);
  EXPECT_EQ(record->touched, std::vector<ElementId>{tree_page(4)});
  // Besides the signed lock and the script, the last note names the group a.b and not the field:
  // renaming its only field has removed that group, and the link in 40 still mentions it.
  EXPECT_EQ(record->reference_notes,
            (std::vector<TextPair>{{"a.b.c", tree_holder(50)}, {"a.b.c", tree_holder(20)}, {"a.b", tree_holder(40)}}));
}

TEST(RenameFieldTest, MovesUpAndAcrossKeepWhatTheFieldInherited) {
  // The map goes from object number to the exact text after the rename, with "none" for an object
  // that is gone. A row lists only the objects that matter to it.
  struct Row {
    std::uint32_t field;
    std::string name;
    std::map<std::uint32_t, std::string> expected;
  };
  const std::vector<Row> rows = {
      // Only /T changes under the same parent.
      {7, "a.b.d", {{7, "<< /FT /Tx /T (d) /Parent 6 0 R /Kids [10 0 R] >>"}, {6, "<< /T (b) /Parent 5 0 R /Kids [7 0 R] /Ff 4096 /DA (/Helv 9 Tf 0 g) /V (hello) >>"}}},
      // To the top level: both groups emptied go, the inherited entries come down.
      {7, "c",
       {{7, "<< /FT /Tx /T (c) /Kids [10 0 R] /DA (/Helv 9 Tf 0 g) /V (hello) /Ff 4096 >>"},
        {5, "none"},
        {6, "none"},
        {2, "<< /Fields [20 0 R 30 0 R 50 0 R 52 0 R 60 0 R 70 0 R 7 0 R] /CO [20 0 R] >>"}}},
      // Out of the /MaxLen group, its length kept.
      {61, "k",
       {{61, "<< /FT /Tx /T (k) /Kids [62 0 R] /MaxLen 5 >>"},
        {60, "none"},
        {2, "<< /Fields [5 0 R 20 0 R 30 0 R 50 0 R 52 0 R 70 0 R 61 0 R] /CO [20 0 R] >>"}}},
      // Into a group that sets /Ff, /DA and /V: the check box keeps its own flags and Off.
      {70, "a.b.box",
       {{70, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /Rect [0 0 9 9] /P 4 0 R /V /Off /Ff 0 /Parent 6 0 R >>"},
        {6, "<< /T (b) /Parent 5 0 R /Kids [7 0 R 70 0 R] /Ff 4096 /DA (/Helv 9 Tf 0 g) /V (hello) >>"},
        {2, "<< /Fields [5 0 R 20 0 R 30 0 R 50 0 R 52 0 R 60 0 R] /CO [20 0 R] >>"}}},
  };
  // Each row starts from a fresh document, so no move builds on the one before. Object 70 is last
  // in /Fields, which shows that a field moved to the top level is appended: 7 0 R comes after 70
  // 0 R.
  for (const Row& row : rows) {
    auto objects = tree_objects();
    // The check box has neither /V nor /Ff of its own. Under a.b it would take over (hello) and
    // 4096, so the move has to write /V /Off and /Ff 0 into it. The group's /DA gets no such
    // counter-entry.
    objects[70] = "<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /Rect [0 0 9 9] /P 4 0 R >>";
    objects[2] = "<< /Fields [5 0 R 20 0 R 30 0 R 50 0 R 52 0 R 60 0 R 70 0 R] /CO [20 0 R] >>";
    Document document = tree_form(objects);
    const auto record = rename_field(document, row.field, row.name);
    ASSERT_TRUE(record) << row.name << ": " << record.error();
    for (const auto& [number, text] : row.expected) EXPECT_EQ(object_text(document, number), text) << row.name;
  }
}

TEST(RenameFieldTest, TheSameNameWritesNothingAndStillReportsThePages) {
  Document document = tree_form();
  // The slot count stands in for "nothing written": it is taken before the operation and must be
  // the same afterwards.
  const auto before = document.store().state().slot_count();
  const auto record = rename_field(document, 7, "a.b.c");
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(document.store().state().slot_count(), before);
  EXPECT_EQ(record->touched, std::vector<ElementId>{tree_page(4)});
  // The target still lists an old and a new name, here the same one twice, so a reader of the
  // record finds the usual two entries.
  EXPECT_EQ(record->targets[0].names, (std::vector<std::string>{"a.b.c", "a.b.c"}));
}

TEST(RenameFieldTest, RefusalsWriteNothing) {
  struct Row {
    std::uint32_t field;
    std::string name;
    std::string error;
  };
  // A group's name counts as taken just like a field's, hence a.b and m. The name a.b.c.d fails
  // because a.b.c has a widget, even though it is the field being renamed. Under m the field would
  // get the limit of 5; /MaxLen leads to a refusal, where /Ff and /V above are countered with
  // entries of the field's own.
  const std::vector<Row> rows = {
      {7, "", "field-name-invalid: the name is empty"},
      {7, "a..c", "field-name-invalid: a partial name between periods is empty"},
      {7, ".c", "field-name-invalid: a partial name between periods is empty"},
      {7, "a\tc", "field-name-invalid: the name holds a control character"},
      {7, "total", "field-name-taken: total"},
      {7, "a.b", "field-name-taken: a.b"},
      {7, "m", "field-name-taken: m"},
      {7, "total.c", "field-name-invalid: the name is below a field that has widgets"},
      {7, "a.b.c.d", "field-name-invalid: the name is below a field that has widgets"},
      {7, "m.c", "invalid-op: a field above the new place sets /MaxLen, which the field would inherit"},
      {70, "twin2", "invalid-op: other objects share this field's name: rename them together by deleting the extras"},
      {99, "x", "unknown-field: no field of the document has this id"},
  };
  for (const Row& row : rows) {
    auto objects = tree_objects();
    objects[2] = "<< /Fields [5 0 R 20 0 R 30 0 R 50 0 R 52 0 R 60 0 R 70 0 R 71 0 R] >>";
    // Two separate fields called twin, each with its own widget. Deleting one of a pair like this
    // takes both, but a rename of one is refused.
    objects[70] = "<< /FT /Tx /T (twin) /Kids [72 0 R] >>";
    objects[71] = "<< /FT /Tx /T (twin) /Kids [73 0 R] >>";
    objects[72] = "<< /Type /Annot /Subtype /Widget /Parent 70 0 R /Rect [0 0 9 9] /P 4 0 R >>";
    objects[73] = "<< /Type /Annot /Subtype /Widget /Parent 71 0 R /Rect [0 0 9 9] /P 4 0 R >>";
    Document document = tree_form(objects);
    const auto before = document.store().state().slot_count();
    const auto record = rename_field(document, row.field, row.name);
    ASSERT_FALSE(record) << row.name;
    // The whole text is compared, so the code before the colon and the wording after it are both
    // fixed by these rows.
    EXPECT_EQ(record.error(), row.error) << row.name;
    EXPECT_EQ(document.store().state().slot_count(), before) << row.name;
  }
}

TEST(RenameFieldTest, AFieldIdWithAKeyPathIsUnknown) {
  Document document = tree_form();
  // The path leads from object 6 to the first entry of its /Kids, which is the reference to field
  // 7. Even so it does not count as that field's id; only the id of object 7 itself would.
  const ElementId path_id = ElementId::of_object(model::IdKind::Field, {6, 0}, {records::PathStep::name("Kids"), records::PathStep::index(0)});
  const auto before = document.store().state().slot_count();
  // The id is refused by both operations, and one count taken before the loop covers the two
  // attempts.
  for (const bool rename : {true, false}) {
    const auto record = rename ? testing::run<OpKind::RenameField>(document, RenameField{path_id, "other"})
                               : testing::run<OpKind::DeleteField>(document, DeleteField{path_id});
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), "unknown-field: no field of the document has this id");
  }
  EXPECT_EQ(document.store().state().slot_count(), before);
}

TEST(FieldPlacementTest, TheWalkMatchesWholePartialNamesOfGroupsOnly) {
  struct Row {
    std::string form;
    std::string name;
    // In order: the names of groups still to be made, the last partial name, the inheritable keys
    // set above the place, whether an existing group takes the field, and that group's object id.
    // For a.x.y under group a this is x, y, /Q, true and object 5.
    NamePlacement expected;
  };
  // 5: group a (UTF-16 /T) holding group b (/MaxLen, /DA), a direct kid and one
  // without /T; 8: the field ab.
  const std::map<std::uint32_t, std::string> objects = {
      {1, "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>"},
      {3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
      {4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] >>"},
      {5, "<< /T <FEFF0061> /Q 1 /Kids [6 0 R << /T (c) >> 7 0 R] >>"},
      {6, "<< /T (b) /Parent 5 0 R /MaxLen 3 /DA (/Helv 0 Tf 0 g) /Kids [] >>"},
      {7, "<< /Parent 5 0 R /Kids [] >>"},
      {8, "<< /FT /Tx /T (ab) /Subtype /Widget /Rect [0 0 9 9] >>"},
  };
  // In a.b.c both groups exist, so nothing is left to make and 6 is the parent; the keys are
  // gathered on the way down, /Q first and then /MaxLen and /DA from 6. With the single part x no
  // group is entered, so the keys stay empty and there is no parent.
  const std::vector<Row> rows = {
      {"<< /Fields [5 0 R 8 0 R] /Q 2 >>", "a.b.c", {{}, "c", {"Q", "MaxLen", "DA"}, true, {6, 0}}},
      {"<< /Fields [5 0 R 8 0 R] /Q 0 >>", "a.x.y", {{"x"}, "y", {"Q"}, true, {5, 0}}},
      {"<< /Fields [5 0 R 8 0 R] /Q 9 0 R >>", "a.c", {{}, "c", {"Q"}, true, {5, 0}}},
      {"<< /Fields 9 0 R >>", "a.z", {{}, "z", {"Q"}, true, {5, 0}}},
      {"<< /Fields [5 0 R 8 0 R] >>", "x", {{}, "x", {}, false, {}}},
  };
  for (const Row& row : rows) {
    auto all = objects;
    all[2] = row.form;
    // Object 9 plays two parts: as /Q it is a value of the wrong kind, an array where a number
    // belongs, and as /Fields it is a list kept in an object of its own.
    all[9] = "[5 0 R 8 0 R]";
    Document document = testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, all);
    const auto form = model::read_acroform(document.store().reader());
    ASSERT_TRUE(form);
    const auto placed = place_field_name(document.store().reader(), form->fields, row.name);
    ASSERT_TRUE(placed) << row.name << ": " << placed.error().message();
    EXPECT_EQ(*placed, row.expected) << row.name;
  }
  // No form at all: a name anywhere is free.
  Document bare = testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, {{1, "<< /Type /Catalog /Pages 3 0 R >>"}, {3, "<< /Type /Pages /Kids [] /Count 0 >>"}});
  // With no /AcroForm the list of fields is passed empty. The group x is then still to be made and
  // y is the field's own part.
  const auto placed = place_field_name(bare.store().reader(), {}, "x.y");
  ASSERT_TRUE(placed);
  EXPECT_EQ(*placed, (NamePlacement{{"x"}, "y", {}, false, {}}));
}

TEST(FieldPlacementTest, GroupsLeftAreTheOldAncestorsTheNewNameLacks) {
  // Names are compared by whole parts. From a.b to a.bc the group a remains, while ab.c does not
  // lie under a. From a.b.c to a.b the group a.b is left, since that name is now the field's own
  // and no longer an ancestor. The outer group comes before the inner one.
  const std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> rows = {
      {"a.b.c", "a.x.c", {"a.b"}}, {"a.b", "c", {"a"}},        {"a", "b", {}},
      {"a.b", "a.bc", {}},         {"a.b", "ab.c", {"a"}},     {"a.b.c", "a.b", {"a.b"}},
      {"a.b.c", "x", {"a", "a.b"}},
  };
  for (const auto& [old_name, new_name, left] : rows)
    EXPECT_EQ(groups_left_by_rename(old_name, new_name), left) << old_name << " -> " << new_name;
}

TEST(FieldLinksTest, AKidIsAlwaysLinkedWhereTheArrayLives) {
  struct Row {
    std::string catalog_form;  // the catalog's /AcroForm entry, or none
    std::map<std::uint32_t, std::string> objects;
    // Without a value the kid goes to the form's top level, that is /Fields; with one it goes into
    // the /Kids of that object.
    std::optional<syntax::ObjectId> parent;
    std::map<std::uint32_t, std::string> expected;
  };
  const std::string catalog = "<< /Type /Catalog /Pages 3 0 R";
  const std::vector<Row> rows = {
      // No form: one is made, and /Fields with it.
      {"", {}, std::nullopt, {{1, catalog + " /AcroForm << /Fields [20 0 R] >> >>"}}},
      // A form without /Fields, or with one of another kind, gets a new array.
      {" /AcroForm 2 0 R", {{2, "<< /DA (x) >>"}}, std::nullopt, {{2, "<< /DA (x) /Fields [20 0 R] >>"}}},
      {" /AcroForm 2 0 R", {{2, "<< /Fields 7 >>"}}, std::nullopt, {{2, "<< /Fields [20 0 R] >>"}}},
      // /Fields and /Kids in arrays of their own grow there.
      {" /AcroForm 2 0 R", {{2, "<< /Fields 9 0 R >>"}, {9, "[5 0 R]"}}, std::nullopt, {{2, "<< /Fields 9 0 R >>"}, {9, "[5 0 R 20 0 R]"}}},
      {" /AcroForm 2 0 R", {{2, "<< /Fields [5 0 R] >>"}, {5, "<< /T (a) /Kids 9 0 R >>"}, {9, "[]"}}, syntax::ObjectId{5, 0},
       {{5, "<< /T (a) /Kids 9 0 R >>"}, {9, "[20 0 R]"}}},
      {" /AcroForm 2 0 R", {{2, "<< /Fields [5 0 R] >>"}, {5, "<< /T (a) >>"}}, syntax::ObjectId{5, 0}, {{5, "<< /T (a) /Kids [20 0 R] >>"}}},
  };
  for (const Row& row : rows) {
    auto objects = row.objects;
    objects[1] = catalog + row.catalog_form + " >>";
    objects[3] = "<< /Type /Pages /Kids [] /Count 0 >>";
    objects[20] = "<< /T (new) >>";
    Document document = testing::open_with_objects(::osmirapdf::testing::PdfFixture{}, 2, objects);
    // add_field_kid works on the store directly and not through an operation, so the begin and the
    // commit that frame the edit are written out here. The texts are read before the commit and
    // already show the change.
    ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
    ASSERT_TRUE(add_field_kid(document.store(), row.parent, {20, 0}));
    for (const auto& [number, text] : row.expected) EXPECT_EQ(object_text(document, number), text) << row.catalog_form;
    ASSERT_TRUE(commit(document));
  }
}

TEST(FieldLinksTest, GroupChainsNestAndEmptyValuesFollowTheKind) {
  Document document = testing::open_with_objects(
      ::osmirapdf::testing::PdfFixture{}, 2,
      {{1, "<< /Type /Catalog /Pages 3 0 R /AcroForm 2 0 R >>"}, {2, "<< /Fields [] >>"}, {3, "<< /Type /Pages /Kids [] /Count 0 >>"}});
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  // Only x and y are made; z is the name of the field to come and gets no object. Three objects
  // exist, so x becomes 4 and y becomes 5.
  const auto parent = create_group_chain(document.store(), NamePlacement{{"x", "y"}, "z", {}, false, {}});
  ASSERT_TRUE(parent);
  // The innermost group is returned, because that is where the field is to be linked. Its /Kids is
  // still an empty array at this point.
  EXPECT_EQ(*parent, (syntax::ObjectId{5, 0}));
  EXPECT_EQ(object_text(document, 2), "<< /Fields [4 0 R] >>");
  // Group x has no /Parent since it sits at the top level and is linked from /Fields instead.
  EXPECT_EQ(object_text(document, 4), "<< /T (x) /Kids [5 0 R] >>");
  EXPECT_EQ(object_text(document, 5), "<< /T (y) /Kids [] /Parent 4 0 R >>");
  ASSERT_TRUE(commit(document));
  // An empty value has to be of the type the field kind works with: the name /Off for the two
  // button kinds, an array for a list box, a string for a combo box.
  EXPECT_EQ(syntax::object_to_bytes(empty_field_value(model::FieldKind::CheckBox)), "/Off");
  EXPECT_EQ(syntax::object_to_bytes(empty_field_value(model::FieldKind::RadioButton)), "/Off");
  EXPECT_EQ(syntax::object_to_bytes(empty_field_value(model::FieldKind::ListBox)), "[]");
  EXPECT_EQ(syntax::object_to_bytes(empty_field_value(model::FieldKind::ComboBox)), "()");
}

TEST(FieldLinksTest, ANewWidgetIsDrawnOnlyWhenItsFieldHasSomethingToShow) {
  auto objects = tree_objects();
  // The field gets a /V of its own, so there is a text to draw for widget 10.
  objects[7] = "<< /FT /Tx /T (c) /Parent 6 0 R /Kids [10 0 R] /V (shown) >>";
  Document document = tree_form(objects);
  ASSERT_TRUE(begin(document, std::nullopt, TagMark::Ordinary));
  cos::ObjectStore& store = document.store();
  // A field that is gone, and a signature field, draw nothing and need no builder.
  EXPECT_TRUE(refresh_new_widget_appearance(store, tree_field(99), {10, 0}, std::nullopt, {}));
  EXPECT_TRUE(refresh_new_widget_appearance(store, tree_field(52), {52, 0}, std::nullopt, {}));
  // Success alone would not show that nothing was drawn, so the signature widget is also checked
  // for a missing /AP.
  EXPECT_EQ(object_text(document, 52).find("/AP"), std::string::npos);
  // A text to show needs the builder.
  const auto drawn = refresh_new_widget_appearance(store, tree_field(7), {10, 0}, std::nullopt, {});
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error().code(), "appearance-unavailable");
  // The refused drawing does not end the edit begun above; it can still be committed.
  ASSERT_TRUE(commit(document));
}

}  // namespace
}  // namespace osmirapdf::ops
