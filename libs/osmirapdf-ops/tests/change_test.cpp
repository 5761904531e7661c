/*
 * Checks how operations are classed into change categories, how their facts and records are folded
 * into a ChangeSets, and which EditReport comes out at the end. Most tests go the same way:
 * facts() looks a kind up in the kind table, a hand-made OpChangeRecord says what the operation
 * did, fold() adds both to the sets, and the test reads the sets or the report built from them.
 * The order of the folds matters for page order, appended lists and the names of flattened fields,
 * while merging two ChangeSets is held to give the same sets and flags either way round. No
 * document is opened; ids, rectangles and attachment records are all made in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "osmirapdf/model/element_id.hpp"
#include "osmirapdf/ops/change/category.hpp"
#include "osmirapdf/ops/change/fold.hpp"
#include "osmirapdf/ops/change/report.hpp"
#include "osmirapdf/ops/objects.hpp"
#include "osmirapdf/ops/records/attachments.hpp"

namespace osmirapdf::ops {
namespace {

// Reports print these ids as a letter for the kind, the object number and the generation, so
// page(9) is expected as "p9.0", field(2) as "f2.0" and annot(9) as "a9.0".
ElementId page(std::uint32_t number) { return ElementId::of_object(records::IdKind::Page, {number, 0}); }
ElementId field(std::uint32_t number) { return ElementId::of_object(records::IdKind::Field, {number, 0}); }
ElementId annot(std::uint32_t number) { return ElementId::of_object(records::IdKind::Annot, {number, 0}); }

// The four targets of attachFile, in their order.
const AttachTarget kTargets[] = {AttachToEmbeddedFiles{}, AttachToDocument{}, json::Newtype<PageRef>{{page(4)}},
                                 json::Newtype<AnnotRef>{{annot(5)}}};
// These two names and the plain kTargets[0] and kTargets[1] further down go by position, so
// reordering the array would change what the attachFile rows test without failing to compile.
const AttachTarget& kToPage = kTargets[2];
const AttachTarget& kToAnnotation = kTargets[3];

// Builds the facts from the kind's row in the table rather than by hand, so the fold tests follow
// the table when it changes. The target counts for attachFile alone and is ignored for other
// kinds, which lets random_sets pass one with whatever kind it draws.
OpFacts facts(OpKind kind, std::optional<AttachTarget> attach_to = std::nullopt) {
  OpFacts made;
  made.kind = kind;
  made.category = category_of_rule(op_kind_info(kind).change);
  made.facts = op_kind_info(kind).facts;
  // What attachFile changes depends on where the file goes, so its facts are worked out again from
  // an operation that holds nothing but the target. The category stays the one from the table, and
  // without a target the table's facts stay too.
  if (kind == OpKind::AttachFile && attach_to) made.facts = change_facts(AttachFile{.attach_to = *attach_to});
  return made;
}

// A record that carries touched elements and nothing else, so whatever else a fold sets must come
// from the kind's facts.
OpChangeRecord touching(std::vector<ElementId> touched) {
  OpChangeRecord record;
  record.touched = std::move(touched);
  return record;
}

// The category is worked out from the rule in the change column alone, without an operation or its
// record. Kinds on the same thing can differ: setting a field's value is a fill, hiding the field
// is an annotate.
TEST(ChangeCategoryTest, KindsClassByTheirChangeColumn) {
  const struct {
    OpKind kind;
    ChangeCategory category;
  } cases[] = {
      {OpKind::SetInfo, ChangeCategory::metadata},         {OpKind::UpdateSaveMetadata, ChangeCategory::metadata},
      {OpKind::SetFieldValue, ChangeCategory::fill},       {OpKind::SetFieldHidden, ChangeCategory::annotate},
      {OpKind::MovePages, ChangeCategory::pages},          {OpKind::SetOrientation, ChangeCategory::pages},
      {OpKind::FlattenForm, ChangeCategory::content},      {OpKind::SetTextStyle, ChangeCategory::content},
      {OpKind::SetInitialView, ChangeCategory::structure}, {OpKind::AttachFile, ChangeCategory::structure},
      {OpKind::SetAlt, ChangeCategory::structure},
      // Until their records decide, the signature test reads as structure.
      {OpKind::CreateField, ChangeCategory::structure},    {OpKind::Sign, ChangeCategory::structure},
  };
  for (const auto& c : cases)
    EXPECT_EQ(category_of_rule(op_kind_info(c.kind).change), c.category) << op_name(c.kind);
}

// A signature is classed as sign only with an undotted name and exactly one widget whose rectangle
// is a point. The first row meets all of this and each later row breaks one condition: a dot in
// the name, a 20 by 10 rectangle, a NaN coordinate, two widgets, no widget. Whatever fails falls
// back to structure.
TEST(ChangeCategoryTest, InvisibleSignatureTest) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const model::Rect point{10, 10, 10, 10};
  const struct {
    const char* name;
    std::vector<model::Rect> widgets;
    ChangeCategory category;
  } cases[] = {
      {"ab", {point}, ChangeCategory::sign},
      {"a.b", {point}, ChangeCategory::structure},
      {"ab", {model::Rect{0, 0, 20, 10}}, ChangeCategory::structure},
      {"ab", {model::Rect{nan, 10, 10, 10}}, ChangeCategory::structure},
      {"ab", {point, point}, ChangeCategory::structure},
      {"ab", {}, ChangeCategory::structure},
  };
  for (const auto& c : cases) EXPECT_EQ(signature_category(c.name, c.widgets), c.category) << c.name;
}

// Equal corners are not enough, the coordinates must be finite as well. Infinity equals itself, so
// a bare comparison would take the row of four infinities for a point; NaN is unequal even to
// itself. A rectangle without width but with some height, as in {1, 2, 1, 3}, is a line and no
// point.
TEST(ObjectHelpersTest, RectIsPoint) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    model::Rect rect;
    bool point;
  } cases[] = {
      {{5, 5, 5, 5}, true},        {{0, 0, 0, 10}, false},      {{nan, nan, nan, nan}, false},
      {{inf, inf, inf, inf}, false}, {{0, 0, 0, 0}, true},      {{1, 2, 1, 3}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rect_is_point(c.rect), c.point) << c.rect.x1 << " " << c.rect.y1 << " " << c.rect.x2 << " " << c.rect.y2;
}

// Page 9 is touched by all three folds and reported once. The order is that of the ids, not of the
// folds: page 3 comes in second yet is listed first, and field 2, from the very first fold, comes
// after the pages. The two rotations share one category, so two categories are left from three
// operations.
TEST(FoldTest, TouchedElementsOnceInElementOrder) {
  ChangeSets sets;
  fold(sets, facts(OpKind::RotatePages), touching({page(9), field(2)}));
  fold(sets, facts(OpKind::SetInfo), touching({page(3), page(9)}));
  fold(sets, facts(OpKind::RotatePage), touching({page(9)}));
  const auto report = report_after_log(&sets, true);
  EXPECT_EQ(report.touched, (std::vector<std::string>{"p3.0", "p9.0", "f2.0"}));
  EXPECT_EQ(sets.categories, (std::set<ChangeCategory>{ChangeCategory::metadata, ChangeCategory::pages}));
}

// An order replaces the earlier one as a whole and is not merged with it: after [2, 1] and then
// [1, 3, 2] the report gives 1, 3, 2. An absent order differs from an empty one, so page_order is
// optional and a record without it leaves the last order alone.
TEST(FoldTest, LaterPageOrderWins) {
  ChangeSets sets;
  OpChangeRecord first;
  first.page_order = std::vector{page(2), page(1)};
  OpChangeRecord second;
  second.page_order = std::vector{page(1), page(3), page(2)};
  fold(sets, facts(OpKind::MovePages), first);
  fold(sets, facts(OpKind::MovePages), second);
  fold(sets, facts(OpKind::RotatePages), OpChangeRecord{});  // carries none: the order stays
  const auto report = report_after_log(&sets, true);
  EXPECT_EQ(report.page_order, (std::vector<std::string>{"p1.0", "p3.0", "p2.0"}));
}

// One row per kind that the fold treats apart: the change kinds it records and
// the transaction flags it sets.
TEST(FoldTest, KindRules) {
  using Changes = std::set<ElementChange>;
  // Each row is folded with an empty record, so what shows up comes from the facts. Two pairs are
  // easy to mix up. setFieldHidden records an updated annotation but leaves the annotation flag
  // off, unlike addAnnot and deleteLink. attachFile changes with its target: on an annotation it
  // records both an updated annotation and an added attachment, on a page it sets just the
  // structure flag, and for the document or the embedded files it records the added attachment
  // alone.
  const struct {
    const char* label;
    OpFacts facts;
    Changes annotations;
    Changes attachments;
    bool structure;
    bool annotation_flag;
    bool protection;
  } cases[] = {
      {"addAnnot", facts(OpKind::AddAnnot), {ElementChange::Added}, {}, false, true, false},
      {"markRedaction", facts(OpKind::MarkRedaction), {ElementChange::Added}, {}, false, true, false},
      {"deleteLink", facts(OpKind::DeleteLink), {ElementChange::Deleted}, {}, false, true, false},
      {"setFieldHidden", facts(OpKind::SetFieldHidden), {ElementChange::Updated}, {}, false, false, false},
      {"flattenAnnots", facts(OpKind::FlattenAnnots), {}, {}, false, false, false},
      {"attachFile to an annotation", facts(OpKind::AttachFile, kToAnnotation), {ElementChange::Updated},
       {ElementChange::Added}, false, false, false},
      {"attachFile to a page", facts(OpKind::AttachFile, kToPage), {}, {}, true, false, false},
      {"attachFile to the document", facts(OpKind::AttachFile, kTargets[1]), {}, {ElementChange::Added}, false,
       false, false},
      {"attachFile to the embedded files", facts(OpKind::AttachFile, kTargets[0]), {},
       {ElementChange::Added}, false, false, false},
      {"updateAttachment", facts(OpKind::UpdateAttachment), {}, {ElementChange::Updated}, false, false, false},
      {"deleteAttachment", facts(OpKind::DeleteAttachment), {}, {ElementChange::Deleted}, false, false, false},
      {"createField", facts(OpKind::CreateField), {}, {}, false, false, false},
      {"setInitialView", facts(OpKind::SetInitialView), {}, {}, true, false, false},
      {"setEncryption", facts(OpKind::SetEncryption), {}, {}, true, false, true},
      {"stripHiddenContent", facts(OpKind::StripHiddenContent), {}, {}, true, false, true},
      {"movePages", facts(OpKind::MovePages), {}, {}, false, false, false},
  };
  for (const auto& c : cases) {
    // A fresh ChangeSets for each row, since fold adds to what is there and a flag set by one row
    // would still be set in the next.
    ChangeSets sets;
    fold(sets, c.facts, OpChangeRecord{});
    EXPECT_EQ(sets.annotation_changes, c.annotations) << c.label;
    EXPECT_EQ(sets.attachment_changes, c.attachments) << c.label;
    EXPECT_EQ(sets.structure, c.structure) << c.label;
    EXPECT_EQ(sets.annotation, c.annotation_flag) << c.label;
    EXPECT_EQ(sets.protection_or_sanitise, c.protection) << c.label;
  }
}

TEST(FoldTest, FieldSetsAndRecordFlags) {
  ChangeSets sets;
  // The field is not part of the table's facts and is set by hand. The kind decides where it
  // lands: setFieldHidden puts it into hidden_fields, setFieldValue and sign put it into
  // fields_with_values, so signing counts as giving the field a value.
  OpFacts hidden = facts(OpKind::SetFieldHidden);
  hidden.field = field(4);
  fold(sets, hidden, OpChangeRecord{});
  OpFacts value = facts(OpKind::SetFieldValue);
  value.field = field(5);
  fold(sets, value, OpChangeRecord{});
  OpFacts signing = facts(OpKind::Sign);
  signing.field = field(6);
  fold(sets, signing, OpChangeRecord{});
  EXPECT_EQ(sets.hidden_fields, std::set{field(4)});
  EXPECT_EQ(sets.fields_with_values, (std::set{field(5), field(6)}));

  OpChangeRecord flattened;
  // The same field twice in one record: the map keeps one entry per field and the later name
  // overwrites the first.
  flattened.flattened_fields = {{field(7), "first"}, {field(7), "later"}};
  fold(sets, facts(OpKind::FlattenForm), flattened);
  fold(sets, facts(OpKind::FlattenAnnots), flattened);  // only flattenForm fills the map
  EXPECT_EQ(sets.flattened_fields, (std::map<ElementId, std::string>{{field(7), "later"}}));

  // These flags come from the record, whichever kind carries it; setInfo is just the carrier here.
  OpChangeRecord flags;
  flags.touches_structure = true;
  flags.annotations_updated = true;
  flags.xmp_rewritten_whole = true;
  flags.outline_repaired = true;
  flags.outline_items_left_out = 3;
  // Folded twice to tell flags from counts: a flag that is already set stays set, while the items
  // left out add up, 3 + 3 = 6.
  fold(sets, facts(OpKind::SetInfo), flags);
  fold(sets, facts(OpKind::SetInfo), flags);
  EXPECT_TRUE(sets.structure);
  EXPECT_TRUE(sets.annotation_changes.contains(ElementChange::Updated));
  // xmp_rewritten is expected although the record sets only xmp_rewritten_whole.
  EXPECT_TRUE(sets.xmp_rewritten && sets.xmp_rewritten_whole && sets.outline_repaired);
  // No record above sets removes_data, and neither flattening nor setInfo turns it on by itself.
  EXPECT_FALSE(sets.removes_data);
  EXPECT_EQ(sets.outline_items_left_out, 6u);
}

TEST(FoldTest, ListsAppendSetsUniteAndContentTags) {
  ChangeSets sets;
  OpChangeRecord record;
  record.touched = {annot(8)};
  record.created_annotations = {annot(8)};
  record.attachments_added = {page(1)};
  record.struct_renames = {{"P", "Para", RenameKind::Role}};
  // A tag is dropped only when it equals the last one kept, also across records. The first
  // record's 3, 3, 4 becomes 3, 4; of the second record's 4, 3 the leading 4 repeats the last kept
  // and goes, while the 3 stays although it was seen before. That gives 3, 4, 3.
  record.edited_content_tags = {{annot(8), 3, 0}, {annot(8), 3, 0}, {annot(8), 4, 0}};
  fold(sets, facts(OpKind::AddContentObject), record);
  // Only the content tags are replaced. The rest of the record is folded a second time, which is
  // why the lists below hold two entries and the sets still hold one.
  record.edited_content_tags = {{annot(8), 4, 0}, {annot(8), 3, 0}};
  fold(sets, facts(OpKind::DeleteContentObject), record);
  EXPECT_EQ(sets.created_annotations, (std::vector{annot(8), annot(8)}));
  EXPECT_EQ(sets.attachments_added, std::set{page(1)});
  EXPECT_EQ(sets.attachments_added_list.size(), 2u);
  EXPECT_EQ(sets.struct_renames.size(), 2u);
  EXPECT_EQ(sets.edited_content_tags,
            (std::vector<EditedContentTag>{{annot(8), 3, 0}, {annot(8), 4, 0}, {annot(8), 3, 0}}));
  EXPECT_EQ(sets.added_content, std::set{annot(8)}) << "addContentObject, not deleteContentObject";
  EXPECT_EQ(sets.content, std::set{annot(8)});
}

// The first fold has a record without targets, so the operation's own target is taken. In the next
// two the record brings a target and that one counts instead. Folding the same record again adds
// nothing, which leaves two targets, with "own" sorted ahead of "record".
TEST(FoldTest, RecordTargetsReplaceTheOperationsOwn) {
  ChangeSets sets;
  OpFacts own = facts(OpKind::RenameField);
  own.targets = {OpTarget{{"own"}, field(1), std::nullopt, ChangeCategory::structure, std::nullopt}};
  fold(sets, own, OpChangeRecord{});
  OpChangeRecord record;
  record.targets = {OpTarget{{"record"}, field(2), std::nullopt, ChangeCategory::structure, std::nullopt}};
  fold(sets, own, record);
  fold(sets, own, record);
  ASSERT_EQ(sets.targets.size(), 2u);
  EXPECT_EQ(sets.targets.begin()->names, std::vector<std::string>{"own"});
}

// Folds zero to four random operations, so an empty ChangeSets is among the inputs to merging.
// Numbers come from small ranges, pages 0 to 5 and fields 0 to 3, so two results often share
// elements and the union has duplicates to remove.
ChangeSets random_sets(std::mt19937& random) {
  ChangeSets sets;
  const OpKind kinds[] = {OpKind::AddAnnot, OpKind::MovePages, OpKind::AttachFile, OpKind::SetFieldHidden,
                          OpKind::SetEncryption, OpKind::FlattenForm, OpKind::AddText, OpKind::SetInfo};
  const int count = static_cast<int>(random() % 5);
  for (int i = 0; i < count; ++i) {
    // A target is drawn for whichever kind comes up, and facts() uses it only if that kind is
    // attachFile.
    OpFacts made = facts(kinds[random() % std::size(kinds)], kTargets[random() % std::size(kTargets)]);
    if (random() % 2) made.field = field(random() % 4);
    OpChangeRecord record;
    for (unsigned n = random() % 3; n > 0; --n) record.touched.push_back(page(random() % 6));
    record.touches_structure = random() % 4 == 0;
    record.removes_data = random() % 3 == 0;
    record.attachments_updated = {field(random() % 3)};
    fold(sets, made, record);
  }
  return sets;
}

// Compares the sets and flags, for which a repeated or swapped merge must make no difference. Left
// out are members that fold appends to, adds up or lets the later value win, such as
// created_annotations, outline_items_left_out and page_order, where repetition or order may show.
// A new set or flag in ChangeSets is covered by the merge test only once it is compared here too.
bool same_summary(const ChangeSets& a, const ChangeSets& b) {
  return a.touched == b.touched && a.categories == b.categories && a.annotation_changes == b.annotation_changes &&
         a.attachment_changes == b.attachment_changes && a.targets == b.targets &&
         a.fields_with_values == b.fields_with_values && a.hidden_fields == b.hidden_fields &&
         a.added_content == b.added_content && a.content == b.content &&
         a.attachments_updated == b.attachments_updated && a.structure == b.structure &&
         a.protection_or_sanitise == b.protection_or_sanitise && a.annotation == b.annotation &&
         a.removes_data == b.removes_data;
}

TEST(FoldTest, MergingIsUnionAndOrAndMergingTwiceChangesNothingMore) {
  // The fixed seed brings a failing round back on the next run of the same build; the round number
  // in the message says which one it was.
  std::mt19937 random(62);
  for (int round = 0; round < 200; ++round) {
    const ChangeSets a = random_sets(random);
    const ChangeSets b = random_sets(random);
    ChangeSets once;
    merge_change_sets(once, a);
    merge_change_sets(once, b);
    ChangeSets twice = once;
    merge_change_sets(twice, b);
    EXPECT_TRUE(same_summary(once, twice)) << "round " << round;
    ChangeSets other_way;
    merge_change_sets(other_way, b);
    merge_change_sets(other_way, a);
    EXPECT_TRUE(same_summary(once, other_way)) << "round " << round;
    // The expected union is built here from a and b directly, because comparing merged results
    // with each other would also pass if merging lost the same elements each time.
    std::set<ElementId> touched = a.touched;
    touched.insert(b.touched.begin(), b.touched.end());
    EXPECT_EQ(once.touched, touched);
    EXPECT_EQ(once.removes_data, a.removes_data || b.removes_data);
  }
}

// Deletions whose files annotations still hold: one warning naming every pair, in
// the order the deletions met them, also when the deletions wrote nothing.
TEST(EditReportTest, HeldAttachmentsBecomeOneWarning) {
  const auto attachment = [](std::uint32_t n) { return ElementId::of_object(records::IdKind::Attachment, {n, 0}); };
  const auto annotation = [](std::uint32_t n) { return ElementId::of_object(records::IdKind::Annot, {n, 0}); };
  ChangeSets sets;
  EXPECT_TRUE(report_after_log(&sets, true).warnings.empty());
  OpChangeRecord first;
  // Each pair is the deleted attachment and an annotation that holds it. Attachment 20 has two
  // holders, so the two records give three pairs; they are listed as met, 20 before 7 and holder 9
  // before 4, and not sorted by number.
  first.attachment_holders = {{attachment(20), annotation(9)}, {attachment(20), annotation(4)}};
  OpChangeRecord second;
  second.attachment_holders = {{attachment(7), annotation(9)}};
  fold(sets, facts(OpKind::DeleteAttachment), first);
  fold(sets, facts(OpKind::DeleteAttachment), second);

  const auto report = report_after_log(&sets, true);
  ASSERT_EQ(report.warnings.size(), 1u);
  // A warning is JSON text in the report, so it is parsed before its members are compared.
  const auto warning = nlohmann::json::parse(report.warnings[0]);
  EXPECT_EQ(warning.at("code"), "attachment-still-held");
  EXPECT_EQ(warning.at("kind"), "usage");
  EXPECT_EQ(warning.at("message"),
            "a deleted attachment stays in the document because a file attachment annotation still holds it");
  EXPECT_EQ(warning.at("hint"), "delete the annotation too to take the file out of the document");
  EXPECT_FALSE(warning.contains("location"));
  // nlohmann::json keeps object keys sorted by name, so "annotation" is printed before
  // "attachment" although the pairs name the attachment first. The array keeps the order of the
  // pairs.
  EXPECT_EQ(warning.at("data").dump(),
            R"({"attachments":[{"annotation":"a9.0","attachment":"e20.0"},)"
            R"({"annotation":"a4.0","attachment":"e20.0"},{"annotation":"a9.0","attachment":"e7.0"}]})");
  // With changed set to false the warning must stay, although such a report drops its lists of
  // elements.
  EXPECT_EQ(report_after_log(&sets, false).warnings, report.warnings);
}

// Goes through the ways a report is made: after a logged change, after a log without a change,
// without any sets, after a reversal, and with nothing to do.
TEST(EditReportTest, Cases) {
  ChangeSets sets;
  OpChangeRecord record;
  record.touched = {page(4)};
  record.created_outline_items = {ElementId::of_object(records::IdKind::OutlineItem, {12, 0})};
  record.page_order = std::vector{page(4)};
  fold(sets, facts(OpKind::AddOutlineItem), record);

  const auto logged = report_after_log(&sets, true);
  EXPECT_TRUE(logged.changed);
  EXPECT_EQ(logged.touched, std::vector<std::string>{"p4.0"});
  EXPECT_EQ(logged.created_outline_items, std::vector<std::string>{"o12.0"});
  EXPECT_FALSE(logged.reversal.has_value());
  EXPECT_FALSE(logged.security.has_value());

  // The flag decides and not the sets: they still hold page 4 and its order, yet the report equals
  // an empty one. A null pointer for the sets is accepted as well when nothing changed.
  const auto unchanged = report_after_log(&sets, false);
  EXPECT_EQ(unchanged, records::EditReport{}) << "nothing changed: no list, no page order";
  EXPECT_EQ(report_after_log(nullptr, false), records::EditReport{});

  // A reversal takes the touched elements as printed ids and does not go through a ChangeSets. A
  // partial reversal counts as a change, a skipped one does not, and both say in the report which
  // they were.
  const auto undone = report_after_reversal(records::Reversal::Partial, {"p4.0"});
  EXPECT_TRUE(undone.changed);
  EXPECT_EQ(undone.reversal, records::Reversal::Partial);
  EXPECT_EQ(undone.touched, std::vector<std::string>{"p4.0"});
  const auto skipped = report_after_reversal(records::Reversal::Skipped, {"p4.0"});
  EXPECT_FALSE(skipped.changed);
  EXPECT_EQ(skipped.reversal, records::Reversal::Skipped);
  EXPECT_EQ(report_nothing_to_do(), records::EditReport{});
}

// An id stands for a whole object only if it has no path inside the object and does not point into
// the trailer; otherwise object_of_id gives nothing. objects_of_ids drops such ids and keeps the
// order of the rest, so two of the four given here remain.
TEST(ObjectHelpersTest, ObjectOfId) {
  const ElementId whole = page(12);
  EXPECT_EQ(object_of_id(whole), (WholeObject{12, 0, whole}));
  const ElementId in_path =
      ElementId::of_object(records::IdKind::Annot, {12, 0}, {records::PathStep::name("Annots"), records::PathStep::index(0)});
  EXPECT_EQ(object_of_id(in_path), std::nullopt);
  EXPECT_EQ(object_of_id(ElementId::of_trailer(records::IdKind::Attachment)), std::nullopt);
  EXPECT_EQ(objects_of_ids({in_path, whole, ElementId::of_trailer(records::IdKind::Page), page(3)}),
            (std::vector<WholeObject>{{12, 0, whole}, {3, 0, page(3)}}));
}

// A record is complete, and so taken off the list, when it has a modified date, a non-empty MIME
// type and a holder other than the embedded files. Only held_by_document meets all three; each
// other record lacks one of them.
TEST(ObjectHelpersTest, KeepIncompleteAttachments) {
  auto attachment = [](std::uint32_t number, model::AttachmentHolder holder, std::optional<std::string> mime) {
    model::AttachmentRecord record;
    record.id = ElementId::of_object(records::IdKind::Attachment, {number, 0});
    record.mime = std::move(mime);
    // Having a date is what counts here, not its value, so a default one will do.
    record.modified = syntax::PdfDate{};
    record.holders = {std::move(holder)};
    return record;
  };
  const auto embedded_only = attachment(1, model::EmbeddedFilesHolder{}, "text/plain");
  const auto held_by_document = attachment(2, model::DocumentHolder{}, "text/plain");
  const auto empty_mime = attachment(3, model::DocumentHolder{}, "");
  auto no_date = attachment(4, model::DocumentHolder{}, "text/plain");
  no_date.modified.reset();
  auto no_holders = attachment(5, model::DocumentHolder{}, "text/plain");
  no_holders.holders.clear();
  // The list holds pointers to the records above and is filtered in place, with the order of the
  // remaining ones kept.
  std::vector<const model::AttachmentRecord*> list{&embedded_only, &held_by_document, &empty_mime, &no_date,
                                                   &no_holders};
  keep_incomplete_attachments(list);
  EXPECT_EQ(list, (std::vector<const model::AttachmentRecord*>{&embedded_only, &empty_mime, &no_date, &no_holders}));

  ChangeSets sets;
  // The id decides whether an attachment has changed: being in attachments_updated is enough, and
  // the other record, with another id, stays unchanged.
  EXPECT_FALSE(attachment_changed(sets, held_by_document));
  sets.attachments_updated.insert(held_by_document.id);
  EXPECT_TRUE(attachment_changed(sets, held_by_document));
  EXPECT_FALSE(attachment_changed(sets, embedded_only));
}

}  // namespace
}  // namespace osmirapdf::ops
