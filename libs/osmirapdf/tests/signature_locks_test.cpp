/*
 * Checks how signature_locked_fields turns an analysis into a set of field ids. Given a list of
 * tests, a field is locked as soon as one of them accepts its name. Given an error, its kind
 * decides: a read error is passed on, another refusal locks all the fields.
 */
#include "osmirapdf/signature_locks.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

namespace osmirapdf {
namespace {

TEST(SignatureLockedFieldsTest, LocksRefusalsAndReadErrors) {
  using Field = LockQueryField<int>;
  // "a.b" stands here twice with id 1, and the result holds it once.
  const std::vector<Field> fields{{"a", 3}, {"a.b", 1}, {"c", 2}, {"a.b", 1}};
  const auto locked = [&](const SignatureLockAnalysis& analysis) {
    auto got = signature_locked_fields<int>(analysis, fields);
    EXPECT_TRUE(got.has_value());
    return got.value_or(std::set<int>{});
  };
  EXPECT_EQ(locked(std::vector<FieldLockTest>{}), std::set<int>{});
  const FieldLockTest only_a_b = [](std::string_view name) { return name == "a.b"; };
  const FieldLockTest only_c = [](std::string_view name) { return name == "c"; };
  EXPECT_EQ(locked(std::vector<FieldLockTest>{only_a_b}), std::set<int>{1});
  EXPECT_EQ(locked(std::vector<FieldLockTest>{only_c, only_a_b}), (std::set<int>{1, 2}));
  // A refusal for another reason: every field is locked.
  EXPECT_EQ(locked(std::unexpected(SaveError(SaveError::NotRebased{}))), (std::set<int>{1, 2, 3}));
  // Without fields the set is empty, whatever the tests accept.
  EXPECT_EQ(signature_locked_fields<int>(std::vector<FieldLockTest>{only_c}, {}), std::set<int>{});
  // A refusal that holds a read error is passed on.
  const SignatureLockAnalysis failed = std::unexpected(SaveError(cos::ReadError::missing_root()));
  auto error = signature_locked_fields<int>(failed, fields);
  ASSERT_FALSE(error.has_value());
  // Fatal, since the pointer is dereferenced next.
  ASSERT_NE(error.error().read_error(), nullptr);
  EXPECT_EQ(*error.error().read_error(), cos::ReadError::missing_root());
}

}  // namespace
}  // namespace osmirapdf
