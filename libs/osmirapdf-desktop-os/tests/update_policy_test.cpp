/*
 * Checks the policy parser against a table of texts, then the file reader against a temporary
 * directory.
 */
#include "osmirapdf/os/update_policy.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "osmirapdf/testing/corpus.hpp"

namespace osmirapdf::os {
namespace {

TEST(UpdatePolicyTest, OnlyKeysOfTheirOwnTypeAreTaken) {
  struct Case {
    std::string_view text;
    UpdatePolicy expected;
  };
  // Damage has two scopes. A value of the wrong type loses just its own field, while broken syntax
  // loses everything: `{"DisableUpdates": true} {}` yields no policy although its first object is
  // valid. Key case matters, so "updatechannel" sets nothing.
  const Case cases[] = {
      {R"({"DisableUpdates": true})", {std::nullopt, true}},
      {R"({"UpdateChannel": " Beta ", "DisableUpdates": false, "Other": [1]})", {" Beta ", false}},
      {R"({"UpdateChannel": ""})", {"", std::nullopt}},
      {R"({"UpdateChannel": 5, "DisableUpdates": "yes"})", {}},
      {R"({"DisableUpdates": "true", "updatechannel": "beta"})", {}},
      {R"({"DisableUpdates": null})", {}},
      {R"(["UpdateChannel", "beta"])", {}},
      {R"("beta")", {}},
      {R"({"UpdateChannel": "beta")", {}},
      {R"({"DisableUpdates": true} {})", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_update_policy(c.text), c.expected) << c.text;
}

TEST(UpdatePolicyTest, MissingOrUnreadableFileIsNoPolicy) {
  testing::TempDir dir;
  EXPECT_EQ(read_update_policy_file(dir.path() / "policy.json"), UpdatePolicy{});
  // On Linux a directory opens read-only but fails on read, so this reaches the failure after a
  // successful open.
  EXPECT_EQ(read_update_policy_file(dir.path()), UpdatePolicy{});
  testing::write_file(dir.path() / "policy.json", R"({"UpdateChannel":"stable"})");
  EXPECT_EQ(read_update_policy_file(dir.path() / "policy.json"), (UpdatePolicy{"stable", std::nullopt}));
}

}  // namespace
}  // namespace osmirapdf::os
