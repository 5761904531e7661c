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
  EXPECT_EQ(ancestor_numbers({"<< >>", "<< /Parent 2 0 R >>"}, 2), std::vector<std::uint32_t>{});
  EXPECT_EQ(ancestor_numbers({"<< >>", "<< /Parent 9 0 R >>"}, 2), std::vector<std::uint32_t>{});
  EXPECT_EQ(ancestor_numbers({"<< >>", "<< /Parent [3 0 R] >>", "<< >>"}, 2), std::vector<std::uint32_t>{});

  // A chain of 70: 64 ancestors, then the list ends.
  std::vector<std::string> chain = {"<< >>"};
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
  EXPECT_EQ(text(syntax::Object(ObjectId{2, 0})), "<< /F 3 0 R >>");
  EXPECT_EQ(text(syntax::Object(ObjectId{3, 0})), "<< >>");
  EXPECT_EQ(text(syntax::Object(ObjectId{9, 0})), "<< >>");
  EXPECT_EQ(text(syntax::Object(std::int64_t{5})), "<< >>");
  ASSERT_TRUE(additional_actions_entries(reader, nullptr));

  std::vector<model::WidgetRecord> widgets(3);
  widgets[0].id = model::ElementId::of_object(model::IdKind::Annot, {5, 0});
  widgets[1].id = model::ElementId::of_object(model::IdKind::Annot, {6, 0});
  widgets[1].id.path.push_back(records::PathStep::index(0));
  widgets[2].id = model::ElementId::of_object(model::IdKind::Annot, {7, 0});
  EXPECT_EQ(widget_refs_of_field(widgets), (std::vector<ObjectId>{{5, 0}, {7, 0}}));

  const std::vector<NamePair> written = {{"a", "K"}, {"a.b", "F"}};
  EXPECT_TRUE(contains_name_pair(written, {"a.b", "F"}));
  EXPECT_FALSE(contains_name_pair(written, {"a", "F"}));
  EXPECT_FALSE(contains_name_pair(written, {"A", "K"}));
}

}  // namespace
}  // namespace osmirapdf::ops
