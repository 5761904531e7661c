// The reads of a field's additional-actions upkeep, on small hand-made forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osmirapdf/ops/forms/field_actions.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/readers.hpp"

namespace osmirapdf::ops {
namespace {

using osmirapdf::testing::open_objects;
using syntax::ObjectId;

// The strings become objects 1, 2, 3 and so on, in order, so the field number given is a position
// in the list counted from one. The numbers come back nearest ancestor first. A failed read is
// recorded as a test failure and gives an empty list.
std::vector<std::uint32_t> ancestor_numbers(const std::vector<std::string>& objects, std::uint32_t field) {
  const cos::Reader reader = open_objects(objects);
  auto ancestors = field_ancestors(reader, {field, 0});
  EXPECT_TRUE(ancestors);
  std::vector<std::uint32_t> numbers;
  if (ancestors) {
    for (const FieldAncestor& ancestor : *ancestors) numbers.push_back(ancestor.id.number);
  }
  return numbers;
}

TEST(FormFieldActionsTest, AncestorsEndQuietlyAtLoopsAndMissingObjects) {
  EXPECT_EQ(ancestor_numbers({"<< >>", "<< /Parent 3 0 R >>", "<< /Parent 4 0 R >>", "<< /T (top) >>"}, 2),
            (std::vector<std::uint32_t>{3, 4}));
  // 3 and 4 point at each other: the list ends before the repeat.
  EXPECT_EQ(ancestor_numbers({"<< >>", "<< /Parent 3 0 R >>", "<< /Parent 4 0 R >>", "<< /Parent 3 0 R >>"}, 2),
            (std::vector<std::uint32_t>{3, 4}));
  // The field itself counts as already seen, so a field that is its own parent has no ancestors.
  EXPECT_EQ(ancestor_numbers({"<< >>", "<< /Parent 2 0 R >>"}, 2), std::vector<std::uint32_t>{});
  // A parent that doesn't exist is left out of the list and is not an error.
  EXPECT_EQ(ancestor_numbers({"<< >>", "<< /Parent 9 0 R >>"}, 2), std::vector<std::uint32_t>{});
  // Object 3 exists here, but a /Parent that is an array is not followed.
  EXPECT_EQ(ancestor_numbers({"<< >>", "<< /Parent [3 0 R] >>", "<< >>"}, 2), std::vector<std::uint32_t>{});

  // A chain of 70: 64 ancestors, then the list ends.
  std::vector<std::string> chain = {"<< >>"};
  // Objects 2 to 71 each point to the next, and 71 points to the absent 72. Without a limit,
  // object 2 would have 69 ancestors, 3 to 71, so the 64 expected below comes from the limit and
  // not from the missing end.
  for (std::uint32_t n = 2; n <= 71; ++n) chain.push_back("<< /Parent " + std::to_string(n + 1) + " 0 R >>");
  EXPECT_EQ(ancestor_numbers(chain, 2).size(), 64u);
}

TEST(FormFieldActionsTest, ActionsWidgetsAndPairs) {
  const cos::Reader reader = open_objects({"<< >>", "<< /F 3 0 R >>", "(text)"});
  const auto text = [&](const syntax::Object& value) {
    auto entries = additional_actions_entries(reader, &value);
    EXPECT_TRUE(entries);
    return entries ? syntax::object_to_bytes(syntax::Object(*entries)) : "";
  };
  // Only the outer reference is resolved; the /F inside stays a reference. The three values after
  // it, a string object, a missing object and a number, all read as an empty dictionary instead of
  // failing.
  EXPECT_EQ(text(syntax::Object(ObjectId{2, 0})), "<< /F 3 0 R >>");
  EXPECT_EQ(text(syntax::Object(ObjectId{3, 0})), "<< >>");
  EXPECT_EQ(text(syntax::Object(ObjectId{9, 0})), "<< >>");
  EXPECT_EQ(text(syntax::Object(std::int64_t{5})), "<< >>");
  // A null pointer stands for an entry that isn't there, and that must succeed too.
  ASSERT_TRUE(additional_actions_entries(reader, nullptr));

  // The middle widget's id carries a path step, so it lies inside object 6 and has no reference of
  // its own. It is skipped, leaving 5 and 7 in their order.
  std::vector<model::WidgetRecord> widgets(3);
  widgets[0].id = model::ElementId::of_object(model::IdKind::Annot, {5, 0});
  widgets[1].id = model::ElementId::of_object(model::IdKind::Annot, {6, 0});
  widgets[1].id.path.push_back(records::PathStep::index(0));
  widgets[2].id = model::ElementId::of_object(model::IdKind::Annot, {7, 0});
  EXPECT_EQ(widget_refs_of_field(widgets), (std::vector<ObjectId>{{5, 0}, {7, 0}}));

  // Both halves must match within the same pair. ("a", "F") takes its halves from two different
  // pairs and is not found, and "A" differs from "a" by case.
  const std::vector<NamePair> written = {{"a", "K"}, {"a.b", "F"}};
  EXPECT_TRUE(contains_name_pair(written, {"a.b", "F"}));
  EXPECT_FALSE(contains_name_pair(written, {"a", "F"}));
  EXPECT_FALSE(contains_name_pair(written, {"A", "K"}));
}

TEST(FormFieldActionsTest, ScriptChangesLandOnTheFieldAndLeaveItsWidgets) {
  using model::ScriptTrigger;
  const ObjectId field{2, 0};
  const ObjectId widget{3, 0};
  // One change of each sort: Format writes /F, Keystroke removes /K only if its script is marked
  // as recognised, and Validate removes /V unconditionally. /C has no change here and must
  // survive.
  const std::vector<ScriptChange> changes = {
      {ScriptTrigger::Format, ScriptChange::Set{"AFNumber_Format(2, 0, 0, 0, \"\", true);"}},
      {ScriptTrigger::Keystroke, ScriptChange::RemoveRecognised{}},
      {ScriptTrigger::Validate, ScriptChange::Remove{}},
  };
  // The text is stored as object 1 and read back as the catalog. The dictionary is returned by
  // value, so it outlives the reader it came from.
  const auto entries_of = [](const std::string& text) {
    const cos::Reader reader = open_objects({text});
    auto root = cos::catalog(reader);
    return root ? **root : syntax::Dictionary{};
  };
  // The same changes are applied in both calls; whether the object equals the field decides if the
  // new script is written or the old one just removed. The entries are a copy, edited in place and
  // then written out.
  const auto after = [&](syntax::Dictionary entries, ObjectId object, std::vector<model::ScriptSupport> scripts) {
    apply_script_changes(changes, scripts, object, field, entries);
    return syntax::object_to_bytes(syntax::Object(std::move(entries)));
  };
  // The field: F set in place, a recognised K and the V taken out.
  EXPECT_EQ(after(entries_of("<< /K 5 0 R /F 6 0 R /V 7 0 R /C 8 0 R >>"), field,
                  {{ScriptTrigger::Keystroke, true}, {ScriptTrigger::Format, true}}),
            "<< /F << /S /JavaScript /JS (AFNumber_Format\\(2, 0, 0, 0, \"\", true\\);) >> /C 8 0 R >>");
  // A widget loses its F; a custom K stays.
  EXPECT_EQ(after(entries_of("<< /K 5 0 R /F 6 0 R >>"), widget, {{ScriptTrigger::Keystroke, false}}),
            "<< /K 5 0 R >>");
}

}  // namespace
}  // namespace osmirapdf::ops
