/*
 * Checks which changes count as violations of the protections that signatures carry. It starts
 * with one protection against one class of change, goes on to the separate rights of usage
 * signatures, and ends with change_violations, which walks a whole ChangeState. The functions
 * append to a list owned by the caller, so results build up over several calls until the test
 * clears it. The lists are compared in order, which makes the order of the walk part of what is
 * checked.
 */
#include "osmirapdf/save/signature_impact.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace osmirapdf::save {

using records::SignatureKind;
namespace {

using model::ElementId;
using model::IdKind;

// The kind is Certification whatever the transforms are; the expected results follow from the
// transforms alone. The id sets the value object, which tells two signatures apart in their
// summaries.
SignatureEntry entry(std::vector<SignatureTransform> transforms, std::uint32_t id = 10) {
  SignatureEntry signature;
  signature.info.kind = SignatureKind::Certification;
  signature.info.value_id = syntax::ObjectId{id, 0};
  signature.info.transforms = std::move(transforms);
  return signature;
}

ElementId annot(std::uint32_t number) { return ElementId::of_object(IdKind::Annot, {number, 0}); }

TEST(SignatureImpactTest, ClassViolationsFollowTheProtections) {
  struct Case {
    SignatureTransform transform;
    ChangeClass change;
    bool strict;
    std::optional<Restriction> expected;
  };
  const Ur fill_only{{1}, {}, {}, {}};
  // A higher first number in DocMdp allows more: 0 refuses even form filling, 1 allows filling and
  // signing, and 2 allows annotations too. A field lock answers to FormFill only when strict is
  // set, because otherwise the fields are checked one by one. It never answers to Annotation here,
  // strict or not.
  const std::vector<Case> cases = {
      {DocMdp{0, false}, ChangeClass::FormFill, false, Restriction::DocMdpNoChanges},
      {DocMdp{1, false}, ChangeClass::FormFill, false, std::nullopt},
      {DocMdp{1, false}, ChangeClass::Signature, false, std::nullopt},
      {DocMdp{1, false}, ChangeClass::Annotation, false, Restriction::DocMdpFormFill},
      {DocMdp{2, false}, ChangeClass::Annotation, false, std::nullopt},
      {DocMdp{2, false}, ChangeClass::PageStructure, true, Restriction::DocMdpAnnotations},
      {DocMdp{2, false}, ChangeClass::Metadata, true, Restriction::DocMdpAnnotations},
      {FieldMdp{}, ChangeClass::FormFill, false, std::nullopt},
      {FieldMdp{}, ChangeClass::FormFill, true, Restriction::FieldMdp},
      {FieldMdp{}, ChangeClass::Annotation, true, std::nullopt},
      {fill_only, ChangeClass::FormFill, false, std::nullopt},
      {fill_only, ChangeClass::Annotation, false, Restriction::UsageRights},
      {fill_only, ChangeClass::Content, true, Restriction::UsageRights},
  };
  for (const auto& c : cases) {
    // The index tells which alternative of the transform variant failed, since the class name
    // alone repeats across cases.
    SCOPED_TRACE(std::string(change_class_name(c.change)) + " " +
                 std::to_string(c.transform.index()));
    const std::vector<SignatureEntry> signatures = {entry({c.transform})};
    std::vector<Violation> out;
    class_violations(signatures, c.change, c.strict, out);
    if (!c.expected) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    // Must be fatal, because the next line reads the first element.
    ASSERT_EQ(out.size(), 1u);
    // A violation of a whole class names no element, hence the empty second member.
    EXPECT_EQ(out[0], (Violation{signatures[0].info.summary(), std::nullopt, c.change, *c.expected}));
  }
  // One violation per kind and signature, the first in transform order.
  const std::vector<SignatureEntry> twice = {entry({DocMdp{1, false}, DocMdp{0, false}})};
  std::vector<Violation> out;
  class_violations(twice, ChangeClass::Content, true, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].restriction, Restriction::DocMdpFormFill);
}

TEST(SignatureImpactTest, RightsOfUsageSignatures) {
  const std::vector<SignatureEntry> signatures = {entry({Ur{{2}, {0}, {0, 1}, {0}}})};
  std::vector<Violation> out;
  using records::ElementChange;
  using records::FieldChange;
  // These three calls use only rights that the signature grants, so the list must stay empty until
  // the refused changes below.
  annotation_right_violations(signatures, ElementChange::Added, out);
  form_right_violations(signatures, FieldChange::Created, out);
  attachment_right_violations(signatures, {ElementChange::Added, ElementChange::Updated}, out);
  EXPECT_TRUE(out.empty());
  annotation_right_violations(signatures, ElementChange::Deleted, out);
  annotation_right_violations(signatures, ElementChange::Updated, out);  // the same violation, listed once
  form_right_violations(signatures, FieldChange::Deleted, out);
  // One refused change is enough: Added is granted, but Deleted in the same set makes the
  // violation.
  attachment_right_violations(signatures, {ElementChange::Added, ElementChange::Deleted}, out);
  const auto summary = signatures[0].info.summary();
  // The two Document entries are equal but come from different calls, one for the form and one for
  // the attachments. Repeats are folded within the annotation calls, not between these two
  // functions.
  EXPECT_EQ(out, (std::vector<Violation>{
                     {summary, std::nullopt, ChangeClass::Annotation, Restriction::UsageRights},
                     {summary, std::nullopt, ChangeClass::Document, Restriction::UsageRights},
                     {summary, std::nullopt, ChangeClass::Document, Restriction::UsageRights},
                 }));
}

TEST(SignatureImpactTest, ChangeStateWalkChecksLocksAndListsEachViolationOnce) {
  // The lock covers "a.b" and matches whole parts of a name: "a.b.c" and "x.a.b" are covered,
  // while "a.bc" is not, because its last part differs. The second signature allows form filling
  // but no annotations.
  const std::vector<SignatureEntry> signatures = {
      entry({FieldMdp{{LockAction::Include, {"a.b"}}}}, 10),
      entry({DocMdp{1, false}}, 11),
  };
  const std::map<ElementId, std::string> widgets = {
      {annot(20), "a.b.c"}, {annot(21), "a.bc"}, {annot(22), "x.a.b"}};
  ChangeState changes;
  // Class 1 is FormFill, which the certification allows, and class 2 is Annotation, which it
  // refuses.
  changes.classes = {1, 2};
  changes.form_filled = {annot(20), annot(21)};
  // The same annotation twice, and below the same field change twice, to show that each ends up in
  // the list once.
  changes.changed_annotations = {annot(22), annot(22)};
  // This annotation carries its field name with it, since it has no entry in widgets.
  changes.appearance_changed = {{annot(23), "a.b"}};
  changes.field_changes = {{{"a.b"}, false, false, 30, std::nullopt},
                           {{"a.b"}, false, false, 30, std::nullopt}};
  std::vector<Violation> out;
  ASSERT_TRUE(change_violations(signatures, changes, widgets, nullptr, out).has_value());
  const auto lock = signatures[0].info.summary();
  const auto certification = signatures[1].info.summary();
  const ElementId field30 = ElementId::of_object(IdKind::Field, {30, 0});
  // The order is that of the walk: filled fields, the Annotation class, the changed annotations,
  // the field changes and last the appearances. It is not the order in which the test filled the
  // state.
  EXPECT_EQ(out, (std::vector<Violation>{
                     {lock, annot(20), ChangeClass::FormFill, Restriction::FieldMdp},
                     {certification, std::nullopt, ChangeClass::Annotation,
                      Restriction::DocMdpFormFill},
                     {lock, annot(22), ChangeClass::Annotation, Restriction::FieldMdp},
                     {lock, field30, ChangeClass::Document, Restriction::FieldMdp},
                     {lock, annot(23), ChangeClass::Content, Restriction::FieldMdp},
                 }));

  // A strict form fill counts against every lock as a class, without field checks.
  changes = {};
  changes.classes = {1};
  changes.strict_form_fill = true;
  // Field "a.bc" is outside the lock, yet the strict flag still yields a violation. It has no
  // element, which shows that it comes from the class and not from this field.
  changes.form_filled = {annot(21)};
  // Needed because change_violations appends; the earlier entries would otherwise stay in the
  // list.
  out.clear();
  ASSERT_TRUE(change_violations(signatures, changes, widgets, nullptr, out).has_value());
  EXPECT_EQ(out, (std::vector<Violation>{
                     {lock, std::nullopt, ChangeClass::FormFill, Restriction::FieldMdp}}));

  // Changed field objects are named through the form only when it was read.
  changes = {};
  changes.changed_field_objects = {
      {ElementId::of_object(IdKind::Field, {40, 0}), {{40, 0}, {}, 6}},
      {ElementId::of_object(IdKind::Field, {41, 0}), {{41, 0}, {}, std::nullopt}}};
  out.clear();
  // Without a name lookup the field objects can't be matched to a lock, so nothing is reported,
  // and the call still succeeds.
  ASSERT_TRUE(change_violations(signatures, changes, widgets, nullptr, out).has_value());
  EXPECT_TRUE(out.empty());
  // Gives every object the same locked name, so the different outcomes for 40 and 41 come from
  // their entries alone. Object 41 has no third value and adds nothing.
  const FieldNameOf name_of = [](syntax::ObjectId)
      -> std::expected<std::optional<std::string>, SaveError> { return std::string("q.a.b"); };
  ASSERT_TRUE(change_violations(signatures, changes, widgets, &name_of, out).has_value());
  EXPECT_EQ(out, (std::vector<Violation>{{lock, ElementId::of_object(IdKind::Field, {40, 0}),
                                          ChangeClass::Document, Restriction::FieldMdp}}));
}

}  // namespace
}  // namespace osmirapdf::save
