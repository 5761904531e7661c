/*
 * Translates a SyscallFilter into a libseccomp filter and loads it into the kernel. The filter's
 * fallback becomes the default action, its outcome the action of every rule, and each condition of
 * a rule a separate entry. The process is unchanged until the final load, so an error before it
 * leaves no part of the filter in force.
 */
#include "sandbox/seccomp_filter.hpp"

#include <seccomp.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::engine::detail {

namespace {

// Frees the library's description of the filter on every return; a filter already loaded stays in
// the kernel.
struct ContextRelease {
  void operator()(scmp_filter_ctx context) const { seccomp_release(context); }
};
using Context = std::unique_ptr<void, ContextRelease>;

std::uint32_t action_of(const SyscallOutcome& outcome) {
  return std::visit(syntax::Overloaded{
                        [](outcome::Allow) -> std::uint32_t { return SCMP_ACT_ALLOW; },
                        [](outcome::Fail fail) -> std::uint32_t { return SCMP_ACT_ERRNO(fail.error); },
                        [](outcome::KillProcess) -> std::uint32_t { return SCMP_ACT_KILL_PROCESS; },
                    },
                    outcome);
}

std::string failure(std::string_view step, int result) {
  // libseccomp returns errors as negative errno values, so -22 is looked up as 22.
  return std::string(step) + ": " + std::strerror(-result);
}

}  // namespace

std::expected<void, std::string> install_filter(const SyscallFilter& filter) {
  // Without rules the fallback would decide every call.
  if (filter.rules.empty()) return std::unexpected(std::string("the filter has no rules"));
  const Context context(seccomp_init(action_of(filter.fallback)));
  if (!context) return std::unexpected(std::string("the filter could not be created"));
  // The library sets no-new-privileges before it loads, and synchronises every thread.
  if (const int result = seccomp_attr_set(context.get(), SCMP_FLTATR_CTL_NNP, 1); result < 0) {
    return std::unexpected(failure("setting no-new-privileges", result));
  }
  if (const int result = seccomp_attr_set(context.get(), SCMP_FLTATR_CTL_TSYNC, 1); result < 0) {
    return std::unexpected(failure("asking for thread synchronisation", result));
  }

  const std::uint32_t action = action_of(filter.outcome);
  for (const SyscallRule& rule : filter.rules) {
    // Adds one entry whose tests must all hold. An empty condition has no tests and matches the
    // call with any arguments.
    const auto add = [&](const Condition& condition) {
      std::vector<scmp_arg_cmp> tests;
      for (const ArgTest& test : condition) {
        // The operand order differs: an equality test takes the value first, a masked one the mask
        // first and then the value. With mask 0xF and value 2, an argument of 0x12 matches, since
        // 0x12 & 0xF is 2.
        tests.push_back(test.mask == ~std::uint64_t{0}
                            ? scmp_arg_cmp{test.arg, SCMP_CMP_EQ, test.value, 0}
                            : scmp_arg_cmp{test.arg, SCMP_CMP_MASKED_EQ, test.mask, test.value});
      }
      // The exact variant fails if the rule can't be added just as given, where the plain one may
      // adjust it.
      return seccomp_rule_add_exact_array(context.get(), action, rule.number,
                                          static_cast<unsigned>(tests.size()), tests.data());
    };
    if (rule.conditions.empty()) {
      if (const int result = add({}); result < 0) {
        return std::unexpected(failure(fmt::format("adding the rule of call {}", rule.number), result));
      }
    }
    // Entries for the same call are alternatives: with two conditions, meeting either one is
    // enough for the action.
    for (const Condition& condition : rule.conditions) {
      if (const int result = add(condition); result < 0) {
        return std::unexpected(failure(fmt::format("adding the rule of call {}", rule.number), result));
      }
    }
  }
  if (const int result = seccomp_load(context.get()); result < 0) {
    return std::unexpected(failure("installing the filter", result));
  }
  return {};
}

}  // namespace osmirapdf::engine::detail
