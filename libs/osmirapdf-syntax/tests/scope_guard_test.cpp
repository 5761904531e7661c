#include "osmirapdf/syntax/scope_guard.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace osmirapdf::syntax {
namespace {

TEST(ScopeGuardTest, RunsOnceUnlessDisarmed) {
  int runs = 0;
  {
    ScopeGuard guard([&] { ++runs; });
  }
  EXPECT_EQ(runs, 1);
  {
    ScopeGuard guard([&] { ++runs; });
    guard.disarm();
    EXPECT_FALSE(guard.armed());
  }
  EXPECT_EQ(runs, 1);
  {
    ScopeGuard first([&] { ++runs; });
    ScopeGuard second(std::move(first));
    EXPECT_FALSE(first.armed());
  }
  EXPECT_EQ(runs, 2);  // the moved-from guard does not run the action again
}

}  // namespace
}  // namespace osmirapdf::syntax
