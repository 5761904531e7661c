/*
 * Checks the table that links operation names to their numbered kinds in both directions. One
 * kind, number 36, is internal: it has a name, but lookup by name refuses it and the wire list
 * skips it, so later positions are one lower than their kind numbers.
 */
#include <gtest/gtest.h>

#include <string>

#include "osmirapdf/ops/op_kinds.hpp"

namespace osmirapdf::ops {
namespace {

TEST(OpKindsTest, NamesFindTheirKindsExactly) {
  EXPECT_EQ(op_kind_by_name("setInfo"), OpKind::SetInfo);
  EXPECT_EQ(static_cast<int>(*op_kind_by_name("setAlt")), 81);
  EXPECT_EQ(static_cast<int>(*op_kind_by_name("addAnnot")), 37);
  EXPECT_EQ(static_cast<int>(*op_kind_by_name("setOrientation")), 35);
  // The match is exact in case and spacing, and the internal kind's own name is refused as well.
  for (const std::string_view name : {"SetInfo", "setinfo", "setInfo ", "updateSaveMetadata", "rotate", ""}) {
    EXPECT_FALSE(op_kind_by_name(name)) << name;
  }
}

TEST(OpKindsTest, TheUnknownNameListsTheEightyOneWireNamesInKindOrder) {
  const std::string message = op_kind_by_name("updateSaveMetadata").error();
  EXPECT_TRUE(message.starts_with("unknown variant `updateSaveMetadata`, expected one of `setInfo`, `rotatePage`, "))
      << message;
  EXPECT_TRUE(message.ends_with("`setTextStyle`, `setAlt`")) << message;
  EXPECT_NE(message.find("`setOrientation`, `addAnnot`"), std::string::npos) << "kind 36 is left out";
  const auto quoted = std::count(message.begin(), message.end(), '`');
  // Each name has two backticks: 81 listed names and the refused one give 164.
  EXPECT_EQ(quoted, 2 * (81 + 1));
}

TEST(OpKindsTest, WirePositionsSkipOnlyTheInternalKind) {
  EXPECT_EQ(kOpWireNames.size(), 81u);
  for (std::size_t position = 0; position < kOpWireNames.size(); ++position) {
    const OpKind kind = op_kind_at_wire_position(position);
    // Position 35 is kind 35, position 36 is kind 37, and the last position, 80, is kind 81.
    EXPECT_EQ(static_cast<std::size_t>(kind), position < 36 ? position : position + 1);
    EXPECT_EQ(op_name(kind), kOpWireNames[position]);
  }
  EXPECT_EQ(op_name(OpKind::UpdateSaveMetadata), "updateSaveMetadata");
  EXPECT_EQ(op_kind_info(OpKind::Sign).permission, OpPermission::sign_target);
  EXPECT_EQ(op_kind_info(OpKind::CreateField).change, ChangeRule::signature_test);
}

}  // namespace
}  // namespace osmirapdf::ops
