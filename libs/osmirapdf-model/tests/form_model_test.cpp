/*
 * Reads whole forms into a FormModel from small PDFs written as object bodies, and checks fields,
 * widgets and the lists of what did not fit. The walk goes down from /Fields to records and their
 * widgets, then matches these with the /Annots of the pages; widgets listed there that no field
 * reached become orphans. One large irregular form serves both the walk test and the test of the
 * kept form, which edits it step by step in an object store and compares each result with a fresh
 * read. The smaller tests cover one group of entries each, and the last ones the limits and read
 * errors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "support/readers.hpp"

namespace osmirapdf::model {
namespace {

using testing::annot;
using testing::open_objects;
using testing::open_withholding;
using testing::page;

// One object can be both a field and a widget, with two ids that differ in kind: field(20) is not
// equal to annot(20).
ElementId field(std::uint32_t number) { return ElementId::of_object(IdKind::Field, {number, 0}); }

// For reads that must succeed. A failure is recorded with its message and an empty form returned,
// so tests that expect an error call read_acroform themselves.
FormModel form_of(const cos::Reader& reader) {
  auto form = read_acroform(reader);
  EXPECT_TRUE(form) << (form ? "" : form.error().message());
  return form ? std::move(*form) : FormModel{};
}

// Keeps the order of the record, which the comparisons rely on.
std::vector<ElementId> widget_ids(const FieldRecord& record) {
  std::vector<ElementId> ids;
  for (const WidgetRecord& widget : record.widgets) ids.push_back(widget.id);
  return ids;
}

// A form that holds most of what a real one can get wrong.
std::vector<std::string> irregular_form() {
  // A body's place in this list is its object number, counted from 1, and the "null" rows only
  // hold places. Adding or removing a row shifts the later objects and breaks the references to
  // them. The "1 0 R" inside /AP is a filler: the tests look at the keys there, not at the
  // streams.
  return {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [10 0 R 11 0 R 12 0 R 20 0 R 30 0 R 41 0 R 60 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [60 0 R 51 0 R] >>",
      // 5: a direct dictionary, a repeated entry and a bare widget in /Fields.
      "<< /Fields [9 0 R << /T (direct) /FT /Tx >> 9 0 R 20 0 R 22 0 R 30 0 R 40 0 R 42 0 R 50 0 R 52 0 R]"
      " /DA (/Helv 0 Tf) /Q 1 /NeedAppearances true >>",
      "null", "null", "null",
      // 9: a radio group whose kids are all widgets.
      "<< /T (radio) /FT /Btn /Ff 32768 /V /B /Kids [10 0 R 11 0 R 12 0 R] >>",
      "<< /Subtype /Widget /Parent 9 0 R /AP << /N << /Off 1 0 R /A 1 0 R >> >> /AS /Off >>",
      "<< /Subtype /Widget /Parent 9 0 R /AP << /N << /B 1 0 R /Off 1 0 R >> >> /AS /B >>",
      "<< /Subtype /Widget /Parent 99 0 R /AP << /N << /Off 1 0 R /C 1 0 R >> >> >>",  // 12: stray
      "null", "null", "null", "null", "null", "null", "null",
      // 20: a text field that is its own widget; 21 takes its name.
      "<< /T (same) /FT /Tx /V (one) /Subtype /Widget /Rect [0 0 1 1] >>",
      "null",
      "<< /T (same) /FT /Tx /V (two) /Kids [23 0 R] >>",  // 22
      "<< /Subtype /Widget /Parent 22 0 R >>",            // 23: on no page
      "null", "null", "null", "null", "null", "null",
      // 30: a bare widget in /Fields standing for its named parent 31.
      "<< /Subtype /Widget /Parent 31 0 R /Rect [0 0 1 1] >>",
      "<< /T (parent) /FT /Ch /Ff 131072 /V (b) /Opt [(a) (b)] >>",
      "null", "null", "null", "null", "null", "null", "null", "null",
      // 40: a field with a field kid and a widget kid: the widget is a field of its own.
      "<< /T (mixed) /FT /Tx /Kids [41 0 R 43 0 R] >>",
      "<< /Subtype /Widget /Parent 40 0 R /Rect [0 0 1 1] >>",
      "<< /T (untyped) >>",  // 42
      "<< /T (kid) /Parent 40 0 R /FT /Tx >>",  // 43
      "null", "null", "null", "null", "null", "null",
      // 50: /T as a name adds nothing to the name.
      "<< /T /notastring /FT /Sig /V << /Type /Sig >> /Kids [51 0 R] >>",
      "<< /Subtype /Widget /Parent 50 0 R >>",
      "<< /T (cycle) /FT /Tx /Kids [53 0 R] >>",  // 52
      "<< /T (back) /Parent 52 0 R /Kids [52 0 R] >>",  // 53: a cycle back to 52
      "null", "null", "null", "null", "null", "null",
      // 60: listed on both pages, reached by no field.
      "<< /Subtype /Widget /FT /Tx /T (loose) >>",
  };
}

// The walk over one form that holds most of what a real one can get wrong.
TEST(FormModelTest, WalkFoldsNamesPlacesWidgetsAndCollectsIrregularities) {
  const cos::Reader reader = open_objects(irregular_form());
  const FormModel form = form_of(reader);
  EXPECT_TRUE(form.need_appearances);
  EXPECT_FALSE(form.has_xfa);

  // The order is that of the walk. The direct dictionary and the repeated 9 add nothing, 22 folds
  // into the earlier "same", and 30 brings in its parent 31. Object 42 has no type and goes to a
  // list of its own; the branch of 52 and 53 ends in a cycle and leaves no record. The nameless
  // signature field is still a record, with an empty name.
  std::vector<std::string> names;
  for (const FieldRecord& record : form.fields) names.push_back(record.name);
  EXPECT_EQ(names, (std::vector<std::string>{"radio", "same", "parent", "mixed", "mixed.kid", ""}));

  const FieldRecord& radio = form.fields[0];
  // Flag 32768 is bit 15, which makes a /Btn field a radio button.
  EXPECT_EQ(radio.kind, FieldKind::RadioButton);
  EXPECT_EQ(radio.value, FieldValue(ButtonValue{"B"}));
  // Object 9 has neither /DA nor /Q, so both come from the form dictionary.
  EXPECT_EQ(radio.da, "/Helv 0 Tf");
  EXPECT_EQ(radio.quadding, 1);
  // Object 12 counts although its /Parent points elsewhere: being listed in /Kids is enough, and
  // the mismatch is noted in stray_kids.
  ASSERT_EQ(radio.widgets.size(), 3u);
  // The on state is the key under /AP /N other than Off, wherever it stands in the dictionary. It
  // is separate from the current state, which comes from /AS.
  EXPECT_EQ(widget_on_states(radio.widgets), (std::vector<std::string_view>{"A", "B", "C"}));
  EXPECT_EQ(radio.widgets[1].state, "B");
  EXPECT_EQ(radio.widgets[0].page, page(3));

  // The first field with a name keeps its value, so "two" from object 22 is dropped. The widget of
  // 22 joins the record, and merged_ids lets a lookup by 22 still find it.
  const FieldRecord& same = form.fields[1];
  EXPECT_EQ(same.value, FieldValue(TextValue{"one"}));
  EXPECT_EQ(widget_ids(same), (std::vector<ElementId>{annot(20), annot(23)}));
  EXPECT_EQ(same.merged_ids, std::vector<ElementId>{field(22)});
  EXPECT_EQ(find_field(form.fields, field(22)), &same);
  EXPECT_EQ(find_field(form.fields, annot(23)), &same);

  const FieldRecord& parent = form.fields[2];
  // Flag 131072 is bit 17, which turns a list box into a combo box. Type, flags, value and options
  // all come from 31, as the widget 30 has none of them.
  EXPECT_EQ(parent.kind, FieldKind::ComboBox);
  EXPECT_EQ(parent.value, FieldValue(ChoiceValue{{"b"}}));
  EXPECT_EQ(widget_ids(parent), std::vector<ElementId>{annot(30)});
  EXPECT_EQ(parent.options, (std::vector<FieldOption>{{"a", "a"}, {"b", "b"}}));

  // The kid 43 has a /T and a record of its own, "mixed.kid", while the nameless widget 41 belongs
  // to "mixed" itself.
  EXPECT_EQ(widget_ids(form.fields[3]), std::vector<ElementId>{annot(41)});
  EXPECT_EQ(form.fields[5].kind, FieldKind::Signature);
  // The field counts as signed because its /V is a dictionary.
  EXPECT_TRUE(form.fields[5].is_signed);
  EXPECT_EQ(widget_ids(form.fields[5]), std::vector<ElementId>{annot(51)});
  EXPECT_EQ(form.fields[5].widgets[0].page, page(4));

  // The stray is listed with the kind of a field, even though object 12 is a widget.
  EXPECT_EQ(form.stray_kids, std::vector<ElementId>{field(12)});
  EXPECT_EQ(form.untyped_fields, std::vector<ElementId>{field(42)});
  // This list goes by field object, not by record: 22 is in it because its widget 23 is on no
  // page, although "same" also has the placed widget 20. Objects 43 and 42 have no widget at all.
  EXPECT_EQ(form.unplaced_fields, (std::vector<ElementId>{field(22), field(43), field(42)}));
  // A widget listed on two pages gives one entry for each page. The first member is the /Parent,
  // which 60 does not have.
  EXPECT_EQ(form.orphan_widgets, (std::vector<OrphanWidget>{{std::nullopt, annot(60), page(3)},
                                                             {std::nullopt, annot(60), page(4)}}));
}

// The kept form against a fresh read after each edit of a table: fills, states, flags,
// appearances and the form's resources (read again from the objects changed), then
// edits only a new walk can tell apart (a value taken away, a name, a field added or
// removed, a widget off its page, the catalog), and the undo of them all.
TEST(KeptFormTest, EveryEditReadsAsAFreshWalkWould) {
  cos::ObjectStore store(open_objects(irregular_form()));
  // A reference into the store, so each read through it sees the edits made so far.
  const cos::Reader& reader = store.reader();
  // The fresh walk sets the standard, and the whole models are compared, so a field missed by an
  // update shows up wherever it is. An ASSERT in here leaves just the lambda; later steps still
  // run.
  const auto expect_fresh = [&](const std::string& step) {
    const FormModel fresh = form_of(reader);
    auto kept = kept_acroform(reader);
    ASSERT_TRUE(kept) << step;
    EXPECT_EQ(**kept, fresh) << step;
  };
  const auto held = kept_acroform(reader);  // a reader still holding the form it read
  ASSERT_TRUE(held);
  // A full copy, made before any edit, to compare with what the held form says at the end.
  const FormModel before = **held;
  // Both objects are added before the mark is taken, so the rollback does not remove them. Nothing
  // refers to them until the edits below do.
  auto added = store.add_object(testing::parse("<< /T (added) /FT /Tx /V (new) >>"));
  ASSERT_TRUE(added);
  auto appearance = store.add_object(testing::parse("<< /Off 1 0 R /Z 1 0 R >>"));
  ASSERT_TRUE(appearance);
  const std::string added_ref = std::to_string(added->number) + " 0 R";
  const std::string appearance_ref = std::to_string(appearance->number) + " 0 R";

  // Each row replaces a whole object, and its effect stays for the rows after it, so the order
  // matters. The catalog, for instance, changes to a form with the single field 9 and later back
  // to object 5, so that the edits after it again act on the large form.
  const std::vector<std::pair<std::uint32_t, std::string>> edits = {
      {9, "<< /T (radio) /FT /Btn /Ff 32768 /V /A /Kids [10 0 R 11 0 R 12 0 R] >>"},
      {10, "<< /Subtype /Widget /Parent 9 0 R /AP << /N << /Off 1 0 R /A 1 0 R >> >> /AS /A >>"},
      {11, "<< /Subtype /Widget /Parent 9 0 R /AP << /N " + appearance_ref + " >> /AS /Off /F 2 >>"},
      {20, "<< /T (same) /FT /Tx /V (three) /Subtype /Widget /Rect [0 0 1 1] /AS /On >>"},
      {22, "<< /T (same) /FT /Tx /V (four) /Kids [23 0 R] >>"},
      {43, "<< /T (kid) /Parent 40 0 R /FT /Tx /V (k) >>"},
      {41, "<< /Subtype /Widget /Parent 40 0 R /Rect [0 0 1 1] /F 4 >>"},
      {5, "<< /Fields [9 0 R << /T (direct) /FT /Tx >> 9 0 R 20 0 R 22 0 R 30 0 R 40 0 R 42 0 R 50 0 R 52 0 R]"
          " /DA (/Helv 0 Tf) /Q 1 /NeedAppearances true /DR << /Font << /F1 1 0 R >> >> >>"},
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R /PageMode /UseNone >>"},
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [9 0 R] /DR << >> >> >>"},
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [9 0 R] /DR << /Font << >> >> >> >>"},
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>"},
      {50, "<< /T /notastring /FT /Sig /Kids [51 0 R] >>"},
      {23, "<< /Subtype /Widget /Parent 22 0 R /V (x) >>"},
      {41, "<< /Subtype /Widget /Parent 40 0 R /Rect [0 0 2 2] /F 4 >>"},
      {31, "<< /T (renamed) /FT /Ch /Ff 131072 /V (b) /Opt [(a) (b)] >>"},
      {5, "<< /Fields [9 0 R 20 0 R 22 0 R 30 0 R 42 0 R 50 0 R 52 0 R " + added_ref + "] /DA (/Helv 0 Tf) >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Annots [11 0 R 12 0 R 20 0 R 30 0 R 41 0 R 60 0 R] >>"},
      {9, "<< /T (radio) /FT /Btn /Ff 32768 /V /B /Kids [10 0 R 11 0 R] >>"},
  };
  // Has to come before the first edit, or the rollback would leave some of them in place.
  const cos::JournalMark start = store.take_mark();
  expect_fresh("as read");
  for (const auto& [number, text] : edits) {
    // Replaces the object under its old number, so references from other objects now lead to the
    // new body.
    ASSERT_TRUE(store.put_object(syntax::ObjectId{number, 0}, testing::parse(text)));
    expect_fresh(text);
  }
  ASSERT_TRUE(store.rollback_to_mark(start));
  expect_fresh("undone");
  EXPECT_EQ(**held, before) << "a form handed out never changes";
}

TEST(FormModelTest, WithoutAFormEveryListedWidgetIsAnOrphan) {
  const cos::Reader reader = open_objects({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm [1] >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R 6 0 R] >>",
      "<< /Subtype /Widget /Parent 7 0 R >>",
      "<< /Subtype /Link >>",
      "<< /Rect [0 0 1 1] /FT /Tx >>",
      "<< /T (owner) >>",
  });
  const FormModel form = form_of(reader);
  EXPECT_TRUE(form.fields.empty() && form.unplaced_fields.empty() && form.untyped_fields.empty());
  EXPECT_FALSE(form.need_appearances || form.has_xfa);
  // An array is not a form, so no field claims any widget. Object 4 keeps its /Parent 7 as a hint
  // of its owner; the link 5 is passed over; 6 has no /Subtype but counts as a widget, having /FT.
  EXPECT_EQ(form.orphan_widgets,
            (std::vector<OrphanWidget>{{field(7), annot(4), page(3)}, {std::nullopt, annot(6), page(3)}}));
}

// One field per row: the attributes it inherits and how its value and options read.
TEST(FormModelTest, AttributesValuesAndOptionsReadLeniently) {
  struct Case {
    std::string field;
    FieldKind kind;
    std::uint32_t flags;
    std::optional<FieldValue> value;
  };
  // 98304 is 65536 + 32768: with the push button and radio bits both set, push button wins.
  // 4294967296 is one more than 32 bits hold, so the flags read as 0. The number in [(a) 1 (b)] is
  // skipped and the strings around it kept. A button value must be a name: /Off gives a value
  // without a state, (Yes) no value.
  const std::vector<Case> cases = {
      {"/FT /Btn /Ff 98304", FieldKind::PushButton, 98304, std::nullopt},
      {"/FT /Ch /Ff 131072 /V [(a) 1 (b)]", FieldKind::ComboBox, 131072, ChoiceValue{{"a", "b"}}},
      {"/FT /Ch /V [(a) 1 (b)]", FieldKind::ListBox, 0, ChoiceValue{{"a", "b"}}},
      {"/FT /Btn /V /Off", FieldKind::CheckBox, 0, ButtonValue{}},
      {"/FT /Btn /V (Yes)", FieldKind::CheckBox, 0, std::nullopt},
      {"/FT /Tx /Ff 4294967296 /V /Name", FieldKind::Text, 0, std::nullopt},
      {"/FT /Tx /V 3 0 R", FieldKind::Text, 0, TextValue{"\xC3\xA9t\xC3\xA9"}},
      {"/FT /Tx /V 4 0 R", FieldKind::Text, 0, std::nullopt},  // the filter fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // Object 3 holds hex for a UTF-16 string, FEFF 00E9 0074 00E9, which reads as three
    // characters. The data of object 4 is not valid for its filter; that costs the field its value
    // but does not fail the read.
    const cos::Reader reader = open_objects({
        "<< /AcroForm << /Fields [2 0 R] /Q 2 >> >>",
        "<< /T (f) /Q 3 /MaxLen -1 " + c.field + " >>",
        "<< /Length 17 /Filter /ASCIIHexDecode >>\nstream\nFEFF00E9007400E9>\nendstream",
        "<< /Length 3 /Filter /FlateDecode >>\nstream\nabc\nendstream",
    });
    const FormModel form = form_of(reader);
    ASSERT_EQ(form.fields.size(), 1u);
    EXPECT_EQ(form.fields[0].kind, c.kind);
    EXPECT_EQ(form.fields[0].flags, c.flags);
    EXPECT_EQ(form.fields[0].value, c.value);
    EXPECT_EQ(form.fields[0].quadding, 2);  // the form's, as /Q 3 is no quadding
    // A negative /MaxLen is dropped, as a length cannot be below zero.
    EXPECT_EQ(form.fields[0].max_len, std::nullopt);
  }

  const cos::Reader reader = open_objects({
      "<< /AcroForm << /Fields [2 0 R 3 0 R] /NeedAppearances 1 /XFA [] >> >>",
      "<< /T (choice) /FT /Ch /Opt [(x) [(e) (d)] [(only)] 5] /TU (tip) /MaxLen 7 >>",
      "<< /T (none) /FT /Unknown >>",
  });
  const FormModel form = form_of(reader);
  // The number 1 is not the boolean true. /XFA counts by being present, even as an empty array.
  EXPECT_FALSE(form.need_appearances);
  EXPECT_TRUE(form.has_xfa);
  ASSERT_EQ(form.fields.size(), 1u);
  // A plain string serves as both value and label. The array with one member and the number 5 fit
  // neither form and are left out.
  EXPECT_EQ(form.fields[0].options, (std::vector<FieldOption>{{"x", "x"}, {"e", "d"}}));
  EXPECT_EQ(form.fields[0].tooltip, "tip");
  EXPECT_EQ(form.fields[0].max_len, 7u);
  // A field whose /FT is not a known type is kept by id here instead of becoming a record.
  EXPECT_EQ(form.untyped_fields, std::vector<ElementId>{field(3)});
}

TEST(FormModelTest, SignatureLocksAndSeedValues) {
  struct Case {
    std::string entries;
    std::optional<LockSpec> lock;
    std::optional<SeedValue> seed;
  };
  // In a lock, one entry that is no string empties the whole field list: [(a) 1] gives no names,
  // while the /P 2 beside it is kept. A /P of 4 is out of range and dropped. An unknown action
  // falls back to the default LockSpec, and /All ignores any listed fields.
  const std::vector<Case> cases = {
      {"/Lock << /Action /Include /Fields [(a) 1] /P 2 >>", LockSpec{LockAction::Include, {}, 2}, std::nullopt},
      {"/Lock << /Action /Exclude /Fields [(a) (b)] /P 4 >>", LockSpec{LockAction::Exclude, {"a", "b"}, std::nullopt},
       std::nullopt},
      {"/Lock << /Action /Foo /Fields [(a)] >>", LockSpec{}, std::nullopt},
      {"/Lock << /Action /All /Fields [(a)] >>", LockSpec{LockAction::All, {}, std::nullopt}, std::nullopt},
      {"/SV << /Ff 11 >>", std::nullopt,
       SeedValue{std::nullopt, {}, {}, std::nullopt, {SeedEntry::Filter, SeedEntry::SubFilter, SeedEntry::Reasons}}},
      {"/SV << /MDP << /P 4 >> /Filter /Adobe.PPKLite /SubFilter [/a 1 /b] /Reasons [(r) /x] >>", std::nullopt,
       SeedValue{"Adobe.PPKLite", {"a", "b"}, {"r"}, std::nullopt, {}}},
      {"/SV << /MDP << /P 0 >> >>", std::nullopt, SeedValue{std::nullopt, {}, {}, 0, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    const cos::Reader reader =
        open_objects({"<< /AcroForm << /Fields [2 0 R] >> >>", "<< /T (s) /FT /Sig " + c.entries + " >>"});
    const FormModel form = form_of(reader);
    ASSERT_EQ(form.fields.size(), 1u);
    EXPECT_EQ(form.fields[0].lock, c.lock);
    // Seed lists are more lenient than the lock's: [/a 1 /b] keeps a and b. The flags 11 are 1 + 2
    // + 8, for Filter, SubFilter and Reasons. A /P of 0 is valid here and stays distinct from an
    // absent one, while 4 is dropped.
    EXPECT_EQ(form.fields[0].seed, c.seed);
    EXPECT_FALSE(form.fields[0].is_signed);
  }
  // Two spellings with a parser each: lower case for the plain name, a capital for the PDF name.
  // Neither accepts the other's.
  EXPECT_EQ(lock_action_from_name("include"), LockAction::Include);
  EXPECT_EQ(lock_action_from_name("Include"), std::nullopt);
  EXPECT_EQ(lock_action_from_pdf_name("Exclude"), LockAction::Exclude);
  EXPECT_EQ(lock_action_from_pdf_name("exclude"), std::nullopt);
}

TEST(FormModelTest, WidgetEntriesReadAsThePageListsThem) {
  struct Case {
    std::string entries;
    std::optional<Rect> rect;
    std::uint32_t flags;
    std::optional<std::string> on_state;
    std::optional<std::string> state;
  };
  // Corners may come in any order and are sorted, so [100 200 50 10] becomes 50, 10, 100, 200. A
  // rectangle with three numbers, or with a string among them, is dropped. The flags must be an
  // integer, so 4.0 reads as 0, and /AS must be a name.
  const std::vector<Case> cases = {
      {"/Rect [100 200 50 10] /F 4 /AS /Yes /AP << /N << /Yes 1 0 R /Off 1 0 R >> >>", Rect{50, 10, 100, 200}, 4,
       "Yes", "Yes"},
      {"/Rect [0 0 10] /F 4.0 /AS (Yes) /AP << /N << /Off 1 0 R >> >>", std::nullopt, 0, std::nullopt, std::nullopt},
      {"/Rect [0 0 10 (a)] /AP << /N 3 0 R >>", std::nullopt, 0, "On", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    // Object 2 is both the field and its one widget. In the last row /N is the stream 3, and its
    // dictionary is still searched for an on state: "On" is found.
    const cos::Reader reader = open_objects({
        "<< /AcroForm << /Fields [2 0 R] >> >>",
        "<< /T (w) /FT /Btn /Subtype /Widget " + c.entries + " >>",
        "<< /Off 1 0 R /On 1 0 R /Length 0 >>\nstream\n\nendstream",
    });
    const FormModel form = form_of(reader);
    ASSERT_EQ(form.fields.size(), 1u);
    ASSERT_EQ(form.fields[0].widgets.size(), 1u);
    const WidgetRecord& widget = form.fields[0].widgets[0];
    EXPECT_EQ(widget.rect, c.rect);
    EXPECT_EQ(widget.flags, c.flags);
    EXPECT_EQ(widget.on_state, c.on_state);
    EXPECT_EQ(widget.state, c.state);
    // The catalog has no /Pages, so there is no page to place the widget on.
    EXPECT_EQ(widget.page, std::nullopt);
  }
}

TEST(FormModelTest, DepthLimitLeavesDeepWidgetsToThePages) {
  cos::OpenOptions options;
  // Objects 4, 5 and 6 take the three levels, which leaves 9 and its widget 7 unread by the walk.
  options.limits.max_tree_depth = 3;
  const cos::Reader reader = open_objects(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "<< /Type /Page /Parent 2 0 R /Annots [7 0 R 8 0 R] >>",
       "<< /T (a) /FT /Tx /Kids [5 0 R 8 0 R] >>", "<< /T (b) /Parent 4 0 R /Kids [6 0 R] >>",
       "<< /T (c) /Parent 5 0 R /Kids [9 0 R] >>", "<< /Subtype /Widget /Parent 9 0 R >>",
       "<< /T (d) /Parent 4 0 R /Subtype /Widget >>", "<< /T (e) /Parent 6 0 R /Kids [7 0 R] >>"},
      options);
  const FormModel form = form_of(reader);
  ASSERT_EQ(form.fields.size(), 1u);
  EXPECT_EQ(form.fields[0].name, "a.d");
  // The page still lists 7, so it is reported with its parent 9 instead of being lost. The fields
  // a, b and c have no widget in reach and make no record.
  EXPECT_EQ(form.orphan_widgets, (std::vector<OrphanWidget>{{field(9), annot(7), page(3)}}));
}

TEST(FormModelTest, OnlyReadErrorsThatReachTheCallerFailTheRead) {
  // The number 3 at the end names the object held back. Data that has not arrived yet must not
  // pass for a missing kid, or the caller would take a partial form for the whole.
  auto pending = read_acroform(open_withholding(
      {"<< /AcroForm << /Fields [2 0 R] >> >>", "<< /T (a) /FT /Tx /Kids [3 0 R] >>", "<< /T (b) >>"}, 3));
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error().kind(), cos::ReadError::Kind::DataPending);

  cos::OpenOptions options;
  // The stream decodes to 8 bytes against a limit of 4. Unlike broken data, which just leaves a
  // field without a value, a limit that is passed ends the read.
  options.limits.max_decoded_stream_bytes = 4;
  auto limited = read_acroform(open_objects({"<< /AcroForm << /Fields [2 0 R] >> >>", "<< /T (a) /FT /Tx /V 3 0 R >>",
                                             "<< /Length 17 /Filter /ASCIIHexDecode >>\nstream\n6162636465666768>\nendstream"},
                                            options));
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().kind(), cos::ReadError::Kind::LimitExceeded);
}

}  // namespace
}  // namespace osmirapdf::model
