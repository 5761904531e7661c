#include <gtest/gtest.h>

#include "osmirapdf/ops/op_kinds.hpp"

namespace osmirapdf::ops {
namespace {

TEST(OpKindsTest, NamesFindTheirKindsExactly) {
  EXPECT_EQ(op_kind_by_name("setInfo"), OpKind::SetInfo);
  EXPECT_EQ(static_cast<int>(*op_kind_by_name("setAlt")), 81);
  EXPECT_EQ(static_cast<int>(*op_kind_by_name("addAnnot")), 37);
  EXPECT_EQ(static_cast<int>(*op_kind_by_name("setOrientation")), 35);
}
}  // namespace
}  // namespace osmirapdf::ops
