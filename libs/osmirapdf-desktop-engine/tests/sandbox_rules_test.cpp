/*
 * Checks the parts of the sandbox as data, without confining the test process. The seccomp filters
 * are examined rule by rule through numbers_of and rule_of, and the Landlock step runs against
 * FakeKernel, which gives set answers and records the rights asked of it. Errors, the off switch
 * and the layer list are compared as values and text. The two calls that could confine this
 * process are guarded: one is compiled for debug builds alone and runs with the switch set to off,
 * the other is skipped when the self-test is built in.
 */
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <set>

#include "osmirapdf/engine/sandbox/sandbox.hpp"
#include "osmirapdf/engine/sandbox/syscall_rules.hpp"
#include "osmirapdf/engine/selftest/selftest.hpp"
#include "sandbox/landlock.hpp"

namespace osmirapdf::engine {
namespace {

// A set, so neither the order of the rules nor a number that occurs in several of them affects a
// comparison.
std::set<int> numbers_of(const SyscallFilter& filter) {
  std::set<int> numbers;
  for (const auto& rule : filter.rules) numbers.insert(rule.number);
  return numbers;
}

// Gives the first rule for the number, or null when the filter has none and its fallback decides.
// The pointer leads into `filter`, which must outlive it.
const SyscallRule* rule_of(const SyscallFilter& filter, int number) {
  const auto found = std::ranges::find(filter.rules, number, &SyscallRule::number);
  return found == filter.rules.end() ? nullptr : &*found;
}

TEST(SyscallRulesTest, FileCallsAreRefusedAndClone3IsUnknown) {
  const auto [denial, clone3, main] = sandbox_syscall_rules(std::nullopt);
  // The filters are stacked and the kernel takes the strictest answer, so this one must allow
  // whatever it doesn't list and leave the decision to the others.
  EXPECT_EQ(denial.fallback, SyscallOutcome{outcome::Allow{}});
  EXPECT_EQ(denial.outcome, SyscallOutcome{outcome::Fail{EACCES}});
  EXPECT_EQ(numbers_of(denial),
            (std::set<int>{99, 2, 4, 6, 21, 89, 257, 258, 262, 263, 267, 269, 316, 332, 437, 439}));
  EXPECT_EQ(clone3.outcome, SyscallOutcome{outcome::Fail{ENOSYS}});
  EXPECT_EQ(numbers_of(clone3), std::set<int>{435});
  EXPECT_EQ(main.fallback, SyscallOutcome{outcome::KillProcess{}});
  // Every refused call passes the main filter, so that it is refused, not killed.
  for (const int number : numbers_of(denial)) {
    // Were the number missing here, the main filter's KillProcess would outweigh the EACCES. With
    // conditions, the same would happen for arguments that don't meet them.
    ASSERT_NE(rule_of(main, number), nullptr) << number;
    EXPECT_TRUE(rule_of(main, number)->conditions.empty()) << number;
  }
  // Needed for the same reason: ENOSYS reaches the caller only if the main filter lets clone3
  // through.
  ASSERT_NE(rule_of(main, 435), nullptr);
}

TEST(SyscallRulesTest, ConditionsOfTheMainFilter) {
  const auto main = sandbox_syscall_rules(std::nullopt)[2];
  // Expects the rule to exist, as it follows the pointer unchecked, and returns a copy of the
  // conditions.
  const auto conditions = [&](int number) { return rule_of(main, number)->conditions; };
  // An ArgTest holds an argument's index, a mask and the value wanted after masking. Here argument
  // 2 must have the bit 4 clear: 3 & 4 is 0 and passes, 5 & 4 is 4 and doesn't.
  EXPECT_EQ(conditions(9), (std::vector<Condition>{{ArgTest{2, 4, 0}}}));
  EXPECT_EQ(conditions(10), (std::vector<Condition>{{ArgTest{2, 4, 0}}}));
  // Mask and value are the same, so this bit must be set, while the other bits of the argument are
  // free.
  EXPECT_EQ(conditions(56), (std::vector<Condition>{{ArgTest{0, 0x10000, 0x10000}}}));
  EXPECT_EQ(conditions(302), (std::vector<Condition>{{ArgTest{2, ~0ULL, 0}}}));
  // The rules are built in this process, so its own ID is the one written into them.
  EXPECT_EQ(conditions(234),
            (std::vector<Condition>{{ArgTest{0, ~0ULL, static_cast<std::uint64_t>(::getpid())}}}));
  // The outer list holds alternatives, since one argument can't equal three values at once;
  // meeting one is enough.
  EXPECT_EQ(conditions(157),
            (std::vector<Condition>{
                {ArgTest{0, ~0ULL, 15}}, {ArgTest{0, ~0ULL, 16}}, {ArgTest{0, ~0ULL, 1'398'164'801}}}));
  // With no rule, these calls fall to KillProcess. The next test shows that a crash link adds
  // them.
  for (const int socket_call : {45, 46, 47}) EXPECT_EQ(rule_of(main, socket_call), nullptr);
  EXPECT_EQ(rule_of(main, 59), nullptr);  // execve
}

TEST(SyscallRulesTest, CrashLinkAllowsItsSocketAndTheHandlersPrctls) {
  const auto main = sandbox_syscall_rules(CrashLink{9, 4242})[2];
  for (const int socket_call : {45, 46, 47}) {
    ASSERT_NE(rule_of(main, socket_call), nullptr);
    // Allowed on the link's descriptor 9 alone; on another descriptor the call has no matching
    // condition.
    EXPECT_EQ(rule_of(main, socket_call)->conditions, (std::vector<Condition>{{ArgTest{0, ~0ULL, 9}}}));
  }
  const auto& prctl = rule_of(main, 157)->conditions;
  const auto has = [&](const Condition& condition) { return std::ranges::count(prctl, condition) == 1; };
  EXPECT_TRUE(has({ArgTest{0, ~0ULL, 3}}));
  // Two tests inside one condition must hold together: first argument 4 and second argument 1.
  EXPECT_TRUE(has({ArgTest{0, ~0ULL, 4}, ArgTest{1, ~0ULL, 1}}));
  EXPECT_TRUE(has({ArgTest{0, ~0ULL, 4}, ArgTest{1, ~0ULL, 0}}));
  EXPECT_TRUE(has({ArgTest{0, ~0ULL, 1'499'557'217}, ArgTest{1, ~0ULL, 4242}}));
  EXPECT_TRUE(has({ArgTest{0, ~0ULL, 1'499'557'217}, ArgTest{1, ~0ULL, 0}}));
  // The five conditions checked above leave three, as many as the filter has without a link.
  EXPECT_EQ(prctl.size(), 8u);
}

// Answers as a kernel would, and records what the step asked of it.
class FakeKernel final : public detail::LandlockKernel {
 public:
  FakeKernel(std::expected<int, std::error_code> abi, std::expected<void, std::string> restrict)
      : abi_(abi), restrict_(std::move(restrict)) {}
  std::expected<int, std::error_code> abi_version() override { return abi_; }
  std::expected<void, std::string> restrict_self(std::uint64_t rights) override {
    // Stays empty unless the step gets as far as restricting, so a test can tell "not asked" from
    // "asked for no rights".
    asked = rights;
    return restrict_;
  }
  std::optional<std::uint64_t> asked;

 private:
  std::expected<int, std::error_code> abi_;
  std::expected<void, std::string> restrict_;
};

std::unexpected<std::error_code> failed(int error) {
  // The system category supplies the text, such as "Invalid argument" for EINVAL, that the
  // expected lines contain.
  return std::unexpected(std::error_code(error, std::system_category()));
}

TEST(LandlockTest, HandlesTheRightsOfTheKernelsAbi) {
  struct Case {
    int abi;
    int rights;
  };
  // The number of rights grows at ABI 2, 3, 5 and 9 and stays the same between them. ABI 12 stands
  // for a newer kernel, which must still be asked for just the 17 known rights.
  for (const auto [abi, rights] : {Case{1, 13}, Case{2, 14}, Case{3, 15}, Case{4, 15}, Case{5, 16},
                                   Case{7, 16}, Case{8, 16}, Case{9, 17}, Case{12, 17}}) {
    FakeKernel kernel(abi, {});
    const auto outcome = detail::apply_landlock(kernel);
    ASSERT_TRUE(kernel.asked) << abi;
    EXPECT_EQ(std::popcount(*kernel.asked), rights) << abi;
    // No bit outside the known set may be asked for, which the count alone wouldn't show.
    EXPECT_EQ(*kernel.asked & ~detail::kLandlockAllRights, 0u) << abi;
    EXPECT_EQ(outcome.layer, (protocol::layer::Landlock{static_cast<std::uint8_t>(abi), abi >= 9}))
        << abi;
    EXPECT_FALSE(outcome.line) << abi;
  }
  EXPECT_EQ(detail::landlock_rights_of_abi(2) & (1u << 13), 1u << 13);  // REFER
  EXPECT_EQ(detail::landlock_rights_of_abi(3) & (1u << 14), 1u << 14);  // TRUNCATE
}

TEST(LandlockTest, AbsentOrFailingLandlockLeavesTheLayerOutWithALine) {
  struct Case {
    std::expected<int, std::error_code> abi;
    std::expected<void, std::string> restrict;
    std::string line;
  };
  // ENOSYS and EOPNOTSUPP share one line; other errors are named. In the last case the version is
  // found and the restriction fails, so the layer must be dropped even though the ABI is known.
  const Case cases[] = {
      {failed(ENOSYS), {}, "Landlock is off: the kernel doesn't enforce it"},
      {failed(EOPNOTSUPP), {}, "Landlock is off: the kernel doesn't enforce it"},
      {failed(EINVAL), {}, "Landlock is off: asking for its version failed: Invalid argument"},
      {4, std::unexpected(std::string("creating the ruleset failed: Invalid argument")),
       "Landlock is off: creating the ruleset failed: Invalid argument"},
  };
  for (const auto& [abi, restrict, line] : cases) {
    FakeKernel kernel(abi, restrict);
    const auto outcome = detail::apply_landlock(kernel);
    EXPECT_FALSE(outcome.layer) << line;
    EXPECT_EQ(outcome.line, line);
  }
}

TEST(SandboxErrorTest, TextsAndTheirSources) {
  struct Case {
    SandboxError error;
    std::string chain;
  };
  const Case cases[] = {
      {SandboxError::system("listing /proc/self/task", std::make_error_code(std::errc::permission_denied)),
       "listing /proc/self/task failed: Permission denied"},
      {SandboxError::system("setrlimit(RLIMIT_AS)", std::make_error_code(std::errc::invalid_argument)),
       "setrlimit(RLIMIT_AS) failed: Invalid argument"},
      {SandboxError::threads(2), "the engine had 2 threads when the sandbox was applied"},
      {SandboxError::descriptors(1),
       "the engine inherited 1 descriptors besides stdin, stdout and stderr"},
      {SandboxError::seccomp("installing the filter: Invalid argument"),
       "the seccomp filter failed: installing the filter: Invalid argument"},
      {SandboxError::start("no pipe"), "starting the engine failed: no pipe"},
  };
  // The chain is the text, then ": " and the source if there is one; a thread or descriptor count
  // has none, so its chain is the text alone.
  for (const auto& [error, chain] : cases) EXPECT_EQ(error.chain(), chain);
  EXPECT_EQ(SandboxError::threads(3).source(), std::nullopt);
  EXPECT_EQ(SandboxError::seccomp("x").text(), "the seccomp filter failed");
}

TEST(SandboxSwitchTest, OnlyDebugBuildsTurnItOff) {
  // The second argument says whether this is a debug build. The name must match exactly, case
  // included, and an unset switch leaves the sandbox on.
  EXPECT_TRUE(sandbox_switched_off("off", true));
  EXPECT_FALSE(sandbox_switched_off("off", false));
  EXPECT_FALSE(sandbox_switched_off("OFF", true));
  EXPECT_FALSE(sandbox_switched_off("0", true));
  EXPECT_FALSE(sandbox_switched_off(std::nullopt, true));
}

#ifndef NDEBUG
// Only a debug build may be switched off; anywhere else the call would confine the test.
TEST(SandboxSwitchTest, SwitchedOffDebugBuildReportsOffAlone) {
  ::setenv(std::string(kSandboxSwitch).c_str(), "off", 1);
  const auto layers = start_sandbox({});
  ::unsetenv(std::string(kSandboxSwitch).c_str());
  ASSERT_TRUE(layers);
  // Off stands alone, so a report can't name it beside layers that were applied.
  EXPECT_EQ(*layers, std::vector<protocol::SandboxLayer>{protocol::layer::Off{}});
}
#endif

TEST(SandboxSelftestTest, BuildWithoutItRefuses) {
  // A build with the self-test would confine this process.
  if (sandbox_selftest_built()) GTEST_SKIP() << "this build has the self-test";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_sandbox_selftest({}), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "this engine was built without the selftest (feature `selftest`)\n");
}

TEST(SandboxSwitchTest, TheLayersAsText) {
  // The false in Landlock{7, false} is what adds "(partial)"; the ABI number alone doesn't.
  EXPECT_EQ(sandbox_layer_list({protocol::layer::NoNewPrivs{}, protocol::layer::Landlock{7, false},
                                protocol::layer::MemoryLimit{}, protocol::layer::Seccomp{}}),
            "no-new-privs, landlock-v7 (partial), memory-limit, seccomp");
}

}  // namespace
}  // namespace osmirapdf::engine
