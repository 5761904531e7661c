/*
 * Checks that a registry keeps one shared object for a type: a second manage() of that type
 * returns false and changes nothing, while looking up an absent type gives null from try_state()
 * but ends the process from state().
 */
#include "osmirapdf/desktop/commands/state_registry.hpp"

#include <gtest/gtest.h>

namespace osmirapdf::desktop {
namespace {

struct Counter {
  int value = 0;
};
struct NeverManaged {};

TEST(StateRegistryTest, KeepsTheFirstObjectOfAType) {
  StateRegistry registry;
  EXPECT_TRUE(registry.manage(std::make_shared<Counter>(Counter{1})));
  EXPECT_FALSE(registry.manage(std::make_shared<Counter>(Counter{2})));
  EXPECT_EQ(registry.state<Counter>().value, 1);
  EXPECT_EQ(registry.shared_state<Counter>()->value, 1);
  EXPECT_EQ(registry.try_state<NeverManaged>(), nullptr);
}

TEST(StateRegistryDeathTest, AMissingObjectStopsTheProgramNamingItsType) {
  StateRegistry registry;
  // The message is matched as a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(registry.state<NeverManaged>(),
               "state\\(\\) called before manage\\(\\) for osmirapdf::desktop::\\(anonymous namespace\\)::NeverManaged");
}

}  // namespace
}  // namespace osmirapdf::desktop
